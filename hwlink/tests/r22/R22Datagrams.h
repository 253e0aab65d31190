// Datagrams as an R22 controller sends them (status blocks, fast-update
// records, whole frames) and a source that sends them from a loopback
// address of the caller's choosing, once or at a rate.
#pragma once

#include "tests/loop/LoopTestSupport.h"

#include "loops/R22/R22.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

namespace R22Test {

using namespace HwLink;
using Bytes = std::vector<uint8_t>;

inline void PutLE16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void AppendLE32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

inline Bytes LE32(uint32_t v)
{
    Bytes b;
    AppendLE32(b, v);
    return b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A status block of 5 or 10 loops; the masks of slot i (loop i + 1) are
// busy, connected, data available and device error.
struct StatusBlock {
    StatusBlock(unsigned loops, bool controllerConnected)
        : bytes(loops == 10 ? R22::kStatus10Size : R22::kStatus5Size, 0)
    {
        bytes[0] = controllerConnected ? 0x01 : 0x00;
    }
    StatusBlock& Masks(unsigned slot, uint16_t busy, uint16_t connected, uint16_t available,
                       uint16_t error)
    {
        const size_t at = 16 + 8 * slot;
        PutLE16(bytes, at, busy);
        PutLE16(bytes, at + 2, connected);
        PutLE16(bytes, at + 4, available);
        PutLE16(bytes, at + 6, error);
        return *this;
    }
    Bytes bytes;
};

// One fast-update record with its padding.
inline Bytes FastRecord(uint8_t loop, uint8_t address, const Bytes& data)
{
    Bytes record = {0, loop, address, uint8_t(data.size())};
    record.insert(record.end(), data.begin(), data.end());
    while (record.size() % 4)
        record.push_back(0xEE);
    return record;
}

inline Bytes FastSection(const std::vector<Bytes>& records)
{
    Bytes section = LE32(uint32_t(records.size()));
    for (const Bytes& record : records)
        section.insert(section.end(), record.begin(), record.end());
    return section;
}

// A whole datagram: the kind, the block, what follows, as one loop frame.
inline Bytes Datagram(uint32_t kind, const Bytes& block, const Bytes& rest = {}, uint8_t loop = 0,
                      uint8_t address = 0)
{
    return LoopTest::ReplyFrame(loop, address, 0x00, 0, Concat({LE32(kind), block, rest}));
}

// Sends datagrams from a loopback address, once or at a rate.
class DatagramSource {
public:
    explicit DatagramSource(const char* from = "127.0.0.1")
    {
        _socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~DatagramSource()
    {
        Stop();
        ::close(_socket);
    }
    void SendOnce(uint16_t port, const Bytes& datagram)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++_sent;
    }
    // Sends next() every period until stopped, or until limit datagrams
    // went out (0: no limit).
    void Start(std::function<uint16_t()> port, std::chrono::microseconds period,
               std::function<Bytes()> next, size_t limit = 0)
    {
        Stop();
        _stop.store(false);
        _thread = std::thread([=] {
            auto due = std::chrono::steady_clock::now();
            size_t count = 0;
            while (!_stop.load() && (limit == 0 || count < limit)) {
                SendOnce(port(), next());
                ++count;
                due += period;
                std::this_thread::sleep_until(due);
            }
        });
    }
    void Stop()
    {
        _stop.store(true);
        if (_thread.joinable())
            _thread.join();
    }
    size_t sent() const { return _sent.load(); }

private:
    int _socket = -1;
    std::atomic<bool> _stop{false};
    std::atomic<size_t> _sent{0};
    std::thread _thread;
};

} // namespace R22Test
