// The discover dialog walked through against the bundled installation
// played by tracebench-sim: Add IP Address 127.0.0.1 lists the seven
// devices (and so does Discover Controllers, where the port mapper forwards
// remote calls), select all and OK, and the loops and boards appear under
// the R58 once the system runs. Renders go to build/screenshots/demo/.
#include "DiscoveryDoubles.h"
#include "DiscoveryTestSupport.h"

#include "shell/DiscoverDialog.h"
#include "shell/NetworkDiscovery.h"
#include "shell/Tracebench.h"
#include "shell/VRXSystemModel.h"

#include "client/ProgramStubs.h"
#include "nx/VRXDeviceNX.h"
#include "system/VRXSystem.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QStatusBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace DiscoveryTest;
using Tracebench::VRXSystemModel;
using ShellTest::WaitFor;

namespace {

// Upper bound in milliseconds, one minute, for the waits that cover probing, discovery and
// start-up. A wait ends as soon as its condition holds, so a quick run does not pay for it.
const int kGuardMs = 60000;

// A failed ASSERT in here returns from this helper alone: the picture is missing and the test is
// marked failed, but the walk goes on.
void Render(QWidget* widget, const char* name)
{
    // Pending layout and paint events are handled first, so that the picture shows the state the
    // last step left.
    QApplication::processEvents();
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/demo");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    // A picture from an earlier run is removed, so that a failed save cannot leave an old one
    // looking current.
    QFile::remove(file);
    EXPECT_TRUE(widget->grab().save(file, "PNG")) << file.toStdString();
}

// Names come in row order, which for devices found on a network need not be a fixed one; callers
// sort before comparing.
QStringList TopNames(VRXSystemModel* model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << QString::fromLocal8Bit(VRXSystemModel::hardwareAt(model->index(row, 0))->deviceName());
    return names;
}

} // namespace

