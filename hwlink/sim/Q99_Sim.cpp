/*
 * Answers the Q99's commands from stored records and builds the data records sent while it runs. A
 * configuration is completed with derived words before it is stored, and its capacitor then
 * selects the calibration block that GenerateData applies. Commands build on records stored
 * earlier: the derived ranges and the default calibrations use the hardware configuration, and the
 * background uses the integration time. Storing one of those again does not recompute what was
 * derived from it. The record lock covers just the copying and updating of records, and replies go
 * out after it is released.
 */
#include "sim/Q99_Sim.h"

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

// The registration runs during static initialization; the comma expression leaves true as the
// value.
[[maybe_unused]] const bool registered =
    (VRXSimulators::RegisterDevice(Q99_DEVICE, [](VRXDeviceNX* device) -> Device_Sim* { return new Q99_Sim(device); }),
     true);

void put(uint8_t* record, unsigned offset, const void* value)
{
    std::memcpy(record + offset, value, 4);
}

// Must pass before a capacitor from a command is stored or used as an index into the calibration
// blocks.
bool validCapacitor(int32_t capacitor)
{
    return capacitor == Q99_CAPACITOR_SMALL || capacitor == Q99_CAPACITOR_LARGE;
}

} // namespace

Q99_Sim::Q99_Sim(VRXDeviceNX* device) : NXModelSim(device)
{
    // Both capacitors need a nonzero gain, since either can be selected before it has been
    // calibrated.
    for (Q99Calibration& block : _calibrations.capacitors) {
        for (float& gain : block.gain)
            gain = 1.0f;
    }
}

Q99Calibrations Q99_Sim::DefaultCalibrations(int32_t f)
{
    Q99Calibrations calibrations{};
    Words words(&calibrations);
    // Each capacitor's block has two mask words for its 64 channels, then gains and offsets; the
    // offsets are floats here, so their zeros are written with Float.
    for (unsigned capacitor = 0; capacitor < Q99_CAPACITORS; ++capacitor)
        words.Int(-1, 2).Float(1.0f, Q99_CHANNELS).Float(0.0f, Q99_CHANNELS);
    words.Unity(Q99_HCC_RANGES + 2);
    words.Int(1).Float(FullScaleGain(f)).Float(HalfFullScale(f));
    words.Int(1).Float(0.10172735f).Float(0.0f);
    words.Int(1).Float(0.10172735f).Float(0.0f);
    // The word 15 has four bits set, matching the four gains and four offsets after it; the 3
    // below goes with two of each.
    words.Int(15).Float(0.00030518509f, 4).Float(0.0f, 4);
    words.Int(3).Float(3276.7f, 2).Float(0.0f, 2);
    return calibrations;
}

// Changes the configuration in place and takes no lock itself; SetConfiguration holds the record
// lock around the call because the hardware record is shared.
void Q99_Sim::DeriveConfiguration(Q99VariableConfiguration& c, const Q99HardwareConfiguration& hardware)
{
    // Comes before the early return, so the count is at least 1 in either mode and the interval
    // below never divides by zero.
    if (c.conversionsPerSample == 0)
        c.conversionsPerSample = 1;
    // With the advanced timing on, the sender's timing and both ranges stay as received.
    if (c.advancedConfiguration.enableAdvancedConfiguration != 0)
        return;
    const double e = Seconds(c.integrationTime);
    Q99AdvancedConfiguration& a = c.advancedConfiguration;
    a.resetStartTimeUs[0] = a.resetStartTimeUs[1] = 0;
    a.resetEndTimeUs[0] = a.resetEndTimeUs[1] = 20;
    a.firstSampleTimeUs = 35;
    // For 2 s and 4 conversions the interval is 500000 and the cycle 2000038. A hardware value of
    // 3 then gives a charge range of 30 and a current range of 15.
    a.sampleIntervalUs = uint32_t(e * 1000000.0 / c.conversionsPerSample);
    a.cycleLengthUs = uint32_t(e * 1000000.0 + 38.0);
    const double f = hardware.doubles1[c.capacitor == Q99_CAPACITOR_LARGE ? 1 : 0] * 10.0;
    c.chargeRange = f;
    // No period, no current range: nothing is divided by zero.
    c.currentRange = e != 0.0 ? f / e : 0.0;
}

