// The K14 and K88 records from golden bytes, the K14's ring of buffered
// samples, its fast I/O messages in both layouts, its own 11-byte samples,
// its status, read-back and posting, and the K88's records kept for readers
// but never posted.
#include "tests/ioboards/IOBoardTestSupport.h"
#include "tests/support/ModelCommandPairs.h"

#include "boards/K14/K14.h"
#include "boards/K14/K14Application.h"
#include "boards/K88/K88.h"

#include <cstring>

using namespace IOBoardTest;

namespace {

using PairTest::Hex;
using Data = K14::VRX_DataK14;

// Joins the board bench with the test base class, so each TEST_F starts with a fresh board that
// has received no reply.
class K14Bench : public Bench<K14>, public ::testing::Test {
protected:
    Data Latest()
    {
        Data data{};
        board.GetLatestData(&data);
        return data;
    }
    // Feeds the board an output record as if the controller had answered, since that record sets
    // the size of the sample ring and the range of fast I/O samples. The ASSERT leaves this helper
    // alone when it fails; the calling test goes on.
    void SetOutput(uint32_t buffered, uint8_t range = 0)
    {
        K14::VRX_OutputK14 output{};
        output.integrationPeriod = 0.1f;
        output.rangeIndex = range;
        output.bufferedSamples = buffered;
        ASSERT_EQ(AnswerOutput(Bytes(output)).error, VRX_SUCCESS);
    }
    // Answers with a full 23-byte sample that is zero but for its counter, the field that decides
    // whether the sample enters the ring.
    void SampleCounted(uint32_t counter)
    {
        Data sample{};
        sample.sampleCounter = counter;
        AnswerSample(Bytes(sample));
    }
    // Gives VRX_PENDING for a message of the right length, even one whose content is ignored, and
    // VRX_CORRUPT_MESSAGE for a wrong length.
    VRX_Error FastIO(const std::vector<uint8_t>& message) { return BoardTest::FastIOReply(board, message); }
};

} // namespace

