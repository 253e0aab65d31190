/*
 * Answers the Q77's commands from stored records and builds the data records sent while it runs.
 * ProcessCommand stores what a command brings; GenerateData copies what it needs under the record
 * lock, then computes and sends without holding it. The order of commands matters: the background
 * is worked out from the configuration held when the compensation arrives, and the cleared
 * calibrations from the hardware configuration held at that moment.
 */
#include "sim/Q77_Sim.h"

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

// The comma expression discards what the registration returns and yields true, so the call runs
// during static initialization.
[[maybe_unused]] const bool registered =
    (VRXSimulators::RegisterDevice(Q77_DEVICE, [](VRXDeviceNX* device) -> Device_Sim* { return new Q77_Sim(device); }),
     true);

void put(uint8_t* record, unsigned offset, const void* value)
{
    std::memcpy(record + offset, value, 4);
}

} // namespace

Q77_Sim::Q77_Sim(VRXDeviceNX* device) : NXModelSim(device)
{
    // The value-initialized gains are zero, which would turn every channel into zero until
    // calibrations are set.
    for (float& gain : _calibrations.channels.gain)
        gain = 1.0f;
}

Q77Calibrations Q77_Sim::DefaultCalibrations(int32_t f)
{
    Q77Calibrations calibrations{};
    Words words(&calibrations);
    // The words must follow the record's layout: four mask words of 32 bits cover the 128
    // channels, then come the gains and the integer offsets.
    words.Int(-1, 4).Float(1.0f, Q77_CHANNELS).Int(0, Q77_CHANNELS);
    words.Unity(Q77_HCC_RANGES);
    words.Int(1).Float(FullScaleGain(f)).Float(HalfFullScale(f));
    words.Int(1).Float(0.10172735f).Float(0.0f);
    words.Int(1).Float(0.10172735f).Float(0.0f);
    words.Int(3).Float(0.00030518509f, 2).Float(0.0f, 2);
    words.Int(3).Float(3276.7f, 2).Float(0.0f, 2);
    return calibrations;
}

float Q77_Sim::background(unsigned channel) const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return channel < Q77_CHANNELS ? _background[channel] : 0.0f;
}

bool Q77_Sim::ProcessCommand(VRXLoopOutMessage9Bit* command)
{
    switch (command->GetCommand()) {
    case SET_CONFIGURATION:
        return StoreAndReply(command, _configuration);
    case SET_OUTPUT:
        return StoreAndReply(command, _output);
    case CALIBRATE:
        Calibrate(command);
        return true;
    case CLEAR_CALIBRATION: {
        Stop();
        Q77Calibrations defaults;
        {
            std::lock_guard<std::mutex> guard(_recordLock);
            // The copy taken here lets the reply go out after the lock is released.
            defaults = _calibrations = DefaultCalibrations(_hardware.value2);
        }
        Reply(command, &defaults, sizeof defaults);
        return true;
    }
    case SET_CALIBRATION:
        return StoreAndReply(command, _calibrations);
    case SET_COMPENSATION:
        return SetCompensation(command);
    case HARDWARE_CONFIGURATION:
        return StoreAndReply(command, _hardware);
    default:
        ReplyUnknownCommand(command);
        return false;
    }
}

bool Q77_Sim::SetCompensation(VRXLoopOutMessage9Bit* command)
{
    Q77Compensation compensation;
    if (!TakePayload(command, &compensation, sizeof compensation))
        return false;
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        _compensation = compensation;
        // With 0.5 s, 4 conversions and an offset of 3, the background is 2 * 3 = 6. A later
        // configuration leaves it unchanged until the next compensation.
        const double scale = Seconds(_configuration.integrationTime) * _configuration.conversionsPerSample;
        for (unsigned c = 0; c < Q77_CHANNELS; ++c)
            _background[c] = float(scale * compensation.offset[c]);
    }
    Reply(command, &compensation, sizeof compensation);
    return true;
}

void Q77_Sim::Calibrate(VRXLoopOutMessage9Bit* command)
{
    int32_t channel = 0;
    if (!TakeWords(command, &channel, 1))
        return;
    if (channel > LAST_CHANNEL) {
        ReplyInvalidChannel(command);
        return;
    }
    Acknowledge(command);
    // A negative channel calibrates all 128, 0 to 127 just that one, and 128 or 129 none. The lock
    // must be released before SendRecord, which takes the same non-recursive mutex.
    if (channel < int32_t(Q77_CHANNELS)) {
        std::lock_guard<std::mutex> guard(_recordLock);
        Q77Calibration& block = _calibrations.channels;
        for (unsigned c = 0; c < Q77_CHANNELS; ++c) {
            if (channel >= 0 && unsigned(channel) != c)
                continue;
            block.gain[c] = 1.6e-17f;
            block.offset[c] = -16000;
            // Channel 37 sets bit 5 of mask word 1.
            block.validMask[c / 32] |= 1u << (c % 32);
        }
    }
    SendRecord(VRX_Q77_CALIBRATIONS, _calibrations);
}

void Q77_Sim::GenerateData()
{
    if (!running())
        return;
    Q77Calibration calibration;
    float background[Q77_CHANNELS];
    uint32_t word1;
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        calibration = _calibrations.channels;
        std::memcpy(background, _background, sizeof background);
        word1 = uint32_t(_configuration.integrationTime.tv_nsec);
    }
    float v[Q77_CHANNELS];
    // The background is already subtracted in v, so the sum and the peak value below are net of
    // it.
    const unsigned p = IonChamberChannels(v, Q77_CHANNELS, calibration.gain, calibration.offset, background);
    float sum = 0.0f;
    for (float value : v)
        sum += value;

    uint8_t record[RECORD_SIZE] = {};
    const TimeSpec t = Elapsed();
    put(record, 0, &t.tv_sec);
    put(record, 4, &t.tv_nsec);
    const uint32_t sample = NextSample();
    put(record, 8, &sample);
    const uint32_t two = 2, word16 = RECORD_WORD16;
    put(record, 12, &two);
    put(record, 16, &word16);
    // The 128 floats fill bytes 28 to 539, so the peak fields start at 540. Bytes that no line
    // writes stay zero.
    std::memcpy(record + 28, v, sizeof v);
    const float peak = float(p), one = 1.0f, zero = 0.0f, ninety = 90.0f;
    put(record, 540, &peak);
    put(record, 544, &one);
    put(record, 548, &v[p]);
    put(record, 552, &zero);
    put(record, 556, &ninety);
    // One draw from 0 to 9e-9 in steps of 1e-9, written at both 560 and 580.
    const float noise = float(RandomValue() % 10) * 1e-9f;
    put(record, 560, &noise);
    put(record, 564, &sum);
    put(record, 568, &sum);
    const int32_t peakChannel = int32_t(p);
    put(record, 572, &peakChannel);
    put(record, 576, &word1);
    put(record, 580, &noise);
    const float tail[] = {5e-7f, 1.0f, 2.0f, 3.0f, 4.0f};
    for (unsigned i = 0; i < 5; ++i)
        put(record, 584 + 4 * i, &tail[i]);
    const float last[] = {10.0f, 11.0f, 0.0f};
    for (unsigned i = 0; i < 3; ++i)
        put(record, 608 + 4 * i, &last[i]);
    const int32_t flag = 1;
    put(record, 624, &flag);
    SendDataRecord(record, sizeof record);
}

} // namespace HwLink
