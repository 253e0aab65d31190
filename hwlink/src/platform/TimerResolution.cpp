/*
 * Keeps an atomic count of live TimerResolution objects, raised on construction and lowered on
 * destruction; a requested 0 is stored as 1 millisecond.
 */
#include "platform/TimerResolution.h"

#include <atomic>

namespace HwLink {
namespace Platform {

namespace {
std::atomic<int> requests{0};
}

TimerResolution::TimerResolution(unsigned milliseconds) : _milliseconds(milliseconds ? milliseconds : 1)
{
    requests.fetch_add(1);
}

TimerResolution::~TimerResolution()
{
    requests.fetch_sub(1);
}

int TimerResolution::activeRequests()
{
    return requests.load();
}

} // namespace Platform
} // namespace HwLink
