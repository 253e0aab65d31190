// The datagram path end to end on loopback: discovery, data receivers,
// acknowledgements and delivery.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datagram_fixture.h"
#include "hosts/edump_client.h"
#include "hosts/edump_svc.h"

using namespace HwLink;
using namespace DatagramTest;

// Starts the listener; skips the test when every discovery port is taken
// (other test processes hold them).
#define START_OR_SKIP(receiver)                                   \
    do {                                                          \
        if (!(receiver).run_async())                              \
            GTEST_SKIP() << "all discovery ports in use";         \
    } while (0)

namespace {

class DatagramPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        id = UniqueId();
        svc.reset(new edump_svc<HostUpdateMessage, RecordingSink>);
        svc->configure(&sink, xdr_HostUpdateMessage, id);
    }


    std::unique_ptr<edump_client> discoveredClient(uint16_t forId = 0)
    {
        std::unique_ptr<edump_client> c(new edump_client(Loopback(), forId ? forId : id));
        EXPECT_TRUE(c->open());
        EXPECT_TRUE(c->discover());
        return c;
    }

    uint16_t id = 0;
    RecordingSink sink;
    std::unique_ptr<edump_svc<HostUpdateMessage, RecordingSink>> svc;
};

} // namespace

TEST_F(DatagramPath, DeliversEveryMessageInOrderOnceWithTheSenderAddress)
{
    START_OR_SKIP(*svc);
    auto client = discoveredClient();
    ASSERT_GE(client->port(), edump_svc_base::DATA_BASE_PORT);
    EXPECT_EQ(client->port(), svc->dataReceiverPort(Loopback()));

    const size_t sizes[] = {0, 100, 1452, 20000, 64000};
    uint32_t marker = 1;
    for (int round = 0; round < 4; ++round)
        for (size_t bytes : sizes) {
            TestMessage m(marker++, bytes);
            ASSERT_TRUE(client->send(xdr_HostUpdateMessage, m.message)) << "marker " << marker - 1;
        }
    const auto posts = sink.waitFor(marker - 1);
    ASSERT_EQ(posts.size(), marker - 1);
    for (size_t i = 0; i < posts.size(); ++i) {
        ASSERT_EQ(posts[i].idHashes.size(), 1u);
        EXPECT_EQ(posts[i].idHashes[0], i + 1);
        EXPECT_EQ(posts[i].opaqueBytes, sizes[i % 5]);
        EXPECT_EQ(posts[i].sender, Loopback());
    }
}

TEST_F(DatagramPath, SecondDiscoveryReusesTheDataReceiver)
{
    START_OR_SKIP(*svc);
    auto first = discoveredClient();
    auto second = discoveredClient();
    EXPECT_EQ(first->port(), second->port());
    EXPECT_EQ(svc->dataReceiverCount(), 1u);
}

TEST_F(DatagramPath, SecondListenerTakesTheNextPortAndIsFoundById)
{
    START_OR_SKIP(*svc);
    const uint16_t otherId = static_cast<uint16_t>(id ^ 0x8000);
    RecordingSink otherSink;
    edump_svc<HostUpdateMessage, RecordingSink> other;
    other.configure(&otherSink, xdr_HostUpdateMessage, otherId);
    if (!other.run_async())
        GTEST_SKIP() << "all discovery ports in use";
    EXPECT_GT(other.port(), svc->port());

    auto client = discoveredClient(otherId);
    TestMessage m(77);
    ASSERT_TRUE(client->send(xdr_HostUpdateMessage, m.message));
    EXPECT_EQ(otherSink.waitFor(1).size(), 1u);
    EXPECT_EQ(svc->dataReceiverCount(), 0u);
    other.stop();
}

TEST_F(DatagramPath, DiscoveryFailsWithoutAMatchingReceiver)
{
    START_OR_SKIP(*svc);
    edump_client client(Loopback(), static_cast<uint16_t>(id ^ 0x4000));
    ASSERT_TRUE(client.open());
    EXPECT_FALSE(client.discover());
    EXPECT_EQ(client.port(), 0);
    EXPECT_EQ(svc->dataReceiverCount(), 0u);
}

