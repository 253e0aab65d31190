/*
 * Checks the main window: its form, loading and saving the system file, the choice of the local
 * host, the tree's state, background starts and stops, and discovery. The MainWindow fixture gives
 * each test a ScratchHome for its files, and Window wraps a main window that has loaded the
 * default system file with addresses chosen by the test. Tests add controllers to the window's
 * model, trigger actions and then use WaitFor, because dialogs and start results arrive through
 * the event loop. Showing a window also opens discovery, which several tests dismiss before going
 * on. The RPC host is static state shared by all windows, so it has to be cleared between them.
 */
#include "ShellTestSupport.h"

#include "shell/DiscoverDialog.h"
#include "shell/Tracebench.h"
#include "shell/VRXSystemModel.h"

#include "hosts/VRXRPCHost.h"
#include "system/VRXSystem.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>

using namespace HwLink;
using namespace ShellTest;
using Tracebench::LocalAddress;
using Tracebench::LocalNetwork;

namespace {

LocalNetwork Network(const QString& hostName, const QStringList& addresses, bool confined = false)
{
    LocalNetwork network;
    network.hostName = hostName;
    network.confined = confined;
    for (const QString& address : addresses)
        network.addresses.append(LocalAddress{QHostAddress(address), QHostAddress(QStringLiteral("255.255.0.0"))});
    return network;
}

// Takes the address in network byte order, as the records hold it; INET_ADDRSTRLEN leaves room for
// the longest dotted form and its terminator.
QString Dotted(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// A window over an empty system with the given addresses.
struct Window {
    explicit Window(const LocalNetwork& network = LocalNetwork())
    {
        // Set before loading, since the load makes the local host from these addresses. The
        // network is captured by value because the argument may be a temporary that is gone when
        // the source is called.
        window.setLocalNetworkSource([network] { return network; });
        // The default path loads with true even when no such file exists, which leaves an empty
        // system with a model.
        EXPECT_TRUE(window.LoadSystemFile(window.systemFilePath()));
    }
    // The body runs before the window member is destroyed, so the static pointer is cleared while
    // the system its host belongs to still exists.
    ~Window() { VRXSystem::SetRPCHost(nullptr); }

    QTreeView* tree() { return window.findChild<QTreeView*>(QStringLiteral("SystemTreeView")); }
    QAction* action(const char* name) { return window.findChild<QAction*>(QLatin1String(name)); }
    // Follows a path of row numbers down from the root: {1, 0} is the first child of the second
    // top-level item, and an empty list gives the root index.
    QModelIndex item(const QList<int>& rows)
    {
        QModelIndex index;
        for (int row : rows)
            index = window.model()->index(row, 0, index);
        return index;
    }

    Tracebench::Tracebench window;
};

class MainWindow : public ::testing::Test {
protected:
    // Made before the test body and destroyed after it, so windows local to a test are gone before
    // their folder is.
    ScratchHome home;
};

} // namespace

TEST_F(MainWindow, FormAsBuilt)
{
    Tracebench::Tracebench window;
    EXPECT_EQ(window.objectName(), QStringLiteral("TracebenchClass"));
    EXPECT_EQ(window.size(), QSize(785, 512));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tracebench 5"));
    window.SetVersion(QStringLiteral("7.4.0"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tracebench 7.4.0"));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.toolButtonStyle(), Qt::ToolButtonFollowStyle);
    EXPECT_NE(qobject_cast<QMdiArea*>(window.centralWidget()), nullptr);
    EXPECT_EQ(window.menuBar()->objectName(), QStringLiteral("menuBar"));
    EXPECT_TRUE(window.menuBar()->actions().isEmpty());

    // The rows stand in toolbar order, as the loop compares row i with the toolbar's action i.
    struct ActionRow {
        const char* name;
        const char* text;
        const char* tip;
        const char* icon;
        const char* shortcut;
    } rows[] = {
        {"actionDiscover", "Discover", "Find devices on the network.", "system-search", ""},
        {"actionStop_System", "Stop System", "Stop communications with all devices.", "system-shutdown", ""},
        {"actionStart_System", "Start System", "Start communication with all enabled devices.", "system-run", ""},
        {"actionTile_Windows", "Tile Windows", "Tile device windows.", "view-multiple-objects", ""},
        {"actionInitiate_All", "Initiate All", "Initiate data acquisition on all open devices.", "player-time", "F5"},
    };
    auto* toolBar = window.findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    ASSERT_NE(toolBar, nullptr);
    // Ends the test on another count, since the loop below indexes the list up to 4.
    ASSERT_EQ(toolBar->actions().size(), 5);
    for (int i = 0; i < 5; ++i) {
        const ActionRow& row = rows[i];
        SCOPED_TRACE(row.name);
        auto* action = window.findChild<QAction*>(QLatin1String(row.name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(toolBar->actions()[i], action);
        EXPECT_EQ(action->text(), QLatin1String(row.text));
        EXPECT_EQ(action->toolTip(), QLatin1String(row.tip));
        EXPECT_EQ(action->shortcut().toString(), QLatin1String(row.shortcut));
        // The theme's icon when it has one, else none.
        EXPECT_EQ(action->icon().isNull(), !QIcon::hasThemeIcon(QLatin1String(row.icon)));
    }
    EXPECT_EQ(toolBar->windowTitle(), QStringLiteral("Main Toolbar"));
    EXPECT_EQ(toolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(window.toolBarArea(toolBar), Qt::TopToolBarArea);

    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("dockWidget"));
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("System"));
    EXPECT_EQ(dock->minimumSize(), QSize(260, 320));
    EXPECT_EQ(dock->features(), QDockWidget::DockWidgetMovable);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(dock->widget()->objectName(), QStringLiteral("dockWidgetContents"));

    auto* tree = window.findChild<QTreeView*>(QStringLiteral("SystemTreeView"));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->rootIsDecorated());
    EXPECT_TRUE(tree->uniformRowHeights());
    EXPECT_TRUE(tree->allColumnsShowFocus());
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_FALSE(tree->expandsOnDoubleClick());
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("SimulatedLabel"))->isHidden());
    EXPECT_TRUE(window.findChild<QTreeView*>(QStringLiteral("SimulatedTreeView"))->isHidden());

    EXPECT_EQ(window.systemFilePath(), home.dataFolder() + QStringLiteral("/TracebenchSystem.xml"));
    // Discovery opens as soon as the event loop runs, modal to the window.
    window.setLocalNetworkSource([] { return LocalNetwork(); });
    ASSERT_TRUE(window.LoadSystemFile(window.systemFilePath()));
    window.show();
    // Showing the window just schedules the dialog, so the event loop has to run before it can be
    // found.
    ASSERT_TRUE(WaitFor([&] { return window.discoverDialog() && window.discoverDialog()->isVisible(); }));
    EXPECT_EQ(window.discoverDialog()->parentWidget(), &window);
    EXPECT_EQ(window.discoverDialog()->windowModality(), Qt::WindowModal);
    window.discoverDialog()->reject();
    // Ordinary event processing does not run deferred deletions at this level, so they are sent by
    // hand; after that the window no longer reports a dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.discoverDialog(), nullptr);

    // A window closed before the event loop runs (a termination request at
    // start) opens no dialog afterwards: nothing would keep it open.
    Tracebench::Tracebench closed;
    closed.setLocalNetworkSource([] { return LocalNetwork(); });
    ASSERT_TRUE(closed.LoadSystemFile(closed.systemFilePath()));
    closed.show();
    closed.close();
    // A condition that stays false makes WaitFor run the event loop for the whole 100 ms, time
    // enough for a dialog still scheduled to appear.
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(closed.discoverDialog(), nullptr);
}

TEST_F(MainWindow, LoadSystemFileCases)
{
    Tracebench::Tracebench window;
    window.setLocalNetworkSource([] { return LocalNetwork(); });

    // Another file that does not exist: false, an empty system, no model.
    EXPECT_FALSE(window.LoadSystemFile(home.path(QStringLiteral("missing.xml"))));
    ASSERT_NE(window.system(), nullptr);
    EXPECT_TRUE(window.system()->GetLoops().empty());
    EXPECT_EQ(window.model(), nullptr);

    // The default file may be missing.
    EXPECT_TRUE(window.LoadSystemFile(window.systemFilePath()));
    ASSERT_NE(window.model(), nullptr);
    EXPECT_EQ(window.model()->rowCount(), 0);
    EXPECT_TRUE(window.lastLoadWarning().isEmpty());

    struct Broken {
        const char* label;
        const char* text;
        const char* reason;
    } broken[] = {
        {"no XML", "<system><loopcontrollers>\n<loopcontroller", "line 2"},
        {"element the loader refuses", "<system><loopcontrollers><loopcontroller name='lc'/></loopcontrollers></system>",
         "no \"type\" attribute"},
        // Nothing plays a controller: marked local, its frames would reach the unit.
        {"controller marked local",
         "<system><loopcontrollers><loopcontroller type='R22' name='&lt;b&gt;lab&lt;/b&gt;' ip='10.9.8.7' "
         "port='100' localhost='true'/></loopcontrollers></system>",
         "(name \"<b>lab</b>\", type \"R22\"): loop controller \"<b>lab</b>\" is marked \"localhost\""},
    };
    for (const Broken& c : broken) {
        SCOPED_TRACE(c.label);
        const QString path = home.path(QStringLiteral("broken.xml"));
        ASSERT_TRUE(WriteFile(path, c.text));
        // Unlike a missing file, one that exists but cannot be used returns true: the window goes
        // on with an empty system and model, and the warning says why.
        EXPECT_TRUE(window.LoadSystemFile(path));
        EXPECT_TRUE(window.system()->GetLoops().empty());
        EXPECT_EQ(window.model()->rowCount(), 0);
        EXPECT_TRUE(window.lastLoadWarning().contains(path)) << window.lastLoadWarning().toStdString();
        EXPECT_TRUE(window.lastLoadWarning().contains(QLatin1String(c.reason)))
            << window.lastLoadWarning().toStdString();
        // Loading must leave the refused file byte for byte as it was, so that its contents can
        // still be repaired.
        EXPECT_EQ(ReadFile(path), QByteArray(c.text));
        auto* box = window.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), window.lastLoadWarning());
        // A name from the file may hold markup: as rich text, "<b>lab</b>" would show as a bold
        // "lab" and no longer match what the file says.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        // The next file's warning replaces it.
    }
    // Three failed loads leave one box, so warnings do not pile up.
    EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 1);
}

