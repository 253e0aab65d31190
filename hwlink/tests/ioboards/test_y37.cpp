// The Y37 detector board: every command pair against the fake controller,
// the replies it delivers, the refused region count, and the histogram read
// block by block (on the bench and over the wire).
#include "IOBoardTestSupport.h"

#include "tests/support/ModelCommandPairs.h"

#include "boards/Y37/Y37.h"

#include <atomic>
#include <memory>
#include <string>

using namespace IOBoardTest;

namespace {

using PairTest::Hex;

// A block reply: two bytes, the float, 48 bins of bin number + 1000 with a
// top byte that does not count.
std::vector<uint8_t> Block(uint8_t block)
{
    // The reply has 2 filler bytes, 4 for the float and 48 * 4 for the bins, 198 in all. The float
    // is the block number, so a histogram put together from several blocks shows which block's
    // float it kept.
    std::vector<uint8_t> reply = {0xEE, 0xEE};
    const std::vector<uint8_t> value = FloatBytes(float(block));
    reply.insert(reply.end(), value.begin(), value.end());
    for (uint32_t i = 0; i < Y37::BINS_PER_BLOCK; ++i) {
        // Bin 47 of block 2 is 2 * 48 + 47 = 143 and holds 1143. The 0x7F on top has to be masked
        // off by the reader, or the bins would come out far too large.
        const uint32_t bin = (block * Y37::BINS_PER_BLOCK + i + 1000) | 0x7F000000;
        for (int b = 0; b < 4; ++b)
            reply.push_back(uint8_t(bin >> (8 * b)));
    }
    return reply;
}

// The histogram reads' completions.
struct Histograms {
    // The state is static because a completion is a plain function. A wire read completes while
    // the test thread is polling, so each access to the list holds the lock. Count only looks,
    // which lets a test wait for a completion without taking it.
    static std::vector<VRX_Return>& list()
    {
        static std::vector<VRX_Return> results;
        return results;
    }
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static void Record(VRX_Return result)
    {
        std::lock_guard<std::mutex> guard(lock());
        list().push_back(result);
    }
    static std::vector<VRX_Return> Take()
    {
        std::lock_guard<std::mutex> guard(lock());
        std::vector<VRX_Return> taken;
        taken.swap(list());
        return taken;
    }
    static size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock());
        return list().size();
    }
};

// A region count and n bytes of regions.
std::vector<uint8_t> Regions(uint8_t count, size_t n)
{
    // The count byte need not match the n bytes that follow, which lets a test send a count and a
    // length that disagree: Regions(51, 4) claims 51 regions in 5 bytes.
    std::vector<uint8_t> reply(n + 1, 1);
    reply[0] = count;
    return reply;
}

class Y37Bench : public Bench<Y37>, public ::testing::Test {
protected:
    // The list of completions is shared by the whole program. Emptying it here keeps an earlier
    // test's leftovers out of this one's counts.
    Y37Bench() { Histograms::Take(); }
    // Answers the block command the board sent last; false when it sent none.
    bool AnswerBlock(const std::vector<uint8_t>& reply, int16_t error = 0)
    {
        VRXLoopOutMessage* out = Take();
        if (!out)
            return false;
        EXPECT_EQ(last.command, Y37::READ_DATA);
        EXPECT_EQ(last.label, "ReadData");
        EXPECT_TRUE(last.alwaysProcess);
        // The reply is handled within this call: if the read goes on, the board has queued the
        // next block command by the time it returns, so repeated calls walk through a read.
        Reply(out, reply, error);
        return true;
    }
};

} // namespace

