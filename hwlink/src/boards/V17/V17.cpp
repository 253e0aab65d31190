/*
 * Turns a V17 board's replies into calibrated samples and builds the commands particular to this
 * model. Value records, configuration records and acknowledged range changes each recompute the
 * scale factors, which ProcessFastIO then applies, together with the calibration record, to raw
 * sums of counts. The value and configuration overrides do this first and then pass the message to
 * the base class for the common handling. Commands come in pairs, one taking a callback and one a
 * result, and both forms send the same payload.
 */
#include "boards/V17/V17.h"

#include "boards/VRXBoardModels.h"
#include "boards/VRXByteOrder.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"
#include "platform/XMLNode.h"

#include <cstring>

namespace HwLink {

// These records are overlaid on bytes from the board, and the reply handlers compare payload
// lengths with their sizes, so an added or padded field would make valid replies fail those
// checks.
static_assert(sizeof(V17::VRX_DataV17) == 28, "the data record of the V17");
static_assert(sizeof(V17::VRX_OutputV17) == 45, "the output record of the V17");
static_assert(sizeof(V17::VRX_ValueV17) == 24, "the value record of the V17");
static_assert(sizeof(V17::VRX_CalibrationV17) == 80, "the calibration record of the V17");
static_assert(sizeof(V17::VRX_ConfigurationV17) == 52, "the configuration record of the V17");

namespace {

constexpr const char* kPulseTrainSetup = "ConfigurePulseTrain";
constexpr const char* kPulseTrain = "PulseTrain";
constexpr const char* kRamp = "ConfigureRamp";
constexpr uint32_t kFastIOLength = 12;
constexpr unsigned kRanges = 4;

// The first two numbers follow from VRX_OutputV17: the trigger points start at byte 13 (1 + 8 +
// 4), and a record ending just after them has 17 bytes.
const VRXIOBoard::Layout kLayout = {
    13,    // trigger points
    17,    // short output record
    16,    // short configuration record
    16,    // older firmware's sample
    false, // samples below the trigger points
    true,  // a previous sample number 0 lets any sample in
    VRXRampedIOBoard::CONFIGURE_PERIOD,
    VRXRampedIOBoard::FETCH_TEMPERATURE,
};

// Period and polarity mask are byte offsets and must move with the structs: 9 is one digital byte
// plus two floats in VRX_OutputV17, 2 is the two range bytes in VRX_ConfigurationV17.
const VRXRampedIOBoard::OutputLayout kOutputs = {
    V17::ANALOG_OUTPUTS,
    4, // digital outputs
    9, // period
    2, // polarity mask
};

VRXBoard* CreateV17(const char* name, uint8_t address, VRXHardware* parent)
{
    return new V17(name, address, parent);
}

void ReadV17Attributes(VRXBoard* board, const XMLNode& element)
{
    // The cast holds because this reader is registered in one entry with CreateV17, which makes
    // only V17 objects.
    auto* v17 = static_cast<V17*>(board);
    ReadRampRate(v17, element, "channel1_ramp_rate", 0, 1);
    ReadRampRate(v17, element, "channel2_ramp_rate", 1, 1);
    ReadAveragingPeriod(v17, element);
}

// The initialiser does the work: it registers the model during static initialisation, and the bool
// just gives the call a place to run.
const bool registered = VRXBoardModels::RegisterModel(V17_BOARD, {&CreateV17, &ReadV17Attributes});

} // namespace

V17::V17(const char* name, uint8_t address, VRXHardware* parent)
    : VRXRampedIOBoard(name, V17_BOARD, address, parent, kLayout, kOutputs)
{
    (void)registered;
    _output.value().period = -1.0f;
    _value.value().reference = 10.0f;
}

V17::~V17()
{
    // Called here and not left to a base destructor, because once this body ends the kept records
    // are destroyed and virtual calls no longer reach the V17 overrides.
    Shutdown();
}

// --- commands ---------------------------------------------------------------

bool V17::SetCalibration(const VRX_CalibrationV17& calibration, VRXMessagePriority priority,
                         VRXCompletionFunction callback)
{
    return SendCalibration(&calibration, sizeof calibration, priority, callback);
}

bool V17::SetCalibration(const VRX_CalibrationV17& calibration, VRX_Return* result)
{
    return SendCalibration(&calibration, sizeof calibration, result);
}

namespace {

// Shared by both forms of ConfigurePulseTrain so that their field order cannot drift apart.
VRXModelPayload PulseTrainPayload(uint8_t channel, uint16_t first, uint16_t second,
                                  const V17::V17PulseCount& count)
{
    return VRXModelPayload().Octet(channel).U16(first).U16(second).Raw(count.bytes, sizeof count.bytes);
}

} // namespace

bool V17::ConfigurePulseTrain(uint8_t channel, uint16_t first, uint16_t second,
                              const V17PulseCount& count, VRXMessagePriority priority,
                              VRXCompletionFunction callback)
{
    return SendModelCommand(CONFIGURE_PULSE_TRAIN, kPulseTrainSetup,
                            PulseTrainPayload(channel, first, second, count), priority, callback);
}

bool V17::ConfigurePulseTrain(uint8_t channel, uint16_t first, uint16_t second,
                              const V17PulseCount& count, VRX_Return* result)
{
    return SendModelCommand(CONFIGURE_PULSE_TRAIN, kPulseTrainSetup,
                            PulseTrainPayload(channel, first, second, count), result);
}

bool V17::OutputPulseTrain(uint8_t channel, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(PULSE_TRAIN, kPulseTrain, VRXModelPayload().Byte(channel), priority,
                            callback);
}

bool V17::OutputPulseTrain(uint8_t channel, VRX_Return* result)
{
    return SendModelCommand(PULSE_TRAIN, kPulseTrain, VRXModelPayload().Byte(channel), result);
}

bool V17::ConfigureRamp(uint8_t output, float rate, VRXMessagePriority priority,
                        VRXCompletionFunction callback)
{
    return SendModelCommand(CONFIGURE_RAMP, kRamp, VRXModelPayload().Octet(output).Float(rate),
                            priority, callback);
}

bool V17::ConfigureRamp(uint8_t output, float rate, VRX_Return* result)
{
    return SendModelCommand(CONFIGURE_RAMP, kRamp, VRXModelPayload().Octet(output).Float(rate), result);
}

// --- records ----------------------------------------------------------------

void V17::GetLatestData(VRX_DataV17* data) const
{
    if (data)
        _data.CopyTo(data);
}

void V17::GetLatestOutput(VRX_OutputV17* output) const
{
    if (output)
        _output.CopyTo(output);
}

float V17::GetScaleFactor(unsigned input) const
{
    // An input other than 0 or 1 yields 0, not an out-of-bounds read.
    return input < 2 ? _scaleFactors[input] : 0.0f;
}

// The key is 8 until a value record names variant C, which makes it 211; a later value record of
// another variant sets it back.
VRXVersionState V17::VerifyBoardVersion()
{
    return VRXBoard::VerifyBoardVersion(_versionKey.load());
}

VRXCallback* V17::NewRampCallback(uint8_t output)
{
    return new RampCallback<V17>(this, output);
}

// The full scale of the input's range, halved in counts for a bipolar range.
void V17::UpdateCalibrationFactors(const VRX_ValueV17& value, const uint8_t ranges[2])
{
    for (unsigned input = 0; input < 2; ++input) {
        // A range above 3 or a full scale of 0 leaves the input's previous factor in force, so a
        // bad or still empty record cannot zero the readings.
        const unsigned range = ranges[input];
        if (range >= kRanges)
            continue;
        const float full = value.fullScale[range];
        if (full == 0.0f)
            continue;
        const bool bipolar = value.bipolarMask & (1u << range);
        // With a full scale of 10, a bipolar range gives 10 / 32768, about 0.000305 V per count,
        // and a unipolar one 10 / 65536, about 0.000153 V. A mask of 4 marks range 2 as bipolar.
        _scaleFactors[input] = full / (bipolar ? 32768.0f : 65536.0f);
    }
}

// Key and factors follow the new record before its caller hears of it.
void V17::ProcessBoardValue(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    if (payload.data && payload.length == sizeof(VRX_ValueV17)) {
        VRX_ValueV17 value;
        std::memcpy(&value, payload.data, sizeof value);
        _versionKey.store(value.variant == 'C' || value.variant == 'c' ? VARIANT_C_VERSION_KEY
                                                                        : VERSION_KEY);
        // Combines the new full scales with the ranges already held. ProcessBoardConfiguration
        // does the reverse, so the two records may arrive in either order.
        UpdateCalibrationFactors(value, _configuration.value().ranges);
    }
    VRXIOBoard::ProcessBoardValue(message);
}

void V17::ProcessBoardConfiguration(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    // The two range bytes lead both the full and the 16-byte record, so the payload itself can
    // serve as the ranges array.
    if (payload.data && (payload.length == sizeof(VRX_ConfigurationV17) || payload.length == 16))
        UpdateCalibrationFactors(_value.value(), payload.data);
    VRXIOBoard::ProcessBoardConfiguration(message);
}

// Handles only CONFIGURE_RANGE; false tells the caller that the command was not dealt with here.
// The reply brings no new range, so it is read back from the command that was sent.
bool V17::AcknowledgeModelCommand(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    if (out->GetCommand() != CONFIGURE_RANGE)
        return false;
    const VRXLoopMessage::Message sent = out->GetData();
    if (sent.data && sent.length >= 2 && sent.data[0] < 2) {
        const uint8_t input = sent.data[0];
        const uint8_t range = sent.data[1];
        // The ranges start at byte 0 of the configuration record, so the input number is also the
        // byte offset. The factors must be recomputed after this, as they read the stored range.
        Acknowledge(&_configuration, [&](uint8_t* record) { record[input] = range; });
        UpdateCalibrationFactors(_value.value(), _configuration.value().ranges);
    }
    // Outside the check above, so a command with unusable bytes is still completed.
    ProcessVoidReturnMessage(message);
    return true;
}

// A fast I/O record: sums of counts over n conversions, turned into volts
// with the scale factors and the calibration of each input's range.
void V17::ProcessFastIO(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    if (!payload.data || payload.length != kFastIOLength) {
        ProcessCorruptMessage(message);
        return;
    }
    const uint8_t* record = payload.data;
    const uint16_t count = uint16_t(record[0] | (record[1] << 8));
    // The 12 bytes are a 16-bit count, two signed 32-bit sums, the digital byte and the status.
    // The sums must be made signed before the division, or negative inputs would turn into huge
    // positive ones.
    const int32_t sums[2] = {int32_t(GetLE32(record + 2)), int32_t(GetLE32(record + 6))};
    const uint8_t raw = record[10];
    const VRX_ConfigurationV17& configuration = _configuration.value();
    const VRX_CalibrationV17& calibration = _calibration.value();

    // Held to the end so that no reader holding this lock sees a half-updated sample.
    std::lock_guard<std::recursive_mutex> guard(_data.lock());
    VRX_DataV17& data = _data.value();
    // A set polarity bit passes the input through and a clear one inverts it: mask 0101 with raw
    // 0011 gives 1001.
    data.digitalInputs = uint8_t((~configuration.polarityMask ^ raw) & DIGIN_MASK);
    data.overrange = uint8_t((raw >> 4) & 3);
    data.status = record[11];
    // No conversions means nothing to divide by. The digital inputs, overrange and status above
    // are already updated, while time, sample number and analog values keep their old contents and
    // the record is not marked fresh.
    if (count == 0) {
        message->ProcessCallback(VRX_Return(VRX_NO_DATA, VRX_NO_DATA_TYPE, nullptr, this), 0);
        return;
    }
    TimeSpec elapsed;
    _timeBase.GetElapsedTimeSpec(&elapsed);
    data.seconds = uint32_t(elapsed.tv_sec);
    data.nanoseconds = uint32_t(elapsed.tv_nsec);
    data.sampleNumber = data.triggerCount = uint32_t(++_sampleCounter);
    for (unsigned input = 0; input < 2; ++input) {
        // An input with an invalid range keeps its previous reading, since the calibration arrays
        // hold only four ranges.
        const unsigned range = configuration.ranges[input];
        if (range >= kRanges)
            continue;
        // A sum of 65536 over 4 conversions is 16384 counts, or 5 V at 10 / 32768 per count. The
        // offset is subtracted in volts before the gain is applied; range 3 of input 1 uses
        // element 7 of both arrays.
        const float counts = float(sums[input]) / float(count);
        data.analogInputs[input] = (counts * _scaleFactors[input]
                                    - calibration.inputOffsets[2 * range + input])
                                   * calibration.inputGains[2 * range + input];
    }
    // Marked fresh before the reply is completed, so the flag is already set when the sample is
    // passed on.
    _data.SetFresh(true);
    CompleteReply(message, SAMPLE_DATA, &data, sizeof data);
}

} // namespace HwLink
