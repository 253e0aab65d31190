#include "sim/VRXSimRandom.h"

#include <atomic>

namespace HwLink {

namespace {

constexpr uint64_t kStep = 0x9E3779B97F4A7C15ull;

// A counter moved atomically and mixed (splitmix64): every thread gets
// values of its own without a lock.
std::atomic<uint64_t> state{VRXSimRandom::DEFAULT_SEED};

uint32_t mix(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return uint32_t(z >> 33);
}

} // namespace

void VRXSimRandom::Seed(uint64_t seed)
{
    state.store(seed);
}

uint32_t VRXSimRandom::Next()
{
    return mix(state.fetch_add(kStep) + kStep);
}

void VRXSimRandom::Fill(uint32_t* values, unsigned count)
{
    uint64_t z = state.fetch_add(kStep * count);
    for (unsigned i = 0; i < count; ++i) {
        z += kStep;
        values[i] = mix(z);
    }
}

} // namespace HwLink
