// Millisecond interval timer and the date stamp of event texts.
#pragma once

#include "core/VRXTypes.h"

#include <cstdint>

namespace HwLink {

// Intervals are measured on a monotonic clock, so a step of the wall clock
// neither expires nor stretches a running timer. Readings are 32-bit
// milliseconds and differences are unsigned, so they stay right across the
// 32-bit wrap (about 49.7 days).
class VRXTimer {
public:
    VRXTimer();
    explicit VRXTimer(uint32_t expirationMs);
    virtual ~VRXTimer();

    VRXTimer(const VRXTimer&) = default;
    VRXTimer& operator=(const VRXTimer&) = default;

    // Start := now.
    void ResetTimer();
    void ResetTimerExpiration(uint32_t expirationMs);

    // True when more than the interval has passed since the start.
    bool CheckTimerExpired() const;
    // As CheckTimerExpired; when true the timer also restarts.
    bool CheckAndReset();

    uint32_t GetElapsedTimeMs() const;
    // The elapsed time as seconds and nanoseconds (millisecond resolution).
    void GetElapsedTimeSpec(TimeSpec* elapsed) const;

    // Local wall-clock time as "dd.mm.yyyy hh:mm:ss:mmm " in a 500-byte
    // buffer of the calling thread; the thread's next call rewrites it.
    static const char* GetDateString();

private:
    uint32_t _start = 0;
    uint32_t _expiration = 1;
};

} // namespace HwLink
