// The board page base on boards of the simulated R58's two loops in the
// bundled demo: each page subscribes through the R58 instead of talking to
// a loop controller, runs on the statuses its simulated board posts, fills
// its Properties page from the system description and clears its
// subscriptions on the way down. Renders go to build/screenshots/framework/.
#include "support/BoardDoubles.h"

#include "tests/support/LoopbackTestSupport.h"

#include "boards/Q91/Q91.h"
#include "boards/V17/V17.h"
#include "framework/DeviceTopBanner.h"
#include "nx/VRXDeviceNX.h"
#include "platform/QwwLed.h"

#include <QTemporaryDir>

using BoardPageTest::LabelText;
using BoardPageTest::TestBoardPage;
using FrameworkTest::FakeTiming;
using FrameworkTest::LogLines;
using FrameworkTest::WaitForLog;
using namespace HwLink;

namespace {

using SimulatedR58Loop = TestSupport::SimulatedR58Loop;

} // namespace

TEST_F(SimulatedR58Loop, BoardsComeUpThroughTheirNXDeviceAndRun)
{
    const struct {
        const char* board;
        VRX_DataTypes data; // what the page subscribes for its board
        const char* render;
    } boards[] = {
        {"sim-q91", Q91::DATA_TYPE, "board-page-sim-r58-loop1-q91"},
        {"sim-v17", V17::SAMPLE_DATA, "board-page-sim-r58-loop2-v17"},
    };
    FakeTiming timing;
    timing.SetRealPause(50);
    std::vector<std::unique_ptr<TestBoardPage>> pages;
    for (const auto& b : boards) {
        auto* board = dynamic_cast<VRXBoard*>(system.GetHardware(b.board));
        ASSERT_NE(board, nullptr) << b.board;
        pages.push_back(std::make_unique<TestBoardPage>(board, QStringLiteral("%1 (%2)").arg(b.board, board->deviceTypeString())));
        TestBoardPage& page = *pages.back();
        page.SetTiming(&timing);
        VRXDeviceNX* nx = r58;
        const VRX_DataTypes type = b.data;
        page.subscribe = [nx, board, type] { nx->AddSubscription(board, DataUpdateSubscription{type, UpdateRates(100)}); };
        ASSERT_TRUE(page.Start());
    }
    const QStringList expected = BoardPageTest::StartUpLines("AddHostToUpdateList accepted by device.");
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(boards[i].board);
        TestBoardPage& page = *pages[i];
        auto* board = static_cast<VRXBoard*>(page.device());
        ASSERT_TRUE(WaitForLog(&page, expected.back(), 30000)) << LogLines(&page).mid(0, 12).join('\n').toStdString();
        const QStringList lines = LogLines(&page);
        EXPECT_EQ(lines.mid(lines.size() - expected.size()), expected);
        EXPECT_GE(page.subscriptionCalls.load(), 1);
        EXPECT_EQ(lines.filter("R22 Connect").size() + lines.filter("EnableFastUpdate").size(), 0)
            << "behind an NX device no controller is asked";

        // The statuses the board posts keep the page running and show.
        auto led = [&](const char* name) { return page.topBanner()->findChild<QwwLed*>(QLatin1String(name)); };
        ASSERT_TRUE(TestSupport::WaitFor([&] { return page.GetUpdateCount() > 0; }, 10000));
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !led("ErrorLED")->isChecked() && led("ConnectedLED")->isChecked(); }));

        // Properties from the system description: this board's versions
        // and serial number, found under its own loop and address.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return LabelText(&page, "DeviceVersionLabel") != "0.0.0.0"; }));
        VRXBoard::VRX_BoardConnect connect{};
        ASSERT_TRUE(board->GetConnectRecord(&connect));
        EXPECT_EQ(LabelText(&page, "DeviceVersionLabel"), QStringLiteral("%1.%2.%3")
                                                              .arg(connect.firmwareMajor())
                                                              .arg(connect.firmwareMinor())
                                                              .arg(QChar(connect.firmwareRevision())));
        EXPECT_EQ(LabelText(&page, "FPGAVersionLabel"),
                  QStringLiteral("%1.%2.%3").arg(connect.fpgaMajor()).arg(connect.fpgaMinor()).arg(connect.fpgaThird()));
        EXPECT_EQ(LabelText(&page, "HardwareRevisionLabel"), QString::number(connect.hardwareVersion()));
        const VRXBoard::VRX_BoardSystemConfiguration configuration = board->GetSystemConfiguration();
        EXPECT_EQ(LabelText(&page, "SerialNumberLabel"),
                  QString::fromLatin1(configuration.serialNumber,
                                      int(strnlen(configuration.serialNumber, sizeof configuration.serialNumber))));
    }
    // A watchdog period later both still run on their statuses.
    timing.Advance(2001);
    TestSupport::WaitFor([] { return false; }, 500);
    for (size_t i = 0; i < pages.size(); ++i) {
        TestBoardPage& page = *pages[i];
        EXPECT_EQ(page.commsState(), Tracebench::Running) << boards[i].board;
        page.resize(1200, 760);
        page.show();
        TestSupport::WaitFor([] { return false; }, 400);
        BoardPageTest::SaveRender(&page, boards[i].render);
        page.hide();
    }

    for (size_t i = 0; i < pages.size(); ++i) {
        TestBoardPage& page = *pages[i];
        ASSERT_TRUE(page.Stop());
        ASSERT_TRUE(WaitForLog(&page, "Stopped comms."));
        const QStringList after = LogLines(&page);
        EXPECT_EQ(after.mid(after.size() - 2), (QStringList{"Stopping comms...", "Stopped comms."}));
        EXPECT_EQ(page.device()->applicationSubscriber(), nullptr);
    }
}
