// The generic device program on its real number, called by our own client
// through the port mapper.
#include "ServiceTestSupport.h"

#include "programs/DeviceProgram4.h"
#include "programs/VRXProgramTables.h"
#include "client/VRXRPCClient.h"
#include "rpc/VRXXdr.h"

#include <gtest/gtest.h>

#include <ace/Time_Value.h>

#include <string>

using namespace ServiceTest;
using namespace HwLink;

namespace {

// The stubs that take nothing but a header share this signature, which lets one loop run them all.
typedef int (*HeaderStub)(RequestHeader, RPCResult*, __rpc_client*);

// A registration alone may be left over from a process that has ended, so rpcinfo also has to get
// an answer from the null procedure. The shell command runs only when a port is registered.
bool liveServer(uint32_t program, uint32_t version)
{
    return PortmapperPort(program, version, IPPROTO_TCP) != 0
           && RunCommand("timeout 10 rpcinfo -t 127.0.0.1 " + std::to_string(program) + " " + std::to_string(version)
                         + " >/dev/null") == 0;
}

} // namespace

TEST(RealDeviceProgram, OurClientReachesOurServiceThroughThePortMapper)
{
    if (!PortmapperAnswers())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    // The program number is fixed here, unlike those from TestProgram, so a server already using
    // it would be disturbed or would answer in place of ours. The test steps aside instead of
    // failing.
    if (liveServer(DEVICE_PROGRAM, DEVICE_VERSION))
        GTEST_SKIP() << "another process serves the device program";

    auto service = std::make_shared<VRX_RPC::Service_T<DEVICE_PROGRAM, DEVICE_VERSION, device_service_program_4>>();
    service->SetSocketSendBufferSize(32768);
    service->SetSocketRecvBufferSize(32768);
    ASSERT_TRUE(service->Configure());
    ASSERT_TRUE(service->RunAsync());

    // Program and version are written out in decimal, as rpcinfo takes and prints them. The
    // searches below also depend on its column spacing.
    const std::string target = " 127.0.0.1 20000001 4";
    std::string output;
    EXPECT_EQ(RunCommand("rpcinfo -p 127.0.0.1", &output), 0);
    EXPECT_NE(output.find("20000001    4   tcp"), std::string::npos) << output;
    EXPECT_NE(output.find("20000001    4   udp"), std::string::npos) << output;
    EXPECT_EQ(RunCommand("timeout 20 rpcinfo -t" + target, &output), 0) << output;
    EXPECT_EQ(RunCommand("timeout 20 rpcinfo -u" + target, &output), 0) << output;

    // No port given: the client asks the port mapper.
    VRX_RPC::TCPClient client(htonl(INADDR_LOOPBACK), DEVICE_PROGRAM, DEVICE_VERSION);
    client.SetTimeout(ACE_Time_Value(10));
    ASSERT_TRUE(client.Configure());
    // Both ports are in network order, so they compare without conversion. Equality shows that the
    // port mapper led the client to this service.
    EXPECT_EQ(client.ServerPort(), service->ServerPortTCP());

    const struct {
        const char* name;
        HeaderStub stub;
    } stubs[] = {
        {"abort map", device_abort_map_4}, {"initiate", device_initiate_4},   {"abort", device_abort_4},
        {"arm map", device_arm_map_4},     {"clear error", device_clear_error_4}, {"discover", device_discover_4},
    };
    for (const auto& s : stubs) {
        SCOPED_TRACE(s.name);
        // A zeroed result for each call lets the decoder allocate the text afresh; XdrFree at the
        // end of the pass releases it.
        RPCResult result{};
        // 0 says only that the call itself went through; the device's answer is in result.code.
        ASSERT_EQ(s.stub(RequestHeader{0x1234u, 0, 0}, &result, client.client()), 0);
        EXPECT_EQ(result.code, 19) << "no device handler: not supported";
        EXPECT_NE(result.text, nullptr);
        XdrFree(xdr_RPCResult, result);
    }
    char announce[] = "<Announce/>";
    RPCResult result{};
    EXPECT_EQ(device_announce_4(RequestHeader{1, 0, 0}, announce, &result, client.client()), 0);
    XdrFree(xdr_RPCResult, result);

    // Procedure 999 is not in the table.
    timeval timeout{10, 0};
    // This is answered as an RPC error and not by a broken connection, so the status names the
    // exact cause.
    EXPECT_EQ(clnt_call(client.client(), 999, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_void), nullptr, timeout),
              RPC_PROCUNAVAIL);
    client.Shutdown();

    // Version 3 of the same program: mismatch, range 0 to 0.
    CLIENT* old = TcpClient(ntohs(service->ServerPortTCP()), DEVICE_PROGRAM, 3);
    // Creating the client only connects. The version travels with each call, so the mismatch shows
    // up in the call below, even for procedure 0.
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(clnt_call(old, 0, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_void), nullptr, timeout),
              RPC_PROGVERSMISMATCH);
    // The version range is kept in the client handle, so it must be read before clnt_destroy.
    rpc_err error{};
    clnt_geterr(old, &error);
    EXPECT_EQ(error.re_vers.low, 0u);
    EXPECT_EQ(error.re_vers.high, 0u);
    clnt_destroy(old);

    EXPECT_TRUE(service->Stop());
    service->Shutdown();
    // Shutdown must remove both registrations; one left behind would send later clients to a
    // closed port.
    EXPECT_EQ(PortmapperPort(DEVICE_PROGRAM, DEVICE_VERSION, IPPROTO_TCP), 0);
    EXPECT_EQ(PortmapperPort(DEVICE_PROGRAM, DEVICE_VERSION, IPPROTO_UDP), 0);
}
