// The NX page base without a device to talk to: the status rate, the
// common refresh (lamps, state text, watchdog time-out), device events,
// diagnostics, the update rates, the forms of both modes and how commands
// are queued.
#include "NXTestPage.h"

#include "support/ScratchHome.h"

#include "framework/DeviceTopBanner.h"
#include "platform/QwwLed.h"
#include "platform/QwwNavigationBar.h"

#include "nx/R58/R58.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>

using FrameworkTest::Child;
using FrameworkTest::LogLines;
using FrameworkTest::TestNXPage;
using HwLink::DeviceStatus;
using Tracebench::VRXDeviceNXManager;

namespace {

class NXPage : public ::testing::Test {
protected:
    TestSupport::ScratchHome home;
    HwLink::R58 device{"127.0.0.1", "bench-r58"};
    TestSupport::FakeTiming timing{100000};
};

DeviceStatus Status(uint32_t word, int32_t state = 4, int32_t error = 0, const char* text = nullptr)
{
    DeviceStatus status{};
    status.status = word;
    status.state = state;
    status.word3 = error;
    status.text = const_cast<char*>(text);
    status.textLength = text ? uint32_t(std::strlen(text) + 1) : 0;
    return status;
}

QwwLed* Led(Tracebench::VRXHardwareManager* page, const char* name)
{
    return page->topBanner()->findChild<QwwLed*>(QLatin1String(name));
}

} // namespace

