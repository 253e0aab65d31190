/*
 * Checks how a system is loaded from XML, written back and rejected. LoadSystem turns a file into
 * top-level devices, their sub-devices and a map of hosts; toXML goes the other way down to a
 * given depth, and the tests compare names, counts and text at both ends. Failing files run
 * against a system that is already loaded, so a leftover shows as a difference from the state
 * recorded before. Device factories and host creators are shared by the process, so a test that
 * replaces one puts the old one back before it ends.
 */
#include "SystemTestSupport.h"

#include "system/VRXChannel.h"

#include <arpa/inet.h>


using namespace HwLink;
using namespace SystemTest;

namespace {

const std::string kFullSystem = std::string(TB_SOURCE_DIR) + "/hwlink/tests/system/data/full_system.xml";

uint32_t Address(const char* text)
{
    in_addr parsed{};
    inet_pton(AF_INET, text, &parsed);
    return parsed.s_addr;
}

// Keeps the order of the list, so comparing two results checks the order of the objects as well as
// their names.
std::vector<std::string> Names(const std::vector<VRXHardware*>& list)
{
    std::vector<std::string> names;
    for (VRXHardware* hardware : list)
        names.emplace_back(hardware->deviceName());
    return names;
}

class SystemFile : public SystemFixture {};

} // namespace

TEST_F(SystemFile, FullFileLoadsEveryElement)
{
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem(kFullSystem.c_str())) << system.lastLoadError();
    EXPECT_EQ(system.GetXMLConfigurationPath(), kFullSystem);
    EXPECT_EQ(system.lastLoadError(), "");

    EXPECT_EQ(Names(system.GetLoops()), (std::vector<std::string>{"lc-east", "boot", "q77-a"}));
    // Depth first in slot order, two levels below each top-level object.
    EXPECT_EQ(Names(system.GetAllHardware()),
              (std::vector<std::string>{"lc-east", "east-1", "q91-a", "q12-a", "loop_2", "v17-a",
                                        "boot", "q77-a", "loop_1", "q45-a"}));
    for (VRXHardware* hardware : system.GetAllHardware()) {
        EXPECT_EQ(hardware->creationSource(), VRX_CREATION_APPLICATION) << hardware->deviceName();
    }
    for (VRXHardware* hardware : system.GetLoops())
        EXPECT_EQ(hardware->vrxSystem(), &system);

    EXPECT_EQ(system.GetLoops()[0]->deviceType(), R22_QV_LOOP_CONTROLLER);
    EXPECT_EQ(system.GetLoops()[1]->deviceType(), R19_DEVICE);
    EXPECT_EQ(system.GetLoops()[2]->deviceType(), Q77_DEVICE);

    VRXSystem::GetLock();
    // The static lookup by id hash is made with the lock held. The cast only gives both pointers
    // one type for the comparison.
    EXPECT_EQ(VRXSystem::GetHardware(0x2A000001u),
              reinterpret_cast<VRXDeviceNX*>(system.GetHardware("q77-a")));
    VRXSystem::ReleaseLock();

    // Two hosts, each under its address (id hash and address coincide).
    EXPECT_EQ(system.hosts().size(), 2u);
    VRXHost* pc = system.hostByIPAddress(Address("127.0.0.1"));
    ASSERT_NE(pc, nullptr);
    EXPECT_STREQ(pc->deviceName(), "control-pc");
    EXPECT_TRUE(pc->isThisDevice());
    EXPECT_EQ(VRXSystem::RPCHost(), pc);
    EXPECT_EQ(static_cast<TestHost*>(pc)->description.timeout, 250);
    EXPECT_EQ(pc->creationSource(), VRX_CREATION_APPLICATION);
    EXPECT_EQ(pc->vrxSystem(), &system);
    EXPECT_FALSE(system.hostByIDHash(Address("127.0.0.2"))->isThisDevice());
    EXPECT_EQ(system.anyHost(), pc); // smallest key
}

