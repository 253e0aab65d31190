/*
 * Handles the lock unit of a controller over a socket of its own, apart from the loop's stream.
 * LockExchange makes one send and one receive there, and ProcessR85LockQuery stores a received
 * record under _recordLock, logs what changed and passes the record to the command's callback. The
 * getters copy from that stored record, and LockPayload takes the lock number of a state change
 * from it, so a query should come before a state change. The query to all is separate: it goes out
 * as a broadcast, and its replies reach the caller's function without being stored.
 */
#include "loops/R22/R22.h"

#include "boards/VRXByteOrder.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "net/UDPSocket.h"
#include "platform/NetAdapters.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace HwLink {

namespace {

// One value for the whole process, not one per R22. R85LockQueryAll loads it when called, so a
// change applies to later queries.
std::atomic<uint16_t> lockQueryAllPort{R22::kDefaultLockPort};
std::atomic<int> lockQueryAllWindowMs{R22::kDefaultLockQueryAllWindowMs};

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
    // The target gets a pointer into this stack frame, valid until it returns; a target that keeps
    // the record must copy it.
    result.data = &record;
    if (lockQueryAllTarget)
        lockQueryAllTarget(result);
}

} // namespace

// --- the lock socket ---------------------------------------------------

VRXLoopInMessage* R22::LockExchange(VRXLoopOutMessage* message)
{
    // Created before anything can fail, so each path returns an object: a decoded reply or one
    // carrying a time-out error.
    auto* reply = new VRXLoopInMessage9Bit(message, VRXLoopMessage::maxSizeEthernetMessage);
    if (_lockSocket) {
        // A late answer to an earlier lock command must not pass for this one.
        const int timeout = _lockSocket->GetTimeout();
        _lockSocket->SetTimeout(0);
        _lockSocket->FlushInputBuffer();
        // Restored before the send, so that Receive below waits the configured time and not zero.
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
    // No socket, a failed send and silence all end here alike. There is one attempt and no retry,
    // unlike SendReceiveProcess.
    reply->SetTimeoutError();
    return reply;
}

// --- lock-unit commands -------------------------------------------------

void R22::LockPayload(uint16_t state, const char* text, uint8_t payload[36]) const
{
    // Bytes 0-1 hold the lock number, 2-3 the wanted state and 4-35 the text. The zero fill pads a
    // short text: 5 characters take bytes 4 to 8 and the rest stay 0. A text of 32 characters or
    // more fills the field with no terminator.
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
    // Tested before LockPayload, which logs the request, so a null result leaves no log entry for
    // a command that is not sent.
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
    // The stored bytes are read as a little-endian number and then put into network order: owner
    // bytes 4, 3, 2, 1 read as 0x01020304, and the result holds 1, 2, 3, 4 in memory.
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
    // The copy below needs exactly this many bytes. A record of another length leaves the stored
    // one as it was.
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
        // The first record counts as a change whatever it holds. After that the owner, its text
        // and the lock number decide; a new name alone is stored but not logged.
        changed = !_hasLockRecord || std::memcmp(_lockRecord.owner, record.owner, 4) != 0 ||
                  std::strcmp(_lockRecord.ownerText, record.ownerText) != 0 ||
                  _lockRecord.lock != record.lock;
        _lockRecord = record;
        _hasLockRecord = true;
    }
    // Logged from the local copy after _recordLock is released: that mutex is not recursive, so
    // code run by FlagEvent could not call the getters while it was held.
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
    // The completion function has no context argument, so the caller's function travels in a
    // thread-local. This relies on the replies being delivered on this thread before
    // ProcessBroadcastMessage returns.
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
    // Replacing the socket destroys the old one, so code that uses _lockSocket on another thread
    // must hold this lock; LockExchange does not take it itself.
    std::lock_guard<std::mutex> exchange(_exchangeLock);
    _lockPort = port;
    // With a stream that is no VRXSocket, or with none, just the port number is kept. The new
    // socket is opened here only if the device is already running.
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

R22::LockRecord R22::GetLockRecord() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _lockRecord;
}

} // namespace HwLink
