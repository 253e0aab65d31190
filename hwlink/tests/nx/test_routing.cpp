// Where out-messages go: to the device, to its loops and boards, and as
// loop frames through the relay procedure to the device side; the interlock
// board behind a device; and posted updates reaching devices and what sits
// on their loops.
#include "NXTestSupport.h"

#include <arpa/inet.h>

#include <cstring>
#include <thread>

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "hosts/VRXRPCHost_Server.h"
#include "interlock/VRXInterlockBoard.h"

using namespace HwLink;
using namespace NXTest;

namespace {

class Routing : public ServedDevice {
protected:
    // Builds a 9-bit frame for a board on one of the loops. The payload is always the same three
    // bytes, since the tests look only at where a frame goes and what comes back.
    VRXLoopOutMessage* frame(uint8_t loop, uint8_t address, uint8_t command)
    {
        const uint8_t data[3] = {1, 2, 3};
        return new VRXLoopOutMessage9Bit(device, loop, address, command, "frame", data, sizeof data,
                                         VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_NORMAL);
    }

    // The message reports into a local result. That works because the call is synchronous: it is
    // finished before the result is returned.
    VRX_Return send(VRXLoopOutMessage* message)
    {
        VRX_Return result;
        message->SetUserReturn(&result);
        device->ProcessSynchronousMessage(message);
        return result;
    }

    // Counts only the relayed frames among all the calls the device side has seen. The comparison
    // adds 1 or 0 for each call.
    size_t framesSeen()
    {
        size_t count = 0;
        for (const Call& call : FakeDeviceSide::Calls())
            count += call.operation == "Frame";
        return count;
    }
};

} // namespace

TEST_F(Routing, FramesForTheLoopsTravelToTheDeviceSideAndBack)
{
    Script script;
    script.failingCommand = 201;
    FakeDeviceSide::SetScript(script);
    // Loop 2 goes into slot 1, as slots count from 0. It exists on this side only, so a frame for
    // it passes the local routing and is turned down by the device side.
    device->AddSubDevice(new VRXLoop9Bit("loop_2", 2, device), 1);

    struct Case {
        const char* name;
        uint8_t loop;
        uint8_t command;
        VRX_Error code;
        const char* text;
        size_t frames; // how many reached the device side
    } const cases[] = {
        {"answered", 1, 200, VRX_SUCCESS, "", 1},
        {"refused by the board", 1, 201, VRX_WRITE_PROTECTED, "Write protected.", 1},
        // The device side has no loop 2.
        {"refused far away", 2, 200, VRX_NO_DESTINATION, "Destination device not found.", 0},
        // Nobody here has loop 3: nothing is sent.
        {"no such loop", 3, 5, VRX_NO_DESTINATION, "Destination device not found.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceSide::SetScript(script);
        // Taken after the script is set, so that the difference below counts this row's frames
        // alone, whatever setting the script did to the list.
        const size_t before = framesSeen();
        const VRX_Return result = send(frame(c.loop, 2, c.command));
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.message, c.text);
        EXPECT_EQ(framesSeen() - before, c.frames);
    }
}

TEST_F(Routing, MessagingDisabledRefusesAtOnce)
{
    device->setOutsideMessagingDisabled(true);
    VRX_Return result;
    // The refusal is given twice: the call returns false, and the callback still runs, with the
    // code and the reason.
    EXPECT_FALSE(device->Initiate(VRX_PRIORITY_NORMAL, &Completions::Record));
    ASSERT_TRUE(Completions::WaitForCount(1));
    const VRX_Return done = Completions::Take()[0];
    EXPECT_EQ(done.error, VRX_REFUSED);
    EXPECT_EQ(done.message, "Messaging disabled.");
    // Refused on this side, so the device side has seen no call of any kind.
    EXPECT_TRUE(FakeDeviceSide::Calls().empty());
    device->setOutsideMessagingDisabled(false);
}

TEST_F(Routing, BusyTargetWaitsBehindTheOthers)
{
    VRXHardware* loop = device->GetLoop(1);
    // The loop is made connected as well as busy, so that being busy is what holds the frame back.
    loop->setConnected(true);
    loop->setBusy(true);
    VRXLoopOutMessage* held = frame(1, 4, 200);
    held->SetCallback(&Completions::Record);
    ASSERT_TRUE(device->ProcessOutMessage(held));
    ASSERT_TRUE(device->Initiate(VRX_PRIORITY_NORMAL, &Completions::Record));
    // The command queued later gets past the busy target.
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(framesSeen(), 0u);
    // The frame was queued first, yet the command for the device itself is the one call that got
    // through. A busy loop holds up its own messages and not the whole queue.
    ASSERT_EQ(FakeDeviceSide::Calls().size(), 1u);
    EXPECT_EQ(FakeDeviceSide::Calls()[0].operation, "Initiate");
    // Clearing the flag is enough to release the held frame; no further message is queued to push
    // it along.
    loop->setBusy(false);
    // The first completion has not been taken out yet, so the count to wait for is two and not
    // one.
    ASSERT_TRUE(Completions::WaitForCount(2));
    for (const VRX_Return& done : Completions::Take())
        EXPECT_EQ(done.error, VRX_SUCCESS);
    EXPECT_EQ(framesSeen(), 1u);
}

