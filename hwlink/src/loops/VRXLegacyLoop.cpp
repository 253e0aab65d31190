/*
 * Carries a command over a byte stream and brings back its reply, and runs the two threads and the
 * slots of a device built on it. Out-messages are queued by ProcessOutMessage for the send thread,
 * whose body is the derived class's MessagingLoop; SendReceiveProcess makes the exchange.
 * In-messages are queued by ProcessInMessage and handed one by one to DoProcessInMessage on the
 * second thread. Start and stop are serialised by _startStopLock, the slots by _slotLock. Shutdown
 * stops the devices in the slots and the threads before it closes the stream.
 */
#include "loops/VRXLegacyLoop.h"

#include "boards/VRXBoard.h"
#include "boards/VRXMessageCompletion.h"
#include "core/VRXDataStream.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "platform/XMLNode.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace HwLink {

VRXLegacyLoop::VRXLegacyLoop(const char* name, VRXDeviceTypes type, VRXDataStream* stream,
                             unsigned numberOfSubDevices, VRXHardware* parent)
    : VRXHardware(name, type, numberOfSubDevices, parent), _stream(stream)
{
}

VRXLegacyLoop::~VRXLegacyLoop()
{
    // A virtual call in a destructor does not reach a derived override, so the class is named
    // outright. A derived class with more to stop must do so in its own destructor.
    VRXLegacyLoop::Shutdown();
}

void VRXLegacyLoop::SetStream(VRXDataStream* stream)
{
    _stream.reset(stream);
}

void VRXLegacyLoop::SetTimeout(int milliseconds)
{
    if (_stream)
        _stream->SetTimeout(milliseconds);
}

void VRXLegacyLoop::SetMaxTimeoutRetries(unsigned retries)
{
    // Compared before the addition, because the largest unsigned value plus 1 would wrap to 0
    // attempts. 3 retries give 4 attempts; 254 and anything above give 255.
    _attempts = retries >= kMaxAttempts ? kMaxAttempts : retries + 1;
}

int VRXLegacyLoop::Send(const void* bytes, int length)
{
    // With no stream the result is -1, which SendReceiveProcess treats like a failed send.
    return _stream ? _stream->Send(bytes, length) : -1;
}

int VRXLegacyLoop::Receive(void* buffer, int size)
{
    return _stream ? _stream->Receive(buffer, size) : -1;
}

void VRXLegacyLoop::FlushInputBuffer()
{
    if (_stream)
        _stream->FlushInputBuffer();
}

bool VRXLegacyLoop::ResetComms()
{
    return _stream ? _stream->Reset() : false;
}

