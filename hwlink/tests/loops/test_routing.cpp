// A running controller against the fake one: where each message type goes,
// the controller's own replies, identity replies creating boards, busy
// destinations, refusals and cancellation.
#include "LoopsTestSupport.h"

#include "core/VersionCompatibility.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace LoopsTest;

namespace {

class Routing : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        Completions::Take();
        ASSERT_TRUE(controller->StartUp());
        // Each board's thread connects its board on its first pass.
        ASSERT_TRUE(BoardTest::WaitFor([this] { return Board(2)->isConnected() && Board(5)->isConnected(); }));
        fake.ClearReceived();
    }
    // A command of message type 3 from the controller to a loop address.
    VRXLoopOutMessage* ToLoop(uint8_t loopNumber, uint8_t address, uint8_t command)
    {
        auto* out = new VRXLoopOutMessage9Bit(controller.get(), loopNumber, address, command, "test",
                                              VRXHardware::emptyArg, 2, VRX_GENERIC_BOARD_MESSAGE,
                                              VRX_PRIORITY_NORMAL);
        out->SetCallback(&Completions::Record);
        return out;
    }
    VRX_Return WaitForOne()
    {
        EXPECT_TRUE(BoardTest::WaitFor([] { return Completions::Count() >= 1; }));
        std::vector<VRX_Return> results = Completions::Take();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? VRX_Return(-1) : results.front();
    }
};

