// Buffered operation against the fake controller playing the board's store:
// the data-available signal, the transfer of a full store with and without
// packet loss, a segment that never completes, and the collection the page
// arms.
#include "tests/support/ModelTestBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ModelTest;
using LoopsTest::Frame;
using LoopsTest::Reply;

namespace {

// Settings shortened for the tests, put back afterwards.
class BufferedFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        _timeout = VRXDatabase::GetDatabaseTimeout();
        _requests = VRXDatabase::GetMaxSegmentRequests();
        VRXDatabase::SetDatabaseTimeout(60);
        VRXBoard::SetDataAvailableDebounce(0);
        BoardTest::Completions::Take();
    }
    void TearDown() override
    {
        VRXDatabase::SetDatabaseTimeout(_timeout);
        VRXDatabase::SetMaxSegmentRequests(_requests);
        VRXBoard::SetDataAvailableDebounce(200);
    }

    void Serve(Rig& rig, BufferedStore& store)
    {
        ModelBoard* board = rig.Board();
        rig.fake.SetHandler([&rig, &store, board](const Frame& frame) {
            return store.Answer(rig.fake, board, frame);
        });
    }

    std::vector<Frame> Sent(Rig& rig, uint8_t command)
    {
        std::vector<Frame> frames;
        for (const Frame& frame : rig.fake.Received())
            if (frame.command == command)
                frames.push_back(frame);
        return frames;
    }

private:
    int _timeout = 200;
    unsigned _requests = 10;
};

uint32_t Word(const std::vector<uint8_t>& data, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, data.data() + at, 4);
    return value;
}

} // namespace

// A full store (1000 packets of 41 entries) arrives whole and in order,
// also when one packet in a hundred is lost on the way.
TEST_F(BufferedFixture, AFullStoreIsReadBackWithAndWithoutLoss)
{
    for (double loss : {0.0, 0.01}) {
        SCOPED_TRACE(loss);
        BufferedStore store(41000, sizeof(Data), loss); // outlives the rig's fake
        Rig rig(1);
        Serve(rig, store);
        ASSERT_TRUE(rig.Start());
        ModelBoard* board = rig.Board();
        board->SetBufferedMode(true);
        board->SetDataAvailable(true);
        ASSERT_TRUE(BoardTest::WaitFor([&] {
            return board->Database().GetUserQueueCount() == 41000 &&
                   board->GetTransferState() == VRXBoard::TRANSFER_IDLE;
        }, std::chrono::seconds(60)));
        EXPECT_EQ(board->LastTransferError(), VRX_SUCCESS);
        EXPECT_TRUE(BoardTest::WaitFor([&] { return store.pointer.load() == 41000; }));
        if (loss == 0.0)
            EXPECT_EQ(store.requests.load(), 2u);
        else
            EXPECT_GT(store.requests.load(), 2u);
        std::vector<uint8_t> entries(41000 * sizeof(Data));
        ASSERT_EQ(board->Database().RemoveFromUserQueue(41000, entries.data()), 41000u);
        for (unsigned i = 0; i < 41000; i += 1)
            ASSERT_EQ(Word(entries, i * sizeof(Data)), i);
    }
}

