// An active object that owns one socket and serialises request/reply
// exchanges on it. Derived classes give the active-object hooks.
#pragma once

#include "core/SynchronizationLock.h"
#include "core/VRXActiveObject.h"

namespace HwLink {

class VRXSocket;

class VRXEthernetClient : public VRXActiveObject {
public:
    enum Protocol { TCP = 0, UDP = 1 };

    static constexpr int kAttempts = 3;

    // Creates a TCPSocket or UDPSocket to (address, port) and opens it; a
    // failed open is left for SendReceive's resets to repair.
    VRXEthernetClient(const char* name, const char* address, unsigned short port, Protocol protocol);
    // Stops a worker still running, then frees the socket.
    ~VRXEthernetClient() override;

    virtual int Send(const void* data, int length);
    virtual int Receive(void* buffer, int length);
    // Up to three attempts of send then receive; a reply of at least one byte
    // ends the exchange, otherwise the socket is reset before the next one.
    // The result of the last receive.
    virtual int SendReceive(const void* request, int requestLength, void* reply, int replyLength);

    // Discards up to 101 waiting datagrams; true.
    bool Flush();
    bool Reset();

    Protocol protocol() const { return _protocol; }
    VRXSocket* socket() const { return _socket; }

private:
    VRXSocket* _socket;
    SynchronizationLock _lock;
    Protocol _protocol;
    int _attempts = kAttempts;
};

} // namespace HwLink
