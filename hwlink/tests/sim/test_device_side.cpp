// The played device's side in process: every generic operation with the
// local command it runs, its code, text and busy bit; start-up and stop;
// which system-file devices are played.
#include "SimTestSupport.h"

#include "loops/VRXLoop9Bit.h"
#include "nx/R58/R58.h"
#include "sim/VRXDeviceNX_Server.h"

using namespace HwLink;
using namespace SimTest;

namespace {

// Adds nothing to PlayedSystem and only gives these tests a suite name of their own. Play() and
// the shared system object come from the base.
class DeviceSide : public PlayedSystem {};

// One row of the table below. The call is held in a std::function so that lambdas with and without
// captures fit in the same array.
struct Operation {
    const char* name;
    std::function<bool(VRXDeviceNX*, VRX_Return*)> call;
    // The call's own return value, which is not the same as success: SetMemoryChannelValue returns
    // true because its command ran, while the code reports that the command is unknown.
    bool wentThrough;
    int32_t code;
    const char* text;
    int command; // the local command run, 0 for none
};

} // namespace

// Runs each row on one started device and compares the return value, code, text and busy bit, then
// the log of local commands. The rows share the device, so no row may leave it in a state that
// changes the answer of a later one.
TEST_F(DeviceSide, EveryGenericOperationAnswersLocally)
{
    VRXDeviceNX* device = Play(R58_DEVICE, "0000000101");
    ASSERT_EQ(device->state(), CONTROLLER_STARTED);
    IPConfiguration configuration = Configuration("127.0.0.1", "x");
    RegisterPair pair{1, 2};
    RegisterContents registers{1, &pair};
    const uint32_t values[3] = {1, 2, 3};
    // The capturing lambdas hold references to the locals above, so those must be declared first
    // and outlive the table.
    const Operation operations[] = {
        // The map requests wait for a configuration (state 4 and on).
        {"UploadMap", [&](VRXDeviceNX* d, VRX_Return* r) { return d->UploadMap(RTMap{3, const_cast<uint32_t*>(values)}, r); },
         false, VRX_NVRAM_RECOVERY, "Cannot upload map in state 2.", 0},
        {"ArmMap", [](VRXDeviceNX* d, VRX_Return* r) { return d->ArmMap(r); }, false, VRX_NVRAM_RECOVERY, "", 0},
        {"InitiateMap", [](VRXDeviceNX* d, VRX_Return* r) { return d->InitiateMap(0, 0, r); }, false,
         VRX_NVRAM_RECOVERY, "", 0},
        {"SetIPConfiguration", [&](VRXDeviceNX* d, VRX_Return* r) { return d->SetIPConfiguration(configuration, r); },
         false, VRX_NOT_SUPPORTED, "", 0},
        {"SetRegisterContents", [&](VRXDeviceNX* d, VRX_Return* r) { return d->SetRegisterContents(registers, r); },
         false, VRX_NOT_SUPPORTED, "", 0},
        {"GetRegisterContents", [&](VRXDeviceNX* d, VRX_Return* r) { return d->GetRegisterContents(&registers, r); },
         false, VRX_NOT_SUPPORTED, "", 0},
        {"SetMemoryChannelValue",
         [](VRXDeviceNX* d, VRX_Return* r) { return d->SetMemoryChannelValue(MemChannelArgs{3, 1.5f}, r); }, true,
         VRX_UNKNOWN_COMMAND, "ERROR: Command does not exist.", 239},
        {"ClearError", [](VRXDeviceNX* d, VRX_Return* r) { return d->ClearError(r); }, true, VRX_SUCCESS, "", 255},
        {"Initiate", [](VRXDeviceNX* d, VRX_Return* r) { return d->Initiate(r); }, true, VRX_SUCCESS, "", 249},
        {"Abort", [](VRXDeviceNX* d, VRX_Return* r) { return d->Abort(r); }, true, VRX_SUCCESS, "", 250},
        {"AbortMap", [](VRXDeviceNX* d, VRX_Return* r) { return d->AbortMap(r); }, true, VRX_SUCCESS, "", 245},
    };
    MessageLog::Attach(device);
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        // Emptied for each row, so that the replies taken below belong to this call alone.
        MessageLog::Clear();
        VRX_Return result;
        EXPECT_EQ(operation.call(device, &result), operation.wentThrough);
        EXPECT_EQ(result.error, operation.code);
        EXPECT_EQ(result.message, operation.text);
        EXPECT_FALSE(device->isBusy()) << "cleared by every completion, error replies included";
        const std::vector<Processed> seen = MessageLog::TakeReplies();
        // A refused request must not reach the local command at all. ArmMap, for example, returns
        // false with its code and leaves the log empty.
        if (operation.command == 0) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        // Fatal, unlike the checks above, because the next lines index seen[0].
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].command, operation.command);
        EXPECT_TRUE(seen[0].busy) << "busy while the command runs";
    }
}

// Follows the error text through three steps: planted by LogEvent, emptied by ClearError, then set
// again by a command that fails.
TEST_F(DeviceSide, ErrorTextIsClearedBeforeTheCommandRuns)
{
    VRXDeviceNX* device = Play(R58_DEVICE, "0000000102");
    device->LogEvent(DEVICE_EVENT_ERROR, "an old error");
    // Proves that there is an error to clear. Without it the checks after ClearError could pass on
    // a device that never had one.
    ASSERT_TRUE(device->deviceError());
    VRX_Return result;
    device->ClearError(&result);
    EXPECT_STREQ(device->lastError(), "");
    EXPECT_FALSE(device->deviceError());

    // The unknown command's own error reply is the device's error then.
    device->SetMemoryChannelValue(MemChannelArgs{0, 0.0f}, &result);
    EXPECT_STREQ(device->lastError(), "ERROR: Command does not exist.");
}

