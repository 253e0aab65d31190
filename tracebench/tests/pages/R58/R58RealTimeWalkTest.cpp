// The R58's Real Time Processing page on the bundled demo: the demo's
// configuration and map go up and the views build; every tab shot; a
// refused setting lights its box; the firmware progress dialog counts
// down; the non-volatile memory read is answered by the simulated device.
#include "support/RTPPageOnTheDemo.h"

#include "pages/nx/R58/R58Manager.h"

#include <QProgressDialog>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

class R58RealTimeWalk : public TestSupport::DemoRTPWalk {};

} // namespace

TEST_F(R58RealTimeWalk, ConfigurationMapTabsHighlightAndFirmwareDialog)
{
    configuration = QStringLiteral(TB_SOURCE_DIR "/demo/rt/r58-config.xml");
    map = QStringLiteral(TB_SOURCE_DIR "/demo/rt/r58-map.csv");
    auto* page = OpenOnTheDemo<Tracebench::R58Manager>("sim-r58", false);
    ASSERT_NE(page, nullptr);
    const QStringList files = WalkRTP(page, QStringLiteral("R58"));
    EXPECT_EQ(files.size(), 5);
    EXPECT_NE(page->timesliceDatabaseModel(), nullptr);

    // The simulated R58 keeps no samples it could give.
    Click(page, "NVRReadSampleButton");
    EXPECT_TRUE(TestSupport::WaitFor([&] { return LogHas(page, QStringLiteral("ReadNVRAM Sample error")); }, 20000));

    const TestSupport::PageWalk walk(QStringLiteral("R58"));
    auto* row = page->findChild<QSpinBox*>(QStringLiteral("InitiateMapStartEdit"));
    ASSERT_NE(row, nullptr);
    page->SetRejectedWidget(row);
    emit page->SetConfigurationError();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !row->styleSheet().isEmpty(); }));
    EXPECT_FALSE(walk.Shot(page, QStringLiteral("rtp-highlighted")).isEmpty());

    emit page->FirmwareUpdateStarted(page->GetCurrentTimeMs(), 175);
    auto* dialog = page->findChild<QProgressDialog*>(QStringLiteral("FirmwareDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return dialog->isVisible(); }));
    EXPECT_FALSE(walk.Shot(dialog, QStringLiteral("firmware-dialog")).isEmpty());
    emit page->FirmwareUpdateEnded();
    EXPECT_TRUE(TestSupport::WaitFor([&] { return !dialog->isVisible(); }));
    session.Close();
}