// Decodes an output and a sample record field by field, then sends each kind of reply one byte too
// short, one byte too long and at its exact size.
TEST_F(K14Bench, RecordsDecodeFromGoldenBytes)
{
    K14::VRX_OutputK14 output{};
    board.GetLatestOutput(&output);
    // Before the first output reply the period reads -1, which tells a record never received from
    // a period of zero.
    EXPECT_EQ(output.integrationPeriod, -1.0f);
    // Offsets in these 46 bytes: period at 0 (0x3F000000 is 0.5f), range index at 8, buffered
    // samples at 14 (0x64 is 100), bias at 26 (0xFF9C is -100) and word44 at 44 (0x1234).
    const std::vector<uint8_t> golden = Hex(
        "0000003F 00000000 05 0000000000 64000000 0000000000000000 9CFF 00000000000000000000000000000000 3412");
    ASSERT_EQ(golden.size(), 46u);
    EXPECT_EQ(AnswerOutput(golden).type, K14::OUTPUT_DATA);
    board.GetLatestOutput(&output);
    EXPECT_EQ(output.integrationPeriod, 0.5f);
    EXPECT_EQ(output.rangeIndex, 5);
    // The count lies at offset 14, which is not aligned for a 32-bit value, and EXPECT_EQ takes
    // its arguments by reference; hence Packed around such fields.
    EXPECT_EQ(Packed(output.bufferedSamples), 100u);
    EXPECT_EQ(output.externalBias, -100);
    EXPECT_EQ(output.word44, 0x1234);
    // Keeping the output record also created the ring, with the record's count of 100 as its
    // capacity.
    EXPECT_EQ(board.SampleRingCapacity(), 100u);
    const KSeriesBoard::OutputSettings settings = board.GetOutputSettings();
    EXPECT_EQ(settings.integrationPeriod, 0.5f);
    EXPECT_EQ(settings.rangeIndex, 5);
    EXPECT_EQ(settings.externalBias, -100);

    // Four 32-bit words come first, with the counter third and the trigger count fourth, then one
    // byte each for status, range and over-range, and the current as a float at offset 19: 16 + 3
    // + 4 = 23 bytes.
    VRX_Return done = AnswerSample(Hex("01000000 02000000 03000000 04000000 21 05 01 0000C03F"));
    EXPECT_EQ(done.type, K14::SAMPLE_DATA);
    const Data d = Latest();
    EXPECT_EQ(d.seconds, 1u);
    EXPECT_EQ(d.sampleCounter, 3u);
    EXPECT_EQ(d.triggerCount, 4u);
    EXPECT_EQ(d.status, 0x21);
    EXPECT_EQ(d.rangeIndex, 5);
    EXPECT_EQ(d.overrange, 1);
    EXPECT_EQ(Packed(d.current), 1.5f);
    EXPECT_EQ(board.ChannelValue(0), 1.5f);

    // The sample case has to stay last: its accepted reply is all zeros and would replace the
    // current of 1.5 that the other cases compare against.
    struct Case {
        const char* what;
        std::function<VRX_Return(const std::vector<uint8_t>&)> send;
        size_t size;
        VRX_DataTypes type;
    } cases[] = {
        {"value", [&](const std::vector<uint8_t>& r) { return AnswerValue(r); }, 68, K14::VALUE_DATA},
        {"calibration", [&](const std::vector<uint8_t>& r) { return AnswerCalibration(r); }, 72,
         K14::CALIBRATION_DATA},
        {"configuration", [&](const std::vector<uint8_t>& r) { return AnswerConfiguration(r); }, 2,
         K14::CONFIGURATION_DATA},
        {"output", [&](const std::vector<uint8_t>& r) { return AnswerOutput(r); }, 46, K14::OUTPUT_DATA},
        {"external bias",
         [&](const std::vector<uint8_t>& r) {
             return Answer([&] { return board.GetExternalBias(VRX_PRIORITY_NORMAL, &Completions::Record); }, r);
         },
         4, K14::EXTERNAL_BIAS_DATA},
        {"sample", [&](const std::vector<uint8_t>& r) { return AnswerSample(r); }, 23, K14::SAMPLE_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t size : {c.size - 1, c.size + 1}) {
            // The fill byte makes a wrongly kept record visible: 0x40404040 as a current is about
            // 3.0 instead of 1.5, and as a buffered-sample count it would be capped at 65,535
            // instead of leaving 100.
            EXPECT_EQ(c.send(std::vector<uint8_t>(size, 0x40)).error, VRX_CORRUPT_MESSAGE);
        }
        // Nothing of the refused replies was kept.
        EXPECT_EQ(Packed(Latest().current), 1.5f);
        EXPECT_EQ(board.SampleRingCapacity(), 100u);
        // Asking clears the changed mark, so the answer is dropped here and the later check can be
        // met by the good reply alone.
        board.dataTypeChanged(c.type);
        std::vector<uint8_t> good(c.size, 0);
        // A count of zero would change the ring, and the cases after this one still expect a
        // capacity of 100.
        if (c.type == K14::OUTPUT_DATA)
            good[14] = 100; // the same buffered-sample count
        EXPECT_EQ(c.send(good).type, c.type);
        EXPECT_TRUE(board.dataTypeChanged(c.type));
    }
}

