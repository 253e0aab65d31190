// What both receiving ends of the update datagrams have in common: a UDP
// socket bound in a port range, ten buffers that cycle through a free and
// a work queue, a comms thread (receive, acknowledge, queue) and a user
// thread (decode, deliver to the owner's PostUpdate). The discovery
// listener and the per-computer data receiver decide what a datagram's
// sender is answered.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/IRPCHostSync.h"
#include "core/VRXRecords.h"

struct __rpc_xdr; // the RPC library's XDR

namespace HwLink {

class edump_endpoint {
public:
    typedef int (*Decoder)(struct __rpc_xdr*, HostUpdateMessage*);

    enum : int { STATE_CONSTRUCTED = 0, STATE_CONFIGURED = 2 };
    enum : uint16_t {
        DISCOVERY_BASE_PORT = 55555, DISCOVERY_PORT_COUNT = 10,
        DATA_BASE_PORT = 60000, DATA_PORT_COUNT = 500
    };
    enum : size_t { BUFFER_COUNT = 10 };

    edump_endpoint(uint16_t basePort, uint16_t portCount);
    virtual ~edump_endpoint();
    edump_endpoint(const edump_endpoint&) = delete;
    edump_endpoint& operator=(const edump_endpoint&) = delete;

    void configure(IRPCHostSync* owner, Decoder decoder, uint16_t id);
    // Binds and starts both threads; true when running (also when it already was).
    bool run_async();
    // Joins both threads and closes the socket; stays configured.
    void stop();
    // Tells both threads to end without waiting for them (see finished).
    void requestStop() { _running = false; }
    // Both threads of the last run_async have ended.
    bool finished() const { return _threadsDone == 2; }
    // Running, or threads not yet joined.
    bool active() const { return _running || _comms.joinable() || _user.joinable(); }

    // Taken by the next run_async.
    void setPortRange(uint16_t basePort, uint16_t count);

    int state() const { return _state; }
    bool running() const { return _running; }
    uint16_t port() const { return _port; }
    uint16_t id() const { return _id; }
    IRPCHostSync* owner() const { return _owner; }
    Decoder decoder() const { return _decoder; }
    // Millisecond clock of the last datagram accepted (or of touch).
    uint32_t lastActivity() const { return _lastActivity; }
    void touch();
    // Retries of an already accepted datagram that were acknowledged only.
    uint32_t duplicatesSuppressed() const { return _duplicates; }

protected:
    // Whether a data datagram from that sender is taken; a refusal is
    // acknowledged with this code (0: taken).
    virtual int admit(const sockaddr_in& from) = 0;
    // A valid discovery query from that sender: fill in the reply payload
    // (68 bytes, the query's as received).
    virtual void answerDiscovery(uint8_t* payload, const sockaddr_in& from) = 0;
    // Port tried before the range (0: none); port() is still the last
    // run's when it is asked.
    virtual uint16_t preferredPort() const { return 0; }
    // On the comms thread: before the receive loop, and about every
    // receive wait while nothing arrives.
    virtual void commsStarting() {}
    virtual void receiveWaiting() {}
    // After both threads have been joined, before the socket closes.
    virtual void stopped() {}

private:
    struct Buffer {
        uint8_t bytes[65020];
        size_t size = 0;
        uint32_t sender = 0; // network byte order
    };

    bool reset();
    bool bindTo(uint32_t port);
    void closeSocket();
    void run_comms();
    void run_user();
    void receivePass();
    // The next datagram into buffer, or false once running is cleared.
    bool receiveInto(Buffer* buffer, sockaddr_in* from);
    void handleData(Buffer* buffer, const sockaddr_in& from);
    void sendReply(const uint8_t* bytes, size_t size, const sockaddr_in& to);
    bool alreadyAccepted(uint16_t senderPort, uint32_t sequence) const;
    void noteAccepted(uint16_t senderPort, uint32_t sequence);
    Buffer* takeFree();
    void putFree(Buffer* buffer);
    size_t freeCount() const;

    uint32_t _remoteAddress = 0; // sender of the last datagram
    uint16_t _remotePort = 0;
    int _socket = -1;
    IRPCHostSync* _owner = nullptr;
    Decoder _decoder = nullptr;
    uint16_t _id = 0;
    std::thread _comms;
    std::thread _user;
    int _state = STATE_CONSTRUCTED;
    std::atomic<bool> _running{false};
    std::atomic<int> _threadsDone{0};
    HostUpdateMessage _decoded{};
    uint16_t _basePort;
    uint16_t _portCount;
    std::atomic<uint16_t> _port{0};
    std::atomic<uint32_t> _lastActivity{0};

    // Datagrams accepted lately, to recognise retries. Every sending
    // process counts its own sequences, so a sequence is known only
    // together with the socket (port) it came from.
    struct Accepted {
        uint16_t port;
        uint32_t sequence;
    };
    Accepted _recent[64] = {};
    size_t _recentCount = 0;
    size_t _recentNext = 0;
    std::atomic<uint32_t> _duplicates{0};

    std::vector<std::unique_ptr<Buffer>> _buffers;
    mutable std::mutex _freeLock;
    std::deque<Buffer*> _free;
    mutable std::mutex _workLock;
    std::deque<Buffer*> _work;
};

} // namespace HwLink
