// The R47's Real Time Processing page on the bundled demo: the demo's
// configuration goes up, the views build and every tab is shot; the R47
// has no NVR tab.
#include "support/RTPPageOnTheDemo.h"

#include "pages/nx/R47/R47Manager.h"

#include <gtest/gtest.h>

namespace {

class R47RealTimeWalk : public TestSupport::DemoRTPWalk {};

} // namespace

TEST_F(R47RealTimeWalk, ConfigurationAndTabs)
{
    configuration = QStringLiteral(TB_SOURCE_DIR "/demo/rt/r47-config.xml");
    auto* page = OpenOnTheDemo<Tracebench::R47Manager>("sim-r47", false);
    ASSERT_NE(page, nullptr);
    const QStringList files = WalkRTP(page, QStringLiteral("R47"));
    EXPECT_EQ(files.size(), 4);
    EXPECT_NE(page->rowDatabaseModel(), nullptr);
    session.Close();
}
