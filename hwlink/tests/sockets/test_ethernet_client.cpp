/*
 * Runs VRXEthernetClient against UDPSocket and TCPSocket peers on loopback. Each peer opens on
 * port 0 first, since the client needs the port the peer was really given. The exchange tests
 * answer from a second thread while SendReceive blocks; the retry and flush tests need no thread,
 * because datagrams wait in the receiving socket until they are read.
 */
#include "net/VRXEthernetClient.h"

#include "net/TCPSocket.h"
#include "net/UDPSocket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

using namespace HwLink;

namespace {

// The hooks are left to derived classes; these do nothing.
class TestClient : public VRXEthernetClient {
public:
    using VRXEthernetClient::VRXEthernetClient;
    // Joined here and not left to the base class: once this destructor has finished, a virtual
    // call from the worker would no longer reach the overrides below.
    ~TestClient() override { JoinWorker(); }
    // The message ends here, so it has to be freed even though nothing is done with it.
    void ProcessMessage(VRXQueueMessage* message) override { delete message; }
    void SelectedProcess() override {}
    bool SpecificActiveObjectStartup() override { return true; }
    bool ShutdownProcess() override { return true; }
};

} // namespace

TEST(EthernetClient, UdpExchangeWithALoopbackPeer)
{
    UDPSocket peer("127.0.0.1", 0);
    peer.SetTimeout(3000);
    ASSERT_TRUE(peer.ServerOpen());
    TestClient client("client", "127.0.0.1", peer.ServerBoundPort(), VRXEthernetClient::UDP);
    ASSERT_EQ(client.protocol(), VRXEthernetClient::UDP);
    client.socket()->SetTimeout(3000);

    // The peer's 3 s time-out bounds this thread, so the join below returns even when no request
    // arrives.
    std::thread answer([&] {
        char request[64];
        int n = peer.ServerReceive(request, sizeof request);
        if (n > 0)
            peer.ServerSend("answer", 6);
    });
    // Zeroed because the 6 bytes of the answer come without a terminator, which EXPECT_STREQ
    // needs.
    char reply[64] = {};
    EXPECT_EQ(client.SendReceive("question", 8, reply, sizeof reply), 6);
    answer.join();
    EXPECT_STREQ(reply, "answer");
}

TEST(EthernetClient, SilentPeerGetsThreeAttemptsWithAResetAfterEach)
{
    UDPSocket peer("127.0.0.1", 0);
    peer.SetTimeout(2000);
    ASSERT_TRUE(peer.ServerOpen());
    TestClient client("client", "127.0.0.1", peer.ServerBoundPort(), VRXEthernetClient::UDP);
    client.socket()->SetTimeout(150);

    char reply[16];
    EXPECT_LE(client.SendReceive("hello?", 6, reply, sizeof reply), 0);

    // Each reset reopens the client socket, so every attempt comes from a
    // fresh local port.
    std::set<unsigned short> sources;
    char request[16];
    int requests = 0;
    peer.SetTimeout(300);
    // Reads up to five times though three are expected, so that a fourth attempt would be counted
    // and fail the test. After the last waiting datagram the 300 ms time-out ends the loop.
    for (int i = 0; i < 5; ++i) {
        if (peer.ServerReceive(request, sizeof request) != 6)
            break;
        ++requests;
        sources.insert(peer.PeerPort());
    }
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(sources.size(), 3u);
}

TEST(EthernetClient, FlushDropsWaitingReplies)
{
    UDPSocket peer("127.0.0.1", 0);
    peer.SetTimeout(2000);
    ASSERT_TRUE(peer.ServerOpen());
    TestClient client("client", "127.0.0.1", peer.ServerBoundPort(), VRXEthernetClient::UDP);
    client.socket()->SetTimeout(200);
    // The peer has to receive something first: ServerSend answers the sender of the last datagram.
    ASSERT_EQ(client.Send("x", 1), 1);
    char buffer[16];
    ASSERT_EQ(peer.ServerReceive(buffer, sizeof buffer), 1);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(peer.ServerSend("late", 4), 4);
    EXPECT_TRUE(client.Flush());
    EXPECT_LE(client.Receive(buffer, sizeof buffer), 0);
}

TEST(EthernetClient, TcpExchangeWithALoopbackPeer)
{
    TCPSocket listener("127.0.0.1", 0);
    listener.SetTimeout(3000);
    ASSERT_TRUE(listener.ServerOpen());
    // The client connects in its constructor; the listen backlog holds it.
    TestClient client("client", "127.0.0.1", listener.ServerBoundPort(), VRXEthernetClient::TCP);
    client.socket()->SetTimeout(3000);
    ASSERT_TRUE(listener.Accept());

    std::thread answer([&] {
        char request[64];
        int n = listener.ServerReceive(request, sizeof request);
        if (n > 0)
            listener.ServerSend(request, n);
    });
    char reply[64] = {};
    EXPECT_EQ(client.SendReceive("echo me", 7, reply, sizeof reply), 7);
    answer.join();
    EXPECT_STREQ(reply, "echo me");
}
