/*
 * Exchanges IPv4 datagrams over two sockets: a client connected to one peer, and a server bound to
 * the local address that hears any sender. Both share the peer address: Open connects to it,
 * ServerReceive overwrites it with the sender's, and ServerSend answers to it. A server therefore
 * replies to whoever was received last, and an Open after a ServerReceive connects to that sender.
 * No lock guards this state.
 */
#include "net/UDPSocket.h"

#include "platform/RandomPort.h"

#include <ace/INET_Addr.h>
#include <ace/SOCK_CODgram.h>
#include <ace/SOCK_Dgram.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace HwLink {

namespace {

constexpr int kPeekLength = 1500;

// Dotted IPv4 text or "localhost"; names are not looked up, so a device
// thread never waits on a resolver. False leaves the address unusable.
bool SetHost(ACE_INET_Addr& addr, const char* host, unsigned short port)
{
    in_addr parsed{};
    if (!host)
        return false;
    if (std::strcmp(host, "localhost") == 0)
        parsed.s_addr = htonl(INADDR_LOOPBACK);
    else if (inet_pton(AF_INET, host, &parsed) != 1)
        return false;
    return addr.set(port, static_cast<ACE_UINT32>(ntohl(parsed.s_addr))) == 0;
}

// A receive that waits at most the time given, as the library's timed
// receive does, but without switching the socket to non-blocking and back
// around every datagram: the wait is a poll, the receive itself does not
// block. A time-out is -1 with ETIME, as before.
ssize_t TimedReceive(ACE_HANDLE handle, void* buffer, size_t length, int flags, sockaddr_in* from,
                     long microseconds)
{
    pollfd ready{handle, POLLIN, 0};
    // A timespec allows waits finer than poll's millisecond steps, such as the 250 microseconds of
    // ServerDataAvailable; 1500000 splits into 1 s and 500000000 ns.
    const timespec wait{microseconds / 1000000, (microseconds % 1000000) * 1000};
    const int got = ::ppoll(&ready, 1, &wait, nullptr);
    if (got < 0)
        return -1;
    if (got == 0) {
        errno = ETIME;
        return -1;
    }
    socklen_t fromLength = sizeof(sockaddr_in);
    // MSG_DONTWAIT matters even after a ready poll: Linux may discard a datagram with a bad
    // checksum at this point, and a blocking receive would then wait without limit.
    return ::recvfrom(handle, buffer, length, flags | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from),
                      from ? &fromLength : nullptr);
}

long MicrosecondsOf(int milliseconds)
{
    return milliseconds < 0 ? 0 : long(milliseconds) * 1000;
}

