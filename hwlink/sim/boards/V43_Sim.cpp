/*
 * Plays a V43 board whose settings can be changed by command and read back. Model commands check
 * their payload, change a record under Lock() and are then answered; the generic reads copy a
 * record under the same lock and send the copy. GenerateData runs beside them and takes only the
 * polarity from those records, so voltages and digital outputs that were set show up in the output
 * record but not in the samples.
 */
#include "sim/boards/V43_Sim.h"

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "sim/VRXSimulators.h"

#include <cstring>

namespace HwLink {

namespace {

constexpr uint8_t kLastChannel = 7;
// One past the last bit number: as the first payload byte of OUTPUT_DIGITAL it means that the
// second byte replaces all eight outputs at once.
constexpr uint8_t kAllDigitalOutputs = 8;
constexpr float kReference = 10.0f;

// The bit must be 0 to 7. The state byte arrives as a bool, so any nonzero value switches the bit
// on.
void SetBit(uint8_t& byte, uint8_t bit, bool on)
{
    if (on)
        byte |= uint8_t(1u << bit);
    else
        byte &= uint8_t(~(1u << bit));
}

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<V43_Sim>(V43_BOARD);

} // namespace

V43_Sim::V43_Sim(VRXBoard* board) : VRXSampledBoard_Sim(board)
{
    _calibration = DefaultCalibration();
    _output.period = 0.001f;
    _output.triggerPoints = 0xFFFFFFFF;
    _value.carried[1] = 'A';
    // Copied bytewise because the float starts at an offset within a byte array and need not be
    // aligned there.
    std::memcpy(&_value.carried[2], &kReference, sizeof kReference);
    _value.reference = kReference;
}

V43::VRX_CalibrationV43 V43_Sim::DefaultCalibration()
{
    V43::VRX_CalibrationV43 calibration{};
    for (unsigned i = 0; i < 8; ++i) {
        calibration.outputGains[i] = 1.0f;
        calibration.inputGains[i] = 1.0f;
    }
    return calibration;
}

V43::VRX_OutputV43 V43_Sim::output() const
{
    std::lock_guard<std::mutex> guard(Lock());
    return _output;
}

V43::VRX_ConfigurationV43 V43_Sim::configuration() const
{
    std::lock_guard<std::mutex> guard(Lock());
    return _configuration;
}

V43::VRX_CalibrationV43 V43_Sim::calibration() const
{
    std::lock_guard<std::mutex> guard(Lock());
    return _calibration;
}

void V43_Sim::GenerateData()
{
    V43::VRX_DataV43 record{};
    {
        // The stamp and the polarity are taken under one lock, so a polarity command can't fall
        // between them. The lock is released before delivery.
        std::lock_guard<std::mutex> guard(Lock());
        if (!StampSampleLocked(&record))
            return;
        // The mask inverts a base pattern of 3: mask 0 gives 3, mask 1 gives 2.
        record.digitalInputs = uint8_t(_configuration.polarityMask ^ 3);
    }
    const uint32_t bits = RandomWord();
    // Input i reads i or i + 1 times 0.3, chosen by bit i of the random word: input 2 gives 0.6 or
    // 0.9.
    for (unsigned i = 0; i < 8; ++i)
        record.analogInputs[i] = float(i + ((bits >> i) & 1)) * 0.3f;
    DeliverSample(&record, sizeof record);
}

void V43_Sim::ReplyConfiguration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, configuration());
}

void V43_Sim::ReplyOutput(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, output());
}

void V43_Sim::ReplyCalibration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, calibration());
}

void V43_Sim::ReplyValue(VRXLoopOutMessage9Bit* out)
{
    V43::VRX_ValueV43 value;
    {
        std::lock_guard<std::mutex> guard(Lock());
        value = _value;
    }
    ReplyRecord(out, value);
}

void V43_Sim::ReplyIO(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, V43::VRX_DataV43{});
}

bool V43_Sim::ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* out)
{
    if (!out)
        return false;
    const VRXLoopMessage::Message payload = out->GetData();
    // A case that breaks is answered by the empty success at the end; one that returns has already
    // been answered. Keep to this, as each message gets exactly one reply.
    switch (out->GetCommand()) {
    case V43::CALIBRATE:
        // The length must match exactly, since the copy below always reads a whole calibration
        // record.
        if (payload.length != sizeof(V43::VRX_CalibrationV43)) {
            Refuse(out, VRX_CORRUPT_MESSAGE);
            return true;
        }
        {
            std::lock_guard<std::mutex> guard(Lock());
            std::memcpy(&_calibration, payload.data, sizeof _calibration);
        }
        break;
    case V43::CALIBRATE_CLEAR: {
        std::lock_guard<std::mutex> guard(Lock());
        _calibration = DefaultCalibration();
        break;
    }
    case V43::CONFIGURE_DIGITAL_POLARITY: {
        const uint8_t* data = ChannelPayload(out, 2, kLastChannel);
        if (!data)
            return true;
        std::lock_guard<std::mutex> guard(Lock());
        SetBit(_configuration.polarityMask, data[0], data[1]);
        break;
    }
    case V43::CONFIGURE_PERIOD:
        if (payload.length != sizeof(float)) {
            Refuse(out, VRX_CORRUPT_MESSAGE);
            return true;
        }
        {
            std::lock_guard<std::mutex> guard(Lock());
            std::memcpy(&_output.period, payload.data, sizeof(float));
        }
        break;
    case V43::FETCH_TEMPERATURE:
        Reply(out, &TEMPERATURE, sizeof TEMPERATURE);
        return true;
    case V43::OUTPUT_DIGITAL: {
        const uint8_t* data = ChannelPayload(out, 2, kAllDigitalOutputs);
        if (!data)
            return true;
        std::lock_guard<std::mutex> guard(Lock());
        if (data[0] == kAllDigitalOutputs)
            _output.digitalOutputs = data[1];
        else
            SetBit(_output.digitalOutputs, data[0], data[1]);
        break;
    }
    case V43::OUTPUT_VOLTAGE: {
        // One channel byte and a four-byte float; the float starts at an odd offset, hence the
        // memcpy.
        const uint8_t* data = ChannelPayload(out, 1 + sizeof(float), kLastChannel);
        if (!data)
            return true;
        std::lock_guard<std::mutex> guard(Lock());
        std::memcpy(&_output.analogOutputs[data[0]], data + 1, sizeof(float));
        break;
    }
    default:
        return ProcessUnknownCommand(out);
    }
    Reply(out, nullptr, 0);
    return true;
}

// The length is checked first, so data[0] is read only when present. On null the caller must
// return without another reply.
const uint8_t* V43_Sim::ChannelPayload(VRXLoopOutMessage9Bit* out, uint32_t length, uint8_t last)
{
    const uint8_t* data = PayloadOf(out, length);
    if (data && data[0] > last) {
        Refuse(out, VRX_GAIN_OUT_OF_RANGE);
        return nullptr;
    }
    return data;
}

} // namespace HwLink
