// The V17 board on the bench: acknowledged commands applied to its kept
// records, the shorter records of older firmware, the ring of buffered
// samples, scale factors and fast I/O records, the version key, preset
// parameters and its subscriber interface.
#include "IOBoardTestSupport.h"

#include "boards/V17/V17.h"
#include "boards/V17/V17Application.h"
#include "core/VersionCompatibility.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace IOBoardTest;

namespace {

using Data = V17::VRX_DataV17;
using Output = V17::VRX_OutputV17;

// Each test gets a fresh fixture and so a board without kept records. The helpers feed replies
// through the bench's Answer functions and read the result back through the board's own getters
// and posting path, so a test sees what a client of the board would see.
class V17Bench : public Bench<V17>, public ::testing::Test {
protected:
    // Reads a record back by posting it, so the posting path is checked along with the content.
    // The copy is made only when the length matches the struct; otherwise the expectation fails
    // and the caller compares against a zeroed record.
    template <class Record>
    Record Kept(VRX_DataTypes type)
    {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Post(type, &bytes), VRX_SUCCESS);
        Record record{};
        EXPECT_EQ(bytes.size(), sizeof record);
        if (bytes.size() == sizeof record)
            std::memcpy(&record, bytes.data(), sizeof record);
        return record;
    }
    Output LatestOutput()
    {
        Output output{};
        board.GetLatestOutput(&output);
        return output;
    }
    Data LatestData()
    {
        Data data{};
        board.GetLatestData(&data);
        return data;
    }
    // Starts from the latest output so that the other fields survive, then answers with the whole
    // record. The ASSERT leaves this helper alone, not the calling test, so a test goes on after a
    // failure here.
    void SetTriggerPoints(uint32_t points)
    {
        Output output = LatestOutput();
        output.period = 0.001f;
        output.triggerPoints = points;
        ASSERT_EQ(AnswerOutput(Bytes(output)).error, VRX_SUCCESS);
    }
    // Answers a sample request with a full-length record whose first analog input repeats the
    // number. The result is the completion's, which is a success whether or not the sample enters
    // the ring.
    VRX_Return SampleNumbered(uint32_t number)
    {
        Data sample{};
        sample.sampleNumber = number;
        sample.analogInputs[0] = float(number);
        return AnswerSample(Bytes(sample));
    }
};

} // namespace

