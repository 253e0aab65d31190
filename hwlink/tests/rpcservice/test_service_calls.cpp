// Calls over loopback: the port mapper's tools, libtirpc's own clients and
// the RPC error replies for calls that never reach the dispatcher.
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace ServiceTest;

namespace {

// Each test gets a service of its own, but always under the same program number within the
// process. The previous one therefore has to be gone before the next SetUp.
class ServiceCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also keeps the test body from running, so the bodies can use _running
        // without a check.
        if (!PortmapperAnswers())
            GTEST_SKIP() << "no port mapper on 127.0.0.1";
        _running.reset(new RunningService(TestProgram(10)));
        ASSERT_EQ(_running->service().state(), HwLink::VRX_RPC::SERVICE_RUNNING);
    }
    // Stops the service and shuts it down through the RunningService destructor. After a skipped
    // SetUp the pointer is null and reset does nothing.
    void TearDown() override { _running.reset(); }

    uint32_t program() const { return _running->program(); }
    std::unique_ptr<RunningService> _running;
};

struct CallOutcome {
    clnt_stat status;
    rpc_err error;
};

// Sends a u_int and expects one back whatever the procedure, which is enough for calls that are
// meant to fail. clnt_geterr follows at once because it reports on the client's latest call.
CallOutcome call(CLIENT* client, uint32_t procedure)
{
    CallOutcome outcome{};
    u_int in = 5, out = 0;
    timeval timeout{10, 0};
    outcome.status = clnt_call(client, procedure, reinterpret_cast<xdrproc_t>(xdr_u_int),
                               reinterpret_cast<char*>(&in), reinterpret_cast<xdrproc_t>(xdr_u_int),
                               reinterpret_cast<char*>(&out), timeout);
    clnt_geterr(client, &outcome.error);
    return outcome;
}

} // namespace

TEST_F(ServiceCalls, RpcinfoReachesTheNullProcedureOverTcpAndUdp)
{
    const std::string target = " 127.0.0.1 " + std::to_string(program()) + " " + std::to_string(kVersion);
    std::string output;
    EXPECT_EQ(RunCommand("timeout 20 rpcinfo -t" + target, &output), 0) << output;
    EXPECT_NE(output.find("ready and waiting"), std::string::npos) << output;
    EXPECT_EQ(RunCommand("timeout 20 rpcinfo -u" + target, &output), 0) << output;
    EXPECT_NE(output.find("ready and waiting"), std::string::npos) << output;
    // A version the service does not serve.
    const std::string wrong = " 127.0.0.1 " + std::to_string(program()) + " " + std::to_string(kVersion + 1);
    // Only a non-zero exit is required, so the check does not depend on the wording of rpcinfo's
    // message.
    EXPECT_NE(RunCommand("timeout 20 rpcinfo -t" + wrong, &output), 0) << output;
}

// Errors the service itself answers, over both transports.
TEST_F(ServiceCalls, CallsOutsideTheProgramGetTheMatchingErrorReply)
{
    struct Case {
        const char* name;
        // Added to the service's own number; 1 gives a program this fixture does not serve. The
        // clients connect straight to the service's port, so the call arrives there without the
        // port mapper having to know that program.
        uint32_t programOffset;
        uint32_t version;
        uint32_t procedure;
        clnt_stat expected;
    } cases[] = {
        {"unknown procedure", 0, kVersion, 99, RPC_PROCUNAVAIL},
        {"older version", 0, kVersion - 1, PROC_ECHO, RPC_PROGVERSMISMATCH},
        {"newer version", 0, kVersion + 1, PROC_ECHO, RPC_PROGVERSMISMATCH},
        {"other program", 1, kVersion, PROC_ECHO, RPC_PROGUNAVAIL},
    };
    for (const Case& c : cases) {
        for (bool udp : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (udp ? " over UDP" : " over TCP"));
            // The counter runs on through the whole process, so only the difference from this
            // value means anything.
            const uint32_t calls = seen().calls;
            CLIENT* client = udp ? UdpClient(_running->udpPort(), program() + c.programOffset, c.version)
                                 : TcpClient(_running->tcpPort(), program() + c.programOffset, c.version);
            ASSERT_NE(client, nullptr);
            const CallOutcome outcome = call(client, c.procedure);
            EXPECT_EQ(outcome.status, c.expected);
            if (c.expected == RPC_PROGVERSMISMATCH) {
                // The service answers a mismatch with the range 0 to 0, not with the version it
                // does serve.
                EXPECT_EQ(outcome.error.re_vers.low, 0u);
                EXPECT_EQ(outcome.error.re_vers.high, 0u);
            }
            // The unknown procedure is left out because TestDispatch itself answers it, in its
            // default branch, and so counts the call.
            if (c.expected != RPC_PROCUNAVAIL)
                EXPECT_EQ(seen().calls, calls) << "the dispatcher was called";
            // The same connection still serves a good call afterwards.
            if (c.programOffset == 0 && c.version == kVersion)
                EXPECT_TRUE(EchoOver(client, 42));
            clnt_destroy(client);
        }
    }
}