VRXLoopInMessage* VRXLegacyLoop::SendReceiveProcess(VRXLoopOutMessage* message)
{
    using Clock = std::chrono::steady_clock;
    auto* reply = new VRXLoopInMessage9Bit(message, VRXLoopMessage::maxSizeEthernetMessage);
    // Read once, so that the budget stays fixed for the whole exchange.
    const unsigned attempts = _attempts;
    if (!_stream || attempts == 0) {
        reply->SetTimeoutError();
        return reply;
    }
    // Allocated at the first exchange and reused, so a loop without a stream, which has returned
    // above, never holds the buffer.
    if (_receiveBuffer.empty())
        _receiveBuffer.resize(VRXLoopMessage::maxSizeMessage);

    VRXHardware* destination = message->GetDestination();
    const bool replyExpected = destination ? destination->ResponseExpected(message)
                                           : ResponseExpected(message);
    const int configuredTimeout = _stream->GetTimeout();
    // At least 1 ms: with 0 the attempt would be over as soon as it was sent, and Receive would
    // not be called.
    const int timeoutMs = std::max(1, configuredTimeout);
    // A late reply to an earlier command may be waiting: it must not count
    // against this one's attempts.
    _stream->SetTimeout(0);
    _stream->FlushInputBuffer();
    // Each attempt waits one time-out from its send, whatever arrives
    // meanwhile, so however the peer behaves (silence, stale or foreign
    // replies) the exchange ends within its attempts' worth of time-outs.
    Clock::time_point attemptEnds = Clock::now();

    unsigned attempt = 0;
    bool sendNext = true;
    bool answered = false;
    while (attempt < attempts) {
        if (sendNext) {
            const VRXLoopMessage::Message raw = message->GetRawMessage();
            if (Send(raw.data, int(raw.length)) <= 0) {
                // A failed send uses up an attempt. sendNext is still true, so the next pass sends
                // again without waiting.
                message->ResetTag();
                ++attempt;
                continue;
            }
            if (!replyExpected) {
                // Nothing will answer: the command is done once it is out.
                reply->ClearErrorCode();
                _stream->SetTimeout(configuredTimeout);
                return reply;
            }
            attemptEnds = Clock::now() + std::chrono::milliseconds(timeoutMs);
            sendNext = false;
        }
        // Rounded up, so that 0.3 ms left counts as 1 ms and not as 0. Once the deadline has
        // passed, Receive is skipped and the pass ends as silence.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(attemptEnds - Clock::now()).count();
        int received = 0;
        if (left > 0) {
            // Only the rest of the attempt is waited for: with a time-out of 500 ms and a foreign
            // reply after 200 ms, the next Receive gets 300 ms.
            _stream->SetTimeout(int(std::min<int64_t>(timeoutMs, left)));
            received = Receive(_receiveBuffer.data(), int(_receiveBuffer.size()));
        }
        if (received > 0) {
            // Every result but VRX_BAD_TAG ends the exchange, so a reply that decodes with some
            // other error is returned to the caller and not retried.
            if (reply->DecodeMessage(_receiveBuffer.data(), uint32_t(received)) != VRX_BAD_TAG) {
                answered = true;
                break;
            }
            // A late answer to an earlier attempt (or anything else that is
            // not ours) counts against the budget; the attempt in flight
            // keeps its tag, so its own reply still matches.
            ++attempt;
            continue;
        }
        // Silence or a failed receive: the tag is reset before the next send, so that a late reply
        // to this attempt is not taken for the answer to the next.
        message->ResetTag();
        ++attempt;
        sendNext = true;
    }
    _stream->SetTimeout(configuredTimeout);
    if (answered)
        return reply;
    // Whatever was last read must not pass for the reply: a clean frame
    // for the command, carrying the time-out.
    reply->SetData(nullptr, 0);
    reply->setStatus(0);
    reply->setOutMessage(message);
    reply->SetTimeoutError();
    return reply;
}

bool VRXLegacyLoop::DoProcessOutMessage(VRXLoopOutMessage*)
{
    return false;
}

void VRXLegacyLoop::DoProcessInMessage(VRXLoopInMessage*)
{
}

bool VRXLegacyLoop::StartUp()
{
    return ResetComms();
}

void VRXLegacyLoop::ShutdownObject()
{
    // Recursive, because Shutdown already holds it when it calls this.
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    _running.store(false);
    for (VRXHardware* sub : SlotSnapshot())
        sub->Shutdown();
    StopThreads();
    // The queues are emptied after the threads are stopped, so that neither thread is still
    // working on them.
    CancelQueuedOutMessages();
    ClearInQueue();
}

bool VRXLegacyLoop::StartThreads()
{
    // Cleared first, so that values left from an earlier run cannot end the wait below too soon.
    _sendThreadAlive.store(false);
    _inThreadAlive.store(false);
    _running.store(true);
    // Must be set before the threads are created: InMessageLoop tests it on entry and would
    // otherwise end at once.
    _messagingActive.store(true);
    _thread1InLoop.store(true);
    _thread1 = std::thread([this] {
        MessagingLoop();
        _sendThreadAlive.store(false);
        _thread1InLoop.store(false);
    });
    _thread2InLoop.store(true);
    _thread2 = std::thread(&VRXLegacyLoop::InMessageLoop, this);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kThreadStartWaitMs);
    // The send thread's flag is set by MarkSendThreadAlive, which a derived MessagingLoop has to
    // call. If it does not, this loop runs for the full 10000 ms and the device is shut down.
    while (!(_sendThreadAlive.load() && _inThreadAlive.load())) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::cerr << "\"" << deviceName() << "\": its threads did not start" << std::endl;
            Shutdown();
            return false;
        }
        std::this_thread::sleep_for(sleepMillisecond);
    }
    return true;
}

void VRXLegacyLoop::InMessageLoop()
{
    while (threadsRunning()) {
        _inThreadAlive.store(true);
        // The wait can end without a message; the loop then tests again whether the threads should
        // run.
        if (VRXLoopInMessage* message = WaitAndDequeueInMessage()) {
            DoProcessInMessage(message);
            std::this_thread::sleep_for(sleepMillisecond);
        }
    }
    _inThreadAlive.store(false);
    _thread2InLoop.store(false);
}