// The cases share one board and run in table order, and many expect what an earlier case left
// behind: the mask case needs the 0x0A of "all digital", and "range of no input" needs the 3 set
// just before it. Inserting or moving a case changes the expected values after it.
TEST_F(V17Bench, AcknowledgedCommandsChangeTheKeptRecords)
{
    // Nonzero starting values make changes visible. All four digital bits are on so that switching
    // bit 1 off gives 0x0D, and the period of 0.5 differs from the 0.25 sent later, which shows
    // that an acknowledged period command leaves the kept period alone.
    Output start{};
    start.digitalOutputs = 0x0F;
    start.period = 0.5f;
    ASSERT_EQ(AnswerOutput(Bytes(start)).error, VRX_SUCCESS);
    V17::VRX_CalibrationV17 calibration{};
    // Twenty floats fill the 80-byte record, each with a different value, so a swapped or shifted
    // field would show in the byte comparison.
    for (int i = 0; i < 20; ++i)
        reinterpret_cast<float*>(&calibration)[i] = float(i) + 0.5f;

    // Each case pairs a command with the exact bytes it must send and a check of the kept records
    // after the acknowledgement. Multi-byte values go out low byte first: 2.5f is 0x40200000 and
    // travels as 0, 0, 0x20, 0x40, and the pulse train's 0x0102 as 2, 1. For the mask, bits
    // outside 0x13 stay and bits inside come from 0x05: 0x0A keeps 0x08 and gains 0x01, giving
    // 0x09.
    struct Case {
        const char* what;
        std::function<bool()> command;
        uint8_t code;
        std::vector<uint8_t> payload;
        std::function<void()> check;
    } cases[] = {
        {"calibrate", [&] { return board.SetCalibration(calibration, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::CALIBRATE, Bytes(calibration),
         [&] { EXPECT_EQ(Bytes(Kept<V17::VRX_CalibrationV17>(V17::CALIBRATION_DATA)), Bytes(calibration)); }},
        {"polarity on", [&] { return board.SetInputPolarity(2, 1, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::CONFIGURE_DIGITAL_POLARITY, {2, 1},
         [&] { EXPECT_EQ(Kept<V17::VRX_ConfigurationV17>(V17::CONFIGURATION_DATA).polarityMask, 0x04); }},
        {"polarity off", [&] { return board.SetInputPolarity(2, 0, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::CONFIGURE_DIGITAL_POLARITY, {2, 0},
         [&] { EXPECT_EQ(Kept<V17::VRX_ConfigurationV17>(V17::CONFIGURATION_DATA).polarityMask, 0x00); }},
        {"range", [&] { return board.SetRange(1, 3, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::CONFIGURE_RANGE, {1, 3},
         [&] { EXPECT_EQ(Kept<V17::VRX_ConfigurationV17>(V17::CONFIGURATION_DATA).ranges[1], 3); }},
        {"range of no input", [&] { return board.SetRange(2, 1, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::CONFIGURE_RANGE, {2, 1},
         [&] {
             // Index 2 lies past the two analog inputs. The command is still sent and acknowledged
             // with success, but neither kept range moves: input 0 has its initial 0 and input 1
             // the 3 from the case before.
             const auto configuration = Kept<V17::VRX_ConfigurationV17>(V17::CONFIGURATION_DATA);
             EXPECT_EQ(configuration.ranges[0], 0);
             EXPECT_EQ(configuration.ranges[1], 3);
         }},
        {"digital bit off", [&] { return board.SetDigital(1, 0, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::OUTPUT_DIGITAL, {1, 0}, [&] { EXPECT_EQ(LatestOutput().digitalOutputs, 0x0D); }},
        {"all digital", [&] { return board.SetDigital(4, 0x0A, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::OUTPUT_DIGITAL, {4, 0x0A}, [&] { EXPECT_EQ(LatestOutput().digitalOutputs, 0x0A); }},
        {"no such digital", [&] { return board.SetDigital(5, 1, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::OUTPUT_DIGITAL, {5, 1}, [&] { EXPECT_EQ(LatestOutput().digitalOutputs, 0x0A); }},
        {"mask", [&] { return board.SetDigitalMask(0x13, 0x05, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::OUTPUT_DIGITAL_MASK, {0x13, 0, 0, 0, 0x05, 0, 0, 0},
         [&] { EXPECT_EQ(LatestOutput().digitalOutputs, 0x09); }},
        {"voltage", [&] { return board.SetAnalog(1, 2.5f, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::OUTPUT_VOLTAGE, {1, 0, 0, 0x20, 0x40}, [&] { EXPECT_EQ(Packed(LatestOutput().analogOutputs[1]), 2.5f); }},
        {"voltage of no output", [&] { return board.SetAnalog(2, 9.0f, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::OUTPUT_VOLTAGE, {2, 0, 0, 0x10, 0x41},
         [&] { EXPECT_EQ(Packed(LatestOutput().analogOutputs[0]), 0.0f); EXPECT_EQ(Packed(LatestOutput().analogOutputs[1]), 2.5f); }},
        {"clear calibration", [&] { return board.ClearCalibration(VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::CALIBRATE_CLEAR, {0, 0}, [] {}},
        {"period", [&] { return board.SetPeriod(0.25f, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::CONFIGURE_PERIOD, {0, 0, 0x80, 0x3E}, [&] { EXPECT_EQ(Packed(LatestOutput().period), 0.5f); }},
        {"pulse train", [&] { return board.ConfigurePulseTrain(1, 0x0102, 0x0304, V17::V17PulseCount{{1, 2, 3, 4, 5, 6, 7, 8}}, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::CONFIGURE_PULSE_TRAIN, {1, 2, 1, 4, 3, 1, 2, 3, 4, 5, 6, 7, 8}, [] {}},
        {"pulse", [&] { return board.OutputPulseTrain(1, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::PULSE_TRAIN, {1, 0}, [] {}},
        {"board ramp", [&] { return board.ConfigureRamp(0, 1.0f, VRX_PRIORITY_NORMAL, &Completions::Record); },
         V17::CONFIGURE_RAMP, {0, 0, 0, 0x80, 0x3F}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Answer issues the command, replies to it and returns what the completion received, so
        // the kept records have been updated by the time check runs.
        const VRX_Return result = Answer(c.command);
        EXPECT_EQ(result.error, VRX_SUCCESS);
        // An acknowledgement without a payload hands the completion no data.
        EXPECT_EQ(result.data, nullptr);
        EXPECT_EQ(last.command, c.code);
        EXPECT_EQ(last.type, VRX_BOARD_SPECIFIC_MESSAGE);
        EXPECT_EQ(last.data, c.payload);
        c.check();
    }
}

// The requested 0x0F must not reach the kept output when the reply carries an error. The error
// code passes unchanged to the completion, and the output type is not marked as changed, so no
// client is told of a new record.
TEST_F(V17Bench, CommandRepliesWithAnErrorChangeNothing)
{
    const VRX_Return result =
        Answer([&] { return board.SetDigital(4, 0x0F, VRX_PRIORITY_NORMAL, &Completions::Record); }, {}, -113);
    EXPECT_EQ(result.error, -113);
    EXPECT_EQ(LatestOutput().digitalOutputs, 0);
    EXPECT_FALSE(board.dataTypeChanged(V17::OUTPUT_DATA));
}

TEST_F(V17Bench, TheTemperatureIsAFourByteReply)
{
    const VRX_Return good = Answer([&] { return board.GetTemperature(VRX_PRIORITY_NORMAL, &Completions::Record); },
                                   FloatBytes(31.5f));
    EXPECT_EQ(last.label, "FETCHTEMPERATURE");
    EXPECT_EQ(last.command, V17::FETCH_TEMPERATURE);
    EXPECT_EQ(good.type, VRX_FLOAT);
    // Stops the test before the dereference below if the reply brought no value.
    ASSERT_NE(good.data, nullptr);
    EXPECT_EQ(*static_cast<float*>(good.data), 31.5f);
    // Three bytes cannot hold a float, so the reply is refused instead of being read in part.
    const VRX_Return bad = Answer([&] { return board.GetTemperature(VRX_PRIORITY_NORMAL, &Completions::Record); },
                                  {1, 2, 3});
    EXPECT_EQ(bad.error, VRX_CORRUPT_MESSAGE);
    // Delivered, never posted.
    EXPECT_EQ(Post(VRX_FLOAT), VRX_NOT_SUPPORTED);
}

// Older firmware answers with the leading part of the output and
// configuration records; the rest of the kept record stays.
TEST_F(V17Bench, ShortRecordsFillTheLeadingBytes)
{
    // A different fill byte for each reply shows which one a kept byte came from. The full output
    // record has 45 bytes; the short one has 17 and ends right after the trigger points, so the
    // last 28 bytes must still be 0xEE.
    std::vector<uint8_t> whole(45, 0xEE);
    ASSERT_EQ(AnswerOutput(whole).error, VRX_SUCCESS);
    const VRX_Return shortOutput = AnswerOutput(std::vector<uint8_t>(17, 0x11));
    EXPECT_EQ(shortOutput.error, VRX_SUCCESS);
    EXPECT_EQ(shortOutput.type, V17::OUTPUT_DATA);
    const std::vector<uint8_t> kept = Bytes(LatestOutput());
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.begin() + 17), std::vector<uint8_t>(17, 0x11));
    EXPECT_EQ(std::vector<uint8_t>(kept.begin() + 17, kept.end()), std::vector<uint8_t>(28, 0xEE));

    // The configuration has 52 bytes in full and 16 in the short form. Byte 15 is the last one the
    // short reply overwrites and byte 16 the first one it leaves.
    ASSERT_EQ(AnswerConfiguration(std::vector<uint8_t>(52, 0x22)).error, VRX_SUCCESS);
    ASSERT_EQ(AnswerConfiguration(std::vector<uint8_t>(16, 0x01)).error, VRX_SUCCESS);
    const std::vector<uint8_t> configuration = Bytes(Kept<V17::VRX_ConfigurationV17>(V17::CONFIGURATION_DATA));
    EXPECT_EQ(configuration[15], 0x01);
    EXPECT_EQ(configuration[16], 0x22);

    // The lengths next to the two accepted ones are refused, so a reply must match one of them
    // exactly; a length in between is not taken as a partial record.
    for (size_t length : {16u, 18u, 44u, 46u})
        EXPECT_EQ(AnswerOutput(std::vector<uint8_t>(length, 0x33)).error, VRX_CORRUPT_MESSAGE) << length;
    for (size_t length : {15u, 17u, 51u, 53u})
        EXPECT_EQ(AnswerConfiguration(std::vector<uint8_t>(length, 0x33)).error, VRX_CORRUPT_MESSAGE) << length;
    // The refused replies were filled with 0x33. The 0x11 of the last accepted record shows that
    // the length is checked before anything is copied.
    EXPECT_EQ(Bytes(LatestOutput())[0], 0x11);
}

TEST_F(V17Bench, TheTriggerPointsSizeTheRing)
{
    // A ring needs at least 2 trigger points, and 0xFFFFFFFF gets none either. The ringless cases
    // come first, and no sample arrives in this test, so the changed flag can come only from the
    // ring: with one in place the sample type reports a change even while the ring is empty.
    struct Case {
        uint32_t points;
        bool ring;
    } cases[] = {{1, false}, {0, false}, {0xFFFFFFFF, false}, {100000, true}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        SetTriggerPoints(c.points);
        EXPECT_EQ(board.HasSampleRing(), c.ring);
        EXPECT_EQ(board.dataTypeChanged(V17::SAMPLE_DATA), c.ring);
    }
}

TEST_F(V17Bench, SamplesBelowTheTriggerPointsAreBufferedOnceInOrder)
{
    SetTriggerPoints(10);
    for (uint32_t number : {0u, 1u, 2u, 2u, 9u, 10u, 11u, 3u})
        EXPECT_EQ(SampleNumbered(number).error, VRX_SUCCESS);
    // 0 enters (nothing came before it), 2 once, 10 and 11 are not below
    // the trigger points, 3 is not newer than 11.
    std::vector<uint32_t> posted;
    std::vector<VRX_Error> codes;
    // Each post takes the oldest sample out of the ring. VRX_MORE_DATA means that others remain
    // and VRX_SUCCESS that this was the last, so both carry a sample; any other code ends the
    // loop. The fifth post finds the ring empty and gives VRX_NO_DATA.
    for (;;) {
        std::vector<uint8_t> bytes;
        const VRX_Error code = Post(V17::SAMPLE_DATA, &bytes);
        codes.push_back(code);
        if (code != VRX_MORE_DATA && code != VRX_SUCCESS)
            break;
        Data sample;
        std::memcpy(&sample, bytes.data(), sizeof sample);
        posted.push_back(sample.sampleNumber);
    }
    EXPECT_EQ(posted, (std::vector<uint32_t>{0, 1, 2, 9}));
    EXPECT_EQ(codes, (std::vector<VRX_Error>{VRX_MORE_DATA, VRX_MORE_DATA, VRX_MORE_DATA, VRX_SUCCESS, VRX_NO_DATA}));
    // The latest sample is the last one stored all the same.
    EXPECT_EQ(LatestData().sampleNumber, 3u);

    // The same trigger points keep the ring and what it holds; others make
    // a new, empty one.
    SampleNumbered(4);
    // Sample 4 was taken although 9 had been buffered earlier, because a sample is compared with
    // the latest one stored, which was 3. It is the one still pending when the same trigger points
    // arrive again.
    SetTriggerPoints(10);
    EXPECT_EQ(board.PendingSamples(), 1u);
    SetTriggerPoints(20);
    EXPECT_EQ(board.PendingSamples(), 0u);
    EXPECT_TRUE(board.HasSampleRing());
}

TEST_F(V17Bench, OlderFirmwaresSamplesAreTimedHereAndNotBuffered)
{
    SetTriggerPoints(100);
    // The 16-byte layout has the trigger count at offset 0, the status byte at 4 and the two
    // analog inputs as floats from 8. Bytes 5 to 7 stay zero.
    std::vector<uint8_t> older(16);
    const uint32_t trigger = 42;
    std::memcpy(older.data(), &trigger, 4);
    older[4] = 0x81; // status byte
    const float inputs[2] = {1.25f, -2.5f};
    std::memcpy(older.data() + 8, inputs, 8);
    const VRX_Return result = AnswerSample(older);
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(result.type, V17::SAMPLE_DATA);
    const Data data = LatestData();
    // The short record has a single counter, which fills both the sample number and the trigger
    // count. Although 42 is below the 100 trigger points and a ring exists, the sample stays out
    // of it.
    EXPECT_EQ(data.sampleNumber, 42u);
    EXPECT_EQ(data.triggerCount, 42u);
    EXPECT_EQ(data.status, 0x81);
    EXPECT_EQ(data.analogInputs[1], -2.5f);
    EXPECT_EQ(board.PendingSamples(), 0u);
    // The sample's status byte also appears in the board's status word, from bit 16 upwards.
    EXPECT_EQ(board.status() >> 16, 0x81u);

    // One byte less than the full 28, and an empty reply, are both refused and leave the kept
    // sample at 42.
    EXPECT_EQ(AnswerSample(std::vector<uint8_t>(27)).error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(AnswerSample({}).error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(LatestData().sampleNumber, 42u);
}

TEST_F(V17Bench, UnsolicitedSamplesAreStoredAndInitiateClearsThem)
{
    // The ring has to exist before the sample arrives, or there would be nothing pending for
    // Initiate to clear.
    SetTriggerPoints(100);
    Data sample{};
    sample.sampleNumber = 5;
    Unsolicited(Bytes(sample));
    EXPECT_EQ(LatestData().sampleNumber, 5u);
    EXPECT_EQ(board.PendingSamples(), 1u);

    // Initiate resets the latest sample to zeros and empties the ring but keeps the ring itself,
    // so the next acquisition can be buffered without a new output record.
    Answer([&] { return board.Initiate(VRX_PRIORITY_NORMAL, &Completions::Record); });
    EXPECT_EQ(LatestData().sampleNumber, 0u);
    EXPECT_EQ(board.PendingSamples(), 0u);
    EXPECT_TRUE(board.HasSampleRing());
}

TEST_F(V17Bench, ThePostingTable)
{
    // Every record gets its own fill byte and its full length. Left at 1, the trigger points would
    // read as 0x01010101; as zeros they leave the board without a ring, so the sample type posts
    // the latest sample.
    std::vector<uint8_t> output(45, 1);
    std::fill(output.begin() + 13, output.begin() + 17, 0); // no trigger points: no ring
    AnswerOutput(output);
    AnswerCalibration(std::vector<uint8_t>(80, 2));
    AnswerConfiguration(std::vector<uint8_t>(52, 3));
    AnswerValue(std::vector<uint8_t>(24, 4));
    AnswerSample(std::vector<uint8_t>(28, 5));
    struct Case {
        VRX_DataTypes type;
        size_t length;
    } cases[] = {{V17::OUTPUT_DATA, 45}, {V17::CALIBRATION_DATA, 80}, {V17::CONFIGURATION_DATA, 52},
                 {V17::VALUE_DATA, 24}, {V17::SAMPLE_DATA, 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // Asking clears the flag: the first call reports the change and the second finds none. A
        // caller that asks and then does not fetch the data has used up the notice.
        EXPECT_TRUE(board.dataTypeChanged(c.type));
        EXPECT_FALSE(board.dataTypeChanged(c.type));
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Post(c.type, &bytes), VRX_SUCCESS);
        EXPECT_EQ(bytes.size(), c.length);
        DeviceData entry{};
        entry.type = c.type;
        // Handing the data back marks the type as changed again, so the record is offered once
        // more.
        EXPECT_EQ(board.returnDataByType(&entry), VRX_SUCCESS);
        EXPECT_TRUE(board.dataTypeChanged(c.type));
    }
    DeviceData count{};
    // A type the table does not have is refused in both directions and is not reported as changed.
    count.type = VRX_DataTypes(32);
    EXPECT_EQ(board.dataByType(&count, nullptr), VRX_NOT_SUPPORTED);
    EXPECT_EQ(board.returnDataByType(&count), VRX_NOT_SUPPORTED);
    EXPECT_FALSE(board.dataTypeChanged(VRX_DataTypes(32)));
}

TEST_F(V17Bench, ScaleFactorsFollowTheRangeFullScaleAndPolarity)
{
    // The factor is the full scale of the input's range divided by 32768 for a bipolar range or
    // 65536 for a unipolar one. Bit 0 of the mask makes range 0 bipolar, so it gives 10 / 32768;
    // range 1 gives 5 / 65536.
    V17::VRX_ValueV17 value{};
    value.fullScale[0] = 10.0f;
    value.fullScale[1] = 5.0f;
    value.fullScale[2] = 0.0f;
    value.bipolarMask = 0x01;
    ASSERT_EQ(AnswerValue(Bytes(value)).error, VRX_SUCCESS);
    // Both inputs in range 0, bipolar.
    EXPECT_FLOAT_EQ(board.GetScaleFactor(0), 10.0f / 32768);

    struct Case {
        uint8_t range0, range1;
        float factor0, factor1;
    } cases[] = {
        {1, 0, 5.0f / 65536, 10.0f / 32768}, // range 1 is unipolar
        {2, 1, 5.0f / 65536, 5.0f / 65536},  // a full scale of 0 leaves the factor
        {5, 5, 5.0f / 65536, 5.0f / 65536},  // no such range: unchanged
    };
    // The order matters, since the second and third cases expect factors left by earlier ones. In
    // the second, input 0 selects range 2 with a full scale of 0 and keeps the 5 / 65536 of range
    // 1, while input 1 moves from range 0 to range 1.
    for (const Case& c : cases) {
        V17::VRX_ConfigurationV17 configuration{};
        configuration.ranges[0] = c.range0;
        configuration.ranges[1] = c.range1;
        ASSERT_EQ(AnswerConfiguration(Bytes(configuration)).error, VRX_SUCCESS);
        EXPECT_FLOAT_EQ(board.GetScaleFactor(0), c.factor0);
        EXPECT_FLOAT_EQ(board.GetScaleFactor(1), c.factor1);
    }
    // A range command recomputes them as well.
    Answer([&] { return board.SetRange(0, 0, VRX_PRIORITY_NORMAL, &Completions::Record); });
    EXPECT_FLOAT_EQ(board.GetScaleFactor(0), 10.0f / 32768);
}

TEST_F(V17Bench, FastIORecordsBecomeCalibratedSamples)
{
    // The conversion draws on the value, calibration and configuration records, so all three are
    // answered before the first fast I/O reply. Input 2 needs its gain of 1 set explicitly,
    // because the zeroed calibration would turn every reading into 0.
    V17::VRX_ValueV17 value{};
    value.fullScale[0] = 10.0f;
    value.bipolarMask = 0x01;
    AnswerValue(Bytes(value));
    V17::VRX_CalibrationV17 calibration{};
    calibration.inputGains[0] = 2.0f;   // input 1, range 0
    calibration.inputOffsets[0] = 0.5f;
    calibration.inputGains[1] = 1.0f;   // input 2, range 0
    V17::VRX_ConfigurationV17 configuration{};
    configuration.polarityMask = 0x0F;
    AnswerCalibration(Bytes(calibration));
    AnswerConfiguration(Bytes(configuration));

    // Builds the 12-byte fast I/O record: the number of conversions, one sum per analog input, a
    // byte with the digital inputs in its low half and the overrange bits in its high half, and
    // the status. The sums start at offsets 2 and 6, hence the byte-wise copies.
    auto record = [](uint16_t n, int32_t sum1, int32_t sum2, uint8_t raw, uint8_t status) {
        std::vector<uint8_t> bytes(12);
        std::memcpy(bytes.data(), &n, 2);
        std::memcpy(bytes.data() + 2, &sum1, 4);
        std::memcpy(bytes.data() + 6, &sum2, 4);
        bytes[10] = raw;
        bytes[11] = status;
        return bytes;
    };
    // Four conversions are averaged: the sums give 3277 and -16384. Input 1 is about 1.0 after
    // scaling, then has the offset 0.5 subtracted before the gain of 2 is applied, which gives
    // about 1.0 again; input 2 becomes -5.0. The byte 0x31 splits into digital inputs 1 and
    // overrange 3.
    const VRX_Return result = AnswerFastIO(record(4, 4 * 3277, -4 * 16384, 0x31, 0x07));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(result.type, V17::SAMPLE_DATA);
    Data data = LatestData();
    const float factor = 10.0f / 32768;
    EXPECT_FLOAT_EQ(data.analogInputs[0], (3277.0f * factor - 0.5f) * 2.0f);
    EXPECT_FLOAT_EQ(data.analogInputs[1], -16384.0f * factor);
    EXPECT_EQ(data.digitalInputs, 0x01); // polarity set: raw
    EXPECT_EQ(data.overrange, 0x03);
    EXPECT_EQ(data.status, 0x07);
    // The record carries no sample number, so the board object counts the samples itself, starting
    // at 1.
    EXPECT_EQ(data.sampleNumber, 1u);
    EXPECT_EQ(data.triggerCount, 1u);
    // This call also clears the flag, which the check after the reply without conversions relies
    // on.
    EXPECT_TRUE(board.dataTypeChanged(V17::SAMPLE_DATA));

    // No conversions: -401, only inputs, overrange and status change.
    const VRX_Return none = AnswerFastIO(record(0, 0, 0, 0x12, 0x09));
    EXPECT_EQ(none.error, VRX_NO_DATA);
    data = LatestData();
    EXPECT_EQ(data.digitalInputs, 0x02);
    EXPECT_EQ(data.overrange, 0x01);
    EXPECT_EQ(data.status, 0x09);
    EXPECT_EQ(data.sampleNumber, 1u);
    EXPECT_FLOAT_EQ(data.analogInputs[1], -16384.0f * factor);
    EXPECT_FALSE(board.dataTypeChanged(V17::SAMPLE_DATA));

    // One byte short of the 12-byte record.
    EXPECT_EQ(AnswerFastIO(std::vector<uint8_t>(11)).error, VRX_CORRUPT_MESSAGE);
    // Polarity clear: the input is reported inverted.
    configuration.polarityMask = 0x00;
    AnswerConfiguration(Bytes(configuration));
    // All four polarity bits are clear, so the low half of 0x01 is inverted within its four bits:
    // 0001 becomes 1110, or 0x0E.
    AnswerFastIO(record(1, 0, 0, 0x01, 0));
    EXPECT_EQ(LatestData().digitalInputs, 0x0E);
}

TEST_F(V17Bench, TheVariantLetterChoosesTheVersionKey)
{
    Answer([&] { return board.Connect(VRX_PRIORITY_NORMAL, &Completions::Record); },
           {0, 8, 1, 2, 'S', 4, 5, 1, 0, 0, 6});
    char path[] = "/tmp/tb-v17version-XXXXXX";
    // mkstemp creates the file and opens it. Only the unique name is needed, so the descriptor is
    // closed and the stream below writes through the path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // loader below reads a complete file.
    std::ofstream(path) << "<tlxcompatibility><version><devicetype boardType='211'><compatible>"
                           "<device>2.1S</device><fpga>5.4.6</fpga></compatible></devicetype>"
                           "</version></tlxcompatibility>";
    ASSERT_TRUE(VersionCompatibility::LoadVersionFilter(path));
    // The connect reply stays the same throughout the test, so the variant letter alone decides
    // the outcome: not listed before a value record has arrived, listed with 'c', which counts in
    // lower case too, and not listed again with 'B'.
    EXPECT_EQ(board.VerifyBoardVersion(), VRX_VERSION_NOT_LISTED);
    V17::VRX_ValueV17 value{};
    value.variant = 'c';
    AnswerValue(Bytes(value));
    EXPECT_EQ(board.VerifyBoardVersion(), VRX_VERSION_LISTED);
    value.variant = 'B';
    AnswerValue(Bytes(value));
    EXPECT_EQ(board.VerifyBoardVersion(), VRX_VERSION_NOT_LISTED);
    // The table belongs to VersionCompatibility and not to this fixture's board, so without this
    // it would stay loaded for the tests that follow.
    VersionCompatibility::DestroyVersionTable();
    std::remove(path);
}

TEST_F(V17Bench, ThePresetPeriodFollowsEveryConnect)
{
    // Nothing to send before a period is set.
    Answer([&] { return board.Connect(VRX_PRIORITY_NORMAL, &Completions::Record); },
           {0, 8, 1, 2, 'S', 4, 5, 1, 0, 0, 6});
    // Answer has already taken the connect request itself, so an empty queue means that no preset
    // message followed it.
    EXPECT_EQ(carrier.OutCount(), 0u);
    VRX_Return none;
    // Having nothing to send counts as success.
    EXPECT_TRUE(board.SendPresetParameters(&none));

    board.SetPresetAveragingPeriod(0.5f);
    float period = 0;
    EXPECT_TRUE(board.GetPresetAveragingPeriod(&period));
    EXPECT_EQ(period, 0.5f);
    // Setting the preset stores the value; the connect reply is what triggers the message carrying
    // it.
    Answer([&] { return board.Connect(VRX_PRIORITY_NORMAL, &Completions::Record); },
           {0, 8, 1, 2, 'S', 4, 5, 1, 0, 0, 6});
    VRXLoopOutMessage* preset = Take();
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(last.command, V17::CONFIGURE_PERIOD);
    EXPECT_EQ(last.label, "ConfigurePeriod");
    EXPECT_EQ(last.priority, VRX_PRIORITY_NORMAL);
    EXPECT_EQ(last.data, FloatBytes(0.5f));
    // No completion hears the answer to a preset message.
    EXPECT_EQ(preset->GetCallback(), nullptr);
    // The message was taken from the carrier and gets no reply here, so the test frees it.
    delete preset;
}

TEST_F(V17Bench, DataAvailableIsTheFlagAlone)
{
    // Both modes are tried because buffered mode is where a request to the board could follow; the
    // empty queue after it shows that none does.
    board.SetBufferedMode(false);
    board.SetDataAvailable(true);
    EXPECT_TRUE(board.GetDataAvailable());
    board.SetBufferedMode(true);
    board.SetDataAvailable(true);
    // No statistics request: the V17 keeps its samples in its own ring.
    EXPECT_EQ(carrier.OutCount(), 0u);
    board.SetBufferedMode(false);
    board.SetDataAvailable(false);
    EXPECT_FALSE(board.GetDataAvailable());
}

namespace {

// A subscriber that notes what it is given: the last temperature and the number of samples.
// Returning true from an override reports the item as handled.
class V17Page : public V17Application {
public:
    bool ProcessBoardTemperature(float* value) override
    {
        temperature = *value;
        return true;
    }
    bool ProcessData(V17::VRX_DataV17*) override { return ++data, true; }
    float temperature = 0;
    int data = 0;
};

} // namespace

TEST_F(V17Bench, ThePageHearsRecordsAndTheTemperature)
{
    // The page is a local that is destroyed before the fixture's board, so it has to be detached
    // again before the test ends.
    V17Page page;
    board.setApplicationSubscriber(&page);
    Answer([&] { return board.GetTemperature(VRX_PRIORITY_NORMAL, &Completions::Record); }, FloatBytes(21.0f));
    EXPECT_EQ(page.temperature, 21.0f);
    // The length alone makes this a valid sample; its content is all zeros.
    AnswerSample(std::vector<uint8_t>(28));
    EXPECT_EQ(page.data, 1);
    board.setApplicationSubscriber(nullptr);

    // Host updates carry no temperature; the records only with their length.
    float temperature = 5.0f;
    DeviceData entry{};
    entry.type = VRX_FLOAT;
    entry.opaque.length = 4;
    entry.opaque.bytes = reinterpret_cast<char*>(&temperature);
    VRX_Return update(VRX_SUCCESS, VRX_FLOAT, &entry);
    // The same page that took the temperature from the board declines it as a host update,
    // although the entry has the right type and four bytes.
    EXPECT_FALSE(page.ProcessUpdates(&update));
    std::vector<uint8_t> sample(28);
    entry.type = V17::SAMPLE_DATA;
    entry.opaque.bytes = reinterpret_cast<char*>(sample.data());
    // Both lengths are reported as handled, since the type is known, but only the 28-byte one
    // reaches ProcessData. With the sample heard from the board earlier, the count ends at 2.
    for (uint32_t length : {27u, 28u}) {
        entry.opaque.length = length;
        VRX_Return data(VRX_SUCCESS, V17::SAMPLE_DATA, &entry);
        EXPECT_TRUE(page.ProcessUpdates(&data));
    }
    EXPECT_EQ(page.data, 2);
}
