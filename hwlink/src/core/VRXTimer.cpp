#include "core/VRXTimer.h"

#include <cstdio>
#include <ctime>

namespace HwLink {

namespace {

int64_t ClockMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Monotonic milliseconds, anchored once to the wall clock so that a timer
// that was never reset reads like it always did (a start of 0 lies far in
// the past). After the anchor, wall-clock steps no longer enter.
uint32_t NowMs()
{
    static const int64_t anchor = ClockMs(CLOCK_REALTIME) - ClockMs(CLOCK_MONOTONIC);
    return static_cast<uint32_t>(ClockMs(CLOCK_MONOTONIC) + anchor);
}

} // namespace

VRXTimer::VRXTimer() = default;

VRXTimer::VRXTimer(uint32_t expirationMs) : _expiration(expirationMs) {}

VRXTimer::~VRXTimer() = default;

void VRXTimer::ResetTimer()
{
    _start = NowMs();
}

void VRXTimer::ResetTimerExpiration(uint32_t expirationMs)
{
    _expiration = expirationMs;
}

bool VRXTimer::CheckTimerExpired() const
{
    return static_cast<uint32_t>(NowMs() - _start) > _expiration;
}

bool VRXTimer::CheckAndReset()
{
    const uint32_t now = NowMs();
    if (static_cast<uint32_t>(now - _start) > _expiration) {
        _start = now;
        return true;
    }
    return false;
}

uint32_t VRXTimer::GetElapsedTimeMs() const
{
    return static_cast<uint32_t>(NowMs() - _start);
}

void VRXTimer::GetElapsedTimeSpec(TimeSpec* elapsed) const
{
    if (!elapsed)
        return;
    const uint32_t ms = GetElapsedTimeMs();
    elapsed->tv_sec = static_cast<int32_t>(ms / 1000);
    elapsed->tv_nsec = static_cast<int32_t>((ms % 1000) * 1000000);
}

const char* VRXTimer::GetDateString()
{
    // One buffer per thread: every event text of every thread is stamped.
    thread_local char buffer[500];
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t seconds = ts.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d:%03d ",
                  local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ts.tv_nsec / 1000000));
    return buffer;
}

} // namespace HwLink
