// Posts over the loopback network: our RPC client (and the RPC library's
// datagram client) call host procedure 2 of the local host's service; the
// blocks reach the test devices' subscribers in order, once, and only from
// the device's own address.
#include <gtest/gtest.h>

#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include <ace/Time_Value.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "programs/HostProgram3.h"
#include "RPCHostTestSupport.h"
#include "hosts/VRXRPCHost.h"
#include "rpc/VRXRPCService.h"
#include "rpc/VRXXdr.h"
#include "programs/VRXProgramTables.h"
#include "client/VRXRPCClient.h"

using namespace HwLink;
using namespace RPCHostTest;

namespace {

const uint32_t kDeviceHash = 0x2222;
const DeviceID kDevice{R58_DEVICE, 0, 0};
const DeviceID kBoard{Q12_BOARD, 2, 5};
const timeval kWait = {5, 0};

template <class T>
xdrproc_t Routine(bool_t (*proc)(XDR*, T*))
{
    return reinterpret_cast<xdrproc_t>(proc);
}

// Words sent as the argument as they are, to post what no device would.
struct RawWords {
    std::vector<uint32_t> words;
};
bool_t xdr_RawWords(XDR* xdrs, RawWords* raw)
{
    for (uint32_t& word : raw->words) {
        if (!xdr_u_int32_t(xdrs, &word))
            return FALSE;
    }
    return TRUE;
}

// A caller of host procedure 2 over TCP or UDP. Without a source address
// it is our own RPC client (TCP) or the RPC library's (UDP); with one, the
// library's client on a socket bound to that address, since Linux sends
// from 127.0.0.1 to any loopback address otherwise.
class Poster {
public:
    Poster(bool tcp, uint16_t tcpPort, uint16_t udpPort, const char* from = nullptr)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = Address("127.0.0.1");
        address.sin_port = tcp ? tcpPort : udpPort;
        if (tcp && !from) {
            _client.reset(new VRX_RPC::TCPClient(address.sin_addr.s_addr, HOST_PROGRAM, HOST_VERSION));
            _client->SetServerPort(tcpPort);
            _client->SetTimeout(ACE_Time_Value(5));
            if (_client->Configure())
                _handle = _client->client();
            return;
        }
        int sock = RPC_ANYSOCK;
        if (from) {
            sock = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = Address(from);
            if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                (tcp && connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
                if (sock >= 0)
                    close(sock);
                return;
            }
        }
        // One try per call over UDP: a retry would post the update twice.
        _handle = tcp ? clnttcp_create(&address, HOST_PROGRAM, HOST_VERSION, &sock, 0, 0)
                      : clntudp_create(&address, HOST_PROGRAM, HOST_VERSION, kWait, &sock);
        if (_handle)
            clnt_control(_handle, CLSET_FD_CLOSE, nullptr);
        else if (from)
            close(sock);
    }
    ~Poster()
    {
        if (!_client && _handle)
            clnt_destroy(_handle);
    }
    bool ready() const { return _handle != nullptr; }

    // The call's status; the reply's code in *code when it came.
    clnt_stat post(xdrproc_t encode, void* argument, int32_t* code)
    {
        RPCResult reply{};
        const clnt_stat status = clnt_call(_handle, HOST_POST_UPDATE, encode, static_cast<char*>(argument),
                                           Routine(xdr_RPCResult), reinterpret_cast<char*>(&reply), kWait);
        if (status == RPC_SUCCESS && code)
            *code = reply.code;
        clnt_freeres(_handle, Routine(xdr_RPCResult), reinterpret_cast<char*>(&reply));
        return status;
    }
    clnt_stat post(Post& message, int32_t* code)
    {
        HostUpdateRequest request{};
        request.message = message.message;
        return post(Routine(xdr_HostUpdateRequest), &request, code);
    }

private:
    std::unique_ptr<VRX_RPC::TCPClient> _client;
    CLIENT* _handle = nullptr;
};

// The local host as a remote host sees it: its loopback address and the
// service's port, time-out 1000 ms.
IPConfiguration LoopbackTarget(uint16_t port)
{
    IPConfiguration target{};
    target.mode = IP_STATIC_IPV4;
    target.ip = Address("127.0.0.1");
    target.netmask = Address("255.0.0.0");
    target.portAndTimeout = (1000u << 16) | port;
    return target;
}

