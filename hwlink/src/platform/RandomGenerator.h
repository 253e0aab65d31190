// The library's own pseudo-random numbers: one Mersenne Twister seeded from
// the system's entropy source, shared behind a mutex. Use it instead of the
// process-wide C generator, which other code in the process may reseed.
// A forked child reseeds on its first draw, so it never repeats its
// parent's numbers (transaction ids, random ports).
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace HwLink {
namespace Platform {

class RandomGenerator {
public:
    // The process-wide instance; safe from any thread.
    static RandomGenerator& Instance();

    // A uniformly distributed 32-bit value.
    uint32_t Next();
    // A uniformly distributed value in [0, bound); 0 when bound is 0.
    uint32_t Below(uint32_t bound);

    RandomGenerator(const RandomGenerator&) = delete;
    RandomGenerator& operator=(const RandomGenerator&) = delete;

private:
    RandomGenerator() = default;
    // Seeds when the calling process has not seeded yet; the mutex is held.
    void seedForThisProcess();

    std::mutex _mutex;
    std::mt19937 _engine;
    long _seededBy = -1;
};

} // namespace Platform
} // namespace HwLink
