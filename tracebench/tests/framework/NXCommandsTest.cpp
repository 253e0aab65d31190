// The NX page's dispatcher, row by row, against a played R58 whose generic
// device side is scripted: what each command sends, what it logs and what
// it tells the GUI. The page's worker is not started: each case hands one
// queued command to the dispatcher on the test's thread.
#include "NXTestPage.h"
#include "PlayedR58.h"

#include "nx/R58/R58.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using FrameworkTest::LogLines;
using FrameworkTest::TestNXPage;
using NXTest::Call;
using NXTest::FakeDeviceSide;
using NXTest::Script;
using Tracebench::VRXDeviceNXManager;

namespace {

// Feeds single commands by number to an NX page's dispatcher and compares three results: the calls
// recorded on the scripted device side, the lines in the log view and the signals the page emits.
// A case first scripts the device's answer, then Run queues the command, processes it and returns
// the log, and Calls lists what was sent. The script and the record of calls are static in
// FakeDeviceSide and shared by all cases, so they are reset between cases whose calls are
// compared. The page is built on the fixture's nx device and has to go before it.
class NXCommands : public FrameworkTest::PlayedR58 {
protected:
    const char* serial() const override { return "0000005871"; }
    void SetUp() override
    {
        PlayedR58::SetUp();
        // The base set-up may skip or fail, and then there is no device to build a page on.
        // TearDown still runs in that case, and resetting the null page does nothing.
        if (IsSkipped() || HasFatalFailure())
            return;
        page = std::make_unique<TestNXPage>(nx);
    }
    void TearDown() override
    {
        // The page uses the device, so it goes before the base takes the device down.
        page.reset();
        PlayedR58::TearDown();
    }

    // One command through the dispatcher while communication runs; the
    // lines it logs.
    QStringList Run(uint32_t command, const void* data = nullptr, uint32_t length = 0)
    {
        // Leaves only this command's lines in the result.
        page->GetLogDisplay()->clear();
        // Set on every run, because an earlier command may have left the page in Starting, where
        // the dispatcher drops commands instead of sending them.
        page->setCommsState(Tracebench::Running);
        EXPECT_TRUE(page->QueueCommand(command, data, length));
        // One call handles one queued command; the event loop then delivers whatever was posted to
        // the log view.
        page->ProcessMessageQueue();
        QApplication::processEvents();
        return LogLines(page.get());
    }
    // Joins each operation and its detail with a blank, or gives the bare name when there is no
    // detail: "ArmMap", but "InitiateMap 7 0".
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> texts;
        for (const Call& call : FakeDeviceSide::Calls())
            texts.push_back(call.operation + (call.detail.empty() ? "" : " " + call.detail));
        return texts;
    }
    // The reset clears the recorded calls as well as the old script, so a later Calls() covers
    // just what follows. An empty text makes an error line end after its code.
    static void Answer(HwLink::VRX_Error code, const char* text = "")
    {
        FakeDeviceSide::Reset();
        Script script;
        script.code = code;
        script.text = text;
        FakeDeviceSide::SetScript(script);
    }

    // Null until SetUp has finished; a test may also reset it early to check what the page's end
    // does.
    std::unique_ptr<TestNXPage> page;
};


} // namespace

