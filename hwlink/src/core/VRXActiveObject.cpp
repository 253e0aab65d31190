#include "core/VRXActiveObject.h"

#include "core/VRXTimer.h"

#include <ace/OS_NS_Thread.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Thread.h>
#include <ace/Time_Value.h>

#include <cstdio>
#include <new>

namespace HwLink {

const std::chrono::milliseconds VRXActiveObject::sleepMillisecond{1};
const std::chrono::milliseconds VRXActiveObject::sleep10Millisecond{10};
const std::chrono::milliseconds VRXActiveObject::sleep100Millisecond{100};
const std::chrono::milliseconds VRXActiveObject::sleep200Millisecond{200};
const std::chrono::milliseconds VRXActiveObject::sleep500Millisecond{500};

namespace {
std::atomic<VRXActiveObject::EventCallback> g_eventCallback{nullptr};
}

struct VRXActiveObject::Worker {
    ACE_thread_t id{};
    ACE_hthread_t handle{};

    bool isCurrentThread() const { return ACE_OS::thr_equal(ACE_Thread::self(), id) != 0; }
};

VRXActiveObject::VRXActiveObject() = default;

VRXActiveObject::~VRXActiveObject()
{
    JoinWorker();
    // Nobody else can reach the queue any more: free what was never run.
    for (VRXQueueMessage* message : _queue)
        delete message;
    _queue.clear();
}

void* VRXActiveObject::RunActiveObjectProcess(void* self)
{
    static_cast<VRXActiveObject*>(self)->MainProcess();
    return reinterpret_cast<void*>(1);
}

void VRXActiveObject::MainProcess()
{
    _threadInLoop = true;
    while (_run) {
        ProcessMessageQueue();
        SelectedProcess();
        ACE_OS::sleep(ACE_Time_Value(std::chrono::milliseconds(_sleepMs.load())));
    }
    _threadInLoop = false;
}

void VRXActiveObject::ProcessMessageQueue()
{
    _processingMessage = true;
    if (!_queueEmpty) {
        VRXQueueMessage* message = nullptr;
        _queueLock.GetLock();
        if (!_queue.empty()) {
            message = _queue.front();
            _queue.pop_front();
        }
        if (_queue.empty())
            _queueEmpty = true;
        _queueLock.ReleaseLock();
        if (message)
            ProcessMessage(message);
    }
    _processingMessage = false;
}

bool VRXActiveObject::AddMessageToQueue(VRXQueueMessage* message)
{
    // A null entry would reach ProcessMessage later.
    if (!message)
        return false;
    _queueLock.GetLock();
    bool queued = true;
    try {
        _queue.push_back(message);
        _queueEmpty = false;
    } catch (const std::bad_alloc&) {
        queued = false;
    }
    _queueLock.ReleaseLock();
    return queued;
}

bool VRXActiveObject::CommandAllowed(unsigned char)
{
    return false;
}

bool VRXActiveObject::StartUp()
{
    _startLock.GetLock();
    // A second start while the first still waits for the old worker would
    // spawn a new one next to it, and the old one would then keep running.
    if (_run || _starting) {
        _startLock.ReleaseLock();
        return false;
    }
    if (_worker && _worker->isCurrentThread()) {
        // A stopped worker cannot restart its own object: it would have to
        // join itself.
        _startLock.ReleaseLock();
        return false;
    }
    // A worker left running by a shutdown without waiting ends after its
    // current pass; it must be gone before a second one starts.
    std::unique_ptr<Worker> previous = std::move(_worker);
    _starting = true;
    _startLock.ReleaseLock();
    if (previous)
        ACE_Thread::join(previous->handle);

    _startLock.GetLock();
    bool started = false;
    if (!_run && !_worker && SpecificActiveObjectStartup()) {
        std::unique_ptr<Worker> worker(new Worker);
        _run = true;
        if (ACE_Thread::spawn(&VRXActiveObject::RunActiveObjectProcess, this,
                              THR_NEW_LWP | THR_JOINABLE, &worker->id, &worker->handle) == 0) {
            _worker = std::move(worker);
            started = true;
        } else {
            _run = false;
        }
    }
    _starting = false;
    _startLock.ReleaseLock();
    return started;
}

bool VRXActiveObject::Shutdown()
{
    if (!_run)
        return false;
    _startLock.GetLock();
    const bool wasRunning = _run.exchange(false);
    _startLock.ReleaseLock();
    if (!wasRunning)
        return false;
    if (_exitGracefully)
        JoinWorker();
    return ShutdownProcess();
}

void VRXActiveObject::JoinWorker()
{
    _run = false;
    _startLock.GetLock();
    std::unique_ptr<Worker> worker;
    if (_worker && !_worker->isCurrentThread())
        worker = std::move(_worker);
    _startLock.ReleaseLock();
    if (worker)
        ACE_Thread::join(worker->handle);
}

void VRXActiveObject::ExitGracefully(bool wait)
{
    _exitGracefully = wait;
}

void VRXActiveObject::SetSelectedProcessSleepTime(std::chrono::milliseconds sleep)
{
    _sleepMs = sleep.count() < 0 ? 0 : sleep.count();
}

bool VRXActiveObject::AddMessageToSingleQueue(unsigned command, const void* data, unsigned length)
{
    _singleQueueLock.GetLock();
    bool queued = false;
    if (CommandAllowed(static_cast<unsigned char>(command))) {
        VRXQueueMessage* message = new (std::nothrow) VRXQueueMessage;
        if (message) {
            message->SetCommand(command & 0xFFu);
            message->SetData(data, length);
            queued = AddMessageToQueue(message);
            if (!queued)
                delete message;
        }
    }
    _singleQueueLock.ReleaseLock();
    return queued;
}

bool VRXActiveObject::AddMessageToSingleQueue(unsigned command, const char* text)
{
    // The text as the message would store it (cut, terminated, its length
    // without the terminator); the zeroed rest of the data terminates it
    // again in the queued copy.
    VRXQueueMessage stored;
    stored.SetData(text);
    return AddMessageToSingleQueue(command, stored.GetData(), stored.GetDataLength());
}

void VRXActiveObject::GetMessageToQueueLock()
{
    _singleQueueLock.GetLock();
}

void VRXActiveObject::ReleaseMessageToQueueLock()
{
    _singleQueueLock.ReleaseLock();
}

void VRXActiveObject::SetEventCallback(EventCallback callback)
{
    g_eventCallback = callback;
}

void VRXActiveObject::FlagEvent(const char* text)
{
    EventCallback callback = g_eventCallback.load();
    if (!callback)
        return;
    char buffer[500];
    std::snprintf(buffer, sizeof buffer, "%s%s", VRXTimer::GetDateString(), text ? text : "");
    callback(buffer);
}

} // namespace HwLink
