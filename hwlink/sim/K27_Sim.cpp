/*
 * Simulates a K27 by answering commands from records kept in memory and by building data records
 * out of random counts. ProcessCommand stores, resets or echoes a record and replies with it,
 * while Calibrate changes the calibrations and sends them separately. GenerateData copies the
 * calibrations, compensations and configuration, then applies them to the counts, so a stored
 * setting shows in the next record. The stored records are shared state: the code here that reads
 * them for a sample or rewrites them in place holds _recordLock.
 */
#include "sim/K27_Sim.h"

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

// RegisterDevice is called for its effect; the comma expression then makes the constant true
// whatever that call returns.
[[maybe_unused]] const bool registered =
    (VRXSimulators::RegisterDevice(K27_DEVICE, [](VRXDeviceNX* device) -> Device_Sim* { return new K27_Sim(device); }),
     true);

// Copies exactly 4 bytes, so value must point to a 4-byte object and offset + 4 must stay within
// the record.
void put(uint8_t* record, unsigned offset, const void* value)
{
    std::memcpy(record + offset, value, 4);
}

// A channel's range selects its calibration block; a word outside the
// four ranges (the stored configuration is whatever was sent) reads block 0.
unsigned rangeBlock(int32_t range)
{
    return range >= 0 && range < int32_t(K27_RANGES) ? unsigned(range) : 0u;
}

} // namespace

K27_Sim::K27_Sim(VRXDeviceNX* device) : NXModelSim(device)
{
    for (K27Calibration& range : _calibrations.ranges) {
        for (float& gain : range.gain)
            gain = 1.0f;
    }
    // One bit per channel: 15 marks channels 0 to 3 as valid.
    _compensations.validMask = 15;
    for (float& scale : _compensations.gain)
        scale = 1.0f;
}

// Words fills the record from its start, so the order and number of these calls must match the
// layout of K27Calibrations. Each block is a validity mask, then its gains, then its offsets; a
// mask of 3, for example, goes with two gains and two offsets.
K27Calibrations K27_Sim::DefaultCalibrations(int32_t f)
{
    K27Calibrations calibrations{};
    Words words(&calibrations);
    for (unsigned range = 0; range < K27_RANGES; ++range)
        words.Int(-1).Float(1.0f, K27_CHANNELS).Float(0.0f, K27_CHANNELS);
    words.Int(1).Float(FullScaleGain(f)).Float(HalfFullScale(f));
    words.Int(1).Float(0.10172735f).Float(0.0f);
    words.Int(3).Float(0.00030518509f, 2).Float(0.0f, 2);
    words.Int(15).Float(3276.7f, 4).Float(0.0f, 4);
    return calibrations;
}

// Nothing is stored, so a later command can't read these settings back from the simulator.
template <class Record>
bool K27_Sim::Echo(VRXLoopOutMessage9Bit* command)
{
    Record received;
    if (!TakePayload(command, &received, sizeof received))
        return false;
    Reply(command, &received, sizeof received);
    return true;
}

bool K27_Sim::ProcessCommand(VRXLoopOutMessage9Bit* command)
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
        K27Calibrations defaults;
        {
            std::lock_guard<std::mutex> guard(_recordLock);
            // The defaults depend on the stored hardware configuration, so they are computed under
            // the lock. The local copy lets the reply go out after the lock is released.
            defaults = _calibrations = DefaultCalibrations(_hardware.highVoltageMaximum);
        }
        Reply(command, &defaults, sizeof defaults);
        return true;
    }
    case SET_CALIBRATION:
        return StoreAndReply(command, _calibrations);
    case SET_COMPENSATION:
        return StoreAndReply(command, _compensations);
    case ENABLE_PID:
        return Echo<K27PidArgs>(command);
    case SET_PID_PARAMETERS:
        return Echo<K27PidSetup>(command);
    case HARDWARE_CONFIGURATION:
        return StoreAndReply(command, _hardware);
    default:
        ReplyUnknownCommand(command);
        return false;
    }
}

// A negative channel calibrates all four channels, 0 to 3 calibrates one, 4 changes nothing, and
// anything higher is refused. Except for a refused or unreadable request, the acknowledgement goes
// out before the calibration record.
void K27_Sim::Calibrate(VRXLoopOutMessage9Bit* command)
{
    int32_t channel = 0;
    if (!TakeWords(command, &channel, 1))
        return;
    if (channel > REPORT_CHANNEL) {
        ReplyInvalidChannel(command);
        return;
    }
    Acknowledge(command);
    if (channel != REPORT_CHANNEL) {
        std::lock_guard<std::mutex> guard(_recordLock);
        for (unsigned r = 0; r < K27_RANGES; ++r) {
            K27Calibration& block = _calibrations.ranges[r];
            for (unsigned c = 0; c < K27_CHANNELS; ++c) {
                if (channel >= 0 && unsigned(channel) != c)
                    continue;
                // With an offset of 1, a count of 32768 gives 32767 * floats1[r] / 32767, which is
                // floats1[r] itself.
                block.gain[c] = _hardware.floats1[r] / 32767.0f;
                block.offset[c] = 1.0f;
                block.validMask |= 1u << c;
            }
        }
    }
    SendRecord(VRX_K27_CALIBRATIONS, _calibrations);
}

void K27_Sim::GenerateData()
{
    if (!running())
        return;
    K27Calibrations calibrations;
    K27Compensations compensations;
    K27VariableConfiguration configuration;
    {
        // One lock for all three copies keeps a command from changing one of them halfway through
        // a sample.
        std::lock_guard<std::mutex> guard(_recordLock);
        calibrations = _calibrations;
        compensations = _compensations;
        configuration = _configuration;
    }
    // Zeroed first, because bytes 12 to 15 and everything from byte 96 on are not written below.
    uint8_t record[RECORD_SIZE] = {};
    const TimeSpec t = Elapsed();
    put(record, 0, &t.tv_sec);
    put(record, 4, &t.tv_nsec);
    const uint32_t sample = NextSample();
    put(record, 8, &sample);
    // The integration duration in units of 4 us.
    const uint64_t nanoseconds =
        uint64_t(uint32_t(configuration.integrationTime.tv_nsec)) + (configuration.integrationTime.tv_sec >= 1 ? 1000000000u : 0u);
    // For 0 s and 10,000,000 ns this gives 2500.
    const uint32_t duration = uint32_t(nanoseconds / 4000u);
    put(record, 16, &duration);
    uint32_t random[K27_CHANNELS];
    RandomValues(random, K27_CHANNELS);
    for (unsigned i = 0; i < K27_CHANNELS; ++i) {
        const K27Calibration& block = calibrations.ranges[rangeBlock(configuration.range[i])];
        // The raw count is the channel number plus 0 to 1023. On channel 2 a remainder of 500
        // gives 502, which the starting gain of 1 and offset of 0 leave at 502.
        const float value = (float(i + random[i] % 1024) - block.offset[i]) * block.gain[i];
        const float compensated = (value - compensations.offset[i]) * compensations.gain[i];
        put(record, 20 + 4 * i, &value);
        put(record, 36 + 4 * i, &compensated);
    }
    const float tail[] = {2.3f, 4.2f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 10.0f, 10.0f, 0.0f};
    for (unsigned i = 0; i < 11; ++i)
        put(record, 52 + 4 * i, &tail[i]);
    SendDataRecord(record, sizeof record);
}

} // namespace HwLink