TEST_F(SystemFile, WrittenSystemLoadsAgainToTheSameSystem)
{
    VRXSystem first;
    ASSERT_TRUE(first.LoadSystem(kFullSystem.c_str())) << first.lastLoadError();
    // Depth 3 takes in the top-level objects and the two levels below them, the same range that
    // GetAllHardware lists. A smaller depth would leave the lowest devices out of the comparison.
    const std::string written = Text(first.toXML(3));
    const std::string path = WriteFile("written.xml", written);
    // WriteFile provides the path; writeToFile then replaces the content, so the second load reads
    // what the XML writer itself put on disk.
    ASSERT_EQ(first.toXML(3).writeToFile(path.c_str()), XML_ERROR_NONE);
    const std::vector<std::string> names = Names(first.GetAllHardware());
    // Device ids are unique in the process: the first copy goes.
    first.ClearSystem();

    VRXSystem second;
    ASSERT_TRUE(second.LoadSystem(path.c_str())) << second.lastLoadError();
    EXPECT_EQ(Text(second.toXML(3)), written);
    EXPECT_EQ(Names(second.GetAllHardware()), names);
    // ClearSystem removes devices but keeps hosts, so the first system can still serve as the
    // reference here and in the depth 1 output below.
    EXPECT_EQ(second.hosts().size(), first.hosts().size());
    EXPECT_EQ(first.toXML(1).getChildNode("hosts").nChildNode("host"), 2);
}

TEST_F(SystemFile, HostHeldUnderTwoKeysIsWrittenOnce)
{
    VRXSystem system;
    VRXHost::Description description;
    description.ip = "127.0.0.7";
    description.name = "rpc";
    description.address = Address("127.0.0.7");
    // The id hash 0x5151 differs from the address, so addHost files the one object under two keys,
    // and the writer has to recognise it as the same host.
    TestHost host(description, 0x5151u);
    system.addHost(&host);
    ASSERT_EQ(system.hosts().size(), 2u);
    XMLNode xml = system.toXML(1);
    EXPECT_EQ(xml.getChildNode("hosts").nChildNode("host"), 1);
    // The host is a local declared after the system and is destroyed first, so it is taken out of
    // the map while both still exist.
    system.removeHost(&host);
}

TEST_F(SystemFile, DepthZeroIsTheBareSystemElement)
{
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem(kFullSystem.c_str()));
    XMLNode xml = system.toXML(0);
    EXPECT_STREQ(xml.getName(), "system");
    EXPECT_STREQ(xml.getAttribute("xmlns"), VRXSystem::XML_NAMESPACE);
    EXPECT_EQ(xml.nChildNode(), 0);
    // Depth 1 writes the top level, not what lies below it.
    XMLNode shallow = system.toXML(1);
    EXPECT_EQ(shallow.getChildNode("loopcontrollers").nChildNode("loopcontroller"), 3);
    // The first controller is lc-east, which has five objects below it after a load, loop_2 among
    // them. A missing loops element therefore comes from the depth and not from the data.
    EXPECT_TRUE(shallow.getChildNode("loopcontrollers").getChildNode("loopcontroller").getChildNode("loops").isEmpty());
}

struct GoodFile {
    const char* label;
    const char* text;
    size_t loops;
    size_t hosts;
};

TEST_F(SystemFile, AcceptedFiles)
{
    // In the fourth case three hosts are written: the first lacks an ip, the second a name, so one
    // remains and the load still succeeds. Comments between elements are neither counted nor taken
    // for devices. The loopcontrollers element is present in every case, even without children,
    // because a file that lacks it is rejected.
    const GoodFile cases[] = {
        {"no controllers", "<system><loopcontrollers/></system>", 0, 0},
        {"no hosts", "<system><loopcontrollers><loopcontroller name='a' type='R22'/></loopcontrollers></system>", 1, 0},
        {"comments everywhere",
         "<!-- a --><system><!-- b --><hosts><!-- c --><host ip='127.0.0.3' name='h'/></hosts>"
         "<loopcontrollers><!-- d --><loopcontroller name='a' type='R22'><!-- e --></loopcontroller>"
         "</loopcontrollers></system>",
         1, 1},
        {"hosts without ip or name are skipped",
         "<system><hosts><host name='x'/><host ip='127.0.0.4'/><host ip='127.0.0.5' name='ok'/></hosts>"
         "<loopcontrollers/></system>",
         0, 1},
        {"hosts of an unknown element name are ignored",
         "<system><hosts><computer ip='127.0.0.5' name='x'/></hosts><loopcontrollers/></system>", 0, 0},
    };
    for (const GoodFile& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh system for each case: a load adds to what is already there, so a shared one
        // would sum up the counts.
        VRXSystem system;
        ASSERT_TRUE(system.LoadSystem(WriteFile("good.xml", c.text).c_str())) << system.lastLoadError();
        EXPECT_EQ(system.GetLoops().size(), c.loops);
        EXPECT_EQ(system.hosts().size(), c.hosts);
    }
}

struct BadFile {
    const char* label;
    const char* text;
    // A piece of the error text: it names what was wrong and where.
    const char* error;
};

