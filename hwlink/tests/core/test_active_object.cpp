/*
 * Runs an active object on real threads and checks starting, stopping, restarting, destruction,
 * queue order and event text. Worker overrides the hooks and logs into a Record that it shares
 * with the fixture, while its public flags let a test choose hook results or hold the worker
 * inside a command. Tests queue messages, start the worker, poll with WaitFor and then compare the
 * log. The Record's vectors need its mutex while a worker may be running; its counters are atomic.
 */
#include "core/VRXActiveObject.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace HwLink;
using namespace std::chrono_literals;

namespace {

// Waits up to 10 s for the condition; the machine may be loaded.
template <typename F>
bool WaitFor(F condition)
{
    // The condition is tried before the first deadline check, so one that already holds returns
    // true without sleeping. It runs on the calling thread and may take locks, as long as the
    // caller does not hold them.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What a worker did; outlives the worker so tests can look after deletion.
struct Record {
    std::mutex mutex;
    std::vector<uint32_t> commands;
    // Entry i here, in commands and in payloads belongs to the same message. The value is the
    // number of passes completed when the message was handled.
    std::vector<int> passOfCommand;
    std::vector<std::string> payloads;
    std::atomic<int> passes{0};
    std::atomic<int> loopsEntered{0};
    std::atomic<int> loopsLeft{0};
    std::atomic<int> concurrentLoops{0};
    // Highest value concurrentLoops has reached. It stays at 1 as long as no two workers overlap,
    // even if a test looks only after both have ended.
    std::atomic<int> maxConcurrentLoops{0};
    std::atomic<int> shutdownCalls{0};
};

// Commands that ProcessMessage reacts to: 99 calls Shutdown on the worker thread itself, 98 holds
// the worker in its pass until release is set.
constexpr uint32_t kShutdownFromWorker = 99;
constexpr uint32_t kBlock = 98;

class Worker : public VRXActiveObject {
public:
    explicit Worker(std::shared_ptr<Record> record, bool joinInDestructor = true)
        : _record(std::move(record)), _join(joinInDestructor) {}
    ~Worker() override
    {
        // The join has to happen in this body, while Worker's members and overrides still exist.
        // Once it ends, _record and the flags are destroyed and virtual calls no longer reach this
        // class. With _join false a test must make sure the loop has ended first.
        if (_join)
            JoinWorker();
    }

    // These three are not atomic, so the tests change them only while no worker is running.
    bool startupResult = true;
    bool shutdownResult = true;
    unsigned char allowedCommand = 7;
    // Handshake for kBlock: the worker sets blocked once it is inside the command, and the test
    // sets release to let it go on. A test that waits for blocked knows the pass is under way.
    std::atomic<bool> release{false};
    std::atomic<bool> blocked{false};

    void MainProcess() override
    {
        auto r = _record;   // keeps the record alive past this object's members
        ++r->loopsEntered;
        const int now = ++r->concurrentLoops;
        int seen = r->maxConcurrentLoops;
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends
        // either when now is stored or when another thread has stored a value at least as large.
        while (now > seen && !r->maxConcurrentLoops.compare_exchange_weak(seen, now)) {}
        VRXActiveObject::MainProcess();
        // Lowered before loopsLeft rises, so a test that sees the new loopsLeft knows this loop is
        // no longer counted as running.
        --r->concurrentLoops;
        ++r->loopsLeft;
    }
    void ProcessMessage(VRXQueueMessage* message) override
    {
        // The handler owns the message it is given; this frees it on return, after the last
        // GetCommand below.
        std::unique_ptr<VRXQueueMessage> owned(message);
        {
            // The lock covers only the logging. Holding it through the blocking wait below would
            // stop a test from reading the record while the worker is held.
            std::lock_guard<std::mutex> lock(_record->mutex);
            _record->commands.push_back(message->GetCommand());
            _record->passOfCommand.push_back(_record->passes);
            // Built from pointer and length, so zero bytes inside the payload are kept and an
            // empty message gives an empty string.
            _record->payloads.emplace_back(reinterpret_cast<const char*>(message->GetData()),
                                           message->GetDataLength());
        }
        if (message->GetCommand() == kShutdownFromWorker)
            Shutdown();
        if (message->GetCommand() == kBlock) {
            blocked = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
            // Keeps the pass going a little after release, so that a delete or restart issued
            // right after it still meets a busy worker.
            std::this_thread::sleep_for(20ms);
        }
    }
    void SelectedProcess() override { ++_record->passes; }
    bool SpecificActiveObjectStartup() override { return startupResult; }
    bool ShutdownProcess() override
    {
        ++_record->shutdownCalls;
        return shutdownResult;
    }
    bool CommandAllowed(unsigned char command) override { return command == allowedCommand; }

private:
    std::shared_ptr<Record> _record;
    bool _join;
};

// Returns an owning raw pointer. The tests pass it straight to AddMessageToQueue, and
// ProcessMessage deletes it when it is run.
VRXQueueMessage* Message(uint32_t command)
{
    auto* message = new VRXQueueMessage;
    message->SetCommand(command);
    return message;
}

class ActiveObject : public ::testing::Test {
protected:
    std::shared_ptr<Record> record = std::make_shared<Record>();
};

// Three messages wait before any thread exists. The expected pass numbers 0, 1, 2 mean one message
// per pass, handled before SelectedProcess counts that pass.
TEST_F(ActiveObject, QueuedBeforeStartRunOnePerPassInOrder)
{
    Worker worker(record);
    worker.ExitGracefully(true);
    worker.SetSelectedProcessSleepTime(VRXActiveObject::sleepMillisecond);
    for (uint32_t c : {11u, 12u, 13u})
        ASSERT_TRUE(worker.AddMessageToQueue(Message(c)));
    EXPECT_FALSE(worker.QueueEmpty());
    ASSERT_TRUE(worker.StartUp());
    // An empty queue alone could mean that the last message has been taken but not yet logged.
    // More than three passes shows that the passes for all three messages are over.
    ASSERT_TRUE(WaitFor([&] { return worker.QueueEmpty() && record->passes > 3; }));
    EXPECT_TRUE(worker.Shutdown());

    std::lock_guard<std::mutex> lock(record->mutex);
    EXPECT_EQ(record->commands, (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_EQ(record->passOfCommand, (std::vector<int>{0, 1, 2}));
}

// Shutdown on a stopped object returns false and does not call the hook, both before the first
// start and after a completed shutdown. A second StartUp is refused while the first worker runs.
TEST_F(ActiveObject, StartUpTwiceAndShutdownWhenStopped)
{
    Worker worker(record);
    worker.ExitGracefully(true);
    EXPECT_FALSE(worker.Shutdown());
    EXPECT_EQ(record->shutdownCalls, 0);

    ASSERT_TRUE(worker.StartUp());
    EXPECT_FALSE(worker.StartUp());
    ASSERT_TRUE(WaitFor([&] { return worker.GetThreadRunning(); }));
    EXPECT_EQ(record->loopsEntered, 1);

    EXPECT_TRUE(worker.Shutdown());
    EXPECT_FALSE(worker.GetThreadRunning());
    // Can be checked without polling because exit-gracefully makes Shutdown wait for the loop to
    // end.
    EXPECT_EQ(record->loopsLeft, 1);
    EXPECT_EQ(record->shutdownCalls, 1);
    EXPECT_FALSE(worker.Shutdown());
    EXPECT_EQ(record->shutdownCalls, 1);
}

TEST_F(ActiveObject, ShutdownReturnsTheHookResult)
{
    // A false result here is the hook's own answer from a running worker, not the refusal given to
    // a stopped one. Each round has a fresh worker, joined by its destructor before the next
    // begins.
    for (bool hook : {true, false}) {
        Worker worker(record);
        worker.ExitGracefully(true);
        worker.shutdownResult = hook;
        ASSERT_TRUE(worker.StartUp());
        EXPECT_EQ(worker.Shutdown(), hook);
    }
}

// A failed start-up hook leaves no worker behind; a later start works.
TEST_F(ActiveObject, FailedStartupHookStartsNoThread)
{
    Worker worker(record);
    worker.ExitGracefully(true);
    worker.startupResult = false;
    // Queued before the failing start to show that the failure does not discard it: command 5 must
    // be handled once the second start succeeds.
    ASSERT_TRUE(worker.AddMessageToQueue(Message(5)));
    EXPECT_FALSE(worker.StartUp());
    // Gives a thread started by mistake time to show up in loopsEntered.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(record->loopsEntered, 0);
    EXPECT_FALSE(worker.GetThreadRunning());
    EXPECT_FALSE(worker.Shutdown());
    EXPECT_EQ(record->shutdownCalls, 0);

    worker.startupResult = true;
    ASSERT_TRUE(worker.StartUp());
    ASSERT_TRUE(WaitFor([&] { return worker.QueueEmpty() && record->passes > 1; }));
    EXPECT_TRUE(worker.Shutdown());
    EXPECT_EQ(record->loopsEntered, 1);
    std::lock_guard<std::mutex> lock(record->mutex);
    EXPECT_EQ(record->commands, std::vector<uint32_t>{5});
}

// Without exit-gracefully, Shutdown returns at once; a restart must wait for
// the old worker so that two never consume the queue together.
TEST_F(ActiveObject, RestartAfterShutdownWithoutWaitRunsOneWorker)
{
    Worker worker(record);
    worker.SetSelectedProcessSleepTime(VRXActiveObject::sleep10Millisecond);
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(worker.StartUp());
        // Each loop must be seen entering before it is told to stop; this also makes the total of
        // five loops below certain.
        ASSERT_TRUE(WaitFor([&] { return record->loopsEntered == round + 1; }));
        EXPECT_TRUE(worker.Shutdown());
    }
    ASSERT_TRUE(WaitFor([&] { return record->loopsLeft == 5; }));
    // Five loops have run, and a maximum of 1 shows that each restart waited for its predecessor.
    EXPECT_EQ(record->maxConcurrentLoops, 1);
}

// Two starts after a shutdown without wait, while the old worker is still in
// its pass: one waits for the old worker, the other must not start a second
// one beside it (the old one would then never leave and the wait would hang).
TEST_F(ActiveObject, ConcurrentRestartsStartOneWorker)
{
    Worker worker(record);
    worker.SetSelectedProcessSleepTime(VRXActiveObject::sleep10Millisecond);
    ASSERT_TRUE(worker.StartUp());
    ASSERT_TRUE(worker.AddMessageToQueue(Message(kBlock)));
    // From here the old worker cannot leave until release is set, so Shutdown returns with it
    // still running and both starts meet it.
    ASSERT_TRUE(WaitFor([&] { return worker.blocked.load(); }));
    EXPECT_TRUE(worker.Shutdown());

    auto first = std::async(std::launch::async, [&] { return worker.StartUp(); });
    std::this_thread::sleep_for(100ms);   // lets the first start reach its wait
    auto second = std::async(std::launch::async, [&] { return worker.StartUp(); });
    std::this_thread::sleep_for(50ms);
    worker.release = true;

    const bool done = first.wait_for(10s) == std::future_status::ready &&
                      second.wait_for(10s) == std::future_status::ready;
    // Without this, get() below could block forever and hang the run instead of reporting a
    // failure.
    if (!done)
        worker.Shutdown();   // frees a start that waits for a worker that never leaves
    // Exactly one start may succeed; the sum does not care which of the two it was.
    const int started = int(first.get()) + int(second.get());
    EXPECT_TRUE(done);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(record->maxConcurrentLoops, 1);
    // Turned on only now, so that the last Shutdown waits and the loop count is final: the
    // original worker plus one restart.
    worker.ExitGracefully(true);
    worker.Shutdown();
    EXPECT_EQ(record->loopsEntered, 2);
}

// The documented way for a derived destructor: the worker has finished its
// pass before the object's members die, even without exit-gracefully.
TEST_F(ActiveObject, DestructionJoinsAWorkerStillInItsPass)
{
    // Allocated on the heap so the test decides when destruction begins, here right after release
    // while the worker is in its extra 20 ms.
    auto* worker = new Worker(record);
    ASSERT_TRUE(worker->StartUp());
    ASSERT_TRUE(worker->AddMessageToQueue(Message(kBlock)));
    ASSERT_TRUE(WaitFor([&] { return worker->blocked.load(); }));
    EXPECT_TRUE(worker->Shutdown());   // returns while the command still runs
    EXPECT_EQ(record->loopsLeft, 0);
    worker->release = true;
    delete worker;
    // Read with no wait: the delete itself must have joined the worker. The record is still valid
    // because the fixture shares it.
    EXPECT_EQ(record->loopsLeft, 1);
}

// The base destructor joins too and frees what was never run.
TEST_F(ActiveObject, DestructorFreesQueuedMessages)
{
    // Bytes in use on the malloc heap. Leaked messages would add at least 1000 times their size,
    // so the limit of a quarter of that leaves room for unrelated allocations yet catches a leak
    // of them all.
    const size_t before = mallinfo2().uordblks;
    {
        Worker worker(record, false);
        worker.SetSelectedProcessSleepTime(VRXActiveObject::sleep10Millisecond);
        ASSERT_TRUE(worker.StartUp());
        ASSERT_TRUE(WaitFor([&] { return worker.GetThreadRunning(); }));
        EXPECT_TRUE(worker.Shutdown());
        // The loop must be over before the messages are added, or some would be run instead of
        // left queued. It also means no override is in use when Worker, which does not join here,
        // is destroyed.
        ASSERT_TRUE(WaitFor([&] { return record->loopsLeft == 1; }));
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(worker.AddMessageToQueue(Message(1000 + i)));
    }
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 1000 * sizeof(VRXQueueMessage) / 4);
}

// With exit-gracefully on, Shutdown would wait for the worker to finish, but here the caller is
// that worker. It must return without waiting for itself and still run the hook once.
TEST_F(ActiveObject, ShutdownFromTheWorkerItselfDoesNotHang)
{
    Worker worker(record);
    worker.ExitGracefully(true);
    ASSERT_TRUE(worker.StartUp());
    ASSERT_TRUE(worker.AddMessageToQueue(Message(kShutdownFromWorker)));
    ASSERT_TRUE(WaitFor([&] { return record->loopsLeft == 1; }));
    EXPECT_FALSE(worker.GetThreadRunning());
    EXPECT_EQ(record->shutdownCalls, 1);
    // The next start joins the finished worker and runs again.
    ASSERT_TRUE(worker.StartUp());
    EXPECT_TRUE(worker.Shutdown());
    EXPECT_EQ(record->loopsEntered, 2);
}

// Each command encodes its producer and position: producer 2, item 5 is 30005, and 30005 / 10000 -
// 1 gives 2 while 30005 % 10000 gives 5. Order is required within a producer, not between
// producers.
TEST_F(ActiveObject, ManyProducersOneConsumer)
{
    Worker worker(record);
    worker.ExitGracefully(true);
    worker.SetSelectedProcessSleepTime(0ms);
    ASSERT_TRUE(worker.StartUp());
    constexpr int kProducers = 4, kEach = 200;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                worker.AddMessageToQueue(Message((p + 1) * 10000 + i));
        });
    for (auto& t : producers)
        t.join();
    // Waits for logged commands, not for an empty queue, since the last message leaves the queue
    // before it is logged.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(record->mutex);
        return record->commands.size() == kProducers * kEach;
    }));
    EXPECT_TRUE(worker.Shutdown());

    std::lock_guard<std::mutex> lock(record->mutex);
    std::vector<int> next(kProducers, 0);
    for (uint32_t c : record->commands) {
        const int p = c / 10000 - 1;
        ASSERT_TRUE(p >= 0 && p < kProducers) << c;
        EXPECT_EQ(static_cast<int>(c % 10000), next[p]) << "producer " << p;
        // Set from the command just seen, so a single gap is reported once and does not fail all
        // later items of that producer.
        next[p] = c % 10000 + 1;
    }
}

