// A request for a 1 ms scheduler tick while the object lives. Linux timers
// and sleeps already resolve well below a millisecond, so the request
// itself changes nothing; the count of live requests lets callers check
// that every raise is released.
#pragma once

namespace HwLink {
namespace Platform {

class TimerResolution {
public:
    explicit TimerResolution(unsigned milliseconds = 1);
    ~TimerResolution();
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

    unsigned milliseconds() const { return _milliseconds; }

    // Requests alive in the process.
    static int activeRequests();

private:
    unsigned _milliseconds;
};

} // namespace Platform
using Platform::TimerResolution;
} // namespace HwLink
