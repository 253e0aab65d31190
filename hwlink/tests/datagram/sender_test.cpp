// The sender against a scripted receiver on loopback: what goes on the wire,
// what it passes over and when it retries.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "datagram_fixture.h"
#include "hosts/edump_client.h"

using namespace HwLink;
using namespace DatagramTest;

namespace {

// Returns an open UDP socket bound to loopback, or -1 with nothing left open. Port 0 lets the
// system pick a free port, which LocalPort then reads back. The caller owns the socket and closes
// it.
int BoundSocket(uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    a.sin_port = htons(port);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return s;
    if (s >= 0)
        ::close(s);
    return -1;
}

uint16_t LocalPort(int s)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// One datagram within waitMs, unless `done` is set first; empty when none.
std::vector<uint8_t> ReceiveFrom(int s, sockaddr_in* from, int waitMs, const std::atomic<bool>& done)
{
    std::vector<uint8_t> b(EDUMP_MAX_DATAGRAM);
    // The wait goes in slices of 20 ms, so that setting `done` from the test thread ends it within
    // about one slice instead of after the full waitMs.
    for (int waited = 0; waited < waitMs && !done; waited += 20) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        socklen_t n = sizeof *from;
        const ssize_t got = ::recvfrom(s, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(from), &n);
        // A failed receive gives an empty vector, the same as a time-out, so callers need only
        // look at the size.
        b.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return b;
    }
    return {};
}

enum Answer { ACK, ACK_REMOTE_ERROR, ACK_OTHER_SEQUENCE, OTHER_SIZE };

std::vector<uint8_t> Make(Answer answer, uint32_t sequence)
{
    // Type, sequence and status of the 30-byte reply are those of ACK, so the sender has only its
    // size to object to.
    std::vector<uint8_t> d(answer == OTHER_SIZE ? 30 : EDUMP_HEADER_SIZE, 0);
    EDumpHeader h;
    h.type = EDUMP_TYPE_REPLY;
    h.sequence = answer == ACK_OTHER_SEQUENCE ? sequence + 1000 : sequence;
    h.status = answer == ACK_REMOTE_ERROR ? EDUMP_BAD_CHECKSUM : 0;
    h.Write(d.data());
    EDump::SetChecksum(d.data());
    return d;
}

// Binds the first free discovery port, answers one discovery query for any
// id with its data socket's port, then answers each data datagram as told.
class ScriptedReceiver {
public:
    ScriptedReceiver()
    {
        // Tries 55555 to 55564 in turn, since other test processes may hold some of them. With all
        // ten taken, `discovery` stays -1 and ready() tells the test to skip.
        for (uint16_t p = 55555; p < 55565 && discovery < 0; ++p)
            discovery = BoundSocket(p);
        data = BoundSocket(0);
    }
    ~ScriptedReceiver()
    {
        // Order matters: the flag lets the worker leave its wait, the join makes sure it no longer
        // uses the sockets, and only then are they closed. The thread is not joinable if run() was
        // never called or the test has joined it already.
        done = true;
        if (worker.joinable())
            worker.join();
        if (discovery >= 0)
            ::close(discovery);
        if (data >= 0)
            ::close(data);
    }
    bool ready() const { return discovery >= 0 && data >= 0; }

    void run(uint16_t id, std::vector<std::vector<Answer>> script)
    {
        worker = std::thread([this, id, script] {
            sockaddr_in from{};
            std::vector<uint8_t> query;
            // Senders of other test processes may ask here too.
            for (int tries = 0; tries < 20 && !done; ++tries) {
                query = ReceiveFrom(discovery, &from, 10000, done);
                // The id sits low byte first at offsets 20 and 21. A query for another id is
                // dropped and the wait begins again.
                if (query.size() == EDUMP_DISCOVERY_SIZE && (query[20] | (query[21] << 8)) == id)
                    break;
                // Cleared so that a foreign query taken on the last try is not answered below.
                query.clear();
            }
            if (query.empty())
                return;
            // The reply reuses the bytes of the query: type and status are rewritten, the data
            // port goes in at offsets 86 and 87, low byte first, and the checksum is set last
            // because it has to match the changed bytes.
            EDumpHeader h = EDumpHeader::Read(query.data());
            h.type = EDUMP_TYPE_REPLY;
            h.status = 0;
            h.Write(query.data());
            const uint16_t port = LocalPort(data);
            query[86] = static_cast<uint8_t>(port);
            query[87] = static_cast<uint8_t>(port >> 8);
            EDump::SetChecksum(query.data());
            ::sendto(discovery, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);

            // Each script entry serves one data datagram. An empty entry takes the datagram and
            // sends nothing, which looks to the sender like a lost reply. After the last entry the
            // thread ends.
            for (const std::vector<Answer>& answers : script) {
                std::vector<uint8_t> d = ReceiveFrom(data, &from, 5000, done);
                if (d.size() < EDUMP_HEADER_SIZE)
                    return;
                received.push_back(d);
                const uint32_t sequence = EDumpHeader::Read(d.data()).sequence;
                for (Answer a : answers) {
                    const std::vector<uint8_t> reply = Make(a, sequence);
                    ::sendto(data, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
                }
            }
        });
    }

    int discovery = -1;
    int data = -1;
    std::atomic<bool> done{false};
    std::thread worker;
    // Filled by the worker without a lock, so the test may read it only after joining the thread.
    std::vector<std::vector<uint8_t>> received;
};

} // namespace

