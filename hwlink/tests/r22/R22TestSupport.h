// What the R22 tests share: an R22 whose protected operations the tests may
// call, builders of status blocks, fast-update records and datagrams, a
// datagram source on a loopback address of the test's choosing, and a
// fixture of one controller on a fake controller (commands) and a second
// fake (the lock port), with boards on loops 1 and 2.
#pragma once

#include "tests/boards/BoardTestSupport.h"
#include "tests/loop/LoopTestSupport.h"
#include "tests/loops/FakeLoopController.h"

#include "core/VRXApplication.h"
#include "loops/R22/R22.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace R22Test {

using namespace HwLink;
using BoardTest::Completions;
using BoardTest::TestBoard;
using BoardTest::WaitFor;
using LoopsTest::FakeLoopController;
using LoopsTest::Frame;
using LoopsTest::Reply;
using Bytes = std::vector<uint8_t>;

class ProbeR22 : public R22 {
public:
    using R22::R22;
    using R22::CreateDevice;
    using R22::ProcessAsynchronousMessages;
    using R22::ProcessIOMessages;
    using R22::SetupAsynchronousMessages;
    using R22::UpdateDeviceStatus;
};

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

// A lock record as a controller sends it.
inline Bytes LockReply(uint8_t lock, const uint8_t owner[4], const std::string& name, const std::string& text)
{
    Bytes record(R22::kLockRecordSize, 0);
    record[0] = lock;
    std::memcpy(&record[2], owner, 4);
    std::memcpy(&record[6], name.data(), std::min<size_t>(32, name.size()));
    std::memcpy(&record[38], text.data(), std::min<size_t>(32, text.size()));
    return record;
}

// One controller (started by the test) on a fake for its commands and a
// second fake for its lock port; loop 1 has boards at 2 and 5, loop 2 one
// at 3.
class R22Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Completions::Take();
        controller.reset(new ProbeR22("r22", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port())));
        controller->SetTimeout(200);
        controller->SetLockPort(lockFake.port());
        for (uint8_t number : {1, 2}) {
            auto* loop = new VRXLoop9Bit(("loop_" + std::to_string(number)).c_str(), number, controller.get());
            ASSERT_TRUE(controller->PlaceInSlot(loop, number - 1u));
        }
        AddBoard(1, 2);
        AddBoard(1, 5);
        AddBoard(2, 3);
    }
    void TearDown() override { controller.reset(); }

    TestBoard* AddBoard(uint8_t loop, uint8_t address)
    {
        auto* parent = static_cast<VRXLoop9Bit*>(controller->GetLoop(loop));
        auto* board = new TestBoard("b", X84_BOARD, address, parent);
        board->setDeviceName(("b" + std::to_string(loop) + "_" + std::to_string(address)).c_str());
        EXPECT_TRUE(parent->PlaceInSlot(board, address));
        return board;
    }
    TestBoard* Board(uint8_t loop, uint8_t address)
    {
        return static_cast<TestBoard*>(controller->GetBoard(loop, address));
    }
    // The frames of one command code the fake received.
    std::vector<Frame> FramesOf(FakeLoopController& peer, uint8_t command)
    {
        std::vector<Frame> frames;
        for (const Frame& frame : peer.Received()) {
            if (frame.command == command)
                frames.push_back(frame);
        }
        return frames;
    }

    FakeLoopController fake;
    FakeLoopController lockFake;
    BoardTest::ScopedBoardModels models;
    std::unique_ptr<ProbeR22> controller;
};

} // namespace R22Test
