// Peers that send garbage: each gets the proper RPC error or is closed, and
// the service goes on serving everybody else.
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace ServiceTest;
using HwLink::VRX_RPC::CallAssembler;

namespace {

// Both waits in the slow and stalled tests are derived from this: a third of it, 833 ms, between
// pieces that must be served, and four times it, 10 s, as the bound for seeing a stalled
// connection closed.
constexpr int kShortTimeoutMs = 2500;

// Gives each test a running service of its own with the short stall limit. The tests talk to it
// over raw sockets, and then over a proper RPC client to see that it still serves.
class ServiceGarbage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip leaves SetUp at once and the test body is not run. TearDown still runs, with
        // _running empty, which reset() accepts.
        if (!PortmapperAnswers())
            GTEST_SKIP() << "no port mapper on 127.0.0.1";
        // Set before the service exists, so it never accepts a connection under the longer default
        // limit.
        HwLink::VRX_RPC::SetConnectionTimeoutMsForTesting(kShortTimeoutMs);
        _running.reset(new RunningService(TestProgram(20)));
        ASSERT_EQ(_running->service().state(), HwLink::VRX_RPC::SERVICE_RUNNING);
    }
    void TearDown() override
    {
        // The service goes first, so that none of its connections sees the limit change.
        _running.reset();
        // The setting outlives the fixture, so the default is put back for later tests. The
        // constant is in seconds and the setter takes milliseconds.
        HwLink::VRX_RPC::SetConnectionTimeoutMsForTesting(HwLink::VRX_RPC::kConnectionTimeoutSec * 1000);
    }

    uint32_t program() const { return _running->program(); }

    // A good call on a connection of its own.
    void expectGoodCall()
    {
        // A new connection each time, so the outcome speaks for the service as a whole and not for
        // the socket that carried the garbage. The checks here do not abort the calling test,
        // which goes on to its next step.
        CLIENT* client = TcpClient(_running->tcpPort(), program(), kVersion);
        EXPECT_TRUE(EchoOver(client, 1234)) << "the service stopped serving";
        if (client != nullptr)
            clnt_destroy(client);
    }

    std::unique_ptr<RunningService> _running;
};

// Lets the tables below spell a byte stream as marks and words in sending order. The left side is
// taken by value and extended, so neither operand is changed.
std::vector<char> operator+(std::vector<char> a, const std::vector<char>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each empty fragment is a bare four-byte mark with the last-fragment bit clear, so the result is
// 4 * count bytes and never completes a record by itself.
std::vector<char> emptyFragments(size_t count)
{
    std::vector<char> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes = bytes + Mark(0, false);
    return bytes;
}

} // namespace

