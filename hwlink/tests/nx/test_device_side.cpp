// The device-side bodies of the generic program: who may change a played
// device, and what the loop-frame relay answers. The bodies are called as
// the dispatcher calls them, with the caller's address in the context, so
// callers from other computers can be shown without any traffic leaving
// this one.
#include "NXTestSupport.h"

#include <cstdlib>
#include <cstring>

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "nx/VRXDeviceNXProgram.h"
#include "rpc/VRXXdr.h"

using namespace HwLink;
using namespace NXTest;

namespace {

const char* const kStranger = "192.0.2.7"; // a documentation address: never sent to

// Owned copy of an RPCResult, so the text can still be compared after the XDR memory behind it has
// been released.
struct Answer {
    int32_t code;
    std::string text;
};

// Calls the procedure bodies directly on the handler singleton. The caller is whatever the context
// says, while the devices come from ServedDevice, so the id map and the recorded calls are the
// real fixture's.
class DeviceSide : public ServedDevice {
protected:
    VRXDeviceNXProgramHandler& handler = VRXDeviceNXProgramHandler::Instance();

    // The protocol is the IP protocol number: 6 (TCP) by default, 17 (UDP) for a broadcast.
    // Announce treats the two differently, as OnlyDevicesPlayedHereAreServed shows.
    CallContext from(const char* caller, int protocol = 6)
    {
        CallContext context;
        context.callerAddress = Address(caller);
        context.protocol = protocol;
        return context;
    }

    // Takes over the result: the text is copied first, because XdrFree releases the string it
    // points to. A null text becomes "(null)", so a missing text can't pass for an empty one in a
    // comparison.
    static Answer take(RPCResult& result)
    {
        Answer answer{result.code, result.text ? result.text : "(null)"};
        XdrFree(&xdr_RPCResult, result);
        return answer;
    }

    // One state-changing procedure from the caller.
    Answer call(const std::string& procedure, const CallContext& context, uint32_t idHash = 4711)
    {
        // The id hash picks the device. The default 4711 is the one played here; other values
        // reach the unknown-device answers.
        const RequestHeader header{idHash, 0, 0};
        RPCResult result{};
        // The requests below hold bare pointers into these buffers, which are built on the first
        // call and reused by later ones.
        static std::vector<char> image = Image(16);
        static RegisterPair pairs[1] = {{4, 5}};
        static uint32_t values[1] = {9};
        if (procedure == "SetIPConfiguration") {
            IPConfigurationRequest request{header, Configuration("127.0.0.1", "simulated")};
            handler.SetIPConfiguration(request, result, context);
        } else if (procedure == "SetRegisterContents") {
            RegisterRequest request{header, RegisterContents{1, pairs}};
            handler.SetRegisterContents(request, result, context);
        } else if (procedure == "ConfigureXML") {
            // A local array gives the request a writable string that lives until the handler has
            // returned.
            char text[] = "<system><loopcontrollers><loopcontroller type='R58' name='simulated' ip='127.0.0.1'/>"
                          "</loopcontrollers></system>";
            TextRequest request{header, text};
            handler.ConfigureXML(request, result, context);
        } else if (procedure == "UploadMap") {
            MapRequest request{header, RTMap{1, values}};
            handler.UploadMap(request, result, context);
        } else if (procedure == "Initiate") {
            // This request is a bare header with no arguments. The shared header is const, so the
            // handler gets a copy.
            RequestHeader request = header;
            handler.Initiate(request, result, context);
        } else if (procedure == "SetMemoryChannelValue") {
            MemChannelRequest request{header, MemChannelArgs{1, 1.0f}};
            handler.SetMemoryChannelValue(request, result, context);
        } else {
            // Whatever matched no branch above is taken as an upload, and a name that matches none
            // of the three below goes to UploadRealtimeApplication. A new procedure therefore
            // needs its own branch before this one, or its test would exercise that upload
            // instead.
            FirmwareRequest request{header, FirmwareUpdate{uint32_t(image.size()), image.data()}};
            if (procedure == "UploadFPGAFirmware")
                handler.UploadFPGAFirmware(request, result, context);
            else if (procedure == "UploadOSFirmware")
                handler.UploadOSFirmware(request, result, context);
            else if (procedure == "UploadSecondaryFPGAFirmware")
                handler.UploadSecondaryFPGAFirmware(request, result, context);
            else
                handler.UploadRealtimeApplication(request, result, context);
        }
        return take(result);
    }

    // Keeps the two addresses apart: caller is where the request comes from, hostAddress is the
    // host it asks to have subscribed. The handler's decision rests on comparing them.
    Answer subscribe(const char* caller, const char* hostAddress)
    {
        HostSubscriptionRequest request{};
        request.header = RequestHeader{4711, 0, 0};
        request.host = Configuration(hostAddress, "host");
        RPCResult result{};
        handler.AddHostToUpdateList(request, result, from(caller));
        return take(result);
    }

