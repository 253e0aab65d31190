/*
 * Follows channels from XML text to channel objects and back. Two forms are read: a numbered one,
 * where one "channels" element with a count stands for a whole row of channels, and a list of
 * single "channel" elements. CreateChannelFromXml replaces all channels of one piece of hardware
 * and adds the new ones to the collection, while CreateIndividualChannelFromXml returns one
 * channel that the caller owns. The tests pin which faults end the reading, which just skip a
 * channel and which throw, and that channels saved as XML load again as the same channels.
 */
#include "ChannelTestSupport.h"
#include "tests/support/CommaLocale.h"

#include "xml/VRXXML.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace ChannelTest;

namespace {

class ChannelXmlTest : public ChannelFixture {};

TEST_F(ChannelXmlTest, NumberedFormMakesEveryChannelAndLeavesTheElementAsItWas)
{
    ListBoard board;
    // Names count from 1, while wires count from the number in the attribute: count 3 with
    // analog_in_5 gives ch1 on 5, ch2 on 6 and ch3 on 7.
    XMLNode device = Parse("<device><channels count=\"3\" name=\"ch\" wire=\"analog_in_5\"/></device>");

    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(&board, device));
    // These pointers are good until the second read below, which frees the channels. That is why
    // the list is fetched again after it.
    const std::vector<VRXChannel*> channels = board.GetChannels();
    EXPECT_EQ(Names(channels), (std::vector<std::string>{"ch1", "ch2", "ch3"}));
    EXPECT_EQ(Wires(channels),
              (std::vector<std::string>{"analog_in_5", "analog_in_6", "analog_in_7"}));
    EXPECT_EQ(channels[2]->GetHardwareChannelNumber(), 7);

    // The element read is not changed, so a second pass (a reconfiguration)
    // reads the numbered form again instead of refusing count plus children.
    XMLNode element = device.getChildNode("channels");
    EXPECT_EQ(element.nChildNode("channel"), 0);
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(&board, device));
    EXPECT_EQ(Names(board.GetChannels()), (std::vector<std::string>{"ch1", "ch2", "ch3"}));
    // Three and not six: a second read replaces the channels of the board instead of adding to
    // them.
    EXPECT_EQ(Collection().size(), 3u);

    // Each channel keeps an element of its own.
    XMLNode xml = board.GetChannels()[1]->GetXMLRepresentation();
    EXPECT_STREQ(xml.getName(), "channel");
    EXPECT_STREQ(xml.getAttribute("name"), "ch2");
    EXPECT_STREQ(xml.getAttribute("wire"), "analog_in_6");
}

TEST_F(ChannelXmlTest, SavedListOfNumberedChannelsLoadsTheSameChannels)
{
    ListBoard board;
    // Mixes both forms in one device, so that saving has to bring numbered and single channels
    // together in one list.
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(
        &board, Parse("<device><channels count=\"2\" name=\"v\" wire=\"analog_out_1\"/>"
                      "<channels><channel name=\"gate\" wire=\"digital_in_4\" scaleB=\"2.5\" "
                      "scaleC=\"-1\" limit=\"10\" limitLow=\"-10\" log=\"true\"/></channels>"
                      "</device>")));

    // Written the way a device writes its channels: one list of the
    // elements the channels were made from.
    XMLNode saved = XMLNode::createXMLTopNode("device");
    XMLNode list = saved.addChild("channels");
    // GetXMLRepresentation() returns a copy, so adding it to the new list takes nothing away from
    // the channel. Each numbered channel is saved as an element of its own, with no count.
    for (VRXChannel* channel : board.GetChannels())
        list.addChild(channel->GetXMLRepresentation());
    // The library allocates this text and the caller has to free it. Freeing it right after the
    // parse is possible because the parsed tree keeps its own strings.
    char* text = saved.createXMLString(1);
    ASSERT_NE(text, nullptr);
    XMLNode reloaded = Parse(text);
    std::free(text);

    // Both boards exist at once. Reading for the copy leaves the channels of the first board
    // alone, so the two lists can be compared side by side.
    ListBoard copy("copy");
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(&copy, reloaded));
    const std::vector<VRXChannel*> before = board.GetChannels();
    const std::vector<VRXChannel*> after = copy.GetChannels();
    // Stops here on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(Names(after), (std::vector<std::string>{"v1", "v2", "gate"}));
    EXPECT_EQ(Wires(after), Wires(before));
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i]->GetName());
        EXPECT_EQ(after[i]->GetScaleB(), before[i]->GetScaleB());
        EXPECT_EQ(after[i]->GetScaleC(), before[i]->GetScaleC());
        EXPECT_EQ(after[i]->GetUpperLimit(), before[i]->GetUpperLimit());
        EXPECT_EQ(after[i]->GetLowerLimit(), before[i]->GetLowerLimit());
        EXPECT_EQ(after[i]->GetLog(), before[i]->GetLog());
        EXPECT_EQ(after[i]->dataType(), before[i]->dataType());
        EXPECT_EQ(after[i]->dataDirection(), before[i]->dataDirection());
    }
}

