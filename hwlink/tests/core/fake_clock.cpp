/*
 * Replaces clock_gettime for the whole executable, with atomics so any thread may read the clock
 * while a test changes it. A frozen monotonic reading is built from the stored value alone; other
 * calls go to the kernel, and a successful wall-clock reading then gets the offset.
 */
#include "fake_clock.h"

#include <atomic>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<int64_t> g_wallOffset{0};
std::atomic<bool> g_frozen{false};
std::atomic<int64_t> g_frozenValue{0};

// Division truncates toward zero, so a negative total leaves negative nanoseconds: -1 gives 0 s
// and -1 ns, which becomes -1 s and 999999999 ns.
void AddNs(timespec* ts, int64_t ns)
{
    int64_t total = static_cast<int64_t>(ts->tv_sec) * 1000000000 + ts->tv_nsec + ns;
    ts->tv_sec = static_cast<time_t>(total / 1000000000);
    ts->tv_nsec = static_cast<long>(total % 1000000000);
    if (ts->tv_nsec < 0) {
        ts->tv_nsec += 1000000000;
        --ts->tv_sec;
    }
}
} // namespace

namespace FakeClock {
void SetWallOffsetNs(int64_t offset) { g_wallOffset = offset; }
void FreezeMonotonicNs(int64_t value)
{
    // Stored before the flag, so a reader that sees the flag turn true also sees this value.
    g_frozenValue = value;
    g_frozen = true;
}
void Reset()
{
    g_wallOffset = 0;
    g_frozen = false;
}
} // namespace FakeClock

extern "C" int clock_gettime(clockid_t clock, timespec* ts) noexcept
{
    const bool monotonic = clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_COARSE ||
                           clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_BOOTTIME;
    if (monotonic && g_frozen) {
        ts->tv_sec = 0;
        ts->tv_nsec = 0;
        AddNs(ts, g_frozenValue);
        return 0;
    }
    // The raw system call is needed because calling clock_gettime here would recurse into this
    // function.
    const int rc = static_cast<int>(syscall(SYS_clock_gettime, clock, ts));
    if (rc == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        AddNs(ts, g_wallOffset);
    return rc;
}