TEST(Y37Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    PairTest::Rig<Y37> rig;
    ASSERT_TRUE(rig.Start());
    Y37& b = *rig.board;
    using P = VRXMessagePriority;
    using C = VRXCompletionFunction;
    using R = VRX_Return*;
    Y37::VRX_RoiSetupY37 roi{};
    roi.count = 3;
    // The bytes 1 to 12 fill three regions in order, i = 5 setting regions[1].bytes[1] to 6, so a
    // swapped region or byte would show. The payload holds the counted regions and no more: 1 + 3
    // * 4 = 13 bytes.
    for (uint8_t i = 0; i < 12; ++i)
        roi.regions[i / 4].bytes[i % 4] = uint8_t(i + 1);
    const std::vector<uint8_t> roiPayload = Hex("03 01020304 05060708 090A0B0C");
    const std::vector<uint8_t> one = FloatBytes(1.0f);
    const PairTest::Bytes none = {0, 0};
    // Each row gives the queued form, the synchronous form, the code, the label, the payload, the
    // reply and the type the result must carry. Numbers go out low byte first: 0x01020304 as 4, 3,
    // 2, 1, then -2 as FE FF and 256 as 0, 1. Arguments keep their own width, so SetKPW(5, 6)
    // sends two single bytes while SetKOG(-2, 3) sends four.
    PairTest::RunPairs(rig, {
        {"SetAcquistionMode", [&](P p, C c) { return b.SetAcquistionMode(2, p, c); },
         [&](R r) { return b.SetAcquistionMode(2, r); }, 1, "Acquire", {2, 0}, {}, VRX_NO_DATA_TYPE},
        {"ClearSpectrum", [&](P p, C c) { return b.ClearSpectrum(p, c); }, [&](R r) { return b.ClearSpectrum(r); },
         3, "ClearSpectrum", none, {}, VRX_NO_DATA_TYPE},
        {"SetBias", [&](P p, C c) { return b.SetBias(1.0f, p, c); }, [&](R r) { return b.SetBias(1.0f, r); }, 4,
         "ConfigureBias", one, {}, VRX_NO_DATA_TYPE},
        {"SetBiasMax", [&](P p, C c) { return b.SetBiasMax(1.0f, p, c); }, [&](R r) { return b.SetBiasMax(1.0f, r); },
         5, "ConfigureBiasMax", one, {}, VRX_NO_DATA_TYPE},
        {"SetBiasScale", [&](P p, C c) { return b.SetBiasScale(1.0f, p, c); },
         [&](R r) { return b.SetBiasScale(1.0f, r); }, 6, "ConfigureBiasScale", one, {}, VRX_NO_DATA_TYPE},
        {"SetKDD", [&](P p, C c) { return b.SetKDD(7, p, c); }, [&](R r) { return b.SetKDD(7, r); }, 7,
         "ConfigureKDD", {7, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetKDT", [&](P p, C c) { return b.SetKDT(0x01020304, p, c); }, [&](R r) { return b.SetKDT(0x01020304, r); },
         8, "ConfigureKDT", {4, 3, 2, 1}, {}, VRX_NO_DATA_TYPE},
        {"SetKOA", [&](P p, C c) { return b.SetKOA(0x0102, p, c); }, [&](R r) { return b.SetKOA(0x0102, r); }, 9,
         "ConfigureKOA", {2, 1}, {}, VRX_NO_DATA_TYPE},
        {"SetKOG", [&](P p, C c) { return b.SetKOG(-2, 3, p, c); }, [&](R r) { return b.SetKOG(-2, 3, r); }, 10,
         "ConfigureKOG", {0xFE, 0xFF, 3, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetKPD", [&](P p, C c) { return b.SetKPD(11, p, c); }, [&](R r) { return b.SetKPD(11, r); }, 11,
         "ConfigureKPD", {11, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetKPU", [&](P p, C c) { return b.SetKPU(12, p, c); }, [&](R r) { return b.SetKPU(12, r); }, 12,
         "ConfigureKPU", {12, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetKPW", [&](P p, C c) { return b.SetKPW(5, 6, p, c); }, [&](R r) { return b.SetKPW(5, 6, r); }, 13,
         "ConfigureKPW", {5, 6}, {}, VRX_NO_DATA_TYPE},
        {"SetKPT", [&](P p, C c) { return b.SetKPT(14, p, c); }, [&](R r) { return b.SetKPT(14, r); }, 14,
         "ConfigureKPT", {14, 0}, {}, VRX_NO_DATA_TYPE},
        {"SetKST", [&](P p, C c) { return b.SetKST(15, p, c); }, [&](R r) { return b.SetKST(15, r); }, 15,
         "ConfigureKST", {15, 0}, {}, VRX_NO_DATA_TYPE},
        {"GetTemperature", [&](P p, C c) { return b.GetTemperature(p, c); },
         [&](R r) { return b.GetTemperature(r); }, 16, "FetchTemperature", none, Hex("01000000 02000000"),
         Y37::TEMPERATURE_DATA},
        {"SetGate", [&](P p, C c) { return b.SetGate(1, p, c); }, [&](R r) { return b.SetGate(1, r); }, 17, "Gate",
         {1, 0}, {}, VRX_NO_DATA_TYPE},
        {"GetRoi", [&](P p, C c) { return b.GetRoi(p, c); }, [&](R r) { return b.GetRoi(r); }, 18, "GetRoi", none,
         roiPayload, Y37::ROI_DATA},
        {"PulseLED", [&](P p, C c) { return b.PulseLED(3, p, c); }, [&](R r) { return b.PulseLED(3, r); }, 19,
         "PulseLED", {3, 0}, {}, VRX_NO_DATA_TYPE},
        {"ReadCounters", [&](P p, C c) { return b.ReadCounters(p, c); }, [&](R r) { return b.ReadCounters(r); }, 20,
         "ReadCounters", none, PairTest::Bytes(24, 9), Y37::COUNTERS_DATA},
        {"SetRoi", [&](P p, C c) { return b.SetRoi(roi, p, c); }, [&](R r) { return b.SetRoi(roi, r); }, 22,
         "SetRoi", roiPayload, {}, VRX_NO_DATA_TYPE},
        {"SetKCD", [&](P p, C c) { return b.SetKCD(-1, p, c); }, [&](R r) { return b.SetKCD(-1, r); }, 23,
         "ConfigureKCD", {0xFF, 0xFF}, {}, VRX_NO_DATA_TYPE},
        {"SetKCT", [&](P p, C c) { return b.SetKCT(256, p, c); }, [&](R r) { return b.SetKCT(256, r); }, 24,
         "ConfigureKCT", {0, 1}, {}, VRX_NO_DATA_TYPE},
        {"SetCurrentScale", [&](P p, C c) { return b.SetCurrentScale(1.0f, p, c); },
         [&](R r) { return b.SetCurrentScale(1.0f, r); }, 25, "ConfigureCurrentScale", one, {}, VRX_NO_DATA_TYPE},
    });
    PairTest::RunPairs(rig, PairTest::RecordReads(b, {Y37::OUTPUT_DATA, 28}, {Y37::VALUE_DATA, 2},
                                                  {Y37::CALIBRATION_DATA, 2}, {Y37::CONFIGURATION_DATA, 12}));
}

// More regions than the setup holds would send bytes from beyond it.
TEST_F(Y37Bench, MoreThanFiftyRegionsAreRefused)
{
    Y37::VRX_RoiSetupY37 roi{};
    // 51 is one past the limit. Both forms must refuse it before anything is queued, the first
    // through its completion and the second through its result.
    roi.count = 51;
    EXPECT_FALSE(board.SetRoi(roi, VRX_PRIORITY_NORMAL, &Completions::Record));
    const std::vector<VRX_Return> refused = Completions::Take();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].error, VRX_OUT_OF_RANGE);
    VRX_Return result;
    EXPECT_FALSE(board.SetRoi(roi, &result));
    EXPECT_EQ(result.error, VRX_OUT_OF_RANGE);
    EXPECT_EQ(carrier.OutCount(), 0u);
    // 50 is the largest count accepted, and its payload is 1 + 50 * 4 = 201 bytes.
    roi.count = 50;
    EXPECT_TRUE(board.SetRoi(roi, VRX_PRIORITY_NORMAL, &Completions::Record));
    // This message gets no reply, so the test owns it and frees it.
    const std::unique_ptr<VRXLoopOutMessage> sent(Take());
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(last.data.size(), 201u);
}

TEST_F(Y37Bench, DeliveredRepliesOfTheWrongShapeAreRefused)
{
    // A region reply may stop short of the full record, but it needs its count byte, a count of at
    // most 50 and at most 205 bytes, which are 1 + 50 * 4 for the regions and 4 spare. The other
    // records here have one fixed length, 8, 24 and 28 bytes, so 7, 25 and 27 are each one off and
    // refused.
    struct Case {
        const char* what;
        std::function<bool()> command;
        std::vector<uint8_t> reply;
        VRX_Error code;
        VRX_DataTypes type;
    } cases[] = {
        {"no regions", [&] { return board.GetRoi(VRX_PRIORITY_NORMAL, &Completions::Record); }, {0}, VRX_SUCCESS,
         Y37::ROI_DATA},
        {"205 bytes", [&] { return board.GetRoi(VRX_PRIORITY_NORMAL, &Completions::Record); },
         Regions(50, 204), VRX_SUCCESS, Y37::ROI_DATA},
        {"51 regions", [&] { return board.GetRoi(VRX_PRIORITY_NORMAL, &Completions::Record); },
         Regions(51, 4), VRX_CORRUPT_MESSAGE, VRX_NO_DATA_TYPE},
        {"206 bytes", [&] { return board.GetRoi(VRX_PRIORITY_NORMAL, &Completions::Record); },
         Regions(50, 205), VRX_CORRUPT_MESSAGE, VRX_NO_DATA_TYPE},
        {"empty", [&] { return board.GetRoi(VRX_PRIORITY_NORMAL, &Completions::Record); }, {}, VRX_CORRUPT_MESSAGE,
         VRX_NO_DATA_TYPE},
        {"temperature of 7", [&] { return board.GetTemperature(VRX_PRIORITY_NORMAL, &Completions::Record); },
         std::vector<uint8_t>(7, 0), VRX_CORRUPT_MESSAGE, VRX_NO_DATA_TYPE},
        {"counters of 25", [&] { return board.ReadCounters(VRX_PRIORITY_NORMAL, &Completions::Record); },
         std::vector<uint8_t>(25, 0), VRX_CORRUPT_MESSAGE, VRX_NO_DATA_TYPE},
        {"output of 27", [&] { return board.GetOutput(VRX_PRIORITY_NORMAL, &Completions::Record); },
         std::vector<uint8_t>(27, 0), VRX_CORRUPT_MESSAGE, VRX_NO_DATA_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VRX_Return done = Answer(c.command, c.reply);
        EXPECT_EQ(done.error, c.code);
        EXPECT_EQ(done.type, c.type);
        if (c.type == Y37::ROI_DATA) {
            // Regions the reply leaves out read as zeros.
            const auto* setup = static_cast<const Y37::VRX_RoiSetupY37*>(done.data);
            EXPECT_EQ(setup->count, c.reply[0]);
            EXPECT_EQ(setup->spare[3], c.reply.size() == 205 ? 1 : 0);
        }
    }
    // No single data sample.
    EXPECT_FALSE(board.GetData(VRX_PRIORITY_NORMAL, &Completions::Record));
    EXPECT_EQ(carrier.OutCount(), 0u);
}

TEST_F(Y37Bench, TheHistogramIsReadInTwentyTwoBlocks)
{
    BoardTest::RecordingSubscriber subscriber;
    board.setApplicationSubscriber(&subscriber);
    ASSERT_TRUE(board.GetHistogram(VRX_PRIORITY_LOW, &Histograms::Record));
    // One read at a time: the second request is refused while the first still waits for its
    // blocks.
    EXPECT_FALSE(board.GetHistogram(VRX_PRIORITY_LOW, &Histograms::Record));
    // 1024 bins at 48 a block need 22 blocks, as 21 would give 1008. Each reply but the last makes
    // the board send the command for the next block, so each turn takes one command and gives one
    // reply, and no completion may arrive before the last.
    for (uint8_t block = 0; block < 22; ++block) {
        SCOPED_TRACE(int(block));
        std::vector<uint8_t> reply = Block(block);
        if (block == 0) {
            // Bin 0 as 5, 0, 0, 1: only the low 24 bits count.
            const uint8_t bin[4] = {5, 0, 0, 1};
            std::copy(bin, bin + 4, reply.begin() + 6);
        }
        VRXLoopOutMessage* out = carrier.TakeOut();
        ASSERT_NE(out, nullptr);
        last = Describe(out);
        EXPECT_EQ(last.command, Y37::READ_DATA);
        EXPECT_EQ(last.data, (std::vector<uint8_t>{block, 0}));
        EXPECT_EQ(last.priority, VRX_PRIORITY_LOW);
        EXPECT_TRUE(last.alwaysProcess);
        EXPECT_TRUE(Histograms::Take().empty());
        Reply(out, reply);
    }
    EXPECT_EQ(carrier.OutCount(), 0u);
    const std::vector<VRX_Return> done = Histograms::Take();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].error, VRX_SUCCESS);
    EXPECT_EQ(done[0].type, Y37::HISTOGRAM_DATA);
    const auto* histogram = static_cast<const Y37::VRX_HistogramY37*>(done[0].data);
    // Each block's float replaces the one before it, so the record ends with that of block 21.
    EXPECT_EQ(Packed(histogram->value), 21.0f);
    EXPECT_EQ(Packed(histogram->bins[0]), 5u);
    EXPECT_EQ(Packed(histogram->bins[1]), 1001u);
    // Bin 1007 is the last of block 20, as 21 * 48 = 1008, so this and the next check sit on
    // either side of a block boundary.
    EXPECT_EQ(Packed(histogram->bins[1007]), 2007u);
    // Block 21 gives bins 1008 to 1023; the rest of it is not used.
    EXPECT_EQ(Packed(histogram->bins[1008]), 2008u);
    EXPECT_EQ(Packed(histogram->bins[1023]), 2023u);
    EXPECT_FALSE(board.HistogramReadRunning());
    // The read reaches the completion function only.
    EXPECT_TRUE(subscriber.single.empty());
    // The subscriber is local to this test while the board lives as long as the fixture, so it has
    // to be detached before the test ends.
    board.setApplicationSubscriber(nullptr);
    EXPECT_TRUE(board.GetHistogram(VRX_PRIORITY_NORMAL, nullptr));
}

// A block with an error, or of the wrong length, ends the read with a code:
// a short block is no histogram. The bins read so far stay.
TEST_F(Y37Bench, AFailedBlockEndsTheRead)
{
    // The reply error -113 reaches the caller as VRX_UNKNOWN_COMMAND. A full block has 2 + 4 + 192
    // = 198 bytes, so 197 is refused even though a reply error of 0 came with it.
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        int16_t error;
        VRX_Error code;
    } cases[] = {
        {"error", {}, -113, VRX_UNKNOWN_COMMAND},
        {"one byte short", std::vector<uint8_t>(197, 0), 0, VRX_CORRUPT_MESSAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(board.GetHistogram(VRX_PRIORITY_NORMAL, &Histograms::Record));
        for (uint8_t block = 0; block < 3; ++block)
            ASSERT_TRUE(AnswerBlock(Block(block)));
        ASSERT_TRUE(AnswerBlock(c.reply, c.error));
        EXPECT_EQ(carrier.OutCount(), 0u);
        const std::vector<VRX_Return> done = Histograms::Take();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].error, c.code);
        EXPECT_EQ(done[0].type, VRX_NO_DATA_TYPE);
        EXPECT_EQ(done[0].data, nullptr);
        EXPECT_FALSE(board.HistogramReadRunning());
        // Three good blocks cover bins 0 to 143, so bin 143, with 1143, is the last one stored
        // before the failure.
        EXPECT_EQ(board.GetLatestHistogram().bins[143], 1143u);
    }
}

