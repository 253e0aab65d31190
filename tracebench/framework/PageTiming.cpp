/*
 * Implements the flag that ends a page's waits and the steady clock that pages measure by; a
 * raised flag stays up until Clear, so later waits end at once too.
 */
#include "framework/PageTiming.h"

namespace Tracebench {

void PageStopSignal::Raise()
{
    {
        std::lock_guard<std::mutex> hold(_lock);
        _on = true;
    }
    _raised.notify_all();
}

void PageStopSignal::Clear()
{
    std::lock_guard<std::mutex> hold(_lock);
    _on = false;
}

bool PageStopSignal::Raised() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _on;
}

bool PageStopSignal::WaitFor(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> hold(_lock);
    // The predicate keeps a spurious wakeup from ending the wait early.
    return _raised.wait_for(hold, duration, [this] { return _on; });
}

uint32_t PageTiming::NowMs() const
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool PageTiming::Pause(std::chrono::milliseconds duration, PageStopSignal& stop)
{
    return !stop.WaitFor(duration);
}

PageTiming& RealPageTiming()
{
    static PageTiming timing;
    return timing;
}

} // namespace Tracebench
