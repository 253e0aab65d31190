// Every generic operation through a real-role device object, over TCP to
// the generic program served on loopback (registered with the port mapper)
// and into the device side of a simulated device.
#include "NXTestSupport.h"

#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "client/DeviceProgram4Stubs.h"
#include "client/VRXRPCClient.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "rpc/VRXXdr.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// The document the device side gives for Discover and Announce. Its serial number must match the
// device asking, otherwise the document is rejected. The version, board and MAC values are the
// ones checked in DeviceInformationIsAppliedAndGivenAsText.
const char* const kInformation =
    "<system><loopcontrollers>"
    "<loopcontroller type='R58' name='device' ip='127.0.0.1' sn='0000004711' baseboardsn='0000000042'"
    " mac='00:11:22:aa:bb:cc'><versions><firmware>"
    "<firmware type='os'><version>1.2.3.4</version><timestamp>99</timestamp></firmware>"
    "<firmware type='fpga'><version>5.6.7.8</version></firmware>"
    "</firmware><hardware><hardware><version>7</version></hardware></hardware></versions>"
    "</loopcontroller></loopcontrollers></system>";

// RegisterContents and RTMap hold bare pointers, so the arrays behind them live at file scope,
// where they outlast the lambdas that use them.
RegisterPair gPairs[2];
uint32_t gMapValues[3] = {4, 5, 6};
// 64 bytes of data and a 32-byte header, hence the "96 bytes" expected of each upload.
std::vector<char> gImage = Image(64);

// One row per operation, with its name as the device side records it. The three callables are the
// forms the device object offers for the same command.
struct Operation {
    const char* name;
    // What the device side must have received.
    const char* detail;
    // Waits for the answer and puts it in the result. It returns true when an answer came, even if
    // that answer is a refusal.
    std::function<bool(TestNX&, VRX_Return*)> sync;
    // Waits too, but returns the code itself. Null for Discover, whose form without a result
    // returns the document instead of a code.
    std::function<int16_t(TestNX&)> direct;
    // Returns once the message is queued; the outcome goes to the completion function. Null means
    // the row has no queued form to run.
    std::function<bool(TestNX&, VRXMessagePriority, VRXCompletionFunction)> queued;
};

