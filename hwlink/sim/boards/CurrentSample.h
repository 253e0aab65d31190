// The simulated current of the electrometer boards' samples.
#pragma once

#include <cstdint>

namespace HwLink {

// ((r mod 8192) + channel - 100) × 1e-5 for a pseudo-random r of 0 to
// 32767, so it runs from -0.001 upwards and is negative for small r.
inline float SimulatedCurrent(uint32_t r, int channel)
{
    return float((int(r % 8192) + channel - 100) * 0.00001);
}

} // namespace HwLink
