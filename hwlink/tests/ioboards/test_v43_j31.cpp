// Where the V43 and J31 boards differ from the V17: their records and
// acknowledged commands, their fast I/O records and the J31's buffering
// rule.
#include "IOBoardTestSupport.h"

#include "boards/J31/J31.h"
#include "boards/J31/J31Application.h"
#include "boards/V43/V43.h"
#include "boards/V43/V43Application.h"

using namespace IOBoardTest;

namespace {

// Drives a V43 or J31 board through a Bench that plays the controller's answers, then compares
// what the board sent with what it kept. Records are read back two ways: the GetLatest calls fill
// a struct, while Kept takes the bytes a Post delivers and lays them over a record type. The board
// holds its records between answers, so in several tests the order of table rows and checks is
// part of the expectation. Change flags and sample rings are followed the same way, as a query can
// alter what the next one sees.
template <class Board, class Record>
Record Kept(Bench<Board>& bench, VRX_DataTypes type)
{
    std::vector<uint8_t> bytes;
    EXPECT_EQ(bench.Post(type, &bytes), VRX_SUCCESS);
    // Zero-filled, so a post of the wrong length yields an all-zero record rather than
    // indeterminate bytes.
    Record record{};
    EXPECT_EQ(bytes.size(), sizeof record);
    // EXPECT_EQ reports a wrong size but lets the function go on, so the copy needs its own guard
    // against reading past a short vector.
    if (bytes.size() == sizeof record)
        std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// Returns a snapshot by value, so a later command cannot alter an output that a test is already
// comparing.
V43::VRX_OutputV43 OutputOf(const V43& board)
{
    V43::VRX_OutputV43 output{};
    board.GetLatestOutput(&output);
    return output;
}

} // namespace

// The rows build on each other: digital, analog3 and polarity are the whole state expected after
// that row, not the change it makes. Digital number 8 addresses all eight outputs at once, so its
// value is a bit pattern. Number 9 is still sent and acknowledged but leaves the kept outputs at
// 0x5A. Reordering or removing a row changes the expected values of those after it.
TEST(V43Board, AcknowledgedCommandsOnEightChannels)
{
    Bench<V43> bench;
    V43& board = bench.board;
    struct Case {
        const char* what;
        std::function<bool()> command;
        // Numbers wider than a byte travel low byte first: the mask 0x1F0 becomes F0 01 00 00, and
        // 2.5f, which is 0x40200000, becomes 00 00 20 40.
        std::vector<uint8_t> payload;
        // The mask row gives (0x5A & ~0xF0) | (0xFF & 0xF0) = 0x0A | 0xF0 = 0xFA. Bit 8 of the
        // mask goes out on the wire but has no place in the eight-bit record.
        uint8_t digital;
        // Only voltage 3 is watched, so the write to number 8 must leave it at 2.5; that row shows
        // an index past the last channel does not disturb this one.
        float analog3;
        uint8_t polarity;
    } cases[] = {
        {"digital 7 on", [&] { return board.SetDigital(7, 1, VRX_PRIORITY_NORMAL, &Completions::Record); }, {7, 1}, 0x80, 0, 0},
        {"all digital", [&] { return board.SetDigital(8, 0x5A, VRX_PRIORITY_NORMAL, &Completions::Record); }, {8, 0x5A}, 0x5A, 0, 0},
        {"no such digital", [&] { return board.SetDigital(9, 1, VRX_PRIORITY_NORMAL, &Completions::Record); }, {9, 1}, 0x5A, 0, 0},
        {"mask", [&] { return board.SetDigitalMask(0x1F0, 0xFF, VRX_PRIORITY_NORMAL, &Completions::Record); },
         {0xF0, 1, 0, 0, 0xFF, 0, 0, 0}, 0xFA, 0, 0},
        {"voltage 3", [&] { return board.SetAnalog(3, 2.5f, VRX_PRIORITY_NORMAL, &Completions::Record); },
         {3, 0, 0, 0x20, 0x40}, 0xFA, 2.5f, 0},
        {"voltage 8", [&] { return board.SetAnalog(8, 1.0f, VRX_PRIORITY_NORMAL, &Completions::Record); },
         {8, 0, 0, 0x80, 0x3F}, 0xFA, 2.5f, 0},
        {"polarity 6", [&] { return board.SetInputPolarity(6, 1, VRX_PRIORITY_NORMAL, &Completions::Record); },
         {6, 1}, 0xFA, 2.5f, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the command and acknowledges it; the record may only be compared afterwards,
        // because the acknowledgement is what the kept values are tested against.
        EXPECT_EQ(bench.Answer(c.command).error, VRX_SUCCESS);
        EXPECT_EQ(bench.last.data, c.payload);
        const V43::VRX_OutputV43 output = OutputOf(board);
        EXPECT_EQ(output.digitalOutputs, c.digital);
        EXPECT_EQ(Packed(output.analogOutputs[3]), c.analog3);
        EXPECT_EQ((Kept<V43, V43::VRX_ConfigurationV43>(bench, V43::CONFIGURATION_DATA).polarityMask), c.polarity);
    }
    // The payload is the whole 128-byte record with no channel number in front, and the gain of
    // the last channel must survive into the kept copy.
    V43::VRX_CalibrationV43 calibration{};
    calibration.inputGains[7] = 3.0f;
    EXPECT_EQ(bench.Answer([&] { return board.SetCalibration(calibration, VRX_PRIORITY_NORMAL, &Completions::Record); }).error,
              VRX_SUCCESS);
    EXPECT_EQ(bench.last.data.size(), 128u);
    EXPECT_EQ((Kept<V43, V43::VRX_CalibrationV43>(bench, V43::CALIBRATION_DATA).inputGains[7]), 3.0f);
}

// Each reply is accepted at exactly one length here, and the same length must come out again when
// the record is posted. The sample is the exception, with a second, shorter form tested after the
// loop.
TEST(V43Board, RecordsOfItsOwnSizes)
{
    Bench<V43> bench;
    // Before any reply has arrived the period reads -1, not zero.
    EXPECT_EQ(Packed(OutputOf(bench.board).period), -1.0f);
    struct Case {
        const char* what;
        std::function<VRX_Return(const std::vector<uint8_t>&)> reply;
        size_t size;
        VRX_DataTypes type;
    } cases[] = {
        {"output", [&](const std::vector<uint8_t>& p) { return bench.AnswerOutput(p); }, 69, V43::OUTPUT_DATA},
        {"value", [&](const std::vector<uint8_t>& p) { return bench.AnswerValue(p); }, 12, V43::VALUE_DATA},
        {"calibration", [&](const std::vector<uint8_t>& p) { return bench.AnswerCalibration(p); }, 128, V43::CALIBRATION_DATA},
        {"configuration", [&](const std::vector<uint8_t>& p) { return bench.AnswerConfiguration(p); }, 29, V43::CONFIGURATION_DATA},
        {"sample", [&](const std::vector<uint8_t>& p) { return bench.AnswerSample(p); }, 52, V43::SAMPLE_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One byte too few and one too many are both refused, so a size check that only tests for
        // a minimum would fail here.
        EXPECT_EQ(c.reply(std::vector<uint8_t>(c.size - 1)).error, VRX_CORRUPT_MESSAGE);
        EXPECT_EQ(c.reply(std::vector<uint8_t>(c.size + 1)).error, VRX_CORRUPT_MESSAGE);
        // The good reply comes after the two bad ones, which also shows that a refused record does
        // not block the next.
        const VRX_Return good = c.reply(std::vector<uint8_t>(c.size, 0));
        EXPECT_EQ(good.error, VRX_SUCCESS);
        EXPECT_EQ(good.type, c.type);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(bench.Post(c.type, &bytes), VRX_SUCCESS);
        EXPECT_EQ(bytes.size(), c.size);
    }
    // Older firmware's 40-byte sample fills bytes 12 on.
    std::vector<uint8_t> older(40, 0);
    // Byte 0 of the short form lands at 12 + 0 and byte 6 at 12 + 6 = 18. The sample number is
    // expected to take the same value as the trigger count, 17.
    older[0] = 17; // trigger count
    older[6] = 0x3C; // digital inputs (record byte 18)
    EXPECT_EQ(bench.AnswerSample(older).error, VRX_SUCCESS);
    V43::VRX_DataV43 data{};
    bench.board.GetLatestData(&data);
    EXPECT_EQ(data.sampleNumber, 17u);
    EXPECT_EQ(data.digitalInputs, 0x3C);
}

// A fast record holds sums and a conversion count, and the board must divide one by the other. The
// three records are sent in order because the counters and change flag checked after each depend
// on those before.
TEST(V43Board, FastIORecordsCarryTheirOwnTimeAndAverages)
{
    Bench<V43> bench;
    V43::VRX_ConfigurationV43 configuration{};
    configuration.polarityMask = 0x0F;
    // The polarity has to be in place before the first fast record, as it is applied to the raw
    // inputs of that record: 0x01 ^ 0x0F = 0x0E.
    bench.AnswerConfiguration(Bytes(configuration));
    // Builds a 46-byte record: a 14-byte head, then eight four-byte sums. The count n sits at
    // bytes 2 and 3, the flags at byte 5, the seconds at 6 and the nanoseconds at 10.
    auto record = [](uint16_t n, uint8_t flags, float sum) {
        std::vector<uint8_t> bytes(46, 0);
        bytes[0] = 0x05;
        bytes[1] = 0x01; // raw digital inputs
        std::memcpy(bytes.data() + 2, &n, 2);
        bytes[4] = 0x80;
        bytes[5] = flags;
        const uint32_t seconds = 12, nanoseconds = 3000;
        std::memcpy(bytes.data() + 6, &seconds, 4);
        std::memcpy(bytes.data() + 10, &nanoseconds, 4);
        // All eight channels get the same sum, so any one of them can stand for the rest in the
        // checks.
        for (int i = 0; i < 8; ++i)
            std::memcpy(bytes.data() + 14 + 4 * i, &sum, 4);
        return bytes;
    };
    EXPECT_EQ(bench.AnswerFastIO(record(4, 0, 10.0f)).type, V43::SAMPLE_DATA);
    V43::VRX_DataV43 data{};
    bench.board.GetLatestData(&data);
    EXPECT_EQ(data.digitalInputs, 0x0E); // a set polarity bit inverts
    EXPECT_EQ(data.overrange, 0x80);
    EXPECT_EQ(data.status, 0x05);
    EXPECT_EQ(data.seconds, 12u);
    EXPECT_EQ(data.nanoseconds, 3000u);
    EXPECT_EQ(data.sampleNumber, 1u);
    // 10.0 summed over 4 conversions is 2.5.
    EXPECT_EQ(data.analogInputs[7], 2.5f);
    EXPECT_TRUE(bench.board.dataTypeChanged(V43::SAMPLE_DATA));

    // Flags bit 1: ignored entirely.
    EXPECT_EQ(bench.AnswerFastIO(record(2, 0x02, 99.0f)).error, VRX_SUCCESS);
    bench.board.GetLatestData(&data);
    EXPECT_EQ(data.sampleNumber, 1u);
    EXPECT_EQ(data.analogInputs[0], 2.5f);
    // False only because the query after the first record reset the flag and the ignored record
    // did not raise it again.
    EXPECT_FALSE(bench.board.dataTypeChanged(V43::SAMPLE_DATA));

    // No conversions: counters and time move on, the values stay.
    bench.AnswerFastIO(record(0, 0, 99.0f));
    bench.board.GetLatestData(&data);
    // The number is 2, not 3, since the ignored record was not counted. With n at 0 there is
    // nothing to divide by, so the sum of 99 must not reach the values.
    EXPECT_EQ(data.sampleNumber, 2u);
    EXPECT_EQ(data.triggerCount, 2u);
    EXPECT_EQ(data.analogInputs[0], 2.5f);
    EXPECT_TRUE(bench.board.dataTypeChanged(V43::SAMPLE_DATA));

    EXPECT_EQ(bench.AnswerFastIO(std::vector<uint8_t>(45)).error, VRX_CORRUPT_MESSAGE);
}

// A usable trigger point count gives the board a sample ring, and 0xFFFFFFFF takes it away again.
TEST(V43Board, TheRingFollowsOutputBytes37To40)
{
    Bench<V43> bench;
    V43::VRX_OutputV43 output{};
    output.triggerPoints = 3;
    bench.AnswerOutput(Bytes(output));
    EXPECT_TRUE(bench.board.HasSampleRing());
    for (uint32_t number : {1u, 2u, 3u}) {
        V43::VRX_DataV43 sample{};
        sample.sampleNumber = number;
        bench.AnswerSample(Bytes(sample));
    }
    // Three samples against 3 trigger points leave two pending, one short of the points; the J31
    // test with 10 points expects all ten.
    EXPECT_EQ(bench.board.PendingSamples(), 2u);
    output.triggerPoints = 0xFFFFFFFF;
    bench.AnswerOutput(Bytes(output));
    EXPECT_FALSE(bench.board.HasSampleRing());
}

// Compares a record before and after each command and names the span of bytes that moved, which
// pins down both the probe's block and its place in the record.
TEST(J31Board, AcknowledgedCommandsChangeTheirProbesBlock)
{
    Bench<J31> bench;
    J31& board = bench.board;
    J31::VRX_J31Parameters field{};
    // Each block gets its own fill byte, so writing the wrong one over an earlier one still shows
    // up as a difference.
    std::memset(field.bytes, 0xA1, sizeof field.bytes);
    J31::VRX_J31ProbeParameters probe{};
    std::memset(probe.bytes, 0xB2, sizeof probe.bytes);
    J31::VRX_J31TempParameters temperature{};
    std::memset(temperature.bytes, 0xC3, sizeof temperature.bytes);
    J31::VRX_J31PIDParameters pid{};
    std::memset(pid.bytes, 0xD4, sizeof pid.bytes);

    auto calibration = [&] { return Bytes(Kept<J31, J31::VRX_CalibrationJ31>(bench, J31::CALIBRATION_DATA)); };
    auto configuration = [&] { return Bytes(Kept<J31, J31::VRX_ConfigurationJ31>(bench, J31::CONFIGURATION_DATA)); };
    // Gives the first differing index and one past the last, or {0, 0} when the records are equal.
    // Equal bytes inside the span go unnoticed, and both vectors must have the same length.
    auto changed = [](const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
        std::vector<size_t> at;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i])
                at.push_back(i);
        return at.empty() ? std::make_pair(size_t(0), size_t(0)) : std::make_pair(at.front(), at.back() + 1);
    };
    // Block payloads are one byte for the probe number plus the block: 49 = 1 + 48, 29 = 1 + 28,
    // 13 = 1 + 12 and 37 = 1 + 36. Probe 1's field block starts at 96, so its temperature block
    // starts at 96 + 48 + 28 = 172. For the period, -1.0f is 00 00 80 BF and 0.25f is 00 00 80 3E,
    // so only byte 3 differs.
    struct Case {
        const char* what;
        std::function<bool()> command;
        size_t payload;
        // Selects which of the two records is compared; a {0, 0} row says nothing about the other
        // one.
        bool ofCalibration;
        std::pair<size_t, size_t> bytes; // the record bytes that change
    } cases[] = {
        {"field calibration 1", [&] { return board.SetJ31Calibration(1, field, VRX_PRIORITY_NORMAL, &Completions::Record); }, 49, true, {96, 144}},
        {"probe calibration 0", [&] { return board.SetProbeCalibration(0, probe, VRX_PRIORITY_NORMAL, &Completions::Record); }, 29, true, {48, 76}},
        {"temperature calibration 1", [&] { return board.SetTempCalibration(1, temperature, VRX_PRIORITY_NORMAL, &Completions::Record); }, 13, true, {172, 184}},
        {"probe 2 changes nothing", [&] { return board.SetJ31Calibration(2, field, VRX_PRIORITY_NORMAL, &Completions::Record); }, 49, true, {0, 0}},
        {"period", [&] { return board.SetPeriod(0.25f, VRX_PRIORITY_NORMAL, &Completions::Record); }, 4, false, {3, 4}}, // from -1
        {"range 1", [&] { return board.SetRange(1, 1, VRX_PRIORITY_NORMAL, &Completions::Record); }, 2, false, {53, 54}},
        {"mode 0", [&] { return board.SetMode(0, 5, VRX_PRIORITY_NORMAL, &Completions::Record); }, 2, false, {10, 11}},
        {"pid 1", [&] { return board.SetPIDConfiguration(1, pid, VRX_PRIORITY_NORMAL, &Completions::Record); }, 37, false, {56, 92}},
        {"configuration", [&] { return board.SetConfiguration(0, 0x01020304, 9, VRX_PRIORITY_NORMAL, &Completions::Record); }, 6, false, {0, 0}},
        {"defaults", [&] { return board.SetDefaults(1, VRX_PRIORITY_NORMAL, &Completions::Record); }, 2, true, {0, 0}},
        {"save", [&] { return board.SaveSettings(VRX_PRIORITY_NORMAL, &Completions::Record); }, 2, true, {0, 0}},
        {"recall", [&] { return board.RecallSettings(VRX_PRIORITY_NORMAL, &Completions::Record); }, 2, false, {0, 0}},
        {"temperature correction", [&] { return board.SetTempCorrection(true, VRX_PRIORITY_NORMAL, &Completions::Record); }, 2, false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each row, as earlier rows have already changed the record.
        const std::vector<uint8_t> before = c.ofCalibration ? calibration() : configuration();
        EXPECT_EQ(bench.Answer(c.command).error, VRX_SUCCESS);
        EXPECT_EQ(bench.last.data.size(), c.payload);
        const std::vector<uint8_t> after = c.ofCalibration ? calibration() : configuration();
        EXPECT_EQ(changed(before, after), c.bytes);
    }
    // The outputs are not kept, only flagged.
    EXPECT_TRUE(board.dataTypeChanged(J31::CONFIGURATION_DATA));
    EXPECT_FALSE(board.dataTypeChanged(J31::OUTPUT_DATA));
    bench.Answer([&] { return board.SetFieldCommand(1, 2.0f, VRX_PRIORITY_NORMAL, &Completions::Record); });
    EXPECT_EQ(bench.last.data, (std::vector<uint8_t>{1, 0, 0, 0, 0x40}));
    // The query resets the flag, so the second expectation after SetAnalog needs that command to
    // raise it again.
    EXPECT_TRUE(board.dataTypeChanged(J31::OUTPUT_DATA));
    bench.Answer([&] { return board.SetAnalog(0, 1.0f, VRX_PRIORITY_NORMAL, &Completions::Record); });
    EXPECT_EQ(bench.last.command, J31::OUTPUT_VOLTAGE);
    EXPECT_TRUE(board.dataTypeChanged(J31::OUTPUT_DATA));
}

// Twelve samples numbered 0 to 11 are sent and 1 to 10 are kept, so the sample numbered exactly at
// the trigger points is included.
TEST(J31Board, SamplesUpToTheTriggerPointsAreBuffered)
{
    Bench<J31> bench;
    J31::VRX_OutputJ31 output{};
    output.triggerPoints = 10;
    bench.AnswerOutput(Bytes(output));
    // Fatal, because the pending count below means nothing without a ring.
    ASSERT_TRUE(bench.board.HasSampleRing());
    for (uint32_t number = 0; number <= 11; ++number) {
        J31::VRX_DataJ31 sample{};
        sample.sampleNumber = number;
        EXPECT_EQ(bench.AnswerSample(Bytes(sample)).error, VRX_SUCCESS);
    }
    // 0 is not newer than the empty record's 0; 11 is above the points.
    EXPECT_EQ(bench.board.PendingSamples(), 10u);
    std::vector<uint8_t> bytes;
    // VRX_MORE_DATA tells the caller that further samples wait. The oldest comes first: byte 8 is
    // the low byte of its sample number, 1.
    EXPECT_EQ(bench.Post(J31::SAMPLE_DATA, &bytes), VRX_MORE_DATA);
    EXPECT_EQ(bytes[8], 1);
}

// The J31's fast record is 14 + 10 * 4 = 54 bytes and carries the mode where the V43 has its
// digital inputs.
TEST(J31Board, FastIORecordsAndOlderSamples)
{
    Bench<J31> bench;
    auto record = [](uint16_t n, uint8_t flags, float first) {
        std::vector<uint8_t> bytes(54, 0);
        bytes[0] = 0x11;
        bytes[1] = 0x03; // mode
        std::memcpy(bytes.data() + 2, &n, 2);
        bytes[4] = 0x22;
        bytes[5] = flags;
        bytes[6] = 7; // seconds
        // Ten rising values show the order: the first goes to dac[0] and the tenth, 1 + 9 = 10, to
        // analogInputs[5]. With n at 1 the sums equal the averages.
        for (int i = 0; i < 10; ++i) {
            const float value = first + float(i);
            std::memcpy(bytes.data() + 14 + 4 * i, &value, 4);
        }
        return bytes;
    };
    bench.AnswerFastIO(record(1, 0, 1.0f));
    J31::VRX_DataJ31 data{};
    bench.board.GetLatestData(&data);
    EXPECT_EQ(data.status, 0x11);
    EXPECT_EQ(data.mode, 0x03);
    EXPECT_EQ(data.overrange, 0x22);
    EXPECT_EQ(data.seconds, 7u);
    EXPECT_EQ(data.dac[0], 1.0f);
    EXPECT_EQ(data.analogInputs[5], 10.0f);

    // Without conversions the sample number still advances while the values stay; the record after
    // it, with flag 0x02, moves neither.
    bench.AnswerFastIO(record(0, 0, 50.0f));
    bench.board.GetLatestData(&data);
    EXPECT_EQ(data.sampleNumber, 2u);
    EXPECT_EQ(data.analogInputs[5], 10.0f);
    bench.AnswerFastIO(record(1, 0x02, 50.0f));
    bench.board.GetLatestData(&data);
    EXPECT_EQ(data.sampleNumber, 2u);
    EXPECT_EQ(bench.AnswerFastIO(std::vector<uint8_t>(53)).error, VRX_CORRUPT_MESSAGE);

    // A 48-byte sample is accepted as well, its first byte giving the sample number, while 59
    // bytes is refused.
    std::vector<uint8_t> older(48, 0);
    older[0] = 33;
    EXPECT_EQ(bench.AnswerSample(older).error, VRX_SUCCESS);
    bench.board.GetLatestData(&data);
    EXPECT_EQ(data.sampleNumber, 33u);
    EXPECT_EQ(bench.AnswerSample(std::vector<uint8_t>(59)).error, VRX_CORRUPT_MESSAGE);
}

// The averaging period is set in advance and leaves only when the preset parameters are sent, as a
// command holding nothing but the float.
TEST(J31Board, ThePresetPeriodTravelsAsItsOwnCommand)
{
    Bench<J31> bench;
    bench.board.SetPresetAveragingPeriod(2.0f);
    EXPECT_TRUE(bench.board.SendPresetParameters());
    // Take hands the message over and the test has to delete it; its contents are read from
    // bench.last.
    VRXLoopOutMessage* preset = bench.Take();
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(bench.last.command, J31::CONFIGURE_PERIOD);
    EXPECT_EQ(bench.last.label, "ConfigurePeriod");
    EXPECT_EQ(bench.last.data, FloatBytes(2.0f));
    delete preset;
    // The temperature has its own code on this board.
    const VRX_Return temperature = bench.Answer(
        [&] { return bench.board.GetTemperature(VRX_PRIORITY_NORMAL, &Completions::Record); }, FloatBytes(40.0f));
    EXPECT_EQ(bench.last.command, J31::FETCH_TEMPERATURE);
    EXPECT_EQ(temperature.type, VRX_FLOAT);
}

namespace {

// Copies the period out during the call, so the test need not hold on to the record pointer
// afterwards.
class J31Page : public J31Application {
public:
    bool ProcessConfiguration(J31::VRX_ConfigurationJ31* configuration) override
    {
        period = configuration->period;
        return true;
    }
    // Starts at 0, so 0.125 can only have come through the handler.
    float period = 0;
};

} // namespace

TEST(J31Board, ThePageHearsItsRecords)
{
    Bench<J31> bench;
    J31Page page;
    bench.board.setApplicationSubscriber(&page);
    J31::VRX_ConfigurationJ31 configuration{};
    configuration.period = 0.125f;
    bench.AnswerConfiguration(Bytes(configuration));
    EXPECT_EQ(page.period, 0.125f);
    // The page is declared after the bench and so is destroyed first; the board must not be left
    // pointing at it.
    bench.board.setApplicationSubscriber(nullptr);
}
