// Loops and boards behind an NX device: the loops that echo and identity
// commands create, the boards an identity reply makes, their updates
// through the device, and a system file with both.
#include "NXTestSupport.h"

#include "tests/support/BoardTestSupport.h"

#include <algorithm>
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "hosts/VRXRPCHost_Server.h"
#include "platform/NetAdapters.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// Fixture for the tests that send loop commands through the inherited device and read the outcome
// from the VRX_Return, the device's own loops and boards, and the simulated far side. The tests on
// plain NXFixture build their own carrier or system instead.
class LoopsAndBoards : public ServedDevice {
protected:
    // As a member, this covers the whole test body; the NXFixture tests declare a local one for
    // the same purpose.
    BoardTest::ScopedBoardModels models;

    // Sends one command to address 31 of the loop and returns the result the message wrote, not
    // the return value of ProcessSynchronousMessage. The text label follows the command: 194 gets
    // the identity label, any other value the echo label.
    VRX_Return toAllBoards(uint8_t loop, uint8_t command)
    {
        VRXLoopOutMessage* message =
            new VRXLoopOutMessage9Bit(device, loop, 31, command, command == 194 ? "SYSTEMCOMMIDENTITY" : "SYSTEMCOMMECHO",
                                      VRXHardware::emptyArg, sizeof VRXHardware::emptyArg, VRX_GENERIC_BOARD_MESSAGE,
                                      VRX_PRIORITY_HIGH);
        VRX_Return result;
        // The message keeps a pointer to this local, so the send has to be the synchronous one,
        // with the result filled in before the function returns.
        message->SetUserReturn(&result);
        device->ProcessSynchronousMessage(message);
        return result;
    }
};

// Has the signature of VRXDeviceNX::ModelCreator, so once registered it makes loading a Q77 from a
// system file produce a TestNX.
VRXDeviceNX* CreateQ77(const char* address, const char* name, VRXHardware* parent, VRXSystem* system)
{
    return new TestNX(address, name, Q77_DEVICE, 2, parent, system);
}

} // namespace

TEST_F(LoopsAndBoards, EchoAndIdentityCreateTheLoopAndTheBoards)
{
    Script script;
    // Two boards: a Q91 at 2 and, by its older type code, a Q45 at 7.
    script.identity = {2, 2, 0, Q91_BOARD, 0, 0, 7, Q45_BOARD << 4, 0, 0, 0};
    FakeDeviceSide::SetScript(script);
    RecordingSubscriber subscriber;
    device->setApplicationSubscriber(&subscriber);

    EXPECT_EQ(device->GetLoop(3), nullptr);
    EXPECT_EQ(toAllBoards(3, 193).error, VRX_SUCCESS);
    VRXLoop9Bit* loop = dynamic_cast<VRXLoop9Bit*>(device->GetLoop(3));
    ASSERT_NE(loop, nullptr);
    EXPECT_STREQ(loop->deviceName(), "loop_3");
    EXPECT_EQ(loop->loopNumber(), 3);

    EXPECT_EQ(toAllBoards(4, 194).error, VRX_SUCCESS);
    ASSERT_NE(device->GetBoard(4, 2), nullptr);
    EXPECT_EQ(device->GetBoard(4, 2)->deviceType(), Q91_BOARD);
    ASSERT_NE(device->GetBoard(4, 7), nullptr);
    EXPECT_EQ(device->GetBoard(4, 7)->deviceType(), Q45_BOARD);
    // Two events, one for each board; the echo on loop 3 and the creation of the loops report
    // nothing here.
    EXPECT_EQ(subscriber.events(), (std::vector<std::string>{"Successfully added board.", "Successfully added board."}));
    // The device side, which plays the same loop, made its boards too.
    EXPECT_NE(simulated->GetBoard(4, 2), nullptr);

    // Asked again, the boards stay as they are.
    VRXHardware* first = device->GetBoard(4, 2);
    EXPECT_EQ(toAllBoards(4, 194).error, VRX_SUCCESS);
    // Comparing pointers shows that the same object stayed in the slot, which an equal type would
    // not prove.
    EXPECT_EQ(device->GetBoard(4, 2), first);
    EXPECT_EQ(subscriber.events().size(), 2u);

    // A reply of the wrong length makes nothing.
    script.identity = {2, 3, 0, Q91_BOARD, 0, 0};
    FakeDeviceSide::SetScript(script);
    EXPECT_EQ(toAllBoards(5, 194).error, VRX_LENGTH_ERROR);
    EXPECT_EQ(device->GetBoard(5, 3), nullptr);
    // The subscriber is a local and dies before the fixture's device, so the device must let go of
    // its pointer first.
    device->setApplicationSubscriber(nullptr);
}

