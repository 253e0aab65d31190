// Small helpers of the tests that talk to the port mapper and to devices on
// loopback: whether a port mapper answers, bounded waits, dotted addresses
// and firmware images with a valid header.
#pragma once

#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "files/VRXFirmwareImage.h"

namespace LoopbackTest {

// True when a port mapper answers on 127.0.0.1 (asked once).
inline bool PortmapperAvailable()
{
    static const bool available = [] {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port mapper's own program answers GETPORT for itself.
        return pmap_getport(&address, PMAPPROG, PMAPVERS, IPPROTO_TCP) != 0;
    }();
    return available;
}

// Polls the condition every interval up to the bound.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10),
                    std::chrono::milliseconds interval = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// IPv4 in network order from dotted text (0 when it does not parse).
inline uint32_t Address(const char* dotted)
{
    in_addr parsed{};
    inet_pton(AF_INET, dotted, &parsed);
    return parsed.s_addr;
}

// A firmware image of the given data length with a valid header.
inline std::vector<char> Image(uint32_t dataLength)
{
    std::vector<char> image(HwLink::VRXFirmwareImageHeader::Size + dataLength);
    for (uint32_t i = 0; i < dataLength; ++i)
        image[HwLink::VRXFirmwareImageHeader::Size + i] = char(i * 7 + 3);
    HwLink::SealFirmwareImage(reinterpret_cast<uint8_t*>(image.data()), dataLength);
    return image;
}

} // namespace LoopbackTest
