/*
 * Asks an IPv4 address for an ICMP echo and reports whether a matching reply came in time. Echo
 * tries a raw socket and turns to a datagram socket only when the raw one is refused; SendEcho
 * does one probe on either kind. It sends one packet from BuildEchoRequest, then passes what it
 * receives to IsMatchingEchoReply until a datagram fits, an error ends the wait, or the time or
 * datagram limit runs out.
 */
#include "platform/IcmpProbe.h"

#include "platform/RandomGenerator.h"
#include "platform/WinErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace HwLink {
namespace Platform {

namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;
// Other ICMP traffic reaches a raw socket too; look at no more than this.
constexpr int kMaxDatagramsPerProbe = 64;

uint16_t ReadBig16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    int get() const { return _fd; }

private:
    int _fd;
};

} // namespace

// Adds the data as big-endian 16-bit words, folds the carries back in and returns the complement.
// Bytes 08 00 00 00 00 01 00 02 sum to 0x0803 and give 0xF7FC.
uint16_t InternetChecksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += ReadBig16(data + i);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (length & 1)
        sum += static_cast<uint32_t>(data[length - 1]) << 8;
    // One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t packet[kEchoLength], uint16_t id, uint16_t sequence)
{
    packet[0] = kEchoRequest;
    packet[1] = 0;
    // The checksum covers its own field, which must be zero while the sum is taken.
    packet[2] = packet[3] = 0;
    packet[4] = static_cast<uint8_t>(id >> 8);
    packet[5] = static_cast<uint8_t>(id);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    uint16_t sum = InternetChecksum(packet, kEchoLength);
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);
}

bool IsMatchingEchoReply(const uint8_t* data, size_t length, bool withIpHeader,
                         uint32_t sender, uint32_t target, uint16_t id, uint16_t sequence)
{
    if (!data || sender != target)
        return false;
    if (withIpHeader) {
        if (length < 20 || (data[0] >> 4) != 4)
            return false;
        // The low four bits count 32-bit words, so 0x45 means 20 bytes; with IP options the ICMP
        // part starts later.
        size_t headerLength = static_cast<size_t>(data[0] & 0x0F) * 4;
        if (headerLength < 20 || length < headerLength + kEchoLength || data[9] != IPPROTO_ICMP)
            return false;
        data += headerLength;
        length -= headerLength;
    }
    if (length < kEchoLength)
        return false;
    return data[0] == kEchoReply && data[1] == 0 && ReadBig16(data + 4) == id &&
           ReadBig16(data + 6) == sequence;
}

EchoResult SendEcho(IcmpSocketKind kind, uint32_t target, int timeoutMs)
{
    EchoResult result;
    result.kind = kind;
    Descriptor fd(::socket(AF_INET, kind == IcmpSocketKind::Raw ? SOCK_RAW : SOCK_DGRAM, IPPROTO_ICMP));
    if (fd.get() < 0) {
        result.outcome = EchoOutcome::SocketRefused;
        result.error = LastSocketError();
        return result;
    }
    // 2500 ms becomes 2 s and 500000 us, as the microseconds must stay below a million.
    timeval sendLimit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);

    RandomGenerator& random = RandomGenerator::Instance();
    uint16_t id = static_cast<uint16_t>(random.Below(0xFFFF) + 1);
    uint16_t sequence = static_cast<uint16_t>(random.Next());
    uint8_t request[kEchoLength];
    BuildEchoRequest(request, id, sequence);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    ssize_t sent = ::sendto(fd.get(), request, sizeof request, 0,
                            reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent != static_cast<ssize_t>(sizeof request)) {
        result.outcome = EchoOutcome::SendFailed;
        result.error = sent < 0 ? LastSocketError() : WinError::MessageSize;
        return result;
    }
    if (kind == IcmpSocketKind::Datagram) {
        // The kernel puts the socket's own identifier into the request.
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        // Read after the send, because an unbound socket of this kind has its identifier by then;
        // the reply carries that one, not the random id.
        if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &localLength) == 0)
            id = ntohs(local.sin_port);
    }

    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole wait, so unrelated traffic cannot extend it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int seen = 0; seen < kMaxDatagramsPerProbe; ++seen) {
        // The cast drops fractions, so less than 1 ms left ends the wait; a negative value, which
        // poll takes as no limit, never reaches it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd wait{fd.get(), POLLIN, 0};
        int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout and a poll failure both end as NoReply.
        if (ready <= 0)
            break;
        uint8_t reply[1500];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t got = ::recvfrom(fd.get(), reply, sizeof reply, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            // An ICMP error for our request arrives as a socket error.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break;
        }
        if (IsMatchingEchoReply(reply, static_cast<size_t>(got), kind == IcmpSocketKind::Raw,
                                from.sin_addr.s_addr, target, id, sequence)) {
            result.outcome = EchoOutcome::Reply;
            return result;
        }
    }
    result.outcome = EchoOutcome::NoReply;
    return result;
}

EchoResult Echo(uint32_t target, int timeoutMs)
{
    EchoResult raw = SendEcho(IcmpSocketKind::Raw, target, timeoutMs);
    // A refusal comes before any waiting, so the second attempt does not double the timeout.
    if (raw.outcome != EchoOutcome::SocketRefused)
        return raw;
    return SendEcho(IcmpSocketKind::Datagram, target, timeoutMs);
}

} // namespace Platform
} // namespace HwLink