TEST_F(MainWindow, LoadWarningShowsWithTheWindowAndDiscoveryWaitsForIt)
{
    const QString path = home.path(QStringLiteral("bad.xml"));
    ASSERT_TRUE(WriteFile(path, "<system><loopcontrollers>\n  <loopcontroller type='Q77' name='sim-q77' "
                                "ip='127.0.0.1.5' sn='1000007703'/>\n</loopcontrollers></system>"));
    Tracebench::Tracebench window;
    window.setLocalNetworkSource([] { return LocalNetwork(); });
    ASSERT_TRUE(window.LoadSystemFile(path));
    EXPECT_TRUE(window.lastLoadWarning().contains(
        QStringLiteral("line 2, column 3: \"loopcontroller\" element 1 (name \"sim-q77\", type \"Q77\"): "
                       "\"ip\" \"127.0.0.1.5\" is not a dotted IPv4 address")))
        << window.lastLoadWarning().toStdString();
    EXPECT_EQ(window.model()->rowCount(), 0);
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    // Shown before its window, it would stand alone behind it.
    EXPECT_FALSE(box->isVisible());

    window.show();
    ASSERT_TRUE(WaitFor([&] { return box->isVisible(); }));
    EXPECT_EQ(box->parentWidget(), &window);
    // As the active modal widget the warning takes the input, so the user has to deal with it
    // first.
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    // Discovery opens only once the warning is read.
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(window.discoverDialog(), nullptr);
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(WaitFor([&] { return window.discoverDialog() && window.discoverDialog()->isVisible(); }));
    // Runs the deletion of the closed warning box; discovery is still open and is dismissed after
    // the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<QMessageBox*>(), nullptr);
    window.discoverDialog()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainWindow, ClosingBeforeTheLoadWarningShowsLeavesNothingOpen)
{
    const QString path = home.path(QStringLiteral("bad.xml"));
    ASSERT_TRUE(WriteFile(path, "<system><hosts><host ip='10.0.0.1.5' name='pc'/></hosts></system>"));
    Tracebench::Tracebench window;
    window.setLocalNetworkSource([] { return LocalNetwork(); });
    ASSERT_TRUE(window.LoadSystemFile(path));
    ASSERT_FALSE(window.lastLoadWarning().isEmpty());
    // Asks for discovery while the warning is still pending, so that two dialogs are waiting when
    // the window closes.
    window.findChild<QAction*>(QStringLiteral("actionDiscover"))->trigger();

    // Closed as a termination request closes it: in the same turn as it shows.
    window.show();
    // No event loop runs between show and close, so whatever showing has scheduled comes due on a
    // window already closed.
    window.close();
    WaitFor([] { return false; }, 300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<QMessageBox*>(), nullptr);
    EXPECT_EQ(window.discoverDialog(), nullptr);
    // Looks at all top-level widgets and not just the two known dialogs, since any visible one
    // left over would keep the application from ending.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
}

