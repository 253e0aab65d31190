// The generic device program served by our service and called through our
// client and its stubs.
#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ProgramsTestSupport.h"
#include "rpc/VRXXdr.h"
#include "programs/DeviceProgram4.h"

using namespace HwLink;
using namespace ProgramsTest;

namespace {

// The first field is the device ID hash. Its four bytes all differ, so a wrong byte order on the
// way to a handler would show.
const RequestHeader kHeader = {0xA1B2C3D4u, 0, 0};

// Notes what each body received and answers with the procedure number.
class RecordingHandler : public DeviceProgramHandler {
public:
    // What the latest body received: its procedure number, the hash from the header and the
    // remaining arguments as text, so that one string comparison checks them all.
    struct Seen {
        uint32_t procedure = 0;
        uint32_t idHash = 0;
        std::string detail;
    };

    // Returns a copy made under the lock. Bodies run on a service thread while the test thread
    // waits in its call, so both threads touch _seen.
    Seen last()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _seen;
    }

    bool SetMemoryChannelValue(MemChannelRequest& r, RPCResult& res, const CallContext&) override
    {
        // std::to_string prints a float with six decimals, so channel 3 with value 1.5 is noted as
        // "3 1.500000".
        return note(239, r.header, std::to_string(r.args.channel) + " " + std::to_string(r.args.value), res);
    }
    bool UploadSecondaryFPGAFirmware(FirmwareRequest& r, RPCResult& res, const CallContext&) override
    {
        return note(240, r.header, image(r.image), res);
    }
    bool Announce(TextRequest& r, RPCResult& res, const CallContext&) override
    {
        // A null text is noted as "(null)", because a std::string must not be built from a null
        // pointer.
        return note(241, r.header, r.text ? r.text : "(null)", res);
    }
    bool SetRegisterContents(RegisterRequest& r, RPCResult& res, const CallContext&) override
    {
        return note(242, r.header, pairs(r.registers), res);
    }
    // Adds 1 to each value before answering, so the reply differs from the request and proves that
    // this body ran. It fills in _seen itself because its reply type is not the RPCResult that
    // note() takes.
    bool GetRegisterContents(RegisterRequest& r, RegisterContents& res, const CallContext&) override
    {
        for (uint32_t i = 0; i < r.registers.count; ++i)
            r.registers.pairs[i].value += 1;
        res = r.registers;
        std::lock_guard<std::mutex> guard(_lock);
        _seen = {243, r.header.deviceIDHash, pairs(r.registers)};
        return true;
    }
    bool SetIPConfiguration(IPConfigurationRequest& r, RPCResult& res, const CallContext&) override
    {
        return note(244, r.header, ipText(r.config), res);
    }
    bool AbortMap(RequestHeader& h, RPCResult& res, const CallContext&) override { return note(245, h, "", res); }
    bool Initiate(RequestHeader& h, RPCResult& res, const CallContext&) override { return note(249, h, "", res); }
    bool Abort(RequestHeader& h, RPCResult& res, const CallContext&) override { return note(250, h, "", res); }
    bool ConfigureXML(TextRequest& r, RPCResult& res, const CallContext&) override
    {
        return note(251, r.header, r.text ? r.text : "(null)", res);
    }
    bool UploadMap(MapRequest& r, RPCResult& res, const CallContext&) override
    {
        std::string values;
        // Every value is followed by a comma, the last one too: 7, 8, 9 is noted as "7,8,9,".
        for (uint32_t i = 0; i < r.map.count; ++i)
            values += std::to_string(r.map.values[i]) + ",";
        return note(252, r.header, values, res);
    }
    bool ArmMap(RequestHeader& h, RPCResult& res, const CallContext&) override { return note(253, h, "", res); }
    bool InitiateMap(MapInitiateRequest& r, RPCResult& res, const CallContext&) override
    {
        return note(254, r.header, std::to_string(r.startRow) + " " + std::to_string(r.reserved), res);
    }
    bool ClearError(RequestHeader& h, RPCResult& res, const CallContext&) override { return note(255, h, "", res); }
    // Answers with the frame reversed, so bytes 1 2 3 4 come back as 4 3 2 1 and cannot be
    // mistaken for an unchanged copy.
    bool ProcessOutMessage(LoopFrameRequest& r, LoopFrameBuffer& res, const CallContext&) override
    {
        res.length = r.frame.length;
        // An empty frame still asks for one byte, because malloc(0) may return null.
        res.data = static_cast<char*>(std::malloc(r.frame.length ? r.frame.length : 1));
        for (uint32_t i = 0; i < r.frame.length; ++i)
            res.data[i] = r.frame.data[r.frame.length - 1 - i];
        std::lock_guard<std::mutex> guard(_lock);
        _seen = {256, r.header.deviceIDHash, std::string(r.frame.data, r.frame.length)};
        return true;
    }
    bool Discover(RequestHeader& h, RPCResult& res, const CallContext&) override { return note(257, h, "", res); }
    bool AddHostToUpdateList(HostSubscriptionRequest& r, RPCResult& res, const CallContext& c) override
    {
        std::string detail = ipText(r.host) + " n=" + std::to_string(r.subscriptions.count);
        // Both counts are checked before the first entry and its first item are read. Further
        // entries show only in the n= count.
        if (r.subscriptions.count > 0 && r.subscriptions.entries[0].count > 0)
            detail += " type=" + std::to_string(r.subscriptions.entries[0].items[0].type) +
                      " rate=" + std::to_string(r.subscriptions.entries[0].items[0].rate);
        detail += c.callerAddress == Loopback() ? " from loopback" : " from elsewhere";
        return note(259, r.header, detail, res);
    }
    bool RemoveHostFromUpdateList(IPConfigurationRequest& r, RPCResult& res, const CallContext&) override
    {
        return note(260, r.header, ipText(r.config), res);
    }
    bool UploadFPGAFirmware(FirmwareRequest& r, RPCResult& res, const CallContext&) override
    {
        return note(261, r.header, image(r.image), res);
    }
    bool UploadOSFirmware(FirmwareRequest& r, RPCResult& res, const CallContext&) override
    {
        return note(262, r.header, image(r.image), res);
    }
    bool UploadRealtimeApplication(FirmwareRequest& r, RPCResult& res, const CallContext&) override
    {
        return note(263, r.header, image(r.image), res);
    }

private:
    // Shared ending of the bodies that answer with an RPCResult: it records the call, then replies
    // with the procedure number as the code and "did <number>" as the text. The record is written
    // before the reply goes out, so a test that has its reply finds the matching entry in last().
    bool note(uint32_t procedure, const RequestHeader& header, const std::string& detail, RPCResult& result)
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _seen = {procedure, header.deviceIDHash, detail};
        }
        SetRPCResult(&result, static_cast<VRX_Error>(procedure), ("did " + std::to_string(procedure)).c_str());
        return true;
    }
    static std::string image(const FirmwareUpdate& image)
    {
        // Built from the length, since image data is binary and need not end in a zero byte.
        return std::string(image.data, image.length);
    }
    static std::string pairs(const RegisterContents& registers)
    {
        std::string text;
        // Addresses are printed in decimal: 0x10 holding 1 becomes "16=1;".
        for (uint32_t i = 0; i < registers.count; ++i)
            text += std::to_string(registers.pairs[i].address) + "=" + std::to_string(registers.pairs[i].value) + ";";
        return text;
    }
    static std::string ipText(const IPConfiguration& config)
    {
        in_addr address;
        address.s_addr = config.ip;
        // inet_ntoa returns a static buffer that a later call overwrites, so the text is copied
        // into a string at once. The address is expected in network byte order.
        return std::string(inet_ntoa(address)) + " " + config.name;
    }

    // Guards _seen, which service threads write and the test thread reads.
    std::mutex _lock;
    Seen _seen;
};