class HostService : public DeliveryFixture {
protected:
    void SetUp() override
    {
        DeliveryFixture::SetUp();
        device.addBoard(&board);
        enter(kDeviceHash, &device);
        host.reset(new VRXRPCHost("127.0.0.1", "pc", nullptr));
        host->setThisDevice(true);
        ASSERT_TRUE(host->StartUp());
        ASSERT_NE(host->hostService(), nullptr);
        tcpPort = host->getRPCPort();
        udpPort = host->hostService()->ServerPortUDP();
        ASSERT_NE(tcpPort, 0);
        ASSERT_EQ(tcpPort, host->hostService()->ServerPortTCP());
    }
    void TearDown() override
    {
        host.reset();
        EXPECT_EQ(VRXSystem::RPCHost(), nullptr);
        DeliveryFixture::TearDown();
    }

    Post sequencePost(uint32_t first, uint32_t count)
    {
        std::vector<uint32_t> values(count);
        std::iota(values.begin(), values.end(), first);
        // Half to the device, half to the board behind it.
        std::vector<uint32_t> toDevice(values.begin(), values.begin() + count / 2);
        std::vector<uint32_t> toBoard(values.begin() + count / 2, values.end());
        return Post({{kDeviceHash, kDevice, first, toDevice}, {kDeviceHash, kBoard, first, toBoard}});
    }

    std::vector<uint32_t> allEntries() const
    {
        std::vector<uint32_t> all = device.subscriber.entryValues();
        const std::vector<uint32_t> fromBoard = board.subscriber.entryValues();
        all.insert(all.end(), fromBoard.begin(), fromBoard.end());
        std::sort(all.begin(), all.end());
        return all;
    }

