/*
 * Exercises both roles of UDPSocket over loopback: a server that remembers who sent last and
 * answers there, and a client with a fixed peer. UdpPair opens both for the tests that exchange
 * datagrams; the UdpSocket tests cover addresses, port choice, defaults and buffer sizes. Where
 * silence is the expected result, the time-out is cut to 100 or 300 ms, so that the wait stays
 * short.
 */
#include "net/UDPSocket.h"

#include "platform/RandomPort.h"

#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace HwLink;

namespace {

// A server on 127.0.0.1 at an ephemeral port and a client connected to it.
class UdpPair : public testing::Test {
protected:
    // The server opens first because the client needs its bound port. Unlike TCP there is no
    // accept step: Open on the client succeeds without any answer from the server.
    void SetUp() override
    {
        server = std::make_unique<UDPSocket>("127.0.0.1", 0);
        ASSERT_TRUE(server->ServerOpen());
        port = server->ServerBoundPort();
        ASSERT_NE(port, 0);
        client = std::make_unique<UDPSocket>("127.0.0.1", port);
        client->SetTimeout(2000);
        server->SetTimeout(2000);
        ASSERT_TRUE(client->Open());
    }

    std::unique_ptr<UDPSocket> server;
    std::unique_ptr<UDPSocket> client;
    unsigned short port = 0;
};

} // namespace