// A count that changes makes a new empty ring of that many samples (at most
// 65,535); the same count keeps the ring and its samples.
TEST_F(K14Bench, TheRingFollowsTheBufferedSampleCount)
{
    // A ring of 100 leaves room for the counters below, so what is left out is not left out for
    // want of space.
    SetOutput(100);
    // Five samples leave three pending, those counted 1, 2 and 3: the repeated 2 and the 0 that
    // follows it add nothing.
    for (uint32_t counter : {1, 2, 2, 0, 3})
        SampleCounted(counter);
    EXPECT_EQ(board.PendingSamples(), 3u);
    SetOutput(100);
    EXPECT_EQ(board.PendingSamples(), 3u);
    // The three pending samples are dropped with the old ring rather than carried over.
    SetOutput(200);
    EXPECT_EQ(board.SampleRingCapacity(), 200u);
    EXPECT_EQ(board.PendingSamples(), 0u);
    SetOutput(70000);
    EXPECT_EQ(board.SampleRingCapacity(), 65535u);
    // With a capacity of 5, counter 4 is pending and counter 5 is not, yet the latest record still
    // moves on to 5.
    SetOutput(5);
    SampleCounted(4);
    SampleCounted(5); // stored, but not below the count
    EXPECT_EQ(board.PendingSamples(), 1u);
    EXPECT_EQ(Latest().sampleCounter, 5u);
    // This count is not capped as 70000 is: it leaves the board without a ring.
    SetOutput(0xFFFFFFFF);
    EXPECT_FALSE(board.HasSampleRing());
}

// Bit 6 of the value record's first byte selects the 7-byte layout of sums.
TEST_F(K14Bench, FastIOMessagesInBothLayouts)
{
    // Fast I/O messages carry no range, so the samples made from them take range 9 from this
    // output record.
    SetOutput(0, 9);
    // The first 16-bit word of a sums message holds the sample count, with bit 14 for over-range:
    // 03 40 is 0x4003, so 3 samples and over-range. The sum 0x012C is 300, and 300 / 3 gives 100.
    // A count of 0 gives a current of 0 instead of a division. Status is kept with bit 0 set, 0x80
    // becoming 0x81. The value layout has 11 bytes, with the float at offset 6 and the status
    // last.
    struct Case {
        const char* what;
        bool sums;
        std::vector<uint8_t> message;
        bool taken;
        float current;
        uint8_t overrange, status;
    } cases[] = {
        {"three samples summed to 300", true, Hex("0340 2C010000 80"), true, 100.0f, 1, 0x81},
        {"no samples", true, Hex("0000 2C010000 82"), true, 0.0f, 0, 0x83},
        {"top status bit clear", true, Hex("0100 2C010000 7F"), false},
        {"a value", false, Hex("0000 00000000 0000C03F 40"), true, 1.5f, 0, 0x41},
        {"bit 15 set", false, Hex("0080 00000000 00002040 40"), false},
    };
    // Counts the messages taken so far. Ignored messages do not advance it, and the board must
    // number its samples the same way from 1.
    uint32_t counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> value(68, 0);
        value[0] = c.sums ? 0x40 : 0x00;
        AnswerValue(value);
        // Clears the changed mark, so that the checks below see the effect of this message alone.
        board.dataTypeChanged(K14::SAMPLE_DATA);
        const Data before = Latest();
        // Taken and ignored messages both return VRX_PENDING; the record and its changed mark are
        // what tell them apart.
        EXPECT_EQ(FastIO(c.message), VRX_PENDING);
        const Data d = Latest();
        if (!c.taken) {
            // Comparing the whole record as bytes shows that an ignored message changes no field,
            // counters included.
            EXPECT_EQ(Bytes(d), Bytes(before));
            EXPECT_FALSE(board.dataTypeChanged(K14::SAMPLE_DATA));
            continue;
        }
        ++counter;
        EXPECT_EQ(Packed(d.current), c.current);
        EXPECT_EQ(d.overrange, c.overrange);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.rangeIndex, 9);
        EXPECT_EQ(d.sampleCounter, counter);
        EXPECT_EQ(d.triggerCount, counter);
        EXPECT_TRUE(board.dataTypeChanged(K14::SAMPLE_DATA));
    }
    // The other layout's length is refused.
    EXPECT_EQ(FastIO(Hex("0340 2C010000 80")), VRX_CORRUPT_MESSAGE);
    // Fast I/O messages answer no command, so none of them may reach the completion function.
    EXPECT_EQ(Completions::Take().size(), 0u);
}

