// The page base: the command-result lines, the log file, the firmware
// countdown, the page's place behind a controller and the time helpers.
#include "FrameworkTestSupport.h"

#include "support/ScratchHome.h"

#include "framework/DeviceTopBanner.h"
#include "framework/VRXHardwareManager.h"
#include "platform/QwwLed.h"

#include "boards/Q91/Q91.h"
#include "nx/K88S/K88S.h"
#include "nx/R47/R47.h"
#include "nx/R58/R58.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using FrameworkTest::FakeTiming;
using FrameworkTest::LogLines;
using FrameworkTest::TestPage;
using HwLink::VRX_Return;
using Tracebench::VRXHardwareManager;

namespace {

// Exercises the page base through TestPage, partly by feeding tables of inputs to its static
// helpers and partly by building pages and reading back their log view, dialog, banner and
// signals. The fixture supplies a scratch home, which holds the log files, and an R58 device whose
// name picks the log file. Pages live inside the test bodies, so they are gone before the device
// and the folder they use. Signals are emitted by hand, and effects that may arrive through the
// event loop are awaited with WaitFor or processEvents. The last test alone calls StartUp.
class PageBase : public ::testing::Test {
protected:
    // Declared before the device, so the folder is set up first and torn down last.
    TestSupport::ScratchHome home;
    HwLink::R58 device{"127.0.0.1", "bench-r58"};
};

} // namespace

// Error 0 gives the plain accepted line; any other code, positive or negative, gives a red error
// line. A null or empty name falls back to "Command".
TEST(LogCommandResult, LinesForEveryKindOfResult)
{
    // The table holds plain pointers to these texts. The empty one is a non-null pointer to no
    // characters and must read like no text at all: "error 5." with no colon.
    static const char staticText[] = "ERROR: Command does not exist.";
    static const char emptyText[] = "";
    const struct {
        const char* name;
        int error;
        const char* message;
        // Used as text only when the type is VRX_TEXT. The Abort row passes the same pointer
        // without that type, and its line must end at "error 19.".
        const void* data;
        HwLink::VRX_DataTypes type;
        const char* line;
    } cases[] = {
        {"Initiate", 0, "", nullptr, HwLink::VRX_NO_DATA_TYPE, "Initiate accepted by device."},
        {nullptr, 0, "", nullptr, HwLink::VRX_NO_DATA_TYPE, "Command accepted by device."},
        {"", 4, "", nullptr, HwLink::VRX_NO_DATA_TYPE, "<font color=\"red\">Command error 4.</font>"},
        {"ArmMap", -913, "Not in mode.", nullptr, HwLink::VRX_NO_DATA_TYPE,
         "<font color=\"red\">ArmMap error -913: Not in mode.</font>"},
        // Markup in a device's text is shown, never obeyed.
        {"ClearError", 21, "<b>x</b> & <i>", nullptr, HwLink::VRX_NO_DATA_TYPE,
         "<font color=\"red\">ClearError error 21: &lt;b&gt;x&lt;/b&gt; &amp; &lt;i&gt;</font>"},
        {"Announce", -113, "", staticText, HwLink::VRX_TEXT,
         "<font color=\"red\">Announce error -113: ERROR: Command does not exist.</font>"},
        // The result's own text goes first.
        {"Announce", -113, "own", staticText, HwLink::VRX_TEXT, "<font color=\"red\">Announce error -113: own</font>"},
        {"Announce", 5, "", emptyText, HwLink::VRX_TEXT, "<font color=\"red\">Announce error 5.</font>"},
        {"Abort", 19, "", staticText, HwLink::VRX_NO_DATA_TYPE, "<font color=\"red\">Abort error 19.</font>"},
    };
    for (const auto& c : cases) {
        // The constructor takes a void*, hence the cast. The texts are const arrays, so nothing
        // may write through this pointer.
        VRX_Return result(c.error, c.type, const_cast<void*>(c.data));
        result.message = c.message;
        EXPECT_EQ(VRXHardwareManager::CommandResultLine(result, c.name), QString::fromUtf8(c.line))
            << (c.name ? c.name : "(null)") << " " << c.error;
    }
}

// For 0.9999999996 the fraction scales to 999999999.6 ns, which rounds to 1000000000 and becomes 1
// s and 0 ns. The -1.25 row matches adding a half and cutting toward zero: -249999999.5 becomes
// -249999999. Times beyond 32 bits stop at 2147483647, and a NaN gives zero.
TEST(SecondsToTimespec, TruncatesSecondsAndRoundsNanoseconds)
{
    const struct {
        double seconds;
        int32_t sec, nsec;
    } cases[] = {
        {0.0, 0, 0},
        {1.5, 1, 500000000},
        {0.001, 0, 1000000},
        {2.0000000004, 2, 0},
        // A fraction that rounds to a full second is carried.
        {0.9999999996, 1, 0},
        {41.99999999995, 42, 0},
        {-1.25, -1, -249999999},
        {1e12, 2147483647, 0},
        {std::nan(""), 0, 0},
    };
    for (const auto& c : cases) {
        const HwLink::TimeSpec spec = VRXHardwareManager::SecondsToTimespec(c.seconds);
        EXPECT_EQ(spec.tv_sec, c.sec) << c.seconds;
        EXPECT_EQ(spec.tv_nsec, c.nsec) << c.seconds;
        // Holds for both signs; a rounded fraction that was not carried would reach exactly
        // 1000000000 and fail here.
        EXPECT_LT(std::abs(spec.tv_nsec), 1000000000) << c.seconds;
    }
}

