// Sender of the update datagrams: finds the host's data receiver through
// the discovery ports, then sends each record as one datagram and waits for
// its acknowledgement, retrying once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

struct __rpc_xdr; // the RPC library's XDR

namespace HwLink {

class edump_client {
public:
    typedef int (*Encoder)(struct __rpc_xdr*, void*);

    // hostAddress: IPv4 in network byte order. The low 16 bits of the
    // port-and-timeout word are the host's id.
    edump_client(uint32_t hostAddress, uint32_t portAndTimeout);
    ~edump_client();
    edump_client(const edump_client&) = delete;
    edump_client& operator=(const edump_client&) = delete;

    // Connected UDP socket toward the current address and port.
    bool open();
    // True when a data receiver answered for this host's id.
    bool discover();
    // True when acknowledged. When both attempts go unanswered (the host
    // may have retired this computer's receiver or restarted), the
    // receiver is discovered again (at most every few seconds) and the
    // record sent once more.
    bool send(Encoder routine, const void* record);
    template <class T>
    bool send(int (*routine)(struct __rpc_xdr*, T*), const T& record)
    {
        return send(reinterpret_cast<Encoder>(routine), static_cast<const void*>(&record));
    }

    // The port in use (0 before discovery).
    uint16_t port() const { return _port; }
    uint16_t id() const { return static_cast<uint16_t>(_portAndTimeout & 0xFFFF); }
    // Outcome of the last failed attempt: 4 time-out, -113 unexpected reply,
    // 18 send or receive failure, 0 none.
    int lastAttemptCode() const { return _lastAttemptCode; }

private:
    bool reopen();
    void closeSocket();
    void drain();
    int attempt(size_t size, uint32_t sequence);
    // Both attempts of the encoded datagram under a new sequence number.
    bool transmit(size_t size);
    bool rediscover();

    uint32_t _address;
    uint16_t _port = 0;
    int _socket = -1;
    uint32_t _portAndTimeout;
    int _lastAttemptCode = 0;
    // Found a receiver once: a later loss is looked into again.
    bool _discovered = false;
    // The last transmit heard anything from the receiver.
    bool _answered = false;
    bool _rediscoveryFailed = false;
    std::chrono::steady_clock::time_point _rediscoveryFailedAt;
    std::unique_ptr<uint8_t[]> _data;    // header + 65000 payload bytes
    uint8_t _query[88];
    std::unique_ptr<uint8_t[]> _reply;   // 65020 bytes
    std::unique_ptr<uint8_t[]> _drain;   // 65020 bytes
};

} // namespace HwLink
