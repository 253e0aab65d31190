/*
 * Builds the scope, scaler, gate and device commands of the controller and sorts the replies to
 * them. Apart from CreateDevice, each command has two forms: one with a priority and a completion
 * callback, one with a VRX_Return for the result. Replies reach
 * ProcessLoopControllerSpecificMessages, which picks the handler by the command of the outgoing
 * message. StoreReply then checks the length, copies the data into a record under _recordLock and
 * reports to the caller; the record getters copy the data out under the same lock.
 */
#include "loops/R22/R22.h"

#include "boards/VRXByteOrder.h"
#include "hardware/VRXCallback.h"
#include "hardware/VRXLoopInMessage9Bit.h"

#include <algorithm>
#include <cstring>

namespace HwLink {

// Answers false for every message, without looking at it.
bool R22::ProcessLoopControllerSpecificOutMessages(VRXLoopOutMessage*)
{
    return false;
}

// --- commands -----------------------------------------------------------

namespace {

// Zeroed scratch space for small payloads. The longest one built in it takes 12 bytes; the length
// given to Command, not the size of this array, says how many are sent.
struct Payload {
    uint8_t bytes[16] = {};
};

} // namespace

// The five bytes go out in argument order and are not checked here.
bool R22::ScopeAssignWaveform(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                              VRXMessagePriority priority, VRXCompletionFunction callback)
{
    const uint8_t payload[5] = {a, b, c, d, e};
    return Command(SCOPE_ASSIGN, "ScopeAssign", VRX_DEVICE_SPECIFIC_MESSAGE, payload, 5, priority, callback);
}

bool R22::ScopeAssignWaveform(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, VRX_Return* result)
{
    const uint8_t payload[5] = {a, b, c, d, e};
    return Command(SCOPE_ASSIGN, "ScopeAssign", VRX_DEVICE_SPECIFIC_MESSAGE, payload, 5, result);
}

bool R22::ScopeUnassignWaveform(uint8_t waveform, VRXMessagePriority priority,
                                VRXCompletionFunction callback)
{
    // Unassigning has no command of its own: it is SCOPE_ASSIGN with the four bytes after the
    // waveform set to zero.
    return ScopeAssignWaveform(waveform, 0, 0, 0, 0, priority, callback);
}

bool R22::ScopeUnassignWaveform(uint8_t waveform, VRX_Return* result)
{
    return ScopeAssignWaveform(waveform, 0, 0, 0, 0, result);
}

bool R22::ScopeClearWaveforms(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(SCOPE_CLEAR, "ScopeClear", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, priority, callback);
}

bool R22::ScopeClearWaveforms(VRX_Return* result)
{
    return Command(SCOPE_CLEAR, "ScopeClear", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, result);
}

bool R22::ScopeRead(uint32_t a, uint32_t b, uint32_t c, VRXMessagePriority priority,
                    VRXCompletionFunction callback)
{
    Payload p;
    // Three little-endian words at offsets 0, 4 and 8. The length of 12 below leaves the last four
    // bytes of the scratch space unsent.
    PutLE32(p.bytes, a);
    PutLE32(p.bytes + 4, b);
    PutLE32(p.bytes + 8, c);
    return Command(SCOPE_READ, "ScopeRead", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 12, priority, callback);
}

bool R22::ScopeRead(uint32_t a, uint32_t b, uint32_t c, VRX_Return* result)
{
    Payload p;
    PutLE32(p.bytes, a);
    PutLE32(p.bytes + 4, b);
    PutLE32(p.bytes + 8, c);
    return Command(SCOPE_READ, "ScopeRead", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 12, result);
}

bool R22::SetScopeTimeBase(int16_t timeBase, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    Payload p;
    // The cast keeps the bit pattern of a negative value: -2 becomes 0xFFFE and goes out as FE FF.
    PutLE16(p.bytes, uint16_t(timeBase));
    return Command(SCOPE_TIME_BASE, "ScopeTimeBase", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 2, priority,
                   callback);
}

bool R22::SetScopeTimeBase(int16_t timeBase, VRX_Return* result)
{
    Payload p;
    PutLE16(p.bytes, uint16_t(timeBase));
    return Command(SCOPE_TIME_BASE, "ScopeTimeBase", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 2, result);
}

// Builds its message by hand instead of through Command, because the pause has to be set on the
// message itself.
bool R22::ScopeTrigger(int32_t pause, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    VRXLoopOutMessage* message =
        NewCommand(SCOPE_TRIGGER, "ScopeTrigger", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, priority);
    // Pause and callback must be on the message before ProcessOutMessage takes it.
    message->PauseEngineAfterProcess(pause);
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool R22::ScopeTrigger(int32_t pause, VRX_Return* result)
{
    // Refused before a message is created, so there is nothing to send or give back.
    if (!result)
        return false;
    // This form has no priority argument and uses the high priority.
    VRXLoopOutMessage* message = NewCommand(SCOPE_TRIGGER, "ScopeTrigger", VRX_DEVICE_SPECIFIC_MESSAGE,
                                            nullptr, 0, VRX_PRIORITY_HIGH);
    message->PauseEngineAfterProcess(pause);
    message->SetUserReturn(result);
    return ProcessSynchronousMessage(message);
}

namespace {

// The waveform payload: waveform, first, count, then count floats.
bool WaveformPayload(uint8_t waveform, int16_t first, int16_t count, const float* values,
                     std::vector<uint8_t>* payload)
{
    // A count of 0 is allowed, even with null values, and gives a payload of just the five header
    // bytes. On refusal the caller's vector is left as it was.
    if (count < 0 || count > R22::kMaxWaveformValues || (count > 0 && !values))
        return false;
    // Five header bytes and four for each value: 3 values make 17 bytes, the last float starting
    // at offset 13.
    payload->assign(5 + 4 * size_t(count), 0);
    uint8_t* p = payload->data();
    p[0] = waveform;
    PutLE16(p + 1, uint16_t(first));
    PutLE16(p + 3, uint16_t(count));
    for (int i = 0; i < count; ++i) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof values[i], "IEEE 754 single");
        // Copying the bytes is the well-defined way to get at the bits of a float; 1.0f is
        // 0x3F800000 and goes out as 00 00 80 3F.
        std::memcpy(&bits, &values[i], sizeof bits);
        PutLE32(p + 5 + 4 * i, bits);
    }
    return true;
}

} // namespace