// A packet before the last that holds fewer entries than a packet takes is
// asked for again: taken as a full one, it would hand over an entry of the
// transfer before and lose the last one. Every entry of transfer B arrives
// once, none of transfer A's among them.
TEST_F(BufferedFixture, AShortPacketIsAskedForAgainAndNoEntryIsStale)
{
    BufferedStore store(82, sizeof(Data), 0.0);
    Rig rig(1);
    Serve(rig, store);
    ASSERT_TRUE(rig.Start());
    ModelBoard* board = rig.Board();
    board->SetBufferedMode(true);
    auto transfer = [&](uint8_t mark, unsigned shortPackets) {
        store.mark = mark;
        store.shortPackets = shortPackets;
        board->SetDataAvailable(true);
        EXPECT_TRUE(BoardTest::WaitFor([&] {
            return board->GetTransferState() == VRXBoard::TRANSFER_IDLE &&
                   board->Database().GetUserQueueCount() > 0;
        }, std::chrono::seconds(20)));
        std::vector<uint8_t> entries(100 * sizeof(Data));
        const unsigned got = board->Database().RemoveFromUserQueue(100, entries.data());
        entries.resize(got * sizeof(Data));
        return entries;
    };
    ASSERT_EQ(transfer('A', 0).size(), 82 * sizeof(Data));
    const unsigned requests = store.requests.load();
    const std::vector<uint8_t> b = transfer('B', 1);
    EXPECT_EQ(board->LastTransferError(), VRX_SUCCESS);
    ASSERT_EQ(b.size(), 82 * sizeof(Data));
    for (unsigned i = 0; i < 82; ++i) {
        ASSERT_EQ(Word(b, i * sizeof(Data)), i);
        ASSERT_EQ(b[i * sizeof(Data) + 4], 'B') << i;
    }
    // The first request brought the short packet; a second one the segment whole.
    EXPECT_EQ(store.requests.load() - requests, 2u);
}

TEST_F(BufferedFixture, SegmentsAskForAtMost500Packets)
{
    BufferedStore store(40000, 20, 0.0);
    Rig rig(1);
    ModelBoard* board = rig.Board();
    // 20-byte entries: 66 a packet.
    board->Database().SetEntrySize(20);
    Serve(rig, store);
    ASSERT_TRUE(rig.Start());
    board->SetBufferedMode(true);
    board->SetDataAvailable(true);
    ASSERT_TRUE(BoardTest::WaitFor([&] { return board->Database().GetUserQueueCount() == 40000; },
                                   std::chrono::seconds(30)));
    const auto requests = Sent(rig, VRXBoard::GET_DATABASE);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Word(requests[0].data, 0), 0u);
    EXPECT_EQ(Word(requests[0].data, 4), 33000u);
    EXPECT_EQ(Word(requests[1].data, 0), 33000u);
    EXPECT_EQ(Word(requests[1].data, 4), 7000u);
}

