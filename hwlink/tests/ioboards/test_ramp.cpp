// The software ramp of the V17 and V43 analog outputs, stepped by hand with
// a clock of the test's own: the steps, their spacing, the end of a ramp,
// stopping, failures and requests before any output record.
#include "IOBoardTestSupport.h"

#include "boards/V17/V17.h"
#include "boards/V43/V43.h"

#include <atomic>
#include <cmath>
#include <limits>

using namespace IOBoardTest;

namespace {

float SentValue(const Sent& sent)
{
    float value = 0;
    if (sent.data.size() == 5)
        std::memcpy(&value, sent.data.data() + 1, 4);
    return value;
}

template <class Board>
class RampBench : public Bench<Board> {
public:
    RampBench() { this->board.SetRampClock([this] { return now.load(); }); }

    // An output record with a period (so the ramp knows where it starts)
    // and the output at the value.
    void Outputs(unsigned output, float value)
    {
        typename Board::OutputRecord record{};
        this->board.GetLatestOutput(&record);
        record.period = 0.001f;
        record.analogOutputs[output] = value;
        ASSERT_EQ(this->AnswerOutput(Bytes(record)).error, VRX_SUCCESS);
    }
    // Output 0 from its value towards the target, and the first step sent
    // at the time.
    VRXLoopOutMessage* Ramp(float from, float to, float rate, uint32_t at)
    {
        Outputs(0, from);
        EXPECT_TRUE(this->board.SetRampRate(0, rate));
        EXPECT_TRUE(this->board.SetAnalog(0, to, VRX_PRIORITY_NORMAL, &Completions::Record));
        return Pass(at);
    }
    // One pass of the board thread at the time; the step it sent, if any.
    VRXLoopOutMessage* Pass(uint32_t at)
    {
        now.store(at);
        this->board.ProcessDeviceActions();
        return this->Take();
    }
    // Steps the ramp to its end, acknowledging every step at once, one
    // pass per step period and a bit; the values sent.
    std::vector<float> RunToEnd(unsigned limit = 100)
    {
        std::vector<float> values;
        for (unsigned i = 0; i < limit && this->board.GetRamping(0); ++i) {
            VRXLoopOutMessage* step = Pass(now.load() + RampMap::STEP_PERIOD_MS + 1);
            if (!step)
                continue;
            values.push_back(SentValue(this->last));
            this->Reply(step, {});
        }
        return values;
    }

    std::atomic<uint32_t> now{1000};
};

class V17Ramp : public RampBench<V17>, public ::testing::Test {
};

} // namespace