    bool waitForTotal(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (device.subscriber.entryCount() + board.subscriber.entryCount() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // A remote host toward the local host's service on `port`, started;
    // what it wrote to the error output goes to *said.
    static std::unique_ptr<VRXRPCHost> startedRemote(uint16_t port, std::string* said)
    {
        std::unique_ptr<VRXRPCHost> remote(new VRXRPCHost(LoopbackTarget(port), nullptr));
        testing::internal::CaptureStderr();
        const bool started = remote->StartUp();
        *said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(started) << *said;
        return started ? std::move(remote) : nullptr;
    }

    TestDevice device{"r58", kDevice, Address("127.0.0.1")};
    TestDevice board{"q12", kBoard, 0, false};
    std::unique_ptr<VRXRPCHost> host;
    uint16_t tcpPort = 0; // network byte order
    uint16_t udpPort = 0;
};

class Transports : public HostService, public ::testing::WithParamInterface<bool> {};

TEST_P(Transports, EveryEntryArrivesInOrderOnce)
{
    Poster poster(GetParam(), tcpPort, udpPort);
    ASSERT_TRUE(poster.ready());
    const uint32_t posts = 40, perPost = 6;
    for (uint32_t i = 0; i < posts; ++i) {
        Post post = sequencePost(i * perPost, perPost);
        int32_t code = -1;
        ASSERT_EQ(poster.post(post, &code), RPC_SUCCESS) << i;
        EXPECT_EQ(code, VRX_SUCCESS);
    }
    ASSERT_TRUE(waitForTotal(posts * perPost));

    // Per object the order is the posting order; together every value once.
    for (const TestDevice* target : {&device, &board}) {
        const std::vector<uint32_t> values = target->subscriber.entryValues();
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << target->deviceName();
        EXPECT_EQ(values.size(), posts * perPost / 2);
    }
    std::vector<uint32_t> expected(posts * perPost);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(allEntries(), expected);
}

TEST_P(Transports, SpoofedSenderIsDroppedLaterGoodPostsArrive)
{
    Poster spoofer(GetParam(), tcpPort, udpPort, "127.0.0.2");
    Poster good(GetParam(), tcpPort, udpPort);
    ASSERT_TRUE(spoofer.ready());
    ASSERT_TRUE(good.ready());

    for (uint32_t round = 0; round < 3; ++round) {
        Post spoofed = sequencePost(1000 + round * 10, 4);
        int32_t code = -1;
        // The device is told nothing: its post was taken.
        ASSERT_EQ(spoofer.post(spoofed, &code), RPC_SUCCESS);
        EXPECT_EQ(code, VRX_SUCCESS);
        Post genuine = sequencePost(round * 10, 4);
        ASSERT_EQ(good.post(genuine, &code), RPC_SUCCESS);
    }
    ASSERT_TRUE(waitForTotal(12));
    // The spoofed posts went through the same reactor before the good ones.
    EXPECT_EQ(allEntries(), (std::vector<uint32_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
}

TEST_P(Transports, MalformedPostsAreDroppedWithoutHarm)
{
    const bool tcp = GetParam();
    Poster poster(tcp, tcpPort, udpPort);
    ASSERT_TRUE(poster.ready());
    const std::vector<std::vector<uint32_t>> malformed = {
        // Cut off inside the first block.
        {0, 0, 0, 1, kDeviceHash, 0, 0, R58_DEVICE},
        // More blocks than a device ever sends, with nothing behind.
        {0, 0, 0, 100000},
        // More entries than a block may hold.
        {0, 0, 0, 1, kDeviceHash, 0, 0, R58_DEVICE, 0, 0, 1, 2, 3, 4, 0, 5000, 5, 7},
        // A status text longer than any device sends.
        {0, 0, 0, 1, kDeviceHash, 0, 0, R58_DEVICE, 0, 0, 1, 2, 3, 4, 0x7FFFFFFF},
    };
    for (const auto& words : malformed) {
        RawWords raw{words};
        int32_t code = -1;
        const clnt_stat status = poster.post(Routine(xdr_RawWords), &raw, &code);
        if (tcp) {
            // A stream caller already has its reply when the decode fails.
            EXPECT_EQ(status, RPC_SUCCESS);
            EXPECT_EQ(code, VRX_SUCCESS);
        } else {
            EXPECT_EQ(status, RPC_CANTDECODEARGS);
        }
    }
    Post post = sequencePost(0, 4);
    int32_t code = -1;
    ASSERT_EQ(poster.post(post, &code), RPC_SUCCESS);
    EXPECT_EQ(code, VRX_SUCCESS);
    ASSERT_TRUE(waitForTotal(4));
    EXPECT_EQ(allEntries(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(device.subscriber.rows().size(), 3u); // one status, two entries
}

INSTANTIATE_TEST_SUITE_P(RPC, Transports, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "TCP" : "UDP"; });

TEST_F(HostService, WithoutALocalHostPostsAreAnsweredWith17AndDropped)
{
    Poster poster(true, tcpPort, udpPort);
    ASSERT_TRUE(poster.ready());
    host->setThisDevice(false);
    EXPECT_EQ(VRXSystem::RPCHost(), nullptr);
    EXPECT_EQ(host->updateImplementation(), nullptr);

    Post dropped = sequencePost(100, 2);
    int32_t code = -1;
    ASSERT_EQ(poster.post(dropped, &code), RPC_SUCCESS);
    EXPECT_EQ(code, VRX_CLIENT_NOT_INITIALISED);

    host->setThisDevice(true);
    Post delivered = sequencePost(0, 2);
    ASSERT_EQ(poster.post(delivered, &code), RPC_SUCCESS);
    EXPECT_EQ(code, VRX_SUCCESS);
    ASSERT_TRUE(waitForTotal(2));
    EXPECT_EQ(allEntries(), (std::vector<uint32_t>{0, 1}));
}

// The port the port mapper gives for the host program over TCP (host byte
// order), 0 when it lists none.
uint16_t MappedHostPort()
{
    sockaddr_in mapper{};
    mapper.sin_family = AF_INET;
    mapper.sin_addr.s_addr = Address("127.0.0.1");
    return pmap_getport(&mapper, HOST_PROGRAM, HOST_VERSION, IPPROTO_TCP);
}

TEST_F(HostService, ASecondLocalHostReusesTheRunningService)
{
    std::unique_ptr<VRXRPCHost> second(new VRXRPCHost("127.0.0.1", "pc-2", nullptr));
    second->setThisDevice(true);
    EXPECT_EQ(VRXSystem::RPCHost(), second.get());
    ASSERT_TRUE(second->StartUp());
    EXPECT_EQ(second->getRPCPort(), tcpPort);
    EXPECT_EQ(second->hostService(), host->hostService());

    Poster poster(true, tcpPort, udpPort);
    ASSERT_TRUE(poster.ready());
    Post post = sequencePost(0, 2);
    int32_t code = -1;
    ASSERT_EQ(poster.post(post, &code), RPC_SUCCESS);
    EXPECT_EQ(code, VRX_SUCCESS);
    ASSERT_TRUE(waitForTotal(2));
}

// Local hosts share the one host service and datagram receiver: one that
// shuts down leaves both to the others, and the last one stops them.
TEST_F(HostService, TheSharedServiceStopsWithItsLastUser)
{
    std::unique_ptr<VRXRPCHost> second(new VRXRPCHost("127.0.0.1", "pc-2", nullptr));
    second->setThisDevice(true);
    ASSERT_TRUE(second->StartUp());
    ASSERT_EQ(MappedHostPort(), ntohs(tcpPort));

    host->Shutdown();
    EXPECT_EQ(host->hostService(), nullptr);
    ASSERT_NE(second->hostService(), nullptr);
    EXPECT_EQ(second->hostService()->state(), VRX_RPC::SERVICE_RUNNING);
    EXPECT_EQ(MappedHostPort(), ntohs(tcpPort)) << "rpcbind still lists the host program";

    // Posts still arrive over the host program (the library's own TCP
    // client) and over the datagram path (a remote host toward this one).
    Poster poster(true, tcpPort, udpPort, "127.0.0.1");
    ASSERT_TRUE(poster.ready());
    Post post = sequencePost(0, 2);
    int32_t code = -1;
    ASSERT_EQ(poster.post(post, &code), RPC_SUCCESS);
    EXPECT_EQ(code, VRX_SUCCESS);
    ASSERT_TRUE(waitForTotal(2));

    {
        std::string said;
        const std::unique_ptr<VRXRPCHost> remote = startedRemote(tcpPort, &said);
        ASSERT_TRUE(remote);
        EXPECT_NE(said.find("EDUMP support detected"), std::string::npos) << said;
        Post datagram = sequencePost(2, 2);
        EXPECT_EQ(remote->PostUpdate(datagram.message, Address("127.0.0.1")), VRX_SUCCESS) << said;
        ASSERT_TRUE(waitForTotal(4)) << said;
    }

    second->Shutdown();
    EXPECT_EQ(second->hostService(), nullptr);
    EXPECT_EQ(MappedHostPort(), 0) << "the last user unregistered the host program";
    Poster late(true, tcpPort, udpPort, "127.0.0.1");
    EXPECT_FALSE(late.ready()) << "nothing listens on the service's port any more";
    EXPECT_EQ(allEntries(), (std::vector<uint32_t>{0, 1, 2, 3}));

    // Shutting down again stops nothing that a later start brings up.
    second.reset();
    ASSERT_TRUE(host->StartUp()) << "a local host starts the service again";
    EXPECT_NE(host->getRPCPort(), 0);
    EXPECT_EQ(MappedHostPort(), ntohs(host->getRPCPort()));
}

TEST_F(HostService, ARemoteHostPostsToTheLocalHost)
{
    std::string said;
    const std::unique_ptr<VRXRPCHost> started = startedRemote(tcpPort, &said);
    ASSERT_TRUE(started);
    VRXRPCHost& remote = *started;
    EXPECT_NE(remote.updateImplementation(), nullptr);
    EXPECT_EQ(VRXSystem::RPCHost(), host.get());

    for (uint32_t i = 0; i < 5; ++i) {
        Post post = sequencePost(i * 2, 2);
        EXPECT_EQ(remote.PostUpdate(post.message, Address("127.0.0.1")), VRX_SUCCESS) << said;
    }
    ASSERT_TRUE(waitForTotal(10)) << said;
    EXPECT_EQ(allEntries(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    remote.Shutdown();
    Post late = sequencePost(50, 2);
    EXPECT_EQ(remote.PostUpdate(late.message, Address("127.0.0.1")), VRX_RPC_FAILURE);
}

TEST_F(HostService, ARestartedLocalHostStillTakesARemoteHostsPosts)
{
    // The datagram receiver outlives local hosts and keeps its per-sender
    // data receivers; posts after a new local host took over must reach it,
    // not the one that is gone.
    for (uint32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            host.reset(new VRXRPCHost("127.0.0.1", "pc-again", nullptr));
            host->setThisDevice(true);
            ASSERT_TRUE(host->StartUp());
        }
        std::string said;
        const std::unique_ptr<VRXRPCHost> remote = startedRemote(host->getRPCPort(), &said);
        ASSERT_TRUE(remote);
        Post post = sequencePost(round * 2, 2);
        EXPECT_EQ(remote->PostUpdate(post.message, Address("127.0.0.1")), VRX_SUCCESS) << said;
        ASSERT_TRUE(waitForTotal((round + 1) * 2)) << said;
    }
    EXPECT_EQ(allEntries(), (std::vector<uint32_t>{0, 1, 2, 3}));
}

} // namespace