// A packet that never comes is asked for a bounded number of times; then
// the transfer ends with an error, hands over the segments that did arrive
// and moves the board's read pointer past them only.
TEST_F(BufferedFixture, AMissingPacketEndsTheTransferAfterBoundedRequests)
{
    struct Case {
        const char* what;
        long missing;
        unsigned delivered;
    } cases[] = {
        {"in the first segment", 41 * 3, 0},
        {"in the second segment", 41 * 600, 20500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VRXDatabase::SetMaxSegmentRequests(3);
        BufferedStore store(41000, sizeof(Data), 0.0);
        Rig rig(1);
        store.missing = c.missing;
        Serve(rig, store);
        ASSERT_TRUE(rig.Start());
        ModelBoard* board = rig.Board();
        board->SetBufferedMode(true);
        board->SetDataAvailable(true);
        ASSERT_TRUE(BoardTest::WaitFor([&] { return board->LastTransferError() == VRX_TIMEOUT; },
                                       std::chrono::seconds(30)));
        EXPECT_EQ(board->GetTransferState(), VRXBoard::TRANSFER_IDLE);
        EXPECT_EQ(board->Database().GetUserQueueCount(), c.delivered);
        const unsigned segments = c.delivered ? 1 : 0;
        EXPECT_EQ(store.requests.load(), segments + 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Sent(rig, VRXBoard::SET_DATABASE_POINTER).size(), segments);
        if (segments)
            EXPECT_EQ(store.pointer.load(), c.delivered);
        // A later signal starts a new transfer.
        board->SetDataAvailable(true);
        EXPECT_TRUE(BoardTest::WaitFor([&] {
            return Sent(rig, VRXBoard::GET_DATABASE_STATISTICS).size() == 2;
        }));
    }
}

// Only the awaited 8-byte statistics with entries start a transfer; any
// other answer, an error or no answer at all puts it back to idle, so the
// next signal starts a new one.
TEST_F(BufferedFixture, StatisticsRepliesThatStartNoTransfer)
{
    struct Case {
        const char* what;
        Reply reply;
    } cases[] = {
        {"no entries", [] { Reply r; r.data = {0, 0, 0, 0, 0, 0, 0, 0}; return r; }()},
        {"seven bytes", [] { Reply r; r.data = {1, 0, 0, 0, 0, 0, 0}; return r; }()},
        {"device error", [] { Reply r; r.errorCode = -203; return r; }()},
        {"no answer", [] { Reply r; r.send = false; return r; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(1);
        rig.fake.SetHandler([&](const Frame& frame) {
            return frame.command == VRXBoard::GET_DATABASE_STATISTICS ? c.reply : rig.fake.Answer(frame);
        });
        ASSERT_TRUE(rig.Start());
        ModelBoard* board = rig.Board();
        board->SetBufferedMode(true);
        board->SetDataAvailable(true);
        ASSERT_TRUE(BoardTest::WaitFor([&] { return Sent(rig, VRXBoard::GET_DATABASE_STATISTICS).size() == 1; }));
        ASSERT_TRUE(BoardTest::WaitFor([&] { return board->GetTransferState() == VRXBoard::TRANSFER_IDLE; }));
        EXPECT_TRUE(Sent(rig, VRXBoard::GET_DATABASE).empty());
        board->SetDataAvailable(true);
        EXPECT_TRUE(BoardTest::WaitFor([&] { return Sent(rig, VRXBoard::GET_DATABASE_STATISTICS).size() == 2; }));
    }
}

TEST_F(BufferedFixture, DataAvailableIsDebouncedAndStartsOneTransferAtATime)
{
    Rig rig(1);
    rig.controller->SetTimeout(3000);
    // The statistics announce nothing, so each transfer ends at once; while
    // slow is set they come late.
    std::atomic<bool> slow{false};
    rig.fake.SetHandler([&](const Frame& frame) {
        Reply reply = rig.fake.Answer(frame);
        if (frame.command == VRXBoard::GET_DATABASE_STATISTICS) {
            reply.delayMs = slow.load() ? 600 : 0;
            reply.data.assign(8, 0);
        }
        return reply;
    });
    ASSERT_TRUE(rig.Start());
    ModelBoard* board = rig.Board();
    board->SetBufferedMode(true);
    auto statistics = [&] { return Sent(rig, VRXBoard::GET_DATABASE_STATISTICS).size(); };
    auto idle = [&] { return board->GetTransferState() == VRXBoard::TRANSFER_IDLE; };

    board->SetDataAvailable(true);
    ASSERT_TRUE(BoardTest::WaitFor([&] { return statistics() == 1 && idle(); }));
    VRXBoard::SetDataAvailableDebounce(5000);
    board->SetDataAvailable(true); // within the debounce: ignored
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(statistics(), 1u);
    VRXBoard::SetDataAvailableDebounce(0);
    board->SetDataAvailable(true);
    ASSERT_TRUE(BoardTest::WaitFor([&] { return statistics() == 2 && idle(); }));

    slow = true;
    board->SetDataAvailable(true);
    ASSERT_TRUE(BoardTest::WaitFor([&] { return statistics() == 3; }));
    board->SetDataAvailable(true); // taken, but a transfer is asked for already
    ASSERT_TRUE(BoardTest::WaitFor(idle));
    EXPECT_EQ(statistics(), 3u);

    // Outside buffered mode the signal is the data-available flag only.
    board->SetBufferedMode(false);
    board->SetDataAvailable(true);
    EXPECT_TRUE(board->GetDataAvailable());
    board->SetDataAvailable(false);
    EXPECT_FALSE(board->GetDataAvailable());
    EXPECT_EQ(statistics(), 3u);
}

namespace {

// A started board on a carrier that answers nothing, with entries put into
// its user queue by the test.
class Collection : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoardTest::Completions::Take();
        board.setConnected(true);
        board.SetBufferedMode(true);
        ASSERT_TRUE(board.StartUp());
    }
    void TearDown() override { board.Shutdown(); }

    void Queue(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) {
            auto* entry = new uint8_t[sizeof(Data)]();
            std::memcpy(entry, &i, 4);
            board.Database().AddToUserQueue(entry);
        }
    }
    unsigned Reported()
    {
        const auto results = BoardTest::Completions::Take();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? ~0u : unsigned(uintptr_t(results.front().data));
    }

    BoardTest::Carrier carrier;
    VRXLoop9Bit loop{"loop_1", 1, &carrier};
    ModelBoard board{"buffered", 4, &loop};
};

} // namespace