    // The relay's reply frame as a reply to the frame sent.
    struct Relayed {
        int32_t code;
        std::string text;
    };
    // Sends one raw frame through the relay body and decodes the bytes that come back. Refusals
    // arrive inside the reply frame as its error code and message, not as an RPCResult, so take()
    // has no part here.
    Relayed relay(const CallContext& context, uint32_t idHash, uint8_t loop, uint8_t command)
    {
        const uint8_t data[2] = {0, 0};
        VRXLoopOutMessage9Bit frame(nullptr, loop, 2, command, "frame", data, sizeof data,
                                    VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
        const VRXLoopMessage::Message raw = frame.GetRawMessage();
        // The request borrows the bytes of the frame, which must stay alive until
        // ProcessOutMessage has returned.
        LoopFrameRequest request{RequestHeader{idHash, 0, 0},
                                 LoopFrameBuffer{raw.length, reinterpret_cast<char*>(raw.data)}};
        LoopFrameBuffer result{};
        handler.ProcessOutMessage(request, result, context);
        // Built from the frame that was sent, so the decoder has the request it is answering, with
        // room for the largest Ethernet message.
        VRXLoopInMessage9Bit reply(&frame, VRXLoopMessage::maxSizeEthernetMessage);
        reply.DecodeMessage(reinterpret_cast<uint8_t*>(result.data), result.length);
        // The frame is a local of this function and is destroyed on its own, so the reply lets go
        // of it before either goes out of scope.
        reply.ClearOutMessage();
        // The handler leaves the reply bytes to its caller. They are released after DecodeMessage
        // has read them.
        std::free(result.data);
        return Relayed{reply.GetErrorCode(), reply.GetErrorMessage() ? reply.GetErrorMessage() : ""};
    }
};

// The procedures that need a known caller, by the names call() compares with. The last one is
// reached through its final else.
const char* const kChanging[] = {"SetIPConfiguration",        "SetRegisterContents", "ConfigureXML",
                                 "UploadMap",                 "UploadFPGAFirmware",  "UploadOSFirmware",
                                 "UploadSecondaryFPGAFirmware", "UploadRealtimeApplication"};

} // namespace

TEST_F(DeviceSide, ChangesAreTakenFromThisComputerOrASubscribedHostOnly)
{
    for (const char* procedure : kChanging) {
        SCOPED_TRACE(procedure);
        // Clears the calls recorded for the previous procedure, so the counts below belong to this
        // one alone.
        FakeDeviceSide::Reset();
        const Answer stranger = call(procedure, from(kStranger));
        EXPECT_EQ(stranger.code, VRX_REFUSED);
        EXPECT_EQ(stranger.text, "Command from unknown host.");
        EXPECT_TRUE(FakeDeviceSide::Calls().empty()) << "refused before the device side";
        EXPECT_EQ(call(procedure, from("127.0.0.1")).code, VRX_SUCCESS);
        // The refused call and the accepted one are counted together since the reset, so 1 means
        // just the local caller got through.
        EXPECT_EQ(FakeDeviceSide::Calls().size(), 1u);
        // No address at all is no known host either.
        EXPECT_EQ(call(procedure, from("0.0.0.0")).code, VRX_REFUSED);
    }
    // Commands that change nothing lasting are answered for anyone.
    EXPECT_EQ(call("Initiate", from(kStranger)).code, VRX_SUCCESS);
    EXPECT_EQ(call("SetMemoryChannelValue", from(kStranger)).code, VRX_SUCCESS);

    // Once subscribed, the stranger is a known host.
    simulated->AddSubscribedHost(new VRXRPCHost(kStranger, "remote", nullptr));
    // The same caller and procedures as in the first loop, which were refused there. The
    // subscription on the played device is the one thing that has changed.
    for (const char* procedure : kChanging)
        EXPECT_EQ(call(procedure, from(kStranger)).code, VRX_SUCCESS) << procedure;
}

TEST_F(DeviceSide, SubscriptionsAreForTheCallersOwnAddress)
{
    // A null received marks a refusal, where the device side must not have been asked at all.
    struct Case {
        const char* caller;
        const char* host;
        int32_t code;
        const char* received; // what the device side was asked to add
    } const cases[] = {
        {kStranger, "192.0.2.8", VRX_REFUSED, nullptr},
        {kStranger, kStranger, VRX_SUCCESS, "192.0.2.7 0"},
        // No address: the caller's own.
        {kStranger, "0.0.0.0", VRX_SUCCESS, "192.0.2.7 0"},
        // This computer may subscribe its own addresses, and only those: a
        // call the port mapper forwarded comes from here too.
        {"127.0.0.1", "127.0.0.2", VRX_SUCCESS, "127.0.0.2 0"},
        {"127.0.0.1", "192.0.2.8", VRX_REFUSED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caller) + " for " + c.host);
        FakeDeviceSide::Reset();
        const Answer answer = subscribe(c.caller, c.host);
        EXPECT_EQ(answer.code, c.code);
        if (c.received) {
            ASSERT_EQ(FakeDeviceSide::Calls().size(), 1u);
            EXPECT_EQ(FakeDeviceSide::Calls()[0].detail, c.received);
        } else {
            EXPECT_EQ(answer.text, "Command from unknown host.");
            EXPECT_TRUE(FakeDeviceSide::Calls().empty());
        }
    }
}

