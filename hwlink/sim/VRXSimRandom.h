// The pseudo-random numbers of the simulators: one generator of the
// library's own (not the C library's rand(), whose state any code of the
// process may move), so that a test or a benchmark that sets the seed gets
// the same numbers every run. Safe to call from every simulator thread;
// the sequence is reproducible while one thread draws.
#pragma once

#include <cstdint>

namespace HwLink {

class VRXSimRandom {
public:
    static constexpr uint64_t DEFAULT_SEED = 1;
    // The largest value Next gives (31 bits, as a C rand() of glibc).
    static constexpr uint32_t MAX = 0x7FFFFFFFu;

    // Starts the sequence again from the seed.
    static void Seed(uint64_t seed);
    // The next value, 0 to MAX.
    static uint32_t Next();
    // The next count values, as count calls of Next would give them while
    // no other thread draws, with one step of the shared state.
    static void Fill(uint32_t* values, unsigned count);
};

} // namespace HwLink
