/*
 * Checks how the bench window turns the devices of its system model into pages: which page a type
 * code gets, its title and position, how it is shown, hidden and closed, and how the tree survives
 * a worker that rebuilds sub-devices. Tests add hardware to the model, find it again by its path
 * of rows and have the window show it. TestPage, placed in the page registry by PageRegistration
 * for the length of a test, records the calls it gets and its own destruction. Those records are
 * static and shared by the tests, so a test that checks the closing log clears it first.
 */
#include "ShellTestSupport.h"

#include "shell/DevicePage.h"
#include "shell/DiscoverDialog.h"
#include "shell/PageRegistry.h"
#include "shell/PlaceholderPage.h"
#include "shell/Tracebench.h"
#include "shell/VRXSystemModel.h"

#include "core/VRXApplication.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

using namespace HwLink;
using namespace ShellTest;
using Tracebench::DevicePage;

namespace {

// A page that counts what the window does with it. Its worker, when given
// one, runs on a thread of its own, as the pages' workers do.
class TestPage : public DevicePage {
public:
    TestPage(VRXHardware* device, bool factoryMode) : DevicePage(device), factoryMode(factoryMode)
    {
        // The set holds just the live test pages, so its size tells a test how many were
        // destroyed.
        pages().insert(this);
    }
    ~TestPage() override
    {
        // Stopping has to happen here: once this destructor is done, the StopWorker override is
        // gone, and destroying a std::thread that is still joinable ends the program.
        if (running)
            Stop();
        // The window closes a page before its device goes.
        deviceAliveAtClose().push_back(SystemTest::TestDevice::isAlive(device()));
        pages().erase(this);
    }

    static std::set<TestPage*>& pages()
    {
        static std::set<TestPage*> all;
        return all;
    }
    // One entry for each destroyed page, in order of destruction: true when its device still
    // existed. Entries pile up across tests until one clears the list.
    static std::vector<bool>& deviceAliveAtClose()
    {
        static std::vector<bool> alive;
        return alive;
    }

    void SendInitiate() override { ++initiates; }
    void SetParentManager(DevicePage* parentPage) override
    {
        parentSet = true;
        parent = parentPage;
    }