// A refused computer is answered with port 0, which the sender must take as
// "no receiver" rather than post into port 0.
TEST_F(DatagramPath, RefusedSenderGetsNoReceiver)
{
    struct Case {
        const char* name;
        std::function<void(edump_svc_base&)> arrange;
    };
    const Case cases[] = {
        {"not a device of the system", [](edump_svc_base& s) { s.setSenderFilter([](uint32_t) { return false; }); }},
        {"receiver limit reached", [](edump_svc_base& s) { s.setDataReceiverLimit(0); }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange(*svc);
        START_OR_SKIP(*svc);
        if (IsSkipped())
            return;
        edump_client client(Loopback(), id);
        ASSERT_TRUE(client.open());
        EXPECT_FALSE(client.discover()) << c.name;
        EXPECT_EQ(client.port(), 0) << c.name;
        EXPECT_EQ(svc->dataReceiverCount(), 0u) << c.name;
        svc->stop();
    }
}

TEST_F(DatagramPath, AdmittedSenderPassesTheFilterWithItsAddress)
{
    uint32_t asked = 0;
    svc->setSenderFilter([&asked](uint32_t address) {
        asked = address;
        return true;
    });
    START_OR_SKIP(*svc);
    discoveredClient();
    EXPECT_EQ(asked, Loopback());
}

TEST_F(DatagramPath, IdleDataReceiverIsRetired)
{
    svc->setIdleTimeout(300);
    START_OR_SKIP(*svc);
    auto client = discoveredClient();
    ASSERT_TRUE(eventually([&] { return svc->dataReceiverCount() == 0; }));
    // Nothing is sent to the old port: another test process may own it by now.
    // A new discovery brings a receiver back.
    auto again = discoveredClient();
    EXPECT_NE(again->port(), 0);
}

// A quiet sender outlives its data receiver: its next post must find the
// receiver again instead of timing out against a closed port for good.
TEST_F(DatagramPath, PostsGoThroughAfterAnIdleGapLongerThanTheIdleTime)
{
    svc->setIdleTimeout(300);
    START_OR_SKIP(*svc);
    auto client = discoveredClient();
    TestMessage first(1, 8);
    ASSERT_TRUE(client->send(xdr_HostUpdateMessage, first.message));
    // Twice: the receiver found again retires as well.
    for (uint32_t gap = 1; gap <= 2; ++gap) {
        SCOPED_TRACE(gap);
        ASSERT_TRUE(eventually([&] { return svc->dataReceiverCount() == 0; }));
        TestMessage later(1 + gap, 8);
        testing::internal::CaptureStderr();
        const bool sent = client->send(xdr_HostUpdateMessage, later.message);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sent) << said;
        EXPECT_EQ(client->port(), svc->dataReceiverPort(Loopback()));
    }
    const auto posts = sink.waitFor(3);
    ASSERT_EQ(posts.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(posts[i].idHashes[0], i + 1);
}

TEST_F(DatagramPath, StopStopsDataReceiversAndRunAsyncStartsThemAgain)
{
    START_OR_SKIP(*svc);
    auto client = discoveredClient();
    svc->stop();
    EXPECT_FALSE(svc->running());

    START_OR_SKIP(*svc);
    auto fresh = discoveredClient();
    EXPECT_EQ(svc->dataReceiverCount(), 1u);
    EXPECT_EQ(fresh->port(), svc->dataReceiverPort(Loopback()));
    TestMessage n(10);
    ASSERT_TRUE(fresh->send(xdr_HostUpdateMessage, n.message));
    ASSERT_EQ(sink.waitFor(1).size(), 1u);
    EXPECT_EQ(sink.posts()[0].idHashes[0], 10u);
}

// The senders keep the ports they discovered, so a restart must give every
// computer its receiver's port back, whatever order they were allocated in.
TEST_F(DatagramPath, RestartedDataReceiversKeepTheirPorts)
{
    START_OR_SKIP(*svc);
    RawPeer other("127.0.0.2");
    if (!other.bound)
        GTEST_SKIP() << "127.0.0.2 not usable";
    std::vector<uint8_t> query(EDUMP_DISCOVERY_SIZE, 0);
    EDumpHeader h;
    h.type = EDUMP_TYPE_DISCOVERY;
    h.sequence = 5;
    h.length = EDUMP_DISCOVERY_PAYLOAD;
    h.Write(query.data());
    query[20] = static_cast<uint8_t>(id);
    query[21] = static_cast<uint8_t>(id >> 8);
    EDump::SetChecksum(query.data());
    // The higher address first: it takes the lower port.
    other.send(query, svc->port());
    ASSERT_EQ(other.receive().size(), static_cast<size_t>(EDUMP_DISCOVERY_SIZE));
    auto client = discoveredClient();
    const uint16_t otherPort = svc->dataReceiverPort(Loopback("127.0.0.2"));
    const uint16_t ownPort = client->port();
    ASSERT_NE(otherPort, 0);
    ASSERT_NE(ownPort, 0);

    svc->stop();
    START_OR_SKIP(*svc);
    // The listener's comms thread restarts the data receivers a moment later.
    TestMessage m(12, 8);
    EXPECT_TRUE(eventually([&] { return client->send(xdr_HostUpdateMessage, m.message); }));
    EXPECT_EQ(svc->dataReceiverPort(Loopback()), ownPort);
    EXPECT_EQ(svc->dataReceiverPort(Loopback("127.0.0.2")), otherPort);
    ASSERT_GE(sink.waitFor(1).size(), 1u);
    EXPECT_EQ(sink.posts()[0].idHashes[0], 12u);
}

TEST_F(DatagramPath, MessageTooLargeForOneDatagramIsNotSent)
{
    START_OR_SKIP(*svc);
    auto client = discoveredClient();
    TestMessage big(1, 65000);
    EXPECT_FALSE(client->send(xdr_HostUpdateMessage, big.message));
    TestMessage small(2, 10);
    EXPECT_TRUE(client->send(xdr_HostUpdateMessage, small.message));
    const auto posts = sink.waitFor(1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].idHashes[0], 2u);
}