TEST_F(DeviceSide, OnlyDevicesPlayedHereAreServed)
{
    // A real-role device of this process is in the id map too; its
    // requests are never passed on to the real device.
    TestNX real("127.0.0.1", "real", R58_DEVICE, 10, nullptr, system.get());
    // The id 321 used below comes from this serial number, just as 4711 belongs to the device
    // played here.
    real.setSerialNumber("0000000321");
    ASSERT_TRUE(real.StartUp());
    // 321 exists in the process but has the real role, and 999 exists nowhere. Both get the same
    // code, so a caller can't tell them apart by it.
    struct Case {
        uint32_t idHash;
        int32_t code;
    } const cases[] = {{321, VRX_CLIENT_NOT_INITIALISED}, {999, VRX_CLIENT_NOT_INITIALISED}, {4711, VRX_SUCCESS}};
    for (const Case& c : cases) {
        FakeDeviceSide::Reset();
        EXPECT_EQ(call("Initiate", from("127.0.0.1"), c.idHash).code, c.code) << c.idHash;
    }

    RegisterPair pairs[1] = {{8, 1}};
    RegisterRequest request{RequestHeader{321, 0, 0}, RegisterContents{1, pairs}};
    RegisterContents reply{};
    handler.GetRegisterContents(request, reply, from("127.0.0.1"));
    // Compares pointers: the reply refers to the request's own array, which is on this stack. It
    // must therefore not go through XdrFree.
    EXPECT_EQ(reply.pairs, pairs) << "an unknown id gets its own pairs back";
    EXPECT_EQ(pairs[0].value, 1u);

    // The announce carries id 0, which names no device, and still reaches the played one.
    RPCResult announced{};
    char text[] = "<system/>";
    TextRequest announce{RequestHeader{0, 0, 0}, text};
    FakeDeviceSide::Reset();
    Script script;
    script.information = "<system>played</system>";
    FakeDeviceSide::SetScript(script);
    handler.Announce(announce, announced, from("127.0.0.1", 17));
    // Fatal on failure, because the next check indexes the first call. The real device 321 is
    // running too and must not add a second.
    ASSERT_EQ(FakeDeviceSide::Calls().size(), 1u) << "the played device only";
    // An announce broadcast without a level is taken as level 1.
    EXPECT_EQ(FakeDeviceSide::Calls()[0].detail, "1");
    const Answer answer = take(announced);
    EXPECT_EQ(answer.code, VRX_SUCCESS);
    EXPECT_EQ(answer.text, "<system>played</system>");

    FakeDeviceSide::Reset();
    handler.Announce(announce, announced, from("127.0.0.1", 6));
    EXPECT_EQ(FakeDeviceSide::Calls()[0].detail, "") << "the same request over a connection keeps no level";
    // The answer was checked above; this call just releases the text of the second result.
    take(announced);
}

TEST_F(DeviceSide, RelayAnswersEveryCallerWithAFrame)
{
    // Each refusal row departs from the last, successful row in one respect, so it shows one check
    // at a time: the id, the caller, the loop or the command.
    struct Case {
        const char* name;
        const char* caller;
        uint32_t idHash;
        uint8_t loop;
        uint8_t command;
        int32_t code;
        const char* text;
    } const cases[] = {
        {"unknown device", "127.0.0.1", 999, 1, 200, VRX_CLIENT_NOT_INITIALISED, "Command for unknown controller."},
        {"unknown host", kStranger, 4711, 1, 200, VRX_REFUSED, "Command from unknown host."},
        {"a loop the device lacks", "127.0.0.1", 4711, 4, 200, VRX_NO_DESTINATION, "Destination device not found."},
        {"a board's refusal", "127.0.0.1", 4711, 1, 201, VRX_WRITE_PROTECTED, "Write protected."},
        {"relayed", "127.0.0.1", 4711, 1, 200, VRX_SUCCESS, ""},
    };
    Script script;
    // The device side refuses command 201 and still takes 200, so the last two rows differ in the
    // command alone.
    script.failingCommand = 201;
    FakeDeviceSide::SetScript(script);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Relayed reply = relay(from(c.caller), c.idHash, c.loop, c.command);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.text, c.text);
    }
}
