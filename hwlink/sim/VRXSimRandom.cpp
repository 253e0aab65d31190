#include "sim/VRXSimRandom.h"

#include <atomic>

namespace HwLink {

namespace {

constexpr uint64_t kStep = 0x9E3779B97F4A7C15ull;

std::atomic<uint64_t> state{VRXSimRandom::DEFAULT_SEED};

} // namespace

void VRXSimRandom::Seed(uint64_t seed)
{
    state.store(seed);
}

uint32_t VRXSimRandom::Next()
{
    // A counter moved atomically and mixed (splitmix64): every thread gets
    // a value of its own without a lock.
    uint64_t z = state.fetch_add(kStep) + kStep;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return uint32_t(z >> 33);
}

} // namespace HwLink