void SetBuffers(ACE_SOCK& socket, int size)
{
    socket.set_option(SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    socket.set_option(SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

} // namespace

struct UDPSocket::Impl {
    ACE_INET_Addr peer;
    bool peerValid = false;
    ACE_INET_Addr local;
    ACE_SOCK_Dgram server;
    ACE_SOCK_CODgram client;
};

UDPSocket::UDPSocket(const char* address, unsigned short port)
    : VRXSocket(address, port), _impl(new Impl)
{
    _impl->peerValid = SetHost(_impl->peer, _address, port);
    // Binds to loopback, so a server made this way hears only senders on the same host.
    _impl->local.set(port, static_cast<ACE_UINT32>(INADDR_LOOPBACK));
}

UDPSocket::UDPSocket(const char* address, unsigned short port, int bufferSize, int timeoutMs)
    : VRXSocket(address, port, bufferSize, timeoutMs), _impl(new Impl)
{
    _impl->peerValid = SetHost(_impl->peer, _address, port);
    _impl->local.set(port, static_cast<ACE_UINT32>(INADDR_ANY));
    // Runs last to replace port 0 by a random one in both _port and the local address; the peer
    // keeps the port given.
    SetPort(port);
}

UDPSocket::~UDPSocket()
{
    Close();
}

bool UDPSocket::Open()
{
    _impl->client.close();
    if (!_impl->peerValid)
        return false;
    // Connecting a datagram socket sends nothing; it fixes the destination and makes the kernel
    // drop datagrams from other senders. sap_any leaves the local port to the system.
    if (_impl->client.open(_impl->peer, ACE_Addr::sap_any, AF_INET) != 0)
        return false;
    SetBuffers(_impl->client, _bufferSize);
    return true;
}

bool UDPSocket::ServerOpen()
{
    _impl->server.close();
    if (_impl->server.open(_impl->local, AF_INET) != 0)
        return false;
    SetBuffers(_impl->server, _bufferSize);
    return true;
}

bool UDPSocket::Close()
{
    _impl->client.close();
    _impl->server.close();
    return true;
}

bool UDPSocket::Reset()
{
    // Closes both sockets but reopens only the client; ServerReset does the reverse.
    Close();
    return Open();
}

bool UDPSocket::ServerReset()
{
    Close();
    return ServerOpen();
}

int UDPSocket::Send(const void* data, int length)
{
    if (!data || length < 0)
        return -1;
    return static_cast<int>(_impl->client.send(data, static_cast<size_t>(length), 0));
}

int UDPSocket::Receive(void* buffer, int length)
{
    if (!buffer || length < 0)
        return -1;
    return static_cast<int>(TimedReceive(_impl->client.get_handle(), buffer, static_cast<size_t>(length), 0,
                                         nullptr, MicrosecondsOf(_timeout)));
}

void UDPSocket::FlushInputBuffer()
{
    char discard[kPeekLength];
    while (Receive(discard, sizeof discard) > 0) {
    }
}

int UDPSocket::ServerReceive(void* buffer, int length)
{
    if (!buffer || length < 0)
        return -1;
    sockaddr_in from{};
    const ssize_t got = TimedReceive(_impl->server.get_handle(), buffer, static_cast<size_t>(length), 0,
                                     &from, MicrosecondsOf(_timeout));
    // An empty datagram counts as received and names its sender, whereas a time-out keeps the
    // previous peer.
    if (got >= 0) {
        _impl->peer.set(&from, sizeof from);
        _impl->peerValid = true;
    }
    return static_cast<int>(got);
}

int UDPSocket::ServerSend(const void* data, int length)
{
    if (!data || length < 0 || !_impl->peerValid)
        return -1;
    return static_cast<int>(_impl->server.send(data, static_cast<size_t>(length), _impl->peer));
}

int UDPSocket::ServerSend(const void* data, int length, unsigned short port)
{
    if (!data || length < 0 || !_impl->peerValid)
        return -1;
    // Only this copy gets the other port, so later replies still go to the peer's own.
    ACE_INET_Addr to(_impl->peer);
    to.set_port_number(port);
    return static_cast<int>(_impl->server.send(data, static_cast<size_t>(length), to));
}

bool UDPSocket::ServerDataAvailable()
{
    char peek[kPeekLength];
    sockaddr_in from{};
    // Peeks, so the datagram stays queued for ServerReceive; the sender is dropped here and the
    // peer stays as it was.
    return TimedReceive(_impl->server.get_handle(), peek, sizeof peek, MSG_PEEK, &from, 250) > 0;
}

void UDPSocket::SetIP(const char* address)
{
    StoreAddress(address);
    // Text that does not parse blocks Open and ServerSend until a good address is set or a
    // datagram arrives. A client already open keeps its destination until the next Open.
    _impl->peerValid = SetHost(_impl->peer, _address, _port);
}

void UDPSocket::SetPort(unsigned short port)
{
    if (port == 0)
        port = Platform::RandomLocalPort();
    _impl->local.set_port_number(port);
    _port = port;
}

uint32_t UDPSocket::PeerAddress() const
{
    return htonl(_impl->peer.get_ip_address());
}

unsigned short UDPSocket::PeerPort() const
{
    return _impl->peer.get_port_number();
}

unsigned short UDPSocket::ServerBoundPort() const
{
    ACE_INET_Addr bound;
    if (_impl->server.get_handle() == ACE_INVALID_HANDLE || _impl->server.get_local_addr(bound) != 0)
        return 0;
    return bound.get_port_number();
}

int UDPSocket::ForceServerReceiveBuffer(int bytes)
{
    if (_impl->server.get_handle() == ACE_INVALID_HANDLE)
        return 0;
    // SO_RCVBUFFORCE may exceed the system's limit but needs CAP_NET_ADMIN; without it the plain
    // option is tried, which the kernel caps.
    if (_impl->server.set_option(SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        _impl->server.set_option(SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    int length = sizeof granted;
    // Read back because the kernel decides the size: Linux doubles the value set, so a granted
    // 65536 reads as 131072.
    if (_impl->server.get_option(SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        return 0;
    return granted;
}

} // namespace HwLink
