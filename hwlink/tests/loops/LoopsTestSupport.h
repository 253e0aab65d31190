// A fixture of one controller on a fake controller with a loop and boards.
#pragma once

#include "tests/support/FakeLoopController.h"
#include "tests/support/TestLoopController.h"
#include "tests/support/BoardTestSupport.h"

#include "loops/VRXLoop9Bit.h"
#include "loops/VRXLoopController.h"
#include "net/UDPSocket.h"
#include "platform/XMLNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace LoopsTest {

using namespace HwLink;
using BoardTest::Completions;
using BoardTest::TestBoard;

// A controller on a fake one, with loop 1 holding test boards at addresses
// 2 and 5; nothing started.
class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.reset(new TestLoopController(
            "lc", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port())));
        controller->SetTimeout(1000);
        loop = new VRXLoop9Bit("loop_1", 1, controller.get());
        ASSERT_TRUE(controller->PlaceInSlot(loop, 0));
        for (uint8_t address : {2, 5}) {
            auto* board = new TestBoard("b", X84_BOARD, address, loop);
            board->setDeviceName(("b" + std::to_string(address)).c_str());
            ASSERT_TRUE(loop->PlaceInSlot(board, address));
        }
    }
    void TearDown() override { controller.reset(); }

    TestBoard* Board(uint8_t address) { return static_cast<TestBoard*>(loop->GetBoard(address)); }

    FakeLoopController fake;
    BoardTest::ScopedBoardModels models;
    ScopedControllerModels controllerModels;
    std::unique_ptr<TestLoopController> controller;
    VRXLoop9Bit* loop = nullptr;
};

} // namespace LoopsTest