// Builds the table anew on each call. The lambdas copy their arguments, but a copied struct still
// points to the same arrays, so those arrays must be static or global.
std::vector<Operation> operations()
{
    // Changes the name but keeps the loopback address, under which the device is being served.
    const IPConfiguration moved = Configuration("127.0.0.1", "renamed");
    const MemChannelArgs channel{3, 2.5f};
    const FirmwareUpdate image{uint32_t(gImage.size()), gImage.data()};
    const RTMap map{3, gMapValues};
    // Static because the list captured below keeps pointers to them after this function has
    // returned. They appear in the expected detail as 248/0/0 for the device and 121:-1 for the
    // item.
    static DataUpdateSubscription items[] = {{VRX_DEVICE_EVENT, UPDATE_ON_CHANGE}};
    static DeviceUpdateSubscription entries[] = {{{R58_DEVICE, 0, 0}, 1, items}};
    const UpdateSubscriptionList list{1, entries};
    const IPConfiguration subscriber = Configuration("127.0.0.1", "pc");
    // Refills the pairs for each request, so that nothing left from an earlier exchange can change
    // the expected "16=0 20=0 ".
    auto registers = [] {
        gPairs[0] = {16, 0};
        gPairs[1] = {20, 0};
        return RegisterContents{2, gPairs};
    };
    // The details are compared exactly, including the trailing blanks in the register and map
    // rows. InitiateMap takes two different numbers, 12 and -3, so swapped arguments would show.
    return {
        {"SetIPConfiguration", "127.0.0.1 renamed",
         [=](TestNX& d, VRX_Return* r) { return d.SetIPConfiguration(moved, r); },
         [=](TestNX& d) { return d.SetIPConfiguration(moved); },
         [=](TestNX& d, VRXMessagePriority p, VRXCompletionFunction f) { return d.SetIPConfiguration(moved, p, f); }},
        {"SetMemoryChannelValue", "3 2.500000",
         [=](TestNX& d, VRX_Return* r) { return d.SetMemoryChannelValue(channel, r); },
         [=](TestNX& d) { return d.SetMemoryChannelValue(channel); },
         [=](TestNX& d, VRXMessagePriority p, VRXCompletionFunction f) { return d.SetMemoryChannelValue(channel, p, f); }},
        {"SetRegisterContents", "16=0 20=0 ",
         [=](TestNX& d, VRX_Return* r) { return d.SetRegisterContents(registers(), r); },
         [=](TestNX& d) { return d.SetRegisterContents(registers()); }, nullptr},
        {"AddHostToUpdateList", "127.0.0.1 1 [248/0/0 121:-1]",
         [=](TestNX& d, VRX_Return* r) { return d.AddHostToUpdateList(subscriber, list, r); },
         [=](TestNX& d) { return d.AddHostToUpdateList(subscriber, list); }, nullptr},
        {"RemoveHostFromUpdateList", "127.0.0.1",
         [=](TestNX& d, VRX_Return* r) { return d.RemoveHostFromUpdateList(subscriber, r); },
         [=](TestNX& d) { return d.RemoveHostFromUpdateList(subscriber); }, nullptr},
        {"UploadFPGAFirmware", "96 bytes", [=](TestNX& d, VRX_Return* r) { return d.UploadFPGAFirmware(image, r); },
         [=](TestNX& d) { return d.UploadFPGAFirmware(image); }, nullptr},
        {"UploadOSFirmware", "96 bytes", [=](TestNX& d, VRX_Return* r) { return d.UploadOSFirmware(image, r); },
         [=](TestNX& d) { return d.UploadOSFirmware(image); }, nullptr},
        {"UploadSecondaryFPGAFirmware", "96 bytes",
         [=](TestNX& d, VRX_Return* r) { return d.UploadSecondaryFPGAFirmware(image, r); },
         [=](TestNX& d) { return d.UploadSecondaryFPGAFirmware(image); }, nullptr},
        {"UploadRealtimeApplication", "96 bytes",
         [=](TestNX& d, VRX_Return* r) { return d.UploadRealtimeApplication(image, r); },
         [=](TestNX& d) { return d.UploadRealtimeApplication(image); }, nullptr},
        {"Initiate", "", [](TestNX& d, VRX_Return* r) { return d.Initiate(r); }, [](TestNX& d) { return d.Initiate(); },
         [](TestNX& d, VRXMessagePriority p, VRXCompletionFunction f) { return d.Initiate(p, f); }},
        {"Abort", "", [](TestNX& d, VRX_Return* r) { return d.Abort(r); }, [](TestNX& d) { return d.Abort(); },
         [](TestNX& d, VRXMessagePriority p, VRXCompletionFunction f) { return d.Abort(p, f); }},
        // ConfigureXML changes what the device does next (a configured
        // device skips discovery): test_configuration.cpp has it.
        {"UploadMap", "4 5 6 ", [=](TestNX& d, VRX_Return* r) { return d.UploadMap(map, r); },
         [=](TestNX& d) { return d.UploadMap(map); }, nullptr},
        {"ArmMap", "", [](TestNX& d, VRX_Return* r) { return d.ArmMap(r); }, [](TestNX& d) { return d.ArmMap(); },
         [](TestNX& d, VRXMessagePriority p, VRXCompletionFunction f) { return d.ArmMap(p, f); }},
        {"InitiateMap", "12 -3", [](TestNX& d, VRX_Return* r) { return d.InitiateMap(12, -3, r); },
         [](TestNX& d) { return d.InitiateMap(12, -3); },
         [](TestNX& d, VRXMessagePriority p, VRXCompletionFunction f) { return d.InitiateMap(12, -3, p, f); }},
        {"AbortMap", "", [](TestNX& d, VRX_Return* r) { return d.AbortMap(r); }, [](TestNX& d) { return d.AbortMap(); },
         [](TestNX& d, VRXMessagePriority p, VRXCompletionFunction f) { return d.AbortMap(p, f); }},
        {"ClearError", "", [](TestNX& d, VRX_Return* r) { return d.ClearError(r); },
         [](TestNX& d) { return d.ClearError(); },
         [](TestNX& d, VRXMessagePriority p, VRXCompletionFunction f) { return d.ClearError(p, f); }},
        {"Discover", "", [](TestNX& d, VRX_Return* r) { return d.Discover(r); }, nullptr,
         [](TestNX& d, VRXMessagePriority p, VRXCompletionFunction f) { return d.Discover(p, f); }},
    };
}

