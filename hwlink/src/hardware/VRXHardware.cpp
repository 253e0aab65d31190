/*
 * Moves loop messages through a device object and controls the worker threads that serve them.
 * Outgoing messages wait in three priority lists and incoming ones in a single list, each side
 * with its own mutex and condition. A synchronous call attaches a shared wait record to its
 * message, hands it to ProcessOutMessage and sleeps until completion, stop or deadline. Shutdown
 * stops the sub-devices, then the workers, and only then cancels queued out-messages and frees
 * queued in-messages. Subscriber calls are registered while they run, so that replacing a
 * subscriber can wait for them.
 */
#include "hardware/VRXHardware.h"

#include "core/VRXApplication.h"
#include "hardware/VRXLoopInMessage.h"
#include "core/VRXTimer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace HwLink {

const std::chrono::milliseconds VRXHardware::sleepMillisecond{1};
const std::chrono::milliseconds VRXHardware::sleep10Millisecond{10};
const std::chrono::milliseconds VRXHardware::sleep100Millisecond{100};
const std::chrono::milliseconds VRXHardware::sleep200Millisecond{200};
const std::chrono::milliseconds VRXHardware::sleep500Millisecond{500};
const uint8_t VRXHardware::emptyArg[2] = {0, 0};

// Shared by all hardware objects; atomic because FlagEvent may read it while another thread
// replaces it.
std::atomic<VRXHardware::EventCallback> VRXHardware::eventCallback{nullptr};

namespace {

VRXHardware::ChannelHooks& channelHooks()
{
    // Built on first use, so hooks can be set during static initialisation of another source file.
    // Both pointers are null until then, hence the tests before each call.
    static VRXHardware::ChannelHooks hooks;
    return hooks;
}

} // namespace

VRXHardware::VRXHardware(const char* name, VRXDeviceTypes type, unsigned numberOfSubDevices,
                         VRXHardware* parent, VRXSystem* system)
    : _system(system), _subDevices(numberOfSubDevices, nullptr), _parent(parent),
      _deviceType(type)
{
    _name[0] = '\0';
    setDeviceName(name);
    // An explicit system wins over the parent's. The pointer is copied once, so a later
    // setVRXSystem on the parent does not reach this object.
    if (parent && !_system)
        _system = parent->vrxSystem();
}

VRXHardware::~VRXHardware()
{
    // The derived part is already destroyed here, so only the base version can run.
    if (_running.load())
        VRXHardware::Shutdown();
    // A derived class that left its threads behind must not take the
    // process down with a joinable std::thread.
    if (_thread1.joinable() || _thread2.joinable())
        StopThreads();
    // Also frees the out-messages that Shutdown cancelled but left queued, which is why the
    // threads must have ended first.
    ClearSubDevices();
    _subDevices.clear();
    if (channelHooks().removeChannelsOf)
        channelHooks().removeChannelsOf(this);
}

bool VRXHardware::DoProcessOutMessage(VRXLoopOutMessage*)
{
    return false;
}

void VRXHardware::DoProcessInMessage(VRXLoopInMessage*)
{
}

const char* VRXHardware::deviceDescription() const
{
    return "VRX Hardware";
}

bool VRXHardware::Shutdown()
{
    // The lock is recursive, so an override that already holds it can call this base version on
    // the same thread.
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    _running.store(false);
    // The children stop while this object's own workers are still running; StopThreads comes after
    // them.
    for (VRXHardware* sub : _subDevices) {
        if (sub)
            sub->Shutdown();
    }
    StopThreads();
    // Nobody serves the queue now: its callers hear 4 at once instead of a
    // completion into their long-gone result record after a restart.
    CancelQueuedOutMessages();
    ClearInQueue();
    return true;
}