// A file that fails leaves the system exactly as it was: nothing of it is
// registered, started later or left in the id map.
TEST_F(SystemFile, RejectedFilesLeaveTheSystemAsItWas)
{
    const BadFile cases[] = {
        {"malformed XML", "<system><loopcontrollers></system>", "cannot read"},
        {"other root", "<installation><loopcontrollers/></installation>", "cannot read"},
        {"no loopcontrollers", "<system><hosts><host ip='127.0.0.9' name='h'/></hosts></system>",
         "no \"loopcontrollers\""},
        {"controller without type",
         "<system><hosts><host ip='127.0.0.9' name='h'/></hosts><loopcontrollers>"
         "<loopcontroller name='ok' type='R22'/><loopcontroller name='bad'/></loopcontrollers></system>",
         "\"loopcontroller\" element 2 (name \"bad\"): no \"type\""},
        {"creation fails",
         "<system><loopcontrollers><loopcontroller name='ok' type='Q77' id='7'/>"
         "<loopcontroller name='odd' type='R22' /><loopcontroller type='R19'/></loopcontrollers></system>",
         "\"loopcontroller\" element 3 (type \"R19\"): no \"name\" attribute"},
        {"sub-device fails",
         "<system><loopcontrollers><loopcontroller name='lc' type='R22'><loops><loop number='1'><boards>"
         "<board name='b' type='NOPE'/></boards></loop></loops></loopcontroller></loopcontrollers></system>",
         "element 1 (name \"lc\", type \"R22\"): unknown type \"NOPE\""},
        {"value reader throws",
         "<system><loopcontrollers><loopcontroller name='lc' type='R22' throw='1'/></loopcontrollers></system>",
         "element 1 (name \"lc\", type \"R22\"): value \"throw\" cannot be read"},
        {"device class throws something else",
         "<system><hosts><host ip='127.0.0.9' name='h'/></hosts><loopcontrollers>"
         "<loopcontroller name='lc' type='R22' throw='other'/></loopcontrollers></system>",
         "element 1 (name \"lc\", type \"R22\"): the loop controller could not be created"},
        {"zero id hash",
         "<system><loopcontrollers><loopcontroller name='nx' type='Q77'/></loopcontrollers></system>",
         "element 1 (name \"nx\", type \"Q77\"): the device id hash is 0"},
        {"duplicate id hash in the file",
         "<system><loopcontrollers><loopcontroller name='nx1' type='Q77' id='0x77'/>"
         "<loopcontroller name='nx2' type='Q99' id='0x77'/></loopcontrollers></system>",
         "element 2 (name \"nx2\", type \"Q99\"): device id hash 0x00000077 is already in use"},
        {"localhost host in a file that fails",
         "<system><hosts><host ip='127.0.0.9' name='other-pc' localhost='1'/></hosts><loopcontrollers>"
         "<loopcontroller name='bad'/></loopcontrollers></system>",
         "no \"type\""},
        {"id hash of a loaded device",
         "<system><loopcontrollers><loopcontroller name='nx3' type='K27' id='0x2A000001'/>"
         "</loopcontrollers></system>",
         "device id hash 0x2A000001 is already in use"},
        // An address that is no dotted IPv4 address would load as 0.0.0.0 or
        // an unusable socket: the element is named where it stands.
        {"NX device address with a fifth part",
         "<system><loopcontrollers>\n  <loopcontroller name='ok' type='R22'/>\n"
         "  <loopcontroller name='sim-q77' type='Q77' ip='127.0.0.1.5' id='0x77'/>\n</loopcontrollers></system>",
         "line 3, column 3: \"loopcontroller\" element 2 (name \"sim-q77\", type \"Q77\"): \"ip\" \"127.0.0.1.5\" "
         "is not a dotted IPv4 address"},
        {"controller address out of range",
         "<system><loopcontrollers><loopcontroller name='lc' type='R22' ip='127.0.0.300'/></loopcontrollers></system>",
         "line 1, column 26: \"loopcontroller\" element 1 (name \"lc\", type \"R22\"): \"ip\" \"127.0.0.300\""},
        {"controller given a host name",
         "<system><loopcontrollers><loopcontroller name='lc' type='R22' ip='lab-controller'/></loopcontrollers>"
         "</system>",
         "(name \"lc\", type \"R22\"): \"ip\" \"lab-controller\" is not a dotted IPv4 address"},
        {"boot loader address with a leading zero",
         "<system><loopcontrollers><loopcontroller name='bl' type='R19' ip='192.168.100.012'/></loopcontrollers>"
         "</system>",
         "(name \"bl\", type \"R19\"): \"ip\" \"192.168.100.012\" is not a dotted IPv4 address"},
        {"empty address",
         "<system><loopcontrollers><loopcontroller name='nx' type='Q99' ip='' id='0x99'/></loopcontrollers></system>",
         "\"ip\" \"\" is not a dotted IPv4 address"},
        {"host address with a fifth part",
         "<system><hosts>\n  <host ip='127.0.0.9' name='h'/>\n\t<host ip='10.0.0.1.5' name='pc' localhost='1'/>\n"
         "</hosts><loopcontrollers/></system>",
         "line 3, column 2: \"host\" element 2 (name \"pc\"): \"ip\" \"10.0.0.1.5\" is not a dotted IPv4 address"},
    };

    // The cases share this one loaded system. The values recorded below cover its own lists and
    // text as well as state of the whole process: the id map, the living test objects and the RPC
    // host.
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem(kFullSystem.c_str()));
    const std::vector<std::string> names = Names(system.GetAllHardware());
    const std::string xml = Text(system.toXML(3));
    const size_t idCount = VRXSystem::GetAllHardwareIDs().size();
    const int devicesBefore = int(TestDevice::alive().size());
    const int hostsBefore = TestHost::alive();
    // The full file loads control-pc as this device, which gives it the RPC role. The case with
    // other-pc checks that a rejected file does not take the role over.
    VRXHost* rpcHost = VRXSystem::RPCHost();

    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(system.LoadSystem(WriteFile("bad.xml", c.text).c_str()));
        EXPECT_NE(system.lastLoadError().find(c.error), std::string::npos) << system.lastLoadError();
        EXPECT_EQ(system.GetXMLConfigurationPath(), kFullSystem);
        EXPECT_EQ(Names(system.GetAllHardware()), names);
        EXPECT_EQ(Text(system.toXML(3)), xml);
        EXPECT_EQ(VRXSystem::GetAllHardwareIDs().size(), idCount);
        EXPECT_EQ(int(TestDevice::alive().size()), devicesBefore);
        EXPECT_EQ(TestHost::alive(), hostsBefore);
        EXPECT_EQ(VRXSystem::RPCHost(), rpcHost);
        // Updates still reach the host that had the role.
        EXPECT_EQ(TestHost::installed(), rpcHost);
    }
}