    // Runs on the worker thread. It has to be set before the page is started, and has to return
    // soon after stop turns true, because StopWorker waits for it.
    std::function<void(TestPage*, const std::atomic<bool>& stop)> work;
    bool factoryMode;
    bool running = false;
    int starts = 0;
    int stops = 0;
    int initiates = 0;
    // Kept apart from parent because null is a valid argument: parentSet with a null parent means
    // the page was told it has none, while parentSet false means it was never told.
    bool parentSet = false;
    DevicePage* parent = nullptr;

protected:
    // Counts the start even when there is no work to run; such a page is merely marked as running
    // and has no thread.
    bool StartWorker() override
    {
        ++starts;
        running = true;
        if (work) {
            // Cleared before the thread exists, so that a page started again after a stop does not
            // find the old request and quit at once.
            _stop = false;
            _worker = std::thread([this] { work(this, _stop); });
        }
        return true;
    }
    bool StopWorker() override
    {
        ++stops;
        running = false;
        // The flag has to be raised before the join, or a worker that loops until told to stop
        // would block the caller forever. Without work the thread is not joinable and the join is
        // skipped.
        _stop = true;
        if (_worker.joinable())
            _worker.join();
        return true;
    }

private:
    // Written by the thread that starts and stops the page and read by the worker, hence atomic.
    std::atomic<bool> _stop{false};
    std::thread _worker;
};

// Test pages stand for the built page classes of these types while it
// lives; the others keep their placeholders.
class PageRegistration {
public:
    explicit PageRegistration(std::initializer_list<VRXDeviceTypes> types,
                              std::function<void(TestPage*)> prepare = nullptr)
    {
        for (VRXDeviceTypes type : types) {
            // RegisterPage hands back the creator it replaces, which is kept with its type for the
            // destructor. The lambda copies prepare, since it is called long after this
            // constructor has returned.
            _previous.emplace_back(type, Tracebench::RegisterPage(type, [prepare](VRXHardware* device, bool factory) {
                                       auto* page = new TestPage(device, factory);
                                       // Runs on the finished page before anyone else receives it,
                                       // so it can still set work or add child widgets ahead of
                                       // the first start.
                                       if (prepare)
                                           prepare(page);
                                       return page;
                                   }));
        }
    }
    ~PageRegistration()
    {
        // Without this the test creators would stay in the registry and change which pages later
        // tests get.
        for (auto& entry : _previous)
            Tracebench::RegisterPage(entry.first, entry.second);
    }

private:
    std::vector<std::pair<VRXDeviceTypes, Tracebench::PageCreator>> _previous;
};

// Gives each test a shown, active window and short ways to reach its hardware, sub-windows and
// pages.
class PageWindows : public ::testing::Test {
public:
    void SetUp() override
    {
        // Replaces the query of the computer's own network with a default value, so results do not
        // depend on the machine running the tests.
        window.setLocalNetworkSource([] { return Tracebench::LocalNetwork(); });
        ASSERT_TRUE(window.LoadSystemFile(window.systemFilePath()));
        window.show();
        // The discovery that opens at start is not part of these tests.
        ASSERT_TRUE(WaitFor([&] { return window.discoverDialog() != nullptr; }));
        window.discoverDialog()->reject();
        // Carries out pending deleteLater calls now, so that a dialog deleted that way is gone
        // before the test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.activateWindow();
        // Several tests depend on which sub-window is active, so they start only once the main
        // window itself has the activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override
    {
        // Pages point at their devices, so they are closed here, while the model still holds the
        // hardware.
        window.CloseAllDeviceWindows();
        // The host is static state of VRXSystem and would otherwise carry over to the next test.
        VRXSystem::SetRPCHost(nullptr);
    }

    Tracebench::VRXSystemModel* model() { return window.model(); }
    // Walks down the tree from the root, one row for each level: {1, 0, 2} is the third child of
    // the first child of the second top-level object. An empty list gives the invalid root index.
    QModelIndex item(const QList<int>& rows)
    {
        QModelIndex index;
        for (int row : rows)
            index = model()->index(row, 0, index);
        return index;
    }
    // A top-level object the system frees.
    template <typename T>
    T* AddTop(T* hardware)
    {
        // The model's system owns the object from here on. The pointer returned is for lookups and
        // must not be deleted by the test.
        model()->AddLoop(hardware);
        return hardware;
    }
    // Null when the device has no window. A hidden window is still returned, so visibility has to
    // be checked separately.
    QMdiSubWindow* sub(VRXHardware* device) { return qobject_cast<QMdiSubWindow*>(window.deviceWindow(device)); }
    // Null for a placeholder as well as for no page at all. TestPage declares no Q_OBJECT, so
    // telling it apart takes a dynamic_cast rather than a qobject_cast.
    TestPage* page(VRXHardware* device) { return dynamic_cast<TestPage*>(window.devicePage(device)); }

    // Declared ahead of the window so that it is constructed before it and destroyed after it.
    ScratchHome home;
    Tracebench::Tracebench window;
};

} // namespace

// Runs type codes through ShowDevice and expects a registered page, a placeholder naming the type,
// or no window. Being disabled outranks the type: a Q77 device that would get a page gets nothing.
TEST_F(PageWindows, TypeCodeGivesPagePlaceholderOrNothing)
{
    PageRegistration registered({Q77_DEVICE, V17_BOARD});
    struct Case {
        const char* label;
        VRXDeviceTypes type;
        bool enabled;
        enum { Page, Placeholder, Nothing } outcome;
        // Read only for the Placeholder outcome.
        const char* placeholderType;
    } cases[] = {
        {"registered NX page", Q77_DEVICE, true, Case::Page, ""},
        {"registered board page", V17_BOARD, true, Case::Page, ""},
        {"NX page not built", K27_DEVICE, true, Case::Placeholder, "K27"},
        {"board page not built", Q45_BOARD, true, Case::Placeholder, "Q45"},
        {"boot loader by its type", R19_DEVICE, true, Case::Placeholder, "R19"},
        {"board without a page", Y37_BOARD, true, Case::Nothing, ""},
        {"loop controller", R22_LOOP_CONTROLLER, true, Case::Nothing, ""},
        {"the computer's host", RPC_HOST, true, Case::Nothing, ""},
        {"loop", VRXDeviceTypes(192), true, Case::Nothing, ""},
        {"unknown code", VRXDeviceTypes(99), true, Case::Nothing, ""},
        {"disabled device", Q77_DEVICE, false, Case::Nothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto* device = AddTop(new Device("dev", c.type, 2));
        device->setEnabled(c.enabled);
        // Devices of earlier cases stay in the model, so the one just added is the last row.
        const QModelIndex index = item({model()->rowCount() - 1});
        window.ShowDevice(index);
        DevicePage* shown = window.devicePage(device);
        switch (c.outcome) {
        case Case::Nothing:
            EXPECT_EQ(window.deviceWindow(device), nullptr);
            break;
        case Case::Page:
            ASSERT_NE(page(device), nullptr);
            // Showing a page for the first time also starts its worker, exactly once.
            EXPECT_EQ(page(device)->starts, 1);
            break;
        case Case::Placeholder: {
            ASSERT_NE(qobject_cast<Tracebench::PlaceholderPage*>(shown), nullptr);
            auto* text = shown->findChild<QLabel*>(QStringLiteral("PlaceholderText"));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), QStringLiteral("The page for %1 devices is not built yet.")
                                        .arg(QLatin1String(c.placeholderType)));
            break;
        }
        }
        // Whatever kind of page was made, it has to sit in a visible sub-window.
        if (shown) {
            ASSERT_NE(sub(device), nullptr);
            EXPECT_TRUE(sub(device)->isVisible());
        }
    }
}

