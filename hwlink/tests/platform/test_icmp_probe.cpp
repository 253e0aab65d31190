/*
 * Checks ICMP echo at three levels: packet bytes and reply matching purely in memory, a real echo
 * over the machine's loopback, and a sequence in a private network namespace where sysctls and a
 * dropped capability decide which sockets open. Reply builds its packets with BuildEchoRequest, so
 * the matching cases lean on the builder that the checksum test pins to literal bytes. The
 * namespace sequence runs on a worker thread that fills a NamespaceRun, and the test judges it
 * only after the join.
 */
#include "platform/IcmpProbe.h"

#include "net/VRXSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace HwLink;
using namespace HwLink::Platform;

namespace {

// The result is in network byte order, as inet_pton writes it. Text that does not parse leaves the
// zero from the initializer.
uint32_t Ip(const char* text)
{
    in_addr addr{};
    inet_pton(AF_INET, text, &addr);
    return addr.s_addr;
}

// An echo reply as a datagram socket delivers it, optionally behind an
// IPv4 header as a raw socket delivers it.
std::vector<uint8_t> Reply(uint8_t type, uint16_t id, uint16_t sequence, bool withIpHeader,
                           uint8_t protocol = IPPROTO_ICMP)
{
    std::vector<uint8_t> packet;
    if (withIpHeader) {
        packet.assign(20, 0);
        // Version 4 in the high nibble and a length of 5 in the low one: 5 words of 4 bytes give
        // the 20 bytes assigned above.
        packet[0] = 0x45;
        // Byte 9 of an IPv4 header is the protocol field.
        packet[9] = protocol;
    }
    uint8_t icmp[kEchoLength];
    BuildEchoRequest(icmp, id, sequence);
    // The type is replaced after the checksum was computed, so for types other than 8 the stored
    // checksum no longer fits. The matching cases expect such packets to be accepted.
    icmp[0] = type;
    packet.insert(packet.end(), icmp, icmp + kEchoLength);
    return packet;
}

} // namespace

TEST(IcmpProbe, EchoRequestCarriesAValidChecksum)
{
    uint8_t packet[kEchoLength];
    BuildEchoRequest(packet, 0, 0);
    // With id and sequence zero the only nonzero word is 0x0800, whose complement is the checksum
    // 0xF7FF.
    const uint8_t expected[kEchoLength] = {8, 0, 0xF7, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(packet, expected, kEchoLength), 0);

    // Distinct bytes expose a swapped order: the high byte of the id belongs at offset 4, the low
    // byte of the sequence at offset 7.
    BuildEchoRequest(packet, 0x1234, 0xBEEF);
    EXPECT_EQ(packet[4], 0x12);
    EXPECT_EQ(packet[7], 0xEF);
    // Summing a packet together with its own correct checksum gives 0xFFFF, and the complement of
    // that is 0.
    EXPECT_EQ(InternetChecksum(packet, kEchoLength), 0);
}

TEST(IcmpProbe, OnlyTheMatchingReplyFromTheTargetCounts)
{
    const uint32_t target = Ip("127.0.0.1");
    const uint16_t id = 0x4242, seq = 7;
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        bool withIpHeader;
        uint32_t sender;
        bool matches;
    };
    std::vector<uint8_t> truncated = Reply(0, id, seq, false);
    // Six bytes end just before the sequence field at offsets 6 and 7, so a matcher without a
    // length check would read past the data.
    truncated.resize(6);
    std::vector<uint8_t> badHeaderLength = Reply(0, id, seq, true);
    badHeaderLength[0] = 0x4F; // 60-byte header in a 28-byte packet
    const Case cases[] = {
        {"reply", Reply(0, id, seq, false), false, target, true},
        {"reply behind IPv4 header", Reply(0, id, seq, true), true, target, true},
        {"wrong id", Reply(0, id + 1, seq, false), false, target, false},
        {"wrong sequence", Reply(0, id, seq + 1, false), false, target, false},
        {"wrong source", Reply(0, id, seq, false), false, Ip("127.0.0.2"), false},
        {"our own request looped back", Reply(8, id, seq, true), true, target, false},
        {"destination unreachable", Reply(3, id, seq, false), false, target, false},
        {"truncated", truncated, false, target, false},
        {"header of another protocol", Reply(0, id, seq, true, IPPROTO_UDP), true, target, false},
        {"header longer than packet", badHeaderLength, true, target, false},
        {"header expected but missing", Reply(0, id, seq, false), true, target, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsMatchingEchoReply(c.packet.data(), c.packet.size(), c.withIpHeader, c.sender,
                                      target, id, seq),
                  c.matches)
            << c.what;
}

TEST(IcmpProbe, LoopbackAnswers)
{
    // This uses the real loopback, so the machine must permit at least one kind of ICMP socket and
    // answer echo requests.
    EchoResult result = Echo(Ip("127.0.0.1"), 2000);
    EXPECT_EQ(result.outcome, EchoOutcome::Reply) << "error " << result.error;
    EXPECT_TRUE(VRXSocket::PingHost("127.0.0.1"));
}