class GenericCommands : public ServedDevice {
protected:
    // With nothing recorded it gives a placeholder that matches no operation, so the comparison
    // fails with a readable name instead of reading the back of an empty vector.
    Call lastCall()
    {
        const std::vector<Call> calls = FakeDeviceSide::Calls();
        return calls.empty() ? Call{"(none)", ""} : calls.back();
    }
};

} // namespace

TEST_F(GenericCommands, PortMapperGivesTheServedProgram)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Gives 0 when the program is not registered or the port mapper can't be reached. The port is
    // in host byte order, which is why it goes through htons below.
    const uint16_t port = pmap_getport(&address, DEVICE_PROGRAM, DEVICE_VERSION, IPPROTO_TCP);
    ASSERT_NE(port, 0);
    // A played device at 127.0.0.1 is served on that address alone.
    auto connects = [port](const char* dotted) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = Address(dotted);
        // The outcome is kept in a variable so the socket is closed on both paths before
        // returning.
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        ::close(fd);
        return connected;
    };
    EXPECT_TRUE(connects("127.0.0.1"));
    EXPECT_FALSE(connects("127.0.0.2"));
}

TEST_F(GenericCommands, EveryOperationInEveryFormReachesTheDeviceSide)
{
    // Each form runs once with a success and once with a refusal, to show that the device's own
    // code and text come through unchanged.
    struct Answer {
        VRX_Error code;
        const char* text;
    } const answers[] = {{VRX_SUCCESS, ""}, {VRX_GAIN_OUT_OF_RANGE, "Gain out of range."}};
    for (const Answer& answer : answers) {
        for (const Operation& operation : operations()) {
            SCOPED_TRACE(std::string(operation.name) + " answering " + std::to_string(answer.code));
            Script script;
            script.code = answer.code;
            script.text = answer.text;
            script.information = kInformation;

            FakeDeviceSide::Reset();
            FakeDeviceSide::SetScript(script);
            VRX_Return result;
            // Discover puts its document here. Without a buffer a successful discovery would end
            // in VRX_NOT_SERVICEABLE, as the queued form further down does.
            std::vector<char> buffer(VRXDeviceNX::DEVICE_INFORMATION_BUFFER);
            result.data = buffer.data();
            const bool discover = std::strcmp(operation.name, "Discover") == 0;
            // True for the refusal as well: the exchange itself worked, and the code in the result
            // says what the device thought of it.
            EXPECT_TRUE(operation.sync(*device, &result));
            EXPECT_EQ(result.error, answer.code) << result.message;
            // The device side of discovery sends no text with a refusal.
            EXPECT_EQ(result.message, discover ? "" : answer.text);
            EXPECT_EQ(lastCall().operation, operation.name);
            EXPECT_EQ(lastCall().detail, operation.detail);

            if (operation.direct) {
                // Clears the call recorded by the previous form, which has the same name and would
                // otherwise satisfy the check below.
                FakeDeviceSide::Reset();
                FakeDeviceSide::SetScript(script);
                EXPECT_EQ(operation.direct(*device), answer.code);
                EXPECT_EQ(lastCall().operation, operation.name);
            }
            if (operation.queued) {
                FakeDeviceSide::Reset();
                FakeDeviceSide::SetScript(script);
                Completions::Reset();
                EXPECT_TRUE(operation.queued(*device, VRX_PRIORITY_NORMAL, &Completions::Record));
                // The command runs after the queueing call has returned, so neither the completion
                // nor the recorded call may be looked at before this. It is fatal because done[0]
                // is read next.
                ASSERT_TRUE(Completions::WaitForCount(1));
                const std::vector<VRX_Return> done = Completions::Take();
                // A queued discovery has no buffer for the document: 15.
                EXPECT_EQ(done[0].error, discover && answer.code == VRX_SUCCESS ? VRX_Error(VRX_NOT_SERVICEABLE)
                                                                              : answer.code);
                EXPECT_EQ(done[0].source, device);
                EXPECT_EQ(lastCall().operation, operation.name);
            }
        }
    }
}

