/*
 * Checks the conversion between device units and user units: user = device * B + C, raised as a
 * power of ten when the log flag is set, and the inverse on the way back. It goes from the static
 * functions to a channel's stored scaling and then to SetScaledValue, which converts a user value
 * and passes it to SetValue, where the test channel records it. The channels stand on the stack
 * without hardware or collection, so the plain test class is enough. A last test fixes the values
 * a new channel starts with.
 */
#include "ChannelTestSupport.h"

#include <cmath>

using namespace ChannelTest;

namespace {

TEST(ChannelScaling, StaticConversions)
{
    // 2 * 3 + 1 = 7, and with the log flag 10^7. In the last row a device value of 0 gives 10^0 =
    // 1, not 0.
    struct Case {
        float value, b, c;
        bool log;
        float user;
    } cases[] = {
        {2.0f, 3.0f, 1.0f, false, 7.0f},
        {2.0f, 3.0f, 1.0f, true, 1e7f},
        {-1.5f, 2.0f, 0.5f, false, -2.5f},
        {1.0f, 2.0f, 0.0f, true, 100.0f},
        {0.0f, 1.0f, 0.0f, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " B " << c.b << " C " << c.c << " log "
                                        << c.log);
        const float user = VRXChannel::GetUserUnits(c.value, c.b, c.c, c.log);
        EXPECT_FLOAT_EQ(user, c.user);
        // Back to device units, the logarithm undone as well.
        EXPECT_NEAR(VRXChannel::GetDeviceUnits(user, c.b, c.c, c.log), c.value, 1e-5);
    }
    // Without the fourth argument the conversion is linear: (7 - 1) / 3 = 2.
    EXPECT_FLOAT_EQ(VRXChannel::GetDeviceUnits(7.0f, 3.0f, 1.0f), 2.0f);
}

TEST(ChannelScaling, OnlyAnalogValuesAreConverted)
{
    DeviceChannel channel("c", "analog_in_1");
    // The arguments are A, B and C. A is stored but takes no part in the conversion: the result
    // below is 10^(2 * 3 + 1) whatever the 9 says.
    channel.SetScaling(9.0f, 3.0f, 1.0f);
    channel.SetLog(true);
    EXPECT_EQ(channel.GetScaleA(), 9.0f);

    channel.SetRaw(Analog(2.0f));
    VRXChannel::VRXChannelData user = channel.GetUserUnits();
    EXPECT_FLOAT_EQ(user.value.analog, 1e7f);
    // Reading user units leaves the stored raw value alone.
    EXPECT_EQ(channel.GetRawUnits().value.analog, 2.0f);

    // The pointer forms convert in place. For other types they return false and must change
    // neither the type nor the value.
    for (VRXChannelDataType type : {VRX_CHANNEL_DIGITAL, VRX_CHANNEL_INTEGER, VRX_CHANNEL_TEXT}) {
        SCOPED_TRACE(type);
        VRXChannel::VRXChannelData data;
        data.type = type;
        data.value.integer = 1;
        EXPECT_FALSE(channel.GetUserUnits(&data));
        EXPECT_FALSE(channel.GetDeviceUnits(&data));
        EXPECT_EQ(data.type, type);
        EXPECT_EQ(data.value.integer, 1);
    }
}

TEST(ChannelScaling, SetScaledValueWritesDeviceUnits)
{
    // The device value is (user - C) / B, with log10 of the user value first in the log rows: (7 -
    // 1) / 3 = 2 for 1e7. The last four rows have no usable result, because log10 needs a positive
    // number, B is a divisor and digital values are not scaled. They must return false and write
    // nothing.
    struct Case {
        const char* what;
        float b, c;
        bool log;
        VRXChannel::VRXChannelData user;
        bool written;
        float device;
    } cases[] = {
        {"linear", 2.0f, 1.0f, false, Analog(5.0f), true, 2.0f},
        {"linear factor", 2.0f, 0.0f, false, Analog(100.0f), true, 50.0f},
        {"log inverse", 2.0f, 0.0f, true, Analog(100.0f), true, 1.0f},
        {"log with offset", 3.0f, 1.0f, true, Analog(1e7f), true, 2.0f},
        {"log of zero", 1.0f, 0.0f, true, Analog(0.0f), false, 0},
        {"log of negative", 1.0f, 0.0f, true, Analog(-10.0f), false, 0},
        {"zero factor", 0.0f, 1.0f, false, Analog(5.0f), false, 0},
        {"digital", 1.0f, 0.0f, false, Digital(true), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceChannel channel("c", "analog_out_1");
        channel.SetScaling(0.0f, c.b, c.c);
        channel.SetLog(c.log);
        EXPECT_EQ(channel.SetScaledValue(c.user), c.written);
        // Stops the test on a wrong size, since the check below reads element 0.
        ASSERT_EQ(channel.written.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_NEAR(channel.written[0].value.analog, c.device, 1e-5);
        }
    }
}

TEST(ChannelScaling, ScaledValueRoundTripsThroughTheDevice)
{
    const float values[] = {0.001f, 0.5f, 1.0f, 42.0f, 3.5e6f};
    for (bool log : {false, true}) {
        DeviceChannel channel("c", "analog_out_1");
        channel.SetScaling(0.0f, 1.25f, -0.5f);
        channel.SetLog(log);
        for (float value : values) {
            SCOPED_TRACE(testing::Message() << "log " << log << " value " << value);
            channel.written.clear();
            ASSERT_TRUE(channel.SetScaledValue(Analog(value)));
            // A copy, because GetUserUnits() overwrites what it is given.
            VRXChannel::VRXChannelData back = channel.written[0];
            ASSERT_TRUE(channel.GetUserUnits(&back));
            // The tolerance is relative above 1 and absolute below it: 35 for 3.5e6, but 1e-5 for
            // 0.001. A float error in the exponent grows with the value when ten is raised to it.
            EXPECT_NEAR(back.value.analog, value, std::fmax(std::fabs(value), 1.0f) * 1e-5);
        }
    }
}

TEST(ChannelRecord, InitialValuesAndNames)
{
    const std::string longName(120, 'x');
    DeviceChannel channel(longName.c_str(), "analog_in_1");
    // A name is cut to 99 characters without an error; the 120 given here lose their last 21.
    EXPECT_EQ(std::string(channel.GetName()), longName.substr(0, 99));
    EXPECT_STREQ(channel.GetWireName(), "analog_in_1");
    EXPECT_EQ(channel.GetScaleA(), 0.0f);
    EXPECT_EQ(channel.GetScaleB(), 1.0f);
    EXPECT_EQ(channel.GetScaleC(), 0.0f);
    // The wire is valid, yet type, direction and number stay unset until the channel is resolved.
    EXPECT_EQ(channel.dataType(), VRX_CHANNEL_TYPE_NONE);
    EXPECT_EQ(channel.dataDirection(), VRX_CHANNEL_DIRECTION_NONE);
    EXPECT_EQ(channel.GetHardwareChannelNumber(), -1);
    EXPECT_FALSE(channel.isMemoryChannel());
    EXPECT_EQ(channel.GetVRXHardware(), nullptr);
    EXPECT_TRUE(channel.GetXMLRepresentation().isEmpty());
    EXPECT_FALSE(channel.GetNewValueAvailable());
    EXPECT_EQ(channel.GetNewValueCount(false), 0);
}

} // namespace