TEST_F(SystemFile, KindsWithoutSupportAreNamedNotCrashed)
{
    // Each case removes the factory of one device kind and loads a file that needs it. In the last
    // one the board has no factory, yet the error names the controller that holds it.
    struct Case {
        VRXSystem::DeviceKind kind;
        const char* controller;
        const char* error;
    } cases[] = {
        {VRXSystem::LOOP_CONTROLLER_KIND, "<loopcontroller name='lc' type='R22_H7K7'/>",
         "\"loopcontroller\" element 1 (name \"lc\", type \"R22_H7K7\"): no loop controller support"},
        {VRXSystem::BOOT_LOADER_KIND, "<loopcontroller name='bl' type='R19'/>",
         "(name \"bl\", type \"R19\"): no boot-loader device support"},
        {VRXSystem::DEVICE_NX_KIND, "<loopcontroller name='nx' type='T73' id='3'/>",
         "(name \"nx\", type \"T73\"): no NX device support"},
        {VRXSystem::BOARD_KIND,
         "<loopcontroller name='lc' type='R22'><boards><board name='b' type='Q91'/></boards></loopcontroller>",
         "(name \"lc\", type \"R22\"): no board support"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        VRXSystem::DeviceFactory saved = VRXSystem::RegisterDeviceFactory(c.kind, nullptr);
        VRXSystem system;
        const std::string text = std::string("<system><loopcontrollers>") + c.controller +
                                 "</loopcontrollers></system>";
        EXPECT_FALSE(system.LoadSystem(WriteFile("unsupported.xml", text).c_str()));
        EXPECT_NE(system.lastLoadError().find(c.error), std::string::npos) << system.lastLoadError();
        EXPECT_TRUE(system.GetLoops().empty());
        // The registry outlives the system, so the factory goes back before the next case. The
        // checks above are EXPECTs, which carry on after a failure and so cannot skip this line.
        VRXSystem::RegisterDeviceFactory(c.kind, saved);
    }
}

// Describes one host element by its attributes and what CreateFromXML must make of it. A host can
// be created and still leave an error text, so the two are listed separately.
struct HostCase {
    const char* attributes;
    bool created;
    bool thisDevice;
    int timeout; // -1: none
    const char* error;
};

TEST_F(SystemFile, HostAttributes)
{
    // A time-out is taken as a whole number from 0 to 65535: 65535 passes, while 65536, -1 and
    // 25ms are reported and leave the host without one. A missing ip or name gives no host and no
    // message, whereas an ip that cannot be parsed gives no host and a message.
    const HostCase cases[] = {
        {"ip='127.0.0.1' name='h' localhost='1'", true, true, -1, ""},
        {"ip='127.0.0.1' name='h' localhost='true'", true, true, -1, ""},
        {"ip='127.0.0.1' name='h' localhost='TRUE'", true, true, -1, ""},
        // Exact words only: these used to count because they contain "1" or "true".
        {"ip='127.0.0.1' name='h' localhost='10'", true, false, -1, ""},
        {"ip='127.0.0.1' name='h' localhost='untrue'", true, false, -1, ""},
        {"ip='127.0.0.1' name='h' localhost='false'", true, false, -1, ""},
        {"ip='127.0.0.1' name='h' timeout='250'", true, false, 250, ""},
        {"ip='127.0.0.1' name='h' timeout='0'", true, false, 0, ""},
        {"ip='127.0.0.1' name='h' timeout='65535'", true, false, 65535, ""},
        // Out of range or not a number: the host stays, the time-out is not taken.
        {"ip='127.0.0.1' name='h' timeout='65536'", true, false, -1, "\"timeout\" \"65536\""},
        {"ip='127.0.0.1' name='h' timeout='-1'", true, false, -1, "\"timeout\" \"-1\""},
        {"ip='127.0.0.1' name='h' timeout='25ms'", true, false, -1, "\"timeout\" \"25ms\""},
        {"ip='127.0.0.1' name='h' timeout=''", true, false, -1, "\"timeout\" \"\""},
        {"name='h'", false, false, -1, ""},
        {"ip='127.0.0.1'", false, false, -1, ""},
        {"ip='127.0.0.256' name='h'", false, false, -1, "\"host\" element \"h\" (ip \"127.0.0.256\"): \"ip\" is not an IPv4 address"},
        {"ip='' name='h'", false, false, -1, "is not an IPv4 address"},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        XMLNode node = XMLNode::parseString((std::string("<host ") + c.attributes + "/>").c_str(), "host");
        ASSERT_FALSE(node.isEmpty());
        std::string error;
        VRXHost* host = VRXHost::CreateFromXML(node, &error);
        EXPECT_EQ(host != nullptr, c.created);
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
        if (!host)
            continue;
        auto* test = static_cast<TestHost*>(host);
        EXPECT_EQ(host->isThisDevice(), c.thisDevice);
        EXPECT_EQ(host->deviceType(), RPC_HOST);
        // CreateFromXML leaves the host without a system, unlike hosts that come in through
        // LoadSystem, so the test has to free it below.
        EXPECT_EQ(host->vrxSystem(), nullptr);
        // The flag tells a time-out of 0 from none at all: the case with 0 needs true here, the
        // cases marked -1 need false.
        EXPECT_EQ(test->description.hasTimeout, c.timeout >= 0);
        if (c.timeout >= 0)
            EXPECT_EQ(test->description.timeout, c.timeout);
        EXPECT_EQ(host->IPAddress(), Address("127.0.0.1"));
        delete host;
    }
}

TEST_F(SystemFile, HostWithoutCreatorIsNamed)
{
    // With no creator registered for RPC_HOST the element can be read but not turned into an
    // object. The old creator is kept for the end of the test.
    VRXHost::Creator saved = VRXHost::RegisterCreator(RPC_HOST, nullptr);
    XMLNode node = XMLNode::parseString("<host ip='127.0.0.1' name='pc'/>", "host");
    std::string error;
    EXPECT_EQ(VRXHost::CreateFromXML(node, &error), nullptr);
    EXPECT_NE(error.find("\"host\" element \"pc\" (ip \"127.0.0.1\")"), std::string::npos) << error;

    // The system file still loads; the host is reported.
    VRXSystem system;
    // A host that cannot be created does not fail the load, so the error text is worth reading
    // even after a return of true.
    EXPECT_TRUE(system.LoadSystem(
        WriteFile("host.xml", "<system><hosts><host ip='127.0.0.1' name='pc'/></hosts><loopcontrollers/></system>").c_str()));
    EXPECT_TRUE(system.hosts().empty());
    EXPECT_NE(system.lastLoadError().find("no RPC host support"), std::string::npos);
    // The creator is shared by the process; without this, later tests would get no hosts from
    // their files.
    VRXHost::RegisterCreator(RPC_HOST, saved);
}