TEST_F(MainWindow, SavingOverAFileThatDidNotLoadKeepsACopy)
{
    Tracebench::Tracebench window;
    window.setLocalNetworkSource([] { return LocalNetwork(); });
    // Cut off inside a tag, so the load fails; these exact bytes must turn up again in the copy.
    const QByteArray original("<system><hosts><host ip='10.0.0.1'");
    ASSERT_TRUE(QDir().mkpath(home.dataFolder()));
    ASSERT_TRUE(WriteFile(window.systemFilePath(), original));
    ASSERT_TRUE(window.LoadSystemFile(window.systemFilePath()));
    ASSERT_FALSE(window.lastLoadWarning().isEmpty());

    // The save that follows discovery replaces the file only after a copy.
    QFuture<bool> saved = window.SaveSystemFileInBackground(QString(), 1);
    // Blocks this thread without running its event loop, so the save, copy included, must finish
    // without help from the window's thread.
    saved.waitForFinished();
    EXPECT_TRUE(saved.result());
    EXPECT_EQ(ReadFile(window.systemFilePath() + QStringLiteral(".bak")), original);
    // The failed load left an empty system, so the new file holds an empty controller list. This
    // is why the old contents have to be copied first.
    EXPECT_TRUE(ReadFile(window.systemFilePath()).contains("<loopcontrollers/>"));

    // Once copied, later saves make no further copies.
    EXPECT_TRUE(window.SaveSystemFile(QString(), 1));
    EXPECT_FALSE(QFile::exists(window.systemFilePath() + QStringLiteral(".bak.1")));
}

