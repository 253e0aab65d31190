/*
 * Checks how digital and analog interlocks turn a channel reading into a safe or unsafe verdict,
 * and how a grace timer delays the unsafe one. The fixture ties one channel to one device, and the
 * device must be connected before a reading can count as safe. Tests set a raw value on the
 * channel and then ask Safe(). The timer tests run on real sleeps, so the order of the calls and
 * the time between them decide the result.
 */
#include "InterlockTestSupport.h"
#include "interlock/VRXAnalogInterlock.h"
#include "interlock/VRXInterlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

using namespace InterlockTest;

namespace {

class InterlockFixture : public ::testing::Test {
protected:
    // Each test starts with a healthy device; those about health change the bit themselves.
    void SetUp() override { device.setConnected(true); }

    BareHardware device;
    // Declared after the device because it is built with the device's address, and so it is also
    // destroyed before it.
    TestChannel channel{&device};
};

// One poll of a grace-timer scenario: optionally change the grace time,
// wait, then read the channel in the given state.
struct Poll {
    int graceMs;  // < 0: unchanged
    // Waited before the new word is set, so the time counts towards the state left by the previous
    // poll.
    int sleepMs;
    bool safe;
    // What Safe() must return. It differs from the reading while the grace time covers an unsafe
    // one.
    bool reported;
};

// Long enough that back-to-back polls never reach it, even on a loaded
// machine; scenarios shorten it to 1 ms to let the waits run it out.
constexpr int LONG = 60000;
// Channel states for the Poll tables: S sets the digital word to 1, U sets it to 0.
constexpr bool S = true;
constexpr bool U = false;

// Expects an interlock whose safe level is true, since a safe poll writes 1. The timer is switched
// on once, before the first poll, and its state carries over from one poll to the next.
void RunScenario(VRXInterlock& interlock, TestChannel& channel, const std::vector<Poll>& polls)
{
    interlock.EnableInterlockTimer(true);
    for (size_t i = 0; i < polls.size(); ++i) {
        SCOPED_TRACE("poll " + std::to_string(i));
        const Poll& p = polls[i];
        // The grace time changes while a condition may already be pending. That is how a table
        // starts with LONG and then lets a short sleep exceed 1 ms.
        if (p.graceMs >= 0)
            interlock.SetInterlockTimer(static_cast<uint32_t>(p.graceMs));
        if (p.sleepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(p.sleepMs));
        channel.SetWord(VRX_CHANNEL_DIGITAL, p.safe ? 1 : 0);
        EXPECT_EQ(interlock.Safe(), p.reported);
    }
}

} // namespace

TEST_F(InterlockFixture, DigitalSafetyFollowsLevelHealthAndReading)
{
    struct Case {
        const char* name;
        bool safeLevel;
        bool healthy;
        VRXChannelDataType type;
        int32_t word;
        bool safe;
    };
    // Words other than 1 count as on too: 3 is unsafe at level false and 7 is safe at level true.
    // In the last two rows the word matches the safe level, and the missing connection alone makes
    // them unsafe.
    const std::vector<Case> cases = {
        {"level false, raw 0", false, true, VRX_CHANNEL_DIGITAL, 0, true},
        {"level false, raw 3", false, true, VRX_CHANNEL_DIGITAL, 3, false},
        {"level true, raw 1", true, true, VRX_CHANNEL_DIGITAL, 1, true},
        {"level true, raw 0", true, true, VRX_CHANNEL_DIGITAL, 0, false},
        {"level true, integer 7", true, true, VRX_CHANNEL_INTEGER, 7, true},
        {"level true, raw 1, unhealthy", true, false, VRX_CHANNEL_DIGITAL, 1, false},
        {"level false, raw 0, unhealthy", false, false, VRX_CHANNEL_DIGITAL, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.setConnected(c.healthy);
        channel.SetWord(c.type, c.word);
        VRXInterlock interlock(c.safeLevel, &channel);
        EXPECT_EQ(interlock.Safe(), c.safe);
    }
}

// Trying both levels shows that the marker is not simply read as off, which would pass as safe
// where the safe level is false.
TEST_F(InterlockFixture, DigitalErrorMarkerIsUnsafeAtEitherLevel)
{
    channel.SetErrorMarker();
    VRXInterlock high(true, &channel);
    VRXInterlock low(false, &channel);
    EXPECT_FALSE(high.Safe());
    EXPECT_FALSE(low.Safe());
}

TEST_F(InterlockFixture, AnalogComparesUserUnitsStrictly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool below;
        float threshold;
        float value;
        bool healthy;
        bool safe;
    };
    // A value equal to the threshold is unsafe in both directions; 5.0 is exact in a float, so the
    // equality is real. A NaN compares false with any number, so it is neither below nor above and
    // must be unsafe both ways.
    const std::vector<Case> cases = {
        {true, 5.0f, 4.9f, true, true},   {true, 5.0f, 5.0f, true, false},
        {true, 5.0f, 5.1f, true, false},  {false, 5.0f, 5.1f, true, true},
        {false, 5.0f, 5.0f, true, false}, {false, 5.0f, 4.9f, true, false},
        {true, 5.0f, nan, true, false},   {false, 5.0f, nan, true, false},
        {true, 5.0f, 4.9f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.below ? "below " : "above ") + std::to_string(c.threshold) +
                     ", value " + std::to_string(c.value) + (c.healthy ? "" : ", unhealthy"));
        device.setConnected(c.healthy);
        channel.SetAnalog(c.value);
        VRXAnalogInterlock interlock(c.below, c.threshold, &channel);
        EXPECT_EQ(interlock.Safe(), c.safe);
    }
}