TEST_F(NXCommands, EveryRowCallsTheDeviceAndLogsUnderItsName)
{
    const HwLink::RegisterPair write{16, 255};
    const HwLink::MemChannelArgs channel{3, 2.5f};
    const int32_t row = 7;
    const struct {
        const char* name;
        uint32_t command;
        const void* data;
        uint32_t length;
        HwLink::VRX_Error code;
        // The exact texts, including the trailing blank that the register write's detail carries.
        // An empty list means nothing may reach the device.
        std::vector<std::string> calls;
        // Empty for the numbers outside the table, which leave no log line either. The malformed
        // row passes the int32 where command 157 needs a MemChannelArgs, so it is logged under the
        // command's name and not sent.
        QStringList lines;
    } cases[] = {
        {"register write", 129, &write, sizeof write, HwLink::VRX_SUCCESS, {"SetRegisterContents 16=255 "},
         {"SetRegisterContents accepted by device."}},
        {"register write refused", 129, &write, sizeof write, HwLink::VRX_WRITE_PROTECTED,
         {"SetRegisterContents 16=255 "}, {"SetRegisterContents error -203: Write protected."}},
        {"arm the map", 145, nullptr, 0, HwLink::VRX_SUCCESS, {"ArmMap"}, {"ArmMap accepted by device."}},
        {"start the map", 146, &row, sizeof row, HwLink::VRX_SUCCESS, {"InitiateMap 7 0"},
         {"InitiateMap accepted by device."}},
        {"clear the error", 153, nullptr, 0, HwLink::VRX_SUCCESS, {"ClearError"}, {"ClearError accepted by device."}},
        {"memory channel", 157, &channel, sizeof channel, HwLink::VRX_SUCCESS, {"SetMemoryChannelValue 3 2.500000"},
         {"SetMemoryChannelValue accepted by device."}},
        // Numbers outside the table are taken and let go.
        {"152", 152, nullptr, 0, HwLink::VRX_SUCCESS, {}, {}},
        {"128", 128, nullptr, 0, HwLink::VRX_SUCCESS, {}, {}},
        {"200", 200, nullptr, 0, HwLink::VRX_SUCCESS, {}, {}},
        {"malformed", 157, &row, sizeof row, HwLink::VRX_SUCCESS, {}, {"SetMemoryChannelValue: malformed command."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the refused write carries a device text; the log then shows it after the code.
        Answer(c.code, c.code == HwLink::VRX_WRITE_PROTECTED ? "Write protected." : "");
        EXPECT_EQ(Run(c.command, c.data, c.length), c.lines);
        EXPECT_EQ(Calls(), c.calls);
        // Neither a refusal, an unknown number nor a malformed command may take the page out of
        // Running.
        EXPECT_EQ(page->commsState(), Tracebench::Running);
    }
}

TEST_F(NXCommands, InitiateTellsThePageOnlyWhenAccepted)
{
    QSignalSpy initiated(page.get(), &Tracebench::VRXHardwareManager::DeviceInitiated);
    Answer(HwLink::VRX_SUCCESS);
    EXPECT_EQ(Run(134), QStringList({"Initiate accepted by device."}));
    EXPECT_EQ(initiated.count(), 1);
    // The angle brackets must come back as typed, which shows that the device's text is escaped
    // before it goes into the rich text view.
    Answer(HwLink::VRX_NOT_IN_MODE, "Busy <measuring>");
    EXPECT_EQ(Run(134), QStringList({"Initiate error -913: Busy <measuring>"}));
    // Still 1: the refused command added no signal.
    EXPECT_EQ(initiated.count(), 1);
}

TEST_F(NXCommands, ARegisterReadShowsEightUpperCaseHexDigits)
{
    QSignalSpy shown(page.get(), &VRXDeviceNXManager::RegisterContentsReceived);
    FakeDeviceSide::Reset();
    Script script;
    // The scripted device answers a read with address plus offset. The offset is 0xEF, so address
    // 0x10 reads 0xFF and address 0x20 reads 0x10F, and each result tells which address was sent.
    script.registerOffset = 0xFF - 0x10;
    FakeDeviceSide::SetScript(script);
    const uint32_t address = 0x10;
    EXPECT_EQ(Run(135, &address, sizeof address), QStringList({"GetRegisterContents accepted by device."}));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return shown.count() == 1; }));
    EXPECT_EQ(shown.at(0).at(0).toString(), QStringLiteral("000000FF"));
    // Two reads in a row each carry their own address.
    const uint32_t second = 0x20;
    // Run is not used here because both reads have to be in the queue before the first is
    // processed. If they shared one argument buffer, both would show the same value.
    page->setCommsState(Tracebench::Running);
    page->QueueCommand(135, &address, sizeof address);
    page->QueueCommand(135, &second, sizeof second);
    page->ProcessMessageQueue();
    page->ProcessMessageQueue();
    // Three in total, counting the single read above; the two new ones arrive in the order they
    // were queued.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return shown.count() == 3; }));
    EXPECT_EQ(shown.at(1).at(0).toString(), QStringLiteral("000000FF"));
    EXPECT_EQ(shown.at(2).at(0).toString(), QStringLiteral("0000010F"));
}