// Gives each test a fresh recording handler, a running service on program slot 1 and a client
// connected to it.
class DeviceProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler is installed before the service starts, so that even the first call finds
        // it. The previous one is kept for TearDown to put back.
        _previous = SetDeviceProgramHandler(&handler);
        service.reset(new RunningService(TestProgram(1), DEVICE_VERSION, &device_service_program_4));
        ASSERT_TRUE(service->ok());
        // The service's own port is passed, so connecting needs no lookup through a port mapper.
        client = Connect(TestProgram(1), DEVICE_VERSION, service->tcpPort());
        ASSERT_TRUE(client);
    }
    // Runs in the reverse order of SetUp: the client goes first, then the service, and only then
    // is the handler withdrawn, so no call is being served when it changes. GoogleTest also runs
    // this after a failed assertion in SetUp, when the client may still be null.
    void TearDown() override
    {
        client.reset();
        service.reset();
        SetDeviceProgramHandler(_previous);
    }

    RecordingHandler handler;
    std::unique_ptr<RunningService> service;
    std::unique_ptr<VRX_RPC::TCPClient> client;

private:
    DeviceProgramHandler* _previous = nullptr;
};

// Five letters and a closing zero; the image is sent with length 5, which leaves the zero out.
char kImage[] = "FWIMG";
char kText[] = "<system level=\"2\"/>";
uint32_t kMapValues[] = {7, 8, 9};
RegisterPair kPairs[] = {{0x10, 1}, {0x14, 2}};

