// Local port chosen when a socket is given port 0: 40020 + 20 * k for k in
// 0..999, never one of the PC's datagram update ports (discovery 55555-55564,
// data receivers 60000-60499), which the update path must be able to bind.
#pragma once

#include <cstdint>

namespace HwLink {
namespace Platform {

constexpr uint16_t kRandomPortBase = 40020;
constexpr uint16_t kRandomPortStep = 20;
constexpr uint32_t kRandomPortSlots = 1000;

// The candidate port of slot k (k taken modulo 1000).
uint16_t RandomPortCandidate(uint32_t k);
// True for the ports the datagram update path listens on.
bool IsUpdatePathPort(uint16_t port);
// A candidate port outside the update ranges, drawn from RandomGenerator.
uint16_t RandomLocalPort();

} // namespace Platform
} // namespace HwLink
