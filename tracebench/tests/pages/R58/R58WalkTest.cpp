// The R58 page on the bundled demo as the user meets it, on the run's X
// server: opened from its item after Start System, connected, its rate
// moving and its log file written; every page, Interlocks first, walked
// and shot in both modes; Stop System lights Error, Start System brings it
// back.
#include "support/DemoPageWalk.h"

#include "pages/nx/R58/R58Manager.h"

#include <gtest/gtest.h>

namespace {

class R58Walk : public TestSupport::DemoNXPageWalk {};

} // namespace

TEST_F(R58Walk, EveryPageInBothModes)
{
    WalkNXPage<Tracebench::R58Manager>("sim-r58", QStringLiteral("R58"), "1000005801", 3, 4);
}