TEST_F(NXCommands, AnIPConfigurationStoresWhereTheDeviceIsAndReconnects)
{
    const HwLink::IPConfiguration moved = NXTest::Configuration("127.0.0.1", "real");
    const struct {
        const char* name;
        HwLink::VRX_Error code;
        QStringList lines;
        // Run sets Running before each command, so Starting here is the command's own doing and
        // stands for the reconnect.
        Tracebench::VRXHardwareManagerFunctionalStates after;
        bool stored;
    } cases[] = {
        // First, while the page has stored nothing.
        {"refused", HwLink::VRX_NOT_IN_MODE, {"SetIPConfiguration error -913."}, Tracebench::Running, false},
        {"taken", HwLink::VRX_SUCCESS,
         {"SetIPConfiguration accepted by device.", "The device's address is now 127.0.0.1."}, Tracebench::Starting,
         true},
        // A lost reply is no failure; the device object knows where the
        // device answers.
        {"reply lost", HwLink::VRX_RPC_FAILURE, {"The device's address is now 127.0.0.1."}, Tracebench::Starting,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.code);
        // A lost reply logs neither acceptance nor an error, just the address line.
        EXPECT_EQ(Run(136, &moved, sizeof moved), c.lines);
        EXPECT_EQ(Calls(), std::vector<std::string>({"SetIPConfiguration 127.0.0.1 real"}));
        EXPECT_EQ(page->commsState(), c.after);
        // The test for non-zero keeps two unset addresses from passing as equal. What the page
        // stored lasts from case to case.
        EXPECT_EQ(page->ipConfiguration().ip == nx->getIPConfiguration().ip && page->ipConfiguration().ip != 0,
                  c.stored);
    }
}

TEST_F(NXCommands, InitiateMapRefusedSaysSoAndStartsNothing)
{
    QSignalSpy started(page.get(), &VRXDeviceNXManager::MapInitiated);
    const int32_t row = 0;
    Answer(HwLink::VRX_NOT_IN_MODE, "No map.");
    EXPECT_EQ(Run(146, &row, sizeof row), QStringList({"InitiateMap error -913: No map."}));
    EXPECT_EQ(started.count(), 0);
    Answer(HwLink::VRX_SUCCESS);
    // The log lines are not compared this time; the signal is the point, and a count of 1 shows
    // that the refusal before it gave none.
    Run(146, &row, sizeof row);
    EXPECT_EQ(started.count(), 1);
}