TEST_F(V17Ramp, StepsOfATenthOfTheRateEndWithTheTarget)
{
    struct Case {
        float from, to, rate;
        std::vector<float> steps;
    } cases[] = {
        {0.0f, 1.0f, 2.0f, {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
        {5.0f, 2.0f, 10.0f, {4.0f, 3.0f, 2.0f}},
        {-1.0f, -0.75f, 1.0f, {-0.9f, -0.8f, -0.75f}},
        {0.0f, 3.0f, 0.0f, {3.0f}}, // rate 0: straight to the target
        {1.5f, 1.5f, 4.0f, {1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        Outputs(0, c.from);
        ASSERT_TRUE(board.SetRampRate(0, c.rate));
        EXPECT_TRUE(board.SetAnalog(0, c.to, VRX_PRIORITY_LOW, &Completions::Record));
        EXPECT_EQ(carrier.OutCount(), 0u);
        EXPECT_TRUE(board.GetRamping(0));
        EXPECT_EQ(board.GetRampTarget(0), c.to);
        const std::vector<float> steps = RunToEnd();
        ASSERT_EQ(steps.size(), c.steps.size());
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_NEAR(steps[i], c.steps[i], 1e-6) << i;
        EXPECT_EQ(last.command, V17::OUTPUT_VOLTAGE);
        EXPECT_EQ(last.priority, VRX_PRIORITY_LOW);
        EXPECT_EQ(last.data[0], 0);
        // The completion heard the end once, after the last step.
        const auto results = Completions::Take();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].error, VRX_SUCCESS);
        EXPECT_FALSE(board.GetRamping(0));
        // The acknowledged steps moved the kept output.
        V17::VRX_OutputV17 output{};
        board.GetLatestOutput(&output);
        EXPECT_EQ(Packed(output.analogOutputs[0]), c.to);
    }
}

TEST_F(V17Ramp, OneStepPerOutputAndPeriod)
{
    Outputs(0, 0.0f);
    Outputs(1, 0.0f);
    board.SetRampRate(0, 1.0f);
    board.SetRampRate(1, 1.0f);
    board.SetAnalog(0, 1.0f, VRX_PRIORITY_NORMAL, &Completions::Record);
    board.SetAnalog(1, -1.0f, VRX_PRIORITY_NORMAL, &Completions::Record);

    now.store(5000);
    board.ProcessDeviceActions();
    VRXLoopOutMessage* first0 = Take();
    VRXLoopOutMessage* first1 = Take();
    ASSERT_NE(first0, nullptr);
    ASSERT_NE(first1, nullptr);
    EXPECT_EQ(last.data[0], 1);
    EXPECT_NEAR(SentValue(last), -0.1f, 1e-6);
    // Nothing more while the steps are unanswered.
    EXPECT_EQ(Pass(6000), nullptr);
    Reply(first0, {});
    Reply(first1, {});
    // Exactly the step period after the last step is not yet more than it.
    EXPECT_EQ(Pass(5000 + RampMap::STEP_PERIOD_MS), nullptr);
    VRXLoopOutMessage* second = Pass(5000 + RampMap::STEP_PERIOD_MS + 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(SentValue(last), 0.2f, 1e-6);
    VRXLoopOutMessage* secondOf1 = Take();
    ASSERT_NE(secondOf1, nullptr); // and output 1's
    EXPECT_EQ(Completions::Count(), 0u);
    Unanswered(second);
    Unanswered(secondOf1);
}

TEST_F(V17Ramp, AFailedStepEndsTheRampOnce)
{
    VRXLoopOutMessage* step = Ramp(0.0f, 1.0f, 1.0f, 2000);
    ASSERT_NE(step, nullptr);
    Reply(step, {});
    step = Pass(2200);
    ASSERT_NE(step, nullptr);
    Reply(step, {}, -113);
    const auto results = Completions::Take();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, -113);
    EXPECT_EQ(board.GetRampState(0), RampFailed);
    EXPECT_TRUE(board.GetRamping(0));
    // The next pass makes it idle and sends nothing more.
    EXPECT_EQ(Pass(2400), nullptr);
    EXPECT_EQ(board.GetRampState(0), RampIdle);
    EXPECT_EQ(Pass(2600), nullptr);
    EXPECT_EQ(Completions::Count(), 0u);
    V17::VRX_OutputV17 output{};
    board.GetLatestOutput(&output);
    EXPECT_NEAR(output.analogOutputs[0], 0.1f, 1e-6);
}

TEST_F(V17Ramp, StoppingLeavesTheQueuedStepsUnsent)
{
    VRXLoopOutMessage* step = Ramp(0.0f, 1.0f, 1.0f, 2000);
    ASSERT_NE(step, nullptr);
    board.KillRamp();
    EXPECT_FALSE(board.GetRamping(0));
    // The answer of the step in flight is ignored; nothing follows.
    Reply(step, {});
    EXPECT_EQ(Pass(3000), nullptr);
    EXPECT_EQ(Completions::Count(), 0u);

    // The synchronous SetAnalog stops a ramp as well and sends at once.
    board.SetAnalog(0, 1.0f, VRX_PRIORITY_NORMAL, &Completions::Record);
    step = Pass(4000);
    ASSERT_NE(step, nullptr);
    Reply(step, {});
    VRX_Return result;
    std::thread answer([&] {
        ASSERT_TRUE(BoardTest::WaitFor([&] { return carrier.OutCount() == 1; }));
        VRXLoopOutMessage* out = Take();
        board.ProcessInMessage(BoardTest::ReplyTo(out, 0x01));
    });
    board.setConnected(true);
    ASSERT_TRUE(board.StartUp());
    EXPECT_TRUE(board.SetAnalog(0, 2.5f, &result));
    answer.join();
    board.Shutdown();
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(SentValue(last), 2.5f);
    EXPECT_FALSE(board.GetRamping(0));
    EXPECT_EQ(Pass(5000), nullptr);
}

// A request before the board reported its outputs asks for them and runs
// as soon as they arrive.
TEST_F(V17Ramp, ARequestBeforeTheOutputRecordRunsWhenItArrives)
{
    board.SetRampRate(0, 5.0f);
    EXPECT_TRUE(board.SetAnalog(0, 1.0f, VRX_PRIORITY_NORMAL, &Completions::Record));
    VRXLoopOutMessage* ask = Take();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(last.command, VRXBoard::GET_OUTPUT);
    EXPECT_EQ(last.priority, VRX_PRIORITY_HIGH);
    EXPECT_EQ(ask->GetCallback(), nullptr);
    EXPECT_EQ(board.GetRampState(0), RampWaitingForOutput);
    EXPECT_TRUE(board.GetRamping(0));
    EXPECT_EQ(Pass(2000), nullptr);

    V17::VRX_OutputV17 output{};
    output.period = 0.01f;
    output.analogOutputs[0] = 0.5f;
    Reply(ask, Bytes(output));
    EXPECT_EQ(board.GetRampState(0), RampStepping);
    const std::vector<float> steps = RunToEnd();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], 1.0f);
    EXPECT_EQ(Completions::Take().size(), 1u);
}