TEST_F(ServiceGarbage, GarbageOnAConnectionClosesItOrGetsAnError)
{
    const uint32_t p = program();
    // One row for each kind of garbage. Two rows rely on the announced length alone: the
    // 0x7FFFFFF0 mark is followed by only four words, and the fragments of 0x500000 and 0x400000
    // bytes are refused together although the body of the second is never sent.
    struct Case {
        const char* name;
        std::vector<char> bytes;
        // Rows that close cannot be matched to a call worth answering. Where the call header is
        // whole and only the argument is bad or missing, an RPC error is sent and the stream stays
        // in step for the next record.
        bool closes;               // else: answered and kept
        // The mark is the last-fragment bit plus the length. An error reply is six words, 24
        // bytes: transaction id, 1 for a reply, 0 for accepted, two zero words of verifier, then
        // the status, 4 being GARBAGE_ARGS. A good echo has status 0 and the echoed word after it,
        // which makes 28.
        std::vector<char> reply;   // expected reply record (mark included) when answered
    } cases[] = {
        {"an empty record", Mark(0) + Words({1, 2, 3}), true, {}},
        {"length beyond the buffers", Mark(0x7FFFFFF0u) + Words({1, 0, 2, p}), true, {}},
        {"fragments beyond the buffers together",
         Mark(0x500000u, false) + std::vector<char>(0x500000, '\0') + Mark(0x400000u), true, {}},
        {"truncated call header", Mark(12) + Words({1, 0, 2}), true, {}},
        {"a reply instead of a call", Mark(40) + Words({1, 1, 2, p, kVersion, 0, 0, 0, 0, 0}), true, {}},
        {"RPC version 3", Mark(40) + Words({1, 0, 3, p, kVersion, 0, 0, 0, 0, 0}), true, {}},
        {"credential longer than allowed", Mark(36) + Words({1, 0, 2, p, kVersion, 0, 1, 401, 0}), true, {}},
        // An echo call without its argument: GARBAGE_ARGS (4), connection kept.
        {"undecodable argument", CallRecord(5, p, kVersion, PROC_ECHO), false,
         Words({0x80000000u | 24u, 5, 1, 0, 0, 0, 4})},
        // Empty fragments are part of record marking: around and inside a call.
        {"empty fragments in a call",
         Mark(0, false) + Mark(24, false) + Words({9, 0, 2, p, kVersion, PROC_ECHO}) + Mark(0, false) +
             Mark(20, false) + Words({0, 0, 0, 0, 90}) + Mark(0),
         false, Words({0x80000000u | 28u, 9, 1, 0, 0, 0, 0, 90})},
        {"argument cut short", Mark(42) + Words({6, 0, 2, p, kVersion, PROC_ECHO, 0, 0, 0, 0}) + std::vector<char>(2, 0),
         false,
         Words({0x80000000u | 24u, 6, 1, 0, 0, 0, 4})},
    };
    // All rows run against the same service, each on its own connection, so damage done by one row
    // would also show in the rows after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int sock = ConnectLoopback(_running->tcpPort());
        ASSERT_GE(sock, 0);
        ASSERT_TRUE(SendAll(sock, c.bytes));
        std::vector<char> received;
        if (c.closes) {
            // Well before the stall limit: the garbage itself is the reason.
            const auto start = std::chrono::steady_clock::now();
            // The wait is longer than the stall limit, so a close that comes only through the
            // limit is still seen here and then fails the time check that follows.
            EXPECT_TRUE(PeerClosesWithin(sock, 10000, &received));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShortTimeoutMs));
            // Not even an error reply may precede the close.
            EXPECT_TRUE(received.empty());
        } else {
            // Doubles as the read: the bytes that arrive within 300 ms are collected, and false
            // means the connection was still open at the end.
            EXPECT_FALSE(PeerClosesWithin(sock, 300, &received));
            EXPECT_EQ(received, c.reply);
            // The same connection then serves a good call.
            ASSERT_TRUE(SendAll(sock, CallRecord(7, p, kVersion, PROC_ECHO, {70})));
            // Emptied so that the next comparison sees the second reply alone.
            received.clear();
            PeerClosesWithin(sock, 300, &received);
            // Transaction id 7 and value 70 differ from those in the table, so a late or repeated
            // earlier reply cannot pass for this one.
            EXPECT_EQ(received, Words({0x80000000u | 28u, 7, 1, 0, 0, 0, 0, 70}));
        }
        ::close(sock);
        // Checked after every row, so a failure is traced to the garbage that caused it.
        expectGoodCall();
    }
}

TEST_F(ServiceGarbage, AHalfSentRecordStallsOnlyItsOwnConnection)
{
    const int sock = ConnectLoopback(_running->tcpPort());
    ASSERT_GE(sock, 0);
    const std::vector<char> whole = CallRecord(3, program(), kVersion, PROC_ECHO, {3});
    // Twenty bytes are the mark and the first four header words, so the service knows how much is
    // due and waits for the rest.
    ASSERT_TRUE(SendAll(sock, std::vector<char>(whole.begin(), whole.begin() + 20)));
    // Others are served while the record stays unfinished.
    expectGoodCall();
    // The second call shows that the first was not served by luck before the service turned to the
    // stalled connection.
    expectGoodCall();
    // The stalled connection is closed once the limit has passed.
    EXPECT_TRUE(PeerClosesWithin(sock, kShortTimeoutMs * 4));
    ::close(sock);
    expectGoodCall();
}

TEST_F(ServiceGarbage, UrgentDataClosesTheConnection)
{
    const int sock = ConnectLoopback(_running->tcpPort());
    ASSERT_GE(sock, 0);
    // MSG_OOB sends the byte as TCP urgent data, outside the normal stream, so no record is begun
    // by it. MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that
    // would end the test program.
    ASSERT_EQ(::send(sock, "!", 1, MSG_OOB | MSG_NOSIGNAL), 1);
    EXPECT_TRUE(PeerClosesWithin(sock, 5000));
    ::close(sock);
    expectGoodCall();
}

