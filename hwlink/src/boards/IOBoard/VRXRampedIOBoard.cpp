/*
 * Adds analog outputs with a software ramp to the shared I/O board and keeps the records in step
 * with acknowledged commands. Once ramping is on, SetAnalog with a completion function hands the
 * change to _ramp instead of sending it. The board thread then runs ProcessDeviceActions, the
 * table sends steps through SendRampStep, and their results return through ProcessRampResponse. If
 * no output record has come yet, the table asks for one and RecordArrived resumes it.
 * ProcessDeviceMessage copies what a successful command sent into the kept record before
 * completing the message.
 */
#include "boards/IOBoard/VRXRampedIOBoard.h"

#include "boards/VRXByteOrder.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"

#include <cstring>
#include <iostream>

namespace HwLink {

namespace {

constexpr const char* kCalibrate = "CALIBRATE";
constexpr const char* kCalibrateClear = "CALIBRATECLEAR";
constexpr const char* kPolarity = "CONFIGUREDIGITALPOLARITY";
constexpr const char* kDigital = "OUTPUTDIGITAL";
constexpr const char* kVoltage = "OUTPUTVOLTAGE";
constexpr const char* kDigitalMask = "OUTPUTDIGITALMASK";
constexpr const char* kNoSuchOutput = "No analog output of that number.";

// Byte 0 of the output record holds the digital outputs; the analog values follow as four-byte
// floats, so output 2 is at 1 + 4 * 2 = 9.
constexpr uint32_t kAnalogOutputOffset = 1;

VRXModelPayload VoltagePayload(uint8_t output, float volts)
{
    return VRXModelPayload().Octet(output).Float(volts);
}

// The floats lie at odd offsets such as 1, 5 and 9, so they are copied out rather than read
// through a float pointer, which would need alignment.
float ReadFloat(const uint8_t* bytes)
{
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

// The ramp table gets one entry per analog output of the model, so output numbers serve directly
// as its indexes.
VRXRampedIOBoard::VRXRampedIOBoard(const char* name, VRXDeviceTypes type, uint8_t address,
                                   VRXHardware* parent, const Layout& layout,
                                   const OutputLayout& outputs)
    : VRXIOBoard(name, type, address, parent, layout), _outputLayout(outputs),
      _ramp(this, outputs.analogOutputs)
{
}

VRXRampedIOBoard::~VRXRampedIOBoard()
{
    // The board thread steps the ramp: it stops before the table goes.
    Shutdown();
}

// --- commands ---------------------------------------------------------------

bool VRXRampedIOBoard::SendCalibration(const void* record, uint32_t size,
                                       VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The bytes go out as given. On success ProcessDeviceMessage copies the same bytes into the
    // calibration record, so they must have that record's layout and size.
    return SendModelCommand(CALIBRATE, kCalibrate, VRXModelPayload().Raw(record, size), priority,
                            callback);
}

bool VRXRampedIOBoard::SendCalibration(const void* record, uint32_t size, VRX_Return* result)
{
    return SendModelCommand(CALIBRATE, kCalibrate, VRXModelPayload().Raw(record, size), result);
}

bool VRXRampedIOBoard::ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(CALIBRATE_CLEAR, kCalibrateClear, VRXModelPayload(), priority, callback);
}

bool VRXRampedIOBoard::ClearCalibration(VRX_Return* result)
{
    return SendModelCommand(CALIBRATE_CLEAR, kCalibrateClear, VRXModelPayload(), result);
}

bool VRXRampedIOBoard::SetInputPolarity(uint8_t input, uint8_t polarity, VRXMessagePriority priority,
                                        VRXCompletionFunction callback)
{
    return SendModelCommand(CONFIGURE_DIGITAL_POLARITY, kPolarity,
                            VRXModelPayload().Octet(input).Octet(polarity), priority, callback);
}

bool VRXRampedIOBoard::SetInputPolarity(uint8_t input, uint8_t polarity, VRX_Return* result)
{
    return SendModelCommand(CONFIGURE_DIGITAL_POLARITY, kPolarity,
                            VRXModelPayload().Octet(input).Octet(polarity), result);
}

bool VRXRampedIOBoard::SetDigital(uint8_t output, uint8_t value, VRXMessagePriority priority,
                                  VRXCompletionFunction callback)
{
    return SendModelCommand(OUTPUT_DIGITAL, kDigital, VRXModelPayload().Octet(output).Octet(value),
                            priority, callback);
}

bool VRXRampedIOBoard::SetDigital(uint8_t output, uint8_t value, VRX_Return* result)
{
    return SendModelCommand(OUTPUT_DIGITAL, kDigital, VRXModelPayload().Octet(output).Octet(value),
                            result);
}

bool VRXRampedIOBoard::SetDigitalMask(uint32_t mask, uint32_t value, VRXMessagePriority priority,
                                      VRXCompletionFunction callback)
{
    return SendModelCommand(OUTPUT_DIGITAL_MASK, kDigitalMask, VRXModelPayload().U32(mask).U32(value),
                            priority, callback);
}

bool VRXRampedIOBoard::SetDigitalMask(uint32_t mask, uint32_t value, VRX_Return* result)
{
    return SendModelCommand(OUTPUT_DIGITAL_MASK, kDigitalMask, VRXModelPayload().U32(mask).U32(value),
                            result);
}

bool VRXRampedIOBoard::SetAnalog(uint8_t output, float volts, VRXMessagePriority priority,
                                 VRXCompletionFunction callback)
{
    // Ramping is switched on for the whole table, not per output: a rate set for output 0 alone
    // also sends changes of output 1 through Request below.
    if (!_ramp.enabled())
        return SendModelCommand(OUTPUT_VOLTAGE, kVoltage, VoltagePayload(output, volts), priority,
                                callback);
    // Checked here because Request would merely return false; the refusal is given the completion
    // function along with the error.
    if (output >= _ramp.outputs())
        return RefuseModelCommand(OUTPUT_VOLTAGE, kVoltage, VRX_GAIN_OUT_OF_RANGE, kNoSuchOutput,
                                  callback);
    return _ramp.Request(output, volts, priority, callback);
}

bool VRXRampedIOBoard::SetAnalog(uint8_t output, float volts, VRX_Return* result)
{
    // The ramp of this output ends before the direct value goes out; otherwise steps still queued
    // could move the output away from it again.
    _ramp.SetIdle(output);
    return SendModelCommand(OUTPUT_VOLTAGE, kVoltage, VoltagePayload(output, volts), result);
}

bool VRXRampedIOBoard::SetAnalog(uint8_t output, float volts, VRXMessagePriority priority,
                                 VRXCallback* callback)
{
    // This overload does not consult the ramp: the value goes out at once in a single command,
    // even with ramping on. The steps of the ramp take the same way to the board.
    return SendModelCommandToObject(OUTPUT_VOLTAGE, kVoltage, VoltagePayload(output, volts), priority,
                            callback);
}

// --- the software ramp ----------------------------------------------------------

bool VRXRampedIOBoard::SetRampRate(uint8_t output, float rate)
{
    if (!_ramp.SetRampRate(output, rate))
        return false;
    // The first accepted rate turns hasDeviceActions true, so a sleeping board thread is woken to
    // take notice.
    WakeBoardThread();
    return true;
}

float VRXRampedIOBoard::GetRampRate(uint8_t output) const
{
    return _ramp.GetRampRate(output);
}

float VRXRampedIOBoard::GetRampTarget(uint8_t output) const
{
    return _ramp.GetRampTarget(output);
}

bool VRXRampedIOBoard::GetRamping(uint8_t output) const
{
    return _ramp.GetRamping(output);
}

RampState VRXRampedIOBoard::GetRampState(uint8_t output) const
{
    return _ramp.State(output);
}

void VRXRampedIOBoard::KillRamp()
{
    _ramp.KillRamp();
}

bool VRXRampedIOBoard::GetRampEnabled() const
{
    return _ramp.enabled();
}

void VRXRampedIOBoard::CalculateRampMap(uint8_t output)
{
    _ramp.CalculateRampMap(output);
}

void VRXRampedIOBoard::ProcessRampResponse(VRX_Return result, uint8_t output)
{
    _ramp.ProcessRampResponse(result, output);
}

void VRXRampedIOBoard::SetRampClock(RampMap::Clock clock)
{
    _ramp.SetClock(std::move(clock));
}

bool VRXRampedIOBoard::hasDeviceActions()
{
    // Until a rate has been accepted, the board thread has no ramp work to do.
    return _ramp.enabled();
}

void VRXRampedIOBoard::ProcessDeviceActions()
{
    _ramp.ProcessDeviceActions();
}

unsigned VRXRampedIOBoard::DeviceActionsWaitMs()
{
    // Limits the sleep of the board thread, so that the next step is not held up until some
    // message arrives.
    return _ramp.WaitMs();
}

bool VRXRampedIOBoard::RampStartValue(unsigned output, float* value)
{
    const VRXBoardRecord* record = RecordOf(VRXBoardRecord::OUTPUT);
    const uint32_t offset = kAnalogOutputOffset + 4 * output;
    // Period and output value are read under one lock, so both come from the same state of the
    // record.
    std::lock_guard<std::recursive_mutex> guard(record->lock());
    // A negative period marks a record that no reply has filled yet. The second test keeps the
    // read inside the record: output 3 takes bytes 13 to 16, so at least 17 are needed. On false
    // the caller's value is untouched.
    if (ReadFloat(record->bytes() + _outputLayout.periodOffset) < 0.0f || offset + 4 > record->size())
        return false;
    *value = ReadFloat(record->bytes() + offset);
    return true;
}

void VRXRampedIOBoard::RequestRampOutputs()
{
    // No completion function is needed, since the arriving record itself resumes the waiting
    // outputs through RecordArrived.
    GetOutput(VRX_PRIORITY_HIGH, nullptr);
}

void VRXRampedIOBoard::SendRampStep(unsigned output, float value, VRXMessagePriority priority)
{
    // Each step gets its own callback object, which carries the output number back with the
    // result.
    SendModelCommandToObject(OUTPUT_VOLTAGE, kVoltage, VoltagePayload(uint8_t(output), value),
                             priority, NewRampCallback(uint8_t(output)));
}

void VRXRampedIOBoard::RampWorkWaiting()
{
    WakeBoardThread();
}

void VRXRampedIOBoard::RecordArrived(VRXBoardRecord::Role role)
{
    // A ramp asked for before the first output record starts now.
    if (role == VRXBoardRecord::OUTPUT)
        _ramp.ResumeWaiting();
}

// --- acknowledged commands --------------------------------------------------------

bool VRXRampedIOBoard::AcknowledgeModelCommand(VRXLoopInMessage*)
{
    // By default no command is taken over and the common handling runs. An override that returns
    // true must have completed the message itself, because ProcessDeviceMessage then returns at
    // once.
    return false;
}

void VRXRampedIOBoard::ProcessDeviceMessage(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    // Messages that answer no command, and failed commands, must not change the kept records, so
    // they go straight to the base class.
    if (!out || message->GetErrorCode() != VRX_SUCCESS) {
        VRXBoardModel::ProcessDeviceMessage(message);
        return;
    }
    if (AcknowledgeModelCommand(message))
        return;
    // The new state is taken from the bytes that were sent, not from the reply.
    const VRXLoopMessage::Message sent = out->GetData();
    const uint8_t* bytes = sent.data;
    VRXBoardRecord* output = RecordOf(VRXBoardRecord::OUTPUT);
    switch (out->GetCommand()) {
    case CALIBRATE: {
        VRXBoardRecord* calibration = RecordOf(VRXBoardRecord::CALIBRATION);
        // The length must match before the copy below, which writes as many bytes as were sent.
        if (!bytes || sent.length != calibration->size()) {
            ProcessCorruptMessage(message);
            return;
        }
        Acknowledge(calibration, [&](uint8_t* record) { std::memcpy(record, bytes, sent.length); });
        break;
    }
    case CONFIGURE_DIGITAL_POLARITY:
        // A command too short to hold both bytes changes no record, but its message still
        // completes at the end.
        if (bytes && sent.length >= 2)
            AcknowledgeBit(RecordOf(VRXBoardRecord::CONFIGURATION), _outputLayout.polarityOffset,
                           bytes[0], bytes[1] != 0);
        break;
    case OUTPUT_DIGITAL:
        if (bytes && sent.length >= 2) {
            // A number below the count names one output and changes its bit; the count itself
            // stands for all outputs together. With 4 digital outputs, number 3 changes bit 3 and
            // number 4 replaces the whole byte; higher numbers change nothing.
            if (bytes[0] < _outputLayout.digitalOutputs)
                AcknowledgeBit(output, 0, bytes[0], bytes[1] != 0);
            else if (bytes[0] == _outputLayout.digitalOutputs)
                Acknowledge(output, [&](uint8_t* record) { record[0] = bytes[1]; });
        }
        break;
    case OUTPUT_VOLTAGE:
        // Five bytes are the output number and its float. Acknowledged ramp steps pass here too,
        // so the record follows a ramp and the next one starts from the value reached.
        if (bytes && sent.length >= 5 && bytes[0] < _outputLayout.analogOutputs)
            Acknowledge(output, [&](uint8_t* record) {
                // For output 1, bytes 1 to 4 of the command go to bytes 5 to 8 of the record.
                std::memcpy(record + kAnalogOutputOffset + 4 * bytes[0], bytes + 1, 4);
            });
        break;
    case OUTPUT_DIGITAL_MASK: {
        if (!bytes || sent.length != 8) {
            ProcessCorruptMessage(message);
            return;
        }
        // Mask bits beyond the model's digital outputs are dropped: with 4 outputs the limit is
        // 0x0F, and a mask of 0xF3 becomes 0x03.
        const uint8_t mask = uint8_t(GetLE32(bytes) & ((1u << _outputLayout.digitalOutputs) - 1));
        const uint8_t value = uint8_t(GetLE32(bytes + 4));
        Acknowledge(output, [&](uint8_t* record) {
            // Masked bits take the new value and the others stay: mask 0x03, value 0x01 and an old
            // byte of 0x0E give 0x01 | 0x0C = 0x0D.
            record[0] = uint8_t((mask & value) | (~mask & record[0]));
        });
        break;
    }
    default:
        // The temperature read-back and the commands nothing mirrors.
        VRXBoardModel::ProcessDeviceMessage(message);
        // The base class has dealt with the message, so it must not reach the completion below.
        return;
    }
    // Completing comes after the record has changed, so a completion handler that reads the record
    // finds the new state.
    ProcessVoidReturnMessage(message);
}

void ReadRampRate(VRXRampedIOBoard* board, const XMLNode& element, const char* attribute,
                  uint8_t first, uint8_t count)
{
    double rate = 0.0;
    // Without a usable attribute no rate is set, so this call does not switch ramping on.
    if (!ReadBoardNumber(board, element, attribute, &rate))
        return;
    // One attribute serves a run of outputs: first 0 and count 2 set outputs 0 and 1.
    for (uint8_t output = first; output < first + count; ++output) {
        // A negative rate is refused, while 0 is accepted. The first refusal ends the loop, so the
        // message appears once; outputs already set keep their new rate.
        if (!board->SetRampRate(output, float(rate))) {
            std::cerr << "Board " << board->deviceName() << ": \"" << attribute << "\" " << rate
                      << " is no ramp rate; not applied" << std::endl;
            return;
        }
    }
}

} // namespace HwLink