TEST_F(V17Ramp, ANewTargetWhileAStepIsPendingEndsOnce)
{
    VRXLoopOutMessage* first = Ramp(0.0f, 1.0f, 2.0f, 2000);
    ASSERT_NE(first, nullptr);
    // Back to 0 from the acknowledged 0: one step, which may go out before
    // the first is answered.
    board.SetAnalog(0, 0.0f, VRX_PRIORITY_NORMAL, &Completions::Record);
    VRXLoopOutMessage* second = Pass(2101);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(SentValue(last), 0.0f);
    Reply(first, {});
    EXPECT_EQ(Completions::Take().size(), 1u);
    EXPECT_FALSE(board.GetRamping(0));
    Reply(second, {});
    EXPECT_EQ(Completions::Count(), 0u);
}

TEST_F(V17Ramp, RatesAndOutputsTheTableHasNot)
{
    EXPECT_FALSE(board.SetRampRate(0, -1.0f));
    EXPECT_FALSE(board.SetRampRate(0, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(board.SetRampRate(2, 1.0f));
    EXPECT_FALSE(board.GetRampEnabled());
    EXPECT_FALSE(board.hasDeviceActions());
    EXPECT_EQ(board.GetRampRate(2), 0.0f);
    EXPECT_FALSE(board.GetRamping(7));
    // Without ramping the asynchronous form sends at once.
    EXPECT_EQ(Answer([&] { return board.SetAnalog(0, 1.0f, VRX_PRIORITY_NORMAL, &Completions::Record); }).error,
              VRX_SUCCESS);

    ASSERT_TRUE(board.SetRampRate(1, 0.5f));
    EXPECT_TRUE(board.hasDeviceActions());
    EXPECT_EQ(board.GetRampRate(1), 0.5f);
    // An output beyond the board: refused through the completion, nothing sent.
    EXPECT_FALSE(board.SetAnalog(2, 1.0f, VRX_PRIORITY_NORMAL, &Completions::Record));
    const auto results = Completions::Take();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, VRX_GAIN_OUT_OF_RANGE);
    EXPECT_EQ(carrier.OutCount(), 0u);
}

// However small the rate and however large the values, a ramp has a bounded
// number of steps and reaches its target.
TEST_F(V17Ramp, TheNumberOfStepsIsBounded)
{
    struct Case {
        float from, to, rate;
        size_t steps;
    } cases[] = {
        // Single precision cannot add a tenth of the rate to 1e7.
        {1.0e7f, 1.0e7f + 2.0f, 1.0e-3f, 2},
        // 72000 steps of 0.05 would be needed; the ramp takes the bound.
        {0.0f, 3600.0f, 0.5f, RampMap::MAX_STEPS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        Outputs(0, c.from);
        board.SetRampRate(0, c.rate);
        board.SetAnalog(0, c.to, VRX_PRIORITY_NORMAL, &Completions::Record);
        const std::vector<float> steps = RunToEnd(RampMap::MAX_STEPS + 10);
        EXPECT_EQ(steps.size(), c.steps);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), c.to);
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
        EXPECT_EQ(Completions::Take().size(), 1u);
    }
}

TEST(V43RampTest, EightOutputsEachWithItsOwnSteps)
{
    RampBench<V43> bench;
    for (uint8_t output = 0; output < 8; ++output)
        ASSERT_TRUE(bench.board.SetRampRate(output, 0.5f));
    EXPECT_FALSE(bench.board.SetRampRate(8, 0.5f));
    bench.Outputs(7, 0.0f);
    bench.board.SetAnalog(7, 0.1f, VRX_PRIORITY_NORMAL, &Completions::Record);
    std::vector<float> steps;
    for (uint32_t t = 2000; bench.board.GetRamping(7) && t < 4000; t += 101) {
        if (VRXLoopOutMessage* step = bench.Pass(t)) {
            EXPECT_EQ(bench.last.data[0], 7);
            steps.push_back(SentValue(bench.last));
            bench.Reply(step, {});
        }
    }
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_NEAR(steps[0], 0.05f, 1e-6);
    EXPECT_EQ(steps[1], 0.1f);
    V43::VRX_OutputV43 output{};
    bench.board.GetLatestOutput(&output);
    EXPECT_EQ(Packed(output.analogOutputs[7]), 0.1f);
    EXPECT_EQ(Completions::Take().size(), 1u);
}
