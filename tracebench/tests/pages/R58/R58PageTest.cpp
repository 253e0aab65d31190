// The R58 page on the bundled demo's simulated R58, in this process: made by
// the page registry, it starts communication, shows what the device
// reports, drives its interlock board and the relay, follows the system
// stopping and starting, and in factory mode has the Future page without
// the secondary FPGA.
#include "support/NXPageOnTheDemo.h"
#include "support/ScratchHome.h"
#include "tools/ToolsTestSupport.h"

#include "pages/nx/R58/R58Manager.h"
#include "platform/QwwLed.h"
#include "platform/QwwNavigationBar.h"
#include "tools/VRXInterlockBoardUI.h"

#include "nx/R58/R58.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <QTabWidget>

#include <gtest/gtest.h>


using Tracebench::R58Manager;

namespace {

class R58Page : public TestSupport::NXPageOnTheDemo {};

class R58FactoryPage : public R58Page {
protected:
    bool factory() const override { return true; }
};

} // namespace

TEST_F(R58Page, StartsUpShowsTheDeviceAndFollowsTheSystem)
{
    R58Manager* page = OpenPage<R58Manager>("sim-r58");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(page->topBanner(), "DeviceNameLabel"), QStringLiteral("R58 Real-Time Controller"));
    EXPECT_EQ(Titles(page), QStringList({"Real Time Processing", "Interlocks", "Properties"}));
    EXPECT_EQ(page->navigationBar()->currentIndex(), 0);
    // The R58 keeps samples: its NVR tab shows.
    auto* tabs = page->findChild<QTabWidget*>(QStringLiteral("tabWidget_2"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->isTabVisible(2));

    ExpectStartsUpAndFollowsTheSystem(page, "1000005801");
}

TEST_F(R58Page, EachInterlockButtonLogsTheSimulatedDevicesAnswer)
{
    R58Manager* page = OpenPage<R58Manager>("sim-r58");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForLine(QStringLiteral("success --> transitioning to running state")));
    Tracebench::VRXInterlockBoardUI* panel = page->interlockPanel();
    ASSERT_NE(panel, nullptr);
    auto* enabledOn = panel->findChild<QPushButton*>(QStringLiteral("EnabledOnButton"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return enabledOn->isEnabled(); }));
    // The played R58 does not play its interlock board: every lamp is dark.
    for (QwwLed* lamp : panel->findChildren<QwwLed*>())
        EXPECT_FALSE(lamp->isChecked()) << lamp->objectName().toStdString();
    EXPECT_EQ(Text(panel, "KeyswitchLabel"), QStringLiteral("Normal"));
    EXPECT_EQ(Text(panel, "ModeLabel"), QStringLiteral("Normal"));

    const char* const buttons[] = {"EnabledOnButton", "EnabledOffButton", "NormalModeButton", "InterlockOnButton",
                                   "InterlockOffButton", "TestAButton", "TestBButton", "InitializeOnButton",
                                   "InitializeOffButton", "DiagnosticModeButton", "LowFailureButton",
                                   "HighFailureButton"};
    for (const char* name : buttons) {
        SCOPED_TRACE(name);
        ToolsTest::QuestionAnswerer yes(QMessageBox::Yes, 2000);
        const int before = Log().filter(QStringLiteral("error -113")).size();
        auto* button = panel->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(TestSupport::WaitFor([&] { return button->isEnabled() && panel->PendingCommands() == 0; }));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return Log().filter(QStringLiteral("error -113")).size() > before; }));
    }
    // The relay goes through the page, and its outcome is logged too.
    for (const char* name : {"RelayOnButton", "RelayOffButton"}) {
        SCOPED_TRACE(name);
        const int before = Log().filter(QStringLiteral("SetAuxRelay error -113")).size();
        QTest::mouseClick(panel->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
        EXPECT_TRUE(TestSupport::WaitFor(
            [&] { return Log().filter(QStringLiteral("SetAuxRelay error -113")).size() > before; }));
    }
    EXPECT_TRUE(Log().filter(QStringLiteral("<font color=\"red\">")).size() >= 14);
}

TEST(R58PageAlone, ARelayClickDuringARefreshSendsNothing)
{
    TestSupport::ScratchHome home;
    HwLink::R58 device("127.0.0.1", "bench-r58");
    // A refresh writes the page's widgets with GUI updating set.
    struct RefreshingPage : R58Manager {
        using R58Manager::R58Manager;
        using R58Manager::setGUIUpdating;
    } page(&device, false);
    page.setGUIUpdating(true);
    page.SendRelayCommand(true);
    page.setGUIUpdating(false);
    page.ProcessMessageQueue();
    QApplication::processEvents();
    EXPECT_TRUE(page.GetLogDisplay()->toPlainText().isEmpty());
    // Outside a refresh it is queued (and dropped here: nothing runs).
    page.SendRelayCommand(true);
    page.ProcessMessageQueue();
    QApplication::processEvents();
    EXPECT_EQ(page.GetLogDisplay()->toPlainText(), QStringLiteral("SetAuxRelay dropped: communication is not running"));
}

TEST_F(R58Page, ANewUpdateRateSubscribesAgain)
{
    R58Manager* page = OpenPage<R58Manager>("sim-r58");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForLine(QStringLiteral("success --> transitioning to running state")));
    page->SetUpdateRate(7);
    EXPECT_EQ(page->updateRate(), 500);
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return Log().filter(QStringLiteral("success --> transitioning to running state")).size() == 2; }));
    EXPECT_EQ(page->commsState(), Tracebench::Running);
    // The map stays on change; the rest take the new rate.
    EXPECT_EQ(Subscribed(page->nxDevice()), (std::vector<std::pair<int, int>>{{114, 500}, {124, -1}, {125, 500}, {126, 500}, {127, 500}}));
}

TEST_F(R58FactoryPage, HasTheFuturePageWithoutTheSecondaryFPGA)
{
    R58Manager* page = OpenPage<R58Manager>("sim-r58");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Titles(page), QStringList({"Interlocks", "Properties", "Real Time Processing", "Future"}));
    EXPECT_EQ(page->navigationBar()->currentWidget(), page->rtpPage());
    auto* button = page->findChild<QPushButton*>(QStringLiteral("FPGA2UpdateButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(WaitForLine(QStringLiteral("success --> transitioning to running state")));
}