bool VRXLegacyLoop::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    ShutdownObject();
    // The stream is closed last, since the send thread may be using it until ShutdownObject has
    // stopped it.
    if (_stream)
        _stream->Close();
    return true;
}

bool VRXLegacyLoop::ProcessOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return false;
    if (outsideMessagingDisabled()) {
        RefuseOutMessage(message, VRX_REFUSED, "Messaging disabled.");
        return false;
    }
    return EnqueueOutMessage(message);
}

bool VRXLegacyLoop::ProcessInMessage(VRXLoopInMessage* message)
{
    return message ? EnqueueInMessage(message) : false;
}

VRX_Error VRXLegacyLoop::dataByType(DeviceData*, unsigned*)
{
    return VRX_NOT_SUPPORTED;
}

VRX_Error VRXLegacyLoop::returnDataByType(DeviceData*)
{
    return VRX_NOT_SUPPORTED;
}

bool VRXLegacyLoop::dataTypeChanged(VRX_DataTypes)
{
    return false;
}

bool VRXLegacyLoop::ResponseExpected(VRXLoopOutMessage* message)
{
    // Type and command must both match, as the same command number can mean something else in
    // another message type. A null message counts as expecting a reply.
    return !(message && message->GetMessageType() == VRX_GENERIC_BOARD_MESSAGE &&
             message->GetCommand() == VRXBoard::SYSTEM_COMM_ECHO);
}

void VRXLegacyLoop::toXML(XMLNode* node, int depth) const
{
    if (!node || node->isEmpty())
        return;
    node->updateAttribute("name", deviceName());
    if (depth >= 0 && depth < 3)
        return;
    XMLNode boards = node->getChildNode("boards");
    if (boards.isEmpty())
        boards = node->addChild("boards");
    for (VRXBoard* board : GetBoards()) {
        // An element with the board's name is updated in place, which avoids duplicates when the
        // same node is written again. Elements of boards no longer in a slot are not removed.
        XMLNode element = boards.getChildNodeWithAttribute("board", "name", board->deviceName());
        if (element.isEmpty())
            element = boards.addChild("board");
        board->toXML(&element, depth);
    }
}

VRXLoopOutMessage* VRXLegacyLoop::GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*,
                                                    const void*, uint32_t, VRXMessageType,
                                                    VRXMessagePriority)
{
    // The base has no loop number to address a message with; callers get null unless a derived
    // class overrides this.
    return nullptr;
}

VRXBoard* VRXLegacyLoop::GetBoard(const char* name) const
{
    std::lock_guard<std::mutex> guard(_slotLock);
    return dynamic_cast<VRXBoard*>(GetSubDevice(name));
}

std::vector<VRXBoard*> VRXLegacyLoop::GetBoards() const
{
    std::vector<VRXBoard*> boards;
    for (VRXHardware* sub : SlotSnapshot()) {
        if (auto* board = dynamic_cast<VRXBoard*>(sub))
            boards.push_back(board);
    }
    return boards;
}

VRXHardware* VRXLegacyLoop::GetSlot(unsigned index) const
{
    std::lock_guard<std::mutex> guard(_slotLock);
    return GetSubDevice(index);
}

bool VRXLegacyLoop::PlaceInSlot(VRXHardware* hardware, unsigned index)
{
    if (!hardware)
        return false;
    std::lock_guard<std::mutex> guard(_slotLock);
    // On false the caller still owns the object, which VRXLoop9Bit::CreateFromXML relies on.
    return AddSubDevice(hardware, index);
}

std::vector<VRXHardware*> VRXLegacyLoop::SlotSnapshot() const
{
    std::lock_guard<std::mutex> guard(_slotLock);
    // Returns a copy, so callers can call into the devices with the lock released. _slotLock is
    // not recursive: a device that called GetSlot while it was held would deadlock.
    return GetPresentSubDevices();
}

std::vector<VRXHardware*> VRXLegacyLoop::TakeSlots()
{
    std::lock_guard<std::mutex> guard(_slotLock);
    // SlotSnapshot would lock _slotLock a second time, so the list is read directly. Reading and
    // clearing under one lock means that no object placed in between is lost.
    std::vector<VRXHardware*> taken = GetPresentSubDevices();
    for (VRXHardware*& slot : *GetSubDevices())
        slot = nullptr;
    return taken;
}

} // namespace HwLink