TEST_F(InterlockFixture, AnalogReadsScaledValueAndThresholdCanMove)
{
    // User value = 2 * raw: raw 2.4 is 4.8 and raw 2.6 is 5.2.
    channel.SetScaleB(2.0f);
    VRXAnalogInterlock interlock(true, 5.0f, &channel);
    channel.SetAnalog(2.4f);
    EXPECT_TRUE(interlock.Safe());
    // Raw 2.6 is itself below 5, so an interlock that compared raw units would wrongly stay safe
    // here.
    channel.SetAnalog(2.6f);
    EXPECT_FALSE(interlock.Safe());
    // Turns the direction round at the same limit: the unchanged reading of 5.2 is now on the safe
    // side.
    interlock.SetThreshold(false, 5.0f);
    EXPECT_TRUE(interlock.Safe());

    channel.SetErrorMarker();
    EXPECT_FALSE(interlock.Safe());
}

TEST_F(InterlockFixture, InactiveIsSafeAndMissingChannelIsUnsafe)
{
    device.setConnected(false);
    channel.SetWord(VRX_CHANNEL_DIGITAL, 0);

    VRXInterlock digital(&channel);
    VRXAnalogInterlock analog(true, 5.0f, &channel);
    VRXInterlock noChannel;
    VRXAnalogInterlock analogNoChannel(nullptr);
    // Each of the four has a reason to be unsafe: a disconnected device or no channel at all.
    // Switching the interlock off must override both reasons.
    for (VRXInterlock* interlock :
         std::vector<VRXInterlock*>{&digital, &analog, &noChannel, &analogNoChannel}) {
        EXPECT_EQ(interlock->GetActiveValue(), 1);
        EXPECT_FALSE(interlock->Safe());
        interlock->SetActive(false);
        EXPECT_EQ(interlock->GetActiveValue(), 0);
        EXPECT_TRUE(interlock->Safe());
        // Also with a grace timer that has run out.
        interlock->EnableInterlockTimer(true);
        interlock->SetInterlockTimer(0);
        EXPECT_TRUE(interlock->Safe());
    }
}

TEST_F(InterlockFixture, GraceTimerTripsAfterTheGraceTimeUntilASafeReading)
{
    VRXInterlock interlock(&channel);
    // The first two polls fall within the 60 s grace. Then 50 ms pass against a grace of 1 ms and
    // the interlock trips, and it stays tripped on the next unsafe poll. One safe reading lifts
    // the trip at once.
    RunScenario(interlock, channel,
                {
                    {LONG, 0, U, true},
                    {-1, 0, U, true},
                    {1, 50, U, false},
                    {-1, 0, U, false},
                    {LONG, 0, S, true},
                    // A new unsafe condition gets a whole grace time again.
                    {-1, 0, U, true},
                    {1, 50, U, false},
                });
}

TEST_F(InterlockFixture, GraceTimerIsNotRestartedByOneSafeReading)
{
    // Unsafe for the whole grace time but one safe reading at its end: a
    // timer restarted by that reading would never trip a noisy channel.
    VRXInterlock interlock(&channel);
    // The 200 ms wait follows an unsafe poll, so it counts as unsafe time. The safe reading is
    // reported as safe, but the timer keeps running, and the next unsafe poll trips without any
    // further wait.
    RunScenario(interlock, channel,
                {
                    {LONG, 0, U, true},
                    {1, 200, S, true},
                    {-1, 0, U, false},
                });
    EXPECT_EQ(interlock.GetTimerState(), VRXInterlock::TIMER_TIMED_OUT);
}