TEST_F(MainWindow, HostFromTheLocalAddresses)
{
    const QString longName(60, QLatin1Char('h'));
    struct Case {
        const char* label;
        LocalNetwork network;
        QStringList addresses; // of the host's configurations; empty: no host
        QString name;
        QString configurationName = QString(); // empty: the name
    } cases[] = {
        {"169/8 outside link-local", Network("bench", {"169.10.0.5"}), {"169.10.0.5"}, "bench"},
        {"link-local", Network("bench", {"169.254.1.1"}), {}, ""},
        {"two addresses, one host", Network("bench", {"192.168.1.10", "10.0.0.2"}), {"192.168.1.10", "10.0.0.2"}, "bench"},
        {"long host name", Network(longName, {"10.0.0.2"}), {"10.0.0.2"}, QString(49, QLatin1Char('h')),
         QString(50, QLatin1Char('h'))},
        {"loopback", Network("bench", {"127.0.0.1"}), {}, ""},
        {"loopback when confined to it", Network("bench", {"127.0.0.1"}, true), {"127.0.0.1"}, "bench"},
        {"nothing usable", Network("bench", {"0.0.0.0", "::1", ""}), {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new window for each case; its destructor clears the static host, so none is carried
        // over to the next.
        Window w(c.network);
        auto* host = dynamic_cast<VRXRPCHost*>(VRXSystem::RPCHost());
        // The cast also gives null for a host of another kind, but in these cases no usable
        // address was offered and none may be made.
        if (c.addresses.isEmpty()) {
            EXPECT_EQ(host, nullptr);
            continue;
        }
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->vrxSystem(), w.window.system());
        EXPECT_EQ(host->creationSource(), VRX_CREATION_APPLICATION);
        EXPECT_TRUE(host->isThisDevice());
        EXPECT_EQ(QString::fromLocal8Bit(host->deviceName()), c.name);
        // One configuration for each accepted address, in the order given. ASSERT protects the
        // indexing below from a shorter list.
        ASSERT_EQ(int(host->ipConfigurations().size()), c.addresses.size());
        for (int i = 0; i < c.addresses.size(); ++i) {
            const IPConfiguration& configuration = host->ipConfigurations()[size_t(i)];
            EXPECT_EQ(configuration.mode, 1);
            EXPECT_EQ(Dotted(configuration.ip), c.addresses[i]);
            EXPECT_EQ(Dotted(configuration.netmask), QStringLiteral("255.255.0.0"));
            EXPECT_EQ(configuration.portAndTimeout, 0u);
            EXPECT_EQ(configuration.gateway, 0u);
            EXPECT_EQ(configuration.syslog, 0u);
            // The field holds 50 characters with no room for a terminator.
            EXPECT_EQ(QString::fromLocal8Bit(configuration.name, int(strnlen(configuration.name, sizeof configuration.name))),
                      c.configurationName.isEmpty() ? c.name : c.configurationName);
        }
        // The system must also find the host by its address; setting the static pointer alone
        // would not be enough.
        EXPECT_EQ(w.window.system()->hostByIPAddress(host->IPAddress()), host);
    }
}

TEST_F(MainWindow, DeclaredLocalHostStaysTheHost)
{
    const QString path = home.path(QStringLiteral("declared.xml"));
    ASSERT_TRUE(WriteFile(path, "<system><hosts><host ip='10.9.9.9' name='declared' localhost='true' "
                                "timeout='200'/></hosts><loopcontrollers/></system>"));
    Tracebench::Tracebench window;
    window.setLocalNetworkSource([] { return Network(QStringLiteral("bench"), {"192.168.1.10"}); });
    ASSERT_TRUE(window.LoadSystemFile(path));
    auto* host = dynamic_cast<VRXRPCHost*>(VRXSystem::RPCHost());
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->deviceName(), "declared");
    ASSERT_EQ(host->ipConfigurations().size(), 1u);
    EXPECT_EQ(Dotted(host->IPAddress()), QStringLiteral("192.168.1.10"));
    // Its time-out survives the new interfaces.
    EXPECT_EQ(host->ipConfigurations().front().portAndTimeout >> 16, 200u);
    EXPECT_EQ(window.system()->hostByIPAddress(host->IPAddress()), host);
    // This test uses a bare window without the Window wrapper, so it clears the static host itself
    // before the system goes.
    VRXSystem::SetRPCHost(nullptr);
}

