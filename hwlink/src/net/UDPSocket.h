// Datagram socket: the client side is connected to the peer address; the
// server side is bound to the local address and answers the sender of the
// last datagram it received.
#pragma once

#include "net/VRXSocket.h"

#include <memory>

namespace HwLink {

class UDPSocket : public VRXSocket {
public:
    // Server side on ("localhost", port).
    UDPSocket(const char* address, unsigned short port);
    // Server side on (any address, port); port 0 takes a random local port.
    UDPSocket(const char* address, unsigned short port, int bufferSize, int timeoutMs);
    ~UDPSocket() override;

    // Client socket connected to the peer. False also when the peer address
    // is not a usable IPv4 address.
    bool Open() override;
    bool Close() override;
    bool Reset() override;
    int Send(const void* data, int length) override;
    int Receive(void* buffer, int length) override;
    void FlushInputBuffer() override;

    void SetIP(const char* address) override;
    void SetPort(unsigned short port) override;
    bool ServerOpen() override;
    bool ServerReset() override;
    int ServerSend(const void* data, int length) override;
    // To the last sender's address at the given port.
    int ServerSend(const void* data, int length, unsigned short port);
    int ServerReceive(void* buffer, int length) override;
    bool ServerDataAvailable() override;
    unsigned short GetServer_SenderPort() override { return 0; }
    unsigned short GetServer_ReceivePort() override { return _port; }

    // Where ServerSend goes: the constructor's peer or the last sender
    // (network byte order).
    uint32_t PeerAddress() const;
    unsigned short PeerPort() const;
    // The port the server socket is bound to (0 while closed).
    unsigned short ServerBoundPort() const;
    // Asks for a receive buffer of that many bytes on the open server side:
    // beyond the system's limit where the process may (SO_RCVBUFFORCE),
    // else up to the limit. Returns the size the kernel reports granted
    // (Linux counts its bookkeeping too), 0 while the side is closed.
    int ForceServerReceiveBuffer(int bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace HwLink
