// The Q91 page on the bundled demo, as the user walks it: opened from the
// simulated board's item after Start System, initiated, every page and
// tab shot under build/screenshots/pages/q91/. The demo's simulator plays
// no model command: a range change comes back as a red -113 line, and its
// all-zero output record names the invalid acquisition mode.
#include "pages/boards/Q91/Q91Manager.h"

#include "support/DemoPageWalk.h"

#include "framework/FrameworkTestSupport.h"

#include "ui_Q91SetupPage.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class Q91Walk : public TestSupport::DemoBoardPageWalk {
protected:
    void TearDown() override { session.Close(); }
};

} // namespace

TEST_F(Q91Walk, OpensFromTheDemoRunsAndShowsEveryPage)
{
    const QStringList files = WalkBoardPage<Tracebench::Q91Manager>("sim-q91", QStringLiteral("q91"));
    const QString names = files.join(QLatin1Char(' '));
    for (const char* page : {"data", "analysis", "setup", "calibration"})
        EXPECT_FALSE(files.filter(QLatin1String(page), Qt::CaseInsensitive).isEmpty()) << page << ": " << names.toStdString();
    auto* page = dynamic_cast<Tracebench::Q91Manager*>(session.ShowPage(QStringLiteral("sim-q91")));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(FrameworkTest::WaitForLog(page, QStringLiteral("Invalid acquisition mode reported by device: 0")));
    // The samples move the latest values.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return page->dataModel()->SampleCount() > 0; }, 20000));
    QLineEdit* range = page->setupForm()->RangeCombo->lineEdit();
    range->setFocus();
    range->selectAll();
    QTest::keyClicks(range, QStringLiteral("3e-5"));
    QTest::keyClick(range, Qt::Key_Return);
    EXPECT_TRUE(FrameworkTest::WaitForLog(page, QStringLiteral("SetRange error -113")))
        << FrameworkTest::LogLines(page).join(QLatin1Char(10)).toStdString();
}