TEST_F(MainWindow, WindowAndTreeStateSurviveARestart)
{
    // Two controllers whose loops share a name: only the second's is open.
    auto build = [](Tracebench::VRXSystemModel* model) {
        for (const char* name : {"lc-a", "lc-b"}) {
            auto* controller = new Controller(name, R22_LOOP_CONTROLLER, 10);
            Device* loop = AddLoop(controller, 1, "loop_1");
            AddBoard(loop, Q91_BOARD, "q91", 3);
            model->AddLoop(controller);
        }
    };
    {
        Window w;
        build(w.window.model());
        w.window.show();
        w.window.resize(900, 600);
        w.tree()->expand(w.item({1}));
        // The path {1, 0} is lc-b and its loop_1. The loop under lc-a has the same text but stays
        // closed.
        w.tree()->expand(w.item({1, 0}));
        // Closing stores the size and the expanded items; the block then ends, so the first window
        // is destroyed before the second is made.
        w.window.close();
    }
    Window w;
    // The size is back before the window is shown and before its tree has any items.
    EXPECT_EQ(w.window.size(), QSize(900, 600));
    build(w.window.model());
    // The discover dialog saves and restores the tree when it opens, which
    // may come before the window's own restore: that save keeps the list.
    w.window.saveSystemTreeState();
    w.window.restoreSystemTreeState();
    EXPECT_FALSE(w.tree()->isExpanded(w.item({0})));
    // This loop would open too if items were matched by their text alone.
    EXPECT_FALSE(w.tree()->isExpanded(w.item({0, 0})));
    EXPECT_TRUE(w.tree()->isExpanded(w.item({1})));
    EXPECT_TRUE(w.tree()->isExpanded(w.item({1, 0})));

    // Lists written before items were keyed by their path still open the
    // first item of that text.
    w.tree()->collapseAll();
    // Puts a bare item text in the settings in place of the stored list. It fits both loops, and
    // the first in tree order, under lc-a, is the one to open.
    QSettings().setValue(QStringLiteral("SystemTreeView/ExpandedItems"), QStringList{QStringLiteral("loop_1")});
    w.window.restoreSystemTreeState();
    EXPECT_TRUE(w.tree()->isExpanded(w.item({0, 0})));
    EXPECT_FALSE(w.tree()->isExpanded(w.item({1, 0})));
}

