/*
 * Carries bytes over one IPv4 stream connection. Open fills the stream as a client; ServerOpen
 * followed by Accept fills the same stream as a server, which is why ServerSend and ServerReceive
 * just forward to Send and Receive. The constructors parse the address once, and one that does not
 * parse still builds the object but makes both opens return false.
 */
#include "net/TCPSocket.h"

#include "platform/RandomPort.h"

#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace HwLink {

namespace {

constexpr int kPeekLength = 1500;

} // namespace

struct TCPSocket::Impl {
    ACE_INET_Addr address;
    bool addressValid = false;
    ACE_SOCK_Acceptor acceptor;
    ACE_SOCK_Stream stream;
    ACE_SOCK_Connector connector;

    void SetAddress(const char* host, unsigned short port)
    {
        in_addr parsed{};
        if (!host || !*host)
            parsed.s_addr = htonl(INADDR_ANY);
        else if (std::strcmp(host, "localhost") == 0)
            parsed.s_addr = htonl(INADDR_LOOPBACK);
        else if (inet_pton(AF_INET, host, &parsed) != 1) {
            // Names are not looked up: a device thread never waits on a resolver.
            addressValid = false;
            return;
        }
        addressValid = address.set(port, static_cast<ACE_UINT32>(ntohl(parsed.s_addr))) == 0;
    }
};

TCPSocket::TCPSocket(unsigned short port) : VRXSocket("", port), _impl(new Impl)
{
    _impl->SetAddress(nullptr, port);
}

TCPSocket::TCPSocket(const char* address, unsigned short port)
    : VRXSocket(address, port), _impl(new Impl)
{
    _impl->SetAddress(_address, port);
}

TCPSocket::TCPSocket(const char* address, unsigned short port, int bufferSize, int timeoutMs)
    : VRXSocket(address, port, bufferSize, timeoutMs), _impl(new Impl)
{
    _impl->SetAddress(_address, port);
    if (port == 0)
        _port = Platform::RandomLocalPort();
}

TCPSocket::~TCPSocket()
{
    Close();
}

bool TCPSocket::Open()
{
    _impl->stream.close();
    if (!_impl->addressValid)
        return false;
    ACE_Time_Value wait = TimeValueOf(_timeout);
    if (_impl->connector.connect(_impl->stream, _impl->address, &wait) != 0)
        return false;
    int size = _bufferSize;
    _impl->stream.set_option(SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    _impl->stream.set_option(SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return true;
}

bool TCPSocket::ServerOpen()
{
    _impl->acceptor.close();
    if (!_impl->addressValid)
        return false;
    return _impl->acceptor.open(_impl->address, 1, AF_INET) == 0;
}

bool TCPSocket::Accept()
{
    // The current peer is let go before the wait begins, not when the next one arrives.
    _impl->stream.close();
    return _impl->acceptor.accept(_impl->stream) == 0;
}

bool TCPSocket::Close()
{
    // Two variables, since joining the calls with && would skip the stream whenever the listener
    // failed to close.
    bool listenerClosed = _impl->acceptor.close() == 0;
    bool streamClosed = _impl->stream.close() == 0;
    return listenerClosed && streamClosed;
}

bool TCPSocket::Reset()
{
    Close();
    return Open();
}

int TCPSocket::Send(const void* data, int length)
{
    if (!data || length < 0)
        return -1;
    ACE_Time_Value wait = TimeValueOf(_timeout);
    size_t sent = 0;
    // MSG_NOSIGNAL: a peer that went away must fail the call, not end the process.
    ssize_t result = _impl->stream.send_n(data, static_cast<size_t>(length), MSG_NOSIGNAL, &wait, &sent);
    if (result == length)
        return length;
    // A time-out part way gives the count that went out: 40 of 100 bytes returns 40, none returns
    // -1, so callers must compare the result with length.
    return sent > 0 ? static_cast<int>(sent) : -1;
}

int TCPSocket::Receive(void* buffer, int length)
{
    if (!buffer || length < 0)
        return -1;
    ACE_Time_Value wait = TimeValueOf(_timeout);
    ssize_t got = _impl->stream.recv(buffer, static_cast<size_t>(length), &wait);
    // An orderly close makes recv return 0 without setting errno, so the cause is set here. A
    // request for 0 bytes also gives 0 but says nothing about the peer.
    if (got == 0 && length > 0)
        errno = ECONNRESET;
    return static_cast<int>(got);
}

int TCPSocket::ServerSend(const void* data, int length)
{
    return Send(data, length);
}

int TCPSocket::ServerReceive(void* buffer, int length)
{
    return Receive(buffer, length);
}

void TCPSocket::FlushInputBuffer()
{
    char discard[kPeekLength];
    // Ends at the first read that brings nothing, which on a quiet connection means waiting out
    // one full time-out.
    while (Receive(discard, sizeof discard) > 0) {
    }
}

bool TCPSocket::ServerDataAvailable()
{
    char peek[kPeekLength];
    // Waits 250 microseconds at most; MSG_PEEK leaves the bytes for the next Receive.
    ACE_Time_Value wait(0, 250);
    return _impl->stream.recv(peek, sizeof peek, MSG_PEEK, &wait) > 0;
}

void TCPSocket::SetPort(unsigned short port)
{
    _port = port == 0 ? Platform::RandomLocalPort() : port;
}

unsigned short TCPSocket::ServerBoundPort() const
{
    // Asks the system, because a listener opened with port 0 gets a port that _port does not know.
    ACE_INET_Addr bound;
    if (_impl->acceptor.get_handle() == ACE_INVALID_HANDLE || _impl->acceptor.get_local_addr(bound) != 0)
        return 0;
    return bound.get_port_number();
}

} // namespace HwLink
