// Answers broadcast queries on the loopback broadcast address as a script
// says, from sender addresses of the script's choosing (127.x.y.z), so that
// broadcast tests never leave loopback.
#pragma once

#include "FakeLoopController.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace LoopsTest {

// Returns a UDP socket that the caller has to close, or -1 when the address cannot be bound. With
// port 0 the kernel picks a free port, which PortOf reads back.
inline int BoundSocket(const char* address, uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

inline uint16_t PortOf(int s)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// Listens on the loopback broadcast address and answers each query as told:
// one datagram per (sender address, reply) pair, from its own sockets.
class Responders {
public:
    // Runs on the responder thread, so whatever it shares with the test needs its own
    // synchronisation. An empty list leaves the query unanswered.
    typedef std::function<std::vector<std::pair<std::string, std::vector<uint8_t>>>(const Frame&)> Script;

    // floodMs: after its replies, datagrams with a foreign tag follow every
    // 5 ms for that long.
    explicit Responders(Script script, int floodMs = 0) : _script(std::move(script)), _floodMs(floodMs)
    {
        _listen = BoundSocket("127.255.255.255", 0);
        _port = PortOf(_listen);
        // Started last: port() is valid as soon as the constructor returns, and a query sent
        // before the first poll waits in the bound socket.
        _thread = std::thread([this] { Serve(); });
    }
    ~Responders()
    {
        // The thread has to be joined before the sockets are closed, because until then it uses
        // _listen and adds to _senders without a lock.
        _stop.store(true);
        _thread.join();
        ::close(_listen);
        for (auto& entry : _senders)
            ::close(entry.second);
    }
    uint16_t port() const { return _port; }
    int queries() const { return _queries.load(); }

private:
    void Serve()
    {
        uint8_t buffer[2000];
        while (!_stop.load()) {
            // Waits at most 10 ms at a time, so that _stop is noticed even when no query comes.
            pollfd wait{_listen, POLLIN, 0};
            if (poll(&wait, 1, 10) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(_listen, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&from), &length);
            // Drops failed receives and datagrams too short for a query, uncounted. It also keeps
            // the reads of bytes 0 to 7 below within what was received.
            if (got < 14)
                continue;
            ++_queries;
            Frame query;
            query.loop = buffer[0];
            query.address = buffer[1];
            query.command = buffer[2];
            // Bytes 4 to 7 hold the tag, copied in the byte order of the machine; byte 3 is
            // skipped.
            std::memcpy(&query.tag, buffer + 4, 4);
            for (const auto& reply : _script(query)) {
                // The map gives 0 for a new address, so zero or less means no socket yet. Once
                // bound, a socket is kept, and later replies from that address use the same port.
                int& sender = _senders[reply.first];
                if (sender <= 0)
                    sender = BoundSocket(reply.first.c_str(), 0);
                ::sendto(sender, reply.second.data(), reply.second.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), length);
            }
            if (_floodMs <= 0)
                continue;
            int& noise = _senders["127.0.0.9"];
            if (noise <= 0)
                noise = BoundSocket("127.0.0.9", 0);
            // With tag + 1 the frame can't match the query it follows, so a receiver has to tell
            // it apart by its tag.
            const std::vector<uint8_t> stale =
                BuildFrame(query.loop, query.address, 1, query.tag + 1, {1, 2, 3, 4});
            // No query is read during the flood; new ones wait in _listen. A flood of 100 ms sends
            // about 20 datagrams at most.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(_floodMs);
            while (!_stop.load() && std::chrono::steady_clock::now() < until) {
                ::sendto(noise, stale.data(), stale.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

    Script _script;
    int _floodMs = 0;
    int _listen = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<int> _queries{0};
    // Sender address to open socket, used by the thread alone until the destructor has joined it.
    std::map<std::string, int> _senders;
    std::thread _thread;
};

} // namespace LoopsTest
