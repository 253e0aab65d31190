// The device side's time-slice database: a ring of the latest samples of
// an initiated map, each a record of four header words and a fixed number
// of 32-bit values. The value buffers are allocated once, with the ring,
// and reused as the ring turns, so a running map allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VRXRecords.h"

namespace HwLink {

class VRXTimesliceDatabase {
public:
    // Throws std::bad_alloc when the buffers cannot be had.
    VRXTimesliceDatabase(unsigned capacity, unsigned channels);

    unsigned capacity() const { return unsigned(_records.size()); }
    unsigned channels() const { return _channels; }
    // Bytes of values of every sample.
    uint32_t sampleBytes() const { return _channels * 4u; }
    unsigned count() const { return _count; }
    bool full() const { return _count == capacity(); }

    // Copies a sample (sampleBytes() of values) in, over the oldest one
    // when the ring is full.
    void Append(const uint32_t header[4], const char* values);
    // The oldest sample, taken out of the ring (it stays valid until the
    // ring comes round to it again); null when empty.
    RTDatabase* TakeOldest();
    // Puts the sample taken last back as the oldest; false when full.
    bool GiveBack();
    void Clear();

private:
    unsigned _channels;
    std::vector<RTDatabase> _records;
    std::vector<char> _pool;
    unsigned _write = 0;
    unsigned _count = 0;
};

} // namespace HwLink