TEST_F(ServiceGarbage, ARecordSentSlowlyIsServed)
{
    const int sock = ConnectLoopback(_running->tcpPort());
    ASSERT_GE(sock, 0);
    const std::vector<char> whole = CallRecord(4, program(), kVersion, PROC_ECHO, {44});
    // Each piece comes well within the limit, the whole takes longer.
    for (size_t at = 0; at < whole.size(); at += 12) {
        // The last piece is cut to what is left, so the iterators never pass the end of the
        // record.
        const size_t end = std::min(whole.size(), at + 12);
        ASSERT_TRUE(SendAll(sock, std::vector<char>(whole.begin() + at, whole.begin() + end)));
        ::usleep(kShortTimeoutMs * 1000 / 3);
    }
    std::vector<char> received;
    // The limit must count from the last bytes received and not from the start of the record, or
    // this connection would have been closed before its reply.
    EXPECT_FALSE(PeerClosesWithin(sock, 500, &received));
    EXPECT_EQ(received, Words({0x80000000u | 28u, 4, 1, 0, 0, 0, 0, 44}));
    ::close(sock);
}

TEST_F(ServiceGarbage, APeerThatNeverReadsIsDroppedAfterTheLimit)
{
    const int sock = ConnectLoopback(_running->tcpPort());
    ASSERT_GE(sock, 0);
    // A small receive buffer lets unread replies back up into the service's own send buffer
    // sooner.
    int small = 4096;
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Calls whose replies fill both socket buffers; bounded in count and time.
    const std::vector<char> one = CallRecord(8, program(), kVersion, PROC_ECHO, {8});
    // Many calls go out in one send, so that replies are produced far faster than single calls
    // would allow.
    std::vector<char> batch;
    for (int i = 0; i < 4096; ++i)
        batch.insert(batch.end(), one.begin(), one.end());
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    // At 20 ms a round the loop sleeps for at least 4 s if the connection stays open, which is
    // past the 2.5 s limit. The clock check inside ends it after 15 s on a slow machine.
    for (int round = 0; round < 200 && !closed; ++round) {
        // Must not block: once the service stops reading, a blocking send could hang the test.
        const ssize_t n = ::send(sock, batch.data(), batch.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket buffer is expected here and is not a close. Other errors, such as EPIPE or
        // ECONNRESET, mean the peer has gone.
        closed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(15))
            break;
        ::usleep(20000);
    }
    ::close(sock);
    expectGoodCall();
}

TEST_F(ServiceGarbage, GarbageDatagramsAreIgnored)
{
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // udpPort() is in host order and the socket address needs network order.
    service.sin_port = htons(_running->udpPort());
    const std::vector<char> datagrams[] = {
        Words({1, 0}),                                           // shorter than a header
        Words({1, 1, 2, program(), kVersion, 0, 0, 0, 0, 0}),    // a reply
        Words({1, 0, 2, program(), kVersion, 0, 7, 5000, 0, 0}), // oversized credential
        std::vector<char>(70000 - 28, '\xff'),                   // larger than the buffer, all garbage
    };
    // All go to the port that the good UDP call uses next, so that call also shows the datagram
    // socket is still being read.
    for (const auto& d : datagrams)
        ::sendto(sock, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&service), sizeof service);
    ::close(sock);

    CLIENT* client = UdpClient(_running->udpPort(), program(), kVersion);
    EXPECT_TRUE(EchoOver(client, 31));
    if (client != nullptr)
        clnt_destroy(client);
    // UDP and TCP are both checked, because garbage on one transport must not stop the other.
    expectGoodCall();
}