TEST_F(PageWindows, FactoryModeReachesNXPagesOnly)
{
    PageRegistration registered({Q77_DEVICE, V17_BOARD});
    for (bool factory : {false, true}) {
        window.setFactoryMode(factory);
        // Calls the factory function directly instead of going through the window, which leaves
        // the page in the test's hands; it is deleted at the end of each round.
        Tracebench::CreatedPage nx = Tracebench::CreateDevicePage(AddTop(new Device("nx", Q77_DEVICE, 2)), factory);
        ASSERT_NE(dynamic_cast<TestPage*>(nx.page), nullptr);
        EXPECT_EQ(dynamic_cast<TestPage*>(nx.page)->factoryMode, factory);
        EXPECT_FALSE(nx.recovery);
        delete nx.page;
    }
}

// A recovery page is chosen by a test on the device itself, gets the bare device name as title,
// and is left out of both the parent page call and the initiate-all action.
TEST_F(PageWindows, RecoveryPageByClassWithoutConnections)
{
    PageRegistration registered({Q77_DEVICE});
    // The boot-loader class is recognised whatever its type code.
    Tracebench::RecoveryPage previous = Tracebench::RegisterRecoveryPage(
        {[](const VRXHardware* device) { return std::string(device->deviceName()) == "rescue"; },
         [](VRXHardware* device, bool) { return new TestPage(device, false); }});
    auto* rescue = AddTop(new Device("rescue", K88S_DEVICE, 0));
    auto* nx = AddTop(new Device("nx", Q77_DEVICE, 0));
    window.ShowDevice(item({0}));
    window.ShowDevice(item({1}));
    ASSERT_NE(page(rescue), nullptr);
    ASSERT_NE(page(nx), nullptr);
    EXPECT_EQ(sub(rescue)->windowTitle(), QStringLiteral("rescue"));
    EXPECT_FALSE(page(rescue)->parentSet);

    window.findChild<QAction*>(QStringLiteral("actionInitiate_All"))->trigger();
    EXPECT_EQ(page(rescue)->initiates, 0);
    // The ordinary page counts one call from the same trigger, which shows that the action did
    // fire and that the zero above is not an accident.
    EXPECT_EQ(page(nx)->initiates, 1);
    window.CloseAllDeviceWindows();
    Tracebench::RegisterRecoveryPage(previous);
}

TEST_F(PageWindows, Titles)
{
    // Covers the title forms: a network device has its address in brackets, anything on a loop has
    // loop and address, and a boot loader has its name alone.
    auto* nx = AddTop(new Device("q77-lab", Q77_DEVICE, 4));
    auto* controller = new Controller("lc", R22_LOOP_CONTROLLER, 10);
    Device* loop1 = AddLoop(controller, 1, "loop_1");
    Device* loop2 = AddLoop(controller, 2, "loop_2");
    Device* board = AddBoard(loop2, Q91_BOARD, "q91-a", 5);
    // Built by hand with loop1 as its parent and address 9, then added to that loop. It is a
    // device type rather than a board, yet is titled by its place on the loop.
    auto* hosted = new Device("r58-on-loop", R58_DEVICE, 0, loop1, 9);
    loop1->AddSubDevice(hosted, 9);
    // Becomes top-level row 1, after q77-lab. The path {1, 1, 0} used below is therefore this
    // controller, its second loop, and the board q91-a.
    AddTop(controller);
    // It has address 3 but no parent loop, and the title then gives the loop as 0.
    auto* looseBoard = AddTop(new Device("loose", V17_BOARD, 0, nullptr, 3));
    auto* bootLoader = AddTop(new Device("R19 Recovery", R19_DEVICE, 0));

    const QString nxTitle = Tracebench::PageTitleOf(nx);
    // Checks only the shape, name first and a closing bracket last, and leaves the address itself
    // open.
    EXPECT_TRUE(nxTitle.startsWith(QStringLiteral("q77-lab (")) && nxTitle.endsWith(QLatin1Char(')'))) << nxTitle.toStdString();
    EXPECT_EQ(Tracebench::PageTitleOf(board), QStringLiteral("q91-a (Loop: 2, Address: 5)"));
    EXPECT_EQ(Tracebench::PageTitleOf(hosted), QStringLiteral("r58-on-loop (Loop: 1, Address: 9)"));
    EXPECT_EQ(Tracebench::PageTitleOf(looseBoard), QStringLiteral("loose (Loop: 0, Address: 3)"));
    EXPECT_EQ(Tracebench::PageTitleOf(bootLoader), QStringLiteral("R19 Recovery"));

    // The window carries it.
    window.ShowDevice(item({1, 1, 0}));
    ASSERT_NE(sub(board), nullptr);
    EXPECT_EQ(sub(board)->windowTitle(), QStringLiteral("q91-a (Loop: 2, Address: 5)"));
}

