// The buffered collection of the Q-series members: the samples taken out of
// the board's store are replayed as SENDIO replies, reach the subscriber one
// by one, and then the collection reports their number with the count type.
// A full store of a Q45 is read back from the fake controller first.
#include "tests/qseries/QSeriesTest.h"

#include "boards/Q12/Q12.h"
#include "boards/Q45/Q45.h"
#include "boards/Q46/Q46.h"
#include "boards/Q91/Q91.h"

#include <atomic>
#include <chrono>
#include <string>

using namespace QSeriesTest;

namespace {

// The collection's report and how many samples the subscriber had by then.
struct Report {
    static Report& get()
    {
        static Report report;
        return report;
    }
    static void Done(VRX_Return result)
    {
        Report& r = get();
        r.error = result.error;
        r.type = result.type;
        r.count = result.data ? *static_cast<const uint32_t*>(result.data) : 0xFFFFFFFF;
        r.samplesBefore = r.subscriber ? int(r.subscriber->Samples()) : -1;
        r.calls.fetch_add(1);
    }
    struct Counter {
        virtual ~Counter() = default;
        virtual size_t Samples() = 0;
    };
    void Reset(Counter* counting)
    {
        subscriber = counting;
        calls = 0;
        error = -1;
        count = 0;
        samplesBefore = -1;
    }
    Counter* subscriber = nullptr;
    std::atomic<int> calls{0};
    VRX_Error error = -1;
    VRX_DataTypes type = VRX_NO_DATA_TYPE;
    uint32_t count = 0;
    int samplesBefore = -1;
};

// Keeps the first word of every data sample the board completes.
class SampleSubscriber : public BoardTest::RecordingSubscriber, public Report::Counter {
public:
    explicit SampleSubscriber(VRX_DataTypes data) : _data(data) {}
    bool ProcessSingleUpdate(const VRX_Return* result) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (result->type == _data && result->error == VRX_SUCCESS && result->data) {
            uint32_t first;
            std::memcpy(&first, result->data, 4);
            firstWords.push_back(first);
        }
        return true;
    }
    size_t Samples() override
    {
        std::lock_guard<std::mutex> guard(lock);
        return firstWords.size();
    }
    std::vector<uint32_t> firstWords;

private:
    VRX_DataTypes _data;
};

// Puts n entries of the data record's size into the store's user queue
// (which takes each block over).
void FillStore(VRXBoard& board, unsigned n, unsigned size)
{
    for (unsigned i = 0; i < n; ++i) {
        auto* entry = new uint8_t[size];
        ModelTest::BufferedStore::Entry(i, size, entry);
        board.Database().AddToUserQueue(entry);
    }
}

struct Member {
    VRX_DataTypes data;
    VRX_DataTypes count;
    unsigned size;
};

// The edge cases every member shares, on a running board whose store is
// filled by hand.
template <class Board>
void CollectionsHandOverWhatTheStoreHolds(const Member& member)
{
    Bench<Board> bench;
    Board& b = bench.board;
    SampleSubscriber subscriber(member.data);
    b.setApplicationSubscriber(&subscriber);
    b.setConnected(true);
    b.SetBufferedMode(true);
    b.SetAsynchronousDataCollectTimeout(100);
    ASSERT_TRUE(b.StartUp());
    struct Case {
        const char* what;
        unsigned stored;
        unsigned asked;
        unsigned handed;
    } cases[] = {
        {"all asked are there", 5, 5, 5},
        {"due by its time-out with 4 of 10", 4, 10, 4},
        {"none asked", 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b.Database().ClearUserQueue();
        {
            std::lock_guard<std::mutex> guard(subscriber.lock);
            subscriber.firstWords.clear();
        }
        Report::get().Reset(&subscriber);
        FillStore(b, c.stored, member.size);
        ASSERT_TRUE(b.GetData(c.asked, VRX_PRIORITY_NORMAL, &Report::Done));
        ASSERT_TRUE(BoardTest::WaitFor([] { return Report::get().calls.load() == 1; }));
        const Report& r = Report::get();
        EXPECT_EQ(r.error, VRX_SUCCESS);
        EXPECT_EQ(r.type, member.count);
        EXPECT_EQ(r.count, c.handed);
        // Every sample reached the subscriber before the count.
        EXPECT_EQ(r.samplesBefore, int(c.handed));
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < c.handed; ++i)
            expected.push_back(i);
        std::lock_guard<std::mutex> guard(subscriber.lock);
        EXPECT_EQ(subscriber.firstWords, expected);
    }
    // No SENDIO of the replay went to the loop.
    b.Shutdown();
    while (VRXLoopOutMessage* out = bench.carrier.TakeOut()) {
        EXPECT_NE(out->GetCommand(), VRXBoard::SEND_IO);
        delete out;
    }
    b.setApplicationSubscriber(nullptr);
}

