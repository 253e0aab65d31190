// The V43 page as the user opens it on the bundled demo: it comes up over
// the simulated board, the user switches outputs and digital lines and the
// simulator's records follow on the page, and every page is shot under
// build/screenshots/pages/v43/.
#include "pages/boards/V43/V43Manager.h"

#include "support/DemoPageWalk.h"
#include "pages/boards/V43/V43OutputModel.h"

#include "ui_V43DataPage.h"

#include "framework/FrameworkTestSupport.h"
#include "platform/QwwNavigationBar.h"

#include <gtest/gtest.h>

namespace {

class V43PageWalk : public TestSupport::DemoBoardPageWalk {
protected:
    void TearDown() override { session.Close(); }
};

} // namespace

TEST_F(V43PageWalk, OpensOnTheDemoAndFollowsTheSimulator)
{
    const QStringList files = WalkBoardPage<Tracebench::V43Manager>("sim-v43", QStringLiteral("v43"));
    EXPECT_GE(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
    auto* page = dynamic_cast<Tracebench::V43Manager*>(session.ShowPage(QStringLiteral("sim-v43")));
    ASSERT_NE(page, nullptr);
    Ui::V43DataPage& data = *page->dataForm();
    QTest::mouseClick(data.DigitalOut2, Qt::LeftButton);
    QTest::mouseClick(data.DigitalOut7, Qt::LeftButton);
    ASSERT_TRUE(page->outputModel()->setData(page->outputModel()->index(0, 0), QStringLiteral("2.5")));
    ASSERT_TRUE(page->outputModel()->setData(page->outputModel()->index(7, 0), QStringLiteral("-1.75")));
    // The simulator's output record comes back through the page's refresh:
    // the table shows what the board holds.
    HwLink::V43::VRX_OutputV43 output{};
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        auto* board = static_cast<HwLink::V43*>(page->board());
        board->GetLatestOutput(&output);
        return output.digitalOutputs == 0x42 && output.analogOutputs[0] == 2.5f && output.analogOutputs[7] == -1.75f
               && page->outputModel()->Output(7) == -1.75;
    }, 20000)) << int(output.digitalOutputs);
    EXPECT_EQ(FrameworkTest::CountLog(page, QStringLiteral("SetDigital Output 7 on")), 1);
    page->findChild<QwwNavigationBar*>()->setCurrentIndex(0);
    TestSupport::PageWalk(QStringLiteral("v43")).Shot(page, QStringLiteral("normal-outputs-switched"));
}
