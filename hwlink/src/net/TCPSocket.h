// Stream socket: the client side connects to the address; the server side
// listens on it and serves one accepted connection at a time.
#pragma once

#include "net/VRXSocket.h"

#include <memory>

namespace HwLink {

class TCPSocket : public VRXSocket {
public:
    // Server side on any address.
    explicit TCPSocket(unsigned short port);
    TCPSocket(const char* address, unsigned short port);
    // Port 0 stores a random port; the socket address keeps the port given.
    TCPSocket(const char* address, unsigned short port, int bufferSize, int timeoutMs);
    ~TCPSocket() override;

    // Connects, waiting at most the time-out.
    bool Open() override;
    // Closes the listening socket and the connection.
    bool Close() override;
    bool Reset() override;
    // All bytes or failure; waits at most the time-out. Never raises SIGPIPE.
    int Send(const void* data, int length) override;
    // Up to length bytes, waiting at most the time-out. A peer that has
    // closed the connection gives 0, with GetLastError() 10054.
    int Receive(void* buffer, int length) override;
    void FlushInputBuffer() override;

    void SetIP(const char* address) override {}
    void SetPort(unsigned short port) override;
    // Listens on the socket address with address reuse.
    bool ServerOpen() override;
    bool ServerReset() override { return false; }
    int ServerSend(const void* data, int length) override;
    int ServerReceive(void* buffer, int length) override;
    bool ServerDataAvailable() override;
    unsigned short GetServer_SenderPort() override { return 0; }
    unsigned short GetServer_ReceivePort() override { return _port; }
    // Blocks until one connection is accepted; it replaces any previous one.
    virtual bool Accept();

    // The port the listening socket is bound to (0 while closed).
    unsigned short ServerBoundPort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace HwLink
