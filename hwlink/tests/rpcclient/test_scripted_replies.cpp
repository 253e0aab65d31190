// The client against a loopback peer that answers with hand-made bytes:
// silence, late and foreign replies, broken records, refused connections.
#include "RpcTestSupport.h"

#include "client/VRXRPCClient.h"
#include "client/VRXRPCConnection.h"

#include <ace/Time_Value.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace HwLink::VRX_RPC;
using namespace RpcTest;

namespace {

// Not registered anywhere: these clients are always given the port.
const uint32_t kProgram = 0x3A5E0001;
// Passed on every call, as generated stubs do. The tests use shorter waits on the connection to
// show which of the two counts.
const struct timeval kStubTimeout = {25, 0};

// The scripted server does not look at the procedure number or the argument; only the transaction
// id and the order of calls shape its answers.
enum clnt_stat CallInt(CLIENT* handle, int in, int* out)
{
    return clnt_call(handle, 1, AsXdrProc(xdr_int), reinterpret_cast<char*>(&in), AsXdrProc(xdr_int),
                     reinterpret_cast<char*>(out), kStubTimeout);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lower case without leading zeros, the form in which the expected log line shows the ids.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

TEST(ScriptedReplies, SilentServerTimesOutAfterTheConnectionWait)
{
    // Without a handler the server still reads and records the call but sends nothing back.
    ScriptedServer server(nullptr);
    ASSERT_TRUE(server.ok());
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(server.port()));
    client.SetTimeout(ACE_Time_Value(30));
    ASSERT_TRUE(client.Configure());

    // The wait set through the handle governs; the stub's 25 s do not.
    struct timeval wait = {1, 0};
    ASSERT_TRUE(clnt_control(client.client(), CLSET_TIMEOUT, reinterpret_cast<char*>(&wait)));
    struct timeval readBack = {0, 0};
    ASSERT_TRUE(clnt_control(client.client(), CLGET_TIMEOUT, reinterpret_cast<char*>(&readBack)));
    EXPECT_EQ(readBack.tv_sec, 1);

    const auto start = std::chrono::steady_clock::now();
    int result = 0;
    EXPECT_EQ(CallInt(client.client(), 1, &result), RPC_TIMEDOUT);
    const double took = SecondsSince(start);
    // The lower bound shows that the call did wait for its second. The upper one rules out both
    // the 25 s of the stub and the 30 s set before Configure.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 10.0);
    EXPECT_NE(std::string(clnt_sperror(client.client(), "call")).find("Timed out"), std::string::npos);
    // A time-out does not tear the connection down, which is what lets the next test call again on
    // the same handle.
    EXPECT_EQ(client.state(), CLIENT_CONFIGURED);
}

TEST(ScriptedReplies, LateReplyOfATimedOutCallIsSkipped)
{
    std::mutex lock;
    std::vector<uint32_t> seen;
    // The handler runs on the server's thread, hence the lock. Mutex and vector are declared
    // before the server and so outlive that thread.
    ScriptedServer server([&](int fd, uint32_t xid, int index) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(xid);
        // The first call, index 0, gets no answer. The second gets two in one send: the overdue 7
        // under the first id, then its own 42.
        if (index == 1)
            SendAll(fd, IntReply(seen[0], 7) + IntReply(xid, 42));
    });
    ASSERT_TRUE(server.ok());
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(server.port()));
    client.SetTimeout(ACE_Time_Value(1));
    ASSERT_TRUE(client.Configure());

    int result = 0;
    EXPECT_EQ(CallInt(client.client(), 1, &result), RPC_TIMEDOUT);
    // Created after the first call, so the lines it holds belong to the second one.
    LogCapture log;
    EXPECT_EQ(CallInt(client.client(), 2, &result), RPC_SUCCESS);
    // A client that took the first reply it read would return 7 here.
    EXPECT_EQ(result, 42);

    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_TRUE(log.contains("RPC TCP Client call: call XID does not match. expected XID: " + Hex(seen[1]) +
                             " got XID: " + Hex(seen[0]) + " at: @"))
        << log.all();
}