TEST_F(ServiceCalls, CredentialsAreCheckedBeforeTheDispatcher)
{
    CLIENT* client = TcpClient(_running->tcpPort(), program(), kVersion);
    ASSERT_NE(client, nullptr);

    // AUTH_SYS is accepted and cooked for the dispatcher.
    auth_destroy(client->cl_auth);
    char machine[] = "tracebench-test";
    // The credential the client was created with has to be destroyed before this assignment, or
    // its pointer would be lost.
    client->cl_auth = authunix_create(machine, 4321, 99, 0, nullptr);
    u_int flavour = 0;
    timeval timeout{10, 0};
    ASSERT_EQ(clnt_call(client, PROC_AUTH, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_u_int), reinterpret_cast<char*>(&flavour), timeout),
              RPC_SUCCESS);
    EXPECT_EQ(flavour, 1000000u + 4321u);
    // clnt_destroy leaves the credential alone, so it is released first, while the handle can
    // still be read.
    auth_destroy(client->cl_auth);
    clnt_destroy(client);

    // Rejected flavours: one nobody knows, and GSS, which nothing here
    // serves (the library's GSS code leaks on every call). The connection
    // goes on with the next call.
    for (uint32_t flavour : {12345u, uint32_t(RPCSEC_GSS)}) {
        SCOPED_TRACE(flavour);
        const int sock = ConnectLoopback(_running->tcpPort());
        ASSERT_GE(sock, 0);
        // xid, CALL, rpcvers 2, prog, vers, proc, credential of 4 bytes, null verifier
        const std::vector<char> body = Words({77, 0, 2, program(), kVersion, PROC_NULL, flavour, 4, 0, 0, 0});
        std::vector<char> record = Mark(static_cast<uint32_t>(body.size()));
        record.insert(record.end(), body.begin(), body.end());
        // A valid call sent right behind the rejected one shows that the connection survives the
        // rejection.
        const std::vector<char> good = CallRecord(78, program(), kVersion, PROC_NULL);
        record.insert(record.end(), good.begin(), good.end());
        const uint32_t calls = seen().calls;
        ASSERT_TRUE(SendAll(sock, record));
        ::shutdown(sock, SHUT_WR);
        std::vector<char> replies;
        // Sending was shut down above, so the service sees the end of the calls and closes once it
        // has answered. That close ends the read well before the limit.
        EXPECT_TRUE(PeerClosesWithin(sock, 10000, &replies));
        ::close(sock);
        // Reply 77: MSG_DENIED (1), AUTH_ERROR (1), AUTH_REJECTEDCRED (2).
        const std::vector<char> denied = Words({77, 1, 1, 1, 2});
        // The size is checked first because std::equal reads denied.size() bytes without a bound
        // of its own. The 4 skips the record mark.
        ASSERT_GE(replies.size(), 4 + denied.size());
        EXPECT_TRUE(std::equal(denied.begin(), denied.end(), replies.begin() + 4));
        // Reply 78 follows: accepted and successful.
        const std::vector<char> accepted = Words({78, 1, 0, 0, 0, 0});
        // Two marks of 4 bytes, 20 bytes of denial and 24 of acceptance: 52 bytes and nothing
        // more.
        ASSERT_EQ(replies.size(), 4 + denied.size() + 4 + accepted.size());
        EXPECT_TRUE(std::equal(accepted.begin(), accepted.end(), replies.begin() + 4 + denied.size() + 4));
        // Exactly one call more: the good one reached the dispatcher and the rejected one did not.
        EXPECT_EQ(seen().calls, calls + 1);
    }
}

