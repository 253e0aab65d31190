/*
 * Checks how a system is turned into an XML document, how that document reaches the disk, and that
 * loading it gives the same system again. The tests build small trees of device doubles, and
 * compare the documents with golden files or with a second document written after loading. Device
 * factories, channel creators and the RPC host are static and shared by all tests, so whatever a
 * test replaces must be put back before the next one runs.
 */
#include "ShellTestSupport.h"

#include "shell/SystemFileWriter.h"
#include "shell/Tracebench.h"

#include "hosts/VRXRPCHost.h"
#include "net/UDPSocket.h"
#include "system/VRXSystem.h"
#include "tests/support/TestLoopController.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace HwLink;
using namespace ShellTest;

namespace {

// TB_UPDATE_GOLDEN=1 rewrites the expected files from what the writer gives.
void ExpectGolden(const QByteArray& document, const char* name)
{
    // The path lies in the source tree, so an update changes the golden files there and not copies
    // in the build folder.
    const QString path = QStringLiteral(TB_SOURCE_DIR "/tracebench/tests/shell/golden/") + QLatin1String(name);
    // The file is written before it is read back, so an update run compares the document with
    // itself. Look at the changed files and run again without the variable.
    if (qEnvironmentVariableIsSet("TB_UPDATE_GOLDEN"))
        WriteFile(path, document);
    EXPECT_EQ(document.toStdString(), ReadFile(path).toStdString()) << name;
}

IPConfiguration Configuration(const char* address, const char* name)
{
    IPConfiguration configuration;
    // Clearing comes first: it zeroes the fields not set here, and it leaves the terminating zero
    // that strncpy omits when a name fills the space it is given.
    std::memset(&configuration, 0, sizeof configuration);
    configuration.mode = IP_DHCPV4;
    inet_pton(AF_INET, address, &configuration.ip);
    std::strncpy(configuration.name, name, sizeof configuration.name - 1);
    return configuration;
}

// The computer's own host, freed by the system.
VRXRPCHost* AddLocalHost(VRXSystem& system, const char* address, const char* name)
{
    auto* host = new VRXRPCHost(Configuration(address, name), &system);
    host->setCreationSource(VRX_CREATION_APPLICATION);
    host->setThisDevice(true);
    system.addHost(host);
    return host;
}

Controller* AddController(VRXSystem& system, const char* name)
{
    auto* controller = new Controller(name, R22_LOOP_CONTROLLER, 10);
    controller->port = 50000;
    controller->rate = 100;
    system.AddLoop(controller);
    return controller;
}

// A controller whose loop 1 holds boards at 3 and 7.
void AddControllerWithBoards(VRXSystem& system)
{
    // The tree is complete before the system gets it: controller, loop, then two boards, three
    // levels in all. The depth cases rely on this.
    Controller* controller = new Controller("lc-east", R22_LOOP_CONTROLLER, 10);
    controller->port = 50000;
    controller->rate = 100;
    Device* loop = AddLoop(controller, 1, "east-1");
    AddBoard(loop, Q91_BOARD, "q91-a", 3);
    AddBoard(loop, V17_BOARD, "v17-a", 7);
    system.AddLoop(controller);
}

// Exits with 0 when a write larger than the process may write fails and
// leaves the old file (and nothing else) in the folder.
void WriteUnderAFileSizeLimit(const QString& path, const QByteArray& old, const QString& folder)
{
    // Both the soft and the hard limit become 1024 bytes, and an unprivileged process cannot raise
    // the hard one again. That is why this runs only in a child process.
    struct rlimit limit {1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    const bool written = Tracebench::WriteSystemDocument(path, QByteArray(64 * 1024, 'x'));
    // The folder must hold system.xml alone, so a temporary file left behind by the failed write
    // counts as damage too.
    const bool intact = ReadFile(path) == old &&
                        QDir(folder).entryList(QDir::Files) == QStringList{QStringLiteral("system.xml")};
    // Exit code 1 means the write claimed success, and 2 that the old file or the folder changed.
    // _Exit ends the child at once, without running the rest of the test or any exit handlers.
    std::_Exit(written ? 1 : intact ? 0 : 2);
}

class SystemFileWriter : public ::testing::Test {
protected:
    // The pointer is static and would outlive the system that owned the host. This runs after the
    // test's local systems are gone, so the next test starts without a host.
    void TearDown() override { VRXSystem::SetRPCHost(nullptr); }
};

} // namespace

TEST_F(SystemFileWriter, DocumentsOfEachDepth)
{
    // Depth 1 writes the top level and depth 2 adds the loops. Depth 0 writes everything, and so
    // do 3 and 7, because the tree has only three levels. A negative depth counts as 1.
    struct Case {
        const char* golden;
        int depth;
    } cases[] = {
        {"depth0_everything.xml", 0}, {"depth1_top_level.xml", 1}, {"depth1_top_level.xml", -1},
        {"depth2_loops.xml", 2},      {"depth0_everything.xml", 3}, {"depth0_everything.xml", 7},
    };
    // One system serves all the cases, so building a document must not change it.
    VRXSystem system;
    AddControllerWithBoards(system);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        ExpectGolden(Tracebench::BuildSystemDocument(system, c.depth), c.golden);
    }
}

