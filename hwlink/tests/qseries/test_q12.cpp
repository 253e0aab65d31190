// The Q12's own sample arithmetic: the 12-bit counter extended across its
// wrap, the sample time from the output record's integration timing (values
// worked out by hand below), the fast I/O charges differentiated within an
// integration with the missed-sample rule, and the ring that follows the
// buffered-sample count.
#include "tests/qseries/QSeriesTest.h"

#include "boards/Q12/Q12.h"

#include <cmath>

using namespace QSeriesTest;

namespace {

using OutputRecord = Q12::VRX_OutputQ12;
using Data = Q12::VRX_DataQ12;

class Q12Bench : public Bench<Q12>, public ::testing::Test {
protected:
    void SetOutput(const OutputRecord& output) { ASSERT_EQ(Output(BytesOf(output)).error, VRX_SUCCESS); }
    Data Latest()
    {
        Data data{};
        board.GetLatestData(&data);
        return data;
    }
    // A live SENDIO answer whose header word carries the 12-bit counter n.
    Data Live(uint16_t n)
    {
        Bytes answer(20, 0);
        answer[0] = uint8_t(n);
        answer[1] = uint8_t(n >> 8);
        EXPECT_EQ(Sample(answer).error, VRX_SUCCESS);
        return Latest();
    }
    VRX_Error FastIO(const Bytes& message) { return BoardTest::FastIOReply(board, message); }
    VRX_Error FastIO(uint16_t header, int16_t raw1, int16_t raw2, uint8_t status = 0x05)
    {
        Q12::FastIO message{header, {raw1, raw2}, status};
        return FastIO(BytesOf(message));
    }
};

} // namespace

TEST_F(Q12Bench, TheCounterIsExtendedAcrossItsWrap)
{
    const uint16_t counters[] = {4094, 4095, 0, 1, 4095, 2};
    const uint32_t extended[] = {4094, 4095, 4096, 4097, 8191, 8194};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Data d = Live(counters[i] | 0x2000);
        EXPECT_EQ(+d.extendedCounter, extended[i]);
        EXPECT_EQ(+d.sampleCounter, extended[i]);
        EXPECT_EQ(+d.headerBits, 2);
    }
    // INITIATE starts the count again.
    Initiate();
    EXPECT_EQ(+Live(1).extendedCounter, 1u);
}

