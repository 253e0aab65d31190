#include "loops/R22/R22.h"

#include "boards/VRXBoard.h"
#include "boards/VRXMessageCompletion.h"
#include "core/VRXApplication.h"
#include "files/VRXFileSystem.h"
#include "hardware/VRXCallback.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "loops/R22/R22ApplicationDownload.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"
#include "platform/NetAdapters.h"
#include "platform/XMLNode.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace HwLink {

namespace {

using Clock = std::chrono::steady_clock;

// Most boards one polling pass asks for data in a row.
constexpr int kMaxIOMessagesPerBoard = 64;
// Random datagram ports tried when the one drawn is taken.
constexpr int kPortDraws = 20;
// What the controller needs before its first pass.
constexpr auto kFirstPassDelay = std::chrono::milliseconds(100);

std::atomic<uint16_t> lockQueryAllPort{R22::kDefaultLockPort};
std::atomic<int> lockQueryAllWindowMs{R22::kDefaultLockQueryAllWindowMs};

void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v)
{
    PutLE16(p, uint16_t(v));
    PutLE16(p + 2, uint16_t(v >> 16));
}

uint16_t GetLE16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(GetLE16(p)) | (uint32_t(GetLE16(p + 2)) << 16);
}

VRXDeviceTypes CheckedType(VRXDeviceTypes type)
{
    if (type != R22_LOOP_CONTROLLER && type != R22_H7K7_LOOP_CONTROLLER &&
        type != R22_Y37_LOOP_CONTROLLER)
        throw std::invalid_argument("an R22 is of type 241, 242 or 243, not " + std::to_string(int(type)));
    return type;
}

const bool registeredForTheSystemFile =
    (VRXLoopController::RegisterModel(R22_LOOP_CONTROLLER, &R22::Create),
     VRXLoopController::RegisterModel(R22_H7K7_LOOP_CONTROLLER, &R22::Create),
     VRXLoopController::RegisterModel(R22_Y37_LOOP_CONTROLLER, &R22::Create), true);

// The caller's function of the R85LockQueryAll running on this thread.
thread_local VRXCompletionFunction lockQueryAllTarget = nullptr;

// Broadcast replies are anyone's: the record goes on with both texts
// terminated, as a stored one would.
void LockQueryAllReply(VRX_Return result)
{
    R22::LockRecord record;
    std::memcpy(&record, result.data, sizeof record);
    record.name[sizeof record.name - 1] = 0;
    record.ownerText[sizeof record.ownerText - 1] = 0;
    result.data = &record;
    if (lockQueryAllTarget)
        lockQueryAllTarget(result);
}

} // namespace

// --- construction -------------------------------------------------------

R22::R22(const char* name) : R22(name, R22_LOOP_CONTROLLER, nullptr) {}

R22::R22(const char* name, VRXDataStream* stream) : R22(name, R22_LOOP_CONTROLLER, stream) {}

R22::R22(const char* name, VRXDeviceTypes type) : R22(name, type, nullptr) {}

R22::R22(const char* name, VRXDeviceTypes type, VRXDataStream* stream)
    : VRXLoopController(name, type, stream, kLoops)
{
    (void)registeredForTheSystemFile;
    // The base owns the stream by now, so a refused type frees it.
    CheckedType(type);
    Initialize(stream);
}

void R22::Initialize(VRXDataStream* stream)
{
    if (auto* socket = dynamic_cast<VRXSocket*>(stream))
        _lockSocket.reset(new UDPSocket(socket->GetIPAddress(), _lockPort));
    _lockBuffer.resize(VRXLoopMessage::maxSizeEthernetMessage);
    _asyncSocket.reset(new UDPSocket("255.255.255.255", 0, kDefaultAsynchronousBufferSize,
                                     kDefaultAsynchronousTimeoutMs));
    _asyncPort.store(_asyncSocket->GetServer_ReceivePort());
    _datagram.resize(kMaxDatagram);
    _scaler.assign(kScalerMax, 0);
    _scopeRead.assign(kScopeReadMax, 0);
    _download.reset(new R22ApplicationDownload);
}

R22::~R22()
{
    Shutdown();
}

VRXLoopController* R22::Create(const char* name, VRXDeviceTypes type, VRXDataStream* stream)
{
    return new R22(name, type, stream);
}

// --- start and stop -----------------------------------------------------

bool R22::StartUp()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    if (isRunning())
        return true;
    _firstIOPass = true;
    _asyncReopen.store(true);
    if (!VRXLoopController::StartUp())
        return false;
    std::lock_guard<std::mutex> exchange(_exchangeLock);
    if (_lockSocket)
        _lockSocket->Reset();
    return true;
}

