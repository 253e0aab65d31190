// The time of a board sample that came through an R22-family loop
// controller: the seconds word holds a count of 100 us ticks, which the
// page turns into seconds and nanoseconds before the sample goes on; a
// tick word with all 32 bits set marks no sample and is dropped.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace HwLink {
class VRXBoard;
}

namespace Tracebench {

class R22SampleTime {
public:
    static constexpr uint32_t kNoSample = 0xFFFFFFFFu;
    static constexpr uint32_t kTicksPerSecond = 10000;

    // Device types 241 to 244.
    static bool IsR22Family(int deviceType);
    // Whether the board's loop hangs on an R22-family controller.
    static bool BehindR22(const HwLink::VRXBoard* board);

    // Seconds and nanoseconds of a tick count; false for kNoSample. Exact:
    // one tick is 100,000 ns.
    static bool FromTicks(uint32_t ticks, uint32_t* seconds, uint32_t* nanoseconds);

    // Rewrites the first two words of a sample record (seconds, then
    // nanoseconds) from its tick count; false, the record untouched, when
    // it holds no sample.
    template <class Record>
    static bool Convert(Record* record)
    {
        static_assert(std::is_trivially_copyable<Record>::value && sizeof(Record) >= 8,
                      "a record that starts with its seconds and nanoseconds words");
        auto* bytes = reinterpret_cast<unsigned char*>(record);
        uint32_t ticks;
        std::memcpy(&ticks, bytes, sizeof ticks);
        uint32_t seconds = 0;
        uint32_t nanoseconds = 0;
        if (!FromTicks(ticks, &seconds, &nanoseconds))
            return false;
        std::memcpy(bytes, &seconds, sizeof seconds);
        std::memcpy(bytes + 4, &nanoseconds, sizeof nanoseconds);
        return true;
    }

    // What a board page's data callback does with a sample: converted when
    // the board is behind an R22-family controller, else passed as it is;
    // false when it is to be dropped.
    template <class Record>
    static bool Prepare(const HwLink::VRXBoard* board, Record* record)
    {
        return !BehindR22(board) || Convert(record);
    }
};

} // namespace Tracebench
