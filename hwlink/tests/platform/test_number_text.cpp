#include "platform/NumberText.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <string>

using namespace HwLink::Platform;

// Channel numbers, counts and host time-outs: digits and nothing else.
TEST(NumberText, DigitsOnly)
{
    struct Case {
        const char* text;
        unsigned long max;
        bool accepted;
        unsigned long value;
    };
    const Case cases[] = {
        {"0", 9999, true, 0},
        {"9999", 9999, true, 9999},
        {"007", 9999, true, 7},
        {"65535", 65535, true, 65535},
        {"10000", 9999, false, 0},
        {"65536", 65535, false, 0},
        {"7", 5, false, 0},
        {"18446744073709551615", ULONG_MAX, true, ULONG_MAX},
        {"18446744073709551616", ULONG_MAX, false, 0},
        {"99999999999999999999999", ULONG_MAX, false, 0},
        {nullptr, 9999, false, 0},
        {"", 9999, false, 0},
        {"+1", 9999, false, 0},
        {"-1", 9999, false, 0},
        {" 1", 9999, false, 0},
        {"1 ", 9999, false, 0},
        {"0x10", 9999, false, 0},
        {"12a", 9999, false, 0},
        {"1.0", 9999, false, 0},
    };
    for (const Case& c : cases) {
        unsigned long value = 4242;
        EXPECT_EQ(ParseDigits(c.text, c.max, &value), c.accepted) << (c.text ? c.text : "null");
        EXPECT_EQ(value, c.accepted ? c.value : 4242UL) << (c.text ? c.text : "null");
    }
}

// Channel scaling and limits take a float that is the whole text; XML
// "value" attributes the number the text starts with. Both read '.' as the
// decimal point whatever the process locale.
TEST(NumberText, WholeAndLeadingFloats)
{
    struct Case {
        const char* text;
        bool whole;   // ParseFloat accepts it
        bool leading; // ParseLeadingFloat accepts it
        float value;  // what an accepting parser reads
    };
    const Case cases[] = {
        {"1.5", true, true, 1.5f},
        {"-2e3", true, true, -2000.0f},
        {" 0.25\t\r\n", true, true, 0.25f},
        {"2.5 volts", false, true, 2.5f},
        {"1,5", false, true, 1.0f},
        {"volts", false, false, 0},
        {"", false, false, 0},
        {"  ", false, false, 0},
        {nullptr, false, false, 0},
    };
    for (const Case& c : cases) {
        const char* shown = c.text ? c.text : "null";
        float whole = 42.0f;
        float leading = 42.0f;
        EXPECT_EQ(ParseFloat(c.text, &whole), c.whole) << shown;
        EXPECT_FLOAT_EQ(whole, c.whole ? c.value : 42.0f) << shown;
        EXPECT_EQ(ParseLeadingFloat(c.text, &leading), c.leading) << shown;
        EXPECT_FLOAT_EQ(leading, c.leading ? c.value : 42.0f) << shown;
    }

    // Infinity is a value for both; NaN and out-of-range texts only for the
    // leading number, which saturates.
    float value = 0;
    EXPECT_TRUE(ParseFloat("inf", &value));
    EXPECT_TRUE(std::isinf(value));
    EXPECT_FALSE(ParseFloat("nan", &value));
    EXPECT_FALSE(ParseFloat("1e40", &value));
    EXPECT_TRUE(ParseLeadingFloat("nan", &value));
    EXPECT_TRUE(std::isnan(value));
    EXPECT_TRUE(ParseLeadingFloat("1e40", &value));
    EXPECT_TRUE(std::isinf(value));
}

// The GUI runs in the user's locale; a decimal comma there must not turn
// "1.5" in a board attribute or an ASCII command into 1.
TEST(NumberText, CStrtodReadsAPointUnderADecimalCommaLocale)
{
    TestSupport::CommaLocale locale;
    const char* comma = locale.name();
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const char text[] = "1.5 V";
    char* end = nullptr;
    const double read = HwLink::Platform::CStrtod(text, &end);
    char* processEnd = nullptr;
    const double processRead = std::strtod(text, &processEnd);
    locale.restore();
    EXPECT_EQ(read, 1.5) << comma;
    EXPECT_EQ(end, text + 3);
    // The process locale really reads it otherwise, or this shows nothing.
    EXPECT_EQ(processRead, 1.0);
    EXPECT_EQ(processEnd, text + 1);
}