TEST_F(SystemFileWriter, HostElementOnlyForAConfiguredLocalHost)
{
    VRXSystem system;
    // A system without a host gives the same document as the two cases below in which the host is
    // left out.
    ExpectGolden(Tracebench::BuildSystemDocument(system, 1), "empty.xml");

    VRXRPCHost* host = AddLocalHost(system, "192.168.1.10", "bench-pc");
    ExpectGolden(Tracebench::BuildSystemDocument(system, 1), "empty_with_host.xml");

    // No interface configuration: no address to write, and no element.
    host->clearIPConfiguration();
    ExpectGolden(Tracebench::BuildSystemDocument(system, 1), "empty.xml");

    // The host of another system is not this one's.
    VRXSystem other;
    // The address is put back first, so that only the host's belonging to another system can keep
    // it out of this document.
    host->addIPConfiguration(Configuration("192.168.1.10", "bench-pc"));
    ExpectGolden(Tracebench::BuildSystemDocument(other, 1), "empty.xml");
}

TEST_F(SystemFileWriter, LocalDeviceKeepsItsLoopsBoardsAndChannelsAtAnyDepth)
{
    VRXChannelFactory::Creator previous = nullptr;
    // Channels for this board type now come from the test's own class. The creator it replaces is
    // kept for the end of the test.
    ASSERT_TRUE(VRXChannelFactory::Register(J61_BOARD, &ProbeChannel::Create, &previous));
    {
        VRXSystem system;
        auto* device = new Device("q77-sim", Q77_DEVICE, 4);
        // This flag is what makes the writer go below the top level here, although the document is
        // built with depth 1.
        device->setThisDeviceFlag(true);
        Device* loop = AddLoop(device, 2, "loop_2");
        Device* board = AddBoard(loop, J61_BOARD, "j61-a", 5);
        // The element passed on is the board itself, with the channels inside it, the same shape
        // that ReadLoops hands over.
        XMLNode element = XMLNode::parseString(
            "<board><channels count='2' name='in' wire='analog_in_1'/></board>", "board");
        ASSERT_TRUE(VRXChannel::CreateChannelFromXml(board, element));
        system.AddLoop(device);
        AddController(system, "lc-plain");
        ExpectGolden(Tracebench::BuildSystemDocument(system, 1), "local_device_depth1.xml");
    }
    // The block above has ended, so the system and its channels are gone before the earlier
    // creator returns.
    VRXChannelFactory::Register(J61_BOARD, previous);
}

TEST_F(SystemFileWriter, FailedWritesLeaveTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("system.xml"));
    const QByteArray old("<system><hosts/><loopcontrollers/></system>\n");
    ASSERT_TRUE(WriteFile(path, old));

    // Marked read-only by the user: never replaced, not even by root.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    QString error;
    EXPECT_FALSE(Tracebench::WriteSystemDocument(path, "<system/>", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadFile(path), old);
    // Writing is allowed again, so the failures that follow come from their own causes, and the
    // last write can succeed.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));

    // A folder that does not exist.
    EXPECT_FALSE(Tracebench::WriteSystemDocument(dir.filePath(QStringLiteral("none/system.xml")), "<system/>"));

    // The disk fills up after the file was opened: a child process with a
    // file-size limit below the document. (The child runs this test again up
    // to here, in a folder of its own.)
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The document has 64 KiB against a limit of 1024 bytes, so the write must break off partway.
    EXPECT_EXIT(WriteUnderAFileSizeLimit(path, old, dir.path()), ::testing::ExitedWithCode(0), "");

    // The same path takes a new document once nothing stands in the way, so the failed attempts
    // left no lasting hindrance.
    EXPECT_TRUE(Tracebench::WriteSystemDocument(path, "<system/>"));
    EXPECT_EQ(ReadFile(path), QByteArray("<system/>"));
}

