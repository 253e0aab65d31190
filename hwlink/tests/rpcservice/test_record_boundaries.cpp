// Calls and replies whose records end exactly on a record-stream buffer:
// the sender then ends the record with an empty fragment, which the service
// and our client must take like any other. Sizes sit on, just before and
// just after every buffer boundary of both ends.
#include "ServiceTestSupport.h"

#include "client/VRXRPCClient.h"

#include <ace/Time_Value.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace ServiceTest;

namespace {

// Bytes of a call record before the opaque argument's bytes: call header,
// procedure, null credential and verifier (40), the opaque length (4).
constexpr u_int kCallOverhead = 44;
// Of a successful reply before the result's bytes: header (24), length (4).
constexpr u_int kReplyOverhead = 28;

// Fragment payload of a record stream of the given buffer size (the
// buffer also holds the 4-byte mark).
constexpr u_int payloadOf(u_int buffer) { return buffer - 4; }

// Opaque sizes whose record (overhead + bytes + fill) ends on, just before
// or just after each multiple of a fragment payload; -3 ends with fill.
std::set<u_int> sizesAround(u_int fragmentPayload, u_int overhead, unsigned fragments)
{
    std::set<u_int> sizes;
    for (unsigned k = 1; k <= fragments; ++k) {
        const u_int boundary = k * fragmentPayload - overhead;
        for (int delta : {-4, -3, 0, 4})
            sizes.insert(static_cast<u_int>(static_cast<int>(boundary) + delta));
    }
    return sizes;
}

std::vector<char> pattern(u_int length)
{
    std::vector<char> bytes(length);
    for (u_int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 7 + length);
    return bytes;
}

// One PROC_BYTES call; "" when the same bytes came back, else what went wrong.
std::string echoBytes(CLIENT* client, u_int length)
{
    std::vector<char> sent = pattern(length);
    Bytes argument;
    argument.data = sent.data();
    argument.length = length;
    Bytes result;
    const xdrproc_t code = reinterpret_cast<xdrproc_t>(&Bytes::code);
    const struct timeval wait = {10, 0};
    const enum clnt_stat status = clnt_call(client, PROC_BYTES, code, reinterpret_cast<char*>(&argument), code,
                                            reinterpret_cast<char*>(&result), wait);
    std::string failure;
    if (status != RPC_SUCCESS)
        failure = clnt_sperror(client, "call");
    else if (result.length != length || std::vector<char>(result.data, result.data + result.length) != sent)
        failure = "other bytes came back";
    if (status == RPC_SUCCESS)
        clnt_freeres(client, code, reinterpret_cast<char*>(&result));
    return failure;
}

class RecordBoundaries : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PortmapperAnswers())
            GTEST_SKIP() << "no port mapper on 127.0.0.1";
        _running.reset(new RunningService(TestProgram(24)));
        ASSERT_EQ(_running->service().state(), HwLink::VRX_RPC::SERVICE_RUNNING);
    }

    std::unique_ptr<RunningService> _running;
};

} // namespace

TEST_F(RecordBoundaries, StockClientCallsEndingOnItsBufferAreServed)
{
    // libtirpc's stream client buffers 64 KiB; the reply stream of the
    // service 32 KiB.
    std::set<u_int> sizes = sizesAround(payloadOf(65536), kCallOverhead, 3);
    const std::set<u_int> replies = sizesAround(payloadOf(32768), kReplyOverhead, 4);
    sizes.insert(replies.begin(), replies.end());
    sizes.insert(0);

    CLIENT* client = clnt_create("127.0.0.1", _running->program(), kVersion, "tcp");
    ASSERT_NE(client, nullptr) << clnt_spcreateerror("clnt_create");
    for (u_int size : sizes) {
        SCOPED_TRACE("argument of " + std::to_string(size) + " bytes");
        const std::string failure = echoBytes(client, size);
        EXPECT_EQ(failure, "");
        if (!failure.empty()) {
            // The connection is gone; the rest would only repeat it.
            break;
        }
    }
    clnt_destroy(client);
}

TEST_F(RecordBoundaries, OurClientAcrossEveryBufferBoundaryOfBothEnds)
{
    struct Case {
        const char* name;
        int32_t clientBuffers; // send and receive buffer of our client
    } cases[] = {
        {"default buffers", 32768},
        {"small buffers", 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<u_int> sizes = sizesAround(payloadOf(u_int(c.clientBuffers)), kCallOverhead, 3);
        // The reply reader's buffer holds marks too: a reply ends on it when
        // mark, header and bytes fill it.
        const std::set<u_int> reader = sizesAround(u_int(c.clientBuffers), 4 + kReplyOverhead, 3);
        const std::set<u_int> replies = sizesAround(payloadOf(32768), kReplyOverhead, 3);
        sizes.insert(reader.begin(), reader.end());
        sizes.insert(replies.begin(), replies.end());
        sizes.insert(0);

        HwLink::VRX_RPC::TCPClient client(htonl(INADDR_LOOPBACK), _running->program(), kVersion);
        client.SetServerPort(htons(_running->tcpPort()));
        client.SetSendBufferSize(c.clientBuffers);
        client.SetRecvBufferSize(c.clientBuffers);
        client.SetTimeout(ACE_Time_Value(10));
        ASSERT_TRUE(client.Configure());
        for (u_int size : sizes) {
            SCOPED_TRACE("argument of " + std::to_string(size) + " bytes");
            const std::string failure = echoBytes(client.client(), size);
            EXPECT_EQ(failure, "");
            if (!failure.empty())
                break;
        }
    }
}
