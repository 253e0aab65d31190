/*
 * Hands out random numbers from one engine shared by the process. Both draws take the mutex, then
 * check the process id so that the engine is seeded before its first use and again after a fork.
 */
#include "platform/RandomGenerator.h"

#include <unistd.h>

namespace HwLink {
namespace Platform {

RandomGenerator& RandomGenerator::Instance()
{
    static RandomGenerator instance;
    return instance;
}

void RandomGenerator::seedForThisProcess()
{
    const long pid = static_cast<long>(::getpid());
    if (_seededBy == pid)
        return;
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), static_cast<unsigned>(pid)};
    _engine.seed(seed);
    _seededBy = pid;
}

uint32_t RandomGenerator::Next()
{
    std::lock_guard<std::mutex> hold(_mutex);
    seedForThisProcess();
    return static_cast<uint32_t>(_engine());
}

uint32_t RandomGenerator::Below(uint32_t bound)
{
    if (bound == 0)
        return 0;
    // The distribution includes both ends, hence bound - 1; bound 0 would wrap, so it has returned
    // already.
    std::uniform_int_distribution<uint32_t> pick(0, bound - 1);
    std::lock_guard<std::mutex> hold(_mutex);
    seedForThisProcess();
    return pick(_engine);
}

} // namespace Platform
} // namespace HwLink