TEST_F(NXPage, TheStatusRateIsSmoothedAndLargeMovesAreSignalled)
{
    TestNXPage page(&device);
    page.SetTiming(&timing);
    QSignalSpy moved(&page, &Tracebench::VRXHardwareManager::CommsUpdateRateChanged);
    const struct {
        const char* step;
        uint32_t afterMs;
        float rate;
        bool signalled;
    } steps[] = {
        // The first only records its time; the second sets the rate.
        {"first", 0, 0.0f, false},
        {"second, 100 ms", 100, 10.0f, false},
        {"1 s gives 8.2 Hz", 1000, 8.2f, true},
        {"back near 8.2", 122, 8.2f * 0.8f + 0.2f * (1000.0f / 122.0f), false},
        // No time between two: 1 Hz is taken.
        {"no interval", 0, (8.2f * 0.8f + 0.2f * (1000.0f / 122.0f)) * 0.8f + 0.2f, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        moved.clear();
        timing.Advance(step.afterMs);
        EXPECT_TRUE(page.ProcessStatus(Status(1)));
        EXPECT_NEAR(page.commsRate(), step.rate, 1e-4);
        EXPECT_EQ(moved.count(), step.signalled ? 1 : 0);
    }
    // 10 Hz, then 0.2 s: 9.0 Hz, a ratio of 0.9, no signal.
    TestNXPage other(&device);
    other.SetTiming(&timing);
    QSignalSpy otherMoved(&other, &Tracebench::VRXHardwareManager::CommsUpdateRateChanged);
    other.ProcessStatus(Status(1));
    timing.Advance(100);
    other.ProcessStatus(Status(1));
    timing.Advance(200);
    other.ProcessStatus(Status(1));
    EXPECT_NEAR(other.commsRate(), 9.0f, 1e-4);
    EXPECT_EQ(otherMoved.count(), 0);
    // Every status counts for the watchdog.
    EXPECT_EQ(other.GetUpdateCount(), 3);
}

TEST_F(NXPage, TheRefreshShowsStateLampsAndTheWatchdogTimeOut)
{
    const uint32_t connected = 1u << 0, busy = 1u << 1, error = 1u << 2, firmware = 1u << 8,
                   measuring = 1u << 16, waiting = 1u << 17, idle = 1u << 18;
    const struct {
        const char* name;
        DeviceStatus status;
        const char* state;
        bool connectedLed, busyLed, measuringLed, errorLed, yellow;
        int watchdog;
    } cases[] = {
        {"idle", Status(connected | idle, 4), "Idle", true, false, false, false, false, 3000},
        {"measuring", Status(connected | measuring, 4), "Idle / Measuring", true, false, true, false, false, 6000},
        {"no bit: waiting", Status(connected, 2), "Initializing / Waiting for Trigger", true, false, true, false,
         true, 6000},
        {"trigger", Status(connected | measuring | waiting, 5), "Map Idle / Waiting for Trigger", true, false,
         true, false, true, 6000},
        {"busy, updating", Status(connected | idle | busy | firmware, 3), "Configuring / Busy / Updating Firmware",
         true, true, false, false, false, 3000},
        {"map running", Status(connected | idle, 8), "Map Executing", true, false, false, false, false, 6000},
        {"state 11", Status(idle, 11), "Unknown", false, false, false, false, false, 6000},
        {"custom", Status(idle, 12), "Custom", false, false, false, false, false, 6000},
        {"error bit", Status(idle | error, 4), "Idle", false, false, false, true, false, 3000},
        {"error code", Status(idle, 4, -7, "Overtemperature"), "Idle", false, false, false, true, false, 3000},
    };
    TestNXPage page(&device);
    page.show();
    // The first refresh shows the zeroed status.
    page.ProcessGUIUpdates();
    EXPECT_EQ(Child<QLabel>(&page, "StateLabel")->text(), QStringLiteral("Unknown / Waiting for Trigger"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.ProcessStatus(c.status);
        page.ProcessGUIUpdates();
        EXPECT_EQ(Child<QLabel>(&page, "StateLabel")->text(), QString::fromUtf8(c.state));
        EXPECT_EQ(Led(&page, "ConnectedLED")->isChecked(), c.connectedLed);
        EXPECT_EQ(Led(&page, "BusyLED")->isChecked(), c.busyLed);
        EXPECT_EQ(Led(&page, "MeasuringLED")->isChecked(), c.measuringLed);
        EXPECT_EQ(Led(&page, "ErrorLED")->isChecked(), c.errorLed);
        EXPECT_EQ(Led(&page, "MeasuringLED")->color(), c.yellow ? QColor(255, 255, 0) : QColor(0, 255, 0));
        EXPECT_EQ(page.watchdogTimeout(), c.watchdog);
        const QString text = c.status.text ? QString::fromLatin1(c.status.text) : QString();
        EXPECT_EQ(Child<QLabel>(&page, "LastErrorLabel")->text(), text);
        EXPECT_EQ(Child<QToolButton>(&page, "ClearLastErrorButton")->isEnabled(), !text.isEmpty());
    }
    // A refresh without a new status changes nothing.
    Child<QLabel>(&page, "StateLabel")->setText(QStringLiteral("kept"));
    page.ProcessGUIUpdates();
    EXPECT_EQ(Child<QLabel>(&page, "StateLabel")->text(), QStringLiteral("kept"));
}

TEST_F(NXPage, ALastErrorTextIsShownAsPlainText)
{
    TestNXPage page(&device);
    page.ProcessStatus(Status(1, 4, 3, "<b>bold</b> & more"));
    page.ProcessGUIUpdates();
    auto* label = Child<QLabel>(&page, "LastErrorLabel");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>bold</b> & more"));
}

TEST_F(NXPage, DeviceEventsAreLoggedWithTheirTextEscaped)
{
    TestNXPage page(&device);
    const std::string hundred(100, 'x');
    const struct {
        const char* name;
        int type;
        std::string text;
        const char* line; // null: not logged
    } cases[] = {
        {"information", 1, "Map loaded.", "[From bench-r58] Map loaded."},
        {"error in red", 0, "Fan failed.", "[From bench-r58] <font color=\"red\">Fan failed.</font>"},
        {"markup shown", 1, "<i>a</i> & b", "[From bench-r58] &lt;i&gt;a&lt;/i&gt; &amp; b"},
        {"80 characters at most", 1, hundred, nullptr},
        {"type 2", 2, "ignored", nullptr},
    };
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HwLink::DeviceEvent event{};
        event.type = HwLink::DeviceEventType(c.type);
        std::memcpy(event.text, c.text.data(), std::min(c.text.size(), sizeof event.text));
        EXPECT_EQ(page.ProcessDeviceEvent(&event), c.type == 0 || c.type == 1);
        if (c.line)
            expected << QString::fromUtf8(c.line);
        else if (c.type == 1)
            expected << QStringLiteral("[From bench-r58] ") + QString(80, QLatin1Char('x'));
    }
    QStringList shown;
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        shown = FrameworkTest::LogFileLines(&page);
        return shown.size() >= expected.size();
    }));
    ASSERT_EQ(shown.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(shown[i].endsWith(QLatin1Char(' ') + expected[i])) << shown[i].toStdString();
}