// Begin and end of the change must come in pairs even when the device refuses, or whoever listens
// would be left in the middle of a change.
TEST_F(NXCommands, AnnounceAlwaysClosesTheSubDeviceChange)
{
    QSignalSpy begun(page.get(), &Tracebench::DevicePage::SubDevicesBeginChange);
    QSignalSpy changed(page.get(), &Tracebench::DevicePage::SubDevicesChanged);
    QSignalSpy information(page.get(), &Tracebench::VRXHardwareManager::DeviceInformationUpdated);
    // The device answers an announce with its document only: a refusal
    // comes without a text.
    Answer(HwLink::VRX_NOT_IN_MODE);
    EXPECT_EQ(Run(150), QStringList({"Announce error -913."}));
    EXPECT_EQ(begun.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // A refusal brings no document, so nothing is passed on as device information.
    EXPECT_EQ(information.count(), 0);

    FakeDeviceSide::Reset();
    Script script;
    script.information = Information();
    FakeDeviceSide::SetScript(script);
    // An accepted announce logs nothing; its result is the signal, which must carry the document
    // unchanged.
    EXPECT_EQ(Run(150), QStringList());
    EXPECT_EQ(begun.count(), 2);
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(information.count(), 1);
    EXPECT_EQ(information.at(0).at(0).toString(), QString::fromStdString(Information()));
}

TEST_F(NXCommands, ClearingTheMemoryDisablesTheSampleSavesOnlyWhenAccepted)
{
    QSignalSpy first(page.get(), &VRXDeviceNXManager::NVRSampleRead1);
    // No answer is scripted here, so the test allows either outcome and ties the signal to the
    // logged line: one emission if it says accepted, none otherwise.
    const QStringList lines = Run(154);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ClearNVRAM "))) << lines[0].toStdString();
    EXPECT_EQ(first.count(), lines[0] == QStringLiteral("ClearNVRAM accepted by device.") ? 1 : 0);
}

TEST_F(NXCommands, FileCommandsReachTheirOperationsAndAMapIsFreed)
{
    // A file that is not there: each operation says so before it sends
    // (the master update also in a box).
    const auto previousBox = Tracebench::VRXHardwareManager::SetCriticalMessage(
        [](QWidget*, const QString&, const QString&) {});
    // A new, empty folder, so the file named below can't exist.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    const struct {
        uint32_t command;
        // Compared as the start of the last logged line; an operation may log other lines first or
        // add more text after it.
        const char* line;
    } rows[] = {{130, "FPGA firmware upload error: 5"},
                {131, "OS firmware upload error: 5"},
                {132, "RTP firmware upload error: 5"},
                {133, "Master firmware update error: error opening file."},
                {137, "FPGA2 firmware upload error 5"},
                {144, "UploadMap error"},
                {147, "Error parsing XML configuration: Unable to open XML file."},
                {148, "Error parsing XML configuration: Unable to open XML file."},
                {155, "ReadNVRAM Sample error"},
                {156, "ReadNVRAM All error"}};
    FakeDeviceSide::Reset();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        page->setCommsState(Tracebench::Running);
        ASSERT_TRUE(page->QueuePathCommand(row.command, missing));
        // Cleared after queueing, so only lines logged while the command is processed count.
        page->GetLogDisplay()->clear();
        page->ProcessMessageQueue();
        QApplication::processEvents();
        ASSERT_FALSE(LogLines(page.get()).isEmpty());
        EXPECT_TRUE(LogLines(page.get()).last().startsWith(QString::fromUtf8(row.line)))
            << LogLines(page.get()).join('|').toStdString();
    }
    Tracebench::VRXHardwareManager::SetCriticalMessage(previousBox);
    // The map's values belong to the command; the sanitizer build sees a
    // leak if they stay.
    for (bool running : {true, false}) {
        // Once queued, the array belongs to the command, so the test never deletes it; doing so
        // would free it twice. The dispatcher must release it whether the map is sent or dropped.
        HwLink::RTMap map{3, new uint32_t[3]{1, 2, 3}};
        page->setCommsState(running ? Tracebench::Running : Tracebench::Starting);
        ASSERT_TRUE(page->QueueCommand(149, &map, sizeof map));
        page->GetLogDisplay()->clear();
        page->ProcessMessageQueue();
        QApplication::processEvents();
        EXPECT_EQ(LogLines(page.get()), QStringList({running ? "UploadMap accepted by device."
                                                             : "UploadMap dropped: communication is not running"}));
    }
    // And so do those still queued when the page goes.
    HwLink::RTMap left{2, new uint32_t[2]{4, 5}};
    // This map is never processed, so the page's destruction is what has to free its values.
    ASSERT_TRUE(page->QueueCommand(149, &left, sizeof left));
    // TearDown resets the pointer again, which is harmless on null.
    page.reset();
    // Only the map sent while communication ran reached the device.
    std::vector<std::string> maps;
    // The record is static and outlives the page. It was last reset before the file commands, so
    // it covers them too, and the path form of UploadMap must have sent nothing.
    for (const std::string& call : Calls())
        if (call.rfind("UploadMap", 0) == 0)
            maps.push_back(call);
    // The values 1 2 3 appear once although two such maps were queued, and 4 5 not at all: the
    // dropped map and the leftover one stayed away from the device.
    EXPECT_EQ(maps, std::vector<std::string>({"UploadMap 1 2 3 "}));
}