// CommandAllowed takes an unsigned char, so 0x1234 is judged by its low byte 0x34 and accepted,
// and it is also delivered as 0x34. A null pointer with length 0 is accepted and arrives as an
// empty payload.
TEST_F(ActiveObject, SingleQueueAsksCommandAllowed)
{
    Worker worker(record);
    worker.ExitGracefully(true);
    worker.allowedCommand = 0x34;
    const char bytes[] = {'a', 'b', 'c'};
    EXPECT_FALSE(worker.AddMessageToSingleQueue(0x35, bytes, 3));
    EXPECT_TRUE(worker.AddMessageToSingleQueue(0x1234, bytes, 3));
    EXPECT_TRUE(worker.AddMessageToSingleQueue(0x34, "path/to/file"));
    EXPECT_TRUE(worker.AddMessageToSingleQueue(0x34, nullptr, 0));
    // The queue is still drained below, which shows that the release undoes the lock.
    worker.GetMessageToQueueLock();
    worker.ReleaseMessageToQueueLock();

    ASSERT_TRUE(worker.StartUp());
    ASSERT_TRUE(WaitFor([&] { return worker.QueueEmpty() && record->passes > 3; }));
    EXPECT_TRUE(worker.Shutdown());
    std::lock_guard<std::mutex> lock(record->mutex);
    EXPECT_EQ(record->commands, (std::vector<uint32_t>{0x34, 0x34, 0x34}));
    EXPECT_EQ(record->payloads, (std::vector<std::string>{"abc", "path/to/file", ""}));
}

