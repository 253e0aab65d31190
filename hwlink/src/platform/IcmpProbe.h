// ICMP echo ("ping") probe. A host counts as reachable only when an echo
// reply with our identifier and sequence arrives from the address probed.
// A raw socket is tried first; where the system refuses it, the
// unprivileged ICMP datagram socket (allowed by net.ipv4.ping_group_range).
#pragma once

#include <cstddef>
#include <cstdint>

namespace HwLink {
namespace Platform {

enum class IcmpSocketKind { Raw, Datagram };

enum class EchoOutcome {
    Reply,          // the matching reply came
    NoReply,        // nothing matching within the time-out
    SocketRefused,  // no ICMP socket of that kind may be opened
    SendFailed,     // the request could not be sent
};

struct EchoResult {
    EchoOutcome outcome = EchoOutcome::NoReply;
    int error = 0; // socket error code (WinErrors) of a refused socket or failed send
    IcmpSocketKind kind = IcmpSocketKind::Raw;
};

constexpr size_t kEchoLength = 8;

// The 16-bit ones'-complement sum of the bytes, complemented.
uint16_t InternetChecksum(const uint8_t* data, size_t length);
// An 8-byte echo request (type 8, code 0) with its checksum.
void BuildEchoRequest(uint8_t packet[kEchoLength], uint16_t id, uint16_t sequence);
// True when the datagram is the echo reply to our request: from the target,
// type 0 code 0, same identifier and sequence. Raw sockets deliver the IPv4
// header in front (withIpHeader); datagram sockets do not. Addresses in
// network byte order.
bool IsMatchingEchoReply(const uint8_t* data, size_t length, bool withIpHeader,
                         uint32_t sender, uint32_t target, uint16_t id, uint16_t sequence);

// One echo request over a socket of the given kind; waits at most timeoutMs.
EchoResult SendEcho(IcmpSocketKind kind, uint32_t target, int timeoutMs);
// The raw socket, then the datagram socket when the raw one is refused.
EchoResult Echo(uint32_t target, int timeoutMs);

} // namespace Platform
} // namespace HwLink