TEST_F(GenericCommands, RegistersComeBackIntoTheRequest)
{
    // The device side answers each register with its address plus 0x100, so register 3 comes back
    // as 0x103.
    RegisterPair pairs[3] = {{1, 0}, {2, 0}, {3, 0}};
    RegisterContents request{3, pairs};
    VRX_Return result;
    ASSERT_TRUE(device->GetRegisterContents(&request, &result));
    EXPECT_EQ(result.type, VRX_REGISTER_CONTENTS);
    // The result refers to the caller's own request and holds no copy, so it is good only as long
    // as the request is.
    EXPECT_EQ(result.data, &request);
    EXPECT_EQ(pairs[2].value, 3u + 0x100u);

    const RegisterContents direct = device->GetRegisterContents(RegisterContents{3, pairs});
    EXPECT_EQ(direct.count, 3u);
    // Passing by value copies the count and the pointer, not the pairs: the answer is written into
    // the same array.
    EXPECT_EQ(direct.pairs, pairs);

    // Fewer pairs than asked for: -401 and the request as it was.
    Script shorter;
    // Two pairs come back for the three asked for. The new offset would turn a freshly written
    // register 3 into 0x903, which can be told from the 0x103 left by the first read.
    shorter.registerShortBy = 1;
    shorter.registerOffset = 0x900;
    FakeDeviceSide::SetScript(shorter);
    EXPECT_FALSE(device->GetRegisterContents(&request, &result));
    EXPECT_EQ(result.error, VRX_NO_DATA);
    EXPECT_EQ(result.data, nullptr);
    EXPECT_EQ(pairs[2].value, 3u + 0x100u);
    // This form has no result to carry an error, so a count of 0 stands for the failure.
    EXPECT_EQ(device->GetRegisterContents(RegisterContents{3, pairs}).count, 0u);
}

TEST_F(GenericCommands, DeviceInformationIsAppliedAndGivenAsText)
{
    Script script;
    script.information = kInformation;
    FakeDeviceSide::SetScript(script);

    const std::string discovered = device->Discover();
    EXPECT_EQ(discovered, kInformation);
    EXPECT_EQ(device->OSVersion().word1, 0x01020304u);
    EXPECT_EQ(device->OSVersion().word2, 99u);
    EXPECT_EQ(device->FPGAVersion().word1, 0x05060708u);
    EXPECT_EQ(device->HardwareVersion(), 7u);
    EXPECT_STREQ(device->baseboardSerialNumber(), "0000000042");
    // The last part of the MAC address, "cc", read as hexadecimal.
    EXPECT_EQ(device->MACAddress()[5], 0xCC);
    EXPECT_EQ(device->state(), CONTROLLER_CONFIGURED);

    EXPECT_EQ(device->Announce(XMLNode::createXMLTopNode("system")), kInformation);

    // Code 0 into a result without a buffer: 15.
    VRX_Return unbuffered;
    EXPECT_FALSE(device->Announce(XMLNode::createXMLTopNode("system"), &unbuffered));
    EXPECT_EQ(unbuffered.error, VRX_NOT_SERVICEABLE);

    // A device whose answer is not its own: 21, and no text.
    script.information =
        "<system><loopcontrollers><loopcontroller type='R58' name='x' ip='127.0.0.1' sn='0000000001'/>"
        "</loopcontrollers></system>";
    FakeDeviceSide::SetScript(script);
    VRX_Return mismatch;
    std::vector<char> buffer(VRXDeviceNX::DEVICE_INFORMATION_BUFFER);
    mismatch.data = buffer.data();
    // Still true, because the device answered. The document is then rejected, since serial number
    // 1 is not this device's, and that shows just in the code and message.
    EXPECT_TRUE(device->Discover(&mismatch));
    EXPECT_EQ(mismatch.error, VRX_XML_REJECTED);
    EXPECT_EQ(mismatch.message, "Could not find matching loop controller in XML.");
    // The earlier discovery had left the device configured; a rejected document takes it back to
    // started.
    EXPECT_EQ(device->state(), CONTROLLER_STARTED);

    // A refusal gives the empty text.
    script.code = VRX_REFUSED;
    FakeDeviceSide::SetScript(script);
    EXPECT_EQ(device->Discover(), "");
}