TEST_F(InterlockFixture, GraceTimerForgetsAConditionThatWasMostlySafe)
{
    {
        SCOPED_TRACE("brief blip, then unsafe at the end");
        VRXInterlock interlock(&channel);
        // Here the 200 ms before the third poll follow a safe reading, so that time counts as safe
        // and the expired 1 ms does not trip. The next 200 ms follow an unsafe reading and do.
        RunScenario(interlock, channel,
                    {
                        {LONG, 0, U, true},
                        {-1, 0, S, true},
                        // Mostly safe: this reading opens a new grace time.
                        {1, 200, U, true},
                        {-1, 200, U, false},
                    });
    }
    {
        SCOPED_TRACE("unsafe, then safe for longer");
        VRXInterlock interlock(&channel);
        // About 200 ms of unsafe time are followed by 400 ms of safe time. The safe part outweighs
        // the other, so the timer drops the condition and goes idle.
        RunScenario(interlock, channel,
                    {
                        {LONG, 0, U, true},
                        {1, 200, S, true},
                        {-1, 400, S, true},
                    });
        EXPECT_EQ(interlock.GetTimerState(), VRXInterlock::TIMER_IDLE);
    }
}

TEST_F(InterlockFixture, AnalogGraceTimerWorksTheSameWay)
{
    VRXAnalogInterlock interlock(true, 5.0f, &channel);
    interlock.EnableInterlockTimer(true);
    channel.SetAnalog(6.0f);
    // No grace time has been set yet, so this first unsafe reading is covered by the default one.
    EXPECT_TRUE(interlock.Safe());
    interlock.SetInterlockTimer(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(interlock.Safe());
    channel.SetAnalog(4.0f);
    EXPECT_TRUE(interlock.Safe());
}

TEST_F(InterlockFixture, ReenablingTheTimerStartsFromNoPendingCondition)
{
    VRXInterlock interlock(&channel);
    // Leaves the timer run out, so that the steps below have an old condition to forget.
    RunScenario(interlock, channel, {{LONG, 0, U, true}, {1, 50, U, false}});
    interlock.EnableInterlockTimer(false);
    // With the timer off there is no grace, and the unsafe reading is reported directly.
    EXPECT_FALSE(interlock.Safe());
    interlock.SetInterlockTimer(LONG);
    interlock.EnableInterlockTimer(true);
    EXPECT_EQ(interlock.GetTimerState(), VRXInterlock::TIMER_IDLE);
    EXPECT_TRUE(interlock.Safe());
}

TEST_F(InterlockFixture, CopiesOwnTheirTimerAndXml)
{
    auto original = std::make_unique<VRXAnalogInterlock>(true, 5.0f, &channel);
    original->SetXMLRepresentation(XMLNode::parseString("<interlock name=\"a\"/>", "interlock"));
    original->EnableInterlockTimer(true);
    channel.SetAnalog(6.0f);
    // Starts the timer, so that the copies below are taken while a condition is pending.
    EXPECT_TRUE(original->Safe());

    VRXAnalogInterlock copy(*original);
    VRXAnalogInterlock assigned(nullptr);
    assigned = *original;
    // Assigning an object to itself must leave its channel, timer and XML intact; the loop below
    // checks it.
    assigned = assigned;
    for (VRXAnalogInterlock* c : {&copy, &assigned}) {
        EXPECT_EQ(c->GetChannel(), &channel);
        EXPECT_EQ(c->GetThreshold(), 5.0f);
        EXPECT_EQ(c->GetTimerState(), VRXInterlock::TIMER_TIMING);
        // Edits the copy's XML; the original must still read "a" afterwards, which a shared node
        // would break.
        c->GetXMLRepresentation().updateAttribute("name", "copy");
    }
    EXPECT_STREQ(original->GetXMLRepresentation().getAttribute("name"), "a");

    // The original's grace time runs out; the copies keep theirs.
    original->SetInterlockTimer(1);
    // Destroying the original first shows that the copies hold nothing of its timer or XML. The 50
    // ms sleep exceeds the original's 1 ms, but not the grace time the copies took over before
    // that change.
    original.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(copy.Safe());
    EXPECT_TRUE(assigned.Safe());
    EXPECT_STREQ(copy.GetXMLRepresentation().getAttribute("name"), "copy");
}