// A device on a loop runs 214 for Initiate and 208 for Abort, where the device in the first test
// runs 249 and 250 for the same calls.
TEST_F(DeviceSide, InitiateAndAbortOfADeviceOnALoopAreTheBoardCommands)
{
    // The last argument leaves the start to StartUp() below, so that the loop and the child are in
    // place by then.
    VRXDeviceNX* parent = Play(R58_DEVICE, "0000000103", false);
    auto* loop = new VRXLoop9Bit("loop_1", 1, parent);
    ASSERT_TRUE(parent->AddSubDevice(loop, 0));
    VRXDeviceNX* child = R58::CreateOnLoop("127.0.0.1", "child", loop, system.get());
    ASSERT_TRUE(loop->PlaceInSlot(child, 4));
    child->setAddress(4);
    child->setSerialNumber("0000000104");
    // Marks the child as played in this process. The casts to VRXDeviceNX_Server below are
    // unchecked and rely on it.
    child->setThisDevice(true);
    ASSERT_EQ(child->loopNumber(), 1);
    // Only the parent is started by hand. The child has to come up with it, which the next line
    // checks.
    ASSERT_TRUE(parent->StartUp());
    ASSERT_TRUE(child->isRunning());

    MessageLog::Attach(child);
    VRX_Return result;
    EXPECT_TRUE(child->Initiate(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_TRUE(static_cast<VRXDeviceNX_Server*>(child->implementation())->initiated());
    EXPECT_TRUE(child->Abort(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_FALSE(static_cast<VRXDeviceNX_Server*>(child->implementation())->initiated());
    // Both replies are taken at once and stand in the order of the calls, so seen[0] belongs to
    // Initiate and seen[1] to Abort.
    const std::vector<Processed> seen = MessageLog::TakeReplies();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].command, 214);
    EXPECT_EQ(seen[1].command, 208);
    MessageLog::Detach(child);
}

// Checks the version words right after the start, then stops the worker twice through the
// implementation and looks at the serial last, so that it is also shown to survive the stop.
TEST_F(DeviceSide, StartUpSetsTheVersionsAndShutdownIsRepeatable)
{
    VRXDeviceNX* device = Play(R47_DEVICE, "0000000105");
    EXPECT_EQ(device->OSVersion().word1, 0xFFFFFFFFu);
    EXPECT_EQ(device->OSVersion().word2, 0xFFFFFFFFu);
    EXPECT_EQ(device->RTPVersion().word1, 0xFFFFFFFFu);
    EXPECT_EQ(device->FPGAVersion().word1, 0x0FFFFFFFu);
    EXPECT_EQ(device->HardwareVersion(), 0u);
    auto* server = static_cast<VRXDeviceNX_Server*>(device->implementation());
    // Waited for rather than read once, so that the test does not depend on the worker being alive
    // the moment Play() returns.
    EXPECT_TRUE(WaitFor([&] { return server->workerAlive(); }));
    EXPECT_TRUE(server->Shutdown());
    // Read without waiting: Shutdown() may return only when the worker has ended.
    EXPECT_FALSE(server->workerAlive());
    EXPECT_TRUE(server->Shutdown()) << "a second stop finds no worker";
    EXPECT_STREQ(device->serialNumber(), "0000000105") << "a given serial is kept";
}

// Neither device is started, so the serial and its hash must already be there when Play() returns.
// The two types differ, yet the hashes must not collide.
TEST_F(DeviceSide, DevicesWithoutSerialGetDistinctOnesWhenMade)
{
    VRXDeviceNX* first = Play(R58_DEVICE, nullptr, false);
    VRXDeviceNX* second = Play(R47_DEVICE, nullptr, false);
    EXPECT_NE(first->deviceIDHash(), 0u);
    EXPECT_NE(second->deviceIDHash(), 0u);
    EXPECT_NE(first->deviceIDHash(), second->deviceIDHash());
    EXPECT_EQ(std::string(first->serialNumber()).size(), 10u);
    // The id map is shared by the whole system, so it is read under the lock. The answer is kept
    // in a bool, and the lock is released before the expectation is evaluated.
    VRXSystem::GetLock();
    const bool mapped = VRXSystem::GetAllHardwareIDs().count(first->deviceIDHash()) == 1;
    VRXSystem::ReleaseLock();
    EXPECT_TRUE(mapped) << "entered in the id map under its serial";
}

// The comparison is exact and case-sensitive. "10" would pass a test of the first character,
// "untrue" a substring search and "true " a trimmed comparison, and all three must leave the
// device unplayed.
TEST_F(DeviceSide, OnlyExactlyTrueOrOneMakesASystemFileDevicePlayed)
{
    const struct {
        const char* value;
        bool played;
    } cases[] = {{"true", true}, {"1", true},      {"TRUE", false}, {"yes", false}, {"10", false},
                 {"true ", false}, {"untrue", false}, {"0", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("localhost=\"") + c.value + "\"");
        const std::string text = std::string("<loopcontroller type=\"R47\" name=\"x\" ip=\"127.0.0.1\" sn=\"0000000106\" "
                                             "localhost=\"") + c.value + "\"/>";
        XMLNode node = XMLNode::parseString(text.c_str(), "loopcontroller");
        // The pointer owns the device, so each one is gone before the next row makes another with
        // the same serial.
        std::unique_ptr<VRXDeviceNX> device(VRXDeviceNX::CreateFromXML(node, nullptr));
        ASSERT_TRUE(device);
        // The flag and the kind of implementation must agree, since other code casts the
        // implementation on the strength of the flag.
        EXPECT_EQ(device->isThisDevice(), c.played);
        EXPECT_EQ(device->implementationKind() == VRX_DEVICENX_IMPL_SERVER, c.played);
    }
}
