// What the boards hand the update-posting path of an NX device that serves
// them, the sample rings, the records their setting replies mirror, the
// periodic read-backs and INITIATE.
#include "tests/qseries/QSeriesTest.h"

#include "boards/Q12/Q12.h"
#include "boards/Q45/Q45.h"
#include "boards/Q46/Q46.h"
#include "boards/Q91/Q91.h"
#include "boards/QZ5/QZ5.h"

#include <string>

using namespace QSeriesTest;

namespace {

struct Posted {
    int type;
    VRX_Error code;
    unsigned size; // of what was handed out
};

template <class Board>
void ExpectPosted(Bench<Board>& bench, const std::vector<Posted>& table)
{
    for (const Posted& p : table) {
        SCOPED_TRACE(p.type);
        Bytes bytes;
        EXPECT_EQ(bench.Post(VRX_DataTypes(p.type), &bytes), p.code);
        if (p.code == VRX_SUCCESS)
            EXPECT_EQ(bytes.size(), p.size);
    }
}

// A read-back whose post failed is not given back; the other kept records are.
template <class Board>
void ExpectGivenBack(Board& board, const std::vector<std::pair<int, bool>>& types)
{
    for (const auto& t : types) {
        SCOPED_TRACE(t.first);
        DeviceData entry{};
        entry.type = VRX_DataTypes(t.first);
        board.dataTypeChanged(entry.type);
        const VRX_Error code = board.returnDataByType(&entry);
        EXPECT_EQ(code, t.second ? VRX_SUCCESS : VRX_NOT_SUPPORTED);
        EXPECT_EQ(board.dataTypeChanged(entry.type), t.second);
    }
}

} // namespace

