// The board factories build the five models from a "board" element, an id
// or an identity record, and the element written back names the model.
#include "tests/qseries/QSeriesTest.h"

#include "boards/Q12/Q12.h"
#include "boards/Q45/Q45.h"
#include "boards/Q46/Q46.h"
#include "boards/Q91/Q91.h"
#include "boards/QZ5/QZ5.h"
#include "platform/XMLNode.h"

#include <memory>
#include <string>

using namespace QSeriesTest;

TEST(QSeriesFactory, EachModelIsBuiltFromTheSystemFileAndFromItsId)
{
    BoardTest::Carrier carrier;
    // The carrier is declared before the loop and so outlives it; the boards, owned inside the for
    // loop, are gone before either.
    VRXLoop9Bit loop("loop_2", 2, &carrier);
    struct Case {
        const char* type;
        VRXDeviceTypes code;
        // A dynamic_cast of null gives null, so asserting on this also stops the test before a
        // board that was not built is used.
        std::function<bool(VRXHardware*)> isModel;
        // Whether the model derives from ISeries; of the five only the QZ5 does not.
        bool member;
        const char* description;
    } cases[] = {
        {"QZ5", QZ5_BOARD, [](VRXHardware* h) { return dynamic_cast<QZ5*>(h) != nullptr; }, false,
         "QZ5 Electrometer"},
        {"Q91", Q91_BOARD, [](VRXHardware* h) { return dynamic_cast<Q91*>(h) != nullptr; }, true, nullptr},
        {"Q12", Q12_BOARD, [](VRXHardware* h) { return dynamic_cast<Q12*>(h) != nullptr; }, true, nullptr},
        {"Q45", Q45_BOARD, [](VRXHardware* h) { return dynamic_cast<Q45*>(h) != nullptr; }, true, nullptr},
        {"Q46", Q46_BOARD, [](VRXHardware* h) { return dynamic_cast<Q46*>(h) != nullptr; }, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string text = std::string("<board type='") + c.type + "' name='hall' address='6'/>";
        std::unique_ptr<VRXHardware> fromFile(
            VRXBoard::CreateBoardFromXML(XMLNode::parseString(text.c_str(), "board"), &loop));
        ASSERT_TRUE(c.isModel(fromFile.get()));
        EXPECT_STREQ(fromFile->deviceName(), "hall");
        EXPECT_EQ(dynamic_cast<ISeries*>(fromFile.get()) != nullptr, c.member);
        // A null description means that the text is not checked for that model.
        if (c.description)
            EXPECT_STREQ(fromFile->deviceDescription(), c.description);
        // The type written back must equal the one read, or a saved element would not name the
        // same model.
        XMLNode element = XMLNode::createXMLTopNode("board");
        fromFile->toXML(&element, -1);
        EXPECT_STREQ(element.getAttribute("type"), c.type);

        // With no name given, the board is named after its model and the last number of the id, as
        // in Q12_4.
        std::unique_ptr<VRXHardware> fromId(VRXBoard::CreateBoardFromDeviceID(DeviceID{c.code, 0, 4}, &loop));
        ASSERT_TRUE(c.isModel(fromId.get()));
        EXPECT_EQ(std::string(fromId->deviceName()), std::string(c.type) + "_4");

        // The first field becomes the board's address, 7. The cast is needed because braces refuse
        // to narrow the code to a byte.
        const VRXBoard::VRX_BoardIdentity identity{7, 0, uint8_t(c.code), {0, 0}};
        std::unique_ptr<VRXHardware> fromIdentity(VRXBoard::CreateBoardFromIdentity(identity, &loop));
        ASSERT_TRUE(c.isModel(fromIdentity.get()));
        EXPECT_EQ(static_cast<VRXBoard*>(fromIdentity.get())->address(), 7);
    }
}
