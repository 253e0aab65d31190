// Life cycle of a service and its registration with the real port mapper.
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <rpc/pmap_clnt.h>

#include <memory>
#include <string>

using namespace ServiceTest;
using HwLink::VRX_RPC::Service;
using HwLink::VRX_RPC::Service_T;

namespace {

// These tests register programs with the port mapper of this machine, so without one they are
// skipped rather than failed.
class ServiceLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PortmapperAnswers())
            GTEST_SKIP() << "no port mapper on 127.0.0.1";
    }
};

// Looks for the row of the program in the text of rpcinfo -p, then for the port behind it. The
// fixed blanks fit its right-aligned columns for a one-digit version and a three-letter protocol
// such as tcp or udp.
bool listed(const std::string& rpcinfo, uint32_t program, const char* protocol, uint16_t port)
{
    const std::string line = std::to_string(program) + "    " + std::to_string(kVersion) + "   " + protocol;
    const size_t at = rpcinfo.find(line);
    // The test for npos has to come first, as the position of the port is worked out from the
    // match.
    return at != std::string::npos
           && rpcinfo.compare(rpcinfo.find_first_not_of(' ', at + line.size()), std::to_string(port).size(),
                              std::to_string(port)) == 0;
}

} // namespace

TEST_F(ServiceLifecycle, StatesFollowConfigureRunStopShutdown)
{
    Service service(TestProgram(1), kVersion, TestDispatch);
    EXPECT_EQ(service.state(), HwLink::VRX_RPC::SERVICE_NOT_CONFIGURED);
    // Each refused call must leave the state alone, which the successful Configure below depends
    // on.
    EXPECT_FALSE(service.RunAsync()) << "not configured";
    EXPECT_FALSE(service.Stop());
    EXPECT_FALSE(service.Shutdown());
    // The port is 0 whenever the service is not configured, before Configure and again after
    // Shutdown.
    EXPECT_EQ(service.ServerPortTCP(), 0);

    ASSERT_TRUE(service.Configure());
    EXPECT_EQ(service.state(), HwLink::VRX_RPC::SERVICE_CONFIGURED);
    EXPECT_FALSE(service.Configure()) << "second Configure refused";
    EXPECT_EQ(service.state(), HwLink::VRX_RPC::SERVICE_CONFIGURED);
    // The ports exist from Configure on, before any thread serves them.
    EXPECT_NE(service.ServerPortTCP(), 0);
    EXPECT_NE(service.ServerPortUDP(), 0);

    // RunAsync returns only once the thread runs.
    ASSERT_TRUE(service.RunAsync());
    EXPECT_EQ(service.state(), HwLink::VRX_RPC::SERVICE_RUNNING);
    EXPECT_FALSE(service.RunAsync());
    // Shutdown is refused while running and changes nothing.
    EXPECT_FALSE(service.Shutdown());
    EXPECT_EQ(service.state(), HwLink::VRX_RPC::SERVICE_RUNNING);
    // ServerPortTCP() is in network order, TcpClient takes host order.
    CLIENT* client = TcpClient(ntohs(service.ServerPortTCP()), TestProgram(1), kVersion);
    EXPECT_TRUE(EchoOver(client, 7));

    // Stop returns once the thread is joined; the service can run again.
    EXPECT_TRUE(service.Stop());
    // Stop goes back one step only: the ports and open connections stay until Shutdown, which is
    // why the same client can be used after the next RunAsync.
    EXPECT_EQ(service.state(), HwLink::VRX_RPC::SERVICE_CONFIGURED);
    ASSERT_TRUE(service.RunAsync());
    EXPECT_TRUE(EchoOver(client, 8)) << "a connection survives Stop and RunAsync";
    EXPECT_TRUE(service.Stop());
    if (client != nullptr)
        clnt_destroy(client);

    service.Shutdown();
    EXPECT_EQ(service.state(), HwLink::VRX_RPC::SERVICE_NOT_CONFIGURED);
    EXPECT_EQ(service.ServerPortTCP(), 0);
    // A shut-down service configures again.
    ASSERT_TRUE(service.Configure());
    service.Shutdown();
    EXPECT_EQ(service.state(), HwLink::VRX_RPC::SERVICE_NOT_CONFIGURED);
}

TEST_F(ServiceLifecycle, StopRightAfterRunAsyncEndsTheLoop)
{
    Service service(TestProgram(2), kVersion, TestDispatch);
    ASSERT_TRUE(service.Configure());
    // Stop can arrive before the new thread has reached its first wait. If such an early request
    // were lost, Stop would never finish joining, so the rounds repeat the race.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(service.RunAsync());
        ASSERT_TRUE(service.Stop());
    }
    service.Shutdown();
}