void VRXHardware::StopThreads()
{
    _messagingActive.store(false);
    {
        // Taking and releasing the mutex after clearing the flag closes a gap: a waiter has either
        // seen the flag or is already asleep. Without it, the notification could fall between a
        // waiter's check and its sleep and be lost.
        std::lock_guard<std::mutex> lock(_outQueueMutex);
    }
    _outQueueCondition.notify_all();
    {
        std::lock_guard<std::mutex> lock(_inQueueMutex);
    }
    _inQueueCondition.notify_all();
    {
        std::lock_guard<std::mutex> lock(_activeWaitMutex);
        // A synchronous caller sleeps on its own record, not on a queue condition, so it is woken
        // separately. The lock order is _activeWaitMutex, then the record's lock; the caller never
        // holds them the other way round.
        if (_activeWait) {
            std::lock_guard<std::mutex> waitLock(_activeWait->lock);
            _activeWait->completed.notify_all();
        }
    }

    const std::thread::id self = std::this_thread::get_id();
    struct Worker {
        std::atomic<bool>* inLoop;
        std::thread* thread;
    } workers[] = {{&_thread1InLoop, &_thread1}, {&_thread2InLoop, &_thread2}};
    for (Worker& worker : workers) {
        // A worker cannot wait for itself to leave.
        if (worker.thread->joinable() && worker.thread->get_id() == self)
            continue;
        while (worker.inLoop->load())
            std::this_thread::sleep_for(sleepMillisecond);
        if (worker.thread->joinable())
            worker.thread->join();
    }
}

void VRXHardware::CancelQueuedOutMessages()
{
    // Only the pointers are copied. The queue keeps ownership, and ClearOutQueue frees the
    // messages later.
    std::vector<VRXLoopOutMessage*> queued;
    {
        std::lock_guard<std::mutex> lock(_outQueueMutex);
        for (const auto& list : _outQueue)
            queued.insert(queued.end(), list.begin(), list.end());
    }
    // Completion runs callers' code: never under the queue mutex. The
    // threads are joined and the start/stop lock is held, so nobody takes
    // these messages meanwhile.
    for (VRXLoopOutMessage* message : queued)
        message->CompleteUnanswered(VRX_TIMEOUT);
}

bool VRXHardware::ProcessSynchronousMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return false;
    VRX_Return* result = message->GetUserReturn();
    if (!result) {
        // Callers hand the message over whatever the answer: nobody else
        // would free one that is never queued.
        delete message;
        return false;
    }

    // One deadline serves both waits. With a time-out of 1000 ms and 400 ms spent waiting for
    // another caller, 600 ms remain for the answer.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(_syncTimeoutMs.load());
    {
        std::unique_lock<std::mutex> gate(_syncCallMutex);
        if (!_syncCallFree.wait_until(gate, deadline, [this] { return !_syncCallBusy; })) {
            // Never handed on, so it is still ours to free.
            result->message = "Timeout";
            // Stored last and with release order, so a thread that reads this code with acquire
            // order also sees the text written before it.
            __atomic_store_n(&result->error, VRX_Error(VRX_TIMEOUT), __ATOMIC_RELEASE);
            delete message;
            return false;
        }
        // A flag marks the call as busy, so _syncCallMutex need not be held during the long wait
        // and later callers can time out on the condition.
        _syncCallBusy = true;
    }

    // Shared ownership keeps the record alive for a completer or StopThreads that still holds it
    // after this call has returned.
    auto wait = std::make_shared<VRXLoopOutMessage::SyncWait>();
    message->SetSyncWait(wait);
    // Must precede the hand-over: stored later, it could overwrite an answer that has already
    // arrived, and the wait below takes any other value as completion.
    __atomic_store_n(&result->error, VRX_Error(VRX_PENDING), __ATOMIC_RELEASE);
    {
        std::lock_guard<std::mutex> lock(_activeWaitMutex);
        // Published before the message is passed on, so a stop during ProcessOutMessage can
        // already find the record.
        _activeWait = wait;
    }

    // From here on the message may be completed and freed at any moment:
    // only the wait record and the result are touched.
    bool completed = false;
    if (ProcessOutMessage(message)) {
        // Completion through the message wakes us at once; a completer that
        // writes the result itself is seen at the next look.
        auto written = [result] {
            return __atomic_load_n(&result->error, __ATOMIC_ACQUIRE) != VRX_PENDING;
        };
        // Held from the last test to the verdict below, so done and abandoned are decided in one
        // step against anyone else who takes this lock.
        std::unique_lock<std::mutex> lock(wait->lock);
        while (!wait->done && !written() && _messagingActive.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            // Sleeps 1 ms at most, because a result written directly sends no notification. Near
            // the end it sleeps only for what is left, for example 0.3 ms.
            wait->completed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                               sleepMillisecond, deadline - now));
        }
        // Tested before the stop and the time-out, so a completion that coincides with either
        // still counts. A record that is done but not answered makes the call return false.
        if (wait->done) {
            // An answer that came before the stop is the caller's answer.
            completed = wait->answered;
        } else if (written()) {
            // The completer bypassed the record, so it is brought into line with the result here.
            wait->done = true;
            wait->answered = true;
            completed = true;
        } else if (!_messagingActive.load()) {
            // A stop gives the same code as a time-out but leaves the result's text untouched.
            wait->abandoned = true;
            __atomic_store_n(&result->error, VRX_Error(VRX_TIMEOUT), __ATOMIC_RELEASE);
        } else {
            wait->abandoned = true;
            result->message = "Timeout";
            __atomic_store_n(&result->error, VRX_Error(VRX_TIMEOUT), __ATOMIC_RELEASE);
        }
    } else {
        // Refused: the refuser has completed and freed the message; nothing
        // of it may reach this caller's result after we return.
        std::lock_guard<std::mutex> lock(wait->lock);
        wait->abandoned = true;
    }

    {
        std::lock_guard<std::mutex> lock(_activeWaitMutex);
        // Must happen before the busy flag is cleared. Otherwise the next caller could publish its
        // record first and lose it here, and a stop could no longer wake that caller.
        _activeWait.reset();
    }
    {
        std::lock_guard<std::mutex> gate(_syncCallMutex);
        _syncCallBusy = false;
    }
    // One waiter is enough, since only one call can go ahead.
    _syncCallFree.notify_one();
    return completed;
}