TEST_F(MainWindow, StartAndStopRunInTheBackground)
{
    Window w;
    auto* controller = new Controller("lc", R22_LOOP_CONTROLLER, 10);
    w.window.model()->AddLoop(controller);
    QAction* start = w.action("actionStart_System");
    QAction* stop = w.action("actionStop_System");

    // Keeps the controller's start from finishing until the flag is cleared, like a device that is
    // slow to answer.
    controller->hold = true;
    start->trigger();
    // Both actions are off as soon as trigger returns, before any event is handled, so a second
    // click cannot begin another start or a stop.
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    // Still held: the window goes on, the actions stay off.
    WaitFor([] { return false; }, 200);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(w.action("actionDiscover")->isEnabled());
    controller->hold = false;
    // The actions come back through the event loop once the start has ended, so isRunning can be
    // checked after this wait.
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled() && stop->isEnabled(); }));
    EXPECT_TRUE(controller->isRunning());
    // Exactly one start for one trigger.
    EXPECT_EQ(controller->starts, 1);

    stop->trigger();
    EXPECT_FALSE(start->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled() && stop->isEnabled(); }));
    EXPECT_EQ(controller->shutdowns, 1);

    // A failed start is named.
    controller->startResult = false;
    start->trigger();
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }));
    EXPECT_TRUE(w.window.statusBar()->currentMessage().startsWith(QStringLiteral("Start System failed")))
        << w.window.statusBar()->currentMessage().toStdString();
}

TEST_F(MainWindow, StartFailuresNameEachReasonOnceAndEveryDeviceInTheToolTip)
{
    Window w;
    w.window.resize(1100, 600);
    w.window.show();
    ASSERT_TRUE(WaitFor([&] { return w.window.discoverDialog() != nullptr; }));
    w.window.discoverDialog()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Begins with a small letter, while the controllers report "Cannot": the window lowers the
    // first letter to fit the reason into its own sentence.
    const QString reason = QStringLiteral("cannot serve program 20000001 version 4: is the port mapper (rpcbind) running?");
    // Seven names, matching the "7 devices" of the short form. The first and the last also serve
    // below to tell which form was chosen.
    const QStringList names{"sim-r58", "sim-k88s", "sim-q77", "sim-q99", "sim-t73", "sim-k27", "sim-r47"};
    for (const QString& name : names) {
        auto* controller = new Controller(name.toLatin1().constData(), R22_LOOP_CONTROLLER, 10);
        controller->startResult = false;
        // The same text for all seven, so the window has to group the failures by reason to name
        // it once.
        controller->failure = "Cannot serve program 20000001 version 4: is the port mapper (rpcbind) running?";
        w.window.model()->AddLoop(controller);
    }
    QAction* start = w.action("actionStart_System");
    start->trigger();
    ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }));

    // How many names fit depends on the font; that it fits does not.
    QStatusBar* bar = w.window.statusBar();
    const QString shown = bar->currentMessage();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Start System failed for sim-r58")) ||
                shown.startsWith(QStringLiteral("Start System failed for 7 devices")))
        << shown.toStdString();
    // At most one and not exactly one, because the status line may have to leave the reason out
    // when space is short.
    EXPECT_LE(shown.count(QStringLiteral("cannot serve")), 1) << shown.toStdString();
    // The text is measured in the bar's own font, so the check holds whichever form was chosen.
    EXPECT_LE(bar->fontMetrics().horizontalAdvance(shown), bar->width()) << shown.toStdString();
    // If the last name is not in the line, it was shortened, and the tool tip must then carry all
    // seven names and the reason once.
    if (!shown.contains(QStringLiteral("sim-r47"))) {
        const QString tip = bar->toolTip();
        EXPECT_EQ(tip.count(reason), 1) << tip.toStdString();
        for (const QString& name : names)
            EXPECT_TRUE(tip.contains(name)) << tip.toStdString();
    }
    // Another message takes the tool tip with it.
    bar->showMessage(QStringLiteral("something else"));
    EXPECT_TRUE(bar->toolTip().isEmpty());
}

