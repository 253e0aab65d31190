// What the simulators of the NX electrometers and detector controllers
// (K27, Q77, Q99, K88S, T73) share: the lock around the records that
// commands write on the messaging thread and the worker reads, the payload
// checks every command makes before it reads, stored records answered as
// the command's reply, and the word-by-word writing of the calibration
// defaults.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/VRXTypes.h"
#include "sim/Device_Sim.h"

namespace HwLink {

class NXModelSim : public Device_Sim {
public:
    static constexpr const char* LENGTH_TEXT = "Invalid payload length.";
    static constexpr const char* INVALID_CHANNEL_TEXT = "Invalid calibration channel.";

    explicit NXModelSim(VRXDeviceNX* device);

    bool running() const { return (_state.load() & STATE_RUNNING) != 0; }

protected:
    // The command's payload as exactly size bytes into target; else -904
    // is answered and false returned.
    bool TakePayload(VRXLoopOutMessage9Bit* command, void* target, uint32_t size);
    // The first count 32-bit words of the payload (more may follow); else
    // -904 and false.
    bool TakeWords(VRXLoopOutMessage9Bit* command, int32_t* words, unsigned count);

    // Stores the command's record (exactly its size) under the record lock
    // and answers with the stored record.
    template <class Record>
    bool StoreAndReply(VRXLoopOutMessage9Bit* command, Record& stored)
    {
        Record received;
        if (!TakePayload(command, &received, sizeof received))
            return false;
        {
            std::lock_guard<std::mutex> guard(_recordLock);
            stored = received;
        }
        Reply(command, &received, sizeof received);
        return true;
    }

    // The stored record, copied under the record lock.
    template <class Record>
    Record Copy(const Record& stored) const
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        return stored;
    }

    // Answers with a copy of the stored record.
    template <class Record>
    void ReplyWith(VRXLoopOutMessage9Bit* command, const Record& stored)
    {
        const Record copy = Copy(stored);
        Reply(command, &copy, sizeof copy);
    }

    // Sends a copy of the stored record unsolicited with its data type.
    template <class Record>
    void SendRecord(unsigned dataType, const Record& stored)
    {
        const Record copy = Copy(stored);
        SendTypedRecord(dataType, &copy, sizeof copy);
    }

    static uint32_t RandomValue();
    static void RandomValues(uint32_t* values, unsigned count);
    void ReplyInvalidChannel(VRXLoopOutMessage9Bit* command);

    // The channels of an ion-chamber record (Q77, Q99): a random count on
    // each channel, channel 22 a fixed test value, and a peak three channels
    // wide each side of channel 33 or 34, calibrated with the gains and
    // offsets; the background is subtracted. Returns the peak channel.
    template <class Offset>
    static unsigned IonChamberChannels(float* v, unsigned count, const float* gain, const Offset* offset,
                                       const float* background);

    // Seconds of an integration period (seconds and nanoseconds words).
    static double Seconds(const TimeSpec& period) { return period.tv_sec + period.tv_nsec * 1e-9; }

    // The 65535/F and F/2 of the calibration defaults (F the hardware
    // configuration's full-scale word): 0.0 for F 0; F/2 divides whole
    // numbers.
    static float FullScaleGain(int32_t f) { return f == 0 ? 0.0f : 65535.0f / float(f); }
    static float HalfFullScale(int32_t f) { return float(f / 2); }

    // Writes a record word by word (the calibration defaults).
    class Words {
    public:
        explicit Words(void* record) : _at(static_cast<uint8_t*>(record)) {}
        Words& Int(int32_t value, unsigned count = 1) { return Put(&value, count); }
        Words& Float(float value, unsigned count = 1) { return Put(&value, count); }
        // A group { int 1, 1.0, 0.0 } (enabled, gain, offset) count times.
        Words& Unity(unsigned count = 1);
        unsigned written() const { return _written; }

    private:
        Words& Put(const void* value, unsigned count);
        uint8_t* _at;
        unsigned _written = 0;
    };

    static constexpr unsigned PEAK_LOW = 33;
    static constexpr unsigned MAX_ION_CHAMBER_CHANNELS = 128;
    static constexpr float PEAK_STEP = 24576.0f;

    // Around every stored record: written by commands (messaging thread),
    // read by GenerateData (worker) and the calibration answers.
    mutable std::mutex _recordLock;
};

template <class Offset>
unsigned NXModelSim::IonChamberChannels(float* v, unsigned count, const float* gain, const Offset* offset,
                                        const float* background)
{
    // One draw for every channel and the peak's place.
    uint32_t random[MAX_ION_CHAMBER_CHANNELS + 1];
    RandomValues(random, count + 1);
    for (unsigned c = 0; c < count; ++c)
        v[c] = (float(c + random[c] % 8192) + float(offset[c])) * gain[c];
    // The test channel takes channel 2's gain.
    v[22] = (float(offset[22]) + 0.1234f) * gain[2];
    const unsigned p = PEAK_LOW + random[count] % 2;
    for (unsigned k = p - 3; k <= p + 2; ++k) {
        const int distance = int(p) > int(k) ? int(p - k) : int(k - p);
        v[k] += (float(3 - distance) * PEAK_STEP + float(offset[k])) * gain[k];
    }
    for (unsigned c = 0; c < count; ++c)
        v[c] -= background[c];
    return p;
}

} // namespace HwLink
