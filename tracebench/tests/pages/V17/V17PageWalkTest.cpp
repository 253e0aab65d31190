// The V17 page as the user opens it on the bundled demo: it comes up over
// the simulated board, every page is shot under build/screenshots/pages/v17/,
// and a range change, which the simulator does not play, ends in its red
// "error -113" line.
#include "pages/boards/V17/V17Manager.h"

#include "support/DemoPageWalk.h"

#include "ui_V17SetupPage.h"

#include "framework/FrameworkTestSupport.h"
#include "platform/QwwNavigationBar.h"

#include <gtest/gtest.h>

namespace {

class V17PageWalk : public TestSupport::DemoBoardPageWalk {
protected:
    void TearDown() override { session.Close(); }
};

} // namespace

TEST_F(V17PageWalk, OpensOnTheDemoAndShowsTheSimulatorsRefusal)
{
    const QStringList files = WalkBoardPage<Tracebench::V17Manager>("sim-v17", QStringLiteral("v17"));
    EXPECT_GE(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
    auto* page = dynamic_cast<Tracebench::V17Manager*>(session.ShowPage(QStringLiteral("sim-v17")));
    ASSERT_NE(page, nullptr);
    QComboBox* range = page->setupForm()->InRange1Combo;
    ASSERT_GT(range->count(), 1);
    range->setCurrentIndex((range->currentIndex() + 1) % range->count());
    EXPECT_TRUE(FrameworkTest::WaitForLog(page, QStringLiteral("SetRange Channel 1")));
    const QStringList lines = FrameworkTest::LogLines(page).filter(QStringLiteral("SetRange Channel 1"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("-113"))) << lines.last().toStdString();
    EXPECT_EQ(FrameworkTest::CountLog(page, QStringLiteral("SetRange Channel 2")), 0);
    page->findChild<QwwNavigationBar*>()->setCurrentIndex(1);
    TestSupport::PageWalk(QStringLiteral("v17")).Shot(page, QStringLiteral("normal-range-refused"));
}
