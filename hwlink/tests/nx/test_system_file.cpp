// NX devices in the system file: created by the NX factory, entered into the
// id map, started and stopped with the system, and written back so that
// loading the written file gives the same system.
#include "NXTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "platform/NetAdapters.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// Gives each test a directory of its own under /tmp, so files written by one test can't be read by
// another or by a parallel run. SetUp makes it after the base fixture is up, and TearDown removes
// it before the base fixture goes down.
class SystemFile : public NXFixture {
protected:
    void SetUp() override
    {
        NXFixture::SetUp();
        // mkdtemp writes the unique name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/tb-nx-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
    }
    void TearDown() override
    {
        // The path needs no escaping inside the single quotes: it is the fixed prefix plus the
        // characters mkdtemp chose.
        std::system(("rm -rf '" + _dir + "'").c_str());
        NXFixture::TearDown();
    }
    // The ofstream is a temporary, so it is flushed and closed at the end of its statement and a
    // loader given the returned path reads the complete text. Writing a name again replaces the
    // old content.
    std::string Write(const char* name, const std::string& text)
    {
        const std::string path = _dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // createXMLString hands over an allocated buffer, which is copied and then freed here. A null
    // result becomes an empty string, because constructing std::string from null is undefined.
    static std::string Text(const XMLNode& node)
    {
        char* text = node.createXMLString(1);
        std::string copy = text ? text : "";
        std::free(text);
        return copy;
    }

private:
    std::string _dir;
};

// Both roles on one address: serial 1001 is played by this process, serial 1002 is only talked to.
// The second element also states a timeout, which the test reads back as 2500 ms.
const char* const kSystem =
    "<system>"
    "<hosts><host ip='127.0.0.1' name='pc' localhost='true'/></hosts>"
    "<loopcontrollers>"
    "<loopcontroller type='R58' name='played' ip='127.0.0.1' sn='0000001001' localhost='true'/>"
    "<loopcontroller type='R58' name='real' ip='127.0.0.1' sn='0000001002' timeout='2500' address='0'/>"
    "</loopcontrollers></system>";

} // namespace

TEST_F(SystemFile, NXDevicesLoadStartStopAndSaveAsTheyWere)
{
    // Checked before any system exists, since the skip returns from the test at once.
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    // Declared outside the block so that the text outlives the first system. That system must be
    // destroyed before the reload, as both use the ids 1001 and 1002 in one process-wide map.
    std::string saved;
    {
        VRXSystem system;
        ASSERT_TRUE(system.LoadSystem(Write("system.xml", kSystem).c_str())) << system.lastLoadError();
        ASSERT_EQ(system.GetLoops().size(), 2u);
        // The static lookup by id is done under the system lock. The lock is released before the
        // first ASSERT, because a failing ASSERT returns from the test and would leave it held.
        VRXSystem::GetLock();
        VRXDeviceNX* played = VRXSystem::GetHardware(1001);
        VRXDeviceNX* real = VRXSystem::GetHardware(1002);
        VRXSystem::ReleaseLock();
        ASSERT_NE(played, nullptr);
        ASSERT_NE(real, nullptr);
        EXPECT_TRUE(played->isThisDevice());
        EXPECT_FALSE(real->isThisDevice());
        EXPECT_EQ(real->rpcTimeout(), std::chrono::milliseconds(2500));
        EXPECT_EQ(system.GetHardware("real"), real);

        ASSERT_TRUE(system.StartSystem());
        EXPECT_TRUE(played->isRunning());
        EXPECT_TRUE(real->isRunning());
        // The real-role device reaches the program the played one serves;
        // that side answers for the devices it plays only.
        EXPECT_TRUE(real->isConnected());
        // The answer comes from the other side: the connection stands, but device 1002 is not
        // played there, so the command is turned down. The same command on the played device
        // succeeds.
        EXPECT_EQ(real->Initiate(), VRX_CLIENT_NOT_INITIALISED);
        EXPECT_EQ(played->Initiate(), VRX_SUCCESS);

        ASSERT_TRUE(system.StopSystem());
        EXPECT_FALSE(played->isRunning());
        EXPECT_FALSE(real->isRunning());
        EXPECT_EQ(real->state(), CONTROLLER_STOPPED);

        saved = Text(system.toXML(-1));
    }
    VRXSystem reloaded;
    ASSERT_TRUE(reloaded.LoadSystem(Write("saved.xml", saved).c_str())) << reloaded.lastLoadError() << saved;
    // The reference is the first saved text and not kSystem, since the writer formats its output
    // and adds elements of its own. Equal texts show that a load and a save lose nothing the
    // writer puts out.
    EXPECT_EQ(Text(reloaded.toXML(-1)), saved);
    VRXSystem::GetLock();
    EXPECT_NE(VRXSystem::GetHardware(1001), nullptr);
    VRXSystem::ReleaseLock();
}