void VRXHardware::ProcessCriticalOutMessage(VRXLoopOutMessage*)
{
}

void VRXHardware::setCreationSource(VRXHardwareCreationSource source)
{
    _creationSource = source;
}

void VRXHardware::SetMessageCallback(MessageCallback callback)
{
    _messageCallback = callback;
}

unsigned VRXHardware::status() const
{
    return _statusByte.load();
}

bool VRXHardware::ProcessStatus(const DeviceStatus& status)
{
    // Replaces the whole byte, including bits set through SetStatusBit, and drops anything above
    // bit 7: 0x103 becomes 0x03, connected and busy.
    _statusByte.store(uint8_t(status.status & 0xFF));
    return true;
}

bool VRXHardware::ResponseExpected(VRXLoopOutMessage*)
{
    return true;
}

void VRXHardware::setThisDevice(bool thisDevice)
{
    _thisDevice = thisDevice;
}

bool VRXHardware::operator!=(const DeviceID& id) const
{
    return !(*this == id);
}

void VRXHardware::toXML(XMLNode*, int) const
{
}

void VRXHardware::setDeviceName(const char* name)
{
    // Cuts the name to 49 characters plus the terminator; null gives an empty name.
    std::snprintf(_name, sizeof _name, "%s", name ? name : "");
}

const char* VRXHardware::deviceTypeString() const
{
    return VRXDeviceTypeString(_deviceType);
}

const char* VRXHardware::deviceTypeString(VRXDeviceTypes type)
{
    return VRXDeviceTypeString(type);
}

VRXDeviceTypes VRXHardware::deviceTypeFromString(const char* text)
{
    return VRXDeviceTypeFromString(text);
}

bool VRXHardware::setApplicationSubscriber(VRXApplication* subscriber)
{
    std::unique_lock<std::mutex> lock(_deliveryLock);
    // Exchanged under the lock that SubscriberDelivery takes to read it, so a delivery is either
    // already listed with the old subscriber or sees the new one.
    VRXApplication* const old = _subscriber.exchange(subscriber);
    if (!old || old == subscriber)
        return true;
    const std::thread::id self = std::this_thread::get_id();
    // Waiting releases the lock, which lets running deliveries remove their entries. Entries of
    // the calling thread are ignored, because it would otherwise wait for itself forever.
    _deliveryEnded.wait(lock, [&] {
        for (const auto& delivery : _deliveries) {
            if (delivery.second == old && delivery.first != self)
                return false;
        }
        return true;
    });
    return true;
}