// A connect record comes only as the reply to CONNECT: the board's own
// 11-byte SENDIO answer is a sample (trigger count, status, range,
// over-range, current).
TEST_F(K14Bench, AnElevenByteSampleIsNoConnectRecord)
{
    // A ring must exist here, or the later check for no pending samples would prove nothing.
    SetOutput(100);
    const VRX_Return done = AnswerSample(Hex("07000000 23 02 00 0000C03F"));
    EXPECT_EQ(done.error, VRX_SUCCESS);
    EXPECT_EQ(done.type, K14::SAMPLE_DATA);
    // With a null pointer the call just tells whether a connect record has been kept.
    EXPECT_FALSE(board.GetConnectRecord(nullptr));
    const Data d = Latest();
    EXPECT_EQ(d.triggerCount, 7u);
    // The short form carries no sample counter, so the trigger count of 7 serves as both.
    EXPECT_EQ(d.sampleCounter, 7u);
    EXPECT_EQ(d.status, 0x23);
    EXPECT_EQ(d.rangeIndex, 2);
    EXPECT_EQ(Packed(d.current), 1.5f);
    // The board's own samples do not enter the ring.
    EXPECT_EQ(board.PendingSamples(), 0u);

    // This reply is also 11 bytes long, so length cannot tell the two apart; the command being
    // answered decides. The sample kept before must come through unchanged.
    const VRX_Return connected =
        Answer([&] { return board.Connect(VRX_PRIORITY_NORMAL, &Completions::Record); }, Hex("00 06 01 02 53 04 05 01 00 00 06"));
    EXPECT_EQ(connected.type, VRXBoard::BOARD_CONNECT_DATA);
    EXPECT_TRUE(board.GetConnectRecord(nullptr));
    EXPECT_EQ(Packed(Latest().current), 1.5f);
}

// The status tells the connection as the board last reported it; the board
// always measures; the data record's status byte stands in bits 16-23.
TEST_F(K14Bench, StatusReflectsTheConnection)
{
    // Bit 0 is the connection, clear until a reply reports it.
    EXPECT_EQ(board.status() & 0x01, 0u);
    EXPECT_TRUE(board.isMeasuring());
    // The status byte at offset 16 is kept with bit 0 set, so 0xA0 shows up as 0xA1 in bits 16 to
    // 23.
    AnswerSample(Hex("00000000 00000000 01000000 01000000 A0 00 00 00000000"));
    EXPECT_EQ(board.status() & 0x01, 0x01u);
    EXPECT_EQ((board.status() >> 16) & 0xFF, 0xA1u);
    Reply(board.GetBoardConnectMessage(VRX_PRIORITY_NORMAL), Hex("00 06 01 02 53 04 05 01 00 00 06"), 0, 0x00);
    EXPECT_EQ(board.status() & 0x01, 0u);
    // INITIATE clears the latest record, so the 0xA0 part goes and bit 0 is what remains of the
    // status byte.
    Answer([&] { return board.Initiate(VRX_PRIORITY_NORMAL, &Completions::Record); });
    EXPECT_EQ((board.status() >> 16) & 0xFF, 0x01u);
}

