// Which board a "board" element, an id or an identity record makes, the
// simulator seam, identity matching and the board element written back.
#include "tests/support/BoardTestSupport.h"

#include <gtest/gtest.h>

#include "system/VRXChannel.h"
#include "system/VRXSystem.h"

#include <memory>
#include <string>

using namespace BoardTest;

namespace {

// Parses one board element, which lets the tests state their input as the XML text of a
// configuration file.
XMLNode Element(const std::string& text)
{
    return XMLNode::parseString(text.c_str(), "board");
}

class BoardFactory : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the carrier and the loop.
    ScopedBoardModels models;
    Carrier carrier;
    // Needs the carrier as its parent, so it must stay declared after it. Its number 2 is what
    // boards on this loop report in their device id.
    VRXLoop9Bit loop{"loop_2", 2, &carrier};
};

TEST_F(BoardFactory, EveryModelStringBuildsItsModel)
{
    int count = 0;
    const VRXBoardModels::Row* rows = VRXBoardModels::Table(&count);
    // Pinned on purpose to the table's size: a model added to or taken from the table has to be
    // matched here.
    ASSERT_EQ(count, 15);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].xmlType);
        // The caller owns the board that comes back, hence the unique_ptr around every factory
        // call.
        std::unique_ptr<VRXHardware> board(VRXBoard::CreateBoardFromXML(
            Element(std::string("<board type='") + rows[i].xmlType + "' name='b' address='5'/>"),
            &loop));
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->deviceType(), rows[i].type);
        EXPECT_STREQ(board->deviceName(), "b");
        EXPECT_EQ(static_cast<VRXBoard*>(board.get())->address(), 5);
    }
}