VRXHardware::SubscriberDelivery::SubscriberDelivery(const VRXHardware* hardware)
    : _hardware(hardware)
{
    if (!hardware)
        return;
    // Reading the subscriber and listing the delivery happen under one lock, so a replacement
    // cannot slip in between and miss it.
    std::lock_guard<std::mutex> lock(hardware->_deliveryLock);
    _subscriber = hardware->_subscriber.load();
    if (_subscriber)
        hardware->_deliveries.emplace_back(std::this_thread::get_id(), _subscriber);
}

VRXHardware::SubscriberDelivery::~SubscriberDelivery()
{
    // Also covers a null hardware pointer, which left the subscriber null, so _hardware is not
    // dereferenced below.
    if (!_subscriber)
        return;
    // Notified under the lock: the waiter may let the object go as soon as
    // it sees this delivery gone.
    std::lock_guard<std::mutex> lock(_hardware->_deliveryLock);
    auto& deliveries = _hardware->_deliveries;
    const auto mine = std::make_pair(std::this_thread::get_id(), _subscriber);
    // The latest entry of this thread: nested deliveries end inside out.
    for (auto it = deliveries.rbegin(); it != deliveries.rend(); ++it) {
        if (*it == mine) {
            // A reverse iterator's base lies one element further on, so the next iterator's base
            // is the matched entry itself. For the last of two entries this gives index 1.
            deliveries.erase(std::next(it).base());
            break;
        }
    }
    _hardware->_deliveryEnded.notify_all();
}

void VRXHardware::setSynchronousTimeout(int milliseconds)
{
    // Zero and negative values become 1. A call already waiting keeps the deadline it computed at
    // its start.
    _syncTimeoutMs.store(milliseconds < 1 ? 1 : milliseconds);
}

void VRXHardware::SetStatusBit(uint8_t bit, bool on)
{
    // Atomic read-modify-write, so simultaneous changes to different bits are not lost. Clearing
    // 0x04 in 0x05 masks with 0xFB and leaves 0x01.
    if (on)
        _statusByte.fetch_or(bit);
    else
        _statusByte.fetch_and(uint8_t(~bit));
}

bool VRXHardware::AddSubDevice(VRXHardware* hardware, unsigned index)
{
    // Fills only an existing, empty slot; the list neither grows nor loses an occupant.
    if (index >= _subDevices.size() || _subDevices[index])
        return false;
    _subDevices[index] = hardware;
    return true;
}

bool VRXHardware::AddSubDevice(VRXHardware* hardware)
{
    // Appends a new slot even when earlier ones are empty, so existing indices stay valid.
    _subDevices.push_back(hardware);
    return true;
}

VRXHardware* VRXHardware::GetSubDevice(unsigned index) const
{
    return index < _subDevices.size() ? _subDevices[index] : nullptr;
}

VRXHardware* VRXHardware::GetSubDevice(const char* name) const
{
    if (!name)
        return nullptr;
    for (VRXHardware* sub : _subDevices) {
        if (sub && std::strcmp(sub->deviceName(), name) == 0)
            return sub;
    }
    return nullptr;
}

bool VRXHardware::RemoveSubDevice(VRXHardware* hardware)
{
    if (!hardware)
        return false;
    for (VRXHardware*& slot : _subDevices) {
        if (slot == hardware) {
            // The slot is emptied, not erased, so the other devices keep their indices. A
            // library-created device is freed, and the caller's pointer is then dead.
            slot = nullptr;
            if (hardware->creationSource() == VRX_CREATION_LIBRARY)
                delete hardware;
            return true;
        }
    }
    return false;
}

std::vector<VRXHardware*> VRXHardware::GetPresentSubDevices() const
{
    std::vector<VRXHardware*> present;
    // Gaps are skipped, so positions in the returned list need not match slot indices.
    for (VRXHardware* sub : _subDevices) {
        if (sub)
            present.push_back(sub);
    }
    return present;
}