TEST(IcmpProbe, PingOfATextThatIsNoAddressFails)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VRXSocket::PingHost("no address"));
    EXPECT_FALSE(VRXSocket::PingHost(nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Ping failed"), std::string::npos);
}

namespace {

bool WriteSysctl(const char* path, const char* value)
{
    std::ofstream file(path);
    file << value;
    // The stream buffers the text, so a kernel refusal shows only once it is written out. Without
    // the flush the result would be true for a rejected value.
    file.flush();
    return static_cast<bool>(file);
}

bool BringLoopbackUp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that IFF_UP is added to them instead of replacing them.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Drops CAP_NET_RAW from the calling thread only, so raw sockets are refused.
bool DropRawSocketCapability()
{
    // Version 3 of the interface takes two 32-bit blocks per set, hence data[2]. The pid 0 means
    // the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // The division picks the block and the remainder the bit: capability 13 is bit 13 of block 0.
    // The permitted set stays as it was.
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// The results mean something only while skipped is empty; a step that cannot be set up fills it
// and ends the run early.
struct NamespaceRun {
    std::string skipped;
    EchoResult rawReply, datagramReply, fallback, refused, ignored;
    // Both start as true, the failing value, so a ping that never ran cannot pass as a refusal.
    bool pingRefused = true, pingIgnored = true;
};

// Runs on a thread of its own: the network namespace and the dropped
// capability belong to that thread and end with it.
void ProbeInOwnNamespace(NamespaceRun& run)
{
    // Creating a network namespace needs privilege, so an ordinary user ends here and the test is
    // skipped.
    if (::unshare(CLONE_NEWNET) != 0) {
        run.skipped = std::string("no network namespace: ") + std::strerror(errno);
        return;
    }
    if (!BringLoopbackUp()) {
        run.skipped = "loopback of the new namespace stays down";
        return;
    }
    const char* groups = "/proc/sys/net/ipv4/ping_group_range";
    const char* ignoreAll = "/proc/sys/net/ipv4/icmp_echo_ignore_all";
    // The range "0 0" lets group 0 alone open datagram ICMP sockets.
    if (!WriteSysctl(groups, "0 0")) {
        run.skipped = "cannot set ping_group_range in the namespace";
        return;
    }
    const uint32_t loopback = Ip("127.0.0.1");
    // Each kind is tried by itself before the capability goes, since the raw socket still needs
    // it.
    run.rawReply = SendEcho(IcmpSocketKind::Raw, loopback, 2000);
    run.datagramReply = SendEcho(IcmpSocketKind::Datagram, loopback, 2000);
    if (!DropRawSocketCapability()) {
        run.skipped = "cannot drop CAP_NET_RAW";
        return;
    }
    run.fallback = Echo(loopback, 2000);
    // A lower bound above the upper one is an empty range. With raw sockets already refused,
    // neither kind can open now.
    WriteSysctl(groups, "1 0");
    run.refused = Echo(loopback, 500);
    run.pingRefused = VRXSocket::PingHost("127.0.0.1");
    // Datagram sockets are allowed again first, so that the missing reply comes from the ignored
    // echo and not from a refused socket.
    WriteSysctl(groups, "0 0");
    WriteSysctl(ignoreAll, "1");
    run.ignored = Echo(loopback, 300);
    run.pingIgnored = VRXSocket::PingHost("127.0.0.1");
}

} // namespace

TEST(IcmpProbe, NoMatchingReplyOrNoSocketMeansUnreachable)
{
    NamespaceRun run;
    testing::internal::CaptureStderr();
    std::thread worker(ProbeInOwnNamespace, std::ref(run));
    // The join makes the worker's writes to run visible here, so no lock is needed.
    worker.join();
    // The capture is collected before the skip below, so it ends on either path.
    std::string err = testing::internal::GetCapturedStderr();
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;

    EXPECT_EQ(run.rawReply.outcome, EchoOutcome::Reply);
    EXPECT_EQ(run.datagramReply.outcome, EchoOutcome::Reply) << "error " << run.datagramReply.error;
    // Raw sockets refused: the datagram socket answers instead.
    EXPECT_EQ(run.fallback.outcome, EchoOutcome::Reply);
    EXPECT_EQ(run.fallback.kind, IcmpSocketKind::Datagram);
    // Neither kind permitted: not reachable, and said so.
    EXPECT_EQ(run.refused.outcome, EchoOutcome::SocketRefused);
    EXPECT_EQ(run.refused.error, 10013);
    EXPECT_FALSE(run.pingRefused);
    EXPECT_NE(err.find("Ping failed"), std::string::npos);
    // The host ignores echo requests: no reply, not reachable.
    EXPECT_EQ(run.ignored.outcome, EchoOutcome::NoReply);
    EXPECT_FALSE(run.pingIgnored);
}