TEST_F(SystemFile, ElementsTheFactoryCannotMakeAreNamed)
{
    // The error is matched as a part of the load error, so words around it may differ. The K27
    // case relies on the creator being taken out of the factory before the loop.
    struct Case {
        const char* element;
        const char* error;
    } const cases[] = {
        {"<loopcontroller type='K27' name='k' ip='127.0.0.1' sn='1'/>", "no K27 device support is available"},
        {"<loopcontroller type='Q91' name='b' ip='127.0.0.1' sn='1'/>", "\"Q91\" is no NX device type"},
        {"<loopcontroller type='R58' ip='127.0.0.1' sn='1'/>", "no \"name\" attribute"},
        {"<loopcontroller type='R58' name='r' sn='1' address='x1'/>", "\"address\" \"x1\" is not a decimal number"},
        {"<loopcontroller type='R58' name='r' sn='1'><loops><loop number='11'/></loops></loopcontroller>",
         "loop \"11\" does not fit the device's 10 loops"},
        {"<loopcontroller type='R58' name='r' sn='0'/>", "the device id hash is 0"},
    };
    // A model type whose model is not in the factory.
    const VRXDeviceNX::ModelCreator k27 = VRXDeviceNX::RegisterModel(K27_DEVICE, nullptr);
    // The loop uses EXPECT only. An ASSERT would return early and leave the K27 model unregistered
    // for the tests that follow in this process.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        VRXSystem system;
        const std::string text = std::string("<system><loopcontrollers>") + c.element + "</loopcontrollers></system>";
        EXPECT_FALSE(system.LoadSystem(Write("bad.xml", text).c_str()));
        EXPECT_NE(system.lastLoadError().find(c.error), std::string::npos) << system.lastLoadError();
        // A refused element must not leave a half-entered device in the system.
        EXPECT_TRUE(system.GetLoops().empty());
    }
    VRXDeviceNX::RegisterModel(K27_DEVICE, k27);
}

