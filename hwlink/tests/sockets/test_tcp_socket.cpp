/*
 * Exercises both roles of TCPSocket over loopback, the connecting client and the listening server.
 * TcpPair gives its tests an accepted connection, while the TcpSocket tests look at sockets that
 * do not get that far. Failures are read in two steps: the call returns zero or less, then
 * GetLastError gives 10060 for a time-out, 10054 for a closed peer or 10061 for a refused
 * connection.
 */
#include "net/TCPSocket.h"

#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace HwLink;

namespace {

// A listener on 127.0.0.1 at an ephemeral port, a client connected to it
// and the connection accepted.
class TcpPair : public testing::Test {
protected:
    // The order matters: the port is known only after ServerOpen, and Accept needs a client that
    // has connected. One thread is enough, since the kernel completes the connection before Accept
    // is called. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        server = std::make_unique<TCPSocket>("127.0.0.1", 0);
        ASSERT_TRUE(server->ServerOpen());
        port = server->ServerBoundPort();
        ASSERT_NE(port, 0);
        client = std::make_unique<TCPSocket>("127.0.0.1", port, 65536, 2000);
        ASSERT_TRUE(client->Open());
        server->SetTimeout(2000);
        ASSERT_TRUE(server->Accept());
    }

    std::unique_ptr<TCPSocket> server;
    std::unique_ptr<TCPSocket> client;
    unsigned short port = 0;
};

} // namespace

TEST_F(TcpPair, BytesTravelBothWays)
{
    ASSERT_EQ(client->Send("request", 7), 7);
    char buffer[64] = {};
    ASSERT_EQ(server->ServerReceive(buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "request");
    ASSERT_EQ(server->ServerSend("reply", 5), 5);
    char reply[64] = {};
    EXPECT_EQ(client->Receive(reply, sizeof reply), 5);
    EXPECT_STREQ(reply, "reply");
}

TEST_F(TcpPair, LargeSendArrivesWhole)
{
    std::vector<char> data(1 << 20);
    // As 7 is odd, i * 7 runs through all 256 byte values before it repeats, so data shifted by
    // less than 256 bytes does not compare equal.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::vector<char> got;
    // Reads while the main thread sends. With nobody reading, the 1 MiB could fill the socket
    // buffers and hold up Send until its time-out.
    std::thread reader([&] {
        char chunk[65536];
        // Bounded: at most 2000 reads of at most 2 s each.
        for (int i = 0; i < 2000 && got.size() < data.size(); ++i) {
            int n = server->ServerReceive(chunk, sizeof chunk);
            if (n <= 0)
                break;
            // TCP keeps no message boundaries, so a read may return any part of the data and the
            // parts are joined here.
            got.insert(got.end(), chunk, chunk + n);
        }
    });
    client->SetTimeout(10000);
    EXPECT_EQ(client->Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    // The reader fills got without a lock, so got may be looked at only after the join.
    reader.join();
    EXPECT_TRUE(got == data);
}

TEST_F(TcpPair, ReceiveTimesOutWithTheTimeOutCode)
{
    client->SetTimeout(100);
    char buffer[16];
    EXPECT_LT(client->Receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(client->GetLastError(), 10060);
}

TEST_F(TcpPair, ClosedPeerIsAResetNotASignal)
{
    ASSERT_TRUE(server->Close());
    char buffer[16];
    // Zero marks the peer's orderly close, as opposed to the negative result of a time-out; the
    // error code is set all the same.
    EXPECT_EQ(client->Receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(client->GetLastError(), 10054);
    // Writing on: the first send may still be accepted, later ones fail;
    // the process must not die of SIGPIPE on the way.
    int result = 1;
    // The 10 ms pauses leave time for the peer's refusal to come back, about half a second in all
    // before the test gives up.
    for (int i = 0; i < 50 && result > 0; ++i) {
        result = client->Send("data", 4);
        if (result > 0)
            usleep(10000);
    }
    EXPECT_LE(result, 0);
    EXPECT_EQ(client->GetLastError(), 10054);
}

TEST_F(TcpPair, DataAvailableAndFlush)
{
    EXPECT_FALSE(server->ServerDataAvailable());
    ASSERT_EQ(client->Send("abc", 3), 3);
    bool available = false;
    // Send returns before the bytes are sure to have reached the other socket, hence the polling.
    for (int i = 0; i < 200 && !available; ++i) { // up to ~2 s on a loaded machine
        available = server->ServerDataAvailable();
        if (!available)
            usleep(10000);
    }
    EXPECT_TRUE(available);
    server->SetTimeout(200);
    server->FlushInputBuffer();
    EXPECT_FALSE(server->ServerDataAvailable());
}

TEST_F(TcpPair, ResetConnectsAgain)
{
    ASSERT_TRUE(client->Reset());
    // Reset made a new connection, so the server has to accept again before it can receive from
    // it.
    ASSERT_TRUE(server->Accept());
    ASSERT_EQ(client->Send("z", 1), 1);
    char buffer[4];
    EXPECT_EQ(server->ServerReceive(buffer, sizeof buffer), 1);
    // False is the expected answer for TCP; the UDP counterpart of this test expects true.
    EXPECT_FALSE(server->ServerReset());
}

TEST(TcpSocket, ConnectWithoutListenerIsRefused)
{
    TCPSocket client("127.0.0.1", TestLoopback::UnusedPort(SOCK_STREAM), 65536, 2000);
    EXPECT_FALSE(client.Open());
    EXPECT_EQ(client.GetLastError(), 10061);
    EXPECT_LE(client.Send("x", 1), 0);
}

TEST(TcpSocket, UnusableAddressDoesNotConnect)
{
    TCPSocket name("controller.example", 80);
    EXPECT_FALSE(name.Open());
    EXPECT_FALSE(name.ServerOpen());
}

TEST(TcpSocket, PortsAsConstructed)
{
    TCPSocket any(4321);
    EXPECT_STREQ(any.GetIPAddress(), "");
    EXPECT_EQ(any.GetServer_ReceivePort(), 4321);
    EXPECT_EQ(any.GetServer_SenderPort(), 0);

    // Port 0 gives a random port from 40020 to 60000 in steps of 20: 40020, 40040 and so on, 1000
    // possible values.
    TCPSocket random("127.0.0.1", 0, 65536, 100);
    unsigned short port = random.GetServer_ReceivePort();
    EXPECT_GE(port, 40020);
    EXPECT_LE(port, 60000);
    EXPECT_EQ((port - 40020) % 20, 0);
    random.SetPort(777);
    EXPECT_EQ(random.GetPort(), 777);
}