bool R22::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    R22ApplicationDownload::Step ended;
    {
        std::lock_guard<std::mutex> lock(_downloadLock);
        if (_download)
            ended = _download->Abort(VRX_TIMEOUT, "The download stopped: the controller was shut down.");
    }
    if (ended.action == R22ApplicationDownload::Step::END) {
        _downloading.store(false);
        setOutsideMessagingDisabled(false);
    }
    if (isRunning() && isConnected()) {
        KillAsynchMessages();
        VRX_Return result;
        EnableFastUpdate(false, 0, 1, &result);
    }
    VRXLoopController::Shutdown();
    if (ended.action == R22ApplicationDownload::Step::END)
        FinishDownload(ended.callback, ended.code, ended.text);
    {
        std::lock_guard<std::mutex> lock(_asyncLock);
        if (_asyncSocket)
            _asyncSocket->Close();
    }
    {
        std::lock_guard<std::mutex> exchange(_exchangeLock);
        if (_lockSocket)
            _lockSocket->Close();
    }
    return true;
}

// --- the send thread ----------------------------------------------------

void R22::MessagingLoop()
{
    MarkSendThreadAlive();
    const Clock::time_point firstPass = Clock::now() + kFirstPassDelay;
    while (threadsRunning() && Clock::now() < firstPass)
        std::this_thread::sleep_for(sleepMillisecond);
    while (threadsRunning()) {
        MarkSendThreadAlive();
        std::unique_lock<std::mutex> pass(_passLock);
        const VRX_Error code = ProcessAsynchronousMessages();
        if (code != VRX_SUCCESS) {
            setConnected(false);
            if (VRXCompletionFunction callback = _fastUpdateCallback.load())
                callback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, this));
            RestartAsynchronousMessages();
            SetBoardsInError();
        }
        UpdateStatusCallbacks(isConnected() || code == VRX_TIMEOUT ? code : VRX_COMMS_LOST);
        ServiceDownloadTimer();
        if (code == VRX_SUCCESS)
            ProcessQueuedMessages();
        else
            CancelFirstQueuedMessage();
        pass.unlock();
        if (code != VRX_SUCCESS)
            std::this_thread::sleep_for(sleepMillisecond);
        std::this_thread::sleep_for(sleepMillisecond);
    }
}

void R22::UpdateStatusCallbacks(VRX_Error code)
{
    if (!_statusCallbacksPresent.load())
        return;
    std::vector<StatusCallback> plain;
    std::vector<StatusCallbackWithSource> withSource;
    {
        std::lock_guard<std::mutex> guard(_callbackLock);
        plain = _statusCallbacks;
        withSource = _statusCallbacksWithSource;
    }
    for (StatusCallback callback : plain)
        callback(code);
    for (StatusCallbackWithSource callback : withSource)
        callback(code, this);
}

void R22::SetStatusCallback(StatusCallback callback)
{
    if (!callback)
        return;
    std::lock_guard<std::mutex> guard(_callbackLock);
    if (std::find(_statusCallbacks.begin(), _statusCallbacks.end(), callback) == _statusCallbacks.end())
        _statusCallbacks.push_back(callback);
    _statusCallbacksPresent.store(true);
}

void R22::SetStatusCallbackWithSource(StatusCallbackWithSource callback)
{
    if (!callback)
        return;
    std::lock_guard<std::mutex> guard(_callbackLock);
    if (std::find(_statusCallbacksWithSource.begin(), _statusCallbacksWithSource.end(), callback) ==
        _statusCallbacksWithSource.end())
        _statusCallbacksWithSource.push_back(callback);
    _statusCallbacksPresent.store(true);
}

void R22::SetFastUpdateCallback(VRXCompletionFunction callback)
{
    _fastUpdateCallback.store(callback);
}

void R22::SetBoardsInError()
{
    for (VRXHardware* slot : SlotSnapshot()) {
        if (auto* loop = dynamic_cast<VRXLoop9Bit*>(slot)) {
            for (VRXBoard* board : loop->GetBoards())
                board->setDeviceError(true);
        }
    }
}

bool R22::EnableOutsideMessaging(bool on)
{
    if (on) {
        setOutsideMessagingDisabled(false);
        return true;
    }
    setOutsideMessagingDisabled(true);
    std::this_thread::sleep_for(sleep200Millisecond);
    return DrainOutQueue(VRX_REFUSED, "Messaging disabled.");
}

bool R22::DrainOutQueue(VRX_Error code, const char* text)
{
    // Every caller hears the refusal once; none waits for a message that
    // was quietly dropped.
    while (VRXLoopOutMessage* message = DequeueOutMessage())
        RefuseOutMessage(message, code, text);
    return !OutMessageAvailable();
}

void R22::QueuePastGate(VRXLoopOutMessage* message)
{
    message->SetDestination(this);
    EnqueueOutMessage(message);
}

// --- exchanges ----------------------------------------------------------

VRXLoopInMessage* R22::SendReceiveProcess(VRXLoopOutMessage* message)
{
    std::lock_guard<std::mutex> exchange(_exchangeLock);
    const uint8_t command = message->GetCommand();
    if (message->GetMessageType() == VRX_DEVICE_SPECIFIC_MESSAGE &&
        (command == R85_LOCK_QUERY || command == R85_LOCK_STATE_CHANGE))
        return LockExchange(message);
    return VRXLegacyLoop::SendReceiveProcess(message);
}

