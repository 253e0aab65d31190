// The bundled simulated installation walked through as a user would, on
// the X server the test run starts: the file loads, the discover dialog
// opens by itself and is closed, Start System runs every object, the loops
// and boards stand under the R58, a placeholder page shows the status its
// device delivers, three pages open one after another and are tiled, Stop
// System, and a restart brings the window and the expanded items back. Each step is asserted on the model and saved as a
// screenshot under build/screenshots/demo/.
#include "PortMapperChecks.h"
#include "ShellTestSupport.h"

#include "shell/DiscoverDialog.h"
#include "shell/PlaceholderPage.h"
#include "shell/Tracebench.h"
#include "shell/VRXSystemModel.h"

#include "hardware/VRXHardware.h"
#include "system/VRXSystem.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

using ShellTest::WaitFor;
using Tracebench::VRXSystemModel;

namespace {

const int kGuardMs = 60000;

// Every object of the system, top-level ones first, then depth first.
void Collect(HwLink::VRXHardware* hardware, QList<HwLink::VRXHardware*>* all)
{
    all->append(hardware);
    for (HwLink::VRXHardware* sub : hardware->GetPresentSubDevices())
        Collect(sub, all);
}

QList<HwLink::VRXHardware*> Everything(HwLink::VRXSystem* system)
{
    QList<HwLink::VRXHardware*> all;
    for (HwLink::VRXHardware* top : system->GetLoops()) {
        if (top)
            Collect(top, &all);
    }
    return all;
}

// The whole screen as the user sees it; checked for its size and for
// holding more than one colour, never compared pixel by pixel.
void Shot(const char* name)
{
    // What changed is painted and reaches the server first.
    WaitFor([] { return false; }, 300);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage image = screen->grabWindow(0).toImage();
    const QSize expected = screen->geometry().size() * screen->devicePixelRatio();
    EXPECT_EQ(image.size(), expected) << name;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 16; y += 7)
        for (int x = 0; x < image.width() && colours.size() < 16; x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 16) << name << ": the screen is (nearly) one colour";
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/demo");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    QFile::remove(file);
    EXPECT_TRUE(image.save(file, "PNG")) << file.toStdString();
}

// How long a step took: a bounded guard, reported, never a speed claim.
class Steps {
public:
    Steps() { _clock.start(); }
    void Done(const char* step)
    {
        std::printf("[ STEP     ] %-34s %6lld ms\n", step, static_cast<long long>(_clock.restart()));
        std::fflush(stdout);
    }

private:
    QElapsedTimer _clock;
};

class DemoWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            if (qEnvironmentVariableIsSet("TRACEBENCH_DISPLAY"))
                FAIL() << "the test run gave an X server, but the platform is " << qPrintable(QGuiApplication::platformName());
            GTEST_SKIP() << "needs an X server: run under Xvfb with DISPLAY set (scripts/test.sh starts one)";
        }
        if (!ShellTest::PortmapperAvailable()) {
            if (qEnvironmentVariableIsSet("TRACEBENCH_PORTMAPPER"))
                FAIL() << "the test run has a port mapper, but none answers on 127.0.0.1";
            GTEST_SKIP() << "the played devices register with the port mapper: none answers on 127.0.0.1";
        }
        systemFile = home.path(QStringLiteral("simulated-system.xml"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TB_SOURCE_DIR "/demo/simulated-system.xml"), systemFile));
    }
    void TearDown() override
    {
        window.reset();
        HwLink::VRXSystem::SetRPCHost(nullptr);
    }

    // A window as start-up makes it, with the bundled file.
    void Open()
    {
        window = std::make_unique<Tracebench::Tracebench>();
        ASSERT_TRUE(window->LoadSystemFile(systemFile));
        if (window->lastLoadWarning().contains(QLatin1String("is available"))) {
            GTEST_SKIP() << "this build lacks a model the bundled file names: "
                         << window->lastLoadWarning().toStdString();
        }
        ASSERT_TRUE(window->lastLoadWarning().isEmpty()) << window->lastLoadWarning().toStdString();
        window->SetVersion(QStringLiteral("7.4.0"));
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->discoverDialog() && window->discoverDialog()->isVisible(); }, kGuardMs));
    }
    void CloseDialog()
    {
        window->discoverDialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        // The window lets its dialog go later, which this wait does itself.
        ASSERT_TRUE(WaitFor([&] { return window->discoverDialog() == nullptr; }, kGuardMs, true));
    }
    QTreeView* tree() { return window->findChild<QTreeView*>(QStringLiteral("SystemTreeView")); }
    QAction* action(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }
    QModelIndex Item(const char* name, const QModelIndex& parent = QModelIndex())
    {
        VRXSystemModel* model = window->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (QString::fromLocal8Bit(VRXSystemModel::hardwareAt(index)->deviceName()) == QLatin1String(name))
                return index;
        }
        return QModelIndex();
    }
    bool Running(bool on)
    {
        for (HwLink::VRXHardware* hardware : Everything(window->system())) {
            if (hardware->isRunning() != on)
                return false;
        }
        return true;
    }
    QString Named(const QModelIndex& index)
    {
        return QString::fromLocal8Bit(VRXSystemModel::hardwareAt(index)->deviceName());
    }

    ShellTest::ScratchHome home;
    QString systemFile;
    std::unique_ptr<Tracebench::Tracebench> window;
};

} // namespace