TEST_F(ChannelXmlTest, InvalidNumberedElementStopsAllFurtherReading)
{
    // 95 characters is the first length that is refused; the next test shows that a name of 94
    // still passes.
    const std::string longName(95, 'n');
    const std::string longWire(92, 'w');  // + "_12" = 95 characters
    // The start number plus the count may be at most 9999. So 1 + 9999 and 9998 + 2 both fail, as
    // each makes 10000. The other rows leave out or spoil one part at a time: the count, the name,
    // the wire or its number. The last one combines a count with channel children, which would
    // leave open which of the two forms is meant.
    struct Case {
        const char* what;
        std::string attributes;
        std::string children;
    } cases[] = {
        {"count beyond the last number", "count=\"9999\" name=\"c\" wire=\"analog_in_1\"", ""},
        {"start plus count beyond 9999", "count=\"2\" name=\"c\" wire=\"analog_in_9998\"", ""},
        {"count above 9999", "count=\"10000\" name=\"c\" wire=\"analog_in_0\"", ""},
        {"count not decimal", "count=\"3x\" name=\"c\" wire=\"analog_in_1\"", ""},
        {"negative count", "count=\"-1\" name=\"c\" wire=\"analog_in_1\"", ""},
        {"empty count", "count=\"\" name=\"c\" wire=\"analog_in_1\"", ""},
        {"no name", "count=\"2\" wire=\"analog_in_1\"", ""},
        {"no wire", "count=\"2\" name=\"c\"", ""},
        {"wire without underscore", "count=\"2\" name=\"c\" wire=\"analog\"", ""},
        {"wire ends in underscore", "count=\"2\" name=\"c\" wire=\"analog_in_\"", ""},
        {"wire number not decimal", "count=\"2\" name=\"c\" wire=\"analog_in_x\"", ""},
        {"name of 95 characters", "count=\"2\" name=\"" + longName + "\" wire=\"analog_in_1\"", ""},
        {"wire of 95 characters", "count=\"2\" name=\"c\" wire=\"" + longWire + "_12\"", ""},
        {"count beside channel children", "count=\"2\" name=\"c\" wire=\"analog_in_1\"",
         "<channel name=\"x\" wire=\"analog_in_9\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListBoard board;
        // The faulty element stands between two good ones. This shows both that earlier channels
        // are kept and that reading does not pick up again behind the fault.
        const std::string text = "<device><channels><channel name=\"first\" wire=\"analog_in_0\"/>"
                                 "</channels><channels " +
                                 c.attributes + ">" + c.children +
                                 "</channels><channels><channel name=\"later\" "
                                 "wire=\"analog_in_1\"/></channels></device>";
        // One bad numbered element makes the whole call return false, and not even the first
        // channels of its row are made.
        EXPECT_FALSE(VRXChannel::CreateChannelFromXml(&board, Parse(text.c_str())));
        // What came before stays; nothing of the element or after it is made.
        EXPECT_EQ(Names(board.GetChannels()), (std::vector<std::string>{"first"}));
        VRXChannel::ClearVRXChannelCollection();
    }
}

TEST_F(ChannelXmlTest, NumberedFormLimitsThatStillPass)
{
    // The longest name that is accepted. With the suffix "999" it has 97 characters, which still
    // fits the 99 a channel keeps, so no two channels end up with the same shortened name.
    const std::string name94(94, 'n');
    ListBoard board;
    // 9000 + 999 = 9999 is just within the range, and the last wire is 9000 + 998 = 9998. A count
    // of 0 is valid as well: it makes no channel and does not fail the call.
    const std::string text = "<device><channels count=\"999\" name=\"" + name94 +
                             "\" wire=\"analog_in_9000\"/><channels count=\"0\" name=\"z\" "
                             "wire=\"analog_in_0\"/></device>";
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(&board, Parse(text.c_str())));
    const std::vector<VRXChannel*> channels = board.GetChannels();
    // back() needs a list that is not empty, so a wrong size ends the test here.
    ASSERT_EQ(channels.size(), 999u);
    EXPECT_EQ(std::string(channels.back()->GetWireName()), "analog_in_9998");
    EXPECT_EQ(std::string(channels.back()->GetName()), name94 + "999");
}

