/*
 * Tests two guards that hold a setting for as long as they exist: a timer resolution request and a
 * raised nice value. Both act in the constructor and must be undone by the destructor, so each
 * test records the state first, checks it inside an inner scope and compares again after it. The
 * priority test keeps a second thread parked on a condition variable meanwhile, since nice values
 * belong to single threads on Linux.
 */
#include "platform/ProcessPriority.h"
#include "platform/TimerResolution.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace HwLink;

namespace {

int NiceOf(long thread)
{
    // Linux accepts a thread id here and answers for that thread alone.
    return getpriority(PRIO_PROCESS, id_t(thread));
}

} // namespace

TEST(SystemPlatformLayer, TimerResolutionCountsItsRequests)
{
    const int before = TimerResolution::activeRequests();
    {
        TimerResolution one;
        TimerResolution two(5);
        EXPECT_EQ(one.milliseconds(), 1u);
        EXPECT_EQ(two.milliseconds(), 5u);
        EXPECT_EQ(TimerResolution::activeRequests(), before + 2);
    }
    EXPECT_EQ(TimerResolution::activeRequests(), before);
}

// Raised or not (that needs the privilege), every thread gets its old
// nice value back.
TEST(SystemPlatformLayer, ProcessPriorityIsRestored)
{
    const long self = syscall(SYS_gettid);
    const int before = NiceOf(self);
    long workerId = 0;
    bool stop = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker([&] {
        std::unique_lock<std::mutex> guard(lock);
        workerId = syscall(SYS_gettid);
        changed.notify_all();
        // Waiting releases the mutex, so the main thread can read the id while the worker stays
        // alive.
        changed.wait(guard, [&] { return stop; });
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate also covers a worker that stored its id and notified before this wait
        // began.
        changed.wait(guard, [&] { return workerId != 0; });
    }
    const int workerBefore = NiceOf(workerId);
    {
        ProcessPriority priority;
        EXPECT_EQ(priority.previous(), before);
        if (priority.raised()) {
            EXPECT_EQ(NiceOf(self), ProcessPriority::kHighNice);
            // The nice value is per thread: the others are raised too.
            EXPECT_EQ(NiceOf(workerId), ProcessPriority::kHighNice);
        } else {
            EXPECT_EQ(NiceOf(self), before);
        }
    }
    EXPECT_EQ(NiceOf(self), before);
    EXPECT_EQ(NiceOf(workerId), workerBefore);
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    changed.notify_all();
    worker.join();
}