// Each stage works on what the one before left in the window's model, so a stage that later ones
// rely on is checked with ASSERT and ends the walk.
TEST(DiscoveryWalk, BundledInstallationPlayedElsewhere)
{
    if (!ShellTest::PortmapperAvailable()) {
        // Where the environment promises a port mapper, its absence is a failure; elsewhere it is
        // only a reason to skip.
        if (qEnvironmentVariableIsSet("TRACEBENCH_PORTMAPPER"))
            FAIL() << "the test run has a port mapper, but none answers on 127.0.0.1";
        GTEST_SKIP() << "the played devices register with the port mapper: none answers on 127.0.0.1";
    }
    ShellTest::ScratchHome home;
    PlayedPeer peer;
    QString why;
    if (!peer.Start(QStringLiteral(TB_SOURCE_DIR "/demo/simulated-system.xml"), &why))
        GTEST_SKIP() << "the bundled installation is not played: " << why.toStdString();
    // These windows and the lock port below are static settings shared by the whole process; the
    // last lines of the test put the defaults back.
    VRXDeviceNX::setAnnounceWindow(std::chrono::milliseconds(1500));
    R22::SetLockQueryAllWindow(800);
    // With no units, only the broadcast socket is bound, on a port the system picks. Lock queries
    // sent there are heard and counted, but nothing answers, so no loop controller joins the seven
    // devices.
    LockUnits none({});
    R22::SetLockQueryAllPort(none.port());
    Pinger pinger;
    auto engine = std::make_shared<Tracebench::NetworkDiscovery>(Tracebench::DefaultNXDiscoveryBackend(),
                                                                 Tracebench::DefaultLoopDiscoveryBackend(none.port()));
    engine->setPinger(pinger);
    QElapsedTimer clock;
    clock.start();
    // Restarting the clock returns the time since the previous step, so each line shows its own
    // step's duration. The flush gets the line out even if a later step crashes.
    auto step = [&clock](const char* name) {
        std::printf("[ STEP     ] %-34s %6lld ms\n", name, static_cast<long long>(clock.restart()));
        std::fflush(stdout);
    };

    {
        Tracebench::Tracebench window;
        ASSERT_TRUE(window.LoadSystemFile(window.systemFilePath()));
        window.resize(1000, 640);
        window.show();
        ASSERT_TRUE(WaitFor([&] { return window.discoverDialog() != nullptr; }));
        // The window opens a discover dialog of its own once shown. It is dismissed and its
        // deferred deletion carried out at once, leaving the dialog below, which uses the test's
        // engine, as the only one.
        window.discoverDialog()->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Tracebench::DiscoverDialog dialog(window.system(), window.model(), &window, &window, engine);
        // The test made this dialog itself, so it also has to make the connection that tells the
        // window the result was accepted.
        QObject::connect(&dialog, &QDialog::accepted, &window, &Tracebench::Tracebench::discoveryAccepted);
        dialog.show();
        // Both conditions count: the work must be over and the progress stack back on its first
        // page.
        auto idle = [&dialog] {
            return !dialog.busy() &&
                   dialog.findChild<QStackedWidget*>(QStringLiteral("DiscoverProgressStack"))->currentIndex() == 0;
        };
        const QStringList tops = {"sim-r58", "sim-k88s", "sim-q77", "sim-q99", "sim-t73", "sim-k27", "sim-r47"};

        dialog.findChild<QLineEdit*>(QStringLiteral("IPEdit"))->setText(QStringLiteral("127.0.0.1"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("AddIPButton")), Qt::LeftButton);
        ASSERT_TRUE(WaitFor(idle, kGuardMs));
        auto sorted = [](QStringList list) {
            list.sort();
            return list;
        };
        EXPECT_EQ(sorted(TopNames(window.model())), sorted(tops));
        step("Add IP Address 127.0.0.1");
        Render(&dialog, "discovery-01-added-by-address");

        if (ShellTest::PortMapperForwardsCalls(HwLink::DEVICE_PROGRAM, HwLink::DEVICE_VERSION)) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("DiscoverButton")), Qt::LeftButton);
            ASSERT_TRUE(WaitFor(idle, kGuardMs));
            // Discovering devices that are already listed must not list them twice: seven names
            // before, the same seven after, not fourteen.
            EXPECT_EQ(sorted(TopNames(window.model())), sorted(tops));
            step("Discover Controllers");
            Render(&dialog, "discovery-02-discovered");
        } else {
            std::printf("[  SKIPPED ] Discover Controllers: the port mapper on 127.0.0.1 does not forward remote "
                        "calls (rpcbind runs without -r)\n");
        }

        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("ControllersView"));
        view->selectAll();
        QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // A click on a disabled button does nothing, and the wait below would then run to its full
        // limit.
        ASSERT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        // Objects whose sub-devices were not found are named in a box first.
        QMessageBox* failed = nullptr;
        // The wait ends either way, with the dialog closed or a message box showing, and leaves
        // the box in the captured pointer for the code below.
        ASSERT_TRUE(WaitFor([&] {
            failed = dialog.findChild<QMessageBox*>();
            return !dialog.isVisible() || (failed && failed->isVisible());
        }, kGuardMs));
        if (failed && failed->isVisible()) {
            // This records the failure without returning, so the box can be dismissed and the rest
            // of the walk still checked.
            ADD_FAILURE() << failed->text().toStdString();
            failed->button(QMessageBox::Ok)->click();
            ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }, kGuardMs));
        }
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(dialog.failedObjects().isEmpty()) << dialog.failedObjects().join(',').toStdString();
        step("sub-device discovery");

        // The window starts what was found.
        QAction* start = window.findChild<QAction*>(QStringLiteral("actionStart_System"));
        // The test never triggers this action; it only waits for it to become enabled, and checks
        // further down that the R58 is running.
        ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }, kGuardMs));
        VRXSystemModel* model = window.model();
        QModelIndex r58;
        // The row is looked up by the name in column 1, since its position is not fixed. The index
        // kept is the one in column 0, under which the loops are read.
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 1).data().toString() == QLatin1String("sim-r58"))
                r58 = model->index(row, 0);
        }
        ASSERT_TRUE(r58.isValid());
        // The device reports every loop it has; the bundled boards sit on
        // the first two.
        ASSERT_GE(model->rowCount(r58), 2);
        const QStringList boards[] = {{"sim-x84", "sim-k14", "sim-j61", "sim-q91"},
                                      {"sim-qz5", "sim-v17", "sim-v43", "sim-j31"}};
        for (int loop = 0; loop < model->rowCount(r58); ++loop) {
            const QModelIndex loopItem = model->index(loop, 0, r58);
            QStringList names;
            for (int row = 0; row < model->rowCount(loopItem); ++row)
                names << model->index(row, 0, loopItem).data().toString();
            // Here order matters as well as content. Index 2, reported as loop 3, and those after
            // it must have no boards.
            EXPECT_EQ(names, loop < 2 ? boards[loop] : QStringList()) << "loop " << loop + 1;
        }
        auto* tree = window.findChild<QTreeView*>(QStringLiteral("SystemTreeView"));
        tree->expand(r58);
        tree->expand(model->index(0, 0, r58));
        tree->expand(model->index(1, 0, r58));
        EXPECT_TRUE(VRXSystemModel::hardwareAt(r58)->isRunning());
        EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty()) << window.statusBar()->currentMessage().toStdString();
        step("Start System after discovery");
        Render(&window, "discovery-03-loops-and-boards");
        for (const std::string& target : *pinger.targets)
            EXPECT_EQ(target.rfind("127.", 0), 0u) << target;
    }
    // The block above has ended, so the window and dialog are gone before the shared host pointer
    // is cleared.
    VRXSystem::SetRPCHost(nullptr);
    VRXDeviceNX::setAnnounceWindow(std::chrono::milliseconds(VRXDeviceNX::DEFAULT_ANNOUNCE_WINDOW_MS));
    R22::SetLockQueryAllWindow(R22::kDefaultLockQueryAllWindowMs);
    R22::SetLockQueryAllPort(R22::kDefaultLockPort);
}