TEST_F(LoopsAndBoards, BoardCommandsTravelThroughTheDevice)
{
    FakeDeviceSide::SetScript(Script());
    // Loop 1 has to be there before any command is sent, unlike loop 3 in the test above.
    VRXLoop9Bit* loop = dynamic_cast<VRXLoop9Bit*>(device->GetLoop(1));
    ASSERT_NE(loop, nullptr);
    VRXHardware* board = VRXBoard::CreateBoardFromDeviceID(DeviceID{Q91_BOARD, 0, 6}, loop);
    ASSERT_TRUE(loop->PlaceInSlot(board, 6));
    // The device side has the same board.
    VRXLoop9Bit* far = dynamic_cast<VRXLoop9Bit*>(simulated->GetLoop(1));
    ASSERT_TRUE(far->PlaceInSlot(VRXBoard::CreateBoardFromDeviceID(DeviceID{Q91_BOARD, 0, 6}, far), 6));
    ASSERT_TRUE(board->StartUp());

    const uint8_t payload[2] = {7, 9};
    VRXLoopOutMessage* message = board->GetLoopOutMessage(board, 6, 12, "model command", payload, sizeof payload,
                                                          VRX_BOARD_SPECIFIC_MESSAGE, VRX_PRIORITY_HIGH);
    VRX_Return result;
    message->SetUserReturn(&result);
    EXPECT_TRUE(board->ProcessSynchronousMessage(message));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    // The cast is unchecked and relies on the scoped models making a TestBoard for Q91.
    EXPECT_EQ(static_cast<BoardTest::TestBoard*>(board)->device, (std::vector<uint8_t>{7, 9}))
        << "the board decoded the device side's answer";
    // The board thread's first pass sends CONNECT too, before or after it.
    const std::vector<Call> calls = FakeDeviceSide::Calls();
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [](const Call& call) { return call.operation == "Frame" && call.detail == "12"; }),
              calls.end());
}

TEST_F(NXFixture, BoardUpdatesArriveThroughTheDevice)
{
    BoardTest::ScopedBoardModels models;
    VRXSystem system;
    TestNX carrier("127.0.0.1", "carrier", R58_DEVICE, 10, nullptr, &system);
    // The serial number ties the update to this device: "0000000099" matches the deviceIDHash of
    // 99 set in the block below.
    carrier.setSerialNumber("0000000099");
    VRXLoop9Bit* loop = new VRXLoop9Bit("loop_2", 2, &carrier);
    // Loop number 2 goes into slot 1, while the update's id names the loop by its number.
    ASSERT_TRUE(carrier.AddSubDevice(loop, 1));
    VRXHardware* board = VRXBoard::CreateBoardFromDeviceID(DeviceID{Q91_BOARD, 0, 5}, loop);
    ASSERT_TRUE(loop->PlaceInSlot(board, 5));
    RecordingSubscriber subscriber;
    board->setApplicationSubscriber(&subscriber);

    DeviceData entries[2] = {};
    entries[0].type = VRX_DEVICE_EVENT;
    // The cast carries a plain number through the enum, and the subscriber is expected to see 183
    // unchanged.
    entries[1].type = VRX_DataTypes(183);
    DeviceMessage block{};
    block.header.deviceIDHash = 99;
    block.id = DeviceID{Q91_BOARD, 2, 5};
    block.status.state = 3;
    block.count = 2;
    block.updates = entries;
    // The message points at block, and block points at entries, so both must outlive the
    // PostUpdate calls.
    HostUpdateMessage message{1, &block};
    VRXRPCHost_Server server(nullptr, &system);
    VRX_Return result;
    server.PostUpdate(message, inet_addr("127.0.0.1"), &result);
    EXPECT_EQ(subscriber.types(), (std::vector<int32_t>{VRX_DEVICE_EVENT, 183}));
    // The state belongs to the block, not to its entries, so two entries still give a single 3.
    EXPECT_EQ(subscriber.states(), (std::vector<int32_t>{3}));
    // A board the device does not carry gets nothing.
    block.id = DeviceID{Q91_BOARD, 2, 6};
    // The message still points at block, so the new address 6 goes out without rebuilding it. The
    // count staying at 2 shows that the board at 5 was not given the update instead.
    server.PostUpdate(message, inet_addr("127.0.0.1"), &result);
    EXPECT_EQ(subscriber.types().size(), 2u);
    board->setApplicationSubscriber(nullptr);
}