TEST_F(SystemFileWriter, BackupCopiesTakeTheFirstFreeName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("system.xml"));
    QString backup;
    // With no file yet there is nothing to keep: that counts as success, and no backup name is
    // given.
    EXPECT_TRUE(Tracebench::KeepBackupCopy(path, &backup));
    EXPECT_TRUE(backup.isEmpty());

    ASSERT_TRUE(WriteFile(path, "first"));
    ASSERT_TRUE(Tracebench::KeepBackupCopy(path, &backup));
    EXPECT_EQ(backup, path + QStringLiteral(".bak"));
    ASSERT_TRUE(WriteFile(path, "second"));
    // ".bak" is taken by now, so the copy goes to ".bak.1". The older backup must keep its
    // content, as the last two checks show.
    ASSERT_TRUE(Tracebench::KeepBackupCopy(path, &backup));
    EXPECT_EQ(backup, path + QStringLiteral(".bak.1"));
    EXPECT_EQ(ReadFile(path + QStringLiteral(".bak")), QByteArray("first"));
    EXPECT_EQ(ReadFile(path + QStringLiteral(".bak.1")), QByteArray("second"));
}

namespace {

// Reads back what the writer writes, as the device classes will: top-level
// objects with their loops (by number), boards (by address) and channels.
void ReadLoops(Device* parent, const XMLNode& element)
{
    // An element without loops yields an empty node with a count of 0, so the loop below does not
    // run.
    XMLNode loops = element.getChildNode("loops");
    for (int i = 0; i < loops.nChildNode("loop"); ++i) {
        XMLNode loopNode = loops.getChildNode("loop", i);
        // The number in the file counts from 1, and AddLoop subtracts one for the slot: loop 2
        // goes into slot 1.
        Device* loop = AddLoop(parent, unsigned(std::atoi(loopNode.getAttribute("number"))),
                               loopNode.getAttribute("name"));
        XMLNode boards = loopNode.getChildNode("boards");
        for (int j = 0; j < boards.nChildNode("board"); ++j) {
            XMLNode boardNode = boards.getChildNode("board", j);
            // Unlike loop numbers, the address is used as the slot unchanged: a board at address 5
            // sits in slot 5.
            Device* board = AddBoard(loop, VRXHardware::deviceTypeFromString(boardNode.getAttribute("type")),
                                     boardNode.getAttribute("name"), std::atoi(boardNode.getAttribute("address")));
            VRXChannel::CreateChannelFromXml(board, boardNode);
        }
    }
}

// The factory's signature does not tell which kind is being read, so the kind is a template
// argument, and each kind gets a function of its own to register.
template <VRXSystem::DeviceKind Kind>
VRXSystem::CreatedDevice ReadTopLevel(const XMLNode& node, VRXHardware*, std::string*)
{
    const VRXDeviceTypes type = VRXHardware::deviceTypeFromString(node.getAttribute("type"));
    Device* device = Kind == VRXSystem::LOOP_CONTROLLER_KIND ? new Controller(node.getAttribute("name"), type, 10)
                                                             : new Device(node.getAttribute("name"), type, 10);
    // Only controllers are asked for these two attributes. A missing one would come back as null,
    // which atoi must not be given.
    if (auto* controller = dynamic_cast<Controller*>(device)) {
        controller->port = static_cast<unsigned short>(std::atoi(node.getAttribute("updatePort")));
        controller->rate = unsigned(std::atoi(node.getAttribute("updateRate")));
    }
    // The attribute may be absent, so null is checked before the comparison and means not local.
    const char* local = node.getAttribute("localhost");
    device->setThisDeviceFlag(local && std::strcmp(local, "true") == 0);
    ReadLoops(device, node);
    VRXSystem::CreatedDevice made;
    made.hardware = device;
    if (Kind == VRXSystem::DEVICE_NX_KIND) {
        // Setting the lowest bit keeps the number from being 0: a hash of 0 becomes 1, and 6
        // becomes 7.
        made.idHash = qHash(QByteArray(node.getAttribute("name"))) | 1u;
        // Filed by the system, never used as a device here.
        made.deviceNX = reinterpret_cast<VRXDeviceNX*>(device);
    }
    return made;
}

} // namespace