TEST_F(Collection, ATimeOutHandsOverWhatIsThere)
{
    board.SetAsynchronousDataCollectTimeout(300);
    Queue(150);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(board.GetData(200, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
    ASSERT_TRUE(BoardTest::WaitFor([] { return BoardTest::Completions::Count() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ(Reported(), 150u);
    EXPECT_EQ(board.Database().GetUserQueueCount(), 0u);
}

TEST_F(Collection, EnoughEntriesHandOverAtOnce)
{
    board.SetAsynchronousDataCollectTimeout(60000);
    ASSERT_TRUE(board.GetData(200, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
    EXPECT_FALSE(board.GetData(10, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
    Queue(250);
    ASSERT_TRUE(BoardTest::WaitFor([] { return BoardTest::Completions::Count() == 1; }));
    EXPECT_EQ(Reported(), 200u);
    EXPECT_EQ(board.Database().GetUserQueueCount(), 50u);
    std::lock_guard<std::mutex> guard(board.lock);
    ASSERT_EQ(board.collected.size(), 200 * sizeof(Data));
    EXPECT_EQ(Word(board.collected, 199 * sizeof(Data)), 199u);
}

TEST_F(Collection, AnAbortEndsTheCollectionOnce)
{
    board.SetAsynchronousDataCollectTimeout(60000);
    Queue(3);
    EXPECT_FALSE(board.GetDataAbort(nullptr)); // nothing armed
    ASSERT_TRUE(board.GetData(100, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
    EXPECT_TRUE(board.GetDataAbort(nullptr));
    ASSERT_TRUE(BoardTest::WaitFor([] { return BoardTest::Completions::Count() == 1; }));
    EXPECT_EQ(Reported(), 3u);
    EXPECT_FALSE(board.GetDataAbort(nullptr));
    // Armed again once handed over.
    EXPECT_TRUE(board.GetData(1, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
}

TEST_F(Collection, OnlyInBufferedMode)
{
    board.SetBufferedMode(false);
    EXPECT_FALSE(board.GetData(5, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
    // Taking entries from an empty queue gives up after some 100 ms.
    DeviceData entry{};
    uint8_t buffer[sizeof(Data)];
    entry.record = buffer;
    VRX_Return result(VRX_SUCCESS, kCount, &entry);
    EXPECT_FALSE(board.GetData(&result, 1));
    EXPECT_EQ(result.error, VRX_TIMEOUT);
}

// ABORT and INITIATE replies reset the transfer and empty the user queue.
TEST_F(Collection, AbortAndInitiateRepliesEmptyTheQueue)
{
    for (uint8_t command : {VRXBoard::ABORT, VRXBoard::INITIATE}) {
        SCOPED_TRACE(int(command));
        Queue(5);
        auto* out = new VRXLoopOutMessage9Bit(&board, 1, 4, command, "test", VRXHardware::emptyArg,
                                              2, VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
        ASSERT_TRUE(board.ProcessInMessage(BoardTest::ReplyTo(out, 0x01)));
        ASSERT_TRUE(BoardTest::WaitFor([&] { return board.Database().GetUserQueueCount() == 0; }));
        EXPECT_EQ(board.GetTransferState(), VRXBoard::TRANSFER_IDLE);
    }
}