TEST_F(NXFixture, SystemFileWithLoopsAndBoardsSavesAsItWas)
{
    BoardTest::ScopedBoardModels models;
    // The creator being replaced is kept, because the registration is not tied to this test and
    // has to be put back at the end.
    VRXDeviceNX::ModelCreator previous = VRXDeviceNX::RegisterModel(Q77_DEVICE, &CreateQ77);
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tb-nx-loops-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/system.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // LoadSystem reads it.
    std::ofstream(path) << "<system><loopcontrollers>"
                           "<loopcontroller type='R58' name='carrier' ip='127.0.0.8' sn='0000000055'>"
                           "<loops><loop number='2' name='second'><boards>"
                           "<board type='Q91' name='q91' address='3'/>"
                           "<board type='Q77' name='q77' address='4' sn='0000000056'/>"
                           "</boards></loop></loops></loopcontroller>"
                           "</loopcontrollers></system>";
    std::string saved;
    {
        // The inner scope destroys this system before the saved text is loaded into a second one.
        VRXSystem system;
        ASSERT_TRUE(system.LoadSystem(path.c_str())) << system.lastLoadError();
        VRXDeviceNX* carrier = dynamic_cast<VRXDeviceNX*>(system.GetLoops()[0]);
        ASSERT_NE(carrier, nullptr);
        ASSERT_NE(carrier->GetBoard(2, 3), nullptr);
        EXPECT_EQ(carrier->GetBoard(2, 3)->deviceType(), Q91_BOARD);
        // The Q77 is listed among the boards but is a device itself, so GetBoard finds it at
        // address 4 and the cast to VRXDeviceNX succeeds.
        VRXDeviceNX* onLoop = dynamic_cast<VRXDeviceNX*>(carrier->GetBoard(2, 4));
        ASSERT_NE(onLoop, nullptr);
        EXPECT_EQ(onLoop->parentController(), carrier);
        // A device on a loop is reached at its controller's address.
        EXPECT_EQ(Platform::DottedAddress(onLoop->IPAddress()), "127.0.0.8");
        EXPECT_EQ(onLoop->deviceID().loop, 2);
        EXPECT_EQ(onLoop->deviceID().address, 4);
        char* text = system.toXML(-1).createXMLString(1);
        // The text is copied into the string before the buffer, which the caller must free, is
        // released.
        saved = text;
        std::free(text);
    }
    std::ofstream(path) << saved;
    VRXSystem reloaded;
    ASSERT_TRUE(reloaded.LoadSystem(path.c_str())) << reloaded.lastLoadError() << saved;
    char* text = reloaded.toXML(-1).createXMLString(1);
    // This compares the first save with the second, not with the handwritten file, so it checks
    // that saving and loading again changes nothing. With a std::string on one side, the contents
    // are compared, not pointers.
    EXPECT_EQ(saved, text);
    std::free(text);
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(pattern);
    VRXDeviceNX::RegisterModel(Q77_DEVICE, previous);
}