IPConfiguration hostConfig()
{
    IPConfiguration config{};
    config.mode = IP_STATIC_IPV4;
    config.ip = htonl(0x7F000002);
    std::strcpy(config.name, "bench-pc");
    return config;
}

// One row of the stub table: the call with its arguments bound, the procedure number it should
// reach and the text that RecordingHandler should note for it.
struct StubCase {
    const char* name;
    uint32_t procedure;
    std::function<int(RPCResult*, CLIENT*)> call;
    std::string detail;
};

// Lists the stubs that answer with an RPCResult. Procedures 243 and 256 have reply types of their
// own and are tested separately. Both the recording test and the test without a handler walk this
// table, so a new row is checked in both.
std::vector<StubCase> stubCases()
{
    FirmwareUpdate image = {5, kImage};
    // The list captured below holds only pointers to device and item. They are static because the
    // calls are made after this function has returned.
    static DataUpdateSubscription item = {VRX_TEXT, static_cast<UpdateRates>(250)};
    static DeviceUpdateSubscription device = {{Q99_DEVICE, 0, 0}, 1, &item};
    UpdateSubscriptionList list = {1, &device};
    return {
        {"SetMemoryChannelValue", 239, [](RPCResult* r, CLIENT* c) { return device_set_memory_channel_value_4(kHeader, MemChannelArgs{3, 1.5f}, r, c); }, "3 1.500000"},
        {"UploadSecondaryFPGAFirmware", 240, [image](RPCResult* r, CLIENT* c) { return device_upload_secondary_fpga_firmware_4(kHeader, image, r, c); }, "FWIMG"},
        {"Announce", 241, [](RPCResult* r, CLIENT* c) { return device_announce_4(kHeader, kText, r, c); }, kText},
        {"SetRegisterContents", 242, [](RPCResult* r, CLIENT* c) { return device_set_register_contents_4(kHeader, RegisterContents{2, kPairs}, r, c); }, "16=1;20=2;"},
        {"SetIPConfiguration", 244, [](RPCResult* r, CLIENT* c) { return device_set_ip_configuration_4(kHeader, hostConfig(), r, c); }, "127.0.0.2 bench-pc"},
        {"AbortMap", 245, [](RPCResult* r, CLIENT* c) { return device_abort_map_4(kHeader, r, c); }, ""},
        {"Initiate", 249, [](RPCResult* r, CLIENT* c) { return device_initiate_4(kHeader, r, c); }, ""},
        {"Abort", 250, [](RPCResult* r, CLIENT* c) { return device_abort_4(kHeader, r, c); }, ""},
        {"ConfigureXML", 251, [](RPCResult* r, CLIENT* c) { return device_configure_xml_4(kHeader, kText, r, c); }, kText},
        {"UploadMap", 252, [](RPCResult* r, CLIENT* c) { return device_upload_map_4(kHeader, RTMap{3, kMapValues}, r, c); }, "7,8,9,"},
        {"ArmMap", 253, [](RPCResult* r, CLIENT* c) { return device_arm_map_4(kHeader, r, c); }, ""},
        {"InitiateMap", 254, [](RPCResult* r, CLIENT* c) { return device_initiate_map_4(kHeader, 12, 34, r, c); }, "12 34"},
        {"ClearError", 255, [](RPCResult* r, CLIENT* c) { return device_clear_error_4(kHeader, r, c); }, ""},
        {"Discover", 257, [](RPCResult* r, CLIENT* c) { return device_discover_4(kHeader, r, c); }, ""},
        {"AddHostToUpdateList", 259, [list](RPCResult* r, CLIENT* c) { return device_add_host_to_update_list_4(kHeader, hostConfig(), list, r, c); }, "127.0.0.2 bench-pc n=1 type=45 rate=250 from loopback"},
        {"RemoveHostFromUpdateList", 260, [](RPCResult* r, CLIENT* c) { return device_remove_host_from_update_list_4(kHeader, hostConfig(), r, c); }, "127.0.0.2 bench-pc"},
        {"UploadFPGAFirmware", 261, [image](RPCResult* r, CLIENT* c) { return device_upload_fpga_firmware_4(kHeader, image, r, c); }, "FWIMG"},
        {"UploadOSFirmware", 262, [image](RPCResult* r, CLIENT* c) { return device_upload_os_firmware_4(kHeader, image, r, c); }, "FWIMG"},
        {"UploadRealtimeApplication", 263, [image](RPCResult* r, CLIENT* c) { return device_upload_realtime_application_4(kHeader, image, r, c); }, "FWIMG"},
    };
}

} // namespace