VRXLoopInMessage* R22::LockExchange(VRXLoopOutMessage* message)
{
    auto* reply = new VRXLoopInMessage9Bit(message, VRXLoopMessage::maxSizeEthernetMessage);
    if (_lockSocket) {
        // A late answer to an earlier lock command must not pass for this one.
        const int timeout = _lockSocket->GetTimeout();
        _lockSocket->SetTimeout(0);
        _lockSocket->FlushInputBuffer();
        _lockSocket->SetTimeout(timeout);
        const VRXLoopMessage::Message raw = message->GetRawMessage();
        if (_lockSocket->Send(raw.data, int(raw.length)) > 0) {
            // The socket is connected to the controller's lock port: nothing
            // from anyone else reaches it.
            const int received = _lockSocket->Receive(_lockBuffer.data(), 1450);
            if (received > 0) {
                reply->DecodeMessage(_lockBuffer.data(), uint32_t(received));
                return reply;
            }
        }
    }
    reply->SetTimeoutError();
    return reply;
}

bool R22::ProcessLoopControllerSpecificOutMessages(VRXLoopOutMessage*)
{
    return false;
}

// --- commands -----------------------------------------------------------

namespace {

struct Payload {
    uint8_t bytes[16] = {};
};

} // namespace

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

bool R22::ScopeTrigger(int32_t pause, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    VRXLoopOutMessage* message =
        NewCommand(SCOPE_TRIGGER, "ScopeTrigger", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, priority);
    message->PauseEngineAfterProcess(pause);
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool R22::ScopeTrigger(int32_t pause, VRX_Return* result)
{
    if (!result)
        return false;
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
    if (count < 0 || count > R22::kMaxWaveformValues || (count > 0 && !values))
        return false;
    payload->assign(5 + 4 * size_t(count), 0);
    uint8_t* p = payload->data();
    p[0] = waveform;
    PutLE16(p + 1, uint16_t(first));
    PutLE16(p + 3, uint16_t(count));
    for (int i = 0; i < count; ++i) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof values[i], "IEEE 754 single");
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

bool R22::ScalerRead(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    Payload p;
    PutLE32(p.bytes, _scalerReadCounter.load());
    return Command(SCALER_READ, "ScalerRead", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 4, priority, callback);
}

bool R22::ScalerRead(VRX_Return* result)
{
    Payload p;
    PutLE32(p.bytes, _scalerReadCounter.load());
    return Command(SCALER_READ, "ScalerRead", VRX_DEVICE_SPECIFIC_MESSAGE, p.bytes, 4, result);
}

bool R22::SetGateConfiguration(GateConfigurationSet gate, VRXMessagePriority priority,
                               VRXCompletionFunction callback)
{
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
    message->SetCallbackObject(callback);
    return ProcessOutMessage(message);
}

// --- lock-unit commands -------------------------------------------------

void R22::LockPayload(uint16_t state, const char* text, uint8_t payload[36]) const
{
    std::memset(payload, 0, 36);
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        PutLE16(payload, _lockRecord.lock);
    }
    PutLE16(payload + 2, state);
    if (text)
        std::strncpy(reinterpret_cast<char*>(payload + 4), text, 32);
    char line[160];
    std::snprintf(line, sizeof line, "R22 \"%s\": asking for lock state %u, owner text \"%.32s\" (advisory)",
                  deviceName(), unsigned(state), text ? text : "");
    LogLockEvent(line);
}

bool R22::R85LockQuery(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Command(R85_LOCK_QUERY, "R85LockQuery", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, priority,
                   callback);
}

bool R22::R85LockQuery(VRX_Return* result)
{
    return Command(R85_LOCK_QUERY, "R85LockQuery", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, result,
                   VRX_PRIORITY_LOW);
}

bool R22::R85LockStateChange(uint16_t state, const char* text, VRXMessagePriority priority,
                             VRXCompletionFunction callback)
{
    uint8_t payload[36];
    LockPayload(state, text, payload);
    return Command(R85_LOCK_STATE_CHANGE, "R85LockStateChange", VRX_DEVICE_SPECIFIC_MESSAGE, payload, 36,
                   priority, callback);
}

bool R22::R85LockStateChange(uint16_t state, const char* text, VRX_Return* result)
{
    if (!result)
        return false;
    uint8_t payload[36];
    LockPayload(state, text, payload);
    return Command(R85_LOCK_STATE_CHANGE, "R85LockStateChange", VRX_DEVICE_SPECIFIC_MESSAGE, payload, 36,
                   result, VRX_PRIORITY_NORMAL);
}

uint32_t R22::GetOwnerIPAddress() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return htonl(GetLE32(_lockRecord.owner));
}

std::string R22::GetOwnerMessage() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return std::string(_lockRecord.ownerText, strnlen(_lockRecord.ownerText, sizeof _lockRecord.ownerText));
}

void R22::LogLockEvent(const std::string& text) const
{
    std::printf("%s\n", text.c_str());
    FlagEvent(text.c_str());
}