// Follows the periodic bias read-back from its timer to the queue, then the records handed out for
// posting, a returned sample and the reset by INITIATE.
TEST_F(K14Bench, ReadBackAndPosting)
{
    board.SetHVUpdatePeriod(1);
    // The read-back is sent from ProcessDeviceActions once the period has passed, so the test
    // keeps calling it until a command is queued.
    ASSERT_TRUE(BoardTest::WaitFor([&] {
        board.ProcessDeviceActions();
        return carrier.OutCount() > 0;
    }));
    // Several read-backs may have been queued during the wait, so the period goes back to 0 before
    // the queue is emptied below.
    board.SetHVUpdatePeriod(0);
    // Take hands over the message, and the test deletes it.
    VRXLoopOutMessage* out = Take();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(last.command, K14::FETCH_EXTERNAL);
    EXPECT_EQ(last.priority, VRX_PRIORITY_LOW);
    // Nobody waits for the read-back: it goes out at low priority without a completion function.
    EXPECT_EQ(out->GetCallback(), nullptr);
    delete out;
    while ((out = Take()))
        delete out;

    // The sizes are those of the K14 records: 46 output, 72 calibration, 2 configuration, 68
    // value, 23 sample and 4 bias. These post successfully although no reply has come in yet; the
    // other three types are refused.
    struct Posted {
        int type;
        VRX_Error code;
        size_t size;
    } table[] = {{58, 0, 46}, {59, 0, 72}, {60, 0, 2}, {61, 0, 68}, {62, 0, 23}, {64, 0, 4},
                 {63, VRX_NOT_SUPPORTED, 0}, {65, VRX_NOT_SUPPORTED, 0}, {66, VRX_NOT_SUPPORTED, 0}};
    for (const Posted& p : table) {
        SCOPED_TRACE(p.type);
        std::vector<uint8_t> posted;
        EXPECT_EQ(Post(VRX_DataTypes(p.type), &posted), p.code);
        if (p.code == VRX_SUCCESS)
            EXPECT_EQ(posted.size(), p.size);
    }
    // A sample whose post failed is handed out again.
    SetOutput(10);
    // Counter 1 is below the ring's 10, so this sample waits in the ring to be posted.
    SampleCounted(1);
    std::vector<uint8_t> first;
    EXPECT_EQ(Post(K14::SAMPLE_DATA, &first), VRX_SUCCESS);
    DeviceData entry{};
    entry.type = K14::SAMPLE_DATA;
    // The type alone is enough to return the sample; the entry carries no data.
    EXPECT_EQ(board.returnDataByType(&entry), VRX_SUCCESS);
    std::vector<uint8_t> again;
    EXPECT_EQ(Post(K14::SAMPLE_DATA, &again), VRX_SUCCESS);
    EXPECT_EQ(again, first);
    // INITIATE empties the ring and the latest record.
    SampleCounted(2);
    // The sample counted 2 was both pending and the latest record, so the two checks below cover
    // both places.
    Answer([&] { return board.Initiate(VRX_PRIORITY_NORMAL, &Completions::Record); });
    EXPECT_EQ(board.PendingSamples(), 0u);
    EXPECT_EQ(Latest().sampleCounter, 0u);
}

namespace {

// Notes which handler was called and in what order. Returning true reports the record as handled.
struct K14Recorder : K14Application {
    std::vector<std::string> calls;
    bool ProcessData(K14::VRX_DataK14*) override { return Note("data"); }
    bool ProcessExternalBias(K14::VRX_ExternalBiasK14*) override { return Note("bias"); }
    bool ProcessBoardOutput(K14::VRX_OutputK14*) override { return Note("output"); }
    bool Note(const char* what)
    {
        calls.push_back(what);
        return true;
    }
};

} // namespace

// Sends three records that have handlers and one reading that has none, then calls the subscriber
// directly without a board.
TEST_F(K14Bench, TheSubscriberHearsOfEachRecord)
{
    K14Recorder subscriber;
    board.setApplicationSubscriber(&subscriber);
    SetOutput(0);
    AnswerSample(std::vector<uint8_t>(23, 0));
    Answer([&] { return board.GetExternalBias(VRX_PRIORITY_NORMAL, &Completions::Record); }, FloatBytes(2.0f));
    // Readings delivered only have no handler.
    Answer([&] { return board.GetCurrent(VRX_PRIORITY_NORMAL, &Completions::Record); }, FloatBytes(2.0f));
    // The subscriber is a local object and goes before the fixture's board does, so it is detached
    // first.
    board.setApplicationSubscriber(nullptr);
    // The whole list is compared, so a second call for one record or a call for the GetCurrent
    // reading would fail too.
    EXPECT_EQ(subscriber.calls, (std::vector<std::string>{"output", "data", "bias"}));
    uint8_t bias[4] = {};
    DeviceData entry{};
    entry.type = K14::EXTERNAL_BIAS_DATA;
    entry.opaque.length = 4;
    entry.opaque.bytes = reinterpret_cast<char*>(bias);
    // Here the return's data pointer leads to a DeviceData entry, not to the record bytes;
    // ProcessUpdates must find the bytes through the entry and choose the handler by type.
    VRX_Return update(VRX_SUCCESS, entry.type, &entry);
    EXPECT_TRUE(subscriber.ProcessUpdates(&update));
    EXPECT_EQ(subscriber.calls.back(), "bias");
}

