// The J61 field-probe board: every command pair against the fake controller,
// its records and both SENDIO forms from golden bytes, the conversion
// factors, the fast I/O record with its temperature compensation (values
// worked out by hand), the ring of buffered samples, the acknowledged
// calibration and range, and its subscriber interface.
#include "IOBoardTestSupport.h"

#include "tests/support/ModelCommandPairs.h"

#include "boards/J61/J61.h"
#include "boards/J61/J61Application.h"
#include "boards/J61/J61Channel.h"

#include <string>

using namespace IOBoardTest;

namespace {

using PairTest::Hex;
using Data = J61::VRX_DataJ61;

class J61Bench : public Bench<J61>, public ::testing::Test {
protected:
    Data LatestData()
    {
        Data data{};
        board.GetLatestData(&data);
        return data;
    }
    J61::VRX_ConfigurationJ61 Configuration()
    {
        J61::VRX_ConfigurationJ61 configuration{};
        board.CopyRecord(J61::CONFIGURATION_DATA, &configuration, sizeof configuration);
        return configuration;
    }
    // A fast I/O record: summed samples n, the two sums, flags and status.
    VRX_Return FastIO(uint16_t n, int32_t sum1, int32_t sum2, uint8_t flags = 0, uint8_t status = 0x11)
    {
        J61::FastIO record{n, {sum1, sum2}, flags, status};
        return AnswerFastIO(Bytes(record));
    }
    void SetBufferedCount(uint32_t count)
    {
        J61::VRX_OutputJ61 output{0.5f, count};
        AnswerOutput(Bytes(output));
    }
    VRX_Return SampleNumbered(uint32_t number)
    {
        Data sample{};
        sample.sampleNumber = number;
        return AnswerSample(Bytes(sample));
    }
};

} // namespace

TEST(J61Commands, EveryPairSendsItsCodePayloadAndLabel)
{
    PairTest::Rig<J61> rig;
    ASSERT_TRUE(rig.Start());
    J61& b = *rig.board;
    J61::VRX_CalibrationJ61 calibration{};
    std::memset(&calibration, 0x33, sizeof calibration);
    using P = VRXMessagePriority;
    using C = VRXCompletionFunction;
    using R = VRX_Return*;
    PairTest::RunPairs(rig, {
        {"SetCalibration", [&](P p, C c) { return b.SetCalibration(calibration, p, c); },
         [&](R r) { return b.SetCalibration(calibration, r); }, 1, "CALIBRATE", Bytes(calibration), {},
         VRX_NO_DATA_TYPE},
        {"SetPeriod", [&](P p, C c) { return b.SetPeriod(0.5f, p, c); }, [&](R r) { return b.SetPeriod(0.5f, r); },
         2, "ConfigurePeriod", FloatBytes(0.5f), {}, VRX_NO_DATA_TYPE},
        {"SetRange", [&](P p, C c) { return b.SetRange(1, 1, p, c); }, [&](R r) { return b.SetRange(1, 1, r); },
         3, "CONFIGURERANGE", {1, 1}, {}, VRX_NO_DATA_TYPE},
        {"GetTemperature", [&](P p, C c) { return b.GetTemperature(p, c); },
         [&](R r) { return b.GetTemperature(r); }, 4, "FETCHTEMPERATURE", {0, 0}, FloatBytes(24.5f), VRX_FLOAT},
        {"ClearCalibration", [&](P p, C c) { return b.ClearCalibration(p, c); },
         [&](R r) { return b.ClearCalibration(r); }, 5, "CALIBRATECLEAR", {0, 0}, {}, VRX_NO_DATA_TYPE},
    });
    PairTest::RunPairs(rig, PairTest::RecordReads(b, {J61::OUTPUT_DATA, 8}, {J61::VALUE_DATA, 9},
                                                  {J61::CALIBRATION_DATA, 86}, {J61::CONFIGURATION_DATA, 2},
                                                  {J61::SAMPLE_DATA, 26}));
    EXPECT_EQ(b.Temperature(), 24.5f);
}

