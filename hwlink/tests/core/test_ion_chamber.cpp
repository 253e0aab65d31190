/*
 * Checks the ion chamber arithmetic and the building of a chamber from XML, each from a table of
 * inputs and expected results. Conversions are compared with a small tolerance; XML rows first
 * state whether a chamber is created at all, and only then are its values compared. The text of
 * the row is attached to each failed check in the loops.
 */
#include "core/IonChamber.h"

#include "platform/XMLNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace HwLink;

namespace {

TEST(IonChamber, Conversions)
{
    const IonChamber::Model m0 = IonChamber::MODEL_0, m1 = IonChamber::MODEL_1;
    struct Case { const char* what; double got; double expected; };
    // Gain rises with absolute temperature and falls with pressure: 32 degrees gives (32 + 273.15)
    // / (22 + 273.15). Dose is K1 * x * (y - K2)^K3: with 1.5, 1 and 2, inputs 2 and 5 give 1.5 *
    // 2 * 4^2 = 48. In the last row 2 * 3 * 9^0.5 = 18; a power taken over the whole product would
    // differ.
    const Case cases[] = {
        {"gainToSTP at STP", IonChamber::gainToSTP(22.0, 14.6967), 1.0},
        {"gainToSTP warm", IonChamber::gainToSTP(32.0, 14.6967), 305.15 / 295.15},
        {"gainToSTP low pressure", IonChamber::gainToSTP(22.0, 13.0), 14.6967 / 13.0},
        {"gainToSTP constants", IonChamber::gainToSTP(IonChamber::TEMPERATURE_STP, IonChamber::PRESSURE_STP), 1.0},
        {"pressure at offset", IonChamber::convertPressure(0.5, 5.0, m0), 0.0},
        {"pressure", IonChamber::convertPressure(4.5, 5.0, m0), 15.0},
        {"pressure ignores model", IonChamber::convertPressure(4.5, 5.0, m1), 15.0},
        {"humidity model 1", IonChamber::convertHumidity(1.0, 2.0, m1), 54.7},
        {"humidity model 0", IonChamber::convertHumidity(1.0, 2.0, m0), 100.0},
        {"temperature", IonChamber::convertTemperature(0.25, 7.0, m1), 25.0},
        {"temperature ignores reference", IonChamber::convertTemperature(0.25, 0.0, m0), 25.0},
        {"dose", IonChamber(8, 1.5, 1.0, 2.0).calibrateDoseGp(2.0, 5.0), 48.0},
        {"dose power on (y - K2) only", IonChamber(8, 2.0, 1.0, 0.5).calibrateDoseGp(3.0, 10.0), 18.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.got, c.expected, 1e-12) << c.what;

    EXPECT_EQ(IonChamber::modelFromBoardVersion(2), IonChamber::MODEL_1);
    // Only version 2 selects MODEL_1. The cast to int makes a failure print a number, since a
    // uint8_t would be streamed as a character.
    for (uint8_t version : {0, 1, 3, 255})
        EXPECT_EQ(IonChamber::modelFromBoardVersion(version), IonChamber::MODEL_0) << int(version);
}

TEST(IonChamber, CreateFromXML)
{
    // Rows with created false leave out the remaining fields; these become zero and are never
    // compared.
    struct Case {
        const char* xml;
        bool created;
        int32_t strips;
        double k1, k2, k3;
    };
    // Numbers may have leading blanks and trailing text: "12abc" gives 12 and " 1.25x" gives 1.25.
    // No digits, an empty value or one beyond int32_t refuses the chamber, as does a missing name,
    // strip count, dose element or K value. The element name is case-sensitive.
    const Case cases[] = {
        {R"(<ionchamber name="A" numStrips="16"><dose K1="1.5" K2="-2e-1" K3="0.75"/></ionchamber>)",
         true, 16, 1.5, -0.2, 0.75},
        {R"(<ionchamber name="A" numStrips="12abc"><dose K1="1" K2="2" K3="3"/></ionchamber>)", true, 12, 1, 2, 3},
        {R"(<ionchamber name="A" numStrips="  7"><dose K1=" 1.25x" K2="2" K3="3"/></ionchamber>)", true, 7, 1.25, 2, 3},
        {R"(<ionchamber name="A" numStrips="abc"><dose K1="1" K2="2" K3="3"/></ionchamber>)", false},
        {R"(<ionchamber name="A" numStrips=""><dose K1="1" K2="2" K3="3"/></ionchamber>)", false},
        {R"(<ionchamber name="A" numStrips="99999999999"><dose K1="1" K2="2" K3="3"/></ionchamber>)", false},
        {R"(<ionchamber name="A" numStrips="4"><dose K1="1" K2="2"/></ionchamber>)", false},
        {R"(<ionchamber name="A" numStrips="4"><dose K1="1" K2="two" K3="3"/></ionchamber>)", false},
        {R"(<ionchamber name="A" numStrips="4"/>)", false},
        {R"(<ionchamber numStrips="4"><dose K1="1" K2="2" K3="3"/></ionchamber>)", false},
        {R"(<ionchamber name="A"><dose K1="1" K2="2" K3="3"/></ionchamber>)", false},
        {R"(<IonChamber name="A" numStrips="4"><dose K1="1" K2="2" K3="3"/></IonChamber>)", false},
        {R"(<chamber name="A" numStrips="4"><dose K1="1" K2="2" K3="3"/></chamber>)", false},
    };
    for (const Case& c : cases) {
        XMLNode top = XMLNode::parseString(c.xml);
        // Separates a parse failure from a refusal by CreateFromXML, which would otherwise look
        // the same in the rows that expect null.
        ASSERT_FALSE(top.isEmpty()) << c.xml;
        // The caller owns the returned chamber. The parsed element is child 0 of the top node.
        std::unique_ptr<IonChamber> chamber(IonChamber::CreateFromXML(top.getChildNode(0)));
        ASSERT_EQ(chamber != nullptr, c.created) << c.xml;
        if (!chamber)
            continue;
        EXPECT_EQ(chamber->numStrips(), c.strips) << c.xml;
        EXPECT_DOUBLE_EQ(chamber->K1(), c.k1) << c.xml;
        EXPECT_DOUBLE_EQ(chamber->K2(), c.k2) << c.xml;
        EXPECT_DOUBLE_EQ(chamber->K3(), c.k3) << c.xml;
    }
    EXPECT_EQ(IonChamber::CreateFromXML(XMLNode()), nullptr);
    // The nameless top node of a parse is not an "ionchamber" element.
    EXPECT_EQ(IonChamber::CreateFromXML(XMLNode::parseString("<ionchamber/>")), nullptr);
}

} // namespace