// Checks each row in both directions: the reply must carry the number and text of the expected
// body, and the handler must have noted the hash and arguments that were sent.
TEST_F(DeviceProgramTest, EveryRPCResultStubReachesItsBodyWithItsArguments)
{
    for (const StubCase& c : stubCases()) {
        SCOPED_TRACE(c.name);
        // Starts zeroed for each call, because XDR decoding allocates memory for the text only
        // where it finds a null pointer.
        RPCResult result{};
        ASSERT_EQ(c.call(&result, client->client()), RPC_SUCCESS);
        EXPECT_EQ(result.code, static_cast<int32_t>(c.procedure));
        ASSERT_NE(result.text, nullptr);
        EXPECT_STREQ(result.text, ("did " + std::to_string(c.procedure)).c_str());
        // Frees the text that decoding allocated, so it must come after the last use of result.
        XdrFree(&xdr_RPCResult, result);
        RecordingHandler::Seen seen = handler.last();
        EXPECT_EQ(seen.procedure, c.procedure);
        EXPECT_EQ(seen.idHash, kHeader.deviceIDHash);
        EXPECT_EQ(seen.detail, c.detail);
    }
}

TEST_F(DeviceProgramTest, RegisterAndLoopFrameStubsCarryTheirReplies)
{
    RegisterPair asked[] = {{0x20, 5}, {0x24, 6}};
    RegisterContents reply{};
    ASSERT_EQ(device_get_register_contents_4(kHeader, RegisterContents{2, asked}, &reply, client->client()),
              RPC_SUCCESS);
    // The count is asserted before the pairs are indexed. The handler adds 1, so the values 5 and
    // 6 come back as 6 and 7.
    ASSERT_EQ(reply.count, 2u);
    EXPECT_EQ(reply.pairs[0].address, 0x20u);
    EXPECT_EQ(reply.pairs[0].value, 6u);
    EXPECT_EQ(reply.pairs[1].value, 7u);
    XdrFree(&xdr_RegisterContents, reply);

    char frame[] = {1, 2, 3, 4};
    LoopFrameBuffer echoed{};
    ASSERT_EQ(device_process_out_message_4(kHeader, LoopFrameBuffer{4, frame}, &echoed, client->client()),
              RPC_SUCCESS);
    ASSERT_EQ(echoed.length, 4u);
    // The length is given because the frame is raw bytes, not a zero-terminated string.
    EXPECT_EQ(std::string(echoed.data, 4), std::string("\4\3\2\1", 4));
    XdrFree(&xdr_LoopFrameBuffer, echoed);
    EXPECT_EQ(handler.last().procedure, 256u);
}

