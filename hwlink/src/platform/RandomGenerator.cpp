#include "platform/RandomGenerator.h"

namespace HwLink {
namespace Platform {

RandomGenerator& RandomGenerator::Instance()
{
    static RandomGenerator instance;
    return instance;
}

RandomGenerator::RandomGenerator()
{
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    _engine.seed(seed);
}

uint32_t RandomGenerator::Next()
{
    std::lock_guard<std::mutex> hold(_mutex);
    return static_cast<uint32_t>(_engine());
}

uint32_t RandomGenerator::Below(uint32_t bound)
{
    if (bound == 0)
        return 0;
    std::uniform_int_distribution<uint32_t> pick(0, bound - 1);
    std::lock_guard<std::mutex> hold(_mutex);
    return pick(_engine);
}

} // namespace Platform
} // namespace HwLink