void VRXHardware::ClearSubDevices()
{
    for (VRXHardware*& slot : _subDevices) {
        VRXHardware* sub = slot;
        // Emptied before the delete, so a lookup during the child's destructor cannot find it.
        slot = nullptr;
        if (!sub)
            continue;
        // Devices that are not freed here outlive this object and must not keep a pointer to it.
        if (sub->parent() == this)
            sub->setParent(nullptr);
        if (sub->creationSource() == VRX_CREATION_LIBRARY)
            delete sub;
    }
    ClearOutQueue();
    ClearInQueue();
}

std::vector<VRXChannel*> VRXHardware::GetChannels() const
{
    if (channelHooks().channelsOf)
        return channelHooks().channelsOf(this);
    return {};
}

void VRXHardware::SetChannelHooks(const ChannelHooks& hooks)
{
    channelHooks() = hooks;
}

bool VRXHardware::AcquireCriticalLock()
{
    bool expected = false;
    // Succeeds only on the change from false to true. It is not recursive: the holder also gets
    // false on a second try.
    return _criticalLock.compare_exchange_strong(expected, true);
}

int VRXHardware::QueueIndex(VRXMessagePriority priority)
{
    // Used unchecked as an index into _outQueue, so the normalised priority has to lie between 0
    // and 2.
    return int(VRXNormalisePriority(int(priority)));
}

bool VRXHardware::EnqueueOutMessage(VRXLoopOutMessage* message)
{
    {
        std::lock_guard<std::mutex> lock(_outQueueMutex);
        // The priority is read once, at queueing; within one list the order is first in, first
        // out.
        _outQueue[QueueIndex(message->GetPriority())].push_back(message);
    }
    // Wakes everyone, because threads in WaitForOutMessage share this condition but take nothing.
    // Waking a single thread could pick one of those and leave a dequeuer asleep.
    _outQueueCondition.notify_all();
    return true;
}

bool VRXHardware::EnqueueInMessage(VRXLoopInMessage* message)
{
    {
        std::lock_guard<std::mutex> lock(_inQueueMutex);
        _inQueue.push_back(message);
    }
    _inQueueCondition.notify_all();
    return true;
}

// The caller holds _outQueueMutex, as for TakeOutMessageLocked.
bool VRXHardware::AnyOutMessageLocked() const
{
    for (const auto& list : _outQueue) {
        if (!list.empty())
            return true;
    }
    return false;
}

VRXLoopOutMessage* VRXHardware::TakeOutMessageLocked()
{
    // The lowest index goes first. With A and B in list 1, a message added to list 0 after A was
    // taken leaves before B, and steady traffic there holds back the others.
    for (auto& list : _outQueue) {
        if (!list.empty()) {
            VRXLoopOutMessage* message = list.front();
            list.pop_front();
            return message;
        }
    }
    return nullptr;
}

VRXLoopOutMessage* VRXHardware::WaitAndDequeueOutMessage()
{
    std::unique_lock<std::mutex> lock(_outQueueMutex);
    _outQueueCondition.wait(lock, [this] { return !_messagingActive.load() || AnyOutMessageLocked(); });
    // After a stop this returns null even if messages are queued; they stay for
    // CancelQueuedOutMessages.
    return _messagingActive.load() ? TakeOutMessageLocked() : nullptr;
}

VRXLoopOutMessage* VRXHardware::DequeueOutMessage()
{
    std::lock_guard<std::mutex> lock(_outQueueMutex);
    return _messagingActive.load() ? TakeOutMessageLocked() : nullptr;
}

VRXLoopOutMessage* VRXHardware::OutMessagePeek()
{
    // Works even when messaging is inactive. The queue still owns the message, so the pointer
    // holds only until another thread takes or clears it.
    std::lock_guard<std::mutex> lock(_outQueueMutex);
    for (const auto& list : _outQueue) {
        if (!list.empty())
            return list.front();
    }
    return nullptr;
}

bool VRXHardware::OutMessageAvailable()
{
    std::lock_guard<std::mutex> lock(_outQueueMutex);
    return _messagingActive.load() && AnyOutMessageLocked();
}

void VRXHardware::WaitForOutMessage()
{
    std::unique_lock<std::mutex> lock(_outQueueMutex);
    // Returning promises no message: a stop ends the wait too, and another consumer may be faster.
    _outQueueCondition.wait(lock, [this] { return !_messagingActive.load() || AnyOutMessageLocked(); });
}