TEST_F(NXPage, AnErrorEventDuringAFirmwareUpdateEndsIt)
{
    QStringList boxes;
    auto previous = Tracebench::VRXHardwareManager::SetCriticalMessage(
        [&](QWidget*, const QString&, const QString& text) { boxes << text; });
    TestNXPage page(&device);
    page.show();
    page.StartFirmwareUpdateTimer(page.GetCurrentTimeMs(), 30);
    HwLink::DeviceEvent event{};
    event.type = HwLink::DEVICE_EVENT_ERROR;
    std::strcpy(event.text, "Flash erase failed.");
    page.ProcessDeviceEvent(&event);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !page.firmwareRunning(); }));
    EXPECT_EQ(boxes, QStringList({"[From bench-r58] <font color=\"red\">Flash erase failed.</font>"}));
    Tracebench::VRXHardwareManager::SetCriticalMessage(previous);
}

TEST_F(NXPage, DiagnosticsShowOnTheFuturePage)
{
    TestNXPage page(&device, true);
    auto* box = Child<QGroupBox>(&page, "DiagnosticsBox");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEnabled());
    HwLink::VRX_DeviceDiagnostics diagnostics{0, 125000, 0, 0, 0, -3, 4000000000u, 123};
    page.ProcessDeviceDiagnostics(&diagnostics);
    page.ProcessGUIUpdates();
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(Child<QSpinBox>(&page, "pollRateNsReadback")->value(), 125000);
    EXPECT_EQ(Child<QLabel>(&page, "MemUsedReadback")->text(), QStringLiteral("4000000000"));
    EXPECT_EQ(Child<QLabel>(&page, "MemAvailReadback")->text(), QStringLiteral("123"));
    EXPECT_EQ(Child<QLabel>(&page, "RPCRetriesReadback")->text(), QStringLiteral("-3"));
}

TEST_F(NXPage, UpdateRatesComeFromTheBoxAndANewOneRestartsCommunication)
{
    const struct {
        int index;
        const char* text;
        int rate, period;
    } table[] = {{0, "On change", -1, 0}, {1, "Never", 0, 0},     {2, "1 kHz", 1, 1},
                 {3, "200 Hz", 5, 5},     {4, "100 Hz", 10, 10},  {5, "20 Hz", 50, 50},
                 {6, "10 Hz", 100, 100},  {7, "2 Hz", 500, 500}, {8, "1 Hz", 1000, 1000},
                 {9, "", 50, 50},         {-1, "", 50, 50}};
    for (const auto& row : table) {
        const VRXDeviceNXManager::UpdateRateChoice choice = VRXDeviceNXManager::UpdateRateAt(row.index);
        EXPECT_STREQ(choice.text, row.text) << row.index;
        EXPECT_EQ(choice.rate, row.rate) << row.index;
        EXPECT_EQ(choice.period, row.period) << row.index;
    }

    TestNXPage page(&device, true);
    auto* box = Child<QComboBox>(&page, "UpdateRateCombo");
    ASSERT_EQ(box->count(), 9);
    EXPECT_EQ(box->currentIndex(), 5);
    EXPECT_EQ(box->itemText(2), QStringLiteral("1 kHz"));
    page.setCommsState(Tracebench::Running);
    // The rate already in use changes nothing.
    box->setCurrentIndex(0);
    box->setCurrentIndex(5);
    page.setCommsState(Tracebench::Running);
    page.SetUpdateRate(5);
    EXPECT_EQ(page.commsState(), Tracebench::Running);
    page.SetUpdateRate(1);
    EXPECT_EQ(page.commsState(), Tracebench::Starting);
    EXPECT_EQ(page.updateRate(), 0);
    EXPECT_EQ(page.updatePeriod(), 0);
    // A page told to stop is not started again by a new rate.
    page.setCommsState(Tracebench::Stopped);
    page.SetUpdateRate(2);
    EXPECT_EQ(page.commsState(), Tracebench::Stopped);
    EXPECT_EQ(page.updateRate(), 1);
}