bool R22::ScopeUploadWaveformSegment(uint8_t waveform, int16_t first, int16_t count,
                                     const float* values, VRXMessagePriority priority,
                                     VRXCompletionFunction callback)
{
    std::vector<uint8_t> payload;
    // A refused segment ends here with false: no message is built and the callback is not called.
    if (!WaveformPayload(waveform, first, count, values, &payload))
        return false;
    return Command(SCOPE_WAVEFORM, "ScopeWaveform", VRX_DEVICE_SPECIFIC_MESSAGE, payload.data(),
                   uint32_t(payload.size()), priority, callback);
}

bool R22::ScopeUploadWaveformSegment(uint8_t waveform, int16_t first, int16_t count,
                                     const float* values, VRX_Return* result)
{
    std::vector<uint8_t> payload;
    if (!WaveformPayload(waveform, first, count, values, &payload))
        return false;
    return Command(SCOPE_WAVEFORM, "ScopeWaveform", VRX_DEVICE_SPECIFIC_MESSAGE, payload.data(),
                   uint32_t(payload.size()), result);
}

bool R22::ScopeOutput(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(SCOPE_OUTPUT, "ScopeOutput", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, priority, callback);
}

bool R22::ScopeOutput(VRX_Return* result)
{
    return Command(SCOPE_OUTPUT, "ScopeOutput", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, result);
}

bool R22::ScopeTriggerDeviceDigital(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                    VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The same five-byte layout as in ScopeAssignWaveform, told apart by the command alone.
    const uint8_t payload[5] = {a, b, c, d, e};
    return Command(SCOPE_TRIGGER_DEVICE_DIGITAL, "ScopeTriggerDeviceDigital", VRX_DEVICE_SPECIFIC_MESSAGE,
                   payload, 5, priority, callback);
}

bool R22::ScopeTriggerDeviceDigital(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                    VRX_Return* result)
{
    const uint8_t payload[5] = {a, b, c, d, e};
    return Command(SCOPE_TRIGGER_DEVICE_DIGITAL, "ScopeTriggerDeviceDigital", VRX_DEVICE_SPECIFIC_MESSAGE,
                   payload, 5, result);
}

bool R22::ScopeSetWaveformSize(uint32_t size, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    Payload p;
    PutLE32(p.bytes, size);
    return Command(SCOPE_WAVEFORM_SIZE, "ScopeWaveformSize", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 4,
                   priority, callback);
}

bool R22::ScopeSetWaveformSize(uint32_t size, VRX_Return* result)
{
    Payload p;
    PutLE32(p.bytes, size);
    return Command(SCOPE_WAVEFORM_SIZE, "ScopeWaveformSize", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 4, result);
}

namespace {

// Writes exactly ten bytes to p: a at offset 0, the bits of b at 4, c at 8 and d at 9. Both
// callers pass 10 as the length, which has to change together with this layout.
void ScalerConfigurationPayload(uint32_t a, float b, uint8_t c, uint8_t d, uint8_t* p)
{
    uint32_t bits;
    std::memcpy(&bits, &b, sizeof bits);
    PutLE32(p, a);
    PutLE32(p + 4, bits);
    p[8] = c;
    p[9] = d;
}

} // namespace

