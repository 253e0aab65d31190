// What the R22 tests share beyond the datagrams: an R22 whose protected
// operations the tests may call, lock records, and a fixture of one
// controller on a fake controller (commands) and a second fake (the lock
// port), with boards on loops 1 and 2.
#pragma once

#include "tests/support/BoardTestSupport.h"
#include "tests/support/FakeLoopController.h"

#include "R22Datagrams.h"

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
    // The threads call into the object: they stop before it goes.
    ~ProbeR22() override { Shutdown(); }
    using R22::CreateDevice;
    using R22::ProcessAsynchronousMessages;
    using R22::ProcessIOMessages;
    using R22::SetupAsynchronousMessages;
    using R22::UpdateDeviceStatus;
};

// The bytes of a packed record.
template <class T>
Bytes BytesOf(const T& record)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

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
        controller->SetTimeout(1000);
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
    // The frames for the controller itself (loop 0) the fake received; the
    // boards' own start-up traffic goes to their loops.
    std::vector<Frame> ControllerFrames(FakeLoopController& peer)
    {
        std::vector<Frame> frames;
        for (const Frame& frame : peer.Received()) {
            if (frame.loop == 0)
                frames.push_back(frame);
        }
        return frames;
    }
    // The frames of one command code for the controller the fake received.
    std::vector<Frame> FramesOf(FakeLoopController& peer, uint8_t command)
    {
        std::vector<Frame> frames;
        for (const Frame& frame : peer.Received()) {
            if (frame.command == command && frame.loop == 0)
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
