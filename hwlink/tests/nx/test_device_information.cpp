// Device-information documents applied to a device: its own element among
// several at one address, the loops, boards and hosts the element lists and
// how many of them a device takes, the bounds of a document from the
// network, and the devices made from an id found on a loop.
#include "NXTestSupport.h"

#include "tests/support/BoardTestSupport.h"
#include "boards/VRXBoard.h"
#include "nx/R47/R47.h"
#include "platform/NetAdapters.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// Builds one controller element with its OS version; inner follows the versions and carries loops
// or hosts. The arguments are pasted in unescaped, so they must not contain quotes or markup
// characters that would break the element.
std::string element(const char* type, const char* name, const char* ip, const char* sn, const std::string& inner = "",
                    const char* version = "1.2.3.4")
{
    return std::string("<loopcontroller type='") + type + "' name='" + name + "' ip='" + ip + "' sn='" + sn +
           "'><versions><firmware><firmware type='os'><version>" + version +
           "</version></firmware></firmware></versions>" + inner + "</loopcontroller>";
}

// The tail lands inside the system element but after the controllers, which is where the map and
// the padding of the oversized document go.
std::string document(const std::string& controllers, const std::string& tail = "")
{
    return "<system><loopcontrollers>" + controllers + "</loopcontrollers>" + tail + "</system>";
}

std::string text(const XMLNode& node)
{
    // The 0 asks for unformatted output, so tests can search for a piece such as
    // <version>9</version> literally. The buffer belongs to the caller, and an empty node gives
    // null, which becomes an empty string here.
    char* written = node.createXMLString(0);
    std::string copy = written ? written : "";
    std::free(written);
    return copy;
}

class DeviceInformation : public NXFixture {
protected:
    // As a fixture member it is in place before each test body starts and goes away after the body
    // ends.
    BoardTest::ScopedBoardModels models;
};

} // namespace