// Makes calls by number instead of through a stub, which allows numbers that no stub would send.
TEST_F(DeviceProgramTest, VersionProcedureAndMissingProcedures)
{
    RPCResult version{};
    ASSERT_EQ(Call(client->client(), DEVICE_INTERFACE_VERSION, VoidProc(), nullptr,
                   reinterpret_cast<xdrproc_t>(&xdr_RPCResult), &version),
              RPC_SUCCESS);
    // The handler in use has no body for this procedure, so the version text comes from the
    // program itself.
    EXPECT_EQ(version.code, 0);
    EXPECT_STREQ(version.text, "0.0.4.7");
    XdrFree(&xdr_RPCResult, version);

    EXPECT_EQ(Call(client->client(), NULL_PROCEDURE, VoidProc(), nullptr, VoidProc(), nullptr), RPC_SUCCESS);

    // The numbers lie around the served ones: 238 and 264 just outside both ends, 246 to 248 in
    // the gap between 245 and 249, and the largest 32-bit value.
    for (uint32_t procedure : {1u, 100u, 238u, 246u, 247u, 248u, 264u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(procedure);
        RPCResult result{};
        EXPECT_EQ(Call(client->client(), procedure, VoidProc(), nullptr,
                       reinterpret_cast<xdrproc_t>(&xdr_RPCResult), &result),
                  RPC_PROCUNAVAIL);
        // An error reply carries no result to decode, so the structure is still zeroed and there
        // is nothing to release.
        XdrFree(&xdr_RPCResult, result);
    }
    // The connection is still good after the error replies.
    RPCResult result{};
    EXPECT_EQ(device_initiate_4(kHeader, &result, client->client()), RPC_SUCCESS);
    XdrFree(&xdr_RPCResult, result);
}

TEST_F(DeviceProgramTest, WrongVersionGetsTheMismatchReply)
{
    // Connecting succeeds although the version is wrong, because the port is given directly. The
    // mismatch appears only in the reply to the first call.
    auto other = Connect(TestProgram(1), DEVICE_VERSION + 1, service->tcpPort());
    ASSERT_TRUE(other);
    RPCResult result{};
    EXPECT_EQ(device_initiate_4(kHeader, &result, other->client()), RPC_PROGVERSMISMATCH);
    XdrFree(&xdr_RPCResult, result);
}

// With no handler installed, a call still succeeds at the RPC level. The refusal is in the result:
// code VRX_NOT_SUPPORTED with a text that is empty but not null.
TEST(DeviceProgramDefaults, WithoutAHandlerEveryBodyAnswersNotSupported)
{
    DeviceProgramHandler* previous = SetDeviceProgramHandler(nullptr);
    {
        // Slot 2 keeps this program number apart from the fixture's slot 1. The enclosing block
        // ends the client and the service before the previous handler is put back.
        RunningService service(TestProgram(2), DEVICE_VERSION, &device_service_program_4);
        ASSERT_TRUE(service.ok());
        auto client = Connect(TestProgram(2), DEVICE_VERSION, service.tcpPort());
        ASSERT_TRUE(client);
        for (const StubCase& c : stubCases()) {
            SCOPED_TRACE(c.name);
            RPCResult result{};
            ASSERT_EQ(c.call(&result, client->client()), RPC_SUCCESS);
            EXPECT_EQ(result.code, VRX_NOT_SUPPORTED);
            ASSERT_NE(result.text, nullptr);
            EXPECT_STREQ(result.text, "");
            XdrFree(&xdr_RPCResult, result);
        }
        RegisterPair asked[] = {{0x30, 9}};
        RegisterContents reply{};
        ASSERT_EQ(device_get_register_contents_4(kHeader, RegisterContents{1, asked}, &reply, client->client()),
                  RPC_SUCCESS);
        ASSERT_EQ(reply.count, 1u);
        // The default body returns the request unchanged: 9 stays 9, where the recording handler
        // would have answered 10.
        EXPECT_EQ(reply.pairs[0].value, 9u);
        XdrFree(&xdr_RegisterContents, reply);
    }
    SetDeviceProgramHandler(previous);
}

// A stub given no client must report a failure and leave the result as it was. The exact status is
// left open, so any value other than RPC_SUCCESS passes.
TEST(DeviceProgramStubs, NullClientFailsWithoutCalling)
{
    RPCResult result{};
    EXPECT_NE(device_initiate_4(kHeader, &result, nullptr), RPC_SUCCESS);
    EXPECT_EQ(result.text, nullptr);
}
