// The client against libtirpc's own server of a test program and against the
// real port mapper on 127.0.0.1.
#include "RpcTestSupport.h"

#include "client/VRXRPCClient.h"
#include "client/VRXRPCConnection.h"

#include <ace/Time_Value.h>
#include <rpc/pmap_clnt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace HwLink::VRX_RPC;
using namespace RpcTest;

namespace {

// clnt_call requires a per-call time-out. A test that cares how long the client waits sets that
// with SetTimeout on the client instead.
const struct timeval kStubTimeout = {25, 0};

// Sends one int and decodes one int. The argument is taken by value, so its address can go to
// clnt_call without touching the caller's variable. Callers preset the result to 0, so a call that
// decodes nothing cannot pass for a right answer.
enum clnt_stat CallInt(CLIENT* handle, u_long proc, int in, int* out)
{
    return clnt_call(handle, proc, AsXdrProc(xdr_int), reinterpret_cast<char*>(&in), AsXdrProc(xdr_int),
                     reinterpret_cast<char*>(out), kStubTimeout);
}

// One server serves the whole suite, so the tests share its port and its port mapper registration.
// A test that changes either must put it back before it ends.
class TirpcServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new TirpcServer;
        // The result is kept rather than asserted here, so that SetUp can report it in each test.
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        // Runs whether or not start succeeded.
        server->stop();
        delete server;
        server = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to call a server
    // that is not there.
    void SetUp() override { ASSERT_TRUE(started) << "the libtirpc test server did not start on 127.0.0.1"; }

    static TirpcServer* server;
    static bool started;
};

TirpcServer* TirpcServerTest::server = nullptr;
bool TirpcServerTest::started = false;

TEST_F(TirpcServerTest, LearnsPortFromPortmapperAndCallsGetTheirReplies)
{
    // Checked first so that an absent port mapper is reported as such, not as a failing Configure.
    ASSERT_TRUE(server->registeredWithPortmapper()) << PortmapperMissingText();
    LogCapture log;
    // No SetServerPort here: Configure has to get the port from the port mapper.
    TCPClient client(loopback(), server->program(), TirpcServer::kVersion);
    client.SetTimeout(ACE_Time_Value(5));
    ASSERT_TRUE(client.Configure()) << log.all();
    EXPECT_EQ(client.state(), CLIENT_CONFIGURED);
    // ServerPort is in network byte order, the server's own port in host order.
    EXPECT_EQ(ntohs(client.ServerPort()), server->port());
    EXPECT_EQ(client.LocalIPAddress(), loopback());
    EXPECT_STREQ(client.name(), "127.0.0.1");
    EXPECT_TRUE(log.contains("RPC TCP Client (127.0.0.1) started.")) << log.all();

    int sum = 0;
    ASSERT_EQ(CallInt(client.client(), TirpcServer::kAddOne, 41, &sum), RPC_SUCCESS);
    EXPECT_EQ(sum, 42);

    const char* text = "across the loopback";
    // A null pointer makes xdr_wrapstring allocate the string while decoding. The test then owns
    // it until clnt_freeres.
    char* echoed = nullptr;
    ASSERT_EQ(clnt_call(client.client(), TirpcServer::kEcho, AsXdrProc(xdr_wrapstring),
                        reinterpret_cast<char*>(&text), AsXdrProc(xdr_wrapstring), reinterpret_cast<char*>(&echoed),
                        kStubTimeout),
              RPC_SUCCESS);
    ASSERT_NE(echoed, nullptr);
    EXPECT_STREQ(echoed, text);
    EXPECT_TRUE(clnt_freeres(client.client(), AsXdrProc(xdr_wrapstring), reinterpret_cast<char*>(&echoed)));
    // Freeing through XDR also resets the pointer, so a second free would do no harm.
    EXPECT_EQ(echoed, nullptr);

    // A reply many times the receive buffer arrives whole and in order.
    u_int count = 200000;
    // Starts out null so that decoding allocates the buffer, as with the string above.
    PatternReply pattern{nullptr, 0};
    ASSERT_EQ(clnt_call(client.client(), TirpcServer::kPattern, AsXdrProc(xdr_u_int), reinterpret_cast<char*>(&count),
                        AsXdrProc(&PatternReply::code), reinterpret_cast<char*>(&pattern), kStubTimeout),
              RPC_SUCCESS);
    // Fatal on a mismatch, because the loop below indexes up to count.
    ASSERT_EQ(pattern.length, count);
    bool same = true;
    // Byte i is i * 7 + 3 cut to a char: 3, 10, 17, and after 255 at i = 36 comes 6 at i = 37. The
    // pattern repeats only every 256 bytes, so lost or swapped pieces show up unless they shift
    // the data by a multiple of that.
    for (u_int i = 0; i < count && same; ++i)
        same = pattern.data[i] == char(i * 7 + 3);
    EXPECT_TRUE(same);
    clnt_freeres(client.client(), AsXdrProc(&PatternReply::code), reinterpret_cast<char*>(&pattern));

    struct sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    ASSERT_TRUE(clnt_control(client.client(), CLGET_SERVER_ADDR, reinterpret_cast<char*>(&peer)));
    EXPECT_EQ(peer.sin_addr.s_addr, loopback());
    EXPECT_EQ(ntohs(peer.sin_port), server->port());
}