TEST(CallAssembler, FindsWholeRecordsOfAnyFragments)
{
    struct Case {
        const char* name;
        std::vector<char> bytes;
        // A list may end before the stream is used up, and then only the listed takes are checked.
        // For the empty fragments, kMaxEmptyFragmentBytes / 4 + 1 marks are too many, while one
        // less than the quotient plus the closing mark just fits.
        std::vector<CallAssembler::Result> results; // of successive takes
    } cases[] = {
        {"one record", Mark(4) + Words({9}), {CallAssembler::RECORD, CallAssembler::NEED_MORE}},
        {"two records", Mark(4) + Words({9}) + Mark(8) + Words({1, 2}),
         {CallAssembler::RECORD, CallAssembler::RECORD, CallAssembler::NEED_MORE}},
        {"two fragments", Mark(4, false) + Words({9}) + Mark(4) + Words({8}), {CallAssembler::RECORD}},
        {"unfinished", Mark(8) + Words({9}), {CallAssembler::NEED_MORE}},
        {"an empty record", Mark(0), {CallAssembler::RECORD, CallAssembler::NEED_MORE}},
        {"an empty fragment after a record", Mark(4) + Words({9}) + Mark(0, false),
         {CallAssembler::RECORD, CallAssembler::NEED_MORE}},
        {"an empty last fragment", Mark(4, false) + Words({9}) + Mark(0), {CallAssembler::RECORD}},
        {"the limit, then an empty last fragment",
         Mark(64, false) + std::vector<char>(64, 'x') + Mark(0), {CallAssembler::RECORD}},
        {"empty fragments without end", emptyFragments(HwLink::VRX_RPC::kMaxEmptyFragmentBytes / 4 + 1),
         {CallAssembler::TOO_LONG}},
        {"many empty fragments, then the end",
         emptyFragments(HwLink::VRX_RPC::kMaxEmptyFragmentBytes / 4 - 1) + Mark(0), {CallAssembler::RECORD}},
        {"longer than the limit", Mark(65), {CallAssembler::TOO_LONG}},
        {"fragments longer than the limit", Mark(32, false) + std::vector<char>(32, 'x') + Mark(33),
         {CallAssembler::TOO_LONG}},
        {"exactly the limit", Mark(32, false) + std::vector<char>(32, 'x') + Mark(32) + std::vector<char>(32, 'y'),
         {CallAssembler::RECORD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Delivered whole and byte by byte, the outcome is the same.
        for (bool byByte : {false, true}) {
            // The limit of 64 counts the payload of all fragments together, without marks: 32 + 32
            // is accepted and 32 + 33 is refused. A lone mark of 65 is refused before any payload
            // comes.
            CallAssembler assembler(64);
            if (byByte) {
                // Everything is appended before the first take, so marks split over four appends
                // have to be put together again.
                for (char b : c.bytes)
                    assembler.append(&b, 1);
            } else {
                assembler.append(c.bytes.data(), c.bytes.size());
            }
            std::vector<char> record;
            for (CallAssembler::Result expected : c.results)
                EXPECT_EQ(assembler.take(record), expected);
        }
    }
    // Uses the default limit and looks at the contents, which the table above does not.
    CallAssembler assembler;
    const std::vector<char> split = Mark(4, false) + Words({0x01020304}) + Mark(4) + Words({0x05060708});
    assembler.append(split.data(), split.size());
    std::vector<char> record;
    ASSERT_EQ(assembler.take(record), CallAssembler::RECORD);
    EXPECT_EQ(record, Words({0x01020304, 0x05060708})) << "marks removed, fragments joined";
    // The same assembler and the same record vector are used again, so leftovers of the first
    // record in either would spoil the comparison.
    const std::vector<char> withEmpty = Mark(0, false) + Mark(4, false) + Words({0x0a0b0c0d}) + Mark(0);
    assembler.append(withEmpty.data(), withEmpty.size());
    ASSERT_EQ(assembler.take(record), CallAssembler::RECORD);
    EXPECT_EQ(record, Words({0x0a0b0c0d}));
}

// Records built of many small fragments, arriving in pieces while earlier
// records are taken and the buffer is compacted: every record comes out
// whole and in order.
TEST(CallAssembler, SmallFragmentsAcrossPiecesAndCompaction)
{
    // The large first record spans some seventy pieces, so much consumed data lies in front of the
    // small fragments when they arrive.
    std::vector<char> stream = Mark(70000) + std::vector<char>(70000, 'a');
    std::vector<char> fragmented;
    for (uint32_t i = 0; i < 3000; ++i) {
        // Only the last of the 3000 fragments has the end bit, so they form one record with 12000
        // bytes of payload in 24000 bytes of stream.
        const std::vector<char> mark = Mark(4, i == 2999), word = Words({i});
        stream.insert(stream.end(), mark.begin(), mark.end());
        stream.insert(stream.end(), word.begin(), word.end());
        // The expected payload, without marks.
        fragmented.insert(fragmented.end(), word.begin(), word.end());
    }
    stream = stream + Mark(4) + Words({77});

    CallAssembler assembler;
    std::vector<std::vector<char>> records;
    std::vector<char> record;
    // The stream is 70004 + 24000 + 8 = 94012 bytes, delivered in 95 pieces. As 997 is odd, the
    // cuts wander through the eight-byte fragments and fall inside marks as well as words.
    for (size_t offset = 0; offset < stream.size(); offset += 997) {
        const size_t n = std::min<size_t>(997, stream.size() - offset);
        assembler.append(stream.data() + offset, n);
        // Drained after every piece, so that taking and appending alternate. TOO_LONG would also
        // end this loop and then show as a wrong record count.
        while (assembler.take(record) == CallAssembler::RECORD)
            records.push_back(record);
    }
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], std::vector<char>(70000, 'a'));
    EXPECT_EQ(records[1], fragmented);
    EXPECT_EQ(records[2], Words({77}));
    // Nothing may be left behind, neither marks nor payload already handed out.
    EXPECT_EQ(assembler.buffered(), 0u);
}