void R22::ProcessR85LockQuery(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    if (data.length != kLockRecordSize) {
        ProcessCorruptMessage(message);
        return;
    }
    LockRecord record;
    std::memcpy(&record, data.data, sizeof record);
    record.name[sizeof record.name - 1] = 0;
    record.ownerText[sizeof record.ownerText - 1] = 0;
    bool changed;
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        changed = !_hasLockRecord || std::memcmp(_lockRecord.owner, record.owner, 4) != 0 ||
                  std::strcmp(_lockRecord.ownerText, record.ownerText) != 0 ||
                  _lockRecord.lock != record.lock;
        _lockRecord = record;
        _hasLockRecord = true;
    }
    if (changed) {
        const uint32_t owner = htonl(GetLE32(record.owner));
        char line[200];
        std::snprintf(line, sizeof line,
                      "R22 \"%s\": lock %u, owner %s \"%s\" (advisory: the controller does not enforce it)",
                      deviceName(), unsigned(record.lock),
                      owner ? Platform::DottedAddress(owner).c_str() : "none", record.ownerText);
        LogLockEvent(line);
    }
    message->ProcessCallback(VRX_Return(VRX_SUCCESS, LOCK_DATA, &_lockRecord, this), kLockRecordSize);
}

bool R22::R85LockQueryAll(VRXCompletionFunction callback)
{
    auto* query = new VRXLoopOutMessage9Bit(nullptr, 0, 0, R85_LOCK_QUERY, "R85LockQuery", emptyArg,
                                            sizeof emptyArg, VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_LOW);
    lockQueryAllTarget = callback;
    const bool sent = ProcessBroadcastMessage(lockQueryAllPort.load(), query, kLockRecordSize, LOCK_DATA,
                                              callback ? &LockQueryAllReply : nullptr,
                                              lockQueryAllWindowMs.load());
    lockQueryAllTarget = nullptr;
    return sent;
}

void R22::SetLockQueryAllPort(uint16_t port)
{
    lockQueryAllPort.store(port);
}

uint16_t R22::GetLockQueryAllPort()
{
    return lockQueryAllPort.load();
}

void R22::SetLockQueryAllWindow(int milliseconds)
{
    lockQueryAllWindowMs.store(milliseconds < 0 ? 0 : milliseconds);
}

int R22::GetLockQueryAllWindow()
{
    return lockQueryAllWindowMs.load();
}

void R22::SetLockPort(uint16_t port)
{
    std::lock_guard<std::mutex> exchange(_exchangeLock);
    _lockPort = port;
    if (auto* socket = dynamic_cast<VRXSocket*>(GetStream())) {
        _lockSocket.reset(new UDPSocket(socket->GetIPAddress(), port));
        if (isRunning())
            _lockSocket->Reset();
    }
}

uint16_t R22::GetLockPort() const
{
    return _lockPort;
}

// --- replies ------------------------------------------------------------

bool R22::StoreReply(VRXLoopInMessage* message, uint32_t min, uint32_t max, void* record,
                     uint32_t* stored, VRX_DataTypes type, std::atomic<uint32_t>* accepted)
{
    const VRXLoopMessage::Message data = message->GetData();
    if (data.length < min || data.length > max) {
        ProcessCorruptMessage(message);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        std::memcpy(record, data.data, data.length);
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

void R22::ProcessLoopControllerSpecificMessages(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    switch (out ? out->GetCommand() : 0) {
    case R85_LOCK_QUERY:
        ProcessR85LockQuery(message);
        break;
    case SCALER_READ:
        StoreReply(message, kScalerMin, kScalerMax, _scaler.data(), &_scalerLength, SCALER_DATA,
                   &_scalerReadCounter);
        break;
    case GET_QV_OUTPUT:
        StoreReply(message, sizeof _qvOutput, sizeof _qvOutput, &_qvOutput, nullptr, QV_OUTPUT_DATA);
        break;
    case SCOPE_READ:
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
        ProcessVoidReturnMessage(message);
        break;
    }
}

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
    return std::vector<uint8_t>(_scopeRead.begin(), _scopeRead.begin() + _scopeReadLength);
}

std::vector<uint8_t> R22::GetScalerRecord() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return std::vector<uint8_t>(_scaler.begin(), _scaler.begin() + _scalerLength);
}

R22::LockRecord R22::GetLockRecord() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _lockRecord;
}

std::vector<uint8_t> R22::GetStatusBlock(bool tenLoops) const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return tenLoops ? std::vector<uint8_t>(_status10, _status10 + kStatus10Size)
                    : std::vector<uint8_t>(_status5, _status5 + kStatus5Size);
}

// --- the application download -------------------------------------------

void R22::SetDownloadStartWait(int milliseconds)
{
    std::lock_guard<std::mutex> lock(_downloadLock);
    _download->SetStartWait(milliseconds);
}

int R22::GetDownloadStartWait() const
{
    std::lock_guard<std::mutex> lock(_downloadLock);
    return _download->StartWait();
}