TEST_F(J61Bench, RecordsAndSamplesDecodeFromGoldenBytes)
{
    J61::VRX_OutputJ61 output{};
    board.GetLatestOutput(&output);
    EXPECT_EQ(output.period, -1.0f);

    EXPECT_EQ(AnswerOutput(Hex("0000003F 64000000")).type, J61::OUTPUT_DATA);
    board.GetLatestOutput(&output);
    EXPECT_EQ(output.period, 0.5f);
    EXPECT_EQ(output.bufferedSamples, 100u);
    EXPECT_EQ(board.SampleRingCapacity(), 100u);

    EXPECT_EQ(AnswerValue(Hex("41 0000803F 00000040")).type, J61::VALUE_DATA);
    J61::VRX_ValueJ61 value{};
    ASSERT_TRUE(board.CopyRecord(J61::VALUE_DATA, &value, sizeof value));
    EXPECT_EQ(value.mode, 'A');
    EXPECT_EQ(Packed(value.fullScale[1]), 2.0f);

    // The whole calibration record, then the older one of gains and offsets
    // over it: the coefficients stay.
    const std::vector<uint8_t> whole = Hex(
        "0000803F 00000040 0000C03F 00008040 CDCCCC3D 00000000 00000000 00000000"
        " 0000003F 0000803E 0000803D 0000C841"
        " 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223 3412");
    ASSERT_EQ(whole.size(), 86u);
    EXPECT_EQ(AnswerCalibration(whole).type, J61::CALIBRATION_DATA);
    const std::vector<uint8_t> older = Hex(
        "00004040 00004040 00004040 00004040 00000000 00000000 00000000 00000000");
    EXPECT_EQ(AnswerCalibration(older).type, J61::CALIBRATION_DATA);
    J61::VRX_CalibrationJ61 calibration{};
    ASSERT_TRUE(board.CopyRecord(J61::CALIBRATION_DATA, &calibration, sizeof calibration));
    EXPECT_EQ(calibration.gain[1][1], 3.0f);
    EXPECT_EQ(calibration.offset[0][0], 0.0f);
    EXPECT_EQ(calibration.linear, 0.5f);
    EXPECT_EQ(calibration.referenceTemperature, 25.0f);
    EXPECT_EQ(calibration.carried[35], 0x23);
    EXPECT_EQ(calibration.word, 0x1234);
    EXPECT_EQ(AnswerCalibration(std::vector<uint8_t>(33, 0)).error, VRX_CORRUPT_MESSAGE);

    EXPECT_EQ(AnswerConfiguration(Hex("0100")).type, J61::CONFIGURATION_DATA);
    EXPECT_EQ(Configuration().range[0], 1);
    EXPECT_EQ(AnswerConfiguration(Hex("01")).error, VRX_CORRUPT_MESSAGE);

    // The board's own 14-byte sample: count, status, range bits, two values;
    // the sample number is the count.
    VRX_Return done = AnswerSample(Hex("07000000 21 02 0000C03F 000020C0"));
    EXPECT_EQ(done.type, J61::SAMPLE_DATA);
    Data data = LatestData();
    EXPECT_EQ(data.sampleNumber, 7u);
    EXPECT_EQ(data.sampleCount, 7u);
    EXPECT_EQ(data.status, 0x21);
    EXPECT_EQ(data.rangeBits, 2);
    EXPECT_EQ(Packed(data.values[0]), 1.5f);
    EXPECT_EQ(Packed(data.values[1]), -2.5f);
    EXPECT_EQ(board.status() >> 16, 0x21u);
    // A whole record, as a simulated board sends it.
    done = AnswerSample(Hex("01000000 02000000 08000000 08000000 05 01 00000040 00004040"));
    data = LatestData();
    EXPECT_EQ(data.seconds, 1u);
    EXPECT_EQ(data.nanoseconds, 2u);
    EXPECT_EQ(Packed(data.values[1]), 3.0f);
    EXPECT_EQ(AnswerSample(std::vector<uint8_t>(15, 0)).error, VRX_CORRUPT_MESSAGE);
}

