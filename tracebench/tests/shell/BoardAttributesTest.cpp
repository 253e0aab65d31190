/*
 * Gives boards of four models with and without settings to BoardAttributesOf and compares the
 * resulting list, flattened by Text, with a literal, so the order of the pairs and the number
 * format count too.
 */
#include "shell/HardwareFacts.h"

#include "boards/J31/J31.h"
#include "boards/V17/V17.h"
#include "boards/V43/V43.h"
#include "boards/X84/X84.h"

#include <gtest/gtest.h>

using namespace HwLink;
namespace Facts = Tracebench::HardwareFacts;

namespace {

using Attributes = QList<QPair<QString, QString>>;

// Every pair ends in a space, the last one too, hence the trailing blanks in the expected strings.
std::string Text(const Attributes& attributes)
{
    std::string text;
    for (const auto& attribute : attributes)
        text += attribute.first.toStdString() + "=" + attribute.second.toStdString() + " ";
    return text;
}

} // namespace

// The ramp rates and preset period a board element gave, in element order,
// and nothing for settings never made.
TEST(HardwareFacts, BoardAttributesAreTheModelSettingsOfTheElement)
{
    V17 plainV17("v17", 1, nullptr);
    V17 v17("v17", 2, nullptr);
    // Only output 1 is set, yet both channels are expected: channel1_ramp_rate=0 is the untouched
    // output 0, channel2_ramp_rate=2 is this one.
    v17.SetRampRate(1, 2.0f);
    v17.SetPresetAveragingPeriod(0.1f);
    V43 plainV43("v43", 3, nullptr);
    V43 v43("v43", 4, nullptr);
    // Eight equal rates are expected to fold into one ramp_rate.
    for (uint8_t output = 0; output < 8; ++output)
        v43.SetRampRate(output, 0.25f);
    J31 j31("j31", 5, nullptr);
    j31.SetPresetAveragingPeriod(2.0f);
    X84 x84("x84", 6, nullptr);

    struct Case {
        const VRXHardware* board;
        const char* attributes;
    } cases[] = {
        {&plainV17, ""},
        {&v17, "channel1_ramp_rate=0 channel2_ramp_rate=2 averagingPeriod=0.1 "},
        {&plainV43, ""},
        {&v43, "ramp_rate=0.25 "},
        {&j31, "averagingPeriod=2 "},
        {&x84, ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board ? c.board->deviceName() : "none");
        EXPECT_EQ(Text(Facts::BoardAttributesOf(c.board)), c.attributes);
    }
}
