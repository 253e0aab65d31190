// The mechanics every board model shares, on the tests' own model: model
// commands, the record handlers, the sample ring, the update-posting hooks,
// the periodic read-back. Replies are fed to the board by hand.
#include "tests/support/ModelTestBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ModelTest;

namespace {

// Runs a model board without its thread: a command leaves its message in the carrier, the test
// takes it out and feeds the reply straight into the board, and the completion is then waiting in
// Completions. Only the synchronous command needs the board started.
class Mechanics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The completions are shared by all tests, and Answer expects exactly one, so leftovers of
        // an earlier test are thrown away first.
        BoardTest::Completions::Take();
        board.setApplicationSubscriber(&subscriber);
    }

    // Sends through command, answers the message it put on the loop.
    VRX_Return Answer(const std::function<bool()>& command, const std::vector<uint8_t>& reply,
                      uint8_t status = 0x01)
    {
        EXPECT_TRUE(command());
        VRXLoopOutMessage* out = carrier.TakeOut();
        EXPECT_NE(out, nullptr);
        if (!out)
            return VRX_Return(-1);
        // Copied before the message is handed to ReplyTo; afterwards the tests look only at this
        // copy.
        last = {out->GetCommand(), out->GetMessageType(), out->GetPriority(),
                std::vector<uint8_t>(out->GetData().data, out->GetData().data + out->GetData().length)};
        // The reply is processed on the calling thread, so the completion has been recorded when
        // this returns.
        board.DoProcessInMessage(BoardTest::ReplyTo(out, status, reply));
        const auto results = BoardTest::Completions::Take();
        EXPECT_EQ(results.size(), 1u);
        // The -1 result lets a test without a completion go on to fail its checks instead of
        // reading from an empty list.
        return results.empty() ? VRX_Return(-1) : results.front();
    }
    // Sends the memory of the record as the reply, so the struct must have the layout and size the
    // board expects on the loop.
    template <class Record>
    VRX_Return AnswerWith(const std::function<bool()>& command, const Record& record)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        return Answer(command, std::vector<uint8_t>(bytes, bytes + sizeof record));
    }
    // Sets only the buffered count, the field that decides whether the board keeps a sample ring;
    // the other fields are zero.
    VRX_Return AnswerOutput(uint32_t buffered)
    {
        Output record{};
        record.buffered = buffered;
        return AnswerWith([&] { return board.GetOutput(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, record);
    }
    // The counter tells samples apart: a repeated value is taken as the same sample again.
    VRX_Return AnswerSample(uint32_t counter, uint8_t status = 0)
    {
        Data sample{};
        sample.status = status;
        sample.counter = counter;
        return AnswerWith([&] { return board.GetData(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, sample);
    }
    // Asks the board for one entry as the posting path does. The counter is filled in only when
    // the entry holds data, so after VRX_NO_DATA the caller's variable keeps its old value.
    VRX_Error Post(VRX_DataTypes type, uint32_t* counter = nullptr)
    {
        DeviceData entry{};
        entry.type = type;
        unsigned size = 0;
        const VRX_Error code = board.dataByType(&entry, &size);
        if (counter && (code == VRX_SUCCESS || code == VRX_MORE_DATA)) {
            EXPECT_EQ(size, entry.opaque.length);
            // The counter of a sample sits at bytes 8 to 11 of the payload.
            std::memcpy(counter, entry.opaque.bytes + 8, 4);
        }
        return code;
    }

    struct Sent {
        uint8_t command;
        int type;
        int priority;
        std::vector<uint8_t> data;
    } last{};
    // The loop takes the carrier and the board takes the loop, so they are declared in this order;
    // destruction runs backwards, and the board goes before both.
    BoardTest::Carrier carrier;
    VRXLoop9Bit loop{"loop_1", 1, &carrier};
    ModelBoard board{"model", 6, &loop};
    BoardTest::RecordingSubscriber subscriber;
};

} // namespace

TEST_F(Mechanics, ModelCommandsTravelAsRoutingClassFour)
{
    VRX_Return result;
    // NoArguments blocks the test's own thread until the reply is in, so a second thread has to
    // answer it.
    std::thread answer([&] {
        // The synchronous form waits for its reply: the carrier's side
        // hands it to the board thread.
        ASSERT_TRUE(BoardTest::WaitFor([&] { return carrier.OutCount() == 1; }));
        VRXLoopOutMessage* out = carrier.TakeOut();
        EXPECT_EQ(out->GetPriority(), VRX_PRIORITY_HIGH);
        board.ProcessInMessage(BoardTest::ReplyTo(out, 0x01));
    });
    board.setConnected(true);
    // The board thread must be running before the synchronous call, because it is the one that
    // processes the reply.
    ASSERT_TRUE(board.StartUp());
    EXPECT_TRUE(board.NoArguments(&result));
    answer.join();
    EXPECT_EQ(result.error, VRX_SUCCESS);
    // With the board thread stopped, the next command can again be answered by hand on this
    // thread.
    board.Shutdown();

    Answer([&] { return board.SetGain(7, VRX_PRIORITY_LOW, &BoardTest::Completions::Record); }, {});
    EXPECT_EQ(last.command, ModelBoard::SET_GAIN);
    EXPECT_EQ(last.type, VRX_BOARD_SPECIFIC_MESSAGE);
    EXPECT_EQ(last.priority, VRX_PRIORITY_LOW);
    // The gain travels as two bytes, low byte first, so 7 becomes 7, 0.
    EXPECT_EQ(last.data, (std::vector<uint8_t>{7, 0}));
}

// Each record handler takes a reply of exactly its record's size; anything
// else completes with -230 and leaves the record as it was.
TEST_F(Mechanics, RecordRepliesMustHaveTheRecordSize)
{
    struct Case {
        const char* what;
        std::function<bool()> command;
        VRXBoardRecord* record;
    } cases[] = {
        {"value", [&] { return board.GetValue(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, &board.value},
        {"output", [&] { return board.GetOutput(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, &board.output},
        {"calibration", [&] { return board.GetCalibration(0, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, &board.calibration},
        {"configuration", [&] { return board.GetConfiguration(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, &board.configuration},
        {"model read-back", [&] { return board.SendModelCommandForTest(ModelBoard::GET_BIAS); }, &board.bias},
        {"sample", [&] { return board.GetData(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, &board.data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t size = c.record->size();
        std::vector<uint8_t> good(size, 0x5A);
        // One byte too few and one too many: a 32-byte sample is tried with 31 and 33 bytes. The
        // filler 0x11 would show in the first byte if any of it were stored.
        for (int delta : {-1, +1}) {
            const VRX_Return wrong = Answer(c.command, std::vector<uint8_t>(size + delta, 0x11));
            EXPECT_EQ(wrong.error, VRX_CORRUPT_MESSAGE);
            EXPECT_FALSE(c.record->TakeFresh());
            EXPECT_EQ(c.record->bytes()[0], 0);
        }
        // Earlier cases also reached the subscriber; without this the check for exactly one update
        // would fail.
        subscriber.single.clear();
        const VRX_Return right = Answer(c.command, good);
        EXPECT_EQ(right.error, VRX_SUCCESS);
        EXPECT_EQ(right.type, c.record->type());
        // The result points at the bytes of the record itself, not at a copy, so a later reply
        // changes what it shows.
        EXPECT_EQ(right.data, c.record->bytes());
        // The last byte shows that the record was filled to its end.
        EXPECT_EQ(c.record->bytes()[size - 1], 0x5A);
        EXPECT_TRUE(c.record->TakeFresh());
        ASSERT_EQ(subscriber.single.size(), 1u);
        EXPECT_EQ(subscriber.single[0].type, c.record->type());
    }
}

TEST_F(Mechanics, ASettingTheBoardMirrorsGoesIntoTheOutputRecord)
{
    // The reply is empty, so the 9 found in the output record can only come from the command that
    // was sent.
    Answer([&] { return board.SetGain(9, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, {});
    EXPECT_EQ(board.output.Get().gain, 9);
    // Taking the mark also clears it, which lets the last check show that the acknowledged command
    // did not set it again.
    EXPECT_TRUE(board.output.TakeFresh());
    // A command the board only acknowledges changes no record.
    const VRX_Return plain =
        Answer([&] { return board.SendModelCommandForTest(ModelBoard::NO_ARGS); }, {});
    EXPECT_EQ(plain.type, VRX_NO_DATA_TYPE);
    EXPECT_FALSE(board.output.TakeFresh());
}

TEST_F(Mechanics, TheOutputRecordDrivesTheSampleRing)
{
    struct Case {
        // All steps run on one board, so the ring must also go away and come back: 2 creates it, 1
        // removes it, 100 creates it again. Counts of 0 and 1 need none, and the largest value
        // gets none either, yet each reply succeeds and its count is stored.
        uint32_t buffered;
        bool ring;
    } cases[] = {{2, true}, {1, false}, {100, true}, {0, false}, {5, true}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffered);
        EXPECT_EQ(AnswerOutput(c.buffered).error, VRX_SUCCESS);
        EXPECT_EQ(board.HasSampleRing(), c.ring);
        EXPECT_EQ(board.output.Get().buffered, c.buffered);
    }
}

TEST_F(Mechanics, PostingDrainsTheRingOldestFirst)
{
    // A count of 2 is the smallest that gives the board a ring.
    AnswerOutput(2);
    for (uint32_t counter : {1u, 2u, 2u, 3u}) // the repeated sample enters once
        AnswerSample(counter);
    // Counters 1, 2, 2, 3 leave three samples, one more than the buffered count, so that count is
    // not the limit of the ring.
    EXPECT_EQ(board.PendingSamples(), 3u);
    EXPECT_TRUE(board.dataTypeChanged(kData));
    uint32_t counter = 0;
    // VRX_MORE_DATA tells the poster to ask again; the last sample comes with VRX_SUCCESS because
    // nothing waits behind it.
    EXPECT_EQ(Post(kData, &counter), VRX_MORE_DATA);
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(Post(kData, &counter), VRX_MORE_DATA);
    EXPECT_EQ(counter, 2u);
    EXPECT_EQ(Post(kData, &counter), VRX_SUCCESS);
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ(Post(kData), VRX_NO_DATA);
    // The post failed: the last sample comes again.
    DeviceData entry{};
    entry.type = kData;
    EXPECT_EQ(board.returnDataByType(&entry), VRX_SUCCESS);
    EXPECT_EQ(Post(kData, &counter), VRX_SUCCESS);
    EXPECT_EQ(counter, 3u);
}

TEST_F(Mechanics, WithoutARingTheLatestSampleIsPostedUntilInitiate)
{
    EXPECT_EQ(Post(kData), VRX_NO_DATA);
    AnswerSample(4, 0x03);
    // The status byte of the sample lands in the board status from bit 16 upwards.
    EXPECT_EQ(board.status() >> 16, 0x03u);
    uint32_t counter = 0;
    EXPECT_EQ(Post(kData, &counter), VRX_SUCCESS);
    EXPECT_EQ(counter, 4u);
    // The change is reported once: asking clears it, while the post before did not.
    EXPECT_TRUE(board.dataTypeChanged(kData));
    EXPECT_FALSE(board.dataTypeChanged(kData));
    // Initiate discards the latest sample: the counter returns to 0 and nothing is left to post or
    // to report as changed.
    Answer([&] { return board.Initiate(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, {});
    EXPECT_EQ(Post(kData), VRX_NO_DATA);
    EXPECT_EQ(board.data.Get().counter, 0u);
    EXPECT_FALSE(board.dataTypeChanged(kData));
}

TEST_F(Mechanics, KeptDeliveredAndForeignTypesOnThePostingPath)
{
    Answer([&] { return board.GetValue(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, {1, 2});
    EXPECT_TRUE(board.dataTypeChanged(kValue));
    EXPECT_FALSE(board.dataTypeChanged(kValue));
    EXPECT_EQ(Post(kValue), VRX_SUCCESS);
    DeviceData entry{};
    entry.type = kValue;
    // Giving the entry back marks the type as changed again, so the value will be posted another
    // time.
    EXPECT_EQ(board.returnDataByType(&entry), VRX_SUCCESS);
    EXPECT_TRUE(board.dataTypeChanged(kValue));

    Answer([&] { return board.SendModelCommandForTest(ModelBoard::GET_DELIVERED); }, {1, 2, 3});
    // This reply reaches its completion only; the board keeps no record of it, so posting treats
    // the type like the unknown 99.
    EXPECT_EQ(Post(kDelivered), VRX_NOT_SUPPORTED);
    EXPECT_FALSE(board.dataTypeChanged(kDelivered));
    EXPECT_EQ(Post(VRX_DataTypes(99)), VRX_NOT_SUPPORTED);
    EXPECT_EQ(board.BoardRecordSize(kData), 32u);
    EXPECT_EQ(board.BoardRecordSize(VRX_DataTypes(99)), 0u);
    EXPECT_EQ(board.Database().GetEntrySize(), 32u);
}

namespace {
// The callbacks are free functions and the channel passed to them is null, so they count in
// globals, which the test resets before use.
std::atomic<int> inputCalls{0};
std::atomic<int> outputCalls{0};
void CountInput(VRXChannel*) { ++inputCalls; }
void CountOutput(VRXChannel*) { ++outputCalls; }

// A model whose ring cannot be had.
class NoMemoryBoard : public ModelBoard {
public:
    using ModelBoard::ModelBoard;
    // Plays a failed allocation; the output handler turns the false into the error of its
    // completion.
    bool UpdateSampleRing(uint32_t) override { return false; }
};
} // namespace

TEST_F(Mechanics, ChannelsHearOfNewSamplesAndOutputs)
{
    inputCalls = outputCalls = 0;
    // The last argument chooses the event: true for new samples, false for new outputs.
    board.AddFastUpdateValueAvailableCallback(&CountInput, nullptr, true);
    board.AddFastUpdateValueAvailableCallback(&CountOutput, nullptr, false);
    AnswerSample(1);
    EXPECT_EQ(inputCalls.load(), 1);
    EXPECT_EQ(outputCalls.load(), 0);
    // A count of 0 asks for no ring, and the output callback runs all the same.
    AnswerOutput(0);
    EXPECT_EQ(outputCalls.load(), 1);
}

TEST(MechanicsRing, AnUnallocatableRingCompletesWith291AndKeepsTheOutput)
{
    BoardTest::Carrier carrier;
    VRXLoop9Bit loop("loop_1", 1, &carrier);
    NoMemoryBoard board("model", 6, &loop);
    BoardTest::Completions::Take();
    ASSERT_TRUE(board.GetOutput(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record));
    Output record{};
    record.buffered = 50;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    board.DoProcessInMessage(BoardTest::ReplyTo(carrier.TakeOut(), 0x01,
                                                std::vector<uint8_t>(bytes, bytes + sizeof record)));
    const auto results = BoardTest::Completions::Take();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, VRX_OUT_OF_MEMORY);
    EXPECT_EQ(results[0].message, "Could not allocate data buffer.");
    // The record is stored although the command fails, so the count of 50 can be read while no
    // ring exists.
    EXPECT_EQ(board.output.Get().buffered, 50u);
    EXPECT_FALSE(board.HasSampleRing());
}

TEST(MechanicsReadBack, TheReadBackIsQueuedAtLowPriorityEachPeriod)
{
    BoardTest::Carrier carrier;
    VRXLoop9Bit loop("loop_1", 1, &carrier);
    ModelBoard board("model", 6, &loop);
    board.setConnected(true);
    EXPECT_FALSE(board.hasDeviceActions());
    // A period other than zero is what gives the board periodic work; setting it back to 0 takes
    // that away.
    board.SetHVUpdatePeriod(40);
    EXPECT_TRUE(board.hasDeviceActions());
    ASSERT_TRUE(board.StartUp());
    // The counter is raised while the board runs on its own thread, so the test waits for three
    // periods instead of sleeping a fixed time.
    ASSERT_TRUE(BoardTest::WaitFor([&] { return board.readBacks.load() >= 3; }));
    board.SetHVUpdatePeriod(0);
    EXPECT_FALSE(board.hasDeviceActions());
    // Stopped before the carrier is emptied, so that no new message arrives during the count.
    board.Shutdown();
    int readBacks = 0;
    while (VRXLoopOutMessage* out = carrier.TakeOut()) {
        if (out->GetCommand() == ModelBoard::GET_BIAS) {
            ++readBacks;
            EXPECT_EQ(out->GetPriority(), VRX_PRIORITY_LOW);
            EXPECT_EQ(out->GetMessageType(), VRX_BOARD_SPECIFIC_MESSAGE);
        }
        // These messages are never answered, so the test frees each one itself.
        delete out;
    }
    // More than three may be queued, since periods can pass between the end of the wait and the
    // stop.
    EXPECT_GE(readBacks, 3);
}