// value1 = (4000 / 4 x 2^-15 x 10 - 0.1) x 2.0 = 0.41035156 in range 0, which
// also becomes the temperature; with the reference 0.25, d = 0.16035156 and
// value2 = (1 - (0.1 d + 0.5 d^2)) x 0.61035156 - 0.01 d = 0.59111409.
TEST_F(J61Bench, FastSamplesAreCalibratedAndCompensated)
{
    J61::VRX_CalibrationJ61 calibration{};
    calibration.gain[0][0] = 2.0f;
    calibration.offset[0][0] = 0.1f;
    calibration.gain[0][1] = 1.0f;
    calibration.linear = 0.1f;
    calibration.quadratic = 0.5f;
    calibration.additive = 0.01f;
    calibration.referenceTemperature = 0.25f;
    AnswerCalibration(Bytes(calibration));

    VRX_Return done = FastIO(4, 4000, 8000, 0x30, 0x11);
    EXPECT_EQ(done.type, J61::SAMPLE_DATA);
    Data data = LatestData();
    EXPECT_NEAR(data.values[0], 0.41035156f, 1e-6f);
    EXPECT_NEAR(data.values[1], 0.59111409f, 1e-6f);
    EXPECT_NEAR(board.Temperature(), 0.41035156f, 1e-6f);
    EXPECT_EQ(data.rangeBits, 3);
    EXPECT_EQ(data.status, 0x11);
    EXPECT_EQ(data.sampleNumber, 1u);
    EXPECT_EQ(data.sampleCount, 1u);
    EXPECT_TRUE(board.dataTypeChanged(J61::SAMPLE_DATA));

    // Channel 1 in range 1: the temperature stays, channel 2 is still
    // compensated with it.
    AnswerConfiguration(Hex("0100"));
    calibration.gain[1][0] = 1.0f;
    AnswerCalibration(Bytes(calibration));
    FastIO(1, 100, 8000 / 4);
    EXPECT_NEAR(board.Temperature(), 0.41035156f, 1e-6f);
    EXPECT_NEAR(LatestData().values[1], 0.59111409f, 1e-6f);

    // Mode 'A': no compensation, and the temperature is left alone.
    AnswerConfiguration(Hex("0000"));
    AnswerValue(Hex("41 00000000 00000000"));
    FastIO(4, 8000, 8000);
    EXPECT_NEAR(LatestData().values[1], 0.6103515625f, 1e-7f);
    EXPECT_NEAR(board.Temperature(), 0.41035156f, 1e-6f);
    EXPECT_EQ(LatestData().sampleNumber, 3u);

    // No summed samples: -401, the values stay.
    const float before = LatestData().values[0];
    EXPECT_EQ(FastIO(0, 1, 1, 0x10, 0x44).error, VRX_NO_DATA);
    EXPECT_EQ(Packed(LatestData().values[0]), before);
    EXPECT_EQ(LatestData().status, 0x44);
    EXPECT_EQ(AnswerFastIO(std::vector<uint8_t>(11, 0)).error, VRX_CORRUPT_MESSAGE);
}

// The factor of each channel is its range's full-scale factor x 2^-15; a
// factor of 0 leaves the one before in place.
TEST_F(J61Bench, ConversionFactorsFollowTheValueRecordAndTheRanges)
{
    EXPECT_EQ(board.ConversionFactor(0), 0.00030517578125f);
    AnswerValue(Hex("00 0000803F 00000040"));
    EXPECT_EQ(board.ConversionFactor(0), 3.0517578125e-05f);
    EXPECT_EQ(board.ConversionFactor(1), 3.0517578125e-05f);
    // Acknowledged, SetRange puts channel 2 in range 1 without a
    // GETCONFIGURATION.
    EXPECT_EQ(Answer([&] { return board.SetRange(1, 1, VRX_PRIORITY_NORMAL, &Completions::Record); }).error,
              VRX_SUCCESS);
    EXPECT_EQ(Configuration().range[1], 1);
    EXPECT_EQ(board.ConversionFactor(1), 6.103515625e-05f);
    AnswerValue(Hex("00 00004040 00000000"));
    EXPECT_EQ(board.ConversionFactor(0), 9.1552734375e-05f);
    EXPECT_EQ(board.ConversionFactor(1), 6.103515625e-05f);

    // A channel beyond the two changes no byte of the kept records, and a
    // refused range none at all.
    board.dataTypeChanged(J61::CONFIGURATION_DATA);
    EXPECT_EQ(Answer([&] { return board.SetRange(5, 1, VRX_PRIORITY_NORMAL, &Completions::Record); }).error,
              VRX_SUCCESS);
    EXPECT_EQ(Answer([&] { return board.SetRange(0, 1, VRX_PRIORITY_NORMAL, &Completions::Record); }, {}, -222).error,
              -222);
    EXPECT_EQ(Bytes(Configuration()), (std::vector<uint8_t>{0, 1}));
    EXPECT_FALSE(board.dataTypeChanged(J61::CONFIGURATION_DATA));
    J61::VRX_ValueJ61 value{};
    ASSERT_TRUE(board.CopyRecord(J61::VALUE_DATA, &value, sizeof value));
    EXPECT_EQ(Packed(value.fullScale[0]), 3.0f);

    // An acknowledged calibration is the kept one.
    J61::VRX_CalibrationJ61 calibration{};
    calibration.gain[1][0] = 7.0f;
    calibration.word = 9;
    EXPECT_EQ(Answer([&] { return board.SetCalibration(calibration, VRX_PRIORITY_NORMAL, &Completions::Record); })
                  .error,
              VRX_SUCCESS);
    J61::VRX_CalibrationJ61 kept{};
    ASSERT_TRUE(board.CopyRecord(J61::CALIBRATION_DATA, &kept, sizeof kept));
    EXPECT_EQ(Bytes(kept), Bytes(calibration));
    EXPECT_TRUE(board.dataTypeChanged(J61::CALIBRATION_DATA));
}

