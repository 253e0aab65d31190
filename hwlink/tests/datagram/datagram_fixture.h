// Loopback fixture of the datagram tests: a recording update sink, message
// builders and a raw UDP peer for hand-made datagrams.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/EDumpHeader.h"
#include "hosts/IRPCHostSync.h"
#include "rpc/VRXXdr.h"

namespace DatagramTest {

using namespace HwLink;

inline uint32_t Loopback(const char* text = "127.0.0.1") { return inet_addr(text); }

// An id no other test process is likely to use at the same time.
inline uint16_t UniqueId()
{
    static uint16_t counter = 0;
    uint16_t id = static_cast<uint16_t>((getpid() * 131u + ++counter * 7919u) & 0xFFFF);
    return id ? id : 1;
}

struct Post {
    uint32_t sender;
    std::vector<uint32_t> idHashes;
    size_t opaqueBytes;
};

class RecordingSink : public IRPCHostSync {
public:
    bool PostUpdate(HostUpdateMessage& message, unsigned long sender, VRX_Return* result) override
    {
        Post post{static_cast<uint32_t>(sender), {}, 0};
        for (uint32_t i = 0; i < message.count; ++i) {
            post.idHashes.push_back(message.blocks[i].header.deviceIDHash);
            for (uint32_t e = 0; e < message.blocks[i].count; ++e)
                post.opaqueBytes += message.blocks[i].updates[e].opaque.length;
        }
        std::lock_guard<std::mutex> guard(_lock);
        _posts.push_back(post);
        _changed.notify_all();
        result->error = VRX_SUCCESS;
        return true;
    }

    // Waits (bounded) until at least n posts arrived; returns what is there.
    std::vector<Post> waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> guard(_lock);
        _changed.wait_for(guard, limit, [&] { return _posts.size() >= n; });
        return _posts;
    }
    std::vector<Post> posts()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _posts;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Post> _posts;
};

// A message of one block whose id hash is `marker`, with one opaque entry
// of `bytes` bytes (none for 0). The storage lives in the object.
struct TestMessage {
    explicit TestMessage(uint32_t marker, size_t bytes = 0) : payload(bytes, 0x5A)
    {
        entry.type = static_cast<VRX_DataTypes>(250);
        entry.opaque.length = static_cast<uint32_t>(bytes);
        entry.opaque.bytes = payload.empty() ? nullptr : reinterpret_cast<char*>(payload.data());
        block.header.deviceIDHash = marker;
        block.id.type = static_cast<VRXDeviceTypes>(0);
        block.count = bytes ? 1 : 0;
        block.updates = bytes ? &entry : nullptr;
        message.count = 1;
        message.blocks = &block;
    }
    TestMessage(const TestMessage&) = delete;

    std::vector<uint8_t> payload;
    DeviceData entry{};
    DeviceMessage block{};
    HostUpdateMessage message{};
};

// A data datagram carrying `message`; `declared` overrides the length field.
inline std::vector<uint8_t> DataDatagram(const HostUpdateMessage& message, uint32_t sequence, uint16_t status = 0,
                                         int declared = -1)
{
    std::vector<uint8_t> xdr;
    XdrEncode(xdr_HostUpdateMessage, message, xdr);
    std::vector<uint8_t> d(EDUMP_HEADER_SIZE + xdr.size());
    EDumpHeader h;
    h.type = EDUMP_TYPE_DATA;
    h.sequence = sequence;
    h.status = status;
    h.length = static_cast<uint16_t>(declared < 0 ? xdr.size() : static_cast<size_t>(declared));
    h.Write(d.data());
    std::memcpy(d.data() + EDUMP_HEADER_SIZE, xdr.data(), xdr.size());
    // Summed over what is there, also when the length claims more.
    const uint16_t sum = EDump::ComputeChecksum(d.data(), std::min<size_t>(h.length, xdr.size()));
    d[18] = static_cast<uint8_t>(sum);
    d[19] = static_cast<uint8_t>(sum >> 8);
    return d;
}

// A UDP socket on a loopback address that sends hand-made datagrams.
class RawPeer {
public:
    explicit RawPeer(const char* local = "127.0.0.1")
    {
        _socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(local);
        bound = ::bind(_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawPeer() { ::close(_socket); }

    void send(const std::vector<uint8_t>& d, uint16_t port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = Loopback();
        to.sin_port = htons(port);
        ::sendto(_socket, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram within two seconds; empty when none.
    std::vector<uint8_t> receive()
    {
        std::vector<uint8_t> b(EDUMP_MAX_DATAGRAM);
        pollfd p{_socket, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return {};
        const ssize_t n = ::recv(_socket, b.data(), b.size(), 0);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }

    bool bound = false;

private:
    int _socket = -1;
};

// Polls a condition for at most `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace DatagramTest
