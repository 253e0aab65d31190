/*
 * Runs byte exchanges over one owned TCP or UDP socket, which lives from the constructor to the
 * destructor. Every transfer, flush and reset holds the same lock from start to end, so threads
 * sharing the client take turns on the socket.
 */
#include "net/VRXEthernetClient.h"

#include "net/TCPSocket.h"
#include "net/UDPSocket.h"

namespace HwLink {

namespace {

class LockHold {
public:
    explicit LockHold(SynchronizationLock& lock) : _lock(lock) { _lock.GetLock(); }
    ~LockHold() { _lock.ReleaseLock(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

private:
    SynchronizationLock& _lock;
};

} // namespace

VRXEthernetClient::VRXEthernetClient(const char* name, const char* address, unsigned short port,
                                     Protocol protocol)
    : _socket(nullptr), _protocol(protocol)
{
    if (protocol == TCP)
        _socket = new TCPSocket(address, port);
    else
        _socket = new UDPSocket(address, port);
    _socket->Open();
}

VRXEthernetClient::~VRXEthernetClient()
{
    // The worker has to end before the delete, as it could still be using the socket.
    JoinWorker();
    delete _socket;
}

int VRXEthernetClient::Send(const void* data, int length)
{
    LockHold hold(_lock);
    return _socket->Send(data, length);
}

int VRXEthernetClient::Receive(void* buffer, int length)
{
    LockHold hold(_lock);
    return _socket->Receive(buffer, length);
}

int VRXEthernetClient::SendReceive(const void* request, int requestLength, void* reply, int replyLength)
{
    // Held over all attempts, so that no other thread's Receive can take this exchange's reply.
    LockHold hold(_lock);
    int received = 0;
    for (int attempt = 0; attempt < _attempts; ++attempt) {
        _socket->Send(request, requestLength);
        received = _socket->Receive(reply, replyLength);
        if (received >= 1)
            break;
        // Also runs after the last failed attempt, so the next exchange starts on a reset socket.
        _socket->Reset();
    }
    return received;
}

bool VRXEthernetClient::Flush()
{
    LockHold hold(_lock);
    char discard[1000];
    // The cap keeps a peer that sends without pause from holding the lock forever.
    for (int i = 0; i < 101; ++i)
        if (_socket->Receive(discard, sizeof discard) <= 0)
            break;
    return true;
}

bool VRXEthernetClient::Reset()
{
    LockHold hold(_lock);
    return _socket->Reset();
}

} // namespace HwLink