// The synchronous buffered read: the count goes into the first word of the
// caller's record, with the count type.
template <class Board>
void TheBufferedReadReportsItsCount(const Member& member)
{
    Bench<Board> bench;
    FillStore(bench.board, 3, member.size);
    std::vector<uint8_t> buffer(10 * member.size);
    DeviceData entry{};
    entry.record = buffer.data();
    VRX_Return result(VRX_PENDING, VRX_NO_DATA_TYPE, &entry);
    ASSERT_TRUE(bench.board.GetData(&result, 10));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(result.type, member.count);
    uint32_t count = 0;
    std::memcpy(&count, &entry, 4);
    EXPECT_EQ(count, 3u);
    uint32_t third = 0;
    std::memcpy(&third, buffer.data() + 2 * member.size, 4);
    EXPECT_EQ(third, 2u);
}

} // namespace

TEST(QSeriesCollection, CollectionsHandOverWhatTheStoreHolds)
{
    testing::internal::CaptureStdout();
    CollectionsHandOverWhatTheStoreHolds<Q91>(Member{Q91::DATA_TYPE, Q91::COUNT_TYPE, 156});
    CollectionsHandOverWhatTheStoreHolds<Q12>(Member{Q12::SAMPLE_DATA, Q12::COUNT_TYPE, 32});
    CollectionsHandOverWhatTheStoreHolds<Q45>(Member{Q45::DATA_TYPE, Q45::COUNT_TYPE, 38});
    CollectionsHandOverWhatTheStoreHolds<Q46>(Member{Q46::DATA_TYPE, Q46::COUNT_TYPE, 42});
    testing::internal::GetCapturedStdout();
}

TEST(QSeriesCollection, TheBufferedReadReportsItsCount)
{
    testing::internal::CaptureStdout();
    TheBufferedReadReportsItsCount<Q91>(Member{Q91::DATA_TYPE, Q91::COUNT_TYPE, 156});
    TheBufferedReadReportsItsCount<Q12>(Member{Q12::SAMPLE_DATA, Q12::COUNT_TYPE, 32});
    TheBufferedReadReportsItsCount<Q45>(Member{Q45::DATA_TYPE, Q45::COUNT_TYPE, 38});
    TheBufferedReadReportsItsCount<Q46>(Member{Q46::DATA_TYPE, Q46::COUNT_TYPE, 42});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Q46::ProcessData"), std::string::npos);
}

// A full store (1000 packets of 34 samples) read back from the fake
// controller, then handed over in one collection: every sample in order,
// then the count.
TEST(QSeriesCollection, AFullStoreOfAQ45IsCollected)
{
    const unsigned full = 1000 * (1320 / 38);
    const int databaseTimeout = VRXDatabase::GetDatabaseTimeout();
    VRXDatabase::SetDatabaseTimeout(60);
    VRXBoard::SetDataAvailableDebounce(0);
    {
        ModelTest::BufferedStore store(full, 38, 0.0); // outlives the rig's fake
        Rig<Q45> rig;
        Q45* board = rig.board;
        rig.fake.SetHandler([&](const LoopsTest::Frame& frame) { return store.Answer(rig.fake, board, frame); });
        SampleSubscriber subscriber(Q45::DATA_TYPE);
        board->setApplicationSubscriber(&subscriber);
        ASSERT_TRUE(rig.Start());
        board->SetBufferedMode(true);
        board->SetDataAvailable(true);
        ASSERT_TRUE(BoardTest::WaitFor([&] {
            return board->Database().GetUserQueueCount() == full &&
                   board->GetTransferState() == VRXBoard::TRANSFER_IDLE;
        }, std::chrono::seconds(60)));
        EXPECT_EQ(board->LastTransferError(), VRX_SUCCESS);

        Report::get().Reset(&subscriber);
        ASSERT_TRUE(board->GetData(full, VRX_PRIORITY_NORMAL, &Report::Done));
        ASSERT_TRUE(BoardTest::WaitFor([] { return Report::get().calls.load() == 1; },
                                       std::chrono::seconds(60)));
        EXPECT_EQ(Report::get().type, Q45::COUNT_TYPE);
        EXPECT_EQ(Report::get().count, full);
        EXPECT_EQ(Report::get().samplesBefore, int(full));
        EXPECT_EQ(board->Database().GetUserQueueCount(), 0u);
        {
            std::lock_guard<std::mutex> guard(subscriber.lock);
            ASSERT_EQ(subscriber.firstWords.size(), size_t(full));
            for (uint32_t i = 0; i < full; ++i)
                ASSERT_EQ(subscriber.firstWords[i], i);
        }
        // The latest record is the store's last sample.
        EXPECT_EQ(board->dataRecord().Get().seconds, full - 1);
        board->setApplicationSubscriber(nullptr);
    }
    VRXDatabase::SetDatabaseTimeout(databaseTimeout);
    VRXBoard::SetDataAvailableDebounce(200);
}
