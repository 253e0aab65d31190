// The R47 page on the bundled demo's simulated R47, in this process: made
// by the page registry, it starts communication, shows what the device
// reports and follows the system stopping and starting; it has no
// Interlocks page, and in factory mode no secondary FPGA update.
#include "support/NXPageOnTheDemo.h"

#include "pages/nx/R47/R47Manager.h"

#include "nx/R47/R47.h"

#include <QPushButton>

#include <QTabWidget>

#include <gtest/gtest.h>


using Tracebench::R47Manager;

namespace {

class R47Page : public TestSupport::NXPageOnTheDemo {};

class R47FactoryPage : public R47Page {
protected:
    bool factory() const override { return true; }
};

} // namespace

TEST_F(R47Page, StartsUpShowsTheDeviceAndFollowsTheSystem)
{
    R47Manager* page = OpenPage<R47Manager>("sim-r47");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(page->topBanner(), "DeviceNameLabel"), QStringLiteral("R47 Real-Time Controller"));
    EXPECT_EQ(Titles(page), QStringList({"Real Time Processing", "Properties"}));
    // The R47 keeps no samples: no NVR tab.
    auto* tabs = page->findChild<QTabWidget*>(QStringLiteral("tabWidget_2"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->isTabVisible(2));
    ExpectStartsUpAndFollowsTheSystem(page, "1000004707");
}

TEST_F(R47Page, SubscribesTheControllerUpdatesWithoutReadbacks)
{
    R47Manager* page = OpenPage<R47Manager>("sim-r47");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForLine(QStringLiteral("success --> transitioning to running state")));
    EXPECT_EQ(Subscribed(page->nxDevice()), (std::vector<std::pair<int, int>>{{124, -1}, {125, 50}, {126, 50}, {127, 50}}));
}

TEST_F(R47FactoryPage, HasTheFuturePageWithoutTheSecondaryFPGA)
{
    R47Manager* page = OpenPage<R47Manager>("sim-r47");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Titles(page), QStringList({"Properties", "Real Time Processing", "Future"}));
    auto* button = page->findChild<QPushButton*>(QStringLiteral("FPGA2UpdateButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(WaitForLine(QStringLiteral("success --> transitioning to running state")));
}