bool R22::SetScalerConfiguration(uint32_t a, float b, uint8_t c, uint8_t d, VRXMessagePriority priority,
                                 VRXCompletionFunction callback)
{
    Payload p;
    ScalerConfigurationPayload(a, b, c, d, p.bytes);
    return Command(SCALER_CONFIGURATION, "ScalerConfiguration", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 10,
                   priority, callback);
}

bool R22::SetScalerConfiguration(uint32_t a, float b, uint8_t c, uint8_t d, VRX_Return* result)
{
    Payload p;
    ScalerConfigurationPayload(a, b, c, d, p.bytes);
    return Command(SCALER_CONFIGURATION, "ScalerConfiguration", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 10,
                   result);
}

bool R22::ScalerInitiate(uint32_t value, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    Payload p;
    PutLE32(p.bytes, value);
    return Command(SCALER_INITIATE, "ScalerInitiate", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 4, priority,
                   callback);
}

bool R22::ScalerInitiate(uint32_t value, VRX_Return* result)
{
    Payload p;
    PutLE32(p.bytes, value);
    return Command(SCALER_INITIATE, "ScalerInitiate", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 4, result);
}

bool R22::ScalerAbort(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(SCALER_ABORT, "ScalerAbort", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, priority, callback);
}

bool R22::ScalerAbort(VRX_Return* result)
{
    return Command(SCALER_ABORT, "ScalerAbort", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, result);
}

// Each read carries the number of scaler replies accepted so far. StoreReply raises it by one for
// an accepted reply and leaves it alone for a corrupt one, so the read after a corrupt reply
// repeats the same number.
bool R22::ScalerRead(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    Payload p;
    PutLE32(p.bytes, _scalerReadCounter.load());
    return Command(SCALER_READ, "ScalerRead", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 4, priority, callback);
}

bool R22::ScalerRead(VRX_Return* result)
{
    Payload p;
    // Taken when the command is built: two reads built before the first reply arrives carry the
    // same count.
    PutLE32(p.bytes, _scalerReadCounter.load());
    return Command(SCALER_READ, "ScalerRead", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 4, result);
}

bool R22::SetGateConfiguration(GateConfigurationSet gate, VRXMessagePriority priority,
                               VRXCompletionFunction callback)
{
    // The configuration is already held as four bytes and goes out as it stands, with no byte
    // order applied here.
    return Command(SET_GATE_CONFIGURATION, "SetGateConfiguration", VRX_DEVICE_SPECIFIC_MESSAGE, gate.bytes,
                   4, priority, callback);
}

bool R22::SetGateConfiguration(GateConfigurationSet gate, VRX_Return* result)
{
    return Command(SET_GATE_CONFIGURATION, "SetGateConfiguration", VRX_DEVICE_SPECIFIC_MESSAGE, gate.bytes,
                   4, result);
}

bool R22::GetQVOutput(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(GET_QV_OUTPUT, "GetQVOutput", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, priority, callback);
}

bool R22::GetQVOutput(VRX_Return* result)
{
    return Command(GET_QV_OUTPUT, "GetQVOutput", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, result);
}

bool R22::GetProgramError(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(GET_PROGRAM_ERROR, "GetProgramError", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, priority,
                   callback);
}

bool R22::GetProgramError(VRX_Return* result)
{
    return Command(GET_PROGRAM_ERROR, "GetProgramError", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, result);
}

namespace {

// Writes twelve bytes to p: port, rate and option, each as a little-endian word.
void FastUpdatePayload(uint32_t port, uint32_t rate, uint32_t option, uint8_t* p)
{
    PutLE32(p, port);
    PutLE32(p + 4, rate);
    PutLE32(p + 8, option);
}

} // namespace

bool R22::EnableFastUpdate(bool on, uint32_t rate, uint32_t option, VRXMessagePriority priority,
                           VRXCompletionFunction callback)
{
    Payload p;
    // Port 0 is what switches the updates off; rate and option are sent all the same. When
    // switching on, the port is the one in use at this moment, and a later SetAsynchronousPort
    // does not send this command again.
    FastUpdatePayload(on ? _asyncPort.load() : 0, rate, option, p.bytes);
    return Command(FAST_UPDATE, "FastUpdate", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 12, priority, callback);
}

bool R22::EnableFastUpdate(bool on, uint32_t rate, uint32_t option, VRX_Return* result)
{
    Payload p;
    FastUpdatePayload(on ? _asyncPort.load() : 0, rate, option, p.bytes);
    return Command(FAST_UPDATE, "FastUpdate", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 12, result);
}