VRX_Error R22::UploadApplication(const char* path, VRXMessagePriority, VRXCompletionFunction callback)
{
    bool idle = false;
    if (!_downloading.compare_exchange_strong(idle, true))
        return VRX_BUSY;
    auto fail = [this](VRX_Error code, const std::string& why) {
        _downloading.store(false);
        std::cerr << "R22 \"" << deviceName() << "\": application download not started: " << why
                  << std::endl;
        return code;
    };
    if (!isRunning())
        return fail(VRX_TIMEOUT, "the controller is not running");
    const long size = path ? VRXFileSystem::GetBinaryFileSize(path) : -1;
    if (size < 0)
        return fail(VRX_FILE_ERROR, std::string("cannot open \"") + (path ? path : "") + "\"");
    std::vector<uint8_t> image(size_t(size) + 1);
    if (VRXFileSystem::ReadBinaryFileIntoBuffer(path, image.data(), long(image.size())) != size)
        return fail(VRX_FILE_ERROR, std::string("cannot read \"") + path + "\" whole");
    image.resize(size_t(size));
    std::string why;
    // Nothing goes to the controller unless the whole image is sound.
    const VRX_Error check = R22ApplicationDownload::CheckImage(image, &why);
    if (check != VRX_SUCCESS)
        return fail(check, why);

    setOutsideMessagingDisabled(true);
    std::this_thread::sleep_for(sleep200Millisecond);
    if (!DrainOutQueue(VRX_BUSY, "Messaging disabled for an application download.")) {
        setOutsideMessagingDisabled(false);
        return fail(VRX_BUSY, "the command queue could not be emptied");
    }
    {
        std::lock_guard<std::mutex> lock(_downloadLock);
        _download->Begin(std::move(image), callback);
    }
    SendDownloadStep(DOWNLOAD_START, nullptr);
    return VRX_SUCCESS;
}

void R22::SendDownloadStep(uint8_t command, const uint8_t* chunk)
{
    const char* label = command == DOWNLOAD_START ? "DownloadStart"
                        : command == DOWNLOAD_DATA ? "DownloadData" : "DownloadStop";
    VRXLoopOutMessage* message =
        NewCommand(command, label, VRX_DEVICE_SPECIFIC_MESSAGE, chunk,
                   chunk ? R22ApplicationDownload::CHUNK_SIZE : 0, VRX_PRIORITY_HIGH);
    // Error replies come to the state machine too; the caller hears only
    // the download's end.
    message->SetAlwaysProcess(true);
    QueuePastGate(message);
}

void R22::ProcessApplicationDownload(VRXLoopInMessage* message)
{
    R22ApplicationDownload::Step step;
    {
        std::lock_guard<std::mutex> lock(_downloadLock);
        step = _download->OnReply(message->GetOutMessage()->GetCommand(), message->GetErrorCode(),
                                  message->GetErrorMessage(), Clock::now());
    }
    if (step.action == R22ApplicationDownload::Step::SEND)
        SendDownloadStep(step.command, step.command == DOWNLOAD_DATA ? step.chunk : nullptr);
    else if (step.action == R22ApplicationDownload::Step::END)
        FinishDownload(step.callback, step.code, step.text);
}

void R22::ServiceDownloadTimer()
{
    if (!_downloading.load())
        return;
    R22ApplicationDownload::Step step;
    {
        std::lock_guard<std::mutex> lock(_downloadLock);
        step = _download->OnTimer(Clock::now());
    }
    if (step.action == R22ApplicationDownload::Step::SEND)
        SendDownloadStep(step.command, step.command == DOWNLOAD_DATA ? step.chunk : nullptr);
}

void R22::FinishDownload(VRXCompletionFunction callback, VRX_Error code, const std::string& text)
{
    _downloading.store(false);
    setOutsideMessagingDisabled(false);
    if (code != VRX_SUCCESS)
        std::cerr << "R22 \"" << deviceName() << "\": application download ended with " << int(code)
                  << ": " << text << std::endl;
    if (callback)
        callback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, this, text));
}

// --- status on request, polling, discovery ------------------------------

VRX_Error R22::UpdateDeviceStatus()
{
    if (_downloading.load())
        return VRX_BUSY;
    std::unique_ptr<VRXLoopOutMessage> request(
        NewCommand(GET_STATUS, "GetStatus", VRX_DEVICE_SPECIFIC_MESSAGE, nullptr, 0, VRX_PRIORITY_HIGH));
    request->SetDestination(this);
    std::unique_ptr<VRXLoopInMessage> reply(SendReceiveProcess(request.get()));
    // The reply owns the request from here on.
    request.release();
    if (reply->GetErrorCode() != VRX_SUCCESS)
        return reply->GetErrorCode();
    const VRXLoopMessage::Message data = reply->GetData();
    return deviceType() == R22_H7K7_LOOP_CONTROLLER ? Decode10LoopStatus(data.data, data.length)
                                                    : Decode5LoopStatus(data.data, data.length);
}

void R22::ProcessIOMessages()
{
    if (_downloading.load())
        return;
    auto exchange = [this](VRXLoopOutMessage* message, VRXHardware* destination) {
        message->SetDestination(destination);
        VRXLoopInMessage* reply = SendReceiveProcess(message);
        destination->ProcessInMessage(reply);
    };
    if (!isConnected())
        exchange(NewCommand(CONNECT, "Connect", VRX_GENERIC_DEVICE_MESSAGE, nullptr, 0, VRX_PRIORITY_HIGH),
                 this);
    for (VRXHardware* sub : SlotSnapshot()) {
        auto* board = dynamic_cast<VRXBoard*>(sub);
        if (!board)
            continue;
        if (_firstIOPass || !(board->isConnected() || board->isBusy())) {
            if (VRXLoopOutMessage* connect = board->GetBoardConnectMessage(VRX_PRIORITY_NORMAL))
                exchange(connect, board);
            continue;
        }
        for (int i = 0; i < kMaxIOMessagesPerBoard; ++i) {
            if (!board->GetDataAvailable() || board->isBusy() || !board->isMeasuring())
                break;
            VRXLoopOutMessage* io = board->GetDeviceIOMessage(VRX_PRIORITY_NORMAL);
            if (!io)
                break;
            exchange(io, board);
            std::this_thread::yield();
            if (!board->GetConsumeDeviceData())
                break;
        }
    }
    _firstIOPass = false;
}