// An argument record that cannot be encoded (as an enumerated field
// outside its union would) leaves nothing on the wire: the server sees no
// call, and the next call is answered as if the failed one had not been.
TEST(ScriptedReplies, ArgumentsThatDoNotEncodeSendNothing)
{
    std::mutex lock;
    std::vector<uint32_t> seen;
    ScriptedServer server([&](int fd, uint32_t xid, int) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(xid);
        SendAll(fd, IntReply(xid, 42));
    });
    ASSERT_TRUE(server.ok());
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(server.port()));
    client.SetTimeout(ACE_Time_Value(2));
    ASSERT_TRUE(client.Configure());

    // Encodes a word, then fails: half a call is in the stream by then.
    const xdrproc_t halfEncoded = AsXdrProc(+[](XDR* xdrs, int* value) -> bool_t {
        xdr_int(xdrs, value);
        return FALSE;
    });
    int in = 5;
    int result = 0;
    EXPECT_EQ(clnt_call(client.client(), 1, halfEncoded, reinterpret_cast<char*>(&in), AsXdrProc(xdr_int),
                        reinterpret_cast<char*>(&result), kStubTimeout),
              RPC_CANTENCODEARGS);
    LogCapture log;
    EXPECT_EQ(CallInt(client.client(), 2, &result), RPC_SUCCESS);
    EXPECT_EQ(result, 42);
    // A leftover half call in the stream would spoil the one that follows; the clean answer and
    // the absence of this line show that none was sent.
    EXPECT_FALSE(log.contains("call XID does not match")) << log.all();
    EXPECT_EQ(client.state(), CLIENT_CONFIGURED);
    // The handler stores the id before it replies, so once the second call has returned the list
    // is complete.
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(seen.size(), 1u) << "only the second call reached the server";
}

