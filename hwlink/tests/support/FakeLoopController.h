// A loop controller of the tests' own on loopback UDP: it takes command
// frames on 127.0.0.1, answers each as a handler says (by default: the
// command's data echoed back with the right tag and the connected bit,
// the identity of the boards it was given, a version block for Connect, a
// connect record for a board's CONNECT,
// nothing for SYSTEMCOMMECHO) and keeps what it received. Handlers script
// faults: silence, a bad checksum, a wrong tag, an error payload, a length
// beyond the datagram, stale datagrams before the answer.
#pragma once

#include "tests/loop/LoopTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace LoopsTest {

// One received command frame.
struct Frame {
    uint8_t loop = 0;
    uint8_t address = 0;
    uint8_t command = 0;
    uint8_t senderType = 0;
    uint32_t tag = 0;
    std::vector<uint8_t> data;
};

// What goes back for one command.
struct Reply {
    bool send = true;
    uint8_t status = 0x01;
    std::vector<uint8_t> data;
    // With a code the error bit is set and the payload is code and text.
    int16_t errorCode = 0;
    std::string errorText;
    uint32_t tagOffset = 0;      // non-zero: a tag that is not the command's
    bool badChecksum = false;
    int64_t declaredLength = -1; // a length field other than the data's
    // Sent before the answer: replies with these tag offsets (stale ones).
    std::vector<uint32_t> staleBefore;
    // Milliseconds to wait before answering.
    int delayMs = 0;
};

inline std::vector<uint8_t> BuildFrame(uint8_t loop, uint8_t address, uint8_t status, uint32_t tag,
                                       const std::vector<uint8_t>& data, int64_t declared = -1,
                                       bool badChecksum = false)
{
    std::vector<uint8_t> frame = LoopTest::ReplyFrame(loop, address, status, tag, data, declared);
    if (badChecksum)
        ++frame[frame.size() - 2];
    return frame;
}

inline std::vector<uint8_t> BuildReply(const Frame& command, const Reply& reply, uint32_t tagOffset)
{
    std::vector<uint8_t> data = reply.data;
    uint8_t status = reply.status;
    if (reply.errorCode) {
        status |= 0x04;
        data = {uint8_t(reply.errorCode), uint8_t(uint16_t(reply.errorCode) >> 8)};
        data.insert(data.end(), reply.errorText.begin(), reply.errorText.end());
        data.push_back(0);
    }
    return BuildFrame(command.loop, command.address, status, command.tag + tagOffset, data,
                      reply.declaredLength, reply.badChecksum);
}

class FakeLoopController {
public:
    typedef std::function<Reply(const Frame&)> Handler;

    explicit FakeLoopController(const char* address = "127.0.0.1")
    {
        _socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = 0;
        inet_pton(AF_INET, address, &local.sin_addr);
        ::bind(_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(_socket, reinterpret_cast<sockaddr*>(&local), &length);
        _port = ntohs(local.sin_port);
        _thread = std::thread([this] { Serve(); });
    }
    ~FakeLoopController()
    {
        _stop.store(true);
        _thread.join();
        ::close(_socket);
    }

    uint16_t port() const { return _port; }

    void SetHandler(Handler handler)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _handler = std::move(handler);
    }
    // The boards the identity reply of a loop reports: 5-byte records.
    void SetIdentity(uint8_t loop, const std::vector<std::array<uint8_t, 5>>& boards)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _identity[loop] = boards;
    }
    // The default answer (also for handlers that script a few commands only).
    Reply Answer(const Frame& frame)
    {
        Reply reply;
        if (frame.command == 193 && frame.loop != 0) {
            reply.send = false;
        } else if (frame.command == 194 && frame.loop != 0) {
            std::lock_guard<std::mutex> guard(_lock);
            const auto& boards = _identity[frame.loop];
            reply.data.push_back(uint8_t(boards.size()));
            for (const auto& board : boards)
                reply.data.insert(reply.data.end(), board.begin(), board.end());
        } else if (frame.command == 241 && frame.loop == 0) {
            reply.data = {0, 5, 2, 1, 3, 0, 7, 0};
        } else if (frame.command == 242 && frame.loop != 0) {
            // A board's connect record: firmware 2.1S, FPGA 5.4.6, hardware 1.
            reply.data = {0, 11, 1, 2, 'S', 4, 5, 1, 0, 0, 6};
        } else {
            reply.data = frame.data;
        }
        return reply;
    }

    // Off: frames are answered but not kept (long benchmark runs).
    void SetRecording(bool on) { _recording.store(on); }

    std::vector<Frame> Received()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _received;
    }
    size_t ReceivedCount()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _received.size();
    }
    void ClearReceived()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _received.clear();
    }
    // Polls up to the limit for at least n received frames.
    bool WaitForCount(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (ReceivedCount() < n) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Where the last command came from.
    sockaddr_in LastSender()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _lastSender;
    }
    // Sends raw bytes to whoever sent the last command.
    void SendToLastSender(const std::vector<uint8_t>& bytes)
    {
        sockaddr_in to;
        {
            std::lock_guard<std::mutex> guard(_lock);
            to = _lastSender;
        }
        ::sendto(_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    void Serve()
    {
        std::vector<uint8_t> buffer(65536);
        while (!_stop.load()) {
            pollfd wait{_socket, POLLIN, 0};
            if (poll(&wait, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(_socket, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 14)
                continue;
            Frame frame;
            frame.loop = buffer[0];
            frame.address = buffer[1];
            frame.command = buffer[2];
            frame.senderType = buffer[3];
            std::memcpy(&frame.tag, &buffer[4], 4);
            uint32_t n = 0;
            std::memcpy(&n, &buffer[8], 4);
            if (n > uint32_t(got) - 14)
                continue;
            frame.data.assign(buffer.begin() + 12, buffer.begin() + 12 + n);
            Handler handler;
            {
                std::lock_guard<std::mutex> guard(_lock);
                if (_recording.load())
                    _received.push_back(frame);
                _lastSender = from;
                handler = _handler;
            }
            const Reply reply = handler ? handler(frame) : Answer(frame);
            if (!reply.send)
                continue;
            if (reply.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
            for (uint32_t offset : reply.staleBefore) {
                const std::vector<uint8_t> stale = BuildReply(frame, reply, offset);
                ::sendto(_socket, stale.data(), stale.size(), 0, reinterpret_cast<sockaddr*>(&from),
                         length);
            }
            const std::vector<uint8_t> bytes = BuildReply(frame, reply, reply.tagOffset);
            ::sendto(_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    int _socket = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _recording{true};
    std::thread _thread;
    std::mutex _lock;
    Handler _handler;
    std::map<uint8_t, std::vector<std::array<uint8_t, 5>>> _identity;
    std::vector<Frame> _received;
    sockaddr_in _lastSender{};
};

} // namespace LoopsTest