// t = (T1 + T2 + T3) x floor(k / d) + T2 + (k + 1) x P / d, with the timing
// values of the selected capacitor in microseconds; P when the fixed-time
// flag is set or k is 0.
TEST_F(Q12Bench, TheSampleTimeFollowsTheIntegrationTiming)
{
    struct Case {
        const char* what;
        uint8_t capacitor, fixedTime, subsamples;
        float period;
        uint16_t t1[2], t2[2], t3;
        uint16_t k;
        double seconds; // worked out by hand
    } cases[] = {
        {"no reset times: (3 + 1) x 1 ms / 4", 0, 0, 4, 0.001f, {0, 0}, {0, 0}, 0, 3, 0.001},
        {"fixed time", 0, 1, 4, 0.25f, {100, 0}, {50, 0}, 10, 7, 0.25},
        {"the first sample", 0, 0, 4, 0.125f, {100, 0}, {50, 0}, 10, 0, 0.125},
        // 235 us x 2 + 25 us + 10 x 0.5 s / 4 = 0.00047 + 0.000025 + 1.25
        {"capacitor 1, second integration", 1, 0, 4, 0.5f, {999, 200}, {999, 25}, 10, 9, 1.250495},
        // A capacitor byte beyond 1 reads capacitor 1's timing.
        {"capacitor byte 3", 3, 0, 4, 0.5f, {999, 200}, {999, 25}, 10, 9, 1.250495},
        // No sub-sample count counts as 1: 3 ms x 3 + 1 ms + 4 x 0.5 s
        {"sub-samples 0", 0, 0, 0, 0.5f, {1000, 0}, {1000, 0}, 1000, 3, 2.010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputRecord output{};
        output.capacitor = c.capacitor;
        output.fixedTime = c.fixedTime;
        output.subsamples = c.subsamples;
        output.integrationPeriod = c.period;
        output.resetTime[0] = c.t1[0];
        output.resetTime[1] = c.t1[1];
        output.settleTime[0] = c.t2[0];
        output.settleTime[1] = c.t2[1];
        output.setupTime = c.t3;
        SetOutput(output);
        Initiate();
        const Data d = Live(c.k);
        EXPECT_NEAR(d.sampleTime, c.seconds, 1e-6 * c.seconds);
        const double whole = double(uint32_t(c.seconds));
        EXPECT_EQ(+d.seconds, uint32_t(whole));
        EXPECT_NEAR(double(d.nanoseconds), (c.seconds - whole) * 1e9, 1e-6 * c.seconds * 1e9 + 1);
    }
    // The example of 1 ms: 0 s and 1,000,000 ns.
    OutputRecord output{};
    output.subsamples = 4;
    output.integrationPeriod = 0.001f;
    SetOutput(output);
    Initiate();
    const Data d = Live(3);
    EXPECT_EQ(+d.seconds, 0u);
    EXPECT_EQ(+d.nanoseconds, 1000000u);
}

// Charge = -(factor x raw x gain of the channel for the capacitor); within an
// integration each sub-sample stores what it added to the one before.
TEST_F(Q12Bench, FastSamplesStoreTheChargeAddedWithinAnIntegration)
{
    Value(Hex("00 0A00 1400 00000000000000")); // 10 pF and 20 pF
    Calibration(0, Hex("00000040 000080BF 0000803F 0000803F 00")); // capacitor 0: 2.0, -1.0
    OutputRecord output{};
    output.subsamples = 4;
    output.integrationPeriod = 0.004f;
    SetOutput(output);
    Initiate();
    const double factor = 10e-12 * 10 / 32768; // 10 pF
    struct Step {
        uint16_t counter;
        int16_t raw1, raw2;
        double charge1, charge2; // as stored
    } steps[] = {
        {4, 100, -10, -factor * 100 * 2, factor * -10},                 // j = 0: the charge itself
        {5, 150, -20, -factor * 50 * 2, factor * -10},                  // j = 1: 150 - 100
        {6, 180, -30, -factor * 30 * 2, factor * -10},                  // j = 2
        {7, 200, -40, -factor * 20 * 2, factor * -10},                  // j = 3
        {8, 50, 5, -factor * 50 * 2, factor * 5},                       // j = 0 of the next integration
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.counter);
        board.dataTypeChanged(Q12::SAMPLE_DATA);
        EXPECT_EQ(FastIO(s.counter, s.raw1, s.raw2), VRX_PENDING);
        const Data d = Latest();
        EXPECT_EQ(+d.extendedCounter, s.counter);
        EXPECT_EQ(+d.status, 0x05);
        EXPECT_NEAR(d.charge[0], s.charge1, 1e-6 * std::abs(s.charge1));
        EXPECT_NEAR(d.charge[1], s.charge2, 1e-6 * std::abs(s.charge2));
        EXPECT_TRUE(board.dataTypeChanged(Q12::SAMPLE_DATA));
    }

    // A sub-sample two counts on (one missed) changes neither the record nor
    // its flag; the next integration starts afresh.
    EXPECT_EQ(FastIO(9, 60, 0), VRX_PENDING);
    board.dataTypeChanged(Q12::SAMPLE_DATA);
    const Bytes before = BytesOf(Latest());
    EXPECT_EQ(FastIO(11, 90, 0, 0x07), VRX_PENDING);
    EXPECT_EQ(BytesOf(Latest()), before);
    EXPECT_FALSE(board.dataTypeChanged(Q12::SAMPLE_DATA));
    EXPECT_EQ(FastIO(12, 10, 0), VRX_PENDING);
    EXPECT_EQ(+Latest().extendedCounter, 12u);
    EXPECT_NEAR(Latest().charge[0], -factor * 10 * 2, 1e-6 * factor * 20);

    // Bit 14: no sample; the status byte is taken, the flag cleared.
    EXPECT_EQ(FastIO(13, 0, 0), VRX_PENDING); // leaves the flag set
    EXPECT_EQ(FastIO(0x4000 | 14, 1, 1, 0x09), VRX_PENDING);
    EXPECT_EQ(+Latest().status, 0x09);
    EXPECT_EQ(+Latest().extendedCounter, 13u);
    EXPECT_FALSE(board.dataTypeChanged(Q12::SAMPLE_DATA));

    // Capacitor 1 takes its own factor and gains.
    output.capacitor = 1;
    SetOutput(output);
    EXPECT_EQ(FastIO(16, 100, 100), VRX_PENDING);
    EXPECT_NEAR(Latest().charge[0], -2 * factor * 100 * 1.0, 1e-6 * factor * 200);

    EXPECT_EQ(FastIO(Bytes(8, 0)), VRX_CORRUPT_MESSAGE);
}

// The ring holds as many samples as the buffered-sample count asks for (at
// most 65,535) and is replaced only when the count changes; a complete record
// enters it only below the count and after a smaller counter.
TEST_F(Q12Bench, TheRingFollowsTheBufferedSampleCount)
{
    auto setCount = [&](uint32_t count) {
        OutputRecord output{};
        output.bufferedSamples = count;
        SetOutput(output);
    };
    auto sample = [&](uint32_t counter) {
        Data d{};
        d.sampleCounter = counter;
        Sample(BytesOf(d));
    };
    setCount(100);
    EXPECT_EQ(board.SampleRingCapacity(), 100u);
    for (uint32_t counter : {3, 3, 4, 2, 99, 100})
        sample(counter);
    // 3 and 4 enter; the repeated 3, the smaller 2 and 100 do not, 99 does.
    EXPECT_EQ(board.PendingSamples(), 3u);
    setCount(100);
    EXPECT_EQ(board.PendingSamples(), 3u);
    setCount(70000);
    EXPECT_EQ(board.SampleRingCapacity(), 65535u);
    EXPECT_EQ(board.PendingSamples(), 0u);
    setCount(5);
    sample(0);
    sample(4);
    sample(5); // stored, but not below the count
    EXPECT_EQ(board.PendingSamples(), 1u);
    EXPECT_EQ(+Latest().sampleCounter, 5u);
    setCount(1);
    EXPECT_FALSE(board.HasSampleRing());
}