TEST(ScriptedReplies, StreamOfForeignRepliesCannotOutlastTheWait)
{
    // Each foreign reply comes well inside the wait, so only the bound on how
    // many of them one call passes over ends it.
    std::atomic<bool> stop{false};
    ScriptedServer server([&](int fd, uint32_t xid, int) {
        // The ids run from xid + 1 to xid + 50 and so never match the call. Left alone, the
        // replies would go on for 50 times 200 ms, about 10 s, twice the limit checked below.
        for (uint32_t i = 1; i <= 50 && !stop; ++i) {
            // The send fails once the client has closed its end, which ends the handler early.
            if (!SendAll(fd, IntReply(xid + i, 0)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    ASSERT_TRUE(server.ok());
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(server.port()));
    client.SetTimeout(ACE_Time_Value(1));
    ASSERT_TRUE(client.Configure());

    const auto start = std::chrono::steady_clock::now();
    int result = 0;
    EXPECT_EQ(CallInt(client.client(), 1, &result), RPC_TIMEDOUT);
    EXPECT_LT(SecondsSince(start), 5.0);
    // Ends the handler at its next turn; otherwise the server's destructor would wait for the
    // remaining replies.
    stop = true;
}

TEST(ScriptedReplies, PeerClosingMidReplyIsCannotReceive)
{
    ScriptedServer server([](int fd, uint32_t xid, int) {
        std::string partial;
        // The mark promises 100 bytes but only 10 follow: the id, the reply word and half of the
        // third word. The client is left in the middle of a fragment when the connection ends.
        PutWord(partial, 0x80000000u | 100u);
        partial += SuccessHeader(xid).substr(0, 10);
        SendAll(fd, partial);
        ::shutdown(fd, SHUT_RDWR);
    });
    ASSERT_TRUE(server.ok());
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(server.port()));
    client.SetTimeout(ACE_Time_Value(20));
    ASSERT_TRUE(client.Configure());

    LogCapture log;
    int result = 0;
    EXPECT_EQ(CallInt(client.client(), 1, &result), RPC_CANTRECV);
    struct rpc_err err;
    clnt_geterr(client.client(), &err);
    // The peer closed in an orderly way, so recv returned 0 and set no error of its own; the
    // client reports that as ECONNRESET.
    EXPECT_EQ(err.re_errno, ECONNRESET);
    EXPECT_TRUE(log.contains("RPC TCP Client read: recv() failed: returned 0.")) << log.all();
    // No reconnection of its own: the owner decides.
    EXPECT_EQ(client.state(), CLIENT_CONFIGURED);
}

TEST(ScriptedReplies, HugeRecordMarkIsRefusedBeforeReading)
{
    ScriptedServer server([](int fd, uint32_t, int) {
        std::string bytes;
        // Last-fragment bit plus the largest length the mark can hold, 0x7fffffff or 2147483647
        // bytes. Only four bytes follow, so a client that believed it would sit out its 20 s.
        PutWord(bytes, 0xffffffffu);
        PutWord(bytes, 0);
        SendAll(fd, bytes);
    });
    ASSERT_TRUE(server.ok());
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(server.port()));
    client.SetTimeout(ACE_Time_Value(20));
    ASSERT_TRUE(client.Configure());

    int result = 0;
    // Cannot receive at once; waiting for two gigabytes would end in a time-out.
    EXPECT_EQ(CallInt(client.client(), 1, &result), RPC_CANTRECV);
    struct rpc_err err;
    clnt_geterr(client.client(), &err);
    EXPECT_EQ(err.re_errno, EMSGSIZE);
}

TEST(ScriptedReplies, BrokenAndForeignRecordsGiveAStatusNeverAHang)
{
    struct Case {
        const char* what;
        // A function rather than fixed bytes, because the transaction id is known only once the
        // call has arrived.
        std::function<std::string(uint32_t xid)> reply;
        enum clnt_stat expected;
        int value; // checked on success
    };
    const auto words = [](std::initializer_list<uint32_t> list) {
        std::string out;
        for (uint32_t w : list)
            PutWord(out, w);
        return out;
    };
    // After the id, the words are 1 for a reply, then 0 accepted or 1 denied. An accepted reply
    // goes on with verifier flavour, verifier length, verifier body and status: in {xid, 1, 0, 0,
    // 8, 1, 2, 0, 9} the 8 covers the words 1 and 2, 0 is success and 9 the result. A verifier of
    // 401 bytes is one above the RPC limit of 400 and is padded to 404. Records that cannot be a
    // reply to this call have to be passed over, so those cases append a good one.
    const std::vector<Case> cases = {
        {"garbage and a call record before the reply",
         [&](uint32_t xid) { return Record(std::string(12, '\xff')) + Record(words({xid, 0, 2})) + IntReply(xid, 5); },
         RPC_SUCCESS, 5},
        {"empty record before the reply", [&](uint32_t xid) { return Record("") + IntReply(xid, 6); }, RPC_SUCCESS, 6},
        {"reply in many small fragments",
         [&](uint32_t xid) {
             std::string body = SuccessHeader(xid) + words({7});
             std::string out;
             // The body has 28 bytes, 24 of header and 4 of result. That makes nine pieces of 3
             // bytes and a last one of 1 byte, at i = 27, the first position where i + 3 reaches
             // the size.
             for (size_t i = 0; i < body.size(); i += 3) {
                 std::string piece = body.substr(i, 3);
                 PutWord(out, uint32_t(piece.size()) | (i + 3 >= body.size() ? 0x80000000u : 0u));
                 out += piece;
             }
             return out;
         },
         RPC_SUCCESS, 7},
        {"verifier with a body", [&](uint32_t xid) { return Record(words({xid, 1, 0, 0, 8, 1, 2, 0, 9})); },
         RPC_SUCCESS, 9},
        {"verifier body above the limit, then the reply",
         [&](uint32_t xid) { return Record(words({xid, 1, 0, 0, 401}) + std::string(404, 'v')) + IntReply(xid, 10); },
         RPC_SUCCESS, 10},
        {"header without the result", [&](uint32_t xid) { return Record(SuccessHeader(xid)); }, RPC_CANTDECODERES, 0},
        {"result cut short", [&](uint32_t xid) { return Record(SuccessHeader(xid) + "\x01\x02"); }, RPC_CANTDECODERES,
         0},
        {"denied: RPC version mismatch", [&](uint32_t xid) { return Record(words({xid, 1, 1, 0, 2, 2})); },
         RPC_VERSMISMATCH, 0},
        {"denied: bad credentials", [&](uint32_t xid) { return Record(words({xid, 1, 1, 1, 1})); }, RPC_AUTHERROR, 0},
        {"accepted: system error", [&](uint32_t xid) { return Record(words({xid, 1, 0, 0, 0, 5})); },
         RPC_SYSTEMERROR, 0},
    };
    ScriptedServer server([&](int fd, uint32_t xid, int index) {
        // The call index picks the case, so the loop below must make exactly one call per case, in
        // order. A repeated call would shift all the later answers.
        if (index < int(cases.size()))
            SendAll(fd, cases[size_t(index)].reply(xid));
    });
    ASSERT_TRUE(server.ok());
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(server.port()));
    client.SetTimeout(ACE_Time_Value(5));
    ASSERT_TRUE(client.Configure());

    // One connection for all: each case also shows the stream stays in step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        EXPECT_EQ(CallInt(client.client(), 1, &result), c.expected);
        // The failing cases do not state what the result variable holds afterwards.
        if (c.expected == RPC_SUCCESS)
            EXPECT_EQ(result, c.value);
    }
}