TEST_F(Routing, FrameWaitsWhileAnotherCallHoldsTheConnection)
{
    VRXLoopOutMessage* held = frame(1, 4, 200);
    held->SetCallback(&Completions::Record);
    {
        // The mutex is recursive, so it would not stop this thread. The frame is held back because
        // it is sent from another one.
        std::lock_guard<std::recursive_mutex> guard(device->ClientLock());
        ASSERT_TRUE(device->ProcessOutMessage(held));
        // Gives the sender time to try. The block then ends and frees the connection, without
        // which the completion awaited below could not come.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(framesSeen(), 0u);
    }
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, VRX_SUCCESS);
    EXPECT_EQ(framesSeen(), 1u);
}

TEST_F(Routing, InterlockBoardCommandsGoThroughTheDevice)
{
    VRXInterlockBoard board(3, device);
    VRX_Return result;
    EXPECT_TRUE(board.SetInterlock(true, &result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    const std::vector<uint8_t> payload = device->lastModelPayload();
    // The size has to be right before the bytes are copied into the struct. They are copied and
    // not cast, because a byte vector makes no promise to be laid out as an InterlockCommand.
    ASSERT_EQ(payload.size(), sizeof(InterlockCommand));
    InterlockCommand sent;
    std::memcpy(&sent, payload.data(), sizeof sent);
    EXPECT_EQ(sent.board, 3u);
    EXPECT_EQ(sent.code, uint32_t(VRXInterlockBoard::IC_INTERLOCK_ON));

    EXPECT_TRUE(board.SetAuxRelay(false, VRX_PRIORITY_NORMAL, &Completions::Record));
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, VRX_SUCCESS);
}

TEST_F(NXFixture, PostedUpdatesReachTheDeviceAndWhatSitsOnItsLoops)
{
    VRXSystem system;
    TestNX carrier("127.0.0.1", "carrier", R58_DEVICE, 10, nullptr, &system);
    carrier.setSerialNumber("0000000099");
    VRXLoop9Bit* loop = new VRXLoop9Bit("loop_1", 1, &carrier);
    carrier.AddSubDevice(loop, 0);
    // Sits on loop 1 at address 3, in slot 3, and has no system of its own passed in. The second
    // block below has to find it through the carrier.
    TestNX* onLoop = new TestNX("127.0.0.1", "on-loop", Q77_DEVICE, 2, loop);
    onLoop->setAddress(3);
    loop->PlaceInSlot(onLoop, 3);

    RecordingSubscriber carrierSubscriber;
    RecordingSubscriber loopSubscriber;
    carrier.setApplicationSubscriber(&carrierSubscriber);
    onLoop->setApplicationSubscriber(&loopSubscriber);

    DeviceData carrierEntries[2] = {};
    carrierEntries[0].type = VRX_DEVICE_EVENT;
    carrierEntries[1].type = VRX_DEVICE_DIAGNOSTICS;
    DeviceData loopEntries[1] = {};
    loopEntries[0].type = VRX_IP_CONFIGURATION;
    DeviceMessage blocks[2] = {};
    // Matches the carrier's serial number, "0000000099". Both blocks bear it, because both come
    // from the carrier; the id then tells which device is meant.
    blocks[0].header.deviceIDHash = 99;
    // Loop 0 and address 0 name the carrier itself, while 1 and 3 in the second block name the
    // device at address 3 on loop 1.
    blocks[0].id = DeviceID{R58_DEVICE, 0, 0};
    blocks[0].status.state = CONTROLLER_CONFIGURED;
    // This bit has to show up again in the carrier's status, and it is what makes
    // firmwareUpdateRunning() true below.
    blocks[0].status.status = 0x100;
    blocks[0].count = 2;
    blocks[0].updates = carrierEntries;
    blocks[1].header.deviceIDHash = 99;
    blocks[1].id = DeviceID{Q77_DEVICE, 1, 3};
    blocks[1].status.state = 6;
    blocks[1].count = 1;
    blocks[1].updates = loopEntries;
    HostUpdateMessage message{2, blocks};

    VRXRPCHost_Server server(nullptr, &system);
    VRX_Return result;
    // From another sender than the device: nothing arrives.
    server.PostUpdate(message, inet_addr("127.0.0.2"), &result);
    EXPECT_TRUE(carrierSubscriber.types().empty());
    // Dropped blocks are counted one by one, so the single message adds two.
    EXPECT_EQ(server.droppedBlocks(), 2u);

    server.PostUpdate(message, inet_addr("127.0.0.1"), &result);
    EXPECT_EQ(carrierSubscriber.types(), (std::vector<int32_t>{VRX_DEVICE_EVENT, VRX_DEVICE_DIAGNOSTICS}));
    // One state for two updates: the state is reported once for the block and not again with each
    // record in it.
    EXPECT_EQ(carrierSubscriber.states(), (std::vector<int32_t>{CONTROLLER_CONFIGURED}));
    EXPECT_EQ(loopSubscriber.types(), (std::vector<int32_t>{VRX_IP_CONFIGURATION}));
    EXPECT_EQ(carrier.state(), CONTROLLER_CONFIGURED);
    EXPECT_TRUE(carrier.firmwareUpdateRunning());
    EXPECT_EQ(carrier.status() & 0x100, 0x100u);
    EXPECT_EQ(onLoop->state(), 6);

    // The subscribers were declared after the carrier and are destroyed before it, so both devices
    // have to let go of them first.
    carrier.setApplicationSubscriber(nullptr);
    onLoop->setApplicationSubscriber(nullptr);
}