// ShowDevice acts as a toggle on the page in front: a page not shown appears, one behind another
// is raised, and the active one is hidden. Hiding keeps window, page and worker, so the start
// count stays at 1 throughout.
TEST_F(PageWindows, ShowActivateHideShow)
{
    PageRegistration registered({Q77_DEVICE});
    auto* first = AddTop(new Device("first", Q77_DEVICE, 0));
    auto* second = AddTop(new Device("second", Q77_DEVICE, 0));

    window.ShowDevice(item({0}));
    QMdiSubWindow* window1 = sub(first);
    ASSERT_NE(window1, nullptr);
    EXPECT_TRUE(window1->isVisible());
    EXPECT_EQ(window.mdiArea()->activeSubWindow(), window1);
    TestPage* page1 = page(first);

    window.ShowDevice(item({1}));
    EXPECT_EQ(window.mdiArea()->activeSubWindow(), sub(second));
    // A visible page behind another comes to the front.
    window.ShowDevice(item({0}));
    EXPECT_TRUE(window1->isVisible());
    EXPECT_EQ(window.mdiArea()->activeSubWindow(), window1);

    // The page in front goes away and keeps running.
    window.ShowDevice(item({0}));
    EXPECT_FALSE(window1->isVisible());
    // A hidden window is taken out of the MDI area's list, yet the main window still finds it by
    // device. Code that goes through subWindowList therefore misses hidden pages.
    EXPECT_FALSE(window.mdiArea()->subWindowList().contains(window1));
    EXPECT_EQ(sub(first), window1);
    EXPECT_EQ(page1->stops, 0);

    // And comes back, the same window with the same page.
    window.ShowDevice(item({0}));
    EXPECT_EQ(sub(first), window1);
    EXPECT_EQ(page(first), page1);
    EXPECT_TRUE(window1->isVisible());
    EXPECT_EQ(page1->starts, 1);
    EXPECT_EQ(window1->windowTitle(), QStringLiteral("first (0.0.0.0)"));

    // Closed with its button, it hides the same way.
    window1->close();
    // If closing had scheduled the window for deletion, it would be deleted here, and the lookup
    // that follows could not return the same window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sub(first), window1);
    window.ShowDevice(item({0}));
    EXPECT_TRUE(window1->isVisible());
    EXPECT_EQ(page1->stops, 0);
}

// A page that asks for a size of its own, like the model pages' forms.
class Roomy : public QWidget {
public:
    // The two sizes are independent: wanted is only a preference the window may cut down, while
    // least is a hard minimum that layouts respect.
    Roomy(QSize wanted, QSize least) : _wanted(wanted) { setMinimumSize(least); }
    QSize sizeHint() const override { return _wanted; }

private:
    QSize _wanted;
};

