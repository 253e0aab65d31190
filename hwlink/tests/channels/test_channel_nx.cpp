/*
 * Exercises VRXChannelNXPrivate by itself, with no hardware, factory or collection. The tests
 * cover its type and direction checks, the soft limits on analog outputs, the scaling in both
 * directions, the simulated errors and the plain record fields. Refusals come in two forms: a
 * wrong type, a wrong direction or a zero scale factor throws std::runtime_error, while a value
 * outside the limits comes back as a VRX_Return with an error and a message. Where a table of
 * cases is used, each row states the input and the exact outcome.
 */
#include "system/VRXChannelNXPrivate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

using HwLink::detail::VRXChannelNXPrivate;
using namespace HwLink;

namespace {

// Turns an exception into its text, so a test can tell two refusals of the same exception type
// apart. Other exception types pass through and fail the test, and the marker returned without a
// throw matches none of the expected messages.
std::string ThrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

const char WRONG_TYPE[] = "Error - channel object is not the correct type";
const char WRONG_DIRECTION[] = "Error - channel object is not the correct direction";

TEST(ChannelNX, TypeAndDirectionChecks)
{
    VRXChannelNXPrivate digitalIn("d", VRX_CHANNEL_DIGITAL, VRX_CHANNEL_IN);
    EXPECT_NO_THROW(digitalIn.checkType(VRX_CHANNEL_DIGITAL));
    EXPECT_NO_THROW(digitalIn.checkDirection(VRX_CHANNEL_IN));
    EXPECT_NO_THROW(digitalIn.checkTypeAndDirection(VRX_CHANNEL_DIGITAL, VRX_CHANNEL_IN));
    EXPECT_EQ(ThrownText([&] { digitalIn.checkType(VRX_CHANNEL_ANALOG); }), WRONG_TYPE);
    EXPECT_EQ(ThrownText([&] { digitalIn.checkDirection(VRX_CHANNEL_OUT); }), WRONG_DIRECTION);
    // Type first when both differ.
    EXPECT_EQ(ThrownText([&] {
                  digitalIn.checkTypeAndDirection(VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT);
              }),
              WRONG_TYPE);
    EXPECT_EQ(ThrownText([&] {
                  digitalIn.checkTypeAndDirection(VRX_CHANNEL_DIGITAL, VRX_CHANNEL_OUT);
              }),
              WRONG_DIRECTION);
}

TEST(ChannelNX, SoftLimitsOfAnalogOutputs)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Both limits are inclusive: 5 in [-10, 5] passes and -10.5 does not. NaN compares false with
    // everything, so a check of the form "below low or above high" would let it through; it must
    // be refused. Infinity is larger than max(), so even the widest limits stop it.
    struct Case {
        float low, high, value;
        VRX_Error error;
    } cases[] = {
        {-10.0f, 4.0f, 5.0f, VRX_SOFT_LIMITS},
        {-10.0f, 5.0f, 5.0f, VRX_SUCCESS},
        {-10.0f, 5.0f, -10.0f, VRX_SUCCESS},
        {-10.0f, 5.0f, -10.5f, VRX_SOFT_LIMITS},
        {-10.0f, 5.0f, std::nanf(""), VRX_SOFT_LIMITS},
        {-std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), inf,
         VRX_SOFT_LIMITS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in [" << c.low << ", " << c.high << "]");
        // A fresh channel for each row, so limits from one case cannot reach the next.
        VRXChannelNXPrivate channel("a", VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT);
        channel.limitLow(c.low);
        channel.limitHigh(c.high);
        const VRX_Return result = channel.checkFloatValueOut(c.value);
        EXPECT_EQ(result.error, c.error);
        // Uses the error as a condition, which relies on VRX_SUCCESS being zero.
        EXPECT_EQ(result.message, c.error ? "Data outside of soft limits" : "");
    }
    // A channel without set limits accepts the largest float, so the default range includes its
    // own ends.
    VRXChannelNXPrivate unlimited("a", VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT);
    EXPECT_EQ(unlimited.checkFloatValueOut(std::numeric_limits<float>::max()).error, VRX_SUCCESS);
}

TEST(ChannelNX, LimitCheckRefusesOtherKindsBeforeLookingAtLimits)
{
    VRXChannelNXPrivate digital("d", VRX_CHANNEL_DIGITAL, VRX_CHANNEL_OUT);
    // With a high limit of 0 the value 5 would be a soft limit error. The throw shows that the
    // type is examined first. The input channel below gets 0, which lies inside the default
    // limits, and is still refused.
    digital.limitHigh(0.0f);
    EXPECT_EQ(ThrownText([&] { digital.checkFloatValueOut(5.0f); }), WRONG_TYPE);
    VRXChannelNXPrivate input("i", VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN);
    EXPECT_EQ(ThrownText([&] { input.checkFloatValueOut(0.0f); }), WRONG_DIRECTION);
}