TEST_F(SystemFile, ElementAttributesReachTheDevice)
{
    // Non-digits in a serial number become 0, so 12ab5 gives 12005, and a missing one reads as ten
    // zeros. The address keeps its low eight bits: 260 - 256 = 4. A missing ip gives 0.0.0.0.
    struct Case {
        const char* attributes;
        const char* ip;
        bool simulated;
        int address;
        const char* serial;
    } const cases[] = {
        {"sn='12ab5'", "0.0.0.0", false, 0, "12005"},
        {"ip='127.0.0.5' localhost='1' address='260'", "127.0.0.5", true, 4, "0000000000"},
        {"localhost='true'", "0.0.0.0", true, 0, "0000000000"},
        // Only "true" and "1" mark a played device.
        {"localhost='yes'", "0.0.0.0", false, 0, "0000000000"},
        {"localhost='TRUE'", "0.0.0.0", false, 0, "0000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string text = std::string("<loopcontroller type='R58' name='d' ") + c.attributes + "/>";
        XMLNode node = XMLNode::parseString(text.c_str(), "loopcontroller");
        std::string error;
        // The caller owns the device. Made directly and outside a system, a device with id hash 0
        // is accepted here, while LoadSystem refuses one in the test above.
        std::unique_ptr<VRXDeviceNX> device(VRXDeviceNX::CreateFromXML(node, nullptr, &error));
        ASSERT_NE(device, nullptr) << error;
        EXPECT_EQ(Platform::DottedAddress(device->IPAddress()), c.ip);
        EXPECT_EQ(device->isThisDevice(), c.simulated);
        EXPECT_EQ(device->address(), c.address);
        EXPECT_STREQ(device->serialNumber(), c.serial);
        // The id hash is the cleaned serial number read as decimal, for instance 12005 in the
        // first case.
        EXPECT_EQ(device->deviceIDHash(), uint32_t(std::strtoul(c.serial, nullptr, 10)));
    }
}

TEST_F(SystemFile, AWireTheModelRejectsLeavesNeitherDeviceNorChannels)
{
    // The good wire comes first on purpose: one channel already exists when the second wire is
    // rejected, so there is something to undo.
    const std::string element = "<loopcontroller type='R58' name='d' sn='77'><channels>"
                                "<channel name='first' wire='analog_in_internal_1'/>"
                                "<channel name='bad' wire='flux_in_1'/></channels></loopcontroller>";
    // The channel collection is shared by the process, so the test compares its size before and
    // after instead of expecting it to be empty.
    const size_t before = VRXChannel::SnapshotVRXChannelCollection().size();
    XMLNode node = XMLNode::parseString(element.c_str(), "loopcontroller");
    // The device made before the wire was read is freed (the leak check of
    // the sanitizer run sees it), and its first channel leaves with it.
    EXPECT_THROW(VRXDeviceNX::CreateFromXML(node, nullptr), std::runtime_error);
    EXPECT_EQ(VRXChannel::SnapshotVRXChannelCollection().size(), before);

    VRXSystem system;
    // The same element through LoadSystem: the exception does not escape but turns into a false
    // result and a load error that names the wire.
    EXPECT_FALSE(system.LoadSystem(
        Write("wire.xml", "<system><loopcontrollers>" + element + "</loopcontrollers></system>").c_str()));
    EXPECT_NE(system.lastLoadError().find("flux_in_1"), std::string::npos) << system.lastLoadError();
    EXPECT_EQ(VRXChannel::SnapshotVRXChannelCollection().size(), before);
}

TEST_F(NXFixture, WrittenElementCarriesTheDevice)
{
    TestNX device("127.0.0.9", "writer");
    device.setSerialNumber("0000000123");
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    device.setMACAddress(mac);
    // The x becomes 0 and the value is filled with zeros on the right up to ten digits, which
    // gives 1204000000 below.
    device.setBaseboardSerialNumber("12x4");
    device.setRPCTimeout(std::chrono::milliseconds(900));
    XMLNode root = XMLNode::createXMLTopNode("system");
    XMLNode controllers = root.addChild("loopcontrollers");
    XMLNode element = controllers.addChild("loopcontroller");
    device.toXML(&element, 3);
    EXPECT_STREQ(element.getAttribute("type"), "R58");
    EXPECT_STREQ(element.getAttribute("ip"), "127.0.0.9");
    EXPECT_STREQ(element.getAttribute("sn"), "0000000123");
    EXPECT_STREQ(element.getAttribute("baseboardsn"), "1204000000");
    EXPECT_STREQ(element.getAttribute("mac"), "00:1a:2b:3c:4d:5e");
    EXPECT_STREQ(element.getAttribute("timeout"), "900");
    // At this depth, attributes holding their default are left out: the device is not played and
    // its address is 0. The brief form further down does write address 0.
    EXPECT_EQ(element.getAttribute("localhost"), nullptr);
    EXPECT_EQ(element.getAttribute("address"), nullptr);
    EXPECT_STREQ(element.getChildNode("ipconfiguration").getChildNode("mode").getText(), "StaticIPv4");
    EXPECT_STREQ(element.getChildNode("ipconfiguration").getChildNode("netmask").getText(), "255.255.255.0");
    // The outer firmware element is a container for firmware entries, hence the two steps with the
    // same name.
    XMLNode os = element.getChildNode("versions").getChildNode("firmware").getChildNode("firmware", 0);
    EXPECT_STREQ(os.getAttribute("type"), "os");
    EXPECT_STREQ(os.getChildNode("name").getText(), "Linux");

    // What the device applies from such an element comes back the same.
    TestNX reader("127.0.0.9", "writer");
    VRX_Return result;
    EXPECT_TRUE(reader.parseControllerXML(element, &result));
    EXPECT_STREQ(reader.serialNumber(), "0000000123");
    // Checking the last byte shows that the address was read to its end and in the written order.
    EXPECT_EQ(reader.MACAddress()[5], 0x5e);

    // Depth 1000: the name, address and channels only.
    XMLNode brief = controllers.addChild("loopcontroller");
    device.toXML(&brief, 1000);
    EXPECT_STREQ(brief.getAttribute("address"), "0");
    EXPECT_EQ(brief.getAttribute("ip"), nullptr);
    EXPECT_FALSE(brief.getChildNode("channels").isEmpty());
}

namespace {

// A device holding the elements of a real-time configuration.
class ConfiguredNX : public TestNX {
public:
    // Pushes a calculation and then a process. The next test depends on this order, because the
    // two come out the other way round.
    ConfiguredNX() : TestNX("127.0.0.1", "configured")
    {
        _mapConfiguration = XMLNode::parseString("<map channels='2'/>", "map");
        _rowConfiguration = XMLNode::parseString("<rowdatabase/>", "rowdatabase");
        _calculations.push_back(XMLNode::parseString("<calculation name='a'/>", "calculation"));
        _calculations.push_back(XMLNode::parseString("<process name='b'/>", "process"));
    }
};

} // namespace

// The elements go into the grandparent of the written node, right before loopcontrollers. Their
// order is the reverse of map, row database, calculations in stored order, so process b stands
// ahead of calculation a. Depth 3 stops short of them; 4 and -1 include them.
TEST_F(NXFixture, DeepWritingPutsTheConfigurationAheadOfTheControllers)
{
    ConfiguredNX device;
    struct Case {
        int depth;
        std::vector<std::string> children;
    } const cases[] = {
        {3, {"hosts", "loopcontrollers"}},
        {4, {"hosts", "process", "calculation", "rowdatabase", "map", "loopcontrollers"}},
        {-1, {"hosts", "process", "calculation", "rowdatabase", "map", "loopcontrollers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // A new document per case, since writing changes the root and not just the controller
        // element.
        XMLNode root = XMLNode::createXMLTopNode("system");
        root.addChild("hosts");
        XMLNode element = root.addChild("loopcontrollers").addChild("loopcontroller");
        device.toXML(&element, c.depth);
        std::vector<std::string> children;
        for (int i = 0; i < root.nChildNode(); ++i)
            children.push_back(root.getChildNode(i).getName());
        EXPECT_EQ(children, c.children);
        EXPECT_EQ(element.getChildNode("channels").isEmpty(), c.depth == 3);
    }
    // A node outside a document has nowhere to put them and is still written.
    XMLNode alone = XMLNode::createXMLTopNode("loopcontroller");
    device.toXML(&alone, 4);
    EXPECT_STREQ(alone.getAttribute("name"), "configured");
}
