// The broadcast query over the local networks (loopback only here: the
// tests confine the network list to 127.0.0.1/8) and what it makes of the
// replies.
#include "tests/support/BroadcastResponders.h"
#include "LoopsTestSupport.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>

using namespace LoopsTest;

namespace {

// Collects what the broadcast reports. The callback is passed as a plain function pointer and can
// carry no state, so the list is static and outlives each test; the fixture clears it. Record
// takes the lock to append, while the tests read the list without it, after
// ProcessBroadcastMessage has returned.
struct Heard {
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<std::string, std::vector<uint8_t>>>& list()
    {
        static std::vector<std::pair<std::string, std::vector<uint8_t>>> replies;
        return replies;
    }
    // Copies address and data out during the call, so that nothing in the list depends on pointers
    // in the result. Four bytes are read without a length check, which relies on the tests asking
    // for replies of length 4 and on others being dropped before the callback.
    static void Record(VRX_Return result)
    {
        const auto* sender = reinterpret_cast<const sockaddr_in*>(result.source);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender->sin_addr, text, sizeof text);
        const auto* data = static_cast<const uint8_t*>(result.data);
        std::lock_guard<std::mutex> guard(lock());
        EXPECT_EQ(result.error, VRX_SUCCESS);
        // 70 is the type the tests hand to ProcessBroadcastMessage; it has to come back unchanged.
        EXPECT_EQ(result.type, VRX_DataTypes(70));
        list().emplace_back(text, std::vector<uint8_t>(data, data + 4));
    }
};

VRXLoopOutMessage* Query()
{
    return new VRXLoopOutMessage9Bit(nullptr, 0, 0, 240, "query", VRXHardware::emptyArg, 2,
                                     VRX_GENERIC_DEVICE_MESSAGE, VRX_PRIORITY_NORMAL);
}

// Copies loop, address and tag from the query, so with the defaults it is a valid answer. Each
// further argument spoils one thing: status 0x05 sets the error bit, and a tagOffset of 1 makes
// the tag that of another query.
std::vector<uint8_t> Answer(const Frame& query, std::vector<uint8_t> data, uint8_t status = 0x01,
                            uint32_t tagOffset = 0, bool badChecksum = false)
{
    return BuildFrame(query.loop, query.address, status, query.tag + tagOffset, data, -1, badChecksum);
}

class Broadcast : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before each test because the environment outlives a test and one of them empties
        // this variable.
        setenv("TRACEBENCH_NETWORKS", "127.0.0.1/8", 1);
        Heard::list().clear();
    }
};

TEST_F(Broadcast, OnlyGoodRepliesOfTheExpectedLengthAreHeardOncePerSender)
{
    Responders responders([](const Frame& q) {
        return std::vector<std::pair<std::string, std::vector<uint8_t>>>{
            {"127.0.0.2", Answer(q, {1, 2, 3, 4})},
            {"127.0.0.2", Answer(q, {9, 9, 9, 9})},              // the same sender again
            {"127.0.0.3", Answer(q, {5, 6, 7, 8})},
            {"127.0.0.4", Answer(q, {1, 2, 3})},                 // wrong length
            {"127.0.0.5", Answer(q, {1, 2, 3, 4}, 0x05)},        // error bit
            {"127.0.0.6", Answer(q, {1, 2, 3, 4}, 0x01, 1)},     // not our tag
            {"127.0.0.7", Answer(q, {1, 2, 3, 4}, 0x01, 0, true)}, // bad checksum
            {"127.0.0.8", {1, 2}},                               // no frame at all
        };
    });
    ASSERT_TRUE(VRXLoopController::ProcessBroadcastMessage(responders.port(), Query(), 4,
                                                           VRX_DataTypes(70), &Heard::Record, 300));
    EXPECT_EQ(responders.queries(), 1);
    std::set<std::pair<std::string, std::vector<uint8_t>>> heard(Heard::list().begin(), Heard::list().end());
    EXPECT_EQ(heard, (std::set<std::pair<std::string, std::vector<uint8_t>>>{
                         {"127.0.0.2", {1, 2, 3, 4}}, {"127.0.0.3", {5, 6, 7, 8}}}));
    EXPECT_EQ(Heard::list().size(), 2u);
}

TEST_F(Broadcast, RepliesPerRunAreCapped)
{
    Responders responders([](const Frame& q) {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> replies;
        for (int i = 2; i < 40; ++i)
            replies.emplace_back("127.0.1." + std::to_string(i), Answer(q, {uint8_t(i), 0, 0, 0}));
        return replies;
    });
    ASSERT_TRUE(VRXLoopController::ProcessBroadcastMessage(responders.port(), Query(), 4,
                                                           VRX_DataTypes(70), &Heard::Record, 2000, 10));
    EXPECT_EQ(Heard::list().size(), 10u);
}

TEST_F(Broadcast, TheWindowDoesNotRestartWithEachDatagram)
{
    // Foreign datagrams keep arriving for 3 s; the window is 200 ms.
    Responders responders(
        [](const Frame& q) {
            return std::vector<std::pair<std::string, std::vector<uint8_t>>>{
                {"127.0.0.2", Answer(q, {1, 2, 3, 4})}};
        },
        3000);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(VRXLoopController::ProcessBroadcastMessage(responders.port(), Query(), 4,
                                                           VRX_DataTypes(70), &Heard::Record, 200));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(Heard::list().size(), 1u);
    // A window restarted by each datagram would stay open past the 3 s of foreign traffic. The
    // bound lies below that and far enough above 200 ms for a slow machine.
    EXPECT_LT(seconds, 2.5);
}

TEST_F(Broadcast, OversizedQueriesAndNoCallback)
{
    std::vector<uint8_t> big(1400, 0);
    auto* oversized = new VRXLoopOutMessage9Bit(nullptr, 0, 0, 240, "query", big.data(),
                                                uint32_t(big.size()), VRX_GENERIC_DEVICE_MESSAGE,
                                                VRX_PRIORITY_NORMAL);
    // 1400 data bytes make a frame of 1414, which is refused with false.
    EXPECT_FALSE(VRXLoopController::ProcessBroadcastMessage(1, oversized, 4, VRX_DataTypes(70),
                                                            &Heard::Record, 100));
    Responders responders([](const Frame& q) {
        return std::vector<std::pair<std::string, std::vector<uint8_t>>>{
            {"127.0.0.2", Answer(q, {1, 2, 3, 4})}};
    });
    // Without a callback the query still goes out and the call succeeds.
    EXPECT_TRUE(VRXLoopController::ProcessBroadcastMessage(responders.port(), Query(), 4,
                                                           VRX_DataTypes(70), nullptr, 100));
    // Polled, not read at once, because the call may return before the responder has counted the
    // query.
    EXPECT_TRUE(BoardTest::WaitFor([&] { return responders.queries() == 1; }));
    EXPECT_TRUE(Heard::list().empty());
}

TEST_F(Broadcast, NoNetworkNothingSent)
{
    setenv("TRACEBENCH_NETWORKS", "", 1);
    Responders responders([](const Frame& q) {
        return std::vector<std::pair<std::string, std::vector<uint8_t>>>{
            {"127.0.0.2", Answer(q, {1, 2, 3, 4})}};
    });
    // Having no network to send to is not a failure: the call returns true, and the query count
    // below shows that nothing left.
    EXPECT_TRUE(VRXLoopController::ProcessBroadcastMessage(responders.port(), Query(), 4,
                                                           VRX_DataTypes(70), &Heard::Record, 100));
    EXPECT_EQ(responders.queries(), 0);
    EXPECT_TRUE(Heard::list().empty());
}

} // namespace