TEST_F(GenericCommands, MapStatesFollowWhatTheDeviceTook)
{
    // The state expected once the device has accepted the call. A refused call must leave the
    // state alone.
    struct Case {
        std::function<bool(TestNX&, VRX_Return*)> call;
        int32_t state;
    } const cases[] = {
        {[](TestNX& d, VRX_Return* r) { return d.ArmMap(r); }, CONTROLLER_MAP_ARMED},
        {[](TestNX& d, VRX_Return* r) { return d.InitiateMap(0, 0, r); }, CONTROLLER_MAP_INITIATED},
        {[](TestNX& d, VRX_Return* r) { return d.AbortMap(r); }, CONTROLLER_MAP_ABORTED},
        {[](TestNX& d, VRX_Return* r) {
             RTMap map{0, nullptr};
             return d.UploadMap(map, r);
         },
         CONTROLLER_MAP_ABORTED},
    };
    for (const Case& c : cases) {
        // Puts every row at the same starting state, so the state left by the row before can't
        // pass for a change made here.
        device->setControllerState(CONTROLLER_STARTED);
        Script refusal;
        refusal.code = VRX_NVRAM_RECOVERY;
        FakeDeviceSide::SetScript(refusal);
        VRX_Return result;
        // The return value is not looked at here; what counts is the state after the refusal.
        c.call(*device, &result);
        EXPECT_EQ(device->state(), CONTROLLER_STARTED);
        FakeDeviceSide::SetScript(Script());
        EXPECT_TRUE(c.call(*device, &result));
        EXPECT_EQ(device->state(), c.state);
    }

    // Buffer mode keeps maps off the device.
    device->setBufferMode(true);
    FakeDeviceSide::Reset();
    VRX_Return result;
    // The refusal comes from the device object itself, which is why the recorded calls stay empty.
    EXPECT_FALSE(device->UploadMap(RTMap{0, nullptr}, &result));
    EXPECT_EQ(result.error, VRX_NOT_IN_MODE);
    EXPECT_EQ(result.message, "Can not Upload Map in buffer mode.");
    EXPECT_TRUE(FakeDeviceSide::Calls().empty());
}