bool R22::Discover(VRX_Return* result)
{
    if (!result)
        return false;
    *result = VRX_Return();
    if (!isRunning()) {
        result->message = "The controller is not running.";
        result->error = VRX_TIMEOUT;
        return false;
    }
    ClearLoops();
    if (!Connect(result) || result->error != VRX_SUCCESS)
        return false;
    std::printf("Discover command, num subdevices %u\n", kLoops);
    auto tolerated = [](VRX_Error code) {
        return code == VRX_SUCCESS || code == VRX_TIMEOUT || code == VRX_DISCOVERY_ACCEPTED;
    };
    for (unsigned i = 0; i < kLoops; ++i) {
        VRXLoop9Bit* loop = nullptr;
        if (VRXHardware* present = GetSlot(i)) {
            loop = dynamic_cast<VRXLoop9Bit*>(present);
            if (!loop) {
                std::printf("something other than a loop at address %u\n", i);
                return false;
            }
        } else {
            std::printf("discover creating loop\n");
            char name[16];
            std::snprintf(name, sizeof name, "loop_%u", i + 1);
            loop = new VRXLoop9Bit(name, uint8_t(i + 1), this);
            if (!PlaceInSlot(loop, i)) {
                delete loop;
                continue;
            }
        }
        std::printf("sending echo off message\n");
        bool sent = loop->EchoOff(result);
        if (!sent || !tolerated(result->error)) {
            std::printf("echo off failed\n");
            return false;
        }
        result->error = VRX_SUCCESS;
        std::this_thread::sleep_for(sleep10Millisecond);
        std::printf("sending identify message\n");
        sent = loop->Identify(result);
        if (!sent || !tolerated(result->error)) {
            std::printf("identify failed\n");
            return false;
        }
        result->error = VRX_SUCCESS;
    }
    for (VRXHardware* slot : SlotSnapshot())
        slot->StartUp();
    return true;
}

void R22::ClearLoops()
{
    // No pass of the send thread runs meanwhile, so none holds a message of
    // an object that is about to go.
    std::lock_guard<std::mutex> pause(_passLock);
    std::vector<VRXHardware*> doomed = TakeSlots();
    for (size_t i = 0, loops = doomed.size(); i < loops; ++i) {
        if (auto* loop = dynamic_cast<VRXLegacyLoop*>(doomed[i])) {
            loop->Shutdown();
            for (VRXHardware* board : loop->TakeSlots())
                doomed.push_back(board);
        }
    }
    auto isDoomed = [&doomed](const VRXHardware* hardware) {
        return hardware && std::find(doomed.begin(), doomed.end(), hardware) != doomed.end();
    };
    // What is still queued for them or by them is answered now.
    std::vector<VRXLoopOutMessage*> keep;
    while (VRXLoopOutMessage* message = DequeueOutMessage()) {
        if (isDoomed(message->GetDestination()) || isDoomed(message->GetSource()))
            RefuseOutMessage(message, VRX_NO_DESTINATION, "Destination device not found.");
        else
            keep.push_back(message);
    }
    for (VRXLoopOutMessage* message : keep)
        EnqueueOutMessage(message);
    // Boards first, then their loops; the library's own are freed.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        VRXHardware* hardware = *it;
        if (hardware->parent() == this)
            hardware->setParent(nullptr);
        if (hardware->creationSource() == VRX_CREATION_LIBRARY)
            delete hardware;
    }
}

// --- the system file ----------------------------------------------------

void R22::toXML(XMLNode* node, int depth) const
{
    if (!node || node->isEmpty())
        return;
    VRXLoopController::toXML(node, depth);
    node->updateAttribute("type", deviceTypeString());
    node->updateAttribute("port", std::to_string(GetPort()).c_str());
}

// --- datagrams ----------------------------------------------------------

void R22::SetAsynchronousPort(unsigned short port)
{
    {
        std::lock_guard<std::mutex> lock(_asyncLock);
        _asyncSocket->SetPort(port);
        _asyncPort.store(_asyncSocket->GetServer_ReceivePort());
        _asyncPortChosen = port != 0;
    }
    _asyncReopen.store(true);
    if (ISupportAsyncMessage* passthrough = _passthrough.load())
        passthrough->SetAsynchronousPort(port);
}

unsigned short R22::GetAsynchronousPort()
{
    return _asyncPort.load();
}

void R22::SetAsynchronousUpdateRate(unsigned rate)
{
    _updateRate.store(rate);
    _asyncReopen.store(true);
    if (ISupportAsyncMessage* passthrough = _passthrough.load())
        passthrough->SetAsynchronousUpdateRate(rate);
}