TEST_F(TirpcServerTest, ServerRejectionsGiveTheirStatus)
{
    struct Case {
        const char* what;
        u_long programOffset;
        u_long version;
        u_long proc;
        int argument;
        enum clnt_stat expected;
        // The null procedure is refused too when the program or version is wrong, but answered
        // when only the procedure or argument was.
        bool nullCallWorks; // the same program and version answer the null procedure
    };
    const Case cases[] = {
        {"unknown program", 1, TirpcServer::kVersion, TirpcServer::kAddOne, 1, RPC_PROGUNAVAIL, false},
        {"unknown version", 0, TirpcServer::kVersion + 1, TirpcServer::kAddOne, 1, RPC_PROGVERSMISMATCH, false},
        {"unknown procedure", 0, TirpcServer::kVersion, 99, 1, RPC_PROCUNAVAIL, true},
        // An int where a string is due reads as a string length far too large.
        {"undecodable argument", 0, TirpcServer::kVersion, TirpcServer::kEcho, 0x7fffffff, RPC_CANTDECODEARGS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TCPClient client(loopback(), server->program() + c.programOffset, c.version);
        // With the port given, Configure succeeds even for an unregistered program, and the
        // refusal comes from the server itself.
        client.SetServerPort(htons(server->port()));
        ASSERT_TRUE(client.Configure());
        int result = 0;
        EXPECT_EQ(CallInt(client.client(), c.proc, c.argument, &result), c.expected);
        struct rpc_err err;
        clnt_geterr(client.client(), &err);
        EXPECT_EQ(err.re_status, c.expected);
        if (c.expected == RPC_PROGVERSMISMATCH) {
            // The server offers a single version, so both ends of the range it reports are that
            // version.
            EXPECT_EQ(err.re_vers.low, TirpcServer::kVersion);
            EXPECT_EQ(err.re_vers.high, TirpcServer::kVersion);
        }
        // The connection survives a rejected call.
        EXPECT_EQ(client.state(), CLIENT_CONFIGURED);
        EXPECT_EQ(clnt_call(client.client(), 0, AsXdrProc(xdr_void), nullptr, AsXdrProc(xdr_void), nullptr,
                            kStubTimeout) == RPC_SUCCESS,
                  c.nullCallWorks);
    }
}

// An argument routine that gives up after its first word, as a record over
// its bound does.
bool_t FailAfterOneWord(XDR* xdrs, void*)
{
    // One word is already encoded when the routine fails, so the client has a partly built record
    // to discard.
    int length = 5;
    (void)xdr_int(xdrs, &length);
    return FALSE;
}

TEST_F(TirpcServerTest, ArgumentThatCannotEncodeLeavesTheConnectionUsable)
{
    TCPClient client(loopback(), server->program(), TirpcServer::kVersion);
    client.SetServerPort(htons(server->port()));
    ASSERT_TRUE(client.Configure());
    LogCapture log;

    char* echoed = nullptr;
    EXPECT_EQ(clnt_call(client.client(), TirpcServer::kEcho, AsXdrProc(FailAfterOneWord), nullptr,
                        AsXdrProc(xdr_wrapstring), reinterpret_cast<char*>(&echoed), kStubTimeout),
              RPC_CANTENCODEARGS);
    EXPECT_EQ(echoed, nullptr);
    struct rpc_err err;
    clnt_geterr(client.client(), &err);
    EXPECT_EQ(err.re_status, RPC_CANTENCODEARGS);
    EXPECT_EQ(client.state(), CLIENT_CONFIGURED);

    // Nothing of the call went out, so the next call gets its own reply
    // with no refusal to pass over.
    int sum = 0;
    EXPECT_EQ(CallInt(client.client(), TirpcServer::kAddOne, 9, &sum), RPC_SUCCESS);
    EXPECT_EQ(sum, 10);
    // A reply to the abandoned call would carry another XID and leave this line in the log.
    EXPECT_FALSE(log.contains("RPC TCP Client call: call XID does not match.")) << log.all();
}

TEST_F(TirpcServerTest, ProgramUnknownToPortmapperFailsConfigure)
{
    ASSERT_TRUE(server->registeredWithPortmapper()) << PortmapperMissingText();
    LogCapture log;
    TCPClient client(loopback(), server->program() + 2, TirpcServer::kVersion);
    EXPECT_FALSE(client.Configure());
    EXPECT_EQ(client.state(), CLIENT_IDLE);
    EXPECT_EQ(client.client(), nullptr);
    EXPECT_EQ(client.ServerPort(), 0);
    // The port mapper answers 0 for a program it does not know. The positions of the two lines are
    // compared to prove their order.
    const int answered = log.find("RPC TCP Client (127.0.0.1) Configure: Error getting port from portmap (returned 0).");
    const int failed = log.find("RPC TCP Client (127.0.0.1) Configure: Failed to get port from portmap.");
    EXPECT_GE(answered, 0) << log.all();
    EXPECT_GT(failed, answered) << log.all();
    EXPECT_TRUE(log.contains("Portmap Client (127.0.0.1) started.")) << log.all();
}

TEST_F(TirpcServerTest, ReconfigureUsesTheLearntPortWithoutAskingAgain)
{
    ASSERT_TRUE(server->registeredWithPortmapper()) << PortmapperMissingText();
    TCPClient client(loopback(), server->program(), TirpcServer::kVersion);
    ASSERT_TRUE(client.Configure());
    const uint16_t learnt = client.ServerPort();

    // With the registration gone the port mapper would answer 0.
    ASSERT_TRUE(pmap_unset(server->program(), TirpcServer::kVersion));
    // The destructor restores the registration even when an ASSERT leaves the test early, so later
    // tests still find it.
    struct Remap {
        TirpcServer* s;
        ~Remap() { s->remap(); }
    } remap{server};

    // False is the expected result here, although the client does go idle and gives up its handle.
    EXPECT_FALSE(client.Shutdown());
    EXPECT_EQ(client.state(), CLIENT_IDLE);
    EXPECT_EQ(client.client(), nullptr);
    EXPECT_EQ(client.LocalIPAddress(), 0u);
    // The port outlives the shutdown, unlike the local address, and the next Configure relies on
    // it.
    EXPECT_EQ(client.ServerPort(), learnt);

    LogCapture log;
    ASSERT_TRUE(client.Configure()) << log.all();
    EXPECT_FALSE(log.contains("Portmap Client")) << log.all();
    int sum = 0;
    EXPECT_EQ(CallInt(client.client(), TirpcServer::kAddOne, 1, &sum), RPC_SUCCESS);
    EXPECT_EQ(sum, 2);
}

} // namespace