TEST_F(MainWindow, AcceptedDiscoveryStartsInTheBackgroundAndSaves)
{
    for (bool startWorks : {true, false}) {
        SCOPED_TRACE(startWorks);
        // The wait further down ends when this file exists, so one left by the first round would
        // end it at once.
        QFile::remove(home.dataFolder() + QStringLiteral("/TracebenchSystem.xml"));
        // The round before left "lc" expanded in the settings: the window's
        // own timed restore would open it again whenever it runs.
        QSettings().remove(QStringLiteral("SystemTreeView"));
        Window w;
        // The discovery that opens at start is done with.
        ASSERT_TRUE(WaitFor([&] { return w.window.discoverDialog() != nullptr; }));
        w.window.discoverDialog()->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* controller = new Controller("lc", R22_LOOP_CONTROLLER, 10);
        AddLoop(controller, 1, "loop_1");
        controller->startResult = startWorks;
        w.window.model()->AddLoop(controller);

        bool criticalShown = false;
        QTimer closer;
        // A failed start opens a modal box, which would hold up the test. The timer also fires
        // while that box is open, notes whether the text is the expected one and closes it.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                criticalShown = box->text() == QStringLiteral("Could not communicate with specified device(s).");
                box->accept();
            }
        });
        closer.start(20);
        // Returns with the start still under way, as the disabled action on the next line shows.
        w.window.discoveryAccepted();
        EXPECT_FALSE(w.action("actionStart_System")->isEnabled());
        // The file is written whether the start worked or not; once it is there, the box and the
        // tree can be checked too.
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(w.window.systemFilePath()); }));
        EXPECT_EQ(criticalShown, !startWorks);
        // The tree opens for a start that worked and stays closed after a failure.
        EXPECT_EQ(w.tree()->isExpanded(w.item({0})), startWorks);
        // Depth 1: the controller without its loops.
        w.window.close();
        const QByteArray saved = ReadFile(w.window.systemFilePath());
        EXPECT_TRUE(saved.contains("name=\"lc\"")) << saved.toStdString();
        EXPECT_FALSE(saved.contains("<loops")) << saved.toStdString();
    }
}

TEST_F(MainWindow, BackgroundSaveTakesTheSystemAsItWasAndCloseWaitsForIt)
{
    Window w;
    w.window.model()->AddLoop(new Controller("before", R22_LOOP_CONTROLLER, 10));
    // The system's state must be taken within this call, on this thread: the test changes the
    // model right after it.
    QFuture<bool> saved = w.window.SaveSystemFileInBackground(QString(), 1);
    // A change right after the call does not reach that save.
    w.window.model()->AddLoop(new Controller("after", R22_LOOP_CONTROLLER, 10));
    w.window.close();
    // Checked without running the event loop in between, so it holds because close itself waited
    // for the save.
    EXPECT_TRUE(saved.isFinished());
    EXPECT_TRUE(saved.result());
    const QByteArray text = ReadFile(w.window.systemFilePath());
    EXPECT_TRUE(text.contains("name=\"before\""));
    // Would fail if the background save read the live system, since "after" was added before the
    // window closed.
    EXPECT_FALSE(text.contains("name=\"after\""));
}

TEST_F(MainWindow, Screenshot)
{
    Window w(Network(QStringLiteral("bench"), {"127.0.0.1"}, true));
    auto* controller = new Controller("lc-east", R22_LOOP_CONTROLLER, 10);
    Device* loop = AddLoop(controller, 1, "east-1");
    AddBoard(loop, Q91_BOARD, "q91-a", 3);
    // A disabled board, next to the enabled one and a running controller, puts different item
    // states into the picture.
    AddBoard(loop, V17_BOARD, "v17-a", 7)->setEnabled(false);
    AddLoop(controller, 2, "east-2");
    // Marked as running by hand, without a start, so that the picture does not depend on a
    // background thread.
    controller->setRunning(true);
    w.window.model()->AddLoop(controller);
    w.window.model()->AddLoop(new Device("q77-lab", Q77_DEVICE, 4));
    w.window.SetVersion(QStringLiteral("7.4.0"));
    w.window.show();
    w.tree()->expandAll();
    w.window.restoreSystemTreeState();
    // The discovery that opens at start is closed first.
    ASSERT_TRUE(WaitFor([&] { return w.window.discoverDialog() != nullptr; }));
    w.window.discoverDialog()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Expanded once more, because discovery saves and restores the tree when it opens; the picture
    // is meant to show all the items.
    w.tree()->expandAll();
    // Lets pending layout and paint events run before the window is drawn into the picture.
    QApplication::processEvents();

    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/shell");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/main_window.png");
    // Removes an earlier picture, so the size check below cannot pass on an old file.
    QFile::remove(file);
    ASSERT_TRUE(w.window.grab().save(file, "PNG"));
    EXPECT_GT(QFileInfo(file).size(), 0);
    // Takes back the state set by hand above, so the controller does not count as running when the
    // window is destroyed.
    controller->setRunning(false);
}