TEST_F(Routing, BoardCommandsMakeTheRoundTrip)
{
    fake.SetHandler([](const Frame&) { Reply r; r.data = {0x34, 0x12}; return r; });
    uint8_t value[2] = {};
    VRX_Return result;
    result.data = value;
    ASSERT_TRUE(Board(2)->GetValue(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(result.type, BoardTest::kValueData);
    EXPECT_EQ(result.source, Board(2));
    EXPECT_EQ(value[0], 0x34);
    EXPECT_EQ(value[1], 0x12);
    const Frame sent = fake.Received().at(0);
    EXPECT_EQ(sent.loop, 1);
    EXPECT_EQ(sent.address, 2);
    EXPECT_EQ(sent.command, VRXBoard::GET_VALUE);
    EXPECT_EQ(sent.senderType, X84_BOARD);
    EXPECT_TRUE(Board(2)->isConnected());

    // The asynchronous form, and a reply with an error.
    fake.SetHandler([](const Frame&) { Reply r; r.errorCode = -222; r.errorText = "range"; return r; });
    ASSERT_TRUE(Board(5)->GetValue(VRX_PRIORITY_LOW, &Completions::Record));
    const VRX_Return failed = WaitForOne();
    EXPECT_EQ(failed.error, -222);
    EXPECT_EQ(failed.message, "range");
    EXPECT_EQ(failed.source, Board(5));
}

TEST_F(Routing, EveryMessageTypeReachesItsDestination)
{
    // The controller's own general command: the version block.
    VRX_Return connect;
    uint8_t version[8] = {};
    connect.data = version;
    ASSERT_TRUE(controller->Connect(&connect));
    EXPECT_EQ(connect.error, VRX_SUCCESS);
    EXPECT_EQ(connect.type, VRXLoopController::VERSION_DATA);
    EXPECT_EQ(version[2], 2);

    // Its model command goes to the model's handler.
    ASSERT_TRUE(controller->GetConfiguration(VRX_PRIORITY_NORMAL, &Completions::Record));
    EXPECT_EQ(WaitForOne().error, VRX_SUCCESS);
    EXPECT_EQ(fake.Received().back().command, VRXLoopController::GET_CONFIGURATION);

    // A board command for a loop address without a board: the loop answers.
    ASSERT_TRUE(controller->ProcessOutMessage(ToLoop(1, 9, VRXBoard::GET_CALIBRATION)));
    EXPECT_EQ(WaitForOne().source, controller.get());

    // Loop 0 is the controller itself.
    ASSERT_TRUE(controller->ProcessOutMessage(ToLoop(0, 0, VRXBoard::GET_CALIBRATION)));
    EXPECT_EQ(WaitForOne().error, VRX_SUCCESS);

    // A model command for an address without a board is sent anyway and
    // its reply goes back to whoever sent it.
    BoardTest::Carrier sender;
    auto* model = new VRXLoopOutMessage9Bit(&sender, 1, 9, 12, "model", VRXHardware::emptyArg, 2,
                                            VRX_BOARD_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
    ASSERT_TRUE(controller->ProcessOutMessage(model));
    EXPECT_TRUE(BoardTest::WaitFor([&] {
        std::lock_guard<std::mutex> guard(sender.lock);
        return sender.in.size() == 1;
    }));
    EXPECT_EQ(fake.Received().back().command, 12);
}

TEST_F(Routing, ABoardCommandForAMissingLoopIsRefused)
{
    EXPECT_FALSE(controller->ProcessOutMessage(ToLoop(7, 2, VRXBoard::GET_CALIBRATION)));
    const std::vector<VRX_Return> results = Completions::Take();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, VRX_NO_DESTINATION);
    EXPECT_EQ(results[0].message, "Destination device not found.");
    EXPECT_EQ(controller->GetLoop(7), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(fake.ReceivedCount(), 0u);
}

TEST_F(Routing, IdentityOfAMissingLoopAddsTheLoopAndItsBoards)
{
    fake.SetIdentity(4, {{{3, 0xB0, 0, 0, 0}}, {{7, 0, 15, 0, 0}}});
    ASSERT_EQ(controller->GetLoop(4), nullptr);
    // The routing creates the loop before the command is queued.
    ASSERT_TRUE(controller->ProcessOutMessage(ToLoop(4, VRXBoard::ALL_BOARDS, VRXBoard::SYSTEM_COMM_IDENTITY)));
    auto* numbered = dynamic_cast<VRXLoop9Bit*>(controller->GetLoop(4));
    ASSERT_NE(numbered, nullptr);
    EXPECT_STREQ(numbered->deviceName(), "loop_4");
    EXPECT_EQ(controller->GetSlot(3), numbered);
    EXPECT_EQ(WaitForOne().error, VRX_SUCCESS);
    ASSERT_NE(numbered->GetBoard(3), nullptr);
    EXPECT_EQ(numbered->GetBoard(3)->deviceType(), X84_BOARD);
    EXPECT_STREQ(numbered->GetBoard(3)->deviceName(), "X84_3");
    ASSERT_NE(controller->GetBoard(4, 7), nullptr);
    EXPECT_EQ(controller->GetBoard(4, 7)->deviceType(), QZ5_BOARD);
}

TEST_F(Routing, LoopsAddedFromManyThreadsAtOnceAreAddedOnce)
{
    for (uint8_t number = 2; number <= 10; ++number)
        fake.SetIdentity(number, {{{1, 0, 11, 0, 0}}});
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([this] {
            for (uint8_t number = 2; number <= 10; ++number)
                EXPECT_TRUE(controller->ProcessOutMessage(
                    ToLoop(number, VRXBoard::ALL_BOARDS, VRXBoard::SYSTEM_COMM_IDENTITY)));
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_TRUE(BoardTest::WaitFor([] { return Completions::Count() == 36; }));
    for (uint8_t number = 2; number <= 10; ++number) {
        auto* numbered = dynamic_cast<VRXLoop9Bit*>(controller->GetLoop(number));
        ASSERT_NE(numbered, nullptr);
        ASSERT_EQ(numbered->GetBoards().size(), 1u);
        EXPECT_EQ(numbered->GetBoards()[0]->deviceType(), X84_BOARD);
    }
}

TEST_F(Routing, IdentityRepliesOfEveryShape)
{
    typedef std::vector<uint8_t> Bytes;
    struct Case {
        const char* what;
        Bytes data;
        VRX_Error code;
        std::vector<uint8_t> addresses; // boards on loop 1 afterwards
    } cases[] = {
        {"no boards", {0}, VRX_SUCCESS, {2, 5}},
        {"two boards", {2, 3, 0xB0, 0, 0, 0, 9, 0, 5, 0, 0}, VRX_SUCCESS, {2, 3, 5, 9}},
        {"one byte short", {2, 4, 0xB0, 0, 0, 0, 10, 0, 5, 0}, VRX_LENGTH_ERROR, {2, 3, 5, 9}},
        {"empty", {}, VRX_LENGTH_ERROR, {2, 3, 5, 9}},
        {"already there, same and other type", {2, 2, 0, 11, 0, 0, 5, 0, 1, 0, 0}, VRX_SUCCESS, {2, 3, 5, 9}},
        {"beyond the loop, and no model", {2, 16, 0, 11, 0, 0, 6, 0, 7, 0, 0}, VRX_SUCCESS, {2, 3, 5, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.SetHandler([&](const Frame&) { Reply r; r.data = c.data; return r; });
        VRX_Return result;
        ASSERT_TRUE(loop->Identify(&result));
        EXPECT_EQ(result.error, c.code);
        std::vector<uint8_t> present;
        for (VRXBoard* board : loop->GetBoards())
            present.push_back(board->address());
        EXPECT_EQ(present, c.addresses);
    }
    // The board at address 2 is still the one the fixture made.
    EXPECT_STREQ(loop->GetBoard(2)->deviceName(), "b2");
}

TEST_F(Routing, EchoOffCompletesOnceSent)
{
    VRX_Return result;
    ASSERT_TRUE(loop->EchoOff(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_TRUE(fake.WaitForCount(1));
    EXPECT_EQ(fake.Received()[0].command, VRXBoard::SYSTEM_COMM_ECHO);
    EXPECT_EQ(fake.Received()[0].address, VRXBoard::ALL_BOARDS);
    EXPECT_EQ(fake.Received()[0].senderType, 241 & 0xFF);
}

TEST_F(Routing, BusyBoardsAreAskedAgainLater)
{
    Board(2)->setBusy(true);
    ASSERT_TRUE(Board(2)->GetValue(VRX_PRIORITY_NORMAL, &Completions::Record));
    ASSERT_TRUE(Board(2)->GetConfiguration(VRX_PRIORITY_NORMAL, &Completions::Record));
    // A command for another board passes the held ones.
    VRX_Return other;
    ASSERT_TRUE(Board(5)->GetValue(&other));
    EXPECT_EQ(other.error, VRX_SUCCESS);
    EXPECT_EQ(fake.ReceivedCount(), 1u);
    EXPECT_EQ(Completions::Count(), 0u);
    Board(2)->setBusy(false);
    EXPECT_TRUE(BoardTest::WaitFor([] { return Completions::Count() == 2; }));
    EXPECT_EQ(fake.ReceivedCount(), 3u);

    // A board that stays busy gets its answer after the deadline.
    controller->SetRequeueDeadline(100);
    Board(2)->setBusy(true);
    ASSERT_TRUE(Board(2)->GetValue(VRX_PRIORITY_NORMAL, &Completions::Record));
    Completions::Take();
    const VRX_Return held = WaitForOne();
    EXPECT_EQ(held.error, VRX_TIMEOUT);
    EXPECT_EQ(fake.ReceivedCount(), 3u);
}

TEST_F(Routing, CriticalOperationRepliesAreRetried)
{
    int refusals = 2;
    fake.SetHandler([&](const Frame& frame) {
        Reply r;
        if (refusals > 0) {
            --refusals;
            r.errorCode = VRX_BUSY;
        } else {
            r.data = frame.data;
        }
        return r;
    });
    VRX_Return result;
    ASSERT_TRUE(Board(2)->Reset(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    const std::vector<Frame> frames = fake.Received();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NE(frames[0].tag, frames[1].tag);
    EXPECT_NE(frames[1].tag, frames[2].tag);

    // A board busy for ever answers -311 after the deadline.
    controller->SetRequeueDeadline(100);
    fake.SetHandler([](const Frame&) { Reply r; r.errorCode = VRX_BUSY; return r; });
    ASSERT_TRUE(Board(2)->Reset(&result));
    EXPECT_EQ(result.error, VRX_BUSY);
}

TEST_F(Routing, RefusedCommandsAreCompletedOnce)
{
    controller->setOutsideMessagingDisabled(true);
    EXPECT_FALSE(Board(2)->GetValue(VRX_PRIORITY_NORMAL, &Completions::Record));
    std::vector<VRX_Return> results = Completions::Take();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, VRX_REFUSED);
    VRX_Return result;
    EXPECT_FALSE(Board(2)->GetValue(&result));
    EXPECT_EQ(result.error, VRX_REFUSED);
    controller->setOutsideMessagingDisabled(false);
    EXPECT_EQ(fake.ReceivedCount(), 0u);
}

TEST_F(Routing, CancelledAndStoppedCommandsHearTimeout)
{
    controller->paused.store(true);
    ASSERT_TRUE(Board(2)->GetValue(VRX_PRIORITY_NORMAL, &Completions::Record));
    controller->CancelFirstQueuedMessage();
    const VRX_Return cancelled = WaitForOne();
    EXPECT_EQ(cancelled.error, VRX_TIMEOUT);

    ASSERT_TRUE(Board(2)->GetValue(VRX_PRIORITY_NORMAL, &Completions::Record));
    controller->Shutdown();
    const VRX_Return stopped = WaitForOne();
    EXPECT_EQ(stopped.error, VRX_TIMEOUT);
    EXPECT_EQ(fake.ReceivedCount(), 0u);

    // Stopped, a synchronous caller hears 4 at once.
    VRX_Return result;
    EXPECT_FALSE(controller->Connect(&result));
    EXPECT_EQ(result.error, VRX_TIMEOUT);
}

TEST_F(Routing, ControllerRepliesOfTheWrongLength)
{
    fake.SetHandler([](const Frame& frame) {
        Reply r;
        r.data = std::vector<uint8_t>(frame.command == 241 ? 7 : 13, 1);
        return r;
    });
    VRX_Return result;
    ASSERT_TRUE(controller->Connect(&result));
    EXPECT_EQ(result.error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(controller->VerifyLoopControllerVersion(), VRX_VERSION_NO_FILTER);

    auto* configuration = new VRXLoopOutMessage9Bit(controller.get(), 0, 0, 244, "GetConfiguration",
                                                    VRXHardware::emptyArg, 2, VRX_GENERIC_DEVICE_MESSAGE,
                                                    VRX_PRIORITY_NORMAL);
    configuration->SetCallback(&Completions::Record);
    ASSERT_TRUE(controller->ProcessOutMessage(configuration));
    const VRX_Return record = WaitForOne();
    EXPECT_EQ(record.type, VRXLoopController::CONFIGURATION_DATA);
}

TEST_F(Routing, VersionOfTheConnectReply)
{
    VRX_Return result;
    ASSERT_TRUE(controller->Connect(&result));
    char path[] = "/tmp/tb-lcversion-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << "<tlxcompatibility><version><devicetype boardType='241'><compatible>"
                           "<device>2.5</device><fpga>3.1.7</fpga></compatible></devicetype>"
                           "</version></tlxcompatibility>";
    ASSERT_TRUE(VersionCompatibility::LoadVersionFilter(path));
    EXPECT_EQ(controller->VerifyLoopControllerVersion(), VRX_VERSION_LISTED);
    VersionCompatibility::DestroyVersionTable();
    std::remove(path);
}

} // namespace