// Hand-made datagrams to the data receiver: each is answered as the table
// says, only the good ones are delivered, and a good one after each still is.
TEST_F(DatagramPath, MalformedAndSpoofedDatagramsAreAnsweredAndDropped)
{
    START_OR_SKIP(*svc);
    auto client = discoveredClient();
    const uint16_t port = client->port();
    TestMessage m(1000, 16);

    auto badChecksum = DataDatagram(m.message, 501);
    badChecksum[30] ^= 0x01;
    auto longLength = DataDatagram(m.message, 502, 0, 30000);
    // Declares fewer bytes than the message needs; the rest is sent as if
    // it were padding. Decoding must stop at the declared length.
    auto shortLength = DataDatagram(m.message, 503, 0, 24);
    auto otherType = DataDatagram(m.message, 504);
    otherType[12] = 0x34;
    otherType[13] = 0x12;
    EDump::SetChecksum(otherType.data());

    struct Case {
        const char* name;
        const char* from;
        std::vector<uint8_t> datagram;
        uint16_t status;
        bool delivered;
    };
    const Case cases[] = {
        {"good", "127.0.0.1", DataDatagram(m.message, 500), 0, true},
        {"checksum", "127.0.0.1", badChecksum, EDUMP_BAD_CHECKSUM, false},
        {"length beyond datagram", "127.0.0.1", longLength, EDUMP_BAD_CHECKSUM, false},
        {"length shorter than the message", "127.0.0.1", shortLength, 0, false},
        {"unknown type", "127.0.0.1", otherType, EDUMP_STATUS_BAD_TYPE, false},
        {"from another computer", "127.0.0.2", DataDatagram(m.message, 505), VRX_NO_DESTINATION, false},
    };
    size_t expected = 0;
    uint32_t goodSequence = 600;
    for (const Case& c : cases) {
        RawPeer peer(c.from);
        if (!peer.bound)
            continue;
        peer.send(c.datagram, port);
        const auto reply = peer.receive();
        ASSERT_GE(reply.size(), static_cast<size_t>(EDUMP_HEADER_SIZE)) << c.name;
        const EDumpHeader h = EDumpHeader::Read(reply.data());
        EXPECT_EQ(h.type, EDUMP_TYPE_REPLY) << c.name;
        EXPECT_EQ(h.status, c.status) << c.name;
        EXPECT_EQ(h.sequence, EDumpHeader::Read(c.datagram.data()).sequence) << c.name;
        EXPECT_TRUE(EDump::CheckChecksum(reply.data(), reply.size())) << c.name;
        if (c.delivered)
            ++expected;

        RawPeer good("127.0.0.1");
        TestMessage after(2000 + goodSequence, 8);
        good.send(DataDatagram(after.message, goodSequence++), port);
        ASSERT_EQ(good.receive().size(), static_cast<size_t>(EDUMP_HEADER_SIZE));
        ++expected;
        ASSERT_EQ(sink.waitFor(expected).size(), expected) << c.name;
    }
    const auto posts = sink.posts();
    ASSERT_EQ(posts.size(), expected);
    EXPECT_EQ(posts[0].idHashes[0], 1000u);
    for (size_t i = 1; i < posts.size(); ++i)
        EXPECT_GE(posts[i].idHashes[0], 2600u);
}