TEST_F(DeviceInformation, DevicesSharingOneAddressEachFindTheirOwnElement)
{
    // Every played device answers from 127.0.0.1, and one answer holds
    // them all.
    const std::string answer = document(element("R47", "r47", "127.0.0.1", "0000000012", "", "4.0.0.2") +
                                        element("R58", "r58", "127.0.0.1", "0000000011", "", "5.0.0.1") +
                                        element("R58", "far", "127.0.0.9", "0000000013", "", "6.0.0.1"));
    struct Case {
        const char* what;
        // Null leaves the device at its default serial number, so it has to be found by name or by
        // address instead.
        const char* serial;
        const char* name;
        uint32_t osVersion;
        // A device that had no serial number takes the one of the element it was matched to.
        const char* serialAfter;
    } const cases[] = {
        {"known by serial number", "0000000011", "anything", 0x05000001u, "0000000011"},
        {"known by name", nullptr, "r58", 0x05000001u, "0000000011"},
        // Found by its address alone: the element of its own type.
        {"discovered by address", nullptr, "discovered", 0x05000001u, "0000000011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestNX device("127.0.0.1", c.name);
        if (c.serial)
            device.setSerialNumber(c.serial);
        const VRX_Return result = device.ProcessDeviceInformation(answer.c_str());
        EXPECT_EQ(result.error, VRX_SUCCESS) << result.message;
        EXPECT_EQ(device.OSVersion().word1, c.osVersion);
        EXPECT_STREQ(device.serialNumber(), c.serialAfter);
    }
    R47 r47("127.0.0.1", "discovered");
    EXPECT_EQ(r47.ProcessDeviceInformation(answer.c_str()).error, VRX_SUCCESS);
    EXPECT_EQ(r47.OSVersion().word1, 0x04000002u);

    // Only an element of another type at the address: a real mismatch.
    TestNX lonely("127.0.0.1", "lonely");
    const VRX_Return mismatch =
        lonely.ProcessDeviceInformation(document(element("R47", "r47", "127.0.0.1", "0000000012")).c_str());
    // An element of the wrong type at the address gives VRX_NO_DESTINATION, while the case below,
    // where no element fits, gives VRX_XML_REJECTED.
    EXPECT_EQ(mismatch.error, VRX_NO_DESTINATION);
    EXPECT_EQ(mismatch.message, "Device type mismatch.");

    // Right address, another serial number: not this device.
    TestNX serialled("127.0.0.9", "serialled");
    // The address does fit the element "far", whose serial number ends in 13. A known serial
    // number outweighs the address, so that element must not be taken.
    serialled.setSerialNumber("0000000099");
    const VRX_Return other = serialled.ProcessDeviceInformation(answer.c_str());
    EXPECT_EQ(other.error, VRX_XML_REJECTED);
    EXPECT_EQ(other.message, "Could not find matching loop controller in XML.");
}

TEST_F(DeviceInformation, LoopsBoardsHostsAndMapOfTheElementAreTaken)
{
    VRXSystem system;
    // Two loops, to match numbers 1 and 2 in the document. Loop 0 of a device is the device
    // itself, so its R58 entry creates no board.
    TestNX device("127.0.0.1", "carrier", R58_DEVICE, 2, nullptr, &system);
    RecordingSubscriber subscriber;
    device.setApplicationSubscriber(&subscriber);
    const std::string loops =
        "<loops>"
        "<loop number='0'><boards><board type='R58' address='0'/></boards></loop>"
        "<loop number='1' name='front'><boards>"
        "<board type='Q12' address='3'><versions><firmware>"
        "<firmware type='pic'><version>3.4.5</version></firmware>"
        "<firmware type='fpga'><version>6.7.8</version></firmware></firmware>"
        "<hardware><hardware><version>9</version></hardware></hardware></versions></board>"
        "</boards></loop>"
        "<loop number='2'><boards><board type='R47' address='5'/></boards></loop>"
        "</loops>"
        "<hosts><host ip='127.0.0.5' name='one'/><host ip='127.0.0.6' name='two'/><host name='no address'/>"
        // A name of the full 50 characters, kept whole in the host's configuration.
        "<host ip='127.0.0.8' name='abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX'/></hosts>";
    const std::string answer =
        document(element("R58", "carrier", "127.0.0.1", "0000000021", loops),
                 "<map><channel name='a' type='analog'/><channel name='b' type='analog'/></map>");
    const VRX_Return result = device.ProcessDeviceInformation(answer.c_str());
    ASSERT_EQ(result.error, VRX_SUCCESS) << result.message;

    VRXHardware* front = device.GetLoop(1);
    ASSERT_NE(front, nullptr);
    EXPECT_STREQ(front->deviceName(), "front");
    VRXHardware* board = device.GetBoard(1, 3);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->deviceType(), Q12_BOARD);
    // The document gives this board no name, so one is made from type and address: Q12 at address
    // 3 becomes Q12_3.
    EXPECT_STREQ(board->deviceName(), "Q12_3");
    // A device on a loop is made by its model, at its controller's address.
    VRXDeviceNX* onLoop = dynamic_cast<VRXDeviceNX*>(device.GetBoard(2, 5));
    ASSERT_NE(onLoop, nullptr);
    EXPECT_EQ(onLoop->deviceType(), R47_DEVICE);
    EXPECT_STREQ(onLoop->deviceName(), "R47_5");
    EXPECT_EQ(onLoop->IPAddress(), device.IPAddress());
    const std::vector<std::string> events = subscriber.events();
    // One event for the Q12 and one for the R47. The R58 entry on loop 0 is the device itself and
    // adds none.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Successfully added board."), 2);

    // The versions reach the board as a CONNECT reply would bring them.
    XMLNode written;
    // The versions may reach the board after ProcessDeviceInformation has returned, so the board
    // is polled. Each round writes into a fresh node, because a reused one would gather the output
    // of earlier rounds.
    ASSERT_TRUE(WaitFor([&] {
        XMLNode node = XMLNode::createXMLTopNode("board");
        board->toXML(&node, 4);
        // XMLNode counts references, so this copy keeps the tree alive after the local node is
        // gone.
        written = node;
        return !node.getChildNode("versions").isEmpty();
    }));
    const std::string versions = text(written);
    EXPECT_NE(versions.find("3.4.5"), std::string::npos) << versions;
    EXPECT_NE(versions.find("6.7.8"), std::string::npos) << versions;
    EXPECT_NE(versions.find("<version>9</version>"), std::string::npos) << versions;

    const std::vector<VRXRPCHost*> hosts = device.subscribedHosts();
    // Four hosts are listed, but the one without an address is left out. The others keep the order
    // of the document, which the indexes below rely on.
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(Platform::DottedAddress(hosts[0]->IPAddress()), "127.0.0.5");
    EXPECT_STREQ(hosts[1]->deviceName(), "two");
    ASSERT_EQ(hosts[2]->ipConfigurations().size(), 1u);
    const IPConfiguration& full = hosts[2]->ipConfigurations().front();
    // A name that fills its array may have no terminating zero, so the length is bounded by the
    // size of the array.
    EXPECT_EQ(std::string(full.name, strnlen(full.name, sizeof full.name)),
              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX");

    // The map configuration goes back into documents ahead of the devices.
    XMLNode root = XMLNode::createXMLTopNode("system");
    // The full chain from system down to the controller is built because the map is written to the
    // root, although toXML is handed only the innermost element.
    XMLNode controllers = root.addChild("loopcontrollers");
    XMLNode own = controllers.addChild("loopcontroller");
    device.toXML(&own, 4);
    EXPECT_EQ(root.getChildNode("map").nChildNode("channel"), 2);

    // A loop without its number ends the processing.
    const VRX_Return unnumbered = device.ProcessDeviceInformation(
        document(element("R58", "carrier", "127.0.0.1", "0000000021", "<loops><loop/></loops>")).c_str());
    EXPECT_EQ(unnumbered.error, VRX_INVALID_LOOP);
    device.setApplicationSubscriber(nullptr);
    device.Shutdown();
}

TEST_F(DeviceInformation, ADocumentFromTheNetworkIsBoundedInSizeAndInWhatItCreates)
{
    // Only two loops, so that the loops 3 to 6 listed further down go beyond what the device has.
    TestNX device("127.0.0.1", "bounded", R58_DEVICE, 2);
    device.setSerialNumber("0000000031");

    // Longer than a device-information document can be.
    const std::string padding(VRXDeviceNX::DEVICE_INFORMATION_LIMIT, ' ');
    // The padding alone is as long as the limit, so the tags push the document over it. It stands
    // behind a complete, matching element, which shows that the length is checked before anything
    // is applied.
    const std::string huge = document(element("R58", "bounded", "127.0.0.1", "0000000031", "", "9.9.9.9"), padding);
    const VRX_Return refused = device.ProcessDeviceInformation(huge.c_str());
    EXPECT_EQ(refused.error, VRX_XML_REJECTED);
    EXPECT_EQ(device.OSVersion().word1, 0u) << "nothing of it applied";

    // Entity declarations are not applied.
    const std::string declared =
        "<!DOCTYPE system [<!ENTITY sn \"0000000031\"><!ENTITY more \"&sn;&sn;&sn;&sn;\">]>" +
        document("<loopcontroller type='R58' name='bounded' ip='127.0.0.1' sn='0000000031' baseboardsn='&more;'/>");
    // If entities were applied, &more; would put four copies of the serial number into the
    // baseboard number. The document is still accepted; only the declarations have no effect.
    EXPECT_EQ(device.ProcessDeviceInformation(declared.c_str()).error, VRX_SUCCESS);
    EXPECT_STRNE(device.baseboardSerialNumber(), "0000000031");

    // Loops beyond the device's, board addresses beyond a loop's and hosts
    // beyond what a device keeps are left out.
    std::string boards;
    // Address 3 fits on a loop, while 16 and 200 lie beyond its slots.
    for (int address : {3, 16, 200})
        boards += "<board type='Q12' address='" + std::to_string(address) + "'/>";
    std::string loops = "<loops>";
    for (int number = 1; number <= 6; ++number)
        loops += "<loop number='" + std::to_string(number) + "'><boards>" + boards + "</boards></loop>";
    loops += "</loops><hosts>";
    for (int i = 0; i < 100; ++i)
        loops += "<host ip='127.0.1." + std::to_string(i) + "' name='h" + std::to_string(i) + "'/>";
    loops += "</hosts>";
    const VRX_Return taken =
        device.ProcessDeviceInformation(document(element("R58", "bounded", "127.0.0.1", "0000000031", loops)).c_str());
    // Surplus entries are not an error: they are skipped and the rest of the document is taken.
    EXPECT_EQ(taken.error, VRX_SUCCESS);
    // Six loops were listed, but only numbers 1 and 2 exist on this device.
    EXPECT_EQ(device.GetPresentSubDevices().size(), 2u);
    for (unsigned loop = 1; loop <= 2; ++loop) {
        EXPECT_NE(device.GetBoard(loop, 3), nullptr);
        // Of the three boards listed for each loop only the one at address 3 occupies a slot, so
        // nothing was wrapped round or moved to another slot.
        EXPECT_EQ(dynamic_cast<VRXLegacyLoop*>(device.GetLoop(loop))->SlotSnapshot().size(), 1u);
    }
    // A hundred hosts were offered; the device stops at its own limit.
    EXPECT_EQ(device.subscribedHosts().size(), VRXDeviceNX::MAX_SUBSCRIBED_HOSTS);

    // Hosts the system holds are the system's to free, not the document's.
    VRXRPCHost held("127.0.0.4", "held", nullptr);
    // The creation source marks the host as made by the application, which sets it apart from
    // hosts made from a document. It lives on the stack here, so the device must not delete it
    // when the list is replaced.
    held.setCreationSource(VRX_CREATION_APPLICATION);
    device.AddSubscribedHost(&held);
    device.ProcessDeviceInformation(
        document(element("R58", "bounded", "127.0.0.1", "0000000031", "<hosts><host ip='127.0.0.5' name='x'/></hosts>"))
            .c_str());
    // The host list of a new document replaces the old one: neither the held host nor the many
    // from before remain, only "x".
    ASSERT_EQ(device.subscribedHosts().size(), 1u);
    EXPECT_STREQ(device.subscribedHosts()[0]->deviceName(), "x");
    EXPECT_STREQ(held.deviceName(), "held");

    // Hosts of an element that is not the device's own are not taken.
    TestNX stranger("127.0.0.1", "stranger");
    // Neither serial number nor name fits, so the element is matched by address and type alone.
    // That is enough to take its identity, but not its hosts.
    stranger.ProcessDeviceInformation(
        document(element("R58", "someone", "127.0.0.1", "0000000032", "<hosts><host ip='127.0.0.7' name='x'/></hosts>"))
            .c_str());
    EXPECT_STREQ(stranger.serialNumber(), "0000000032") << "its identity is taken";
    EXPECT_TRUE(stranger.subscribedHosts().empty());
    device.Shutdown();
}

TEST_F(DeviceInformation, DevicesFromAnIdOnALoop)
{
    TestNX played("127.0.0.1", "played", R58_DEVICE, 2);
    played.setThisDevice(true);
    VRXLoop9Bit* loop = new VRXLoop9Bit("loop_1", 1, &played);
    // The loop goes to its controller as a plain pointer and is not deleted here. The position
    // counts from 0 while loop numbers start at 1, so loop 1 sits at position 0.
    played.AddSubDevice(loop, 0);

    // The new device is not placed on the loop, so the test owns it. Declared after its
    // controller, it is also destroyed before it.
    std::unique_ptr<VRXHardware> r47(VRXBoard::CreateBoardFromDeviceID(DeviceID{R47_DEVICE, 1, 7}, loop));
    ASSERT_NE(r47, nullptr);
    VRXDeviceNX* device = dynamic_cast<VRXDeviceNX*>(r47.get());
    ASSERT_NE(device, nullptr);
    // The id holds type, loop and address in that order: {R47_DEVICE, 1, 7} gives the name R47_7
    // and address 7.
    EXPECT_STREQ(device->deviceName(), "R47_7");
    EXPECT_EQ(device->address(), 7u);
    EXPECT_EQ(device->IPAddress(), played.IPAddress());
    EXPECT_TRUE(device->isThisDevice()) << "played where its controller is";
    // The number of loops comes from the R47 model and not from the controller, which has 2.
    EXPECT_EQ(device->numberOfLoops(), R47::kLoops);

    // Without a controller: no address, not played.
    std::unique_ptr<VRXDeviceNX> alone(VRXDeviceNX::CreateFromDeviceID(DeviceID{R47_DEVICE, 0, 2}, nullptr));
    ASSERT_NE(alone, nullptr);
    // The address is otherwise copied from the controller, so without one it stays 0.
    EXPECT_EQ(alone->IPAddress(), 0u);
    EXPECT_FALSE(alone->isThisDevice());
    // No model for the type: nothing.
    const VRXDeviceNX::ModelCreator k27 = VRXDeviceNX::RegisterModel(K27_DEVICE, nullptr);
    EXPECT_EQ(VRXDeviceNX::CreateFromDeviceID(DeviceID{K27_DEVICE, 1, 2}, loop), nullptr);
    // The model table is shared by the whole process, so the creator saved above is put back for
    // the tests that follow.
    VRXDeviceNX::RegisterModel(K27_DEVICE, k27);
    // Q12 is a board and not a device, so this function returns null for it even while the board
    // models are in place.
    EXPECT_EQ(VRXDeviceNX::CreateFromDeviceID(DeviceID{Q12_BOARD, 1, 2}, loop), nullptr);
}