TEST_F(DemoWalk, TheFirstFiveMinutes)
{
    Steps steps;
    Open();
    if (IsSkipped() || HasFatalFailure())
        return;
    window->setGeometry(40, 40, 1100, 700);
    const QStringList tops = {"sim-r58", "sim-k88s", "sim-q77", "sim-q99", "sim-t73", "sim-k27", "sim-r47"};
    // The dialog lists the bundled system; closing it keeps it.
    auto* controllers = window->discoverDialog()->findChild<QTreeView*>(QStringLiteral("ControllersView"));
    EXPECT_EQ(controllers->model()->rowCount(), tops.size());
    Shot("01-discover-dialog");
    CloseDialog();
    ASSERT_EQ(window->model()->rowCount(), tops.size());
    for (int row = 0; row < tops.size(); ++row)
        EXPECT_EQ(Named(window->model()->index(row, 0)), tops[row]);
    EXPECT_TRUE(Running(false));
    steps.Done("load, dialog, close");
    Shot("02-bundled-system");

    action("actionStart_System")->trigger();
    ASSERT_TRUE(WaitFor([&] { return action("actionStart_System")->isEnabled() && Running(true); }, kGuardMs))
        << window->statusBar()->currentMessage().toStdString();
    steps.Done("Start System");
    // Running objects are dark green; the R58 carries its loops and boards.
    const QModelIndex r58 = Item("sim-r58");
    ASSERT_TRUE(r58.isValid());
    const QStringList boards[] = {{"sim-x84", "sim-k14", "sim-j61", "sim-q91"},
                                  {"sim-qz5", "sim-v17", "sim-v43", "sim-j31"}};
    ASSERT_EQ(window->model()->rowCount(r58), 2);
    for (int loop = 0; loop < 2; ++loop) {
        const QModelIndex loopItem = window->model()->index(loop, 0, r58);
        QStringList names;
        for (int row = 0; row < window->model()->rowCount(loopItem); ++row)
            names << Named(window->model()->index(row, 0, loopItem));
        EXPECT_EQ(names, boards[loop]) << "loop " << loop + 1;
        tree()->expand(loopItem);
    }
    tree()->expand(r58);
    // The boards' names, in the first column, show whole.
    const QModelIndex board = window->model()->index(0, 0, window->model()->index(0, 0, r58));
    EXPECT_GE(tree()->visualRect(board).width(), tree()->fontMetrics().horizontalAdvance(Named(board)));
    for (HwLink::VRXHardware* hardware : Everything(window->system()))
        EXPECT_TRUE(hardware->isRunning()) << hardware->deviceName();
    EXPECT_EQ(r58.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::darkGreen));
    Shot("03-running");

    // An item opens its placeholder page (the K27 page is not built yet),
    // which shows what the device says.
    window->ShowDevice(Item("sim-k27"));
    auto* page = qobject_cast<Tracebench::PlaceholderPage*>(
        window->devicePage(VRXSystemModel::hardwareAt(Item("sim-k27"))));
    ASSERT_NE(page, nullptr);
    auto* status = page->findChild<QLabel*>(QStringLiteral("StatusValue"));
    QStringList seen{status->text()};
    EXPECT_TRUE(WaitFor([&] {
        if (!seen.contains(status->text()))
            seen << status->text();
        return seen.size() >= 2;
    }, kGuardMs));
    EXPECT_TRUE(seen.last().startsWith(QStringLiteral("status 0x"))) << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(WaitFor([&] {
        return page->findChild<QLabel*>(QStringLiteral("SubscriptionValue"))->text() == QStringLiteral("every 1000 ms");
    }, kGuardMs)) << page->findChild<QLabel*>(QStringLiteral("SubscriptionValue"))->text().toStdString();
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("StateValue"))->text(), QStringLiteral("Running"));
    std::printf("[ STATUS   ] %s\n", qPrintable(seen.join(QStringLiteral(" -> "))));
    // A board's page names where the board sits and that it runs.
    const QModelIndex x84 = Item("sim-x84", window->model()->index(0, 0, r58));
    ASSERT_TRUE(x84.isValid());
    window->ShowDevice(x84);
    auto* boardPage = window->devicePage(VRXSystemModel::hardwareAt(x84));
    ASSERT_NE(boardPage, nullptr);
    EXPECT_EQ(boardPage->findChild<QLabel*>(QStringLiteral("AddressValue"))->text(), QStringLiteral("Loop 1, address 1"));
    EXPECT_TRUE(WaitFor([&] {
        return boardPage->findChild<QLabel*>(QStringLiteral("StateValue"))->text() == QStringLiteral("Running");
    }));
    window->ShowDevice(Item("sim-q77"));
    // Each page opened where it fits whole, none on top of another.
    const QRect area = window->mdiArea()->viewport()->rect();
    QList<QPoint> corners;
    for (QMdiSubWindow* sub : window->mdiArea()->subWindowList()) {
        EXPECT_TRUE(area.contains(sub->geometry())) << qPrintable(sub->windowTitle());
        EXPECT_FALSE(corners.contains(sub->pos())) << qPrintable(sub->windowTitle());
        corners << sub->pos();
    }
    EXPECT_EQ(corners.size(), 3);
    steps.Done("three pages");
    Shot("04-three-pages");
    // Tiling arranges them inside the window, which keeps its size.
    const QSize size = window->size();
    action("actionTile_Windows")->trigger();
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(window->size(), size);
    Shot("05-tiled");

    action("actionStop_System")->trigger();
    ASSERT_TRUE(WaitFor([&] { return action("actionStop_System")->isEnabled() && Running(false); }, kGuardMs));
    for (Tracebench::DevicePage* shown : {static_cast<Tracebench::DevicePage*>(page), boardPage}) {
        EXPECT_TRUE(WaitFor([&] {
            return shown->findChild<QLabel*>(QStringLiteral("StateValue"))->text() == QStringLiteral("Stopped");
        }));
    }
    EXPECT_FALSE(Item("sim-r58").data(Qt::ForegroundRole).value<QBrush>().color() == QColor(Qt::darkGreen));
    steps.Done("Stop System");
    Shot("06-stopped");

    // Closing keeps the geometry and the expanded items for the next start.
    const QRect geometry = window->geometry();
    window->close();
    window.reset();
    HwLink::VRXSystem::SetRPCHost(nullptr);
    Open();
    ASSERT_FALSE(HasFatalFailure());
    CloseDialog();
    EXPECT_EQ(window->geometry(), geometry);
    ASSERT_TRUE(WaitFor([&] { return tree()->isExpanded(Item("sim-r58")); }));
    EXPECT_TRUE(tree()->isExpanded(window->model()->index(0, 0, Item("sim-r58"))));
    EXPECT_TRUE(tree()->isExpanded(window->model()->index(1, 0, Item("sim-r58"))));
    steps.Done("close and restart");
    Shot("07-restarted");
}
