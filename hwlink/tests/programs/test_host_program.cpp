// The host program: posts over TCP and UDP reach the local host's sink.
#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "programs/HostProgram3.h"
#include "ProgramsTestSupport.h"
#include "rpc/VRXXdr.h"
#include "programs/VRXProgramTables.h"

using namespace HwLink;
using namespace ProgramsTest;

namespace {

// Sends one prepared update to the host program, over TCP and over UDP, and compares what reached
// the sink with what was sent. The fixture installs a recording sink before it starts the service;
// a shared check posts the update, waits until the sink has counted it and reads the recorded
// values. Delivery can still be running when the reply is already in, so the sink's mutex guards
// both the recording and the reading. A last test removes the sink and expects an error code
// inside a successful reply.
class RecordingSink : public HostProgramSink {
public:
    bool PostUpdate(HostUpdateMessage& message, unsigned long sender, VRX_Return*) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++posts;
        this->sender = sender;
        // Copies values and keeps no pointers, so the later checks do not depend on how long the
        // message lives.
        blocks = message.count;
        // Each count is tested before its array is indexed; an empty message still counts as a
        // post, with blocks at 0.
        if (message.count > 0) {
            idHash = message.blocks[0].header.deviceIDHash;
            if (message.blocks[0].count > 0) {
                type = message.blocks[0].updates[0].type;
                words = message.blocks[0].updates[0].twoWords;
            }
        }
        return true;
    }

    std::mutex lock;
    int posts = 0;
    unsigned long sender = 0;
    uint32_t blocks = 0;
    uint32_t idHash = 0;
    int32_t type = 0;
    TwoWords words{};
};

// One device block with one two-word entry.
struct Post {
    DeviceData entry{};
    DeviceMessage block{};
    HostUpdateRequest request{};

    // The request points at block and block points at entry, all inside this object. A copied Post
    // would still point into the original, so build a new one and keep it alive for the whole
    // call.
    Post()
    {
        entry.type = static_cast<VRX_DataTypes>(119);
        entry.twoWords = TwoWords{0x1234, 0x5678};
        block.header = RequestHeader{0xCAFE0001u, 0, 0};
        block.id = DeviceID{Q99_DEVICE, 0, 0};
        block.count = 1;
        block.updates = &entry;
        request.message.count = 1;
        request.message.blocks = &block;
    }
};

class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink goes in before the service exists, so no post can arrive without it.
        _previous = SetHostProgramSink(&sink);
        service.reset(new RunningService(TestProgram(7), HOST_VERSION, &host_service_program_3));
        ASSERT_TRUE(service->ok());
    }
    void TearDown() override
    {
        // The service is destroyed before the sink is swapped back, so no delivery of this test
        // can end up in the previous sink.
        service.reset();
        SetHostProgramSink(_previous);
    }

    void expectDelivered(CLIENT* client)
    {
        Post post;
        RPCResult result{};
        ASSERT_EQ(Call(client, HOST_POST_UPDATE, reinterpret_cast<xdrproc_t>(&xdr_HostUpdateRequest),
                       &post.request, reinterpret_cast<xdrproc_t>(&xdr_RPCResult), &result),
                  RPC_SUCCESS);
        EXPECT_EQ(result.code, 0);
        XdrFree(&xdr_RPCResult, result);
        // The reply may overtake the delivery on a stream connection.
        for (int i = 0; i < 500; ++i) {
            {
                // The inner scope gives up the mutex before the sleep; holding it would keep the
                // awaited delivery out. The loop waits up to 500 times 10 ms, about five seconds.
                std::lock_guard<std::mutex> guard(sink.lock);
                if (sink.posts > 0)
                    break;
            }
            ::usleep(10000);
        }
        std::lock_guard<std::mutex> guard(sink.lock);
        // Exactly one, so an update delivered twice fails as well as one that never came.
        ASSERT_EQ(sink.posts, 1);
        // Compared in network byte order: the UDP test stores the same Loopback() value in
        // sin_addr.s_addr.
        EXPECT_EQ(sink.sender, Loopback());
        EXPECT_EQ(sink.blocks, 1u);
        EXPECT_EQ(sink.idHash, 0xCAFE0001u);
        EXPECT_EQ(sink.type, 119);
        EXPECT_EQ(sink.words.word1, 0x1234u);
        EXPECT_EQ(sink.words.word2, 0x5678u);
    }

    RecordingSink sink;
    std::unique_ptr<RunningService> service;

private:
    HostProgramSink* _previous = nullptr;
};

} // namespace

TEST_F(HostProgramTest, PostOverTCPReachesTheSink)
{
    auto client = Connect(TestProgram(7), HOST_VERSION, service->tcpPort());
    ASSERT_TRUE(client);
    expectDelivered(client->client());
    EXPECT_EQ(Call(client->client(), NULL_PROCEDURE, VoidProc(), nullptr, VoidProc(), nullptr), RPC_SUCCESS);
    RPCResult result{};
    // Procedure 1 has no row here, and the refusal has to come back as a reply on the connection
    // that carried the post.
    EXPECT_EQ(Call(client->client(), 1, VoidProc(), nullptr, reinterpret_cast<xdrproc_t>(&xdr_RPCResult), &result),
              RPC_PROCUNAVAIL);
}

// The datagram transport answers from the buffer the call came in: the
// update must be taken out before the reply is written over it.
TEST_F(HostProgramTest, PostOverUDPReachesTheSinkIntact)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = Loopback();
    address.sin_port = htons(service->udpPort());
    // RPC_ANYSOCK makes clntudp_create open a socket of its own, which clnt_destroy then closes.
    int socket = RPC_ANYSOCK;
    // The one-second value is the interval after which an unanswered call is sent again. A resend
    // could deliver the update twice and fail the check for a single post.
    CLIENT* client = clntudp_create(&address, TestProgram(7), HOST_VERSION, timeval{1, 0}, &socket);
    ASSERT_NE(client, nullptr);
    expectDelivered(client);
    clnt_destroy(client);
}

TEST_F(HostProgramTest, WithoutALocalHostThePostIsAnsweredWith17)
{
    // Taken away while the service runs; TearDown still puts back the sink saved in SetUp.
    SetHostProgramSink(nullptr);
    auto client = Connect(TestProgram(7), HOST_VERSION, service->tcpPort());
    ASSERT_TRUE(client);
    Post post;
    RPCResult result{};
    ASSERT_EQ(Call(client->client(), HOST_POST_UPDATE, reinterpret_cast<xdrproc_t>(&xdr_HostUpdateRequest),
                   &post.request, reinterpret_cast<xdrproc_t>(&xdr_RPCResult), &result),
              RPC_SUCCESS);
    // The RPC itself succeeds; the refusal is carried in the result code.
    EXPECT_EQ(result.code, VRX_CLIENT_NOT_INITIALISED);
    XdrFree(&xdr_RPCResult, result);
    EXPECT_EQ(sink.posts, 0);
}