TEST_F(PageWindows, NewPagesOpenWholeInsideTheAreaAndTilingKeepsTheWindow)
{
    window.resize(900, 640);
    QSize wanted(420, 300);
    QSize least(120, 80);
    // The lambda holds wanted and least by reference, so changing them later alters the pages
    // opened from then on but not those already made. Both are declared before the registration
    // and so outlive it.
    PageRegistration registered({Q77_DEVICE}, [&](TestPage* page) {
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new Roomy(wanted, least));
    });
    for (int i = 0; i < 6; ++i)
        AddTop(new Device(("page-" + std::to_string(i)).c_str(), Q77_DEVICE, 0));
    // Lets the resize and its layout take effect before the area is measured.
    QApplication::processEvents();
    const QRect area = window.mdiArea()->viewport()->rect();

    // One after another, each where it fits whole, none on top of another.
    QList<QPoint> corners;
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        window.ShowDevice(item({row}));
        QMdiSubWindow* shown = sub(Tracebench::VRXSystemModel::hardwareAt(item({row})));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(area.contains(shown->geometry())) << shown->geometry().x() << "," << shown->geometry().y() << " "
                                                      << shown->width() << "x" << shown->height();
        // Only the top-left corners have to differ; the pages may still overlap.
        EXPECT_FALSE(corners.contains(shown->pos()));
        corners << shown->pos();
    }
    // One wider than the area is narrowed to it.
    wanted = QSize(area.width() * 2, area.height() * 2);
    window.ShowDevice(item({4}));
    EXPECT_TRUE(area.contains(sub(Tracebench::VRXSystemModel::hardwareAt(item({4})))->geometry()));

    // Tiles too small for the pages: the area scrolls, the window stays.
    least = QSize(area.width() / 2, area.height() / 2);
    wanted = least;
    window.ShowDevice(item({5}));
    // Pages opened earlier were made with the small minimum, so all of them are raised to the new
    // one by hand.
    for (QMdiSubWindow* each : window.mdiArea()->subWindowList())
        each->widget()->setMinimumSize(least);
    const QSize before = window.size();
    window.findChild<QAction*>(QStringLiteral("actionTile_Windows"))->trigger();
    QApplication::processEvents();
    EXPECT_EQ(window.size(), before);
    // A larger minimum hint would let the layout push the main window wider than it was.
    EXPECT_LE(window.mdiArea()->minimumSizeHint().width(), before.width());
}

