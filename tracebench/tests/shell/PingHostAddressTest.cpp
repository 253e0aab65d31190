/*
 * Checks that a ping tells three outcomes apart: an answer, silence, and a ping that could not be
 * made. The test pings loopback as it finds it, then addresses that must be refused. A worker
 * thread then enters a network namespace of its own and fills a Probe, which the test reads once
 * the thread has ended.
 */
#include "shell/PingHostAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Tracebench::PingResult;

namespace {

struct Probe {
    std::string skipped;
    // Both results start at a value the test rejects, so a ping that leaves its result unset
    // fails.
    PingResult loopbackDown = PingResult::Answered;
    PingResult echoIgnored = PingResult::Answered;
};

// In a network namespace of its own (this thread only): a loopback that is
// down cannot be pinged at all, one that ignores echoes does not answer.
void ProbeInOwnNamespace(Probe& probe)
{
    // Only the calling thread moves, so the rest of the process keeps its network.
    if (::unshare(CLONE_NEWNET) != 0) {
        probe.skipped = std::string("no network namespace: ") + std::strerror(errno);
        return;
    }
    // A new namespace starts with its loopback down, so this ping must come before IFF_UP is set.
    Tracebench::PingHostAddress(QHostAddress(QStringLiteral("127.0.0.1")), &probe.loopbackDown);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so that setting IFF_UP keeps the others.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0)
        ::close(fd);
    std::ofstream ignore("/proc/sys/net/ipv4/icmp_echo_ignore_all");
    ignore << "1";
    // Flushing applies the setting before the ping and lets a refused write show in the stream's
    // state.
    ignore.flush();
    if (!up || !ignore) {
        probe.skipped = "cannot set up the namespace's loopback";
        return;
    }
    Tracebench::PingHostAddress(QHostAddress(QStringLiteral("127.0.0.1")), &probe.echoIgnored);
}

} // namespace

TEST(PingHostAddress, TellsNoAnswerFromNoPing)
{
    PingResult result = PingResult::NoAnswer;
    const bool answered = Tracebench::PingHostAddress(QHostAddress(QStringLiteral("127.0.0.1")), &result);
    EXPECT_EQ(answered, result == PingResult::Answered);
    // A machine may forbid pings, so CannotPing passes too, but silence from loopback does not.
    EXPECT_NE(result, PingResult::NoAnswer);

    for (const char* address : {"::1", ""}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(Tracebench::PingHostAddress(QHostAddress(QLatin1String(address)), &result));
        EXPECT_EQ(result, PingResult::CannotPing);
    }

    Probe probe;
    testing::internal::CaptureStderr();
    std::thread worker(ProbeInOwnNamespace, std::ref(probe));
    worker.join();
    testing::internal::GetCapturedStderr();
    if (!probe.skipped.empty())
        GTEST_SKIP() << probe.skipped;
    EXPECT_EQ(probe.loopbackDown, PingResult::CannotPing);
    EXPECT_EQ(probe.echoIgnored, PingResult::NoAnswer);
}
