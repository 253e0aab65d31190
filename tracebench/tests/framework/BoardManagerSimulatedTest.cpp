// The board page base on a board of a simulated R58's loop, as the bundled
// demo plays it: the page subscribes through the R58 instead of talking to
// a loop controller, runs on the statuses the simulated board posts, fills
// its Properties page from the system description and clears its
// subscriptions on the way down. Renders go to build/screenshots/framework/.
#include "BoardPageTestSupport.h"

#include "tests/support/LoopbackTestSupport.h"

#include "boards/Q91/Q91.h"
#include "framework/DeviceTopBanner.h"
#include "nx/VRXDeviceNX.h"
#include "platform/QwwLed.h"

#include <QTemporaryDir>

using BoardPageTest::TestBoardPage;
using FrameworkTest::FakeTiming;
using FrameworkTest::LogLines;
using FrameworkTest::WaitForLog;
using namespace HwLink;

namespace {

const char kSystem[] =
    "<system><hosts><host ip='127.0.0.1' name='pc' localhost='true'/></hosts>"
    "<loopcontrollers><loopcontroller type='R58' name='sim-r58' ip='127.0.0.1' sn='1000005801' localhost='true'>"
    "<loops><loop number='1' name='loop-1'><boards>"
    "<board type='Q91' name='sim-q91' address='4'/>"
    "</boards></loop></loops></loopcontroller></loopcontrollers></system>";

class SimulatedR58Loop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LoopbackTest::PortmapperAvailable()) {
            if (qEnvironmentVariableIsSet("TRACEBENCH_PORTMAPPER"))
                FAIL() << "the test run has a port mapper, but none answers on 127.0.0.1";
            GTEST_SKIP() << "the simulated R58 registers with the port mapper: none answers on 127.0.0.1";
        }
        const QString path = dir.filePath("simulated.xml");
        ASSERT_TRUE(TestSupport::WriteFile(path, kSystem));
        ASSERT_TRUE(system.LoadSystem(QFile::encodeName(path).constData())) << system.lastLoadError();
        board = dynamic_cast<VRXBoard*>(system.GetHardware("sim-q91"));
        ASSERT_NE(board, nullptr);
        r58 = dynamic_cast<VRXDeviceNX*>(system.GetHardware("sim-r58"));
        ASSERT_NE(r58, nullptr);
        ASSERT_TRUE(system.StartSystem());
    }
    void TearDown() override
    {
        system.StopSystem();
        VRXSystem::SetRPCHost(nullptr);
    }

    TestSupport::ScratchHome home;
    QTemporaryDir dir;
    VRXSystem system;
    VRXBoard* board = nullptr;
    VRXDeviceNX* r58 = nullptr;
};

} // namespace

TEST_F(SimulatedR58Loop, TheBoardComesUpThroughItsNXDeviceAndRuns)
{
    TestBoardPage page(board, QStringLiteral("sim-q91 (Q91)"));
    FakeTiming timing;
    timing.SetRealPause(50);
    page.SetTiming(&timing);
    VRXDeviceNX* nx = r58;
    VRXBoard* subscribed = board;
    page.subscribe = [nx, subscribed] {
        nx->AddSubscription(subscribed, DataUpdateSubscription{Q91::DATA_TYPE, UpdateRates(100)});
    };
    ASSERT_TRUE(page.Start());
    ASSERT_TRUE(WaitForLog(&page, "success --> transitioning to running state", 30000))
        << LogLines(&page).mid(0, 12).join('\n').toStdString();
    const QStringList lines = LogLines(&page);
    const QStringList expected = {"Trying to start up VRXBoard comms...",
                                  "AddHostToUpdateList accepted by device.",
                                  "Connect accepted by device.",
                                  "GetConfigurationSystem accepted by device.",
                                  "GetConfiguration accepted by device.",
                                  "GetValue accepted by device.",
                                  "GetOutput accepted by device.",
                                  "SetPassword accepted by device.",
                                  "SetTimeout accepted by device.",
                                  "success --> transitioning to running state"};
    EXPECT_EQ(lines.mid(lines.size() - expected.size()), expected);
    EXPECT_GE(page.subscriptionCalls.load(), 1);
    EXPECT_EQ(lines.filter("R22 Connect").size() + lines.filter("EnableFastUpdate").size(), 0);

    // The statuses the board posts keep the page running and show.
    auto led = [&](const char* name) { return page.topBanner()->findChild<QwwLed*>(QLatin1String(name)); };
    ASSERT_TRUE(TestSupport::WaitFor([&] { return page.GetUpdateCount() > 0; }, 10000));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !led("ErrorLED")->isChecked() && led("ConnectedLED")->isChecked(); }));
    timing.Advance(2001);
    TestSupport::WaitFor([] { return false; }, 500);
    EXPECT_EQ(page.commsState(), Tracebench::Running);

    // Properties from the system description: the simulated board's
    // versions and serial number.
    auto text = [&](const char* name) {
        auto* label = page.findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QString();
    };
    ASSERT_TRUE(TestSupport::WaitFor([&] { return text("DeviceVersionLabel") != "0.0.0.0"; }));
    VRXBoard::VRX_BoardConnect connect{};
    ASSERT_TRUE(board->GetConnectRecord(&connect));
    EXPECT_EQ(text("DeviceVersionLabel"), QStringLiteral("%1.%2.%3")
                                              .arg(connect.firmwareMajor())
                                              .arg(connect.firmwareMinor())
                                              .arg(QChar(connect.firmwareRevision())));
    EXPECT_EQ(text("FPGAVersionLabel"), QStringLiteral("%1.%2.%3")
                                            .arg(connect.fpgaMajor())
                                            .arg(connect.fpgaMinor())
                                            .arg(connect.fpgaThird()));
    EXPECT_EQ(text("HardwareRevisionLabel"), QString::number(connect.hardwareVersion()));
    const VRXBoard::VRX_BoardSystemConfiguration configuration = board->GetSystemConfiguration();
    EXPECT_EQ(text("SerialNumberLabel"),
              QString::fromLatin1(configuration.serialNumber,
                                  int(strnlen(configuration.serialNumber, sizeof configuration.serialNumber))));

    page.resize(1200, 760);
    page.show();
    TestSupport::WaitFor([] { return false; }, 400);
    BoardPageTest::SaveRender(&page, "board-page-sim-r58-running");

    ASSERT_TRUE(page.Stop());
    ASSERT_TRUE(WaitForLog(&page, "Stopped comms."));
    const QStringList after = LogLines(&page);
    EXPECT_EQ(after.mid(after.size() - 2), (QStringList{"Stopping comms...", "Stopped comms."}));
    EXPECT_EQ(board->applicationSubscriber(), nullptr);
}
