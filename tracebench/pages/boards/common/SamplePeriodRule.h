// How often a board page's data model takes a sample: at the board's
// averaging period p when that is at least the update interval t, or when
// the board buffers contiguous data (trigger points neither 0 nor -1) and
// so delivers every sample; at t otherwise, so the model does not fill
// with repeats of one average.
#pragma once

#include <cstdint>

namespace Tracebench {

class SamplePeriodRule {
public:
    // Seconds between updates at the communication rate; 1 ms while the
    // rate is not known.
    static double UpdateInterval(float rate) { return rate > 0.0f ? 1.0 / double(rate) : 0.001; }
    // Seconds per sample.
    static double Period(double averagingPeriod, int32_t triggerPoints, double interval)
    {
        if (averagingPeriod >= interval || (triggerPoints != 0 && triggerPoints != -1))
            return averagingPeriod;
        return interval;
    }
};

} // namespace Tracebench
