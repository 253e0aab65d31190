/*
 * Picks a local port by drawing an index into a table of allowed candidates, which is built once,
 * on the first call.
 */
#include "platform/RandomPort.h"

#include "platform/RandomGenerator.h"

#include <vector>

namespace HwLink {
namespace Platform {

uint16_t RandomPortCandidate(uint32_t k)
{
    // The highest candidate is 40020 + 20 * 999 = 60000, so the sum fits in 16 bits.
    return static_cast<uint16_t>((kRandomPortBase + kRandomPortStep * (k % kRandomPortSlots)) % 65536u);
}

bool IsUpdatePathPort(uint16_t port)
{
    return (port >= 55555 && port <= 55564) || (port >= 60000 && port <= 60499);
}

uint16_t RandomLocalPort()
{
    // Drawing from the allowed slots only keeps the choice uniform and bounded.
    static const std::vector<uint16_t> allowed = [] {
        std::vector<uint16_t> ports;
        for (uint32_t k = 0; k < kRandomPortSlots; ++k) {
            uint16_t port = RandomPortCandidate(k);
            // Slots 777 (55560) and 999 (60000) drop out, which leaves 998 ports.
            if (!IsUpdatePathPort(port))
                ports.push_back(port);
        }
        return ports;
    }();
    return allowed[RandomGenerator::Instance().Below(static_cast<uint32_t>(allowed.size()))];
}

} // namespace Platform
} // namespace HwLink
