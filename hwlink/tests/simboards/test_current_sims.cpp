// The simulators of the current-measuring boards (K14, Q91, QZ5) through
// real board objects.
#include "tests/simboards/SimBoardRig.h"

#include "boards/K14/K14.h"
#include "boards/Q91/Q91.h"
#include "boards/QZ5/QZ5.h"
#include "sim/boards/K14_Sim.h"
#include "sim/boards/Q91_Sim.h"
#include "sim/boards/QZ5_Sim.h"

#include <gtest/gtest.h>

using namespace SimBoardTest;

namespace {

// Runs each simulator behind a real board object and checks the bytes that come back, on either
// carrier. A test builds a fresh rig, compares the four fixed records through ExpectReplies, asks
// for a single sample and then streams samples with Generate. Streaming depends on the order of
// calls: Generate must give nothing before Initiate and nothing again after Abort. The fixtures
// are empty; they give each board its own suite name, and GetParam picks the carrier.
class K14Simulator : public CarrierTest {
};
class Q91Simulator : public CarrierTest {
};
class QZ5Simulator : public CarrierTest {
};

using K14Rig = Rig<K14, K14_Sim, ExternalBiasHeard<K14>>;
using Q91Rig = Rig<Q91, Q91_Sim, Q91Heard>;
using QZ5Rig = Rig<QZ5, QZ5_Sim, QZ5Heard>;

std::vector<uint8_t> Zeros(size_t n)
{
    return std::vector<uint8_t>(n, 0);
}

// The replies of each simulator, as the board's subscriber is handed them.
template <class R>
void ExpectReplies(R& rig, const std::vector<uint8_t>& configuration, const std::vector<uint8_t>& output,
                   const std::vector<uint8_t>& calibration, const std::vector<uint8_t>& value)
{
    // Vector equality covers length as well as content, so a reply one byte too short fails even
    // if all its bytes match. These checks don't stop the calling test.
    EXPECT_EQ(rig.Read("configuration"), configuration);
    EXPECT_EQ(rig.Read("output"), output);
    EXPECT_EQ(rig.Read("calibration"), calibration);
    EXPECT_EQ(rig.Read("value"), value);
    // Any model command is unknown to both.
    for (uint8_t code : {uint8_t(1), uint8_t(9), uint8_t(21)}) {
        const VRX_Return result = rig.Model(code, {0, 0});
        EXPECT_EQ(result.error, VRX_UNKNOWN_COMMAND) << int(code);
        EXPECT_EQ(result.message, "ERROR: Command does not exist.");
    }
}

TEST_P(K14Simulator, RepliesAndSamples)
{
    K14Rig rig("K14", GetParam());
    ASSERT_RIG_READY(rig);
    std::vector<uint8_t> value = Zeros(68);
    value[2] = 0xD0;
    value[3] = 0x07;
    ExpectReplies(rig, Zeros(2), Zeros(46), Zeros(72), value);
    EXPECT_EQ(rig.SingleSample().type, K14::SAMPLE_DATA);
    EXPECT_EQ(rig.heard.Last("data"), Zeros(23));

    EXPECT_TRUE(rig.Generate(2).empty());
    rig.Initiate();
    // 257 is one more than the counter can hold: sample 255 carries 255 and sample 256 carries 0
    // again, so the wrap itself is tested.
    const std::vector<Sample> samples = rig.Generate(257);
    ASSERT_EQ(samples.size(), 257u);
    for (unsigned n = 0; n < samples.size(); ++n) {
        const std::vector<uint8_t>& data = samples[n].data;
        // Must come before the reads below: the float at offset 19 takes bytes 19 to 22, the last
        // of the 23.
        ASSERT_EQ(data.size(), 23u);
        ASSERT_EQ(U32At(data, 8), n % 256);
        ASSERT_EQ(U32At(data, 12), n % 256);
        EXPECT_EQ(data[16], 3);
        EXPECT_EQ(data[17], 0);
        EXPECT_EQ(data[18], 0);
        const float current = F32At(data, 19);
        EXPECT_TRUE(current == 0.0f || current == 0.3f) << current;
    }
    rig.Abort();
    EXPECT_TRUE(rig.Generate(2).empty());
}

TEST_P(Q91Simulator, RepliesAndSamples)
{
    Q91Rig rig("Q91", GetParam());
    ASSERT_RIG_READY(rig);
    ExpectReplies(rig, Zeros(2), Zeros(41), Zeros(132), Zeros(8));
    EXPECT_EQ(rig.SingleSample().type, Q91::DATA_TYPE);
    EXPECT_EQ(rig.heard.Last("data"), Zeros(156));

    EXPECT_TRUE(rig.Generate(2).empty());
    rig.Initiate();
    const std::vector<Sample> samples = rig.Generate(50);
    ASSERT_EQ(samples.size(), 50u);
    for (unsigned n = 0; n < samples.size(); ++n) {
        const std::vector<uint8_t>& data = samples[n].data;
        ASSERT_EQ(data.size(), 156u);
        EXPECT_EQ(U32At(data, 8), n);
        EXPECT_EQ(data[16], 3);
        EXPECT_EQ(U32At(data, 20), 2u);
        EXPECT_FLOAT_EQ(F32At(data, 24), 0.0001f);
        for (unsigned i = 0; i < 32; ++i) {
            // The 32 floats fill the rest of the record: input 31 starts at 28 + 4 × 31 = 152 and
            // ends at byte 155 of 156.
            const float value = F32At(data, 28 + 4 * i);
            EXPECT_GE(value, -0.001f - 1e-9f);
            EXPECT_LE(value, 0.08122f + 1e-9f);
        }
    }
    rig.Abort();
    EXPECT_TRUE(rig.Generate(2).empty());
}

TEST_P(QZ5Simulator, RepliesAndSamples)
{
    QZ5Rig rig("QZ5", GetParam());
    ASSERT_RIG_READY(rig);
    QZ5::VRX_OutputQZ5 output{};
    output.integrationPeriod = 0.001f;
    output.range = 0.000001f;
    std::vector<uint8_t> outputBytes = Bytes(output);
    // Set by offset after the struct is turned into bytes, which pins where these values stand in
    // the record whatever the fields are called.
    outputBytes[19] = 1;
    outputBytes[38] = 1;
    outputBytes[39] = 1;
    outputBytes[40] = 16;
    ExpectReplies(rig, Zeros(2), outputBytes, Zeros(13), {0x00, 0x00, 0x64, 0x00, 0xE4, 0x0C, 0x00, 0x00});
    EXPECT_EQ(rig.SingleSample().type, QZ5::DATA_TYPE);

    EXPECT_TRUE(rig.Generate(2).empty());
    rig.Initiate();
    // Enough samples that some currents fall below zero (r mod 8192 < 100).
    const std::vector<Sample> samples = rig.Generate(1500);
    ASSERT_EQ(samples.size(), 1500u);
    bool negative = false;
    for (const Sample& sample : samples) {
        ASSERT_EQ(sample.data.size(), 22u);
        EXPECT_EQ(sample.data[17], 0);
        const float value = F32At(sample.data, 18);
        // With the r of the comment above, the limits fit (r mod 8192 - 100) × 0.00001: 0 gives
        // -0.001 and 8191 gives 0.08091.
        EXPECT_GE(value, -0.001f - 1e-9f);
        EXPECT_LE(value, 0.08091f + 1e-9f);
        negative = negative || value < 0;
    }
    EXPECT_TRUE(negative);
    rig.Abort();
    EXPECT_TRUE(rig.Generate(2).empty());
}

// A new fixture needs its own line here, or its tests have no carrier to run on.
INSTANTIATE_ON_BOTH_CARRIERS(K14Simulator);
INSTANTIATE_ON_BOTH_CARRIERS(Q91Simulator);
INSTANTIATE_ON_BOTH_CARRIERS(QZ5Simulator);

} // namespace