TEST_F(DatagramPath, RetryOfAnAcceptedDatagramIsAcknowledgedButNotDeliveredTwice)
{
    START_OR_SKIP(*svc);
    auto client = discoveredClient();
    RawPeer peer;
    TestMessage m(31, 8);
    peer.send(DataDatagram(m.message, 900, 0), client->port());
    ASSERT_EQ(EDumpHeader::Read(peer.receive().data()).status, 0);
    // As if the first acknowledgement had been lost.
    peer.send(DataDatagram(m.message, 900, 1), client->port());
    const auto ack = peer.receive();
    ASSERT_EQ(ack.size(), static_cast<size_t>(EDUMP_HEADER_SIZE));
    EXPECT_EQ(EDumpHeader::Read(ack.data()).status, 0);
    // A retry of a datagram that never arrived is delivered.
    TestMessage n(32, 8);
    peer.send(DataDatagram(n.message, 901, 1), client->port());
    ASSERT_EQ(peer.receive().size(), static_cast<size_t>(EDUMP_HEADER_SIZE));
    // Another process on the same computer counts its own sequences: its
    // retry that happens to carry 900 is a message of its own.
    RawPeer otherProcess;
    TestMessage o(33, 8);
    otherProcess.send(DataDatagram(o.message, 900, 1), client->port());
    ASSERT_EQ(otherProcess.receive().size(), static_cast<size_t>(EDUMP_HEADER_SIZE));

    const auto posts = sink.waitFor(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(sink.posts().size(), 3u);
    EXPECT_EQ(posts[0].idHashes[0], 31u);
    EXPECT_EQ(posts[1].idHashes[0], 32u);
    EXPECT_EQ(posts[2].idHashes[0], 33u);
    EXPECT_EQ(svc->dataReceiverCount(), 1u);
}

TEST_F(DatagramPath, DiscoveryQueriesAreAnswered)
{
    START_OR_SKIP(*svc);
    RawPeer peer;
    std::vector<uint8_t> query(EDUMP_DISCOVERY_SIZE, 0);
    EDumpHeader h;
    h.type = EDUMP_TYPE_DISCOVERY;
    h.sequence = 77;
    h.length = EDUMP_DISCOVERY_PAYLOAD;
    h.Write(query.data());
    const uint16_t otherId = static_cast<uint16_t>(id ^ 0x2000);
    query[20] = static_cast<uint8_t>(otherId);
    query[21] = static_cast<uint8_t>(otherId >> 8);
    EDump::SetChecksum(query.data());

    peer.send(query, svc->port());
    const auto reply = peer.receive();
    ASSERT_EQ(reply.size(), static_cast<size_t>(EDUMP_DISCOVERY_SIZE));
    EXPECT_EQ(EDump::Validate(reply.data(), reply.size(), EDUMP_TYPE_REPLY, 77, true), 0);
    EXPECT_EQ(reply[20] | (reply[21] << 8), id);
    EXPECT_EQ(reply[86] | (reply[87] << 8), 0);
    EXPECT_EQ(svc->dataReceiverCount(), 0u);

    // A query whose length reaches past the datagram is answered with
    // checksum failure and no more bytes than were received.
    auto cut = query;
    cut.resize(60);
    peer.send(cut, svc->port());
    const auto cutReply = peer.receive();
    ASSERT_EQ(cutReply.size(), 60u);
    EXPECT_EQ(EDumpHeader::Read(cutReply.data()).status, EDUMP_BAD_CHECKSUM);
}

TEST(DatagramReceiver, RunAsyncNeedsConfiguration)
{
    edump_svc<HostUpdateMessage, RecordingSink> svc;
    EXPECT_EQ(svc.state(), edump_svc_base::STATE_CONSTRUCTED);
    EXPECT_FALSE(svc.run_async());
    EXPECT_FALSE(svc.running());
}

TEST(DatagramReceiver, BindFailureIsReportedAndLeavesItStopped)
{
    // Hold the only port of the receiver's range.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);

    RecordingSink sink;
    edump_svc<HostUpdateMessage, RecordingSink> svc;
    svc.configure(&sink, xdr_HostUpdateMessage, UniqueId());
    svc.setPortRange(ntohs(a.sin_port), 1);
    EXPECT_FALSE(svc.run_async());
    EXPECT_FALSE(svc.running());
    EXPECT_EQ(svc.port(), 0);
    EXPECT_EQ(svc.state(), edump_svc_base::STATE_CONFIGURED);
    ::close(holder);
    // The port free again, the next start binds it.
    EXPECT_TRUE(svc.run_async());
    EXPECT_EQ(svc.port(), ntohs(a.sin_port));
    svc.stop();
}

TEST(DatagramSender, SendWithoutDiscoveryFails)
{
    edump_client client(Loopback(), 1234);
    TestMessage m(1);
    EXPECT_FALSE(client.send(xdr_HostUpdateMessage, m.message));
}