// A page opens maximized only when exactly one enabled top-level device exists and no board hangs
// below it. Empty loops do not count against it, and neither does a disabled neighbour.
TEST_F(PageWindows, MaximizeSingleDevice)
{
    PageRegistration registered({Q77_DEVICE, R58_DEVICE});
    struct Case {
        const char* label;
        std::function<void(PageWindows*)> build;
        int opened; // row of the top-level object whose page opens, -1 none
    } cases[] = {
        {"one device with empty loops",
         [](PageWindows* t) {
             auto* nx = new Device("nx", Q77_DEVICE, 4);
             AddLoop(nx, 1, "loop_1");
             AddLoop(nx, 2, "loop_2");
             t->AddTop(nx);
         },
         0},
        {"one device with a board",
         [](PageWindows* t) {
             auto* nx = new Device("nx", Q77_DEVICE, 4);
             AddBoard(AddLoop(nx, 1, "loop_1"), Q91_BOARD, "q91", 3);
             t->AddTop(nx);
         },
         -1},
        {"two devices",
         [](PageWindows* t) {
             t->AddTop(new Device("nx-a", Q77_DEVICE, 0));
             t->AddTop(new Device("nx-b", R58_DEVICE, 0));
         },
         -1},
        {"one of two disabled",
         [](PageWindows* t) {
             t->AddTop(new Device("nx-a", Q77_DEVICE, 0))->setEnabled(false);
             t->AddTop(new Device("nx-b", R58_DEVICE, 0));
         },
         1},
        {"none", [](PageWindows*) {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The pages go first because ClearSystem drops the devices they point at.
        window.CloseAllDeviceWindows();
        model()->ClearSystem();
        c.build(this);
        window.maximizeSingleDevice();
        int open = 0;
        for (int row = 0; row < model()->rowCount(); ++row) {
            VRXHardware* device = Tracebench::VRXSystemModel::hardwareAt(item({row}));
            if (!window.deviceWindow(device))
                continue;
            ++open;
            // With an expected row of -1 this fails for whichever window is found, as rows start
            // at 0.
            EXPECT_EQ(row, c.opened);
            EXPECT_TRUE(sub(device)->isMaximized());
        }
        // Catches the opposite mistake, where the expected page did not open and the check inside
        // the loop never ran.
        EXPECT_EQ(open, c.opened < 0 ? 0 : 1);
    }
}

// Clearing the sub-devices of one device closes the pages below it and leaves its own page and
// those of another device alone. It also checks which parent page each board page is given.
TEST_F(PageWindows, SubDeviceClearClosesThatDevicesSubPagesOnly)
{
    PageRegistration registered({Q77_DEVICE, Q91_BOARD, V17_BOARD});
    TestPage::deviceAliveAtClose().clear();
    auto* nx = new Device("nx", Q77_DEVICE, 4);
    Device* loop = AddLoop(nx, 1, "loop_1");
    AddBoard(loop, Q91_BOARD, "q91", 3);
    // Added second, so v17 is row 1 of the loop and q91 is row 0. The v17 page is the one opened
    // before its device's page.
    AddBoard(loop, V17_BOARD, "v17", 4);
    auto* other = new Device("other", Q77_DEVICE, 4);
    AddBoard(AddLoop(other, 1, "loop_1"), Q91_BOARD, "q91-other", 3);
    AddTop(nx);
    AddTop(other);

    // A board opened before its device's page gets no parent page.
    window.ShowDevice(item({0, 0, 1}));
    window.ShowDevice(item({0}));
    window.ShowDevice(item({0, 0, 0}));
    window.ShowDevice(item({1}));
    window.ShowDevice(item({1, 0, 0}));
    VRXHardware* q91 = Tracebench::VRXSystemModel::hardwareAt(item({0, 0, 0}));
    VRXHardware* v17 = Tracebench::VRXSystemModel::hardwareAt(item({0, 0, 1}));
    VRXHardware* otherBoard = Tracebench::VRXSystemModel::hardwareAt(item({1, 0, 0}));
    ASSERT_TRUE(page(q91) && page(v17) && page(otherBoard) && page(nx) && page(other));
    EXPECT_EQ(page(q91)->parent, page(nx));
    // The page was told about its parent, and what it was told is null. Opening the device's page
    // afterwards does not fill it in.
    EXPECT_TRUE(page(v17)->parentSet);
    EXPECT_EQ(page(v17)->parent, nullptr);
    EXPECT_EQ(page(otherBoard)->parent, page(other));

    const size_t before = TestPage::pages().size();
    // Sent by hand in place of a worker. The checks follow at once, so the board windows have to
    // be closed by the time the emit returns.
    emit page(nx)->SubDevicesBeginClear(nx);
    EXPECT_EQ(window.deviceWindow(q91), nullptr);
    EXPECT_EQ(window.deviceWindow(v17), nullptr);
    EXPECT_EQ(TestPage::pages().size(), before - 2);
    EXPECT_NE(page(nx), nullptr);
    EXPECT_NE(page(other), nullptr);
    EXPECT_NE(page(otherBoard), nullptr);
    // Both closed while their boards were still there.
    EXPECT_EQ(TestPage::deviceAliveAtClose(), std::vector<bool>({true, true}));
}

TEST_F(PageWindows, InitiateAllReachesEveryPageOnceHiddenOnesToo)
{
    // Three kinds of page take part: two top-level devices and a board two levels down, so the
    // action has to reach every level.
    PageRegistration registered({Q77_DEVICE, R58_DEVICE, Q91_BOARD});
    auto* nx = new Device("nx", Q77_DEVICE, 4);
    AddBoard(AddLoop(nx, 1, "loop_1"), Q91_BOARD, "q91", 3);
    AddTop(nx);
    auto* r58 = AddTop(new Device("r58", R58_DEVICE, 0));
    window.ShowDevice(item({0}));
    window.ShowDevice(item({0, 0, 0}));
    window.ShowDevice(item({1}));
    // Hidden: its item activated while it is in front.
    window.ShowDevice(item({1}));
    ASSERT_FALSE(sub(r58)->isVisible());

    window.findChild<QAction*>(QStringLiteral("actionInitiate_All"))->trigger();
    EXPECT_EQ(page(nx)->initiates, 1);
    EXPECT_EQ(page(r58)->initiates, 1);
    EXPECT_EQ(page(Tracebench::VRXSystemModel::hardwareAt(item({0, 0, 0})))->initiates, 1);
    // Showing a page again does not connect it twice.
    window.ShowDevice(item({1}));
    window.findChild<QAction*>(QStringLiteral("actionInitiate_All"))->trigger();
    // One more than before. A second connection made on showing the page again would have counted
    // this trigger twice and given 3.
    EXPECT_EQ(page(r58)->initiates, 2);
}

TEST_F(PageWindows, PlaceholderShowsTheDeviceAndWhatItDelivers)
{
    // The markup in the name is deliberate: it has to appear literally, which is why the label's
    // text format is checked as well.
    auto* nx = new Device("q99-<b>lab</b>", Q99_DEVICE, 4);
    Device* loop = AddLoop(nx, 2, "loop_2");
    Device* board = AddBoard(loop, QZ5_BOARD, "qz5", 6);
    AddTop(nx);
    window.ShowDevice(item({0}));
    window.ShowDevice(item({0, 0, 0}));
    DevicePage* nxPage = window.devicePage(nx);
    DevicePage* boardPage = window.devicePage(board);
    ASSERT_NE(qobject_cast<Tracebench::PlaceholderPage*>(nxPage), nullptr);
    ASSERT_NE(qobject_cast<Tracebench::PlaceholderPage*>(boardPage), nullptr);
    // Gives a marker text for a label that does not exist, so a missing label fails the comparison
    // instead of crashing the test.
    auto text = [](DevicePage* shown, const char* name) {
        auto* label = shown->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<missing>");
    };
    EXPECT_EQ(text(nxPage, "NameValue"), QStringLiteral("q99-<b>lab</b>"));
    EXPECT_EQ(nxPage->findChild<QLabel*>(QStringLiteral("NameValue"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(text(nxPage, "TypeValue"), QStringLiteral("Q99"));
    EXPECT_EQ(text(boardPage, "AddressValue"), QStringLiteral("Loop 2, address 6"));
    EXPECT_EQ(text(boardPage, "StateValue"), QStringLiteral("Stopped"));
    EXPECT_EQ(text(nxPage, "SubscriptionValue"),
              QStringLiteral("Only Ethernet devices deliver events."));
    EXPECT_EQ(nxPage->findChild<QLabel*>(QStringLiteral("SubscriptionValue")) != nullptr, true);
    // The subscription line belongs to the page of the top-level device; a board's page does not
    // have that label at all.
    EXPECT_EQ(boardPage->findChild<QLabel*>(QStringLiteral("SubscriptionValue")), nullptr);

    board->setRunning(true);
    EXPECT_TRUE(WaitFor([&] { return text(boardPage, "StateValue") == QStringLiteral("Running"); }));
    board->setRunning(false);

    // Deliveries come on the device's threads.
    ASSERT_EQ(nx->applicationSubscriber() != nullptr, true);
    // Calls the subscriber from a thread other than the GUI's, so the page has to bring the data
    // over before it touches its labels. That is also why the result is waited for.
    std::thread delivery([nx] {
        char words[] = "<i>overrange</i>";
        DeviceStatus status{0x105u, 5, 7u, -2, sizeof words, words};
        nx->applicationSubscriber()->ProcessStatus(status);
        DeviceEvent event{DEVICE_EVENT_ERROR, {}};
        std::strcpy(event.text, "bias <lost>");
        nx->applicationSubscriber()->ProcessDeviceEvent(&event);
    });
    // The words and the event are locals of that thread and are gone after the join. Whatever the
    // page shows later must come from its own copy.
    delivery.join();
    EXPECT_TRUE(WaitFor([&] { return text(nxPage, "StatusValue").contains(QStringLiteral("overrange")); }));
    EXPECT_EQ(text(nxPage, "StatusValue"), QStringLiteral("status 0x00000105, state 5, words 7 -2: <i>overrange</i>"));
    EXPECT_EQ(nxPage->findChild<QPlainTextEdit*>(QStringLiteral("EventLog"))->toPlainText(),
              QStringLiteral("Error: bias <lost>"));

    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/shell");
    ASSERT_TRUE(QDir().mkpath(dir));
    window.resize(900, 560);
    // The board's page was opened last and is in front, so this call raises the device's page for
    // the picture and does not hide it.
    window.ShowDevice(item({0}));
    QApplication::processEvents();
    const QString file = dir + QStringLiteral("/placeholder_page.png");
    // Removes the picture of an earlier run, so that a file found afterwards comes from this one.
    QFile::remove(file);
    ASSERT_TRUE(window.grab().save(file, "PNG"));

    // Closing lets go of the device.
    window.CloseAllDeviceWindows();
    EXPECT_EQ(nx->applicationSubscriber(), nullptr);
    EXPECT_EQ(board->applicationSubscriber(), nullptr);
}

TEST_F(PageWindows, WorkerRebuildsSubDevicesWhileTheTreeReads)
{
    TestPage::deviceAliveAtClose().clear();
    // The last pass runs with the counter at 149 and makes 1 + 149 % 3 = 3 loops, the row count
    // expected at the end.
    constexpr int kRebuilds = 150;
    std::atomic<int> rebuilt{0};
    // Sub-devices made by the worker belong to the device, as the library's do.
    auto rebuild = [&rebuilt](TestPage* self, const std::atomic<bool>& stop) {
        VRXHardware* device = self->device();
        while (!stop && rebuilt < kRebuilds) {
            // The children are destroyed right after this emit returns. By then the window must
            // have closed their pages and the model must have begun its reset, or the GUI thread
            // would read freed devices.
            emit self->SubDevicesBeginChange(device);
            device->ClearSubDevices();
            // The count cycles through 1, 2, 3, and loop n gets n boards, so the shape of the tree
            // changes from one rebuild to the next. There is always a first loop with a first
            // board.
            const int loops = 1 + rebuilt % 3;
            for (int n = 1; n <= loops; ++n) {
                auto* loop = new Device("loop", VRXDeviceTypes(192), 16, device);
                device->AddSubDevice(loop, unsigned(n - 1));
                for (int address = 1; address <= n; ++address)
                    loop->AddSubDevice(new Device("board", Q91_BOARD, 0, loop, address), unsigned(address));
            }
            ++rebuilt;
            // Ends the change begun above. The two signals have to stay paired around each
            // rebuild, or the tree would remain in its reset.
            emit self->SubDevicesChanged(device);
        }
    };
    // Only the device named "rebuilding" gets the worker; the other is a row that stays as it is.
    PageRegistration registered({Q77_DEVICE}, [&](TestPage* p) {
        if (std::string(p->device()->deviceName()) == "rebuilding")
            p->work = rebuild;
    });
    PageRegistration boards({Q91_BOARD});
    bool inReset = false;
    // With no context object these lambdas run directly on the thread that resets the model. The
    // flag is a plain bool, so resets have to happen on the test's own thread.
    QObject::connect(model(), &QAbstractItemModel::modelAboutToBeReset, [&] { inReset = true; });
    QObject::connect(model(), &QAbstractItemModel::modelReset, [&] { inReset = false; });

    AddTop(new Device("steady", Q77_DEVICE, 4));
    AddTop(new Device("rebuilding", Q77_DEVICE, 4));
    QTreeView* tree = window.findChild<QTreeView*>(QStringLiteral("SystemTreeView"));
    // Read the tree the ways the window does, whenever it may be read.
    std::function<int(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        int seen = 0;
        for (int row = 0; row < model()->rowCount(parent); ++row) {
            const QModelIndex child = model()->index(row, 0, parent);
            seen += 1 + walk(child);
            // The results are thrown away: the calls are there to make the model touch the
            // hardware behind each index, as a view would.
            model()->data(child, Qt::DisplayRole);
            model()->parent(child);
        }
        return seen;
    };
    window.ShowDevice(item({1}));
    int boardPagesOpened = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Paints at once, even during a reset, so the view has to cope with that by itself.
            // The explicit walk below is held back until the reset is over.
            tree->viewport()->repaint();
            if (!inReset) {
                walk(QModelIndex());
                tree->expandAll();
                // A board page the next rebuild has to close first.
                const QModelIndex board = item({1, 0, 0});
                if (board.isValid() && !window.deviceWindow(Tracebench::VRXSystemModel::hardwareAt(board))) {
                    window.ShowDevice(board);
                    ++boardPagesOpened;
                }
            }
            // The worker raises the counter before it sends SubDevicesChanged, so reaching the
            // total alone could still fall inside the last reset.
            return rebuilt >= kRebuilds && !inReset;
        },
        60000));
    EXPECT_GT(boardPagesOpened, 0);
    for (bool alive : TestPage::deviceAliveAtClose())
        EXPECT_TRUE(alive);
    // The tree is readable again and shows the last rebuild.
    EXPECT_TRUE(WaitFor([&] { return model()->rowCount(item({1})) == 1 + (kRebuilds - 1) % 3; }));

    // Closing the page while its worker is rebuilding neither hangs nor
    // leaves the tree in a reset.
    rebuilt = 0;
    // Joins the first worker and destroys its page. Showing the device again then creates a new
    // page with a new worker.
    window.CloseAllDeviceWindows();
    window.ShowDevice(item({1}));
    // Lets some rebuilds go by, so that the close is likely to land in the middle of one.
    WaitFor([&] { return rebuilt > 10; });
    // StopWorker joins on this thread while the worker may be sending signals the window has to
    // handle, so the close must let those emits finish. It also ends the worker before the counter
    // it refers to goes out of scope.
    window.CloseAllDeviceWindows();
    QApplication::processEvents();
    EXPECT_FALSE(inReset);
    EXPECT_GT(walk(QModelIndex()), 0);
}