TEST_F(ServiceCalls, TheDispatcherKnowsTheCaller)
{
    for (bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "UDP" : "TCP");
        CLIENT* client = udp ? UdpClient(_running->udpPort(), program(), kVersion)
                             : TcpClient(_running->tcpPort(), program(), kVersion);
        ASSERT_NE(client, nullptr);
        int sock = -1;
        // The descriptor still belongs to the client and is only looked at here, so it must not be
        // closed.
        ASSERT_TRUE(clnt_control(client, CLGET_FD, reinterpret_cast<char*>(&sock)));
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // Only the local port is used from this. The address is compared with the loopback address
        // instead, as a UDP socket need not be bound to a particular one.
        ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length), 0);
        u_int port = 0;
        timeval timeout{10, 0};
        ASSERT_EQ(clnt_call(client, PROC_CALLER, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                            reinterpret_cast<xdrproc_t>(xdr_u_int), reinterpret_cast<char*>(&port), timeout),
                  RPC_SUCCESS);
        EXPECT_EQ(port, ntohs(local.sin_port));
        // Kept in network order by the dispatcher, unlike the port, and stored before the reply
        // that clnt_call has just received.
        EXPECT_EQ(seen().callerAddress, htonl(INADDR_LOOPBACK));
        clnt_destroy(client);
    }
}

TEST_F(ServiceCalls, ADroppedConnectionLeavesTheServiceServing)
{
    CLIENT* client = TcpClient(_running->tcpPort(), program(), kVersion);
    ASSERT_NE(client, nullptr);
    int sock = -1;
    ASSERT_TRUE(clnt_control(client, CLGET_FD, reinterpret_cast<char*>(&sock)));
    timeval timeout{10, 0};
    // The ten seconds separate the two outcomes: a closed connection fails the call at once, while
    // a connection left open without a reply would end in RPC_TIMEDOUT.
    const clnt_stat status = clnt_call(client, PROC_DROP, reinterpret_cast<xdrproc_t>(xdr_void), nullptr,
                                       reinterpret_cast<xdrproc_t>(xdr_void), nullptr, timeout);
    EXPECT_NE(status, RPC_SUCCESS);
    EXPECT_NE(status, RPC_TIMEDOUT) << "the connection should have been closed";
    clnt_destroy(client);

    // A new connection is needed because the first one is gone. EchoOver returns false for null,
    // so a failed connect shows up as a failed expectation.
    CLIENT* again = TcpClient(_running->tcpPort(), program(), kVersion);
    EXPECT_TRUE(EchoOver(again, 9));
    if (again != nullptr)
        clnt_destroy(again);
}

// Uses a raw socket because a libtirpc client waits for each reply before it sends the next call.
// Here 51 calls are written before any reply is read.
TEST_F(ServiceCalls, CallsQueuedOnOneConnectionAreAllAnswered)
{
    const int sock = ConnectLoopback(_running->tcpPort());
    ASSERT_GE(sock, 0);
    std::vector<char> batch;
    for (uint32_t xid = 1; xid <= 50; ++xid) {
        // The argument is three times the xid, so each reply can be told from the others: call 50
        // must bring back 150, and the split call 51 brings back 153.
        const std::vector<char> one = CallRecord(xid, program(), kVersion, PROC_ECHO, {xid * 3});
        batch.insert(batch.end(), one.begin(), one.end());
    }
    // A call split into two fragments.
    const std::vector<char> split = Words({51, 0, 2, program(), kVersion, PROC_ECHO, 0, 0, 0, 0, 153});
    // The first fragment holds just the xid and the CALL word. The other 36 of the 44 bytes follow
    // under a last-fragment mark, so the service has to join the two before it can read the call
    // header.
    std::vector<char> fragments = Mark(8, false);
    fragments.insert(fragments.end(), split.begin(), split.begin() + 8);
    const std::vector<char> tail = Mark(static_cast<uint32_t>(split.size() - 8));
    fragments.insert(fragments.end(), tail.begin(), tail.end());
    fragments.insert(fragments.end(), split.begin() + 8, split.end());
    batch.insert(batch.end(), fragments.begin(), fragments.end());
    ASSERT_TRUE(SendAll(sock, batch));
    ::shutdown(sock, SHUT_WR);
    std::vector<char> replies;
    EXPECT_TRUE(PeerClosesWithin(sock, 10000, &replies));
    ::close(sock);
    // Each reply: mark, xid, REPLY, MSG_ACCEPTED, null verifier (2 words), SUCCESS, value.
    ASSERT_EQ(replies.size(), 51u * 32u);
    // Replies must come in the order of the calls. Each takes 32 bytes, a mark and seven words, so
    // the one for xid 51 starts at byte 1600 of 1632.
    for (uint32_t xid = 1; xid <= 51; ++xid) {
        const std::vector<char> expected = Words({0x80000000u | 28u, xid, 1, 0, 0, 0, 0, xid * 3});
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), replies.begin() + (xid - 1) * 32)) << xid;
    }
}