// Feeds the K88 each of its records, checks the values kept and the lengths refused, and then
// tries to post them.
TEST(K88Records, RecordsAreKeptForReadersButNeverPosted)
{
    Bench<K88> bench;
    K88& b = bench.board;
    std::vector<uint8_t> sample(150, 0);
    // Offset 16 is the status byte, which status() returns from bit 16 up.
    sample[16] = 0x21;
    const std::vector<uint8_t> channel3 = FloatBytes(-3.5f);
    // The channel floats start at offset 22, so index 2 lies at 22 + 2 * 4 = 30, and 32 of them
    // end at byte 150.
    std::copy(channel3.begin(), channel3.end(), sample.begin() + 30);
    EXPECT_EQ(bench.AnswerSample(sample).type, K88::SAMPLE_DATA);
    K88::VRX_DataK88 data{};
    b.GetLatestData(&data);
    EXPECT_EQ(Packed(data.values[2]), -3.5f);
    EXPECT_EQ(b.ChannelValue(2), -3.5f);
    EXPECT_EQ(b.status() >> 16, 0x21u);

    // The period, range index and bias lie at offsets 0, 8 and 26 as in the K14's output, but this
    // record ends with byte28 and so has 29 bytes.
    const std::vector<uint8_t> output = Hex("0000803F 00000000 03 0000000000000000000000000000000000 9CFF 07");
    ASSERT_EQ(output.size(), 29u);
    EXPECT_EQ(bench.AnswerOutput(output).type, K88::OUTPUT_DATA);
    K88::VRX_OutputK88 kept{};
    b.GetLatestOutput(&kept);
    EXPECT_EQ(kept.integrationPeriod, 1.0f);
    EXPECT_EQ(kept.rangeIndex, 3);
    EXPECT_EQ(kept.externalBias, -100);
    EXPECT_EQ(kept.byte28, 7);
    EXPECT_EQ(bench.AnswerOutput(std::vector<uint8_t>(28, 0)).error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(bench.AnswerCalibration(std::vector<uint8_t>(387, 1)).type, K88::CALIBRATION_DATA);
    EXPECT_EQ(bench.AnswerCalibration(std::vector<uint8_t>(386, 1)).error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(bench.AnswerValue(std::vector<uint8_t>(68, 1)).type, K88::VALUE_DATA);
    EXPECT_EQ(bench.AnswerConfiguration(std::vector<uint8_t>(2, 1)).type, K88::CONFIGURATION_DATA);
    EXPECT_EQ(bench.AnswerSample(std::vector<uint8_t>(149, 0)).error, VRX_CORRUPT_MESSAGE);
    const VRX_Return bias =
        bench.Answer([&] { return b.GetExternalBias(VRX_PRIORITY_NORMAL, &Completions::Record); }, Hex("9CFF"));
    EXPECT_EQ(bias.type, K88::EXTERNAL_BIAS_DATA);
    int16_t biasValue = 0;
    std::memcpy(&biasValue, bias.data, sizeof biasValue); // it lies inside a packed record
    EXPECT_EQ(biasValue, -100);
    // Even after an output record the K88 has no ring, unlike the K14.
    EXPECT_FALSE(b.HasSampleRing());

    // Replies were accepted just before, and still no type may be marked as changed or be handed
    // out for posting.
    for (int type : {67, 68, 69, 70, 71, 73}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(bench.Post(VRX_DataTypes(type)), VRX_NOT_SUPPORTED);
        EXPECT_FALSE(b.dataTypeChanged(VRX_DataTypes(type)));
    }
}