TEST_F(J61Bench, TheRingFollowsTheBufferedSampleCount)
{
    SetBufferedCount(100);
    for (uint32_t number : {1, 2, 2, 1, 3})
        SampleNumbered(number);
    // A sample not above the one before is latest, but not in the ring.
    EXPECT_EQ(board.PendingSamples(), 3u);
    EXPECT_EQ(LatestData().sampleNumber, 3u);
    SetBufferedCount(100);
    EXPECT_EQ(board.PendingSamples(), 3u);
    SetBufferedCount(100000);
    EXPECT_EQ(board.SampleRingCapacity(), 65535u);
    EXPECT_EQ(board.PendingSamples(), 0u);
    // The board's own sample never enters it.
    AnswerSample(Hex("09000000 00 00 00000000 00000000"));
    EXPECT_EQ(board.PendingSamples(), 0u);
    SetBufferedCount(1);
    EXPECT_FALSE(board.HasSampleRing());

    // Without a ring the latest record is posted whatever it holds; INITIATE
    // clears it.
    std::vector<uint8_t> posted;
    ASSERT_EQ(Post(J61::SAMPLE_DATA, &posted), VRX_SUCCESS);
    EXPECT_EQ(posted.size(), 26u);
    Answer([&] { return board.Initiate(VRX_PRIORITY_NORMAL, &Completions::Record); });
    EXPECT_EQ(LatestData().sampleNumber, 0u);
    EXPECT_FALSE(board.dataTypeChanged(J61::SAMPLE_DATA));
    struct Posted {
        VRX_DataTypes type;
        VRX_Error code;
        size_t size;
    } table[] = {{J61::OUTPUT_DATA, VRX_SUCCESS, 8}, {J61::CALIBRATION_DATA, VRX_SUCCESS, 86},
                 {J61::CONFIGURATION_DATA, VRX_SUCCESS, 2}, {J61::VALUE_DATA, VRX_SUCCESS, 9},
                 {VRX_DataTypes(99), VRX_NOT_SUPPORTED, 0}, {VRX_FLOAT, VRX_NOT_SUPPORTED, 0}};
    for (const Posted& p : table) {
        SCOPED_TRACE(p.type);
        EXPECT_EQ(Post(p.type, &posted), p.code);
        if (p.code == VRX_SUCCESS)
            EXPECT_EQ(posted.size(), p.size);
    }
    EXPECT_FALSE(board.dataTypeChanged(VRX_DataTypes(99)));
}

namespace {

struct J61Recorder : J61Application {
    std::vector<std::string> calls;
    bool ProcessData(J61::VRX_DataJ61*) override { return Note("data"); }
    bool ProcessBoardTemperature(float*) override { return Note("temperature"); }
    bool ProcessConfiguration(J61::VRX_ConfigurationJ61*) override { return Note("configuration"); }
    bool Note(const char* what)
    {
        calls.push_back(what);
        return true;
    }
};

} // namespace

TEST_F(J61Bench, TheSubscriberAndTheChannelsHearOfNewData)
{
    J61Recorder subscriber;
    board.setApplicationSubscriber(&subscriber);
    Answer([&] { return board.GetTemperature(VRX_PRIORITY_NORMAL, &Completions::Record); }, FloatBytes(20.0f));
    AnswerConfiguration(Hex("0000"));
    AnswerSample(Hex("01000000 02000000 08000000 08000000 05 01 00000040 00004040"));
    board.setApplicationSubscriber(nullptr);
    EXPECT_EQ(subscriber.calls, (std::vector<std::string>{"temperature", "configuration", "data"}));
    // The host-update path takes the data record by its length.
    std::vector<uint8_t> record(26, 0);
    DeviceData entry{};
    entry.type = J61::SAMPLE_DATA;
    entry.opaque.bytes = reinterpret_cast<char*>(record.data());
    for (unsigned length : {25u, 26u}) {
        entry.opaque.length = length;
        VRX_Return update(VRX_SUCCESS, J61::SAMPLE_DATA, &entry);
        EXPECT_TRUE(subscriber.ProcessUpdates(&update));
    }
    EXPECT_EQ(subscriber.calls.size(), 4u);

    J61Channel channel("field", "analog_in_2");
    channel.SetVRXHardware(&board);
    EXPECT_EQ(channel.GetRawUnits().value.analog, 3.0f);
    channel.SetVRXHardware(nullptr);
}
