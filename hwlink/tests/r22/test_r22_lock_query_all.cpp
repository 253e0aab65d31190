// The lock query of every controller on the local networks, on loopback
// only: the network list is confined to 127.0.0.1/8 and the responders
// listen on the loopback broadcast address.
#include "R22TestSupport.h"

#include "tests/support/BroadcastResponders.h"

#include <cstdlib>
#include <map>

using namespace R22Test;

namespace {

struct Found {
    std::string from;
    R22::LockRecord record;
};

// Held only around the push in RecordController. The fixture clears the list and the test body
// reads it without the lock, so no callback may still be running at those points.
std::mutex foundLock;
std::vector<Found>& found()
{
    static std::vector<Found> list;
    return list;
}

void RecordController(VRX_Return result)
{
    const auto* sender = reinterpret_cast<const sockaddr_in*>(result.source);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender->sin_addr, text, sizeof text);
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(result.type, R22::LOCK_DATA);
    // Copies the whole record into the entry, so the checks made after the query do not depend on
    // the buffer the callback was given.
    Found entry{text, *static_cast<const R22::LockRecord*>(result.data)};
    std::lock_guard<std::mutex> guard(foundLock);
    found().push_back(entry);
}

class R22LockQueryAll : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument, 1, replaces a value already set in the environment.
        setenv("TRACEBENCH_NETWORKS", "127.0.0.1/8", 1);
        found().clear();
    }
    void TearDown() override
    {
        // Port and window outlive a single test, and the test body expects port 101 before it sets
        // its own.
        R22::SetLockQueryAllPort(R22::kDefaultLockPort);
        R22::SetLockQueryAllWindow(R22::kDefaultLockQueryAllWindowMs);
    }
};

TEST_F(R22LockQueryAll, EveryControllerThatAnswersCleanlyIsHeardOnce)
{
    const uint8_t owner[4] = {0x03, 0x02, 0x01, 0x0A};
    const uint8_t none[4] = {};
    // One query gets three answers from three addresses. Each reuses the loop, address and tag of
    // the query, so only the payload sets the third apart.
    LoopsTest::Responders responders([&](const Frame& query) {
        auto answer = [&query](const Bytes& data) {
            return LoopsTest::BuildFrame(query.loop, query.address, 0x01, query.tag, data);
        };
        return std::vector<std::pair<std::string, Bytes>>{
            {"127.0.0.2", answer(LockReply(1, owner, std::string(32, 'a'), std::string(32, 'b')))},
            {"127.0.0.3", answer(LockReply(0, none, "spare", ""))},
            {"127.0.0.4", answer(Bytes(69, 1))}, // not a lock record
        };
    });
    EXPECT_EQ(R22::GetLockQueryAllPort(), 101);
    R22::SetLockQueryAllPort(responders.port());
    R22::SetLockQueryAllWindow(400);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(R22::R85LockQueryAll(&RecordController));
    const auto took = std::chrono::steady_clock::now() - start;
    // The window is one deadline from the start.
    EXPECT_GE(took, std::chrono::milliseconds(350));
    // With a window of 400 ms, a full wait for each of the controllers in turn is not what is
    // measured: the whole call must end between 350 and 2500 ms.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    EXPECT_EQ(responders.queries(), 1);

    std::map<std::string, R22::LockRecord> byAddress;
    for (const Found& f : found())
        byAddress[f.from] = f.record;
    // The map folds repeated addresses into one entry, so the list size is checked too: two
    // entries and two distinct addresses mean that neither controller was reported twice.
    ASSERT_EQ(found().size(), 2u);
    ASSERT_EQ(byAddress.count("127.0.0.2"), 1u);
    ASSERT_EQ(byAddress.count("127.0.0.3"), 1u);
    // Both texts of a broadcast reply are terminated before anyone reads them.
    EXPECT_EQ(std::string(byAddress["127.0.0.2"].name), std::string(31, 'a'));
    // 32 letters were sent and 31 are read back, because the last place holds the terminator.
    EXPECT_EQ(std::string(byAddress["127.0.0.2"].ownerText), std::string(31, 'b'));
    EXPECT_EQ(std::memcmp(byAddress["127.0.0.2"].owner, owner, 4), 0);
    EXPECT_EQ(std::string(byAddress["127.0.0.3"].name), "spare");
}

} // namespace