unsigned R22::GetAsynchronousUpdateRate()
{
    return _updateRate.load();
}

void R22::SetAsynchronousTimeout(int milliseconds)
{
    _asyncTimeoutMs.store(milliseconds < 1 ? 1 : milliseconds);
}

void R22::SetAsynchronousBufferSize(int bytes)
{
    _asyncBufferSize.store(bytes);
    std::lock_guard<std::mutex> lock(_asyncLock);
    _asyncSocket->SetBufferSize(bytes);
}

void R22::SetAsynchronousPassthrough(ISupportAsyncMessage* receiver)
{
    _passthrough.store(receiver);
    if (receiver) {
        receiver->SetAsynchronousPort(_asyncPort.load());
        receiver->SetAsynchronousUpdateRate(_updateRate.load());
    }
}

ISupportAsyncMessage* R22::GetAsynchronousPassthrough()
{
    return _passthrough.load();
}

bool R22::SetupAsynchronousMessages(uint32_t port)
{
    const uint32_t rate = _updateRate.load();
    if (rate == 0)
        return false;
    uint8_t payload[8];
    PutLE32(payload, port);
    PutLE32(payload + 4, rate);
    return ProcessMessageBlocking(NewCommand(SETUP_ASYNCH_MESSAGES, "SetupAsynchMessages",
                                             VRX_DEVICE_SPECIFIC_MESSAGE, payload, 8,
                                             VRX_PRIORITY_HIGH)) == VRX_SUCCESS;
}

void R22::KillAsynchMessages()
{
    if (_updateRate.load() == 0)
        return;
    const uint8_t payload[8] = {};
    Command(SETUP_ASYNCH_MESSAGES, "SetupAsynchMessages", VRX_DEVICE_SPECIFIC_MESSAGE, payload, 8,
            VRX_PRIORITY_HIGH, nullptr);
    std::this_thread::sleep_for(sleep100Millisecond);
}

void R22::RestartAsynchronousMessages()
{
    unsigned short port;
    {
        std::lock_guard<std::mutex> lock(_asyncLock);
        const int wanted = _asyncBufferSize.load();
        _asyncSocket->SetBufferSize(wanted);
        bool open = _asyncSocket->ServerReset();
        // A port drawn at random may be taken: draw again. One the user
        // chose stays as it is.
        for (int i = 0; !open && !_asyncPortChosen && i < kPortDraws; ++i) {
            _asyncSocket->SetPort(0);
            _asyncPort.store(_asyncSocket->GetServer_ReceivePort());
            open = _asyncSocket->ServerReset();
        }
        if (!open)
            std::cerr << "R22 \"" << deviceName() << "\": cannot open the datagram port "
                      << _asyncSocket->GetServer_ReceivePort() << std::endl;
        // The controller may send in bursts: ask past the system's limit
        // where allowed, and say so when the kernel gave less.
        const int granted = _asyncSocket->ForceServerReceiveBuffer(wanted);
        if (granted > 0 && granted < wanted && granted != _grantedBufferLogged) {
            std::cerr << "R22 \"" << deviceName() << "\": datagram receive buffer of " << granted
                      << " bytes granted (" << wanted << " asked for)" << std::endl;
            _grantedBufferLogged = granted;
        }
        port = _asyncSocket->GetServer_ReceivePort();
    }
    SetupAsynchronousMessages(port);
}

VRX_Error R22::ProcessAsynchronousMessages()
{
    if (_updateRate.load() == 0)
        return VRX_SUCCESS;
    if (_asyncReopen.exchange(false))
        RestartAsynchronousMessages();
    const uint32_t own = IPAddress();
    for (int i = 0; i < kDatagramsPerPass; ++i) {
        // Each datagram within the time-out from when the wait for it began;
        // others' datagrams neither count nor stretch the wait.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(_asyncTimeoutMs.load());
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return VRX_TIMEOUT;
            _asyncSocket->SetTimeout(int(left));
            const int received = _asyncSocket->ServerReceive(_datagram.data(), int(_datagram.size()));
            if (received <= 0)
                return VRX_TIMEOUT;
            if (own != 0 && _asyncSocket->PeerAddress() == own) {
                ProcessAsynchronousMessage(_datagram.data(), unsigned(received));
                break;
            }
            if (!_foreignDatagramLogged) {
                std::cerr << "R22 \"" << deviceName() << "\": datagram from "
                          << Platform::DottedAddress(_asyncSocket->PeerAddress()) << " ignored (not "
                          << Platform::DottedAddress(own) << ")" << std::endl;
                _foreignDatagramLogged = true;
            }
        }
    }
    return VRX_SUCCESS;
}

VRX_Error R22::ProcessCustomR22AsynchronousMessages(const unsigned char*, unsigned int)
{
    return kNotHandled;
}