TEST_F(NXPage, FormsOfBothModes)
{
    for (bool factory : {false, true}) {
        SCOPED_TRACE(factory ? "factory" : "normal");
        TestNXPage page(&device, factory);
        auto* bar = Child<QwwNavigationBar>(&page, "navigationBar");
        ASSERT_NE(bar, nullptr);
        QStringList titles;
        for (int i = 0; i < bar->count(); ++i)
            titles << bar->pageTitle(i);
        EXPECT_EQ(titles, factory ? QStringList({"Properties", "Real Time Processing", "Future"})
                                  : QStringList({"Properties"}));
        EXPECT_EQ(Child<QLabel>(&page, "StateLabel")->text(), QStringLiteral("Unkown"));
        EXPECT_EQ(Child<QPlainTextEdit>(&page, "LogDisplay")->maximumBlockCount(), 100);
        // The actions' buttons work in both modes.
        QStringList actions = {"MasterUpdateButton", "ConfigureIPButton"};
        if (factory)
            actions << "OSUpdateButton" << "FPGAUpdateButton" << "RTPUpdateButton" << "RegisterReadButton"
                    << "RegisterWriteButton" << "UploadConfigurationButton" << "NVRReadSampleButton";
        for (const QString& name : actions) {
            auto* button = page.findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr) << name.toStdString();
            EXPECT_TRUE(button->isEnabled()) << name.toStdString();
        }
        EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("FuturePage")) != nullptr, factory);
        EXPECT_EQ(page.rtpForm() != nullptr, factory);
        // Communication down: the navigation bar is disabled.
        emit page.SetGlobalError(true);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return !bar->isEnabled(); }));
        emit page.SetGlobalError(false);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return bar->isEnabled(); }));
    }
}

TEST_F(NXPage, PathsGoInWholeInTheLocalEncodingOrAreRefused)
{
    TestNXPage page(&device);
    page.setCommsState(Tracebench::Running);
    const QString longest = QStringLiteral("/") + QString(VRXDeviceNXManager::kMaxPathBytes - 1, QLatin1Char('a'));
    const QString umlaut = QStringLiteral("/tmp/Messung \u00e4\u00f6\u00fc.csv");
    const struct {
        const char* name;
        QString path;
        bool queued;
    } cases[] = {
        {"2099 bytes", longest, true},
        {"2100 bytes", longest + QLatin1Char('a'), false},
        {"empty", QString(), false},
        {"non-ASCII", umlaut, true},
    };
    std::vector<QByteArray> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page.QueuePathCommand(7, c.path), c.queued);
        if (c.queued)
            expected.push_back(QFile::encodeName(c.path));
    }
    do {
        page.ProcessMessageQueue();
    } while (!page.QueueEmpty());
    const std::vector<QByteArray> carried = page.modelData();
    ASSERT_EQ(carried.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(carried[i], expected[i]) << i;
    ASSERT_TRUE(FrameworkTest::WaitForLog(&page, QStringLiteral("refused: the path is empty or longer than 2099 bytes")));
    EXPECT_EQ(FrameworkTest::CountLog(&page, QStringLiteral("refused")), 2);
}

TEST_F(NXPage, CommandsQueuedWhileCommunicationIsDownAreDroppedAndSaidSo)
{
    TestNXPage page(&device);
    page.show();
    // Every Initiate is a message of its own.
    QTest::mouseClick(page.topBanner()->findChild<QPushButton*>(QStringLiteral("InitiateButton")), Qt::LeftButton);
    page.SendInitiate();
    page.SendClearError();
    page.QueueCommand(3);
    for (int i = 0; i < 4; ++i)
        page.ProcessMessageQueue();
    EXPECT_TRUE(page.modelCommands().empty());
    QStringList lines;
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        lines = LogLines(&page);
        return lines.size() == 4;
    }));
    EXPECT_EQ(lines, QStringList({"Initiate dropped: communication is not running",
                                  "Initiate dropped: communication is not running",
                                  "ClearError dropped: communication is not running",
                                  "Command 3 dropped: communication is not running"}));
}