float Q99_Sim::background(unsigned channel) const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    // A channel past the last one reads as 0 instead of indexing beyond the array.
    return channel < Q99_CHANNELS ? _background[channel] : 0.0f;
}

bool Q99_Sim::ProcessCommand(VRXLoopOutMessage9Bit* command)
{
    switch (command->GetCommand()) {
    case SET_CONFIGURATION:
        return SetConfiguration(command);
    case SET_OUTPUT:
        return StoreAndReply(command, _output);
    case CALIBRATE:
        Calibrate(command);
        return true;
    case CLEAR_CALIBRATION: {
        Stop();
        Q99Calibrations defaults;
        {
            std::lock_guard<std::mutex> guard(_recordLock);
            // Built from the hardware word stored at this moment, so a hardware configuration sent
            // later does not change these defaults.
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

bool Q99_Sim::SetConfiguration(VRXLoopOutMessage9Bit* command)
{
    Q99VariableConfiguration configuration;
    if (!TakePayload(command, &configuration, sizeof configuration))
        return false;
    // The capacitor picks a calibration block and a hardware value.
    if (!validCapacitor(configuration.capacitor)) {
        ReplyError(command, VRX_OUT_OF_RANGE, INVALID_CAPACITOR_TEXT);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        // Derived on the local copy, so the stored record and the reply both carry the completed
        // words, not the payload as received.
        DeriveConfiguration(configuration, _hardware);
        _configuration = configuration;
    }
    Reply(command, &configuration, sizeof configuration);
    return true;
}

bool Q99_Sim::SetCompensation(VRXLoopOutMessage9Bit* command)
{
    Q99Compensation compensation;
    if (!TakePayload(command, &compensation, sizeof compensation))
        return false;
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        _compensation = compensation;
        // The time alone scales the offsets: 0.5 s and an offset of 3 give 1.5. The conversions
        // per sample play no part here.
        const double e = Seconds(_configuration.integrationTime);
        for (unsigned c = 0; c < Q99_CHANNELS; ++c)
            _background[c] = float(e * compensation.offset[c]);
    }
    Reply(command, &compensation, sizeof compensation);
    return true;
}

void Q99_Sim::Calibrate(VRXLoopOutMessage9Bit* command)
{
    int32_t words[2] = {};
    if (!TakeWords(command, words, 2))
        return;
    const int32_t channel = words[0];
    const int32_t capacitor = words[1];
    // Checked before the channel, so a command with both values wrong is answered with the
    // capacitor error.
    if (!validCapacitor(capacitor)) {
        ReplyError(command, VRX_OUT_OF_RANGE, INVALID_CAPACITOR_TEXT);
        return;
    }
    // Refuses 65 to 128 and everything above 129. Negative channels pass and mean all 64 channels;
    // 64 and 129 pass without calibrating one.
    if (channel > LAST_CHANNEL || (channel > REPORT_CHANNEL && channel < LAST_CHANNEL)) {
        ReplyInvalidChannel(command);
        return;
    }
    Acknowledge(command);
    // The lock's scope ends before SendRecord, which locks the same mutex again to copy the
    // record.
    if (channel < int32_t(Q99_CHANNELS)) {
        std::lock_guard<std::mutex> guard(_recordLock);
        Q99Calibration& block = _calibrations.capacitors[capacitor];
        for (unsigned c = 0; c < Q99_CHANNELS; ++c) {
            if (channel >= 0 && unsigned(channel) != c)
                continue;
            block.gain[c] = 1.6e-17f;
            block.offset[c] = -16000.0f;
            // Channel 40 sets bit 8 of mask word 1, in the chosen capacitor's block alone.
            block.validMask[c / 32] |= 1u << (c % 32);
        }
    }
    SendRecord(VRX_Q99_CALIBRATIONS, _calibrations);
}

void Q99_Sim::GenerateData()
{
    if (!running())
        return;
    Q99Calibration calibration;
    Q99VariableConfiguration configuration;
    Q99HardwareConfiguration hardware;
    float background[Q99_CHANNELS];
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        // Copied under one lock, so the capacitor, its calibration block and the background belong
        // to the same state even when a command arrives meanwhile.
        configuration = _configuration;
        hardware = _hardware;
        calibration = _calibrations.capacitors[configuration.capacitor == Q99_CAPACITOR_LARGE ? 1 : 0];
        std::memcpy(background, _background, sizeof background);
    }
    const double e = Seconds(configuration.integrationTime);

    float v[Q99_CHANNELS];
    const float zeros[Q99_CHANNELS] = {};
    // Zeros stand in for the background because a test signal may still replace a channel; the
    // real background comes off in the sum loop below.
    const unsigned p = IonChamberChannels(v, Q99_CHANNELS, calibration.gain, calibration.offset, zeros);
    float at320 = float(RandomValue() % 10) * 1e-9f;
    // The test signal, before the background comes off.
    const int32_t testMode = configuration.calibrationSource;
    if (testMode == 1 || testMode == 2) {
        // With 0.5 s and a hardware value of 4 the signal is 2.0; on a channel with background 0.5
        // it is reported as 1.5.
        const float x = float(e * (testMode == 1 ? hardware.double2 : hardware.double3));
        const uint32_t index = configuration.calibrationCurrentChannel;
        if (index < Q99_CHANNELS)
            v[index] = x;
        else if (index == 64 || index == 65)
            at320 = x;
    }
    float sum = 0.0f;
    for (unsigned c = 0; c < Q99_CHANNELS; ++c) {
        v[c] -= background[c];
        sum += v[c];
    }

    uint8_t record[RECORD_SIZE] = {};
    const TimeSpec t = Elapsed();
    put(record, 0, &t.tv_sec);
    put(record, 4, &t.tv_nsec);
    put(record, 8, &configuration.integrationTime.tv_sec);
    put(record, 12, &configuration.integrationTime.tv_nsec);
    const uint32_t sample = NextSample();
    put(record, 16, &sample);
    const uint32_t two = 2, word24 = RECORD_WORD24;
    put(record, 20, &two);
    put(record, 24, &word24);
    // The 64 floats fill bytes 28 to 283, so the peak fields start at 284.
    std::memcpy(record + 28, v, sizeof v);
    const float peak = float(p), one = 1.0f, zero = 0.0f, ninety = 90.0f;
    put(record, 284, &peak);
    put(record, 288, &one);
    // Read after the test signal and the background were applied, while p stays the place of the
    // generated peak even if the test signal is larger elsewhere.
    put(record, 292, &v[p]);
    put(record, 296, &zero);
    put(record, 300, &ninety);
    put(record, 304, &at320);
    put(record, 308, &sum);
    put(record, 312, &sum);
    const int32_t peakChannel = int32_t(p);
    put(record, 316, &peakChannel);
    put(record, 320, &at320);
    const float tail[] = {5e-7f, 1.0f, 2.0f, 3.0f, 4.0f, 3.5f, 4.5f};
    for (unsigned i = 0; i < 7; ++i)
        put(record, 324 + 4 * i, &tail[i]);
    const float last[] = {10.0f, 11.0f, 0.0f};
    for (unsigned i = 0; i < 3; ++i)
        put(record, 356 + 4 * i, &last[i]);
    const int32_t flag = 1;
    put(record, 372, &flag);
    SendDataRecord(record, sizeof record);
}

} // namespace HwLink