// A block command dropped unanswered by a stop never calls back: the next
// start lets a new read begin, and a late answer of the old one is ignored.
TEST_F(Y37Bench, AReadCutOffByAStopDoesNotHoldTheNextOneBack)
{
    ASSERT_TRUE(board.GetHistogram(VRX_PRIORITY_NORMAL, &Histograms::Record));
    // The command is taken out before the stop and kept, which lets its answer arrive late, after
    // the read it belongs to is gone.
    VRXLoopOutMessage* stale = carrier.TakeOut();
    ASSERT_NE(stale, nullptr);
    EXPECT_FALSE(board.GetHistogram(VRX_PRIORITY_NORMAL, &Histograms::Record));
    ASSERT_TRUE(board.StartUp());
    ASSERT_TRUE(board.Shutdown());
    // Starting and stopping may queue commands of their own. They are removed and freed so that
    // the counts below see block commands alone.
    while (VRXLoopOutMessage* out = carrier.TakeOut())
        delete out;
    Reply(stale, Block(0));
    EXPECT_EQ(carrier.OutCount(), 0u);
    EXPECT_TRUE(Histograms::Take().empty());
    ASSERT_TRUE(board.GetHistogram(VRX_PRIORITY_NORMAL, &Histograms::Record));
    EXPECT_TRUE(AnswerBlock(Block(0)));
    EXPECT_EQ(carrier.OutCount(), 1u);
}