// Each slash and each pair of dots turns into one underscore, while a single dot stays. So
// "../../etc/passwd" starts with four underscores: two for the dot pairs and two for the slashes
// after them.
TEST(LogFileName, StaysInTheDataFolder)
{
    const struct {
        const char* device;
        const char* file;
    } cases[] = {
        {"sim-r58", "sim-r58_log.txt"},
        {"../../etc/passwd", "____etc_passwd_log.txt"},
        {"a/b", "a_b_log.txt"},
        {"..", "__log.txt"},
        {"v1.2", "v1.2_log.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VRXHardwareManager::LogFileName(QString::fromUtf8(c.device)), QString::fromUtf8(c.file)) << c.device;
}

TEST_F(PageBase, LinesGoToTheViewAndAreAppendedToTheLogFile)
{
    HwLink::R58 slashed("127.0.0.1", "../bench");
    const QString path = home.dataFolder() + QStringLiteral("/bench-r58_log.txt");
    // Written before the page exists, so a page that truncated its log on opening would lose this
    // line and fail the check on lines[0].
    ASSERT_TRUE(TestSupport::WriteFile(path, "an earlier line\n"));
    {
        // The enclosing block destroys both pages before the file is read, so the checks don't
        // depend on when an open page flushes its log.
        TestPage page(&device);
        EXPECT_EQ(page.logFilePath(), path);
        VRX_Return refused(-203);
        refused.message = "Write protected.";
        // The return value repeats the outcome: false for an error, true for an accepted command.
        EXPECT_FALSE(page.LogCommandResult(refused, "SetRegisterContents"));
        EXPECT_TRUE(page.LogCommandResult(VRX_Return(), "Initiate"));
        ASSERT_TRUE(TestSupport::WaitFor([&] { return LogLines(&page).size() == 2; }));
        // The view is read as plain text, so the font tags seen in the file don't appear here.
        EXPECT_EQ(LogLines(&page), QStringList({"SetRegisterContents error -203: Write protected.",
                                                "Initiate accepted by device."}));
        TestPage other(&slashed);
        EXPECT_EQ(other.logFilePath(), home.dataFolder() + QStringLiteral("/__bench_log.txt"));
    }
    const QList<QByteArray> lines = TestSupport::ReadFile(path).split('\n');
    // Stops the test before lines[1] and lines[2] are read out of range.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "an earlier line");
    // The file keeps the markup; each line has its time stamp.
    EXPECT_TRUE(lines[1].endsWith(" <font color=\"red\">SetRegisterContents error -203: Write protected.</font>"))
        << lines[1].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Initiate"))
                    .match(QString::fromUtf8(lines[2]))
                    .hasMatch())
        << lines[2].toStdString();
}

TEST_F(PageBase, WithoutALogFileTheViewStillGetsTheLines)
{
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(home.dataFolder() + QStringLiteral("/bench-r58_log.txt")));
    // Construction has to survive a log path that can't be opened for writing.
    TestPage page(&device);
    page.AddLogMessage(QStringLiteral("  a line  "));
    // Read without waiting, so AddLogMessage must have filled the view by the time it returns,
    // with the blanks around the text removed.
    EXPECT_EQ(LogLines(&page), QStringList({"a line"}));
}