TEST(QZ5Posting, RecordsRingAndReadBack)
{
    Bench<QZ5> bench;
    QZ5& b = bench.board;
    // Without a ring, a record without a trigger count is not posted.
    ExpectPosted(bench, {{106, VRX_NO_DATA, 0}, {107, 0, 55}, {108, 0, 13}, {109, 0, 2},
                         {110, 0, 8}, {111, 0, 4}, {105, VRX_NOT_SUPPORTED, 0}});
    bench.Sample(Hex("07000000 20 00 0000803F"));
    ExpectPosted(bench, {{106, 0, 22}});
    ExpectGivenBack(b, {{106, true}, {107, true}, {110, true}, {111, false}});

    // A ring: a record enters it only with a larger sample counter.
    Bytes output(55, 0);
    output[14] = 2;
    bench.Output(output);
    ASSERT_TRUE(b.HasSampleRing());
    for (uint8_t counter : {8, 8, 9, 3}) {
        Bytes sample(22, 0);
        sample[8] = counter;
        bench.Sample(sample);
    }
    EXPECT_EQ(b.PendingSamples(), 2u);
    EXPECT_TRUE(b.dataTypeChanged(QZ5::DATA_TYPE));
    ExpectPosted(bench, {{106, VRX_MORE_DATA, 22}, {106, 0, 22}, {106, VRX_NO_DATA, 0}});

    // The capacitor reply goes into byte 0 of the output record.
    b.dataTypeChanged(QZ5::OUTPUT_TYPE);
    bench.Answer([&] { return b.SetCapacitor(1, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, {});
    EXPECT_EQ(+b.outputRecord().Get().capacitor, 1);
    EXPECT_TRUE(b.dataTypeChanged(QZ5::OUTPUT_TYPE));

    // INITIATE empties the latest record and the ring.
    bench.Sample(Hex("00000000 00000000 0A000000 01000000 05 00 00000000"));
    bench.Initiate();
    EXPECT_EQ(b.PendingSamples(), 0u);
    EXPECT_EQ(+b.dataRecord().Get().sampleCounter, 0u);
    EXPECT_EQ(b.status() >> 16, 0u);
}

TEST(Q91Posting, RecordsRingAndReadBack)
{
    Bench<Q91> bench;
    Q91& b = bench.board;
    // Both calibration sets go out together; the count type is never posted.
    ExpectPosted(bench, {{14, VRX_NO_DATA, 0}, {15, VRX_NOT_SUPPORTED, 0}, {16, 0, 41}, {17, 0, 264},
                         {18, 0, 2}, {19, 0, 8}, {93, 0, 4}});
    EXPECT_FALSE(b.dataTypeChanged(Q91::COUNT_TYPE));
    // A sample time makes the latest record worth posting.
    bench.Sample(Join({Hex("01000000 21 000000 00000000 0000003F"), Bytes(128, 0)}));
    ExpectPosted(bench, {{14, 0, 156}});
    ExpectGivenBack(b, {{14, true}, {16, true}, {17, true}, {93, false}, {15, false}});

    // The capacitor reply: byte 0 of the output record, marked new; the
    // factors follow the value record and the gain shift only.
    const float factor = b.RangeFactor(1);
    b.dataTypeChanged(Q91::OUTPUT_TYPE);
    bench.Answer([&] { return b.SetCapacitor(1, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); }, {});
    EXPECT_EQ(+b.outputRecord().Get().capacitor, 1);
    EXPECT_TRUE(b.dataTypeChanged(Q91::OUTPUT_TYPE));
    EXPECT_EQ(b.RangeFactor(1), factor);

    // A ring from the output record's buffered-sample count.
    Bytes output(41, 0);
    output[18] = 2;
    bench.Output(output);
    EXPECT_TRUE(b.HasSampleRing());
    for (uint8_t counter : {4, 5, 5, 6}) {
        Bytes sample(156, 0);
        sample[8] = counter;
        bench.Sample(sample);
    }
    EXPECT_EQ(b.PendingSamples(), 3u);
    output[18] = 1;
    bench.Output(output);
    EXPECT_FALSE(b.HasSampleRing());
}

TEST(Q12Posting, RecordsAndReadings)
{
    Bench<Q12> bench;
    Q12& b = bench.board;
    // The latest record is posted as it stands; the count and the readings
    // of the digital inputs, the PID and the profile never.
    ExpectPosted(bench, {{20, 0, 32}, {21, VRX_NOT_SUPPORTED, 0}, {22, 0, 45}, {23, 0, 17}, {24, 0, 2},
                         {25, 0, 12}, {100, 0, 4}, {26, VRX_NOT_SUPPORTED, 0}, {189, VRX_NOT_SUPPORTED, 0},
                         {190, VRX_NOT_SUPPORTED, 0}, {191, VRX_NOT_SUPPORTED, 0}});
    ExpectGivenBack(b, {{20, true}, {22, true}, {23, true}, {25, true}, {100, false}, {21, false}});
    for (int type : {21, 26, 189, 190, 191})
        EXPECT_FALSE(b.dataTypeChanged(VRX_DataTypes(type)));
    // The external bias read back is kept and marked new.
    b.dataTypeChanged(Q12::EXTERNAL_BIAS_DATA);
    bench.Answer([&] { return b.ReadExternalBias(VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record); },
                 Hex("0000C03F"));
    EXPECT_TRUE(b.dataTypeChanged(Q12::EXTERNAL_BIAS_DATA));
    // INITIATE clears the latest record.
    bench.Sample(Hex("01000000 02000000 03000000 03000000 05 00 0000 00000000 00000000 00000000"));
    bench.Initiate();
    EXPECT_EQ(b.status() >> 16, 0u);
    EXPECT_FALSE(b.dataTypeChanged(Q12::SAMPLE_DATA));
}

TEST(Q45Posting, RecordsReadingsAndReadBack)
{
    Bench<Q45> bench;
    Q45& b = bench.board;
    // The latest record is posted as it stands; delivered readings never.
    ExpectPosted(bench, {{81, 0, 38}, {82, 0, 132}, {83, 0, 4}, {84, 0, 10}, {85, 0, 38},
                         {86, VRX_NOT_SUPPORTED, 0}, {87, 0, 4}, {88, VRX_NOT_SUPPORTED, 0},
                         {89, VRX_NOT_SUPPORTED, 0}, {90, VRX_NOT_SUPPORTED, 0}, {91, VRX_NOT_SUPPORTED, 0}});
    Bytes output(38);
    for (size_t i = 0; i < output.size(); ++i)
        output[i] = uint8_t(0x40 + i);
    output[16] = output[17] = output[18] = output[19] = 0; // no ring
    bench.Output(output);
    Bytes posted;
    ASSERT_EQ(bench.Post(Q45::OUTPUT_TYPE, &posted), VRX_SUCCESS);
    EXPECT_EQ(posted, output);
    ExpectGivenBack(b, {{81, true}, {85, true}, {87, false}, {86, false}, {89, false}});
    for (int type : {86, 88, 89, 90, 91})
        EXPECT_FALSE(b.dataTypeChanged(VRX_DataTypes(type)));

    // One read-back pass: external bias, temperature, pressure, signal bias,
    // each at the lowest priority.
    b.SetHVUpdatePeriod(1);
    ASSERT_TRUE(BoardTest::WaitFor([&] {
        b.ProcessDeviceActions();
        return bench.carrier.OutCount() > 0;
    }));
    b.SetHVUpdatePeriod(0);
    std::vector<int> commands;
    while (VRXLoopOutMessage* out = bench.carrier.TakeOut()) {
        commands.push_back(out->GetCommand());
        EXPECT_EQ(out->GetPriority(), VRX_PRIORITY_LOW);
        EXPECT_EQ(out->GetMessageType(), VRX_BOARD_SPECIFIC_MESSAGE);
        EXPECT_EQ(out->GetCallback(), nullptr);
        delete out;
    }
    EXPECT_EQ(commands, (std::vector<int>{19, 18, 17, 20}));
}

TEST(Q46Posting, RecordsAreHandedOutWithTheirSizes)
{
    Bench<Q46> bench;
    Q46& b = bench.board;
    testing::internal::CaptureStdout();
    ExpectPosted(bench, {{183, 0, 66}, {184, 0, 94}, {185, 0, 22}, {186, 0, 28}, {187, 0, 42},
                         {188, VRX_NOT_SUPPORTED, 0}});
    ExpectGivenBack(b, {{183, true}, {187, true}, {188, false}});
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("dataByType"), std::string::npos);
    EXPECT_NE(shown.find("returnDataByType"), std::string::npos);
    EXPECT_NE(shown.find("dataTypeChanged"), std::string::npos);

    // A sample whose byte 16 is 1 makes the board measuring; INITIATE clears it.
    Bytes sample(42, 0);
    sample[16] = 0x01;
    bench.Sample(sample);
    EXPECT_TRUE(b.isMeasuring());
    EXPECT_EQ(b.status() >> 16, 1u);
    bench.Initiate();
    EXPECT_FALSE(b.isMeasuring());
    EXPECT_FALSE(b.dataTypeChanged(Q46::DATA_TYPE));

    // A sample the board sends unasked (with and without its head) is kept.
    for (size_t length : {42, 30}) {
        SCOPED_TRACE(length);
        Bytes unasked(length, 0);
        unasked[length - 30] = 9; // the trigger count
        b.DoProcessInMessage(new VRXLoopInMessage9Bit(1, 3, true, false, false, false, unasked.data(),
                                                      uint32_t(unasked.size())));
        EXPECT_EQ(+b.dataRecord().Get().triggerCount, 9u);
        EXPECT_TRUE(b.dataTypeChanged(Q46::DATA_TYPE));
        b.Initiate(VRX_PRIORITY_NORMAL, nullptr);
        b.DoProcessInMessage(BoardTest::ReplyTo(bench.carrier.TakeOut(), 0x01));
    }
}