TEST_F(UdpPair, ServerAnswersTheSenderOfTheLastDatagram)
{
    ASSERT_EQ(client->Send("ping", 4), 4);
    char buffer[64] = {};
    ASSERT_EQ(server->ServerReceive(buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "ping");
    // Both sides are in network byte order, so they compare without conversion.
    EXPECT_EQ(server->PeerAddress(), TestLoopback::Loopback());

    // A second client: the reply goes to whoever sent last.
    UDPSocket other("127.0.0.1", port);
    other.SetTimeout(2000);
    ASSERT_TRUE(other.Open());
    ASSERT_EQ(other.Send("second", 6), 6);
    ASSERT_EQ(server->ServerReceive(buffer, sizeof buffer), 6);
    // No destination is given: it is the address kept from the last ServerReceive, here that of
    // other. Sending before that receive would have answered client.
    ASSERT_EQ(server->ServerSend("pong", 4), 4);

    char reply[64] = {};
    EXPECT_EQ(other.Receive(reply, sizeof reply), 4);
    EXPECT_STREQ(reply, "pong");
    // The first client must get nothing, so a short wait will do.
    client->SetTimeout(100);
    EXPECT_LE(client->Receive(reply, sizeof reply), 0);
}

TEST_F(UdpPair, ServerSendToAnotherPortOfTheSender)
{
    UDPSocket listener("127.0.0.1", 0);
    listener.SetTimeout(2000);
    ASSERT_TRUE(listener.ServerOpen());
    ASSERT_EQ(client->Send("x", 1), 1);
    char buffer[16];
    ASSERT_EQ(server->ServerReceive(buffer, sizeof buffer), 1);
    ASSERT_EQ(server->ServerSend("abc", 3, listener.ServerBoundPort()), 3);
    char got[16] = {};
    EXPECT_EQ(listener.ServerReceive(got, sizeof got), 3);
    EXPECT_STREQ(got, "abc");
    // The datagram left from the server's own bound port, not from a new socket.
    EXPECT_EQ(listener.PeerPort(), port);
}

TEST_F(UdpPair, ReceiveTimesOutWithTheTimeOutCode)
{
    client->SetTimeout(100);
    char buffer[16];
    EXPECT_LE(client->Receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(client->GetLastError(), 10060);
    server->SetTimeout(100);
    EXPECT_LE(server->ServerReceive(buffer, sizeof buffer), 0);
    EXPECT_EQ(server->GetLastError(), 10060);
}

TEST_F(UdpPair, DataAvailablePeeksWithoutConsuming)
{
    EXPECT_FALSE(server->ServerDataAvailable());
    ASSERT_EQ(client->Send("peek", 4), 4);
    bool available = false;
    for (int i = 0; i < 200 && !available; ++i) { // up to ~2 s on a loaded machine
        available = server->ServerDataAvailable();
        if (!available)
            usleep(10000);
    }
    EXPECT_TRUE(available);
    char buffer[16] = {};
    // All 4 bytes are still there after the polling, which shows that ServerDataAvailable took
    // nothing out of the queue.
    EXPECT_EQ(server->ServerReceive(buffer, sizeof buffer), 4);
}

TEST_F(UdpPair, FlushDropsWaitingDatagrams)
{
    ASSERT_EQ(client->Send("x", 1), 1);
    char buffer[16];
    // Tells the server where the client is, so that the stale datagrams below have a destination.
    ASSERT_EQ(server->ServerReceive(buffer, sizeof buffer), 1);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(server->ServerSend("stale", 5), 5);
    client->SetTimeout(300);
    client->FlushInputBuffer();
    EXPECT_LE(client->Receive(buffer, sizeof buffer), 0);
    // A datagram sent after the flush has to arrive: only what was already waiting is dropped, and
    // the socket stays usable.
    ASSERT_EQ(server->ServerSend("fresh", 5), 5);
    EXPECT_EQ(client->Receive(buffer, sizeof buffer), 5);
}

TEST_F(UdpPair, ResetReopensTheClient)
{
    ASSERT_TRUE(client->Reset());
    ASSERT_EQ(client->Send("again", 5), 5);
    char buffer[16];
    EXPECT_EQ(server->ServerReceive(buffer, sizeof buffer), 5);
    // Reset reopens the socket but Close does not, so the Send that follows has to fail.
    ASSERT_TRUE(client->Close());
    EXPECT_LE(client->Send("x", 1), 0);
    ASSERT_TRUE(server->ServerReset());
    EXPECT_NE(server->ServerBoundPort(), 0);
}

TEST(UdpSocket, ClosedPeerIsReportedAsRefused)
{
    UDPSocket client("127.0.0.1", TestLoopback::UnusedPort(SOCK_DGRAM));
    client.SetTimeout(1000);
    ASSERT_TRUE(client.Open());
    // The send itself succeeds, as UDP does not wait for the other side. The kernel learns
    // afterwards that the port is closed and reports it on the next receive of the connected
    // socket.
    ASSERT_EQ(client.Send("anyone?", 7), 7);
    char buffer[16];
    EXPECT_LT(client.Receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(client.GetLastError(), 10061);
}

TEST(UdpSocket, UnusableAddressDoesNotOpen)
{
    UDPSocket empty("", 5000);
    EXPECT_FALSE(empty.Open());
    // 300 does not fit into one byte of an IPv4 address.
    UDPSocket badDotted("300.1.2.3", 5000);
    EXPECT_FALSE(badDotted.Open());
    // Names other than localhost are not looked up.
    UDPSocket name("controller.example", 5000);
    EXPECT_FALSE(name.Open());
    UDPSocket local("localhost", 5000);
    EXPECT_TRUE(local.Open());
}

TEST(UdpSocket, AddressIsCutAndSetIPKeepsThePort)
{
    UDPSocket socket("127.000.000.001.extra.text", 4321);
    EXPECT_EQ(std::string(socket.GetIPAddress()), std::string("127.000.000.001.extra").substr(0, 21));
    socket.SetIP("127.0.0.2");
    EXPECT_STREQ(socket.GetIPAddress(), "127.0.0.2");
    EXPECT_EQ(socket.PeerPort(), 4321);
    EXPECT_EQ(socket.PeerAddress(), htonl(0x7F000002u));
    // This size and the time-out below are the defaults when the constructor gets only address and
    // port.
    EXPECT_EQ(socket.GetBufferSize(), 5000000);
    EXPECT_EQ(socket.GetTimeout(), 200);
}

TEST(UdpSocket, PortZeroTakesARandomPortOutsideTheUpdatePath)
{
    // The port is random, so a single draw would prove little; 200 draws make a port on the update
    // path likely to show up.
    for (int i = 0; i < 200; ++i) {
        UDPSocket socket("127.0.0.1", 0, 65536, 100);
        unsigned short port = socket.GetServer_ReceivePort();
        ASSERT_GE(port, 40020);
        ASSERT_LE(port, 60000);
        ASSERT_EQ((port - 40020) % 20, 0);
        ASSERT_FALSE(Platform::IsUpdatePathPort(port)) << port;
        ASSERT_EQ(socket.GetPort(), port);
    }
    UDPSocket fixed("127.0.0.1", 0, 65536, 100);
    fixed.SetPort(12345);
    EXPECT_EQ(fixed.GetServer_ReceivePort(), 12345);
    EXPECT_EQ(fixed.GetServer_SenderPort(), 0);
}

TEST(UdpSocket, ForcedReceiveBuffersAreAsLargeAsTheKernelAllows)
{
    UDPSocket closed("127.0.0.1", 0, 65536, 100);
    // Without an open server socket there is no buffer to enlarge, and the result is 0.
    EXPECT_EQ(closed.ForceServerReceiveBuffer(5000000), 0);

    UDPSocket server("127.0.0.1", 0, 65536, 100);
    ASSERT_TRUE(server.ServerOpen());
    // The result is the size really granted, which for an ordinary user may be less than the size
    // asked for.
    const int granted = server.ForceServerReceiveBuffer(5000000);
    EXPECT_GT(granted, 0);
    // Past the system's limit only with the right to; as root it is whole.
    if (geteuid() == 0)
        EXPECT_GE(granted, 5000000);
}
