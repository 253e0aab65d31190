// Clocks a test gives a device page (VRXHardwareManager::SetTiming) before
// it starts it: time that moves only when the page pauses or the test says
// so, and pauses that last until the page stops.
#pragma once

#include "framework/PageTiming.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace TestSupport {

// A pause returns at once (after a yield) and moves the clock by its
// length, unless the page stops.
class FakeTiming : public Tracebench::PageTiming {
public:
    explicit FakeTiming(uint32_t start = 1000) : _now(start) {}
    uint32_t NowMs() const override { return _now.load(); }
    bool Pause(std::chrono::milliseconds duration, Tracebench::PageStopSignal& stop) override
    {
        _now += uint32_t(duration.count());
        ++_pauses;
        const int real = _realPauseMs.load();
        if (real > 0)
            return !stop.WaitFor(std::chrono::milliseconds(real));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !stop.Raised();
    }
    void Advance(uint32_t milliseconds) { _now += milliseconds; }
    void Set(uint32_t milliseconds) { _now = milliseconds; }
    // A real pause lets the device side answer while the page waits.
    void SetRealPause(int milliseconds) { _realPauseMs = milliseconds; }
    int pauses() const { return _pauses.load(); }

private:
    std::atomic<uint32_t> _now;
    std::atomic<int> _pauses{0};
    std::atomic<int> _realPauseMs{0};
};

// A pause that only the page's stop ends.
class EndlessPauses : public Tracebench::PageTiming {
public:
    bool Pause(std::chrono::milliseconds, Tracebench::PageStopSignal& stop) override
    {
        ++_pausing;
        stop.WaitFor(std::chrono::hours(1));
        return false;
    }
    bool pausing() const { return _pausing.load() > 0; }

private:
    std::atomic<int> _pausing{0};
};

} // namespace TestSupport
