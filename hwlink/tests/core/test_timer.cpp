/*
 * Tests timers against a monotonic clock that stands still except when a test moves it, so expiry
 * can be checked to the millisecond without sleeping. Other tests step the wall clock, which only
 * the date stamp may follow, and check the stamp's format and its per-thread buffer. The fixture
 * keeps the frozen time in _base and must restore the clocks after each test because they are
 * shared by the whole executable.
 */
#include "core/VRXTimer.h"

#include "fake_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

using namespace HwLink;

namespace {

constexpr int64_t kMs = 1000000;

class TimerClock : public ::testing::Test {
protected:
    void TearDown() override { FakeClock::Reset(); }

    // Freezes the monotonic clock so that the timers read `reading` ms.
    void FreezeAtReading(uint32_t reading)
    {
        FakeClock::FreezeMonotonicNs(_base);
        const uint32_t now = VRXTimer().GetElapsedTimeMs();   // start 0: the raw reading
        // The unsigned difference wraps, so the clock moves only forward. If the reading is
        // 1000000 and 5000 is wanted, it advances by 4293972296 ms, after which the 32-bit reading
        // is 5000.
        _base += static_cast<int64_t>(static_cast<uint32_t>(reading - now)) * kMs;
        FakeClock::FreezeMonotonicNs(_base);
    }
    void Advance(int64_t ms)
    {
        _base += ms * kMs;
        FakeClock::FreezeMonotonicNs(_base);
    }

    // Frozen time in nanoseconds, starting at 1000 s.
    int64_t _base = 1000 * 1000 * kMs;
};

// At exactly 100 ms a 100 ms timer has not expired; at 101 ms it has. CheckAndReset restarts the
// timer only when it reports expiry.
TEST_F(TimerClock, ExpiresStrictlyAfterTheInterval)
{
    FreezeAtReading(5000);
    VRXTimer timer(100);
    timer.ResetTimer();
    Advance(100);
    EXPECT_FALSE(timer.CheckTimerExpired());
    EXPECT_FALSE(timer.CheckAndReset());
    Advance(1);
    EXPECT_TRUE(timer.CheckTimerExpired());
    EXPECT_TRUE(timer.CheckAndReset());
    EXPECT_EQ(timer.GetElapsedTimeMs(), 0u);
    EXPECT_FALSE(timer.CheckTimerExpired());

    // Replaces the interval and restarts: 300 ms would exceed the old 100 but not the new 500.
    timer.ResetTimerExpiration(500);
    Advance(300);
    EXPECT_FALSE(timer.CheckTimerExpired());

    // The copy takes over the running start time as well as the interval, so it reads 300 + 201 =
    // 501 ms.
    VRXTimer copy = timer;
    Advance(201);
    EXPECT_TRUE(copy.CheckTimerExpired());
    EXPECT_EQ(copy.GetElapsedTimeMs(), 501u);
}

TEST_F(TimerClock, ElapsedTimeSpec)
{
    struct Case { uint32_t ms; int32_t sec; int32_t nsec; };
    // Whole seconds and the rest are split: 2345 ms gives 2 s and 345 * 1000000 ns.
    const Case cases[] = {{2345, 2, 345000000}, {0, 0, 0}, {999, 0, 999000000}, {60000, 60, 0}};
    for (const Case& c : cases) {
        FreezeAtReading(123456);
        VRXTimer timer;
        timer.ResetTimer();
        Advance(c.ms);
        TimeSpec elapsed;
        timer.GetElapsedTimeSpec(&elapsed);
        EXPECT_EQ(elapsed.tv_sec, c.sec) << c.ms;
        EXPECT_EQ(elapsed.tv_nsec, c.nsec) << c.ms;
    }
    VRXTimer().GetElapsedTimeSpec(nullptr);
}

TEST_F(TimerClock, IntervalsStayRightAcrossThe32BitWrap)
{
    // Starts 40 ms before the 32-bit reading wraps to 0. After 100 ms it reads 60, and the
    // unsigned difference from the start is still 100. Comparing the raw readings instead would go
    // wrong.
    FreezeAtReading(0xFFFFFFFFu - 39);
    VRXTimer longTimer(1000);
    VRXTimer shortTimer(60);
    longTimer.ResetTimer();
    shortTimer.ResetTimer();
    Advance(100);
    EXPECT_EQ(longTimer.GetElapsedTimeMs(), 100u);
    EXPECT_FALSE(longTimer.CheckTimerExpired());
    EXPECT_TRUE(shortTimer.CheckTimerExpired());
    TimeSpec elapsed;
    longTimer.GetElapsedTimeSpec(&elapsed);
    EXPECT_EQ(elapsed.tv_sec, 0);
    EXPECT_EQ(elapsed.tv_nsec, 100000000);
}

// A step of the wall clock (NTP, the user) must neither expire nor stretch
// running timers, while the date stamp follows the wall clock.
TEST_F(TimerClock, WallClockStepDoesNotReachTimers)
{
    // One day forward, one hour back and 400 days forward. The monotonic clock is not frozen here,
    // so the 2000 ms interval leaves room for the time the checks themselves take.
    const int64_t steps[] = {86400LL * 1000 * kMs, -3600LL * 1000 * kMs, 400LL * 86400 * 1000 * kMs};
    for (int64_t step : steps) {
        VRXTimer timer(2000);
        timer.ResetTimer();
        // Taken before the offset is set, so the expected date is computed from the unshifted time
        // plus the step.
        const time_t before = time(nullptr);
        FakeClock::SetWallOffsetNs(step);

        EXPECT_FALSE(timer.CheckTimerExpired()) << step;
        EXPECT_LT(timer.GetElapsedTimeMs(), 2000u) << step;

        // The stamp shows the stepped date (also proves the step took effect).
        const time_t stepped = before + static_cast<time_t>(step / (1000 * kMs));
        tm local{};
        localtime_r(&stepped, &local);
        char expected[40];
        std::snprintf(expected, sizeof expected, "%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                      local.tm_year + 1900);
        EXPECT_EQ(std::string(VRXTimer::GetDateString()).substr(0, 10), expected) << step;
        // Cleared so that the next round again starts from the real time.
        FakeClock::SetWallOffsetNs(0);
    }
}

TEST(DateString, FormatAndPerThreadBuffer)
{
    const std::regex format(R"(^\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}:\d{2}:\d{3} $)");
    const char* mine = VRXTimer::GetDateString();
    EXPECT_TRUE(std::regex_match(mine, format)) << mine;
    const std::string saved = mine;

    const char* theirs = nullptr;
    std::string theirText;
    std::thread other([&] {
        theirs = VRXTimer::GetDateString();
        // The text is copied inside the thread, because its buffer may not outlive it. After the
        // join, theirs is only compared as an address.
        theirText = theirs;
    });
    other.join();
    EXPECT_NE(theirs, mine);
    EXPECT_TRUE(std::regex_match(theirText, format)) << theirText;
    EXPECT_EQ(saved, mine);   // the other thread's call left this thread's buffer alone
}

} // namespace