TEST(DatagramSender, RetriesOnceWithStatusOneAndPassesOverWrongReplies)
{
    struct Case {
        const char* name;
        std::vector<std::vector<Answer>> script; // answers to the first and the second attempt
        bool sent;
        // Compared only when the send fails. It belongs to the last attempt: after a remote error
        // and then silence it is the time-out.
        int code;
        size_t attempts;
    };
    const Case cases[] = {
        {"acknowledged at once", {{ACK}, {}}, true, VRX_SUCCESS, 1},
        {"stale acknowledgement passed over", {{ACK_OTHER_SEQUENCE, ACK}, {}}, true, VRX_SUCCESS, 1},
        {"first lost, retry acknowledged", {{}, {ACK}}, true, VRX_SUCCESS, 2},
        {"remote error, then no answer", {{ACK_REMOTE_ERROR}, {}}, false, VRX_TIMEOUT, 2},
        {"reply of another size", {{OTHER_SIZE}, {OTHER_SIZE}}, false, VRX_UNKNOWN_COMMAND, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReceiver receiver;
        if (!receiver.ready())
            GTEST_SKIP() << "all discovery ports in use";
        const uint16_t id = UniqueId();
        receiver.run(id, c.script);
        edump_client client(Loopback(), id);
        ASSERT_TRUE(client.open());
        ASSERT_TRUE(client.discover());
        ASSERT_EQ(client.port(), LocalPort(receiver.data));

        TestMessage m(7, 100);
        testing::internal::CaptureStderr();
        const bool sent = client.send(xdr_HostUpdateMessage, m.message);
        const std::string said = testing::internal::GetCapturedStderr();
        // Without the flag the worker would wait up to 5 seconds for a second datagram in the
        // cases that need only one. After the join `received` can be read.
        receiver.done = true;
        receiver.worker.join();

        EXPECT_EQ(sent, c.sent) << said;
        if (!c.sent)
            EXPECT_EQ(client.lastAttemptCode(), c.code) << said;
        // Stops the test on a wrong count, because the code below indexes the first and, for two
        // attempts, the second datagram.
        ASSERT_EQ(receiver.received.size(), c.attempts) << said;
        EXPECT_EQ(said.find("[EDUMP] SEND retrying...") != std::string::npos, c.attempts == 2) << said;

        const std::vector<uint8_t>& first = receiver.received[0];
        const EDumpHeader h = EDumpHeader::Read(first.data());
        EXPECT_EQ(h.type, EDUMP_TYPE_DATA);
        EXPECT_EQ(h.status, 0);
        EXPECT_EQ(first.size(), EDUMP_HEADER_SIZE + h.length + EDump::PaddingSize(EDUMP_HEADER_SIZE + h.length));
        EXPECT_TRUE(EDump::CheckChecksum(first.data(), first.size()));
        if (c.attempts == 2) {
            const std::vector<uint8_t>& retry = receiver.received[1];
            const EDumpHeader r = EDumpHeader::Read(retry.data());
            // A retry repeats the sequence and the payload but carries status 1 instead of 0, so
            // its checksum must hold for the changed header.
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.sequence, h.sequence);
            EXPECT_TRUE(EDump::CheckChecksum(retry.data(), retry.size()));
            EXPECT_TRUE(std::equal(first.begin() + EDUMP_HEADER_SIZE, first.end(), retry.begin() + EDUMP_HEADER_SIZE));
        }
        // Of the cases above, only the one with the remote error expects a time-out, so this code
        // picks it out.
        if (c.code == VRX_TIMEOUT)
            EXPECT_NE(said.find("[EDUMP] validation error: remote error: 1"), std::string::npos) << said;
    }
}

// The data receiver's port closed under the sender: the refusal the socket
// reports is a receive failure with the system's text, not a time-out.
TEST(DatagramSender, ARefusedDatagramIsAReceiveFailure)
{
    ScriptedReceiver receiver;
    if (!receiver.ready())
        GTEST_SKIP() << "all discovery ports in use";
    const uint16_t id = UniqueId();
    // With an empty script the worker answers the discovery query and ends without reading the
    // data socket.
    receiver.run(id, {});
    edump_client client(Loopback(), id);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.discover());
    receiver.done = true;
    receiver.worker.join();
    ::close(receiver.data);
    // Keeps the destructor from closing the same descriptor number a second time.
    receiver.data = -1;

    TestMessage m(7, 100);
    testing::internal::CaptureStderr();
    // On loopback the system answers a datagram to a closed port with an ICMP port-unreachable
    // message, which a connected UDP socket reports as ECONNREFUSED.
    EXPECT_FALSE(client.send(xdr_HostUpdateMessage, m.message));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(client.lastAttemptCode(), VRX_RPC_FAILURE) << said;
    EXPECT_NE(said.find(std::string("[EDUMP] receive failure: ") + std::strerror(ECONNREFUSED)), std::string::npos)
        << said;
    EXPECT_EQ(said.find("[EDUMP] message timeout waiting for reply"), std::string::npos) << said;
    // The discovery socket is still bound, but no worker reads it any more, so this new search
    // stays unanswered.
    EXPECT_NE(said.find("[EDUMP] data receiver lost, discovering it again"), std::string::npos) << said;

    // No host answered the search: the next post fails at once instead of
    // searching every discovery port again.
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.send(xdr_HostUpdateMessage, m.message));
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.find("discovering it again"), std::string::npos) << again;
    EXPECT_LT(took, std::chrono::milliseconds(100));
    EXPECT_EQ(client.lastAttemptCode(), VRX_RPC_FAILURE);
}