VRX_Error R22::ProcessAsynchronousMessage(unsigned char* datagram, unsigned int length)
{
    if (!datagram)
        return VRX_CORRUPT_MESSAGE;
    if (ISupportAsyncMessage* passthrough = _passthrough.load())
        passthrough->ProcessAsynchronousMessage(datagram, length);
    VRXLoopInMessage9Bit frame(datagram, length);
    const VRX_Error decoded = frame.DecodeMessage(datagram, length);
    if (decoded != VRX_SUCCESS)
        return decoded;
    if (frame.GetErrorCode() != VRX_SUCCESS)
        return frame.GetErrorCode();
    const VRXLoopMessage::Message data = frame.GetData();
    const VRX_Error custom = ProcessCustomR22AsynchronousMessages(data.data, data.length);
    if (custom != kNotHandled)
        return custom;
    if (data.length < 4)
        return VRX_CORRUPT_MESSAGE;
    const uint32_t kind = GetLE32(data.data);
    if (kind < 1 || kind > 8)
        return VRX_CORRUPT_MESSAGE;
    const bool tenLoops = kind % 2 == 0;
    const uint32_t blockSize = tenLoops ? kStatus10Size : kStatus5Size;
    const uint8_t* block = data.data + 4;
    const uint32_t afterKind = data.length - 4;
    if (afterKind < blockSize)
        return VRX_CORRUPT_MESSAGE;
    if (tenLoops)
        Decode10LoopStatus(block, blockSize);
    else
        Decode5LoopStatus(block, blockSize);
    const uint8_t* rest = block + blockSize;
    const uint32_t restLength = afterKind - blockSize;
    if (kind >= 5)
        return DecodeFastUpdates(rest, restLength, kind <= 6);
    if (kind >= 3)
        return DeliverDatabasePacket(frame.GetLoopNumber(), frame.GetAddress(), rest, restLength);
    return VRX_SUCCESS;
}

VRX_Error R22::DecodeFastUpdates(const uint8_t* section, uint32_t length, bool input)
{
    if (length < 4)
        return VRX_CORRUPT_MESSAGE;
    const uint32_t count = GetLE32(section);
    const uint8_t* p = section + 4;
    uint32_t left = length - 4;
    const VRXCompletionFunction callback = _fastUpdateCallback.load();
    // Every record takes at least its 4 header bytes, so an untrusted count
    // cannot run past the datagram.
    for (uint32_t i = 0; i < count; ++i) {
        if (left < 4)
            return VRX_CORRUPT_MESSAGE;
        const uint8_t loop = p[1];
        const uint8_t address = p[2];
        const uint32_t dataLength = p[3];
        const uint32_t padded = (dataLength + 3u) & ~3u;
        left -= 4;
        p += 4;
        if (VRXBoard* board = GetBoard(loop, address)) {
            if (dataLength > left)
                return VRX_CORRUPT_MESSAGE;
            const VRX_Return result = board->ProcessFastUpdateMessage(p, dataLength, input);
            if (callback)
                callback(result);
        }
        const uint32_t step = std::min(padded, left);
        p += step;
        left -= step;
    }
    return VRX_SUCCESS;
}

VRX_Error R22::DeliverDatabasePacket(uint8_t loop, uint8_t address, const uint8_t* packet,
                                     uint32_t length)
{
    if (length < kMinDatabasePacket || loop > kLoops || address > 15)
        return VRX_CORRUPT_MESSAGE;
    VRXBoard* board = GetBoard(loop, address);
    if (!board)
        return VRX_CORRUPT_MESSAGE;
    board->ProcessDatabasePacket(packet, length);
    return VRX_SUCCESS;
}

VRX_Error R22::Decode5LoopStatus(const unsigned char* block, unsigned int length)
{
    if (length != kStatus5Size)
        return VRX_CORRUPT_MESSAGE;
    return DecodeStatus(block, length, 5);
}

VRX_Error R22::Decode10LoopStatus(const unsigned char* block, unsigned int length)
{
    if (length != kStatus10Size)
        return VRX_CORRUPT_MESSAGE;
    return DecodeStatus(block, length, 10);
}

VRX_Error R22::DecodeStatus(const unsigned char* block, unsigned int length, unsigned loops)
{
    if (!block)
        return VRX_CORRUPT_MESSAGE;
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        std::memcpy(loops == 10 ? _status10 : _status5, block, length);
    }
    setConnected(block[0] & 0x01);
    for (unsigned i = 0; i < loops; ++i) {
        auto* loop = dynamic_cast<VRXLoop9Bit*>(GetSlot(i));
        if (!loop)
            continue;
        const uint8_t* masks = block + 16 + 8 * i;
        const uint16_t busy = GetLE16(masks);
        const uint16_t connected = GetLE16(masks + 2);
        const uint16_t available = GetLE16(masks + 4);
        const uint16_t error = GetLE16(masks + 6);
        for (VRXBoard* board : loop->GetBoards()) {
            const unsigned a = board->address();
            // The masks cover addresses 0 to 15 only.
            if (a > 15)
                continue;
            const uint16_t bit = uint16_t(1u << a);
            board->setBusy(busy & bit);
            board->setConnected(connected & bit);
            board->SetDataAvailable(available & bit);
            board->setDeviceError(error & bit);
            if (SubscriberDelivery subscriber{board}) {
                DeviceStatus status{};
                status.status = board->status();
                subscriber->ProcessStatus(status);
            }
        }
    }
    return VRX_SUCCESS;
}

} // namespace HwLink