TEST_F(ChannelXmlTest, ListFormPassesOverChannelsItCannotMake)
{
    ListBoard board;
    // Unlike the numbered form, a bad entry in a list costs just that entry: the call returns true
    // and goes on to "b". Passed over are entries without a name or a wire, with a scaleB of zero,
    // which could not be inverted, and with numbers that are words, NaN or followed by other text
    // such as "1.5V".
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(
        &board, Parse("<device><channels>"
                      "<channel name=\"a\" wire=\"analog_in_1\"/>"
                      "<channel name=\"nowire\"/>"
                      "<channel wire=\"analog_in_2\"/>"
                      "<channel name=\"zero\" wire=\"analog_in_3\" scaleB=\"0\"/>"
                      "<channel name=\"word\" wire=\"analog_in_4\" scaleB=\"two\"/>"
                      "<channel name=\"nan\" wire=\"analog_in_5\" limit=\"nan\"/>"
                      "<channel name=\"trail\" wire=\"analog_in_6\" scaleC=\"1.5V\"/>"
                      "<!-- a comment between channels -->"
                      "<channel name=\"b\" wire=\"digital_out_2\"/>"
                      "</channels></device>")));
    EXPECT_EQ(Names(board.GetChannels()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ChannelXmlTest, AttributesSetScalingLimitsAndLog)
{
    // Missing attributes give B 1, C 0, the full float range as limits and no log. Blanks around a
    // number and an exponent are accepted, so " 1e3 " is 1000. Both "true" and "1" switch the log
    // on.
    struct Case {
        const char* attributes;
        float b, c, upper, lower;
        bool log;
    } cases[] = {
        {"", 1.0f, 0.0f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
         false},
        {"scaleB=\"2.5\" scaleC=\"-3\" limit=\"9\" limitLow=\"-4.5\"", 2.5f, -3.0f, 9.0f, -4.5f,
         false},
        {"scaleB=\" 1e3 \"", 1000.0f, 0.0f, std::numeric_limits<float>::max(),
         -std::numeric_limits<float>::max(), false},
        {"log=\"true\"", 1, 0, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
         true},
        {"log=\"1\"", 1, 0, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
         true},
        {"log=\"false\"", 1, 0, std::numeric_limits<float>::max(),
         -std::numeric_limits<float>::max(), false},
        {"log=\"0\"", 1, 0, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
         false},
    };
    // Stands outside the loop, so it outlives each channel that is bound to it.
    BareHardware device("nx", R58_DEVICE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string text =
            std::string("<channel name=\"x\" wire=\"analog_out_1\" ") + c.attributes + "/>";
        XMLNode node = XMLNode::parseString(text.c_str(), "channel");
        VRXChannel* channel = VRXChannel::CreateIndividualChannelFromXml(&device, node);
        ASSERT_NE(channel, nullptr);
        // Exact comparison is fine here, because values such as 2.5 and -4.5 have an exact float
        // form.
        EXPECT_EQ(channel->GetScaleB(), c.b);
        EXPECT_EQ(channel->GetScaleC(), c.c);
        EXPECT_EQ(channel->GetUpperLimit(), c.upper);
        EXPECT_EQ(channel->GetLowerLimit(), c.lower);
        EXPECT_EQ(channel->GetLog(), c.log);
        EXPECT_EQ(channel->GetVRXHardware(), &device);
        EXPECT_EQ(channel->dataType(), VRX_CHANNEL_ANALOG);
        EXPECT_EQ(channel->dataDirection(), VRX_CHANNEL_OUT);
        // Not in the collection until the caller adds it.
        EXPECT_TRUE(Collection().empty());
        // A channel made this way belongs to the caller, and clearing the collection would not
        // free it.
        delete channel;
    }
}

TEST_F(ChannelXmlTest, ScalingIgnoresTheProcessLocale)
{
    // The GUI runs in the user's locale; a decimal comma there must not
    // turn "2.5" into 2.
    TestSupport::CommaLocale locale;
    const char* comma = locale.name();
    // Without such a locale on the machine the test could prove nothing, so it is skipped and not
    // passed.
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    BareHardware device("nx", R58_DEVICE);
    XMLNode node = XMLNode::parseString("<channel name=\"x\" wire=\"analog_out_1\" scaleB=\"2.5\"/>", "channel");
    VRXChannel* channel = VRXChannel::CreateIndividualChannelFromXml(&device, node);
    // The comma locale is needed just for the reading above. It is put back before the checks, so
    // an early return from ASSERT_NE does not carry it along.
    locale.restore();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetScaleB(), 2.5f) << comma;
    delete channel;
}