TEST_F(SystemFileWriter, SavedSystemLoadsAsTheSameSystem)
{
    const VRXSystem::DeviceKind kinds[] = {VRXSystem::LOOP_CONTROLLER_KIND, VRXSystem::DEVICE_NX_KIND};
    // Each registration returns the factory it replaces, stored at the same index as its kind so
    // that the end of the test can put it back.
    VRXSystem::DeviceFactory previous[] = {
        VRXSystem::RegisterDeviceFactory(kinds[0], &ReadTopLevel<VRXSystem::LOOP_CONTROLLER_KIND>),
        VRXSystem::RegisterDeviceFactory(kinds[1], &ReadTopLevel<VRXSystem::DEVICE_NX_KIND>)};
    VRXChannelFactory::Creator previousChannels = nullptr;
    VRXChannelFactory::Register(J61_BOARD, &ProbeChannel::Create, &previousChannels);

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.xml"));
    const QString second = dir.filePath(QStringLiteral("second.xml"));
    {
        VRXSystem system;
        AddControllerWithBoards(system);
        auto* device = new Device("q77-sim", Q77_DEVICE, 4);
        device->setThisDeviceFlag(true);
        Device* board = AddBoard(AddLoop(device, 2, "loop_2"), J61_BOARD, "j61-a", 5);
        VRXChannel::CreateChannelFromXml(
            board, XMLNode::parseString("<board><channels><channel name='in1' wire='analog_in_1' scaleB='2'/>"
                                        "</channels></board>", "board"));
        system.AddLoop(device);
        AddLocalHost(system, "192.168.1.10", "bench-pc");
        // Depth 0 is needed here: with a smaller tree in the file, the hardware and channel counts
        // after loading would not match.
        ASSERT_TRUE(Tracebench::WriteSystemDocument(first, Tracebench::BuildSystemDocument(system, 0)));
    }
    {
        VRXSystem loaded;
        ASSERT_TRUE(loaded.LoadSystem(QFile::encodeName(first).constData())) << loaded.lastLoadError();
        // The two top-level objects are the controller lc-east and the local device q77-sim.
        ASSERT_EQ(loaded.GetLoops().size(), 2u);
        // Seven in all: lc-east with its loop and two boards, and q77-sim with its loop and one
        // board.
        EXPECT_EQ(loaded.GetAllHardware().size(), 7u);
        EXPECT_EQ(loaded.GetChannels()->size(), 1u);
        // This check has to stop the test, because the next line uses the pointer.
        ASSERT_NE(VRXSystem::RPCHost(), nullptr);
        EXPECT_STREQ(VRXSystem::RPCHost()->deviceName(), "bench-pc");
        ASSERT_TRUE(Tracebench::WriteSystemDocument(second, Tracebench::BuildSystemDocument(loaded, 0)));
    }
    // Comparing the two files covers what the counts above do not: names, types, addresses,
    // settings and channel attributes as the writer gives them.
    EXPECT_EQ(ReadFile(second).toStdString(), ReadFile(first).toStdString());

    // Both systems are gone by now, so nothing made by the test's factories is left when the
    // earlier ones return.
    VRXSystem::RegisterDeviceFactory(kinds[0], previous[0]);
    VRXSystem::RegisterDeviceFactory(kinds[1], previous[1]);
    VRXChannelFactory::Register(J61_BOARD, previousChannels);
}

TEST_F(SystemFileWriter, LoopControllersKeepTheirAddressAndExchangeSettings)
{
    // Declared first, so it lasts until both systems below have been destroyed.
    LoopsTest::ScopedControllerModels models;
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.xml"));
    const QString second = dir.filePath(QStringLiteral("second.xml"));
    {
        VRXSystem system;
        auto* controller = new LoopsTest::TestLoopController("lc", R22_LOOP_CONTROLLER,
                                                             new UDPSocket("127.0.0.1", 4321));
        // The values differ from each other so that a mix-up between attributes would show in the
        // document checked below.
        controller->SetTimeout(150);
        controller->SetMaxTimeoutRetries(2);
        controller->SetAsynchronousPort(50001);
        controller->SetAsynchronousUpdateRate(20);
        system.AddLoop(controller);
        const QByteArray document = Tracebench::BuildSystemDocument(system, 1);
        // The address and port come from the socket and four other values from the setters. The
        // test never sets bufferSize, so that value is the controller's own.
        EXPECT_TRUE(document.contains("<loopcontroller type=\"R22\" name=\"lc\" ip=\"127.0.0.1\" "
                                      "port=\"4321\" updatePort=\"50001\" updateRate=\"20\" "
                                      "timeout=\"150\" bufferSize=\"5000000\" retry=\"2\"/>"))
            << document.toStdString();
        ASSERT_TRUE(Tracebench::WriteSystemDocument(first, document));
    }
    VRXSystem loaded;
    ASSERT_TRUE(loaded.LoadSystem(QFile::encodeName(first).constData())) << loaded.lastLoadError();
    ASSERT_TRUE(Tracebench::WriteSystemDocument(second, Tracebench::BuildSystemDocument(loaded, 1)));
    // Equal files show that loading restored each setting the writer puts out, since the second
    // document is built only from the loaded system.
    EXPECT_EQ(ReadFile(second).toStdString(), ReadFile(first).toStdString());
}