bool R22::CreateDevice(uint8_t a, uint8_t b, uint8_t c, VRXMessagePriority priority, VRXCallback* callback)
{
    const uint8_t payload[3] = {a, b, c};
    VRXLoopOutMessage* message =
        NewCommand(CREATE_DEVICE, "CreateDevice", VRX_DEVICE_SPECIFIC_MESSAGE, payload, 3, priority);
    // The callback here is an object, not a function, so the message is built by hand and given
    // the object before it is passed on.
    message->SetCallbackObject(callback);
    return ProcessOutMessage(message);
}

// --- replies ------------------------------------------------------------

bool R22::StoreReply(VRXLoopInMessage* message, uint32_t min, uint32_t max, void* record,
                     uint32_t* stored, VRX_DataTypes type, std::atomic<uint32_t>* accepted)
{
    const VRXLoopMessage::Message data = message->GetData();
    // The limits include both ends. For a record of fixed size min and max are the same, so a
    // reply one byte short is refused. As max is the one bound on the copy below, it must not
    // exceed the size of the record. A refused reply leaves record, length and count as they were.
    if (data.length < min || data.length > max) {
        ProcessCorruptMessage(message);
        return false;
    }
    {
        // Held for the copy alone. The callback below runs without it and can therefore call the
        // record getters, which take this same non-recursive mutex.
        std::lock_guard<std::mutex> guard(_recordLock);
        std::memcpy(record, data.data, data.length);
        // Kept for records of varying length, whose getters need it to know how much of the buffer
        // is valid.
        if (stored)
            *stored = data.length;
    }
    // Counted before the caller hears of it, so that its next command
    // already carries the new count.
    if (accepted)
        ++*accepted;
    message->ProcessCallback(VRX_Return(VRX_SUCCESS, type, record, this), data.length);
    return true;
}

// Handles a reply by what was asked, not by its contents: the command comes from the outgoing
// message it belongs to. A reply with no outgoing message is looked up as command 0.
void R22::ProcessLoopControllerSpecificMessages(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    switch (out ? out->GetCommand() : 0) {
    case R85_LOCK_QUERY:
        ProcessR85LockQuery(message);
        break;
    case SCALER_READ:
        // The only reply that passes a counter to StoreReply; the next ScalerRead sends that
        // count.
        StoreReply(message, kScalerMin, kScalerMax, _scaler.data(), &_scalerLength, SCALER_DATA,
                   &_scalerReadCounter);
        break;
    case GET_QV_OUTPUT:
        StoreReply(message, sizeof _qvOutput, sizeof _qvOutput, &_qvOutput, nullptr, QV_OUTPUT_DATA);
        break;
    case SCOPE_READ:
        // The length may vary between the two limits, so it is stored next to the data.
        StoreReply(message, kScopeReadMin, kScopeReadMax, _scopeRead.data(), &_scopeReadLength,
                   SCOPE_READ_DATA);
        break;
    case SCOPE_OUTPUT:
        StoreReply(message, sizeof _scopeOutput, sizeof _scopeOutput, &_scopeOutput, nullptr,
                   SCOPE_OUTPUT_DATA);
        break;
    case DOWNLOAD_START:
    case DOWNLOAD_DATA:
    case DOWNLOAD_STOP:
        ProcessApplicationDownload(message);
        break;
    case GET_PROGRAM_ERROR:
        StoreReply(message, sizeof _programError, sizeof _programError, &_programError, nullptr,
                   PROGRAM_ERROR_DATA);
        break;
    default:
        // Commands with no record of their own end up here, such as ScopeClear, ScalerAbort or
        // SetScalerConfiguration.
        ProcessVoidReturnMessage(message);
        break;
    }
}

// Returns a copy made under the lock, so the caller cannot see half of one reply and half of the
// next. The other record getters work in the same way.
R22::QVOutput R22::GetQVOutputRecord() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _qvOutput;
}

R22::ProgramError R22::GetProgramErrorRecord() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _programError;
}

R22::ScopeOutputRecord R22::GetScopeOutputRecord() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _scopeOutput;
}

std::vector<uint8_t> R22::GetScopeReadRecord() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    // Only the bytes of the last accepted reply. After a long reply a shorter one overwrites just
    // the front of the buffer, and the stored length cuts off the old tail.
    return std::vector<uint8_t>(_scopeRead.begin(), _scopeRead.begin() + _scopeReadLength);
}

std::vector<uint8_t> R22::GetScalerRecord() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    // Cut to the stored length, as for the scope data.
    return std::vector<uint8_t>(_scaler.begin(), _scaler.begin() + _scalerLength);
}

} // namespace HwLink
