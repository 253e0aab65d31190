// The walk harness on a board page: the kit's test page, registered for the
// demo's Q91, opened from its item after Start System, initiated, and
// walked through every page and tab under build/screenshots/pages/boardkit/.
#include "KitTestPage.h"

#include "support/DemoPageWalk.h"

#include "shell/PageRegistry.h"

#include "boards/Q91/Q91.h"
#include "boards/Q91/Q91Application.h"

#include <gtest/gtest.h>

namespace {

using WalkedPage = KitTest::KitTestPage<HwLink::Q91Application>;

class KitPageWalk : public TestSupport::DemoBoardPageWalk {
protected:
    void SetUp() override
    {
        DemoBoardPageWalk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        previous = Tracebench::RegisterPage(Q91_BOARD, Tracebench::PageCreatorOf<WalkedPage, HwLink::Q91>());
        registered = true;
    }
    void TearDown() override
    {
        session.Close();
        if (registered)
            Tracebench::RegisterPage(Q91_BOARD, previous);
    }

    Tracebench::PageCreator previous;
    bool registered = false;
};

} // namespace

TEST_F(KitPageWalk, OpensFromTheDemoRunsAndShowsEveryPage)
{
    const QStringList files = WalkBoardPage<WalkedPage>("sim-q91", QStringLiteral("boardkit"));
    EXPECT_GE(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(files.filter(QStringLiteral("setup")).isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
}
