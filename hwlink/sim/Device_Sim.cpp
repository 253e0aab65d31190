/*
 * Gives device simulators their common behaviour: the run state, a status word, a clock since
 * start, and the building of replies and unsolicited records. Replies and records alike end in the
 * virtual Deliver, which takes over the message, so a subclass can redirect the traffic in one
 * place. State, counter and start time are atomics because the worker and the command side both
 * use them. A subclass must supply GenerateData, which the default worker pass calls.
 */
#include "sim/Device_Sim.h"

#include <cstring>
#include <thread>

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "nx/VRXDeviceNX.h"
#include "sim/VRXSimSettings.h"

namespace HwLink {

// The cast yields null for a device that is not an NX one, and status and Deliver branch on that.
// Setting the start time here makes Elapsed usable before Start.
Device_Sim::Device_Sim(VRXHardware* device)
    : _device(device), _deviceNX(dynamic_cast<VRXDeviceNX*>(device)),
      _startMicroseconds(VRXSimSettings::NowMicroseconds())
{
}

Device_Sim::~Device_Sim() = default;

unsigned Device_Sim::status()
{
    const uint8_t state = _state.load();
    unsigned word = unsigned(state) << 16;
    // A running device is connected (bit 0).
    if (state == STATE_RUNNING)
        word |= 1u;
    // A running NX device in controller state 3 reads 0x03010001; a stopped board reads
    // 0x00040000.
    if (_deviceNX)
        word |= unsigned(_deviceNX->state()) << 24;
    return word;
}

bool Device_Sim::ProcessCommand(VRXLoopOutMessage9Bit* command)
{
    ReplyUnknownCommand(command);
    return false;
}

void Device_Sim::Start()
{
    // Counter and start time are reset before the running bit is set, so a worker that sees the
    // bit also finds the fresh values.
    _counter.store(0);
    _startMicroseconds.store(VRXSimSettings::NowMicroseconds());
    _state.store(uint8_t((_state.load() | STATE_RUNNING) & ~STATE_STOPPED));
}

void Device_Sim::Stop()
{
    _state.store(uint8_t((_state.load() | STATE_STOPPED) & ~STATE_RUNNING));
}

std::chrono::milliseconds Device_Sim::WorkerPass()
{
    GenerateData();
    return std::chrono::milliseconds(0);
}

TimeSpec Device_Sim::Elapsed() const
{
    int64_t us = VRXSimSettings::NowMicroseconds() - _startMicroseconds.load();
    // A clock reading earlier than the start counts as no time passed. Otherwise 1500000
    // microseconds become 1 s and 500000000 ns.
    if (us < 0)
        us = 0;
    TimeSpec elapsed;
    elapsed.tv_sec = int32_t(us / 1000000);
    elapsed.tv_nsec = int32_t((us % 1000000) * 1000);
    return elapsed;
}

// The message belongs to the receiver from here on, and without an NX device it is deleted, so
// callers must not touch it afterwards.
void Device_Sim::Deliver(VRXLoopInMessage9Bit* message)
{
    if (_deviceNX)
        _deviceNX->DoProcessInMessage(message);
    else
        delete message;
}

void Device_Sim::Reply(VRXLoopOutMessage9Bit* command, const void* data, uint32_t length)
{
    Deliver(new VRXLoopInMessage9Bit(true, false, false, false, data, length, command));
}

void Device_Sim::ReplyError(VRXLoopOutMessage9Bit* command, VRX_Error code, const char* text, unsigned dataType)
{
    const uint32_t length = text ? uint32_t(std::strlen(text) + 1) : 0;
    auto* reply = new VRXLoopInMessage9Bit(true, false, true, false, text, length, command);
    reply->SetError(int16_t(code));
    reply->SetErrorMessage(text);
    if (dataType)
        reply->SetDataType(dataType);
    Deliver(reply);
}

void Device_Sim::Acknowledge(VRXLoopOutMessage9Bit* command)
{
    Deliver(new VRXLoopInMessage9Bit(true, true, false, false, nullptr, 0, command));
}

void Device_Sim::ReplyUnknownCommand(VRXLoopOutMessage9Bit* command)
{
    ReplyError(command, VRX_UNKNOWN_COMMAND, UNKNOWN_COMMAND_TEXT, VRX_TEXT);
}

void Device_Sim::SendDataRecord(const void* record, uint32_t size)
{
    // The headers share the buffer with the record, so the capacity must cover both.
    auto* message = new VRXLoopInMessage9Bit(size + VRXLoopMessage::HEADERS_SIZE);
    message->SetPersistentMessage(true);
    message->setOutMessage(nullptr);
    message->SetData(record, size);
    const VRXLoopMessage::Message raw = message->GetRawMessage();
    // Decoding its own frame fills in the message as if it had been received. On failure it has
    // not been delivered, so it is deleted here.
    if (message->DecodeMessage(raw.data, raw.length) != VRX_SUCCESS) {
        delete message;
        return;
    }
    Deliver(message);
    std::this_thread::yield();
}

void Device_Sim::SendTypedRecord(unsigned dataType, const void* record, uint32_t size)
{
    auto* message = new VRXLoopInMessage9Bit(size + VRXLoopMessage::HEADERS_SIZE);
    message->setOutMessage(nullptr);
    message->SetDataType(dataType);
    message->SetError(0);
    message->SetData(record, size);
    const VRXLoopMessage::Message raw = message->GetRawMessage();
    message->DecodeMessage(raw.data, raw.length);
    Deliver(message);
}

} // namespace HwLink