TEST_F(ChannelXmlTest, NoChannelWithoutHardwareOrForTypesWithoutChannels)
{
    XMLNode node = XMLNode::parseString("<channel name=\"x\" wire=\"analog_in_1\"/>", "channel");
    // Missing hardware gives null and no exception, and the same holds for a type that has no
    // channels.
    EXPECT_EQ(VRXChannel::CreateIndividualChannelFromXml(nullptr, node), nullptr);
    BareHardware q12("q12", Q12_BOARD);
    EXPECT_EQ(VRXChannel::CreateIndividualChannelFromXml(&q12, node), nullptr);
    // A type with channels whose model has no class registered (for now).
    VRXChannelFactory::Creator previous = nullptr;
    // Registering null takes the creator away. The former one has to be put back by hand below,
    // because TearDown() restores just W53_BOARD and R58_DEVICE.
    VRXChannelFactory::Register(V43_BOARD, nullptr, &previous);
    BareHardware v43("v43", V43_BOARD);
    EXPECT_EQ(VRXChannel::CreateIndividualChannelFromXml(&v43, node), nullptr);
    VRXChannelFactory::Register(V43_BOARD, previous);

    // The factory itself refuses a creator for types that have no channels, so Create() has
    // nothing to call for them afterwards. The argument for the previous creator may be left out.
    EXPECT_FALSE(VRXChannelFactory::Register(Q12_BOARD, &MakeDeviceChannel));
    EXPECT_FALSE(VRXChannelFactory::Register(RPC_HOST, &MakeDeviceChannel));
    EXPECT_EQ(VRXChannelFactory::Create(Q12_BOARD, "x", "analog_in_1"), nullptr);
}

TEST_F(ChannelXmlTest, WireTheModelRejectsThrowsToTheCallerAndKeepsEarlierChannels)
{
    ListBoard board;
    // "flux" has the right shape but names no known kind, so the channel class throws while it
    // resolves the wire. This differs from an entry with a missing attribute, which is passed over
    // silently.
    XMLNode device = Parse("<device><channels><channel name=\"ok\" wire=\"analog_in_1\"/>"
                           "<channel name=\"bad\" wire=\"flux_in_1\"/>"
                           "<channel name=\"after\" wire=\"analog_in_2\"/></channels></device>");
    try {
        VRXChannel::CreateChannelFromXml(&board, device);
        // Reached only when nothing was thrown; without it the test would pass in that case.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid wire assignment in test channel bad : flux_in_1");
    }
    // "after" is missing although it is valid, since the exception ends the reading. "ok" was
    // already added and stays.
    EXPECT_EQ(Names(board.GetChannels()), (std::vector<std::string>{"ok"}));
    // The rejected channel never reached the board's lists.
    EXPECT_EQ(board.inputs.size(), 1u);
}

TEST_F(ChannelXmlTest, XmlRepresentationIsACopy)
{
    BareHardware device("nx", R58_DEVICE);
    XMLNode node = XMLNode::parseString("<channel name=\"x\" wire=\"analog_in_1\"/>", "channel");
    VRXChannel* channel = VRXChannel::CreateIndividualChannelFromXml(&device, node);
    ASSERT_NE(channel, nullptr);
    // Changes the source element after the channel was made; the channel must not see it.
    node.updateAttribute("name", "changed");
    EXPECT_STREQ(channel->GetXMLRepresentation().getAttribute("name"), "x");
    // The other direction: changing what the getter returned must not reach the element inside the
    // channel either.
    channel->GetXMLRepresentation().updateAttribute("name", "changed too");
    EXPECT_STREQ(channel->GetXMLRepresentation().getAttribute("name"), "x");
    delete channel;
}

TEST_F(ChannelXmlTest, ReadingReplacesOnlyThatHardwaresChannels)
{
    // Two types on purpose: the first makes board channels and the second device channels, and
    // both share one collection.
    ListBoard first("first");
    BareHardware second("second", R58_DEVICE);
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(
        &first, Parse("<device><channels count=\"2\" name=\"f\" wire=\"analog_in_1\"/></device>")));
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(
        &second, Parse("<device><channels count=\"2\" name=\"s\" wire=\"analog_in_1\"/></device>")));
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(
        &first, Parse("<device><channels count=\"1\" name=\"g\" wire=\"analog_in_1\"/></device>")));
    // f1 and f2 are gone, s1 and s2 keep their places, and the replacement g1 is added at the end
    // instead of taking over the old position.
    EXPECT_EQ(Names(Collection()), (std::vector<std::string>{"s1", "s2", "g1"}));
    // An element without "channels" takes the channels away.
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(&second, Parse("<device/>")));
    EXPECT_EQ(Names(Collection()), (std::vector<std::string>{"g1"}));
    // Without hardware the call returns false before it clears anything, so g1 is still there.
    EXPECT_FALSE(VRXChannel::CreateChannelFromXml(nullptr, Parse("<device/>")));
    EXPECT_EQ(Collection().size(), 1u);
}

} // namespace