TEST_F(BoardFactory, ElementsThatMakeNoBoard)
{
    // The three attributes are required together and share one message. The address must be
    // decimal digits throughout: "5x" is not read as 5, and a sign is refused too.
    struct Case {
        const char* element;
        const char* error;
    } cases[] = {
        {"<board name='b' address='1'/>", "needs \"type\", \"name\" and \"address\""},
        {"<board type='X84' address='1'/>", "needs \"type\", \"name\" and \"address\""},
        {"<board type='X84' name='b'/>", "needs \"type\", \"name\" and \"address\""},
        {"<board type='X84' name='b' address='5x'/>", "\"address\" \"5x\" is not a decimal number"},
        {"<board type='X84' name='b' address='-1'/>", "is not a decimal number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::string error;
        EXPECT_EQ(VRXBoard::CreateBoardFromXML(Element(c.element), &loop, &error), nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(BoardFactory, OnlyTheLowByteOfTheAddressCounts)
{
    // 261 is 0x105, and its low byte is 5. An address above 255 is therefore no error but lands on
    // another address without notice.
    std::unique_ptr<VRXHardware> board(
        VRXBoard::CreateBoardFromXML(Element("<board type='X84' name='relay' address='261'/>"), &loop));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(static_cast<VRXBoard*>(board.get())->address(), 5);
}

TEST_F(BoardFactory, ModelAttributesGoToTheModelsReader)
{
    std::unique_ptr<VRXHardware> board(VRXBoard::CreateBoardFromXML(
        Element("<board type='V43' name='out' address='1' ramp_rate='2.5'/>"), &loop));
    ASSERT_NE(board, nullptr);
    // One board element must lead to one entry, made of the board's name and the raw attribute
    // text.
    ASSERT_EQ(attributesSeen().size(), 1u);
    EXPECT_EQ(attributesSeen()[0], (std::pair<std::string, std::string>("out", "2.5")));
}

TEST(BoardFactoryWithoutModels, UnregisteredModelIsNamed)
{
    VRXBoardModels::Model saved;
    // Registering an empty model takes X84 out of the table and hands the former entry back
    // through saved.
    VRXBoardModels::RegisterModel(X84_BOARD, VRXBoardModels::Model(), &saved);
    Carrier carrier;
    VRXLoop9Bit loop("loop_1", 1, &carrier);
    std::string error;
    EXPECT_EQ(VRXBoard::CreateBoardFromXML(Element("<board type='X84' name='b' address='1'/>"),
                                           &loop, &error),
              nullptr);
    EXPECT_NE(error.find("no X84 board model is available"), std::string::npos) << error;
    // The table outlives the test, so the entry goes back. The checks above are EXPECTs, which
    // don't return early, so this line is reached even when they fail.
    VRXBoardModels::RegisterModel(X84_BOARD, saved);
}

// Whatever the NX device factory makes of a type that names no board model.
struct NXStandIn {
    // The factories are registered as plain function addresses and have no object to keep state
    // in, so they record their last call in function statics.
    static std::string& lastType()
    {
        static std::string type;
        return type;
    }
    static VRXHardware*& lastParent()
    {
        static VRXHardware* parent = nullptr;
        return parent;
    }
    static VRXSystem::CreatedDevice Create(const XMLNode& node, VRXHardware* parent, std::string*)
    {
        // getAttribute may give null, which a std::string must not be assigned from; a missing
        // type is therefore recorded as empty.
        lastType() = node.getAttribute("type") ? node.getAttribute("type") : "";
        lastParent() = parent;
        VRXSystem::CreatedDevice made;
        made.hardware = new Carrier();
        return made;
    }
    static VRXHardware* FromID(const DeviceID& id, VRXHardware* parent)
    {
        // Records the type as a number, where Create records the XML text, so the test can tell
        // which of the two was called last.
        lastType() = std::to_string(int(id.type));
        lastParent() = parent;
        return new Carrier();
    }
};

TEST_F(BoardFactory, OtherTypesGoToTheNXDeviceFactory)
{
    VRXSystem::DeviceFactory saved =
        VRXSystem::RegisterDeviceFactory(VRXSystem::DEVICE_NX_KIND, &NXStandIn::Create);
    std::unique_ptr<VRXHardware> made(
        VRXBoard::CreateBoardFromXML(Element("<board type='T73' name='nx' address='3'/>"), &loop));
    VRXSystem::RegisterDeviceFactory(VRXSystem::DEVICE_NX_KIND, saved);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(NXStandIn::lastType(), "T73");
    EXPECT_EQ(NXStandIn::lastParent(), &loop);

    VRXBoardModels::DeviceIDFallback previous =
        VRXBoardModels::RegisterDeviceIDFallback(&NXStandIn::FromID);
    // T73_DEVICE is no board model, so the id is passed on to the registered fallback.
    std::unique_ptr<VRXHardware> fromId(
        VRXBoard::CreateBoardFromDeviceID(DeviceID{T73_DEVICE, 0, 4}, &loop));
    VRXBoardModels::RegisterDeviceIDFallback(previous);
    ASSERT_NE(fromId, nullptr);
    EXPECT_EQ(NXStandIn::lastType(), std::to_string(int(T73_DEVICE)));
}

TEST_F(BoardFactory, IdsAndIdentityRecords)
{
    std::unique_ptr<VRXHardware> x84(VRXBoard::CreateBoardFromDeviceID(DeviceID{X84_BOARD, 0, 12}, &loop));
    ASSERT_NE(x84, nullptr);
    // An id carries no name, so one is made from the model and the address.
    EXPECT_STREQ(x84->deviceName(), "X84_12");
    EXPECT_EQ(static_cast<VRXBoard*>(x84.get())->address(), 12);
    // Not every id makes a board, so a caller has to reckon with null.
    EXPECT_EQ(VRXBoard::CreateBoardFromDeviceID(DeviceID{U508_BOARD, 0, 1}, &loop), nullptr);

    // The first number is the address. A type byte of 0 leaves the choice to the upper four bits
    // of the byte before it, where 0xB0 gives 11. Any of the other type bytes here decides alone:
    // with 4 the same 0xB0 makes a Z66_BOARD.
    struct Case {
        VRXBoard::VRX_BoardIdentity identity;
        VRXDeviceTypes type;
    } cases[] = {
        {{3, 0xB0, 0, {9, 9}}, X84_BOARD}, // type from the upper four bits
        {{3, 0xB0, 4, {9, 9}}, Z66_BOARD}, // the type byte wins
        {{7, 0x00, 15, {0, 0}}, QZ5_BOARD},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VRXHardware> board(VRXBoard::CreateBoardFromIdentity(c.identity, &loop));
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->deviceType(), c.type);
        EXPECT_EQ(static_cast<VRXBoard*>(board.get())->address(), c.identity.address);
    }
}

// The simulator seam: counts what it made and freed.
struct SimulatorCounts {
    // Counts in function statics, because the registered create and destroy functions are static
    // and get no context.
    static int& made()
    {
        static int n = 0;
        return n;
    }
    static int& freed()
    {
        static int n = 0;
        return n;
    }
    static VRXBoard_Sim* Create(VRXBoard*)
    {
        ++made();
        // The result is really an int, standing in for a simulator. That works only as long as
        // nobody uses more of it than the pointer.
        return reinterpret_cast<VRXBoard_Sim*>(new int(7));
    }
    static void Destroy(VRXBoard_Sim* simulator)
    {
        ++freed();
        // Has to go back to the int that Create allocated; deleting it through another type would
        // be undefined.
        delete reinterpret_cast<int*>(simulator);
    }
};

TEST_F(BoardFactory, SimulatorOnlyUnderADevicePlayedHere)
{
    // A simulator is a pair of functions. Half a pair, with a create function but no destroy
    // function, is refused below.
    VRXBoardModels::Simulator simulator{&SimulatorCounts::Create, &SimulatorCounts::Destroy};
    VRXBoardModels::Simulator saved;
    ASSERT_TRUE(VRXBoardModels::RegisterSimulator(X84_BOARD, simulator, &saved));
    // Models without a simulator in the table take none.
    EXPECT_FALSE(VRXBoardModels::RegisterSimulator(Q12_BOARD, simulator));
    EXPECT_FALSE(VRXBoardModels::RegisterSimulator(X84_BOARD, {&SimulatorCounts::Create, nullptr}));
    // The counters last for the whole process, so they start from 0 here.
    SimulatorCounts::made() = SimulatorCounts::freed() = 0;

    // The argument true makes this the device that is played here; the fixture's carrier is built
    // without it. The two loops differ in this parent, and that decides whether a board gets a
    // simulator.
    Carrier local(true);
    VRXLoop9Bit localLoop("loop_1", 1, &local);
    const XMLNode element = Element("<board type='X84' name='relay' address='5'/>");
    {
        // The inner block ends the life of all three boards before the counters are read, so the
        // simulator must have been freed together with its board.
        std::unique_ptr<VRXHardware> simulated(VRXBoard::CreateBoardFromXML(element, &localLoop));
        ASSERT_NE(simulated, nullptr);
        EXPECT_STREQ(simulated->deviceName(), "relay");
        EXPECT_NE(static_cast<VRXBoard*>(simulated.get())->simulator(), nullptr);
        std::unique_ptr<VRXHardware> real(VRXBoard::CreateBoardFromXML(element, &loop));
        EXPECT_EQ(static_cast<VRXBoard*>(real.get())->simulator(), nullptr);
        // Built from an id, a board gets no simulator either.
        std::unique_ptr<VRXHardware> fromId(
            VRXBoard::CreateBoardFromDeviceID(DeviceID{X84_BOARD, 0, 2}, &localLoop));
        EXPECT_EQ(static_cast<VRXBoard*>(fromId.get())->simulator(), nullptr);
    }
    // Three boards were built but one simulator made, which confirms the null checks on the other
    // two.
    EXPECT_EQ(SimulatorCounts::made(), 1);
    EXPECT_EQ(SimulatorCounts::freed(), 1);
    VRXBoardModels::RegisterSimulator(X84_BOARD, saved);

    // Without a registered simulator there is none.
    VRXBoardModels::Simulator k14;
    // An empty pair is accepted, unlike half a pair, and clears the entry. The board below sits
    // under the device played here and still gets no simulator.
    ASSERT_TRUE(VRXBoardModels::RegisterSimulator(K14_BOARD, VRXBoardModels::Simulator(), &k14));
    std::unique_ptr<VRXHardware> none(VRXBoard::CreateBoardFromXML(
        Element("<board type='K14' name='k' address='1'/>"), &localLoop));
    EXPECT_EQ(static_cast<VRXBoard*>(none.get())->simulator(), nullptr);
    // Puts the former entry back for the tests that follow.
    VRXBoardModels::RegisterSimulator(K14_BOARD, k14);
}

TEST_F(BoardFactory, ABadChannelFreesTheBoard)
{
    ScopedX84Channels channels;
    // The factory throws before it returns a pointer, so the caller has nothing to free and the
    // factory must dispose of the board itself.
    EXPECT_THROW(VRXBoard::CreateBoardFromXML(
                     Element("<board type='X84' name='b' address='1'><channels>"
                             "<channel name='c' wire='bad'/></channels></board>"),
                     &loop),
                 std::runtime_error);
    // The channel collection is shared by the process, so channels left by a board that was not
    // cleaned up would show here.
    EXPECT_TRUE(VRXChannel::GetVRXChannelCollection()->empty());
}

TEST_F(BoardFactory, IdentityMatching)
{
    TestBoard board("relay", X84_BOARD, 5, &loop);
    EXPECT_EQ(board.deviceID().loop, 2);
    EXPECT_EQ(board.deviceID().address, 5);
    // Loop 0 in the id stands for any loop, so {X84_BOARD, 0, 5} matches the board on loop 2. The
    // type and the address have no such wildcard here.
    struct Case {
        DeviceID id;
        bool equal;
    } cases[] = {
        {{X84_BOARD, 2, 5}, true},  {{X84_BOARD, 0, 5}, true},  {{X84_BOARD, 1, 5}, false},
        {{X84_BOARD, 2, 6}, false}, {{Q91_BOARD, 2, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id.loop << "/" << c.id.address << "/" << c.id.type);
        // The operators and MatchesDeviceID must give the same answer, so a change to one has to
        // be carried over to the others.
        EXPECT_EQ(board == c.id, c.equal);
        EXPECT_EQ(board.MatchesDeviceID(c.id), c.equal);
        EXPECT_EQ(board != c.id, !c.equal);
    }
    // Not on a numbered loop: only the wildcard loop matches.
    TestBoard loose("loose", X84_BOARD, 5, &carrier);
    EXPECT_EQ(loose.deviceID().loop, 0);
    // The extra parentheses keep the macro from splitting the braced id at its commas.
    EXPECT_TRUE(loose == (DeviceID{X84_BOARD, 0, 5}));
    EXPECT_FALSE(loose == (DeviceID{X84_BOARD, 2, 5}));
}

TEST_F(BoardFactory, OnlyTheEchoExpectsNoReply)
{
    TestBoard board("b", X84_BOARD, 1, &loop);
    // Goes through a whole range of commands, so a new exception to the rule shows up with its
    // number.
    for (int command = 177; command <= 252; ++command) {
        std::unique_ptr<VRXLoopOutMessage> message(board.GetLoopOutMessage(
            &board, 1, uint8_t(command), "x", VRXHardware::emptyArg, 2, VRX_GENERIC_BOARD_MESSAGE,
            VRX_PRIORITY_NORMAL));
        EXPECT_EQ(board.ResponseExpected(message.get()), command != VRXBoard::SYSTEM_COMM_ECHO)
            << command;
    }
}

// Adds to the factory fixture what the written elements need: a board that has answered its
// connect message, and the XML as text.
class BoardElement : public BoardFactory {
protected:
    // Feeds the board a CONNECT reply with firmware 2.1.83, FPGA 5.4.6 and
    // hardware version 1.
    void Connect(TestBoard& board)
    {
        VRXLoopOutMessage* out = board.GetBoardConnectMessage(VRX_PRIORITY_HIGH);
        // In the reply the minor number comes before the major one: 1, 2, 83 is firmware 2.1.83.
        // The FPGA version is split: 4, 5 is its 5.4, and its 6 is the last byte. The 1 after the
        // 5 is the hardware version.
        board.DoProcessInMessage(ReplyTo(out, 0x01, {0, 11, 1, 2, 83, 4, 5, 1, 0, 0, 6}));
    }
    static std::string Text(const XMLNode& node)
    {
        // The string is allocated for the caller, so it is copied and then freed. A null result
        // becomes an empty text.
        char* text = node.createXMLString(0);
        std::string copy = text ? text : "";
        std::free(text);
        return copy;
    }
};

TEST_F(BoardElement, WithoutAConnectRecordOnlyTheAttributes)
{
    TestBoard board("relay", X84_BOARD, 5, &loop);
    // Depths -1 and 4 are the ones that write versions and channels in the next test. Without a
    // connect reply, and with no channels on this board, they must add no empty elements.
    for (int depth : {-1, 0, 3, 4}) {
        XMLNode element = XMLNode::createXMLTopNode("board");
        board.toXML(&element, depth);
        EXPECT_EQ(Text(element), "<board name=\"relay\" address=\"5\" sn=\"\" type=\"X84\"/>") << depth;
    }
}

TEST_F(BoardElement, VersionsAndChannelsAboveDepthThree)
{
    // Declared before the board, so it is destroyed after it and the channel model outlasts the
    // channels made from it.
    ScopedX84Channels channels;
    std::unique_ptr<VRXHardware> made(VRXBoard::CreateBoardFromXML(
        Element("<board type='X84' name='relay' address='5'><channels>"
                "<channel name='r1' wire='digital_out_1'/></channels></board>"),
        &loop));
    // The cast holds only while the registered X84 model builds a TestBoard.
    auto& board = static_cast<TestBoard&>(*made);
    Connect(board);
    // The bytes not listed are 0 and must not show up in the serial number, which ends after
    // "999". The 0x07 in the middle comes out as a question mark.
    const uint8_t serial[67] = {'S', 'N', '0', '0', '4', '2', 0x07, '9', '9', '9'};
    board.DoProcessInMessage(ReplyTo(
        board.GetLoopOutMessage(&board, 5, VRXBoard::GET_CONFIGURATION_SYSTEM, "GETCONFIGURATIONSYSTEM",
                                VRXHardware::emptyArg, 2, VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH),
        0x01, std::vector<uint8_t>(serial, serial + sizeof serial)));

    XMLNode shallow = XMLNode::createXMLTopNode("board");
    // The connect reply has arrived by now, so at depth 3 it is the depth alone that keeps
    // versions and channels out.
    board.toXML(&shallow, 3);
    // A control byte of the serial number would break the file.
    EXPECT_EQ(Text(shallow), "<board name=\"relay\" address=\"5\" sn=\"SN0042?999\" type=\"X84\"/>");

    // -1 sets no limit and must give the same content as 4.
    for (int depth : {4, -1}) {
        SCOPED_TRACE(depth);
        XMLNode element = XMLNode::createXMLTopNode("board");
        board.toXML(&element, depth);
        // The outer firmware element is a container; the entries inside have the same name and are
        // told apart by their type, "pic" or "fpga".
        XMLNode firmware = element.getChildNode("versions").getChildNode("firmware");
        EXPECT_STREQ(firmware.getChildNodeWithAttribute("firmware", "type", "pic")
                         .getChildNode("version").getText(),
                     "2.1.83");
        EXPECT_STREQ(firmware.getChildNodeWithAttribute("firmware", "type", "fpga")
                         .getChildNode("version").getText(),
                     "5.4.6");
        EXPECT_STREQ(element.getChildNode("versions").getChildNode("hardware").getChildNode("hardware")
                         .getChildNode("version").getText(),
                     "1");
        XMLNode list = element.getChildNode("channels");
        ASSERT_EQ(list.nChildNode("channel"), 1);
        EXPECT_STREQ(list.getChildNode("channel").getAttribute("name"), "r1");
        // Written twice into one element, nothing is doubled.
        board.toXML(&element, depth);
        EXPECT_EQ(element.nChildNode("versions"), 1);
        // The two entries are the pic and the fpga one; appending blindly would give four.
        EXPECT_EQ(element.getChildNode("versions").getChildNode("firmware").nChildNode("firmware"), 2);
        EXPECT_EQ(element.nChildNode("channels"), 1);
    }
}

} // namespace