TEST_F(ServiceLifecycle, RegistersWithThePortMapperAndUnregisters)
{
    const uint32_t program = TestProgram(3);
    std::string output;
    {
        // The inner block ends the service's life, so the checks after it see what its destruction
        // leaves in the port mapper.
        RunningService running(program);
        ASSERT_EQ(running.service().state(), HwLink::VRX_RPC::SERVICE_RUNNING);
        EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_TCP), running.tcpPort());
        EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_UDP), running.udpPort());
        ASSERT_EQ(RunCommand("rpcinfo -p 127.0.0.1", &output), 0);
        EXPECT_TRUE(listed(output, program, "tcp", running.tcpPort())) << output;
        EXPECT_TRUE(listed(output, program, "udp", running.udpPort())) << output;
    }
    // The port mapper answers 0 for a program that is not registered.
    EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_TCP), 0);
    EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_UDP), 0);
    ASSERT_EQ(RunCommand("rpcinfo -p 127.0.0.1", &output), 0);
    // Searches for the bare program number, so a leftover row of either protocol or of another
    // version is found too.
    EXPECT_EQ(output.find(std::to_string(program)), std::string::npos) << output;
}

TEST_F(ServiceLifecycle, ConfigureReplacesAStaleRegistration)
{
    // Each number gives a test its own program, so that registrations of different tests do not
    // collide.
    const uint32_t program = TestProgram(4);
    // What a killed server leaves behind.
    ASSERT_TRUE(pmap_set(program, kVersion, IPPROTO_TCP, 1));
    {
        // pmap_set does not overwrite an existing mapping, so Configure has to remove the stale
        // one, here port 1, before its own can succeed.
        RunningService first(program);
        EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_TCP), first.tcpPort());
        // A second service of the same program takes the registration over.
        RunningService second(program);
        ASSERT_EQ(second.service().state(), HwLink::VRX_RPC::SERVICE_RUNNING);
        EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_TCP), second.tcpPort());
        EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_UDP), second.udpPort());
        // Stop has to come first, since Shutdown is refused while the service runs.
        second.service().Stop();
        second.service().Shutdown();
        // The first one still serves on its own port.
        CLIENT* client = TcpClient(first.tcpPort(), program, kVersion);
        // The call goes straight to the port of the first service, because the port mapper no
        // longer leads there.
        EXPECT_TRUE(EchoOver(client, 11));
        if (client != nullptr)
            clnt_destroy(client);
    }
    // Clears whatever mapping of this program remains, so the next run can make its stale entry
    // again.
    pmap_unset(program, kVersion);
}

TEST_F(ServiceLifecycle, ShutdownLeavesARegistrationTakenOverByALaterService)
{
    const uint32_t program = TestProgram(5);
    // Held by pointer so that it can be destroyed while the second service lives on.
    std::unique_ptr<RunningService> first(new RunningService(program));
    ASSERT_EQ(first->service().state(), HwLink::VRX_RPC::SERVICE_RUNNING);
    RunningService second(program);
    ASSERT_EQ(second.service().state(), HwLink::VRX_RPC::SERVICE_RUNNING);
    // pmap_unset names a program and version but no port, so an unconditional call on the way out
    // would remove the entries of the second service.
    first.reset();

    EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_TCP), second.tcpPort());
    EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_UDP), second.udpPort());
    std::string output;
    ASSERT_EQ(RunCommand("rpcinfo -p 127.0.0.1", &output), 0);
    EXPECT_TRUE(listed(output, program, "tcp", second.tcpPort())) << output;
    EXPECT_TRUE(listed(output, program, "udp", second.udpPort())) << output;
    // Callers that ask the port mapper still reach the service.
    CLIENT* client = clnt_create("127.0.0.1", program, kVersion, "tcp");
    // Unlike the other clients here, clnt_create is given no port and asks the port mapper, so it
    // fails if the registration was lost.
    ASSERT_NE(client, nullptr) << clnt_spcreateerror("clnt_create");
    EXPECT_TRUE(EchoOver(client, 12));
    clnt_destroy(client);

    // The last one's own registration goes with it.
    second.service().Stop();
    second.service().Shutdown();
    EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_TCP), 0);
    EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_UDP), 0);
}

TEST_F(ServiceLifecycle, DestroyingARunningServiceStopsItFirst)
{
    const uint32_t program = TestProgram(5);
    {
        // Neither Stop nor Shutdown is called, so the destructor has to join the thread and remove
        // the registration by itself.
        auto service = std::make_unique<Service>(program, kVersion, TestDispatch);
        ASSERT_TRUE(service->Configure());
        ASSERT_TRUE(service->RunAsync());
    } // would leave a joinable thread on a dead object
    EXPECT_EQ(PortmapperPort(program, kVersion, IPPROTO_TCP), 0);
}

TEST(ServiceTemplate, CarriesProgramVersionAndDispatcher)
{
    // Constructing a service does not touch the port mapper, so this test needs no fixture and
    // also runs where none answers.
    Service_T<0x3B5F7F01u, 2, TestDispatch> service;
    EXPECT_EQ(service.program(), 0x3B5F7F01u);
    EXPECT_EQ(service.version(), 2u);
    EXPECT_EQ(service.dispatch(), &TestDispatch);
    EXPECT_EQ(service.state(), HwLink::VRX_RPC::SERVICE_NOT_CONFIGURED);
}
