// A worker thread with a queue of commands. Derived classes implement the
// hooks; the worker runs passes of ProcessMessageQueue, SelectedProcess and
// a sleep until Shutdown.
#pragma once

#include "core/SynchronizationLock.h"
#include "core/VRXQueueMessage.h"

#include <atomic>
#include <chrono>
#include <list>
#include <memory>

namespace HwLink {

// Lifetime: the worker calls the derived hooks, so a derived class must stop
// the worker before its own members die. Its destructor calls JoinWorker()
// (or ExitGracefully(true) and Shutdown()) first. The base destructor joins
// the worker too, but by then the derived part is already gone.
class VRXActiveObject {
public:
    typedef void (*EventCallback)(const char* text);

    static const std::chrono::milliseconds sleepMillisecond;
    static const std::chrono::milliseconds sleep10Millisecond;
    static const std::chrono::milliseconds sleep100Millisecond;
    static const std::chrono::milliseconds sleep200Millisecond;
    static const std::chrono::milliseconds sleep500Millisecond;

    VRXActiveObject();
    // Joins a worker that is still running and frees the messages still queued.
    virtual ~VRXActiveObject();

    VRXActiveObject(const VRXActiveObject&) = delete;
    VRXActiveObject& operator=(const VRXActiveObject&) = delete;

    // Takes at most one message and hands it to ProcessMessage.
    virtual void ProcessMessageQueue();
    // The worker loop.
    virtual void MainProcess();
    // Runs one command on the worker; owns the message and frees it.
    virtual void ProcessMessage(VRXQueueMessage* message) = 0;
    // Periodic work, once per pass.
    virtual void SelectedProcess() = 0;
    // Start-up hook, called on the caller's thread; the worker starts only
    // when it returns true.
    virtual bool SpecificActiveObjectStartup() = 0;
    // Shutdown hook; its result is the result of Shutdown.
    virtual bool ShutdownProcess() = 0;
    // Appends a separately allocated message (new VRXQueueMessage); the
    // queue owns it from then on. Safe from any thread.
    virtual bool AddMessageToQueue(VRXQueueMessage* message);
    virtual bool CommandAllowed(unsigned char command);

    // False when already running or when the start-up hook fails.
    virtual bool StartUp();
    // False when not running. With ExitGracefully(true) it also waits for
    // the worker to leave its loop and joins it; otherwise the worker leaves
    // after its current pass and is joined later (by StartUp, JoinWorker or
    // the destructor).
    virtual bool Shutdown();

    void ExitGracefully(bool wait);
    void SetSelectedProcessSleepTime(std::chrono::milliseconds sleep);

    // Builds a message of the command (low 8 bits) and the data and queues it
    // when CommandAllowed agrees; true when it was queued.
    bool AddMessageToSingleQueue(unsigned command, const void* data, unsigned length);
    bool AddMessageToSingleQueue(unsigned command, const char* text);
    // Hold the single-queue lock to queue several messages as one step.
    void GetMessageToQueueLock();
    void ReleaseMessageToQueueLock();

    bool QueueEmpty() const { return _queueEmpty.load(); }
    bool ProcessingMessage() const { return _processingMessage.load(); }
    // True while the worker is inside its loop.
    bool GetThreadRunning() const { return _threadInLoop.load(); }

    static void SetEventCallback(EventCallback callback);
    // Passes the date-stamped text to the event callback, when one is set.
    static void FlagEvent(const char* text);

protected:
    // Clears the run flag and waits until the worker thread has ended. Does
    // not call ShutdownProcess. Derived destructors call it first. Harmless
    // when no worker exists; does nothing when called on the worker itself.
    void JoinWorker();

private:
    struct Worker;
    static void* RunActiveObjectProcess(void* self);

    std::list<VRXQueueMessage*> _queue;
    SynchronizationLock _queueLock;
    SynchronizationLock _singleQueueLock;
    std::atomic<bool> _queueEmpty{false};
    std::atomic<bool> _processingMessage{false};
    std::atomic<bool> _threadInLoop{false};
    std::unique_ptr<Worker> _worker;
    std::atomic<std::chrono::milliseconds::rep> _sleepMs{1};
    std::atomic<bool> _run{false};
    std::atomic<bool> _exitGracefully{false};
    SynchronizationLock _startLock;
    // Under _startLock: a StartUp is between taking the old worker and
    // starting the new one.
    bool _starting = false;
};

} // namespace HwLink