TEST_F(PageBase, TheFirmwareCountdownNeverGoesBelowZero)
{
    // Declared before the page, so the clock outlives the page that is given its address.
    FakeTiming timing(50000);
    TestPage page(&device);
    page.SetTiming(&timing);
    page.show();
    auto* dialog = page.findChild<QProgressDialog*>(QStringLiteral("FirmwareDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(page.firmwareRunning());

    page.StartFirmwareUpdateTimer(page.GetCurrentTimeMs(), 16);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(page.firmwareRunning());
    EXPECT_EQ(dialog->maximum(), 16);
    // Only whole elapsed seconds count: 999 ms leaves 16, 1000 ms leaves 15 and 15999 ms leaves 1.
    // At 90000 ms the difference would be -74, and it is held at 0.
    const struct {
        uint32_t elapsedMs;
        int left;
    } steps[] = {{0, 16}, {999, 16}, {1000, 15}, {15999, 1}, {16000, 0}, {90000, 0}};
    uint32_t at = 0;
    for (const auto& step : steps) {
        // Advance takes a difference, so going from 999 to 1000 moves the clock by 1. The
        // subtraction is unsigned, so the steps must be in rising order.
        timing.Advance(step.elapsedMs - at);
        at = step.elapsedMs;
        page.UpdateGUIFirmwareUpdateStatus();
        EXPECT_EQ(dialog->labelText(), VRXHardwareManager::FirmwareLabelText(step.left)) << step.elapsedMs;
        // The bar shows elapsed seconds. A QProgressDialog with Qt's default auto-reset would drop
        // its value on reaching the maximum, so 16 must stay readable here.
        EXPECT_EQ(dialog->value(), 16 - step.left) << step.elapsedMs;
    }
    EXPECT_TRUE(dialog->labelText().endsWith(QStringLiteral("Time Remaining: 0 seconds")));

    page.EndFirmwareUpdateTimer();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(page.firmwareRunning());
}

TEST_F(PageBase, AFirmwareErrorShowsItsBoxAndEndsTheUpdate)
{
    QStringList shown;
    // A real modal box would wait for a click and hang the test; this one only records its text.
    VRXHardwareManager::CriticalMessage previous = VRXHardwareManager::SetCriticalMessage(
        [&](QWidget*, const QString&, const QString& text) { shown << text; });
    TestPage page(&device);
    page.show();
    emit page.FirmwareUpdateStarted(page.GetCurrentTimeMs(), 36);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return page.firmwareRunning(); }));
    emit page.FirmwareUpdateError(QStringLiteral("Erase failed."));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !page.firmwareRunning(); }));
    EXPECT_EQ(shown, QStringList({"Erase failed."}));
    EXPECT_FALSE(page.findChild<QProgressDialog*>(QStringLiteral("FirmwareDialog"))->isVisible());
    // The replacement refers to the local list, so it must be gone before the test returns.
    VRXHardwareManager::SetCriticalMessage(previous);
}

TEST_F(PageBase, ClosingTheWindowOnlyHidesIt)
{
    QMdiArea area;
    // Allocated on the heap because the subwindow becomes its parent and deletes it along with the
    // area.
    auto* page = new TestPage(&device);
    QMdiSubWindow* window = area.addSubWindow(page);
    area.show();
    window->show();
    // close() returns false because the page refuses the close event, yet the window disappears.
    // It stays in the area's list, and its log still takes lines.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(area.subWindowList().size(), 1);
    page->AddLogMessage(QStringLiteral("still here"));
    EXPECT_EQ(LogLines(page), QStringList({"still here"}));
}

TEST_F(PageBase, TheBannerShowsTheTitleAndTheErrorLamp)
{
    TestPage page(&device, QStringLiteral("R58 Real-Time Controller"));
    EXPECT_EQ(page.topBanner()->findChild<QLabel*>(QStringLiteral("DeviceNameLabel"))->text(),
              QStringLiteral("R58 Real-Time Controller"));
    EXPECT_EQ(page.objectName(), QStringLiteral("VRXDeviceUIShell"));
    emit page.SetGlobalError(true);
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        return page.topBanner()->findChild<QwwLed*>(QStringLiteral("ErrorLED"))->isChecked();
    }));
}

TEST_F(PageBase, OnlyAControllerPassesItsInitiateOn)
{
    HwLink::R47 r47("127.0.0.1", "bench-r47");
    HwLink::K88S k88s("127.0.0.1", "bench-k88s");
    HwLink::Q91 q91("bench-q91", 1, nullptr);
    TestPage r58Page(&device), r47Page(&r47), k88sPage(&k88s), q91Page(&q91);
    const struct {
        const char* name;
        Tracebench::DevicePage* parent;
        // The same page as parent, typed so that its signal can be emitted; both are null in the
        // case without a parent.
        VRXHardwareManager* emitter;
        bool follows;
    } cases[] = {
        {"no parent", nullptr, nullptr, false},
        {"R58", &r58Page, &r58Page, true},
        {"R47", &r47Page, &r47Page, true},
        {"K88S", &k88sPage, &k88sPage, false},
        {"board", &q91Page, &q91Page, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new child for each case, so no connection carries over. The spy watches the child's
        // own signal, which means passing on is seen as the child emitting it again.
        TestPage child(&q91);
        QSignalSpy initiated(&child, &VRXHardwareManager::DeviceInitiated);
        child.SetParentManager(c.parent);
        // Twice: still one connection.
        child.SetParentManager(c.parent);
        if (c.emitter)
            emit c.emitter->DeviceInitiated(true);
        QApplication::processEvents();
        // A second connection from the repeated SetParentManager would make this 2.
        EXPECT_EQ(initiated.count(), c.follows ? 1 : 0);
    }
}

TEST_F(PageBase, APauseEndsWhenThePageStops)
{
    TestPage page(&device);
    ASSERT_TRUE(page.StartUp());
    std::atomic<bool> ended{false};
    // Starts as true, so the false checked at the end can only come from PauseWorker.
    std::atomic<bool> result{true};
    std::thread waiter([&] {
        result = page.PauseWorker(std::chrono::seconds(60));
        ended = true;
    });
    // Gives the waiter time to enter its pause. If it is slow to start, ended is still false and
    // the next check holds anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ended.load());
    page.Stop();
    // Joined before the page and the atomics go out of scope, since the thread uses them by
    // reference.
    waiter.join();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(result.load());
}