std::vector<std::string> g_events;
// Copies the text into a string, so stored events do not depend on the sender's buffer.
void CollectEvent(const char* text) { g_events.emplace_back(text); }

TEST(ActiveObjectEvents, DateStampedAndCutTo500Bytes)
{
    g_events.clear();
    VRXActiveObject::FlagEvent("dropped without a callback");
    EXPECT_TRUE(g_events.empty());

    VRXActiveObject::SetEventCallback(&CollectEvent);
    VRXActiveObject::FlagEvent("worker started");
    VRXActiveObject::FlagEvent(std::string(1000, 'x').c_str());
    // The callback is shared by the whole class, so it is removed again; the event after it must
    // not add a third entry.
    VRXActiveObject::SetEventCallback(nullptr);
    VRXActiveObject::FlagEvent("dropped again");

    ASSERT_EQ(g_events.size(), 2u);
    // "dd.mm.yyyy hh:mm:ss:mmm " is 24 characters.
    EXPECT_EQ(g_events[0].size(), 24u + std::strlen("worker started"));
    EXPECT_EQ(g_events[0].substr(24), "worker started");
    // The 24-character stamp and 1000 x's would make 1024 characters. The cut leaves 499, which
    // with the closing zero fills 500 bytes, so 475 x's remain.
    EXPECT_EQ(g_events[1].size(), 499u);
}

} // namespace