TEST_F(GenericCommands, QueuedCommandsOfTheWrongShapeOrUnknownAreNeverSuccess)
{
    // The length is the payload size handed over with the command. The first three rows have a
    // command the device knows with a size it doesn't accept; the last two have a command it
    // doesn't know.
    struct Case {
        uint8_t command;
        uint32_t length;
        VRXMessageType type;
        VRX_Error code;
    } const cases[] = {
        {254, 4, VRX_GENERIC_DEVICE_MESSAGE, VRX_LENGTH_ERROR},
        {239, 0, VRX_GENERIC_DEVICE_MESSAGE, VRX_LENGTH_ERROR},
        {244, 75, VRX_GENERIC_DEVICE_MESSAGE, VRX_LENGTH_ERROR},
        // No such generic command: nothing ran.
        {247, 0, VRX_GENERIC_DEVICE_MESSAGE, VRX_NOT_SUPPORTED},
        // A model command on a device without that model command.
        {3, 2, VRX_DEVICE_SPECIFIC_MESSAGE, VRX_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        FakeDeviceSide::Reset();
        // 80 bytes cover the longest payload in the table, 75.
        const uint8_t payload[80] = {};
        VRXLoopOutMessage* message = device->GetLoopOutMessage(device, 0, c.command, "test", payload, c.length, c.type,
                                                               VRX_PRIORITY_HIGH);
        VRX_Return result;
        // Ties the message to a result before it is processed, so the outcome can be read here
        // afterwards.
        message->SetUserReturn(&result);
        // True means the message was handled, not that it succeeded: the refusal is in the code
        // alone.
        EXPECT_TRUE(device->ProcessSynchronousMessage(message));
        EXPECT_EQ(result.error, c.code);
        EXPECT_TRUE(FakeDeviceSide::Calls().empty());
    }
}

TEST_F(GenericCommands, TransportFailuresGive18AndTheNextMessageReconnects)
{
    // The timeout is changed while there is no connection, both here and further down, and the
    // connection opened next works with it.
    device->Shutdown();
    device->setRPCTimeout(std::chrono::milliseconds(300));
    ASSERT_TRUE(device->StartUp());
    ASSERT_TRUE(device->isConnected());

    Script slow;
    // Four times the 300 ms timeout, so the client gives up long before the answer is due.
    slow.delay = std::chrono::milliseconds(1200);
    FakeDeviceSide::SetScript(slow);
    VRX_Return result;
    EXPECT_FALSE(device->Initiate(&result));
    EXPECT_EQ(result.error, VRX_RPC_FAILURE);
    EXPECT_NE(result.message.find("HwLink::RPC_ClientCall"), std::string::npos) << result.message;
    // A failed call gives up the connection, so a late answer can't be taken for the reply to a
    // later request.
    EXPECT_FALSE(device->isConnected());

    // The next queued message finds the connection gone and opens a new one.
    FakeDeviceSide::SetScript(Script());
    // About 900 ms of the slow answer may still be running on the serving side. Five seconds
    // outlast that; the former 300 ms would not.
    device->setRPCTimeout(std::chrono::seconds(5));
    EXPECT_TRUE(device->Initiate(VRX_PRIORITY_NORMAL, &Completions::Record));
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, VRX_SUCCESS);
    EXPECT_TRUE(device->isConnected());
}

TEST_F(GenericCommands, UnlistedProcedureIsUnavailable)
{
    // The raw call below uses the device's own client handle, so the lock is held to keep the
    // device's other traffic off it until the call is done.
    std::lock_guard<std::recursive_mutex> guard(device->ClientLock());
    CLIENT* handle = device->ClientConnection()->client();
    RequestHeader header{device->deviceIDHash(), 0, 0};
    RPCResult reply{};
    timeval timeout{5, 0};
    // The RPC layer turns the number down before any procedure runs. No result is decoded into
    // reply, so there is nothing to free.
    EXPECT_EQ(clnt_call(handle, 247, reinterpret_cast<xdrproc_t>(&xdr_RequestHeader), reinterpret_cast<caddr_t>(&header),
                        reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<caddr_t>(&reply), timeout),
              RPC_PROCUNAVAIL);
}

// Runs on the plain fixture with a device that was never started, so the refusals have to come
// from the device object itself.
TEST_F(NXFixture, StoppedDevicesRefuseWithoutCalling)
{
    TestNX stopped("127.0.0.1", "stopped");
    VRX_Return result;
    EXPECT_FALSE(stopped.Initiate(&result));
    EXPECT_EQ(result.error, VRX_REFUSED);
    EXPECT_EQ(stopped.Initiate(), VRX_REFUSED);
    EXPECT_EQ(stopped.ArmMap(), VRX_REFUSED);
    // This form returns text and has no code to give, so the refusal shows as the empty text.
    EXPECT_EQ(stopped.Discover(), "");
    EXPECT_FALSE(stopped.AddHostToUpdateList(&result));
    EXPECT_EQ(result.error, VRX_REFUSED);
    // None of the refused commands above has brought an implementation into being.
    EXPECT_EQ(stopped.implementation(), nullptr);
}
