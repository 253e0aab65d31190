/*
 * Sends relay and status commands to the X84 and turns its replies into kept records. The relay
 * word is built up from acknowledged switch commands: each successful reply is matched with the
 * bytes that were sent, and one bit is changed. Input samples take another path, through
 * ProcessSingleIO, which stamps short replies with a time and a counter before storing them.
 */
#include "boards/X84/X84.h"

#include "boards/VRXByteOrder.h"
#include "boards/VRXBoardModels.h"
#include "boards/VRXMessageCompletion.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"

#include <cstring>

namespace HwLink {

// The sizes matter because ProcessSingleIO accepts a payload of this length as a finished record:
// seven packed 32-bit words, 28 bytes. Padding or a new field would change which replies are
// accepted.
static_assert(sizeof(X84::VRX_DataX84) == 28, "the data record of the X84");
static_assert(sizeof(X84::VRX_OutputX84) == 4, "the output record of the X84");
static_assert(sizeof(X84::VRX_ValueX84) == 2, "the value record of the X84");
static_assert(sizeof(X84::VRX_CalibrationX84) == 2, "the calibration record of the X84");
static_assert(sizeof(X84::VRX_ConfigurationX84) == 2, "the configuration record of the X84");

namespace {

constexpr const char* kSwitchRelay = "SWITCHRELAY";
constexpr const char* kGetStatus = "GETSTATUS";
constexpr const char* kNoSuchRelay = "The X84 has relays 0 to 23 only.";
// Payload length of the input words of a SENDIO reply.
constexpr uint32_t kInputWordsLength = 16;

VRXBoard* CreateX84(const char* name, uint8_t address, VRXHardware* parent)
{
    return new X84(name, address, parent);
}

// Runs during static initialisation, so the model table learns of the X84 without a call from
// elsewhere.
const bool registered = VRXBoardModels::RegisterModel(X84_BOARD, {&CreateX84, nullptr});

VRXModelPayload RelayPayload(unsigned char relay, unsigned char state)
{
    return VRXModelPayload().Octet(relay).Octet(state);
}

} // namespace

X84::X84(const char* name, uint8_t address, VRXHardware* parent)
    : VRXBoardModel(name, X84_BOARD, address, parent)
{
    (void)registered;
}

X84::~X84()
{
    // Done here rather than left to the base destructor: by then the kept records of this class
    // are destroyed and virtual calls no longer reach its overrides.
    Shutdown();
}

// --- commands ---------------------------------------------------------------

bool X84::SwitchRelay(unsigned char relay, unsigned char state, VRXMessagePriority priority,
                      VRXCompletionFunction callback)
{
    // Each overload makes this check before a payload is built, so 23 is the last number sent and
    // 24 is refused. The refusal is reported by the same means as a result: callback, result or
    // callback object.
    if (relay >= CHANNEL_COUNT)
        return RefuseModelCommand(SWITCH_RELAY, kSwitchRelay, VRX_GAIN_OUT_OF_RANGE, kNoSuchRelay,
                                  callback);
    return SendModelCommand(SWITCH_RELAY, kSwitchRelay, RelayPayload(relay, state), priority, callback);
}

bool X84::SwitchRelay(unsigned char relay, unsigned char state, VRX_Return* result)
{
    if (relay >= CHANNEL_COUNT)
        return RefuseModelCommand(SWITCH_RELAY, kSwitchRelay, VRX_GAIN_OUT_OF_RANGE, kNoSuchRelay,
                                  result);
    return SendModelCommand(SWITCH_RELAY, kSwitchRelay, RelayPayload(relay, state), result);
}

bool X84::SwitchRelay(unsigned char relay, unsigned char state, VRXMessagePriority priority,
                      VRXCallback* callback)
{
    if (relay >= CHANNEL_COUNT)
        return RefuseModelCommandToObject(SWITCH_RELAY, kSwitchRelay, VRX_GAIN_OUT_OF_RANGE,
                                          kNoSuchRelay, callback);
    return SendModelCommandToObject(SWITCH_RELAY, kSwitchRelay, RelayPayload(relay, state), priority,
                                    callback);
}

bool X84::GetStatus(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(GET_STATUS, kGetStatus, VRXModelPayload(), priority, callback, true);
}

bool X84::GetStatus(VRX_Return* result)
{
    return SendModelCommand(GET_STATUS, kGetStatus, VRXModelPayload(), result, true);
}

bool X84::GetStatus(VRXMessagePriority priority, VRXCallback* callback)
{
    return SendModelCommandToObject(GET_STATUS, kGetStatus, VRXModelPayload(), priority, callback, true);
}

// --- records ----------------------------------------------------------------

void X84::GetLatestData(VRX_DataX84* data) const
{
    if (data)
        _data.CopyTo(data);
}

void X84::GetLatestOutput(VRX_OutputX84* output) const
{
    if (output)
        _output.CopyTo(output);
}

unsigned X84::status() const
{
    // The bit is added to the base status, whose other bits pass through unchanged.
    return VRXBoard::status() | (1u << STATUS_DEVICE_DIGITAL_OFFSET);
}

void X84::SetDataAvailable(bool available)
{
    SetDataAvailableFlag(available);
}

bool X84::GetDataAvailable()
{
    return DataAvailableFlag();
}

bool X84::HoldsSample(const uint8_t*) const
{
    // The bytes are not looked at, so a sample of zeros counts as much as any other.
    return true;
}

// Calibration and configuration are handed out on request but never
// reported as changed.
VRX_Error X84::returnDataByType(DeviceData* data)
{
    if (data && (data->type == CALIBRATION_DATA || data->type == CONFIGURATION_DATA))
        return VRX_SUCCESS;
    return VRXBoardModel::returnDataByType(data);
}

bool X84::dataTypeChanged(VRX_DataTypes type)
{
    if (type == CALIBRATION_DATA || type == CONFIGURATION_DATA)
        return false;
    return VRXBoardModel::dataTypeChanged(type);
}

// --- replies ----------------------------------------------------------------

void X84::ProcessDeviceMessage(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    // The new state comes from the command that was sent, not from the reply, so a switch that
    // failed leaves the relay word as it was.
    if (out && out->GetCommand() == SWITCH_RELAY && message->GetErrorCode() == VRX_SUCCESS) {
        const VRXLoopMessage::Message sent = out->GetData();
        if (sent.data && sent.length >= 2) {
            // Masking keeps the shift below 32, beyond which it would be undefined. Relay 5 gives
            // 0x20.
            const uint32_t bit = 1u << (sent.data[0] & 31);
            {
                // Changing one bit reads and rewrites the whole word, so the lock must cover both
                // halves or a simultaneous change to the record could be lost.
                std::lock_guard<std::recursive_mutex> guard(_output.lock());
                // Only 1 sets the bit; 0, 2 or 255 clear it, matching the rule for the state
                // argument.
                if (sent.data[1] == 1)
                    _output.value().relays |= bit;
                else
                    _output.value().relays &= ~bit;
            }
            _output.SetFresh(true);
        }
    }
    // A status reply is decoded also when it carries an error: its caller
    // hears the board's text.
    if (message->GetErrorCode() != VRX_SUCCESS)
        CompleteWithReplyError(message, this);
    else
        ProcessVoidReturnMessage(message);
}

void X84::ProcessSingleIO(VRXLoopInMessage* message)
{
    // A failed reply is completed for its caller but stores no sample and does not advance the
    // counter.
    if (message->GetErrorCode() != VRX_SUCCESS) {
        CompleteReply(message);
        return;
    }
    const VRXLoopMessage::Message payload = message->GetData();
    // Two lengths are accepted. Sixteen bytes are the four input words alone, and the time and
    // counter are filled in here; 28 bytes are a whole record, stored as received without touching
    // the counter. Any other length is treated as corrupt.
    if (payload.data && payload.length == kInputWordsLength) {
        VRX_DataX84 sample{};
        TimeSpec elapsed;
        _timeBase.GetElapsedTimeSpec(&elapsed);
        sample.seconds = uint32_t(elapsed.tv_sec);
        sample.nanoseconds = uint32_t(elapsed.tv_nsec);
        sample.sampleCounter = uint32_t(++_sampleCounter);
        // The words arrive low byte first: inputs[2] is read from payload bytes 8 to 11.
        for (int i = 0; i < 4; ++i)
            sample.inputs[i] = GetLE32(payload.data + 4 * i);
        StoreSample(message, &sample);
        return;
    }
    if (payload.data && payload.length == sizeof(VRX_DataX84)) {
        StoreSample(message, payload.data);
        return;
    }
    ProcessCorruptMessage(message);
}

} // namespace HwLink