TEST(ScriptedReplies, RefusedConnectionLeavesTheClientIdle)
{
    const uint16_t port = UnusedLoopbackPort();
    // Port 0 would mean that the helper could not bind, and the refusal below would then prove
    // nothing.
    ASSERT_NE(port, 0);
    LogCapture log;
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(port));
    client.SetTimeout(ACE_Time_Value(5));
    // A failed Configure must leave no trace: idle state, no handle and no local address.
    EXPECT_FALSE(client.Configure());
    EXPECT_EQ(client.state(), CLIENT_IDLE);
    EXPECT_EQ(client.client(), nullptr);
    EXPECT_EQ(client.LocalIPAddress(), 0u);
    EXPECT_TRUE(log.contains("RPC TCP Client (127.0.0.1) Configure: connect(): Connection refused")) << log.all();
}

TEST(ScriptedReplies, GivenPortSkipsPortmapperAndSurvivesShutdown)
{
    // The index counts over the server's life, so the value also tells which call was answered:
    // 100 before the shutdown, 101 after it.
    ScriptedServer server([](int fd, uint32_t xid, int index) { SendAll(fd, IntReply(xid, 100 + index)); });
    ASSERT_TRUE(server.ok());
    LogCapture log;
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(server.port()));
    client.SetSocketSendBufferSize(32768);
    client.SetSocketRecvBufferSize(32768);
    ASSERT_TRUE(client.Configure()) << log.all();
    EXPECT_FALSE(log.contains("Portmap")) << log.all();
    EXPECT_TRUE(log.contains("RPC Client: using socket send buffer size: ")) << log.all();
    int result = 0;
    EXPECT_EQ(CallInt(client.client(), 1, &result), RPC_SUCCESS);
    EXPECT_EQ(result, 100);

    CLIENT* handle = client.client();
    // Configure works only from the idle state. On a configured client it fails and must keep the
    // existing handle, which callers may still hold.
    EXPECT_FALSE(client.Configure());
    EXPECT_TRUE(log.contains("RPC TCP Client (127.0.0.1) Configure: Expected state: 0 current: 2")) << log.all();
    EXPECT_EQ(client.client(), handle);
    EXPECT_EQ(client.state(), CLIENT_CONFIGURED);

    // The return value is false even though the shutdown takes effect, so the state is what shows
    // the outcome. A second call on an idle client changes nothing.
    EXPECT_FALSE(client.Shutdown());
    EXPECT_EQ(client.state(), CLIENT_IDLE);
    EXPECT_FALSE(client.Shutdown());
    EXPECT_EQ(client.state(), CLIENT_IDLE);
    // The port is not set again: the one given before the first Configure has to survive the
    // shutdown.
    ASSERT_TRUE(client.Configure());
    EXPECT_EQ(CallInt(client.client(), 1, &result), RPC_SUCCESS);
    EXPECT_EQ(result, 101);
    // One connection from each successful Configure; the refused one in between must not have
    // opened another.
    EXPECT_EQ(server.connections(), 2);
}

TEST(ScriptedReplies, BaseClientCannotConfigure)
{
    LogCapture log;
    // The base class has no transport, so Configure reports failure and the client stays idle
    // without a handle. Shutdown can still be called on it.
    Client client(loopback(), kProgram, 1);
    EXPECT_FALSE(client.Configure());
    EXPECT_TRUE(log.contains("RPC Client dummy implementation, cannot configure.")) << log.all();
    EXPECT_EQ(client.state(), CLIENT_IDLE);
    EXPECT_EQ(client.client(), nullptr);
    EXPECT_FALSE(client.Shutdown());
}

} // namespace

// A condition on the socket with nothing to read (here urgent data, which no
// reply carries) is a receive failure with the system's text, not a time-out.
TEST(ScriptedReplies, SocketConditionWithoutDataIsAReceiveFailure)
{
    // An urgent byte raises the exception condition of select() but is not part of the normal
    // data, so a plain read finds nothing.
    ScriptedServer server([](int fd, uint32_t, int) { ::send(fd, "!", 1, MSG_OOB | MSG_NOSIGNAL); });
    ASSERT_TRUE(server.ok());
    TCPClient client(loopback(), kProgram, 1);
    client.SetServerPort(htons(server.port()));
    client.SetTimeout(ACE_Time_Value(5));
    ASSERT_TRUE(client.Configure());

    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    int result = 0;
    EXPECT_EQ(CallInt(client.client(), 1, &result), RPC_CANTRECV);
    // Below the 5 s wait set above, so the failure came from the socket condition and not from the
    // deadline.
    EXPECT_LT(SecondsSince(start), 4.0) << "it waited for the time-out";
    const std::string text = clnt_sperror(client.client(), "call");
    EXPECT_NE(text.find("Unable to receive; errno = "), std::string::npos) << text;
    EXPECT_TRUE(log.contains("RPC TCP Client read: select() reported error.")) << log.all();
}
