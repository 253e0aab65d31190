// The remote host's update implementation: datagrams when discovered, else
// host procedure 2 over the host's RPC client.
#include <gtest/gtest.h>

#include <ace/Time_Value.h>

#include <memory>

#include "programs/HostProgram3.h"
#include "hosts/VRXRPCHost_Client.h"
#include "rpc/VRXRPCService.h"
#include "programs/VRXProgramTables.h"
#include "client/VRXRPCClient.h"
#include "datagram_fixture.h"
#include "hosts/edump_client.h"
#include "hosts/edump_svc.h"

using namespace HwLink;
using namespace DatagramTest;

namespace {

// Lets the RPC host program deliver into the same recording sink as the datagram receiver, since
// the two paths expect different interfaces. It keeps a reference, so the sink must outlive it.
class SinkAdapter : public HostProgramSink {
public:
    explicit SinkAdapter(RecordingSink& sink) : _sink(sink) {}
    bool PostUpdate(HostUpdateMessage& message, unsigned long sender, VRX_Return* result) override
    {
        return _sink.PostUpdate(message, sender, result);
    }

private:
    RecordingSink& _sink;
};

typedef VRX_RPC::Service_T<HOST_PROGRAM, HOST_VERSION, host_service_program_3> HostService;

} // namespace

TEST(HostClient, PostsAsDatagramWhenDiscovered)
{
    RecordingSink sink;
    const uint16_t id = UniqueId();
    edump_svc<HostUpdateMessage, RecordingSink> svc;
    svc.configure(&sink, xdr_HostUpdateMessage, id);
    if (!svc.run_async())
        GTEST_SKIP() << "all discovery ports in use";
    edump_client sender(Loopback(), id);
    ASSERT_TRUE(sender.open());
    ASSERT_TRUE(sender.discover());

    // The second argument is the datagram sender and the third the RPC client; with the latter
    // null, a post can only travel as a datagram.
    VRXRPCHost_Client impl(nullptr, &sender, nullptr);
    for (uint32_t i = 1; i <= 3; ++i) {
        TestMessage m(i, 12);
        VRX_Return result;
        EXPECT_TRUE(impl.PostUpdate(m.message, 0, &result));
        EXPECT_EQ(result.error, VRX_SUCCESS);
    }
    // Delivery is recorded on the receiver's side, so the test waits for all three posts before it
    // looks at their order.
    const auto posts = sink.waitFor(3);
    ASSERT_EQ(posts.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(posts[i].idHashes[0], i + 1);

    // A sender that cannot send: 18, the text untouched.
    edump_client undiscovered(Loopback(), id);
    impl.setSenders(&undiscovered, nullptr);
    TestMessage m(9);
    VRX_Return result;
    // A marker text, to show that a failed datagram send sets the error but leaves the message
    // alone.
    result.message = "unchanged";
    EXPECT_FALSE(impl.PostUpdate(m.message, 0, &result));
    EXPECT_EQ(result.error, VRX_RPC_FAILURE);
    EXPECT_EQ(result.message, "unchanged");
}

TEST(HostClient, PostsThroughHostProcedure2)
{
    RecordingSink sink;
    SinkAdapter adapter(sink);
    HostService service;
    service.SetPortmapRequired(false);
    ASSERT_TRUE(service.Configure());
    ASSERT_TRUE(service.RunAsync());

    VRX_RPC::TCPClient rpc(Loopback(), HOST_PROGRAM, HOST_VERSION);
    // The service runs without a portmapper, so the client is given the port directly, read once
    // the service has been started.
    rpc.SetServerPort(service.ServerPortTCP());
    rpc.SetTimeout(ACE_Time_Value(2));
    ASSERT_TRUE(rpc.Configure());
    VRXRPCHost_Client impl(nullptr, nullptr, &rpc);

    struct Case {
        const char* name;
        HostProgramSink* sink;
        VRX_Error code;
        size_t delivered;
    };
    // The return value tells whether the call reached the host program, and result.error what the
    // host made of it. Without a local host the call therefore still returns true, but carries an
    // error.
    const Case cases[] = {
        {"no local host", nullptr, VRX_CLIENT_NOT_INITIALISED, 0},
        {"local host", &adapter, VRX_SUCCESS, 1},
    };
    uint32_t marker = 40;
    for (const Case& c : cases) {
        // The sink is set through a free function, not on the service, so it is cleared again
        // further down before adapter goes out of scope.
        SetHostProgramSink(c.sink);
        TestMessage m(marker++, 20);
        VRX_Return result;
        EXPECT_TRUE(impl.PostUpdate(m.message, 0, &result)) << c.name;
        EXPECT_EQ(result.error, c.code) << c.name;
        // The count is cumulative over the rows. For 0 the wait condition already holds and the
        // call returns at once.
        EXPECT_EQ(sink.waitFor(c.delivered, std::chrono::seconds(2)).size(), c.delivered) << c.name;
    }
    // Marker 40 went to the row without a host, so the one recorded post must carry 41.
    EXPECT_EQ(sink.posts().back().idHashes[0], 41u);

    // The host program gone: the call fails and says why.
    SetHostProgramSink(nullptr);
    service.Stop();
    service.Shutdown();
    TestMessage m(50);
    VRX_Return result;
    EXPECT_FALSE(impl.PostUpdate(m.message, 0, &result));
    EXPECT_EQ(result.error, VRX_RPC_FAILURE);
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // rest of the text open.
    EXPECT_EQ(result.message.rfind("HwLink::VRXRPCHost_Client::PostUpdate", 0), 0u) << result.message;
}

TEST(HostClient, WithoutSendersFailsWithRPCFailure)
{
    VRXRPCHost_Client impl(nullptr);
    TestMessage m(1);
    VRX_Return result;
    EXPECT_FALSE(impl.PostUpdate(m.message, 0, &result));
    // The same code as for an undiscovered sender or a stopped service, so a caller sees one error
    // for every failure to send tested here.
    EXPECT_EQ(result.error, VRX_RPC_FAILURE);
    // A host that took its senders back must not be posted through.
    edump_client sender(Loopback(), 1);
    impl.setSenders(&sender, nullptr);
    impl.setSenders(nullptr, nullptr);
    EXPECT_FALSE(impl.PostUpdate(m.message, 0, &result));
}