TEST(Y37Wire, TheHistogramIsReadFromTheFakeController)
{
    WireRig<Y37> rig;
    ASSERT_TRUE(rig.Start());
    // Atomic because the handler runs for frames the fake receives while the test thread waits.
    std::atomic<int> blocks{0};
    rig.fake.SetHandler([&](const LoopsTest::Frame& frame) {
        // The fake's normal answer is made first and only a block read for address 3 gets its data
        // replaced, so other traffic is served as usual. The first payload byte names the block.
        LoopsTest::Reply reply = rig.fake.Answer(frame);
        if (frame.command == Y37::READ_DATA && frame.address == 3) {
            reply.data = Block(frame.data.at(0));
            ++blocks;
        }
        return reply;
    });
    // This test has no fixture to empty the shared list, so it does so itself.
    Histograms::Take();
    ASSERT_TRUE(rig.board->GetHistogram(VRX_PRIORITY_NORMAL, &Histograms::Record));
    ASSERT_TRUE(BoardTest::WaitFor([] { return Histograms::Count() == 1; }));
    EXPECT_EQ(blocks.load(), 22);
    const std::vector<VRX_Return> done = Histograms::Take();
    EXPECT_EQ(done[0].error, VRX_SUCCESS);
    EXPECT_EQ(rig.board->GetLatestHistogram().bins[1023], 2023u);
}