TEST(ChannelNX, Scaling)
{
    VRXChannelNXPrivate channel("a", VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT);
    EXPECT_EQ(channel.scaleB(), 1.0f);
    channel.scaleB(2.0f);
    // Output scaling divides by B, so zero is refused, and the refused call must leave the earlier
    // 2 in place.
    EXPECT_EQ(ThrownText([&] { channel.scaleB(0.0f); }), "error - scaleB cannot be zero");
    EXPECT_EQ(channel.scaleB(), 2.0f);

    channel.scaleLog(true);
    // The logarithmic form raises ten to the linear result: 10^(1 * 2 + 0) = 100.
    EXPECT_FLOAT_EQ(channel.scaleFloatValueIn(1.0f), 100.0f);

    struct Case {
        float b, c;
        bool log;
    } cases[] = {{2.0f, 0.0f, false}, {0.5f, -3.0f, false}, {2.0f, 0.0f, true}, {1.5f, 0.25f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "B " << c.b << " C " << c.c << " log " << c.log);
        // One channel serves all rows, so each row sets all three values again.
        channel.scaleB(c.b);
        channel.scaleC(c.c);
        channel.scaleLog(c.log);
        // Zero and negative device values work in the logarithmic rows too, because the user value
        // is a power of ten and thus positive. For B 1.5, C 0.25 and device 2 it is 10^3.25, and
        // the way back is (3.25 - 0.25) / 1.5 = 2.
        for (float device : {-1.0f, 0.0f, 0.75f, 2.0f}) {
            const float user = channel.scaleFloatValueIn(device);
            EXPECT_NEAR(channel.scaleFloatValueOut(user), device, 1e-5) << "device " << device;
        }
    }
    channel.scaleB(4.0f);
    channel.scaleC(2.0f);
    channel.scaleLog(false);
    // (10 - 2) / 4 = 2: the offset comes off before the division.
    EXPECT_FLOAT_EQ(channel.scaleFloatValueOut(10.0f), 2.0f);
}

TEST(ChannelNX, SimulatedErrors)
{
    // Errors come at the start of each run of ten calls: 30 percent fails calls 1 to 3, and call
    // 11 opens the next run. 35 gives the same pattern, as parts of ten are dropped. Values above
    // 100 act like 100 and negative ones like 0.
    struct Case {
        int percent;
        const char* pattern;  // 'E' error, '.' none, for eleven calls
    } cases[] = {
        {30, "EEE.......E"},
        {35, "EEE.......E"},
        {0, "..........."},
        {100, "EEEEEEEEEEE"},
        {250, "EEEEEEEEEEE"},
        {-20, "..........."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        VRXChannelNXPrivate channel("s", VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN);
        channel.simulatePercentError(c.percent);
        std::string pattern;
        for (int i = 0; i < 11; ++i) {
            channel.processSimulatedError();
            pattern += channel.error() ? 'E' : '.';
            // The description has to vanish together with the error, otherwise old text would stay
            // after a good call.
            EXPECT_EQ(channel.errorDescription(), channel.error() ? "Error: HARDWARE" : "");
        }
        EXPECT_EQ(pattern, c.pattern);
    }
}

TEST(ChannelNX, RecordFieldsAndCopies)
{
    VRXChannelNXPrivate channel("v", "analog_out_2", "nx1", "R58", "V", VRX_CHANNEL_ANALOG,
                                VRX_CHANNEL_OUT);
    EXPECT_EQ(channel.wireName(), "analog_out_2");
    EXPECT_EQ(channel.parentName(), "nx1");
    EXPECT_EQ(channel.parentType(), "R58");
    EXPECT_EQ(channel.unitString(), "V");
    EXPECT_EQ(channel.limitHigh(), std::numeric_limits<float>::max());
    EXPECT_EQ(channel.limitLow(), -std::numeric_limits<float>::max());
    EXPECT_FALSE(channel.usingTimestamp());
    EXPECT_EQ(VRXChannelNXPrivate::numUpdates, 10);

    TimeSpec stamp;
    stamp.tv_sec = 12;
    stamp.tv_nsec = 345;
    // The first update with a stamp is what switches usingTimestamp() from false to true.
    channel.update(stamp);
    EXPECT_TRUE(channel.usingTimestamp());
    EXPECT_EQ(channel.timestamp().tv_sec, 12);
    EXPECT_EQ(channel.timestamp().tv_nsec, 345);

    channel.attributeMap({{"gain", "2"}, {"mode", "fast"}});
    // A missing key returns false and must not touch the output string, so a caller may preset a
    // default.
    std::string value = "untouched";
    EXPECT_FALSE(channel.attribute("missing", value));
    EXPECT_EQ(value, "untouched");
    ASSERT_TRUE(channel.attribute("mode", value));
    EXPECT_EQ(value, "fast");
    // A new map replaces the old one completely; "gain" does not survive beside "only".
    channel.attributeMap({{"only", "1"}});
    EXPECT_FALSE(channel.attribute("gain", value));

    // A copy has its own timer: expiring one leaves the other.
    channel.setUpdateTimerExpiration(3600000);
    channel.resetUpdateTimer();
    VRXChannelNXPrivate copy(channel);
    EXPECT_FALSE(copy.checkUpdateTimerExpired());
    // If both objects shared one timer, this change would make the check on the copy below report
    // an expiry.
    channel.setUpdateTimerExpiration(0);
    EXPECT_FALSE(copy.checkUpdateTimerExpired());
    EXPECT_EQ(copy.name(), "v");
    EXPECT_EQ(copy.timestamp().tv_sec, 12);
    EXPECT_TRUE(copy.attribute("only", value));
}

} // namespace
