// The clock and the pauses a device page runs on. Pages measure intervals
// (status rate, watchdog, firmware countdown) on a monotonic millisecond
// clock and make their long waits through Pause, which a stop ends at
// once. Tests give a page a timing of their own before they start it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Tracebench {

// What ends a page's pauses: set while the page stops, cleared when it
// starts again.
class PageStopSignal {
public:
    void Raise();
    void Clear();
    bool Raised() const;
    // Waits up to duration; true when the signal ended the wait.
    bool WaitFor(std::chrono::milliseconds duration);

private:
    mutable std::mutex _lock;
    std::condition_variable _raised;
    bool _on = false;
};

class PageTiming {
public:
    virtual ~PageTiming() = default;
    // Milliseconds of a monotonic clock; the value wraps at 2^32, so
    // intervals are unsigned differences.
    virtual uint32_t NowMs() const;
    // Waits duration or until the page stops; false when it stopped.
    virtual bool Pause(std::chrono::milliseconds duration, PageStopSignal& stop);
};

// The monotonic clock and the real pauses, shared by every page that was
// given no other timing.
PageTiming& RealPageTiming();

// A watchdog on a page's clock: expired when more than its interval has
// passed since its last reset.
class PageWatchdog {
public:
    void Reset(const PageTiming& timing) { _start = timing.NowMs(); }
    void SetInterval(uint32_t milliseconds) { _interval = milliseconds; }
    uint32_t interval() const { return _interval; }
    bool Expired(const PageTiming& timing) const { return uint32_t(timing.NowMs() - _start) > _interval; }

private:
    uint32_t _start = 0;
    uint32_t _interval = 1;
};

} // namespace Tracebench