VRXLoopInMessage* VRXHardware::WaitAndDequeueInMessage()
{
    std::unique_lock<std::mutex> lock(_inQueueMutex);
    _inQueueCondition.wait(lock, [this] { return !_messagingActive.load() || !_inQueue.empty(); });
    return TakeInMessageLocked();
}

VRXLoopInMessage* VRXHardware::DequeueInMessage()
{
    std::lock_guard<std::mutex> lock(_inQueueMutex);
    return TakeInMessageLocked();
}

// The caller holds _inQueueMutex. Null means either stopped or empty.
VRXLoopInMessage* VRXHardware::TakeInMessageLocked()
{
    if (!_messagingActive.load() || _inQueue.empty())
        return nullptr;
    VRXLoopInMessage* message = _inQueue.front();
    _inQueue.pop_front();
    return message;
}

VRXLoopInMessage* VRXHardware::InMessagePeek()
{
    std::lock_guard<std::mutex> lock(_inQueueMutex);
    return _inQueue.empty() ? nullptr : _inQueue.front();
}

bool VRXHardware::InMessageAvailable()
{
    std::lock_guard<std::mutex> lock(_inQueueMutex);
    return _messagingActive.load() && !_inQueue.empty();
}

void VRXHardware::WaitForInMessage()
{
    std::unique_lock<std::mutex> lock(_inQueueMutex);
    _inQueueCondition.wait(lock, [this] { return !_messagingActive.load() || !_inQueue.empty(); });
}

void VRXHardware::ClearOutQueue()
{
    // Collected under the mutex but deleted outside it, so no destructor runs while the queue is
    // locked. Nothing here completes the messages; Shutdown has to do that first.
    std::vector<VRXLoopOutMessage*> doomed;
    {
        std::lock_guard<std::mutex> lock(_outQueueMutex);
        for (auto& list : _outQueue) {
            doomed.insert(doomed.end(), list.begin(), list.end());
            list.clear();
        }
    }
    for (VRXLoopOutMessage* message : doomed)
        delete message;
}

void VRXHardware::ClearInQueue()
{
    std::deque<VRXLoopInMessage*> doomed;
    {
        std::lock_guard<std::mutex> lock(_inQueueMutex);
        // The swap empties the queue in one short step and leaves the deletes for after the
        // unlock.
        doomed.swap(_inQueue);
    }
    for (VRXLoopInMessage* message : doomed)
        delete message;
}

void VRXHardware::ExecuteCallback(VRXCompletionFunction function, VRX_Return result)
{
    if (!function)
        return;
    // The result is passed by value, so the caller's record keeps its own source.
    result.source = this;
    function(result);
}

void VRXHardware::ProcessCorruptMessage(VRXLoopInMessage* message)
{
    if (!message)
        return;
    // Reports the received data length along with the error.
    message->ProcessCallback(VRX_Return(VRX_CORRUPT_MESSAGE), message->GetData().length);
}

void VRXHardware::ProcessVoidReturnMessage(VRXLoopInMessage* message)
{
    if (!message)
        return;
    // The reply's error code is the whole answer, hence the length of 0.
    message->ProcessCallback(VRX_Return(message->GetErrorCode()), 0);
}

void VRXHardware::SetEventCallback(EventCallback callback)
{
    eventCallback.store(callback);
}

void VRXHardware::FlagEvent(const char* text)
{
    // Loaded once, so the pointer tested is the one called even if it is replaced meanwhile.
    const EventCallback callback = eventCallback.load();
    if (!callback)
        return;
    // Lives on the stack, so a callback that keeps the text must copy it.
    char buffer[500];
    std::snprintf(buffer, sizeof buffer, "%s%s", VRXTimer::GetDateString(), text ? text : "");
    callback(buffer);
}

void* VRXHardware::RunMessagingLoop(void* object)
{
    // The pointer must have been converted to void* from a VRXHardware*, because the cast back
    // does not adjust a derived address.
    if (object)
        static_cast<VRXHardware*>(object)->MessagingLoop();
    return nullptr;
}

} // namespace HwLink
