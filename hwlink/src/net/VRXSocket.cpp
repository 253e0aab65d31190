/*
 * Holds what the sockets have in common: the stored settings, the conversion of time-outs for ACE,
 * and two network queries that need no socket object. The ping and the broadcast list both rest on
 * the platform layer and turn its failures into a message on the error output plus a plain false
 * or empty result.
 */
#include "net/VRXSocket.h"

#include "platform/IcmpProbe.h"
#include "platform/NetAdapters.h"
#include "platform/WinErrors.h"

#include <ace/Time_Value.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>

namespace HwLink {

// Sockets need no process-wide start-up on this platform.

VRXSocket::VRXSocket(const char* address, unsigned short port)
    : VRXSocket(address, port, kDefaultBufferSize, kDefaultTimeout)
{
}

VRXSocket::VRXSocket(const char* address, unsigned short port, int bufferSize, int timeoutMs)
    : _bufferSize(bufferSize), _timeout(timeoutMs), _port(port)
{
    StoreAddress(address);
}

VRXSocket::~VRXSocket() = default;

void VRXSocket::StoreAddress(const char* address)
{
    // The array has one byte more than strncpy may write, and this zero fill makes that byte the
    // terminator: a text of 25 characters keeps its first 21.
    std::memset(_address, 0, sizeof _address);
    if (address)
        std::strncpy(_address, address, kAddressLength);
}

ACE_Time_Value VRXSocket::TimeValueOf(int milliseconds)
{
    ACE_Time_Value value;
    // 1500 becomes 1 s and 500000 µs; -5 becomes zero.
    value.msec(static_cast<long>(milliseconds < 0 ? 0 : milliseconds));
    return value;
}

int VRXSocket::GetLastError()
{
    return Platform::LastSocketError();
}

bool VRXSocket::PingHost(const char* address, Platform::EchoOutcome* outcome)
{
    in_addr target{};
    // inet_pton takes dotted IPv4 text only, so a host name such as "localhost" ends here and no
    // echo is sent.
    if (!address || inet_pton(AF_INET, address, &target) != 1) {
        std::fprintf(stderr, "Ping failed: \"%s\" is not an IPv4 address\n", address ? address : "");
        if (outcome)
            *outcome = Platform::EchoOutcome::SendFailed;
        return false;
    }
    Platform::EchoResult result = Platform::Echo(target.s_addr, 500);
    if (outcome)
        *outcome = result.outcome;
    switch (result.outcome) {
    case Platform::EchoOutcome::Reply:
        return true;
    case Platform::EchoOutcome::NoReply:
        // Silence from the host is an ordinary answer, so nothing is printed.
        return false;
    case Platform::EchoOutcome::SocketRefused:
        std::fprintf(stderr,
                     "Ping failed: %s (no ICMP socket permitted; allow the user's group in "
                     "net.ipv4.ping_group_range)\n",
                     Platform::ErrorText(result.error).c_str());
        return false;
    case Platform::EchoOutcome::SendFailed:
        std::fprintf(stderr, "Ping failed: %s\n", Platform::ErrorText(result.error).c_str());
        return false;
    }
    return false;
}

std::vector<std::pair<uint32_t, uint32_t>> getbroadcastnets()
{
    std::vector<std::pair<uint32_t, uint32_t>> nets;
    std::vector<Platform::NetAdapter> adapters;
    int error = 0;
    if (!Platform::ListAdapters(adapters, &error)) {
        std::fprintf(stderr, "Error %d getting adapter information.\n", error);
        return nets;
    }
    for (const Platform::NetAdapter& adapter : adapters) {
        if (adapter.address == htonl(INADDR_BROADCAST) || adapter.address == htonl(INADDR_ANY))
            continue;
        nets.emplace_back(adapter.address, adapter.broadcast);
    }
    return nets;
}

} // namespace HwLink
