// Receiver of the update datagrams. The discovery listener binds one port of
// 55555..55564 and answers discovery queries; for every admitted sending
// computer it starts a data receiver on one of 60000..60499. Each receiver
// has a comms thread (receive, acknowledge, queue) and a user thread
// (decode, deliver to the owner's PostUpdate).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "hosts/IRPCHostSync.h"
#include "core/VRXRecords.h"

struct __rpc_xdr; // the RPC library's XDR

namespace HwLink {

class edump_svc_base {
public:
    typedef int (*Decoder)(struct __rpc_xdr*, HostUpdateMessage*);
    // Decides whether a computer (IPv4, network byte order) may have a data
    // receiver; unset, every sender is admitted up to the limit.
    typedef std::function<bool(uint32_t senderAddress)> SenderFilter;

    enum : int { STATE_CONSTRUCTED = 0, STATE_CONFIGURED = 2 };
    enum : uint16_t {
        DISCOVERY_BASE_PORT = 55555, DISCOVERY_PORT_COUNT = 10,
        DATA_BASE_PORT = 60000, DATA_PORT_COUNT = 500
    };
    enum : size_t { BUFFER_COUNT = 10, DEFAULT_DATA_RECEIVER_LIMIT = 64 };
    enum : uint32_t { DEFAULT_IDLE_TIMEOUT_MS = 120000 };

    edump_svc_base();
    virtual ~edump_svc_base();
    edump_svc_base(const edump_svc_base&) = delete;
    edump_svc_base& operator=(const edump_svc_base&) = delete;

    void configure(IRPCHostSync* owner, Decoder decoder, uint16_t id);
    // Binds and starts both threads; true when running (also when it already was).
    bool run_async();
    // Stops the data receivers and both threads and closes the socket; the
    // receiver stays configured.
    void stop();

    // Settings taken by the next run_async (data receivers inherit the last three).
    void setPortRange(uint16_t basePort, uint16_t count);
    void setSenderFilter(SenderFilter filter);
    void setDataReceiverLimit(size_t limit);
    // A data receiver that received nothing for this long is retired.
    void setIdleTimeout(uint32_t ms);

    int state() const { return _state; }
    bool running() const { return _running; }
    uint16_t port() const { return _port; }
    uint16_t id() const { return _id; }
    size_t dataReceiverCount() const;
    // The data receiver's port for that computer, 0 when it has none.
    uint16_t dataReceiverPort(uint32_t senderAddress) const;
    // Data receivers that could not be started (bind or thread failure).
    uint32_t dataReceiverFailures() const { return _startFailures; }
    // Retries of an already accepted datagram that were acknowledged only.
    uint32_t duplicatesSuppressed() const { return _duplicates; }

private:
    struct Buffer {
        uint8_t bytes[65020];
        size_t size = 0;
        uint32_t sender = 0; // network byte order
    };

    bool reset();
    void closeSocket();
    void run_comms();
    void run_user();
    void receivePass();
    void handleData(Buffer* buffer, const sockaddr_in& from);
    void handleDiscovery(Buffer* buffer, const sockaddr_in& from);
    void retireIdleReceivers();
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
    HostUpdateMessage _decoded{};
    uint16_t _basePort = DISCOVERY_BASE_PORT;
    uint16_t _portCount = DISCOVERY_PORT_COUNT;
    std::atomic<uint16_t> _port{0};
    // A data receiver binds its earlier port again first, so that its
    // computer's sender still finds it after a restart.
    uint16_t _previousPort = 0;

    // Data receivers by sender IPv4 address (listener only).
    mutable std::mutex _receiversLock;
    std::map<uint32_t, std::unique_ptr<edump_svc_base>> _receivers;
    SenderFilter _filter;
    size_t _receiverLimit = DEFAULT_DATA_RECEIVER_LIMIT;
    uint32_t _idleTimeoutMs = DEFAULT_IDLE_TIMEOUT_MS;
    uint32_t _lastIdleCheck = 0;
    // Retired receivers whose threads are still finishing; the listener
    // must not wait for them while queries arrive.
    std::vector<std::unique_ptr<edump_svc_base>> _retiring;
    std::atomic<int> _threadsDone{0};
    std::atomic<uint32_t> _startFailures{0};

    // Set on a data receiver: the one computer it serves.
    bool _isDataReceiver = false;
    uint32_t _peer = 0;
    std::atomic<uint32_t> _lastActivity{0};
    // Datagrams accepted lately from the peer, to recognise retries. Every
    // sending process counts its own sequences, so a sequence is known only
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

// The typed face the host uses: edump_svc<HostUpdateMessage, VRXRPCHost>.
template <class Message, class Owner>
class edump_svc : public edump_svc_base {
    static_assert(std::is_same<Message, HostUpdateMessage>::value,
                  "the receiver delivers HostUpdateMessage records");

public:
    void configure(Owner* owner, int (*decoder)(struct __rpc_xdr*, Message*), uint16_t id)
    {
        edump_svc_base::configure(static_cast<IRPCHostSync*>(owner), decoder, id);
    }
};

} // namespace HwLink
