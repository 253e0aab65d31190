// The R47 page on the bundled demo as the user meets it, on the run's X
// server: opened from its item after Start System, connected, its rate
// moving and its log file written; every page walked and shot
// in both modes; Stop System lights Error, Start System brings it back.
#include "support/DemoPageWalk.h"

#include "pages/nx/R47/R47Manager.h"

#include <gtest/gtest.h>

namespace {

class R47Walk : public TestSupport::DemoNXPageWalk {};

} // namespace

TEST_F(R47Walk, EveryPageInBothModes)
{
    WalkNXPage<Tracebench::R47Manager>("sim-r47", QStringLiteral("R47"), "1000004707", 2, 3);
}
