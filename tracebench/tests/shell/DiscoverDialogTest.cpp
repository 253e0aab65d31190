/*
 * Drives a DiscoverDialog with simulated mouse clicks while the discovery engine behind it talks
 * to scripted doubles instead of devices. The fixture builds the main window, dismisses the dialog
 * that window opens by itself, and makes an engine from the doubles, which Open passes to a fresh
 * dialog. A test scripts the doubles, clicks, and then waits in WaitFor for a flag, for busy() to
 * fall or for a message box, because a run goes on after the click has returned. Scripted answers
 * stay in force for later runs of the same test until it changes them.
 */
#include "DiscoveryDoubles.h"

#include "shell/DevicePage.h"
#include "shell/DiscoverDialog.h"
#include "shell/NetworkDiscovery.h"
#include "shell/Tracebench.h"
#include "shell/VRXSystemModel.h"

#include "system/VRXSystem.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace DiscoveryTest;
using Tracebench::DiscoverDialog;
using Tracebench::NetworkDiscovery;

using ShellTest::WaitFor;

namespace {

// The condition never holds, so WaitFor uses up its whole limit of 50, which gives pending events
// time to be handled.
void Settle()
{
    WaitFor([] { return false; }, 50);
}

class DialogTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Has to be set before a dialog is built: FormAsBuilt expects this very text behind
        // "Tracebench v" in the version label.
        QCoreApplication::setApplicationVersion(QStringLiteral("7.4.0 build 1039"));
        // Replaces the look at the machine's own interfaces, so the outcome does not depend on the
        // host the tests run on. It has to be in place before the window is shown.
        window.setLocalNetworkSource([] {
            Tracebench::LocalNetwork network;
            network.hostName = QStringLiteral("bench");
            network.confined = true;
            network.addresses.append({QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("255.0.0.0"))});
            return network;
        });
        ASSERT_TRUE(window.LoadSystemFile(window.systemFilePath()));
        window.show();
        // The window brings up a discover dialog of its own some time after show(). It is rejected
        // and any deletion it queued is carried out at once, so that the dialog made in Open is
        // the one the tests deal with.
        ASSERT_TRUE(WaitFor([&] { return window.discoverDialog() != nullptr; }));
        window.discoverDialog()->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The engine shares nx and loop with the fixture, so a test can still rescript them after
        // this point.
        engine = std::make_shared<NetworkDiscovery>(nx, loop, Loopback());
        engine->setPinger(pinger);
    }
    void TearDown() override
    {
        // The dialog has the window as its parent and works on its model, so it goes before
        // anything of the window is taken down. The RPC host is static state and would otherwise
        // carry over into the next test.
        dialog.reset();
        window.CloseAllDeviceWindows();
        VRXSystem::SetRPCHost(nullptr);
    }

    // Devices the dialog should see from the start must be in the model before this call, since
    // opening alone already queues lock queries, as the Screenshot test checks.
    DiscoverDialog* Open()
    {
        dialog = std::make_unique<DiscoverDialog>(window.system(), window.model(), &window, &window, engine);
        dialog->show();
        Settle();
        return dialog.get();
    }
    // Finds a widget by type and object name, so a renamed or retyped widget fails with its name
    // in the output. EXPECT is used because the ASSERT macros only work in functions that return
    // void.
    template <typename T>
    T* child(const char* name)
    {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* ok() { return child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok); }
    QTreeView* view() { return child<QTreeView>("ControllersView"); }
    // An item view gets its mouse events through the viewport, so the click goes there, to the
    // middle of the row's first cell. With MultiSelection the click toggles this row and leaves
    // the others as they are.
    void ClickRow(int row)
    {
        const QModelIndex index = view()->model()->index(row, 0);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, view()->visualRect(index).center());
    }
    // Each device gets the type Q77_DEVICE, so tests tell them apart by name and address. The
    // address is stored in the form that FakeNX uses as the key of its answers.
    NXDevice* AddDevice(const char* name, const char* address, unsigned id)
    {
        auto* device = new NXDevice(name, Q77_DEVICE, Address(address), id);
        window.model()->AddLoop(device);
        return device;
    }
    // Waits for a visible message box below the dialog. findChild returns the first match, so a
    // closed box still awaiting deletion would hide the next one; tests that expect several
    // warnings flush the DeferredDelete events in between. After a timeout the result may be null,
    // which callers assert against.
    QMessageBox* Warning()
    {
        QMessageBox* box = nullptr;
        WaitFor([&] {
            box = dialog->findChild<QMessageBox*>();
            return box && box->isVisible();
        });
        return box;
    }
    // The old picture is removed first, so a failed save cannot pass off an earlier one as its
    // result. A failing ASSERT leaves this helper only, and the calling test goes on.
    void SaveShot(QWidget* widget, const char* name)
    {
        const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/shell");
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString file = dir + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(file);
        ASSERT_TRUE(widget->grab().save(file, "PNG"));
    }

    // Members are destroyed from the last to the first: dialog, engine and doubles go before the
    // window, and the scratch home outlives them all.
    ShellTest::ScratchHome home;
    Tracebench::Tracebench window;
    std::shared_ptr<FakeNX> nx = std::make_shared<FakeNX>();
    std::shared_ptr<FakeLoop> loop = std::make_shared<FakeLoop>();
    Pinger pinger;
    std::shared_ptr<NetworkDiscovery> engine;
    std::unique_ptr<DiscoverDialog> dialog;
};

} // namespace

TEST_F(DialogTest, FormAsBuilt)
{
    Open();
    EXPECT_EQ(dialog->objectName(), QStringLiteral("DiscoverDialog"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tracebench - Discover Devices"));
    EXPECT_EQ(dialog->size(), QSize(641, 448));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->styleSheet().contains(QStringLiteral("#DiscoverDialog")));
    EXPECT_EQ(child<QLabel>("VersionLabel")->text(), QStringLiteral("Tracebench v7.4.0 build 1039"));
    EXPECT_EQ(child<QLabel>("VersionLabel")->font().pointSize(), 16);
    EXPECT_FALSE(child<QLabel>("label")->pixmap(Qt::ReturnByValue).isNull());
    // Qt takes a single & in a button text as the mark of a shortcut key; doubled, it shows as
    // one.
    EXPECT_EQ(ok()->text(), QStringLiteral("Connect && Discover Subdevices"));
    EXPECT_EQ(ok()->styleSheet(), QStringLiteral("font-weight:bold;"));
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {{"DiscoverButton", "Discover Controllers"},
                   {"AddIPButton", "Add IP Address"},
                   {"SaveSystemFileButton", "Save System File"},
                   {"LoadSystemFileButton", "Load System File"}};
    for (const auto& button : buttons)
        EXPECT_EQ(child<QPushButton>(button.name)->text(), QLatin1String(button.text));
    auto* edit = child<QLineEdit>("IPEdit");
    EXPECT_EQ(edit->inputMask(), QStringLiteral("000.000.000.000"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("192.168.100.20"));
    EXPECT_NE(edit->validator(), nullptr);
    // Confined to loopback, the field starts there.
    EXPECT_EQ(edit->text(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(view()->isHeaderHidden() == false);
    EXPECT_EQ(view()->selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_FALSE(view()->rootIsDecorated());
    EXPECT_FALSE(view()->itemsExpandable());
    EXPECT_EQ(view()->model(), window.model());
    EXPECT_EQ(child<QStackedWidget>("DiscoverProgressStack")->currentIndex(), 0);
    // Just the value before the first run: a discovery run sets the maximum to 6 and a probe sets
    // it to 10.
    EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->maximum(), 255);
    // With no row selected OK alone is off. The button box around it stays enabled, and is
    // disabled as a whole only during a run.
    EXPECT_FALSE(ok()->isEnabled());
    EXPECT_TRUE(child<QDialogButtonBox>("buttonBox")->isEnabled());
}

TEST_F(DialogTest, WithoutDiscoveryOnlyFilesAreOffered)
{
    // Both backends withdraw their offer before the dialog is constructed, so its buttons are
    // checked as they come up.
    nx->offered = false;
    loop->offered = false;
    dialog = std::make_unique<DiscoverDialog>(window.system(), window.model(), &window, &window, engine);
    dialog->show();
    Settle();
    EXPECT_FALSE(child<QPushButton>("DiscoverButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("AddIPButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("DiscoverButton")->toolTip().isEmpty());
    EXPECT_TRUE(child<QPushButton>("LoadSystemFileButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("SaveSystemFileButton")->isEnabled());
}

TEST_F(DialogTest, OkFollowsTheSelection)
{
    AddDevice("nx-a", "127.0.0.2", 1);
    AddDevice("nx-b", "127.0.0.3", 2);
    Open();
    EXPECT_FALSE(ok()->isEnabled());
    // The selection goes through {0}, {0, 1}, {1}, {} and {1}; OK is on whenever at least one row
    // is left in it.
    ClickRow(0);
    EXPECT_TRUE(ok()->isEnabled());
    ClickRow(1);
    EXPECT_TRUE(ok()->isEnabled());
    // A click takes a row out again.
    ClickRow(0);
    ClickRow(1);
    EXPECT_FALSE(ok()->isEnabled());
    ClickRow(1);
    // A reset of the tree drops the selection, and OK with it.
    window.model()->SystemUpdated();
    EXPECT_FALSE(ok()->isEnabled());
}

TEST_F(DialogTest, DoubleClickRunsThatRowAlone)
{
    NXDevice* first = AddDevice("nx-a", "127.0.0.2", 1);
    NXDevice* second = AddDevice("nx-b", "127.0.0.3", 2);
    // The first device is scripted to succeed as well, so only its empty call list can show that
    // the run left it out.
    nx->answers[first->address] = {VRX_SUCCESS, "<system/>", ""};
    nx->answers[second->address] = {VRX_SUCCESS, "<system/>", ""};
    // Its old sub-devices go on a pool thread: the tree shows nothing meanwhile.
    GiveLoopWithBoard(second);
    // Atomic because the model signals and the announce callback may come on different threads.
    std::atomic<bool> inReset{false};
    std::atomic<bool> readWhileChanging{false};
    QObject::connect(window.model(), &QAbstractItemModel::modelAboutToBeReset, [&] { inReset = true; });
    QObject::connect(window.model(), &QAbstractItemModel::modelReset, [&] { inReset = false; });
    // Latches: one announce outside the span from modelAboutToBeReset to modelReset makes it true
    // for good. Staying false to the end therefore means that the tree was closed to readers at
    // each announce.
    nx->onAnnounce = [&] { readWhileChanging = readWhileChanging || !inReset; };
    Open();
    // Row 0 is selected beforehand, so a run over the selection would take it in; the double click
    // on row 1 must not.
    ClickRow(0);
    bool accepted = false;
    QObject::connect(dialog.get(), &QDialog::accepted, [&] { accepted = true; });
    const QModelIndex index = view()->model()->index(1, 0);
    // A double click is a press and release, then the second press.
    const QPoint at = view()->visualRect(index).center();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitFor([&] { return accepted; }));
    EXPECT_TRUE(first->calls.empty());
    // "announce own" is what FakeNX notes when it gets no system node. The exact list also proves
    // the order, and that neither step ran twice.
    EXPECT_EQ(second->calls, (std::vector<std::string>{"announce own", "discover"}));
    // Left out of the run, left out of the start.
    EXPECT_FALSE(first->isEnabled());
    EXPECT_TRUE(second->isEnabled());
    // One, although GiveLoopWithBoard ran twice for this device, above and again in
    // FakeNX::Discover: the earlier loop does not pile up.
    EXPECT_EQ(second->GetPresentSubDevices().size(), 1u);
    // The tree shows what was found.
    EXPECT_EQ(window.model()->rowCount(window.model()->index(1, 0)), 1);
    EXPECT_FALSE(readWhileChanging);
    EXPECT_FALSE(inReset);
}

TEST_F(DialogTest, FailedSubDeviceDiscoveriesAreListedBeforeTheDialogCloses)
{
    NXDevice* good = AddDevice("nx-good", "127.0.0.2", 1);
    AddDevice("nx-silent", "127.0.0.3", 2);
    nx->answers[good->address] = {VRX_SUCCESS, "<system/>", ""};
    (*pinger.answers)["127.0.0.3"] = Tracebench::PingResult::NoAnswer;
    // A plain Device is neither an NXDevice nor a Controller, so both doubles disown it, and the
    // run is expected to list it as failed.
    auto* bootLoader = new ShellTest::Device("R19 Recovery", R19_DEVICE, 0);
    window.model()->AddLoop(bootLoader);
    Open();
    for (int row : {0, 1, 2})
        ClickRow(row);
    bool accepted = false;
    QObject::connect(dialog.get(), &QDialog::accepted, [&] { accepted = true; });
    QTest::mouseClick(ok(), Qt::LeftButton);
    // Checked with no wait after the click: the format and the disabled buttons must be set before
    // the click handler returns. %p is the progress bar's own placeholder for the percentage.
    EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->format(), QStringLiteral("Looking for Devices %p%"));
    EXPECT_FALSE(child<QDialogButtonBox>("buttonBox")->isEnabled());
    QMessageBox* box = Warning();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Discover Subdevices"));
    EXPECT_TRUE(box->text().contains(QStringLiteral("nx-silent")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("R19 Recovery")));
    EXPECT_FALSE(box->text().contains(QStringLiteral("nx-good")));
    EXPECT_FALSE(accepted);
    // One step for each of the three selected rows, failed ones included.
    EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->value(), 3);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(WaitFor([&] { return accepted; }));
    // Names come in the order of the rows, without nx-good, and can still be read after the dialog
    // has been accepted.
    EXPECT_EQ(dialog->failedObjects(), (QStringList{QStringLiteral("nx-silent"), QStringLiteral("R19 Recovery")}));
}

TEST_F(DialogTest, StopBeforeSubDeviceDiscoveryRunsOffTheWindowThread)
{
    // Remembers where it was stopped.
    struct StoppedSomewhere : Controller {
        using Controller::Controller;
        bool Shutdown() override
        {
            // Only a stop that finds the controller running counts. A later Shutdown of the
            // stopped object, on whatever thread, must not overwrite the id.
            if (isRunning())
                stoppedOn = std::this_thread::get_id();
            return Controller::Shutdown();
        }
        std::thread::id stoppedOn;
    };
    auto* controller = new StoppedSomewhere("lc", Address("127.0.0.10"), 100);
    window.model()->AddLoop(controller);
    // No update host is needed for a controller.
    VRXSystem::SetRPCHost(nullptr);
    // The controller has to be running before the dialog starts its work, or Shutdown would leave
    // stoppedOn at its default value.
    ASSERT_TRUE(window.system()->StartSystem());
    Open();
    ClickRow(0);
    bool accepted = false;
    QObject::connect(dialog.get(), &QDialog::accepted, [&] { accepted = true; });
    QTest::mouseClick(ok(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return accepted; }));
    // A default id means that it was never stopped while running. Without this check the next line
    // would pass for that case too.
    EXPECT_NE(controller->stoppedOn, std::thread::id());
    EXPECT_NE(controller->stoppedOn, std::this_thread::get_id());
    // Each entry is on or off followed by the rate and the second argument: fast updates are
    // switched off once and then on again with rate 5.
    EXPECT_EQ(loop->fastUpdates, (std::vector<std::string>{"off 0 4", "on 5 4"}));
}

TEST_F(DialogTest, DiscoveryRunReplacesTheSystemAndSavesOnlyWhatItFound)
{
    const QString file = window.systemFilePath();
    // Serves as the earlier file on disk, whose bytes must turn up unchanged in the backup. The
    // model holds a different old device, so the two cannot be mixed up.
    const QByteArray previous("<system><hosts/><loopcontrollers><loopcontroller type='R22' name='old'/>"
                              "</loopcontrollers></system>\n");
    ASSERT_TRUE(ShellTest::WriteFile(file, previous));
    AddDevice("old-device", "127.0.0.40", 9);
    ASSERT_TRUE(window.model()->rowCount() == 1);
    // One announce reply with code 0 and one lock reply, which should make two rows, the Ethernet
    // device first.
    nx->replies = {{0, FakeNX::Document({FakeNX::Element("Q77", "q77-new", "127.0.0.2", 1)})}};
    loop->replies = {{"127.0.0.10", "lc-new"}};
    Open();

    QTest::mouseClick(child<QPushButton>("DiscoverButton"), Qt::LeftButton);
    EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->format(), QStringLiteral("Looking for Loop Controllers %p%"));
    EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->maximum(), 6);
    EXPECT_EQ(child<QStackedWidget>("DiscoverProgressStack")->currentIndex(), 1);
    EXPECT_FALSE(child<QLineEdit>("IPEdit")->isEnabled());
    // Waits for both, the end of the run and the return of the stack from the progress page 1 to
    // page 0.
    ASSERT_TRUE(WaitFor([&] { return !dialog->busy() && child<QStackedWidget>("DiscoverProgressStack")->currentIndex() == 0; }));
    EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->value(), 6);
    ASSERT_EQ(window.model()->rowCount(), 2);
    EXPECT_EQ(window.model()->index(0, 1).data().toString(), QStringLiteral("q77-new"));
    EXPECT_EQ(window.model()->index(1, 1).data().toString(), QStringLiteral("lc-new"));
    EXPECT_TRUE(child<QLineEdit>("IPEdit")->isEnabled());
    // Saved in the background; the file as it was stays beside it.
    ASSERT_TRUE(WaitFor([&] { return ShellTest::ReadFile(file).contains("name=\"q77-new\""); }));
    EXPECT_EQ(ShellTest::ReadFile(file + QStringLiteral(".bak")), previous);

    // A run that does not go through writes nothing.
    QFile::remove(file + QStringLiteral(".bak"));
    const QByteArray saved = ShellTest::ReadFile(file);
    // The lock query now fails, and the bar is expected to stop at 3 of its 6 steps.
    loop->lockQueryAllWorks = false;
    QTest::mouseClick(child<QPushButton>("DiscoverButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialog->busy() && child<QStackedWidget>("DiscoverProgressStack")->currentIndex() == 0; }));
    EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->value(), 3);
    // No signal tells that a save did not happen, so a background save gets 300 ms to show itself
    // before the file is compared.
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(ShellTest::ReadFile(file), saved);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".bak")));

    // Nor does a run that finds nothing; it says so.
    loop->lockQueryAllWorks = true;
    // Both queries succeed again but deliver nothing, so the run goes through all 6 steps and
    // leaves the model empty, while the file must keep the last system that was found.
    loop->replies.clear();
    nx->replies.clear();
    QTest::mouseClick(child<QPushButton>("DiscoverButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialog->busy() && child<QStackedWidget>("DiscoverProgressStack")->currentIndex() == 0; }));
    EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->value(), 6);
    EXPECT_EQ(window.model()->rowCount(), 0);
    QMessageBox* box = Warning();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Discover Devices"));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("No loop controllers or devices answered."))) << box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(ShellTest::ReadFile(file), saved);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".bak")));
}

TEST_F(DialogTest, DiscoveryRunClosesThePagesBeforeTheSystemGoes)
{
    auto* device = AddDevice("nx-open", "127.0.0.2", 1);
    window.ShowDevice(window.model()->index(0, 0));
    ASSERT_NE(window.devicePage(device), nullptr);
    Open();
    QTest::mouseClick(child<QPushButton>("DiscoverButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialog->busy(); }));
    // After the run the pointer serves only as a key for the lookup. The model has been emptied,
    // so it must not be dereferenced.
    EXPECT_EQ(window.deviceWindow(device), nullptr);
    EXPECT_EQ(window.model()->rowCount(), 0);
}

TEST_F(DialogTest, AddingByAddress)
{
    // The cases run in order on one dialog and one set of doubles, so whatever a case scripts or
    // adds is still there for those after it. A null warning means that no box is expected, a null
    // added that no new row is checked.
    const struct Case {
        const char* label;
        const char* typed;
        std::function<void(DialogTest*)> arrange;
        const char* warning;
        const char* added;
        // The address probed, when it is not written as typed; null: none.
        const char* probed = "";
    } cases[] = {
        {"a controller", "127.0.0.20", [](DialogTest* t) { t->loop->lockNames["127.0.0.20"] = "lab-r22"; }, nullptr,
         "lab-r22"},
        {"nobody there", "127.0.0.21",
         [](DialogTest* t) { (*t->pinger.answers)["127.0.0.21"] = Tracebench::PingResult::NoAnswer; },
         "No device present at 127.0.0.21", nullptr},
        {"outside the networks", "10.0.0.5", nullptr,
         "10.0.0.5 lies outside the networks discovery is confined to (127.0.0.1/8).", nullptr},
        // What a device says is shown as it said it.
        {"a device answering with markup", "127.0.0.22",
         [](DialogTest* t) {
             // The lock query on port 101 times out for this address, so the text expected comes
             // from the probe answer of FakeNX, whose error is a timeout by default.
             t->loop->silent.insert("127.0.0.22:101");
             t->nx->probeAnswer.message = "<b>busy</b> &amp; <i>locked</i>";
         },
         "Error getting device information from 127.0.0.22: <b>busy</b> &amp; <i>locked</i>", nullptr},
        // Parts are decimal, as the field shows them: "020" is not octal 16.
        {"leading zeros", "127.000.000.020", [](DialogTest* t) { t->loop->lockNames["127.0.0.20"] = "lab-r22"; },
         nullptr, "lab-r22", "127.0.0.20"},
        {"an address not typed to its end", "127.0.0.", nullptr, "\"127.0.0.\" is not a dotted IPv4 address.",
         nullptr, nullptr},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each case, so the checks at the end of the loop judge the pings of this one
        // alone.
        pinger.targets->clear();
        if (c.arrange)
            c.arrange(this);
        auto* edit = child<QLineEdit>("IPEdit");
        edit->setText(QLatin1String(c.typed));
        QTest::mouseClick(child<QPushButton>("AddIPButton"), Qt::LeftButton);
        if (c.probed) {
            EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->format(),
                      QStringLiteral("Probing %1 %p%").arg(QLatin1String(*c.probed ? c.probed : c.typed)));
            EXPECT_EQ(child<QProgressBar>("DiscoverProgressBar")->maximum(), 10);
        } else {
            // A malformed address must be turned down within the click, before a run has begun.
            EXPECT_FALSE(dialog->busy());
            EXPECT_EQ(child<QStackedWidget>("DiscoverProgressStack")->currentIndex(), 0);
        }
        ASSERT_TRUE(WaitFor([&] { return !dialog->busy() && child<QStackedWidget>("DiscoverProgressStack")->currentIndex() == 0; }));
        if (c.warning) {
            QMessageBox* box = Warning();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Add IP address"));
            EXPECT_EQ(box->text(), QLatin1String(c.warning));
            // With Qt's default of AutoText a message with tags could be rendered as rich text,
            // and the <b> would vanish from view.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            box->button(QMessageBox::Ok)->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (c.added) {
            ASSERT_TRUE(WaitFor([&] { return window.model()->rowCount() > 0; }));
            // Column 1 holds the name; the last row is read because controllers of earlier cases
            // may come before it.
            EXPECT_EQ(window.model()->index(window.model()->rowCount() - 1, 1).data().toString(), QLatin1String(c.added));
        }
        for (const std::string& target : *pinger.targets)
            EXPECT_EQ(target.rfind("127.", 0), 0u) << target;
        if (!c.probed)
            EXPECT_TRUE(pinger.targets->empty());
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(DialogTest, LoadAndSaveSystemFiles)
{
    AddDevice("nx", "127.0.0.2", 1);
    Open();
    QString answer;
    // Takes the place of the file picker. It captures answer by reference, so assigning to answer
    // steers the next click, and a cleared answer counts as cancelling.
    dialog->setFileChooser([&](QWidget*, bool) { return answer; });
    bool accepted = false;
    QObject::connect(dialog.get(), &QDialog::accepted, [&] { accepted = true; });

    // Cancelled: nothing is written, nothing is loaded.
    answer.clear();
    QTest::mouseClick(child<QPushButton>("SaveSystemFileButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("LoadSystemFileButton"), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(window.systemFilePath()));
    EXPECT_EQ(window.model()->rowCount(), 1);

    // Saved where asked.
    answer = home.path(QStringLiteral("chosen.xml"));
    QTest::mouseClick(child<QPushButton>("SaveSystemFileButton"), Qt::LeftButton);
    EXPECT_TRUE(ShellTest::ReadFile(answer).contains("<loopcontrollers"));

    // A place that cannot be written says so.
    answer = home.path(QStringLiteral("no/such/folder/system.xml"));
    QTest::mouseClick(child<QPushButton>("SaveSystemFileButton"), Qt::LeftButton);
    QMessageBox* box = Warning();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Save System File"));
    EXPECT_EQ(box->text(), QStringLiteral("Error saving system file."));
    box->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A file that does not load keeps the dialog open with the warning.
    answer = home.path(QStringLiteral("broken.xml"));
    ASSERT_TRUE(ShellTest::WriteFile(answer, "<system><loopcontrollers><loopcontroller"));
    QTest::mouseClick(child<QPushButton>("LoadSystemFileButton"), Qt::LeftButton);
    box = Warning();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Add IP address"));
    // With the loader's reason, which places the fault.
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Error loading system from XML file.\n\n")))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("cannot read"))) << box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
    // Looked at after the box is closed, since dismissing the warning must not accept the dialog
    // either.
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(dialog->isVisible());

    // A good one is taken and closes the dialog.
    answer = home.path(QStringLiteral("good.xml"));
    ASSERT_TRUE(ShellTest::WriteFile(answer, "<system><hosts/><loopcontrollers/></system>"));
    QTest::mouseClick(child<QPushButton>("LoadSystemFileButton"), Qt::LeftButton);
    // No wait here: a good file is loaded and the dialog accepted before the click returns.
    EXPECT_TRUE(accepted);
}

TEST_F(DialogTest, ClosingMidRunWaitsForTheTask)
{
    std::atomic<bool> inWindow{false};
    std::atomic<bool> release{false};
    // The announce window is long; the dialog closes while it is open.
    nx->beforeReplies = [&] {
        inWindow = true;
        QElapsedTimer guard;
        guard.start();
        while (!release && guard.elapsed() < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    nx->replies = {{0, FakeNX::Document({FakeNX::Element("Q77", "q77-late", "127.0.0.2", 1)})}};
    loop->replies = {{"127.0.0.10", "lc-late"}};
    Open();
    QTest::mouseClick(child<QPushButton>("DiscoverButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return inWindow.load(); }));
    SaveShot(dialog.get(), "discover_dialog_running.png");
    // The window thread may be held in reject() until the task ends, so another thread has to do
    // the release, 200 ms later, when the close is already under way. It starts after the last
    // ASSERT, as leaving the test with a joinable thread would terminate the program.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release = true;
    });
    dialog->reject();
    releaser.join();
    EXPECT_FALSE(dialog->busy());
    dialog.reset();
    Settle();
    // The run stopped at its next step: nothing of it was handed over,
    // and nothing it made is left behind.
    EXPECT_EQ(loop->lockQueryAlls, 0);
    EXPECT_EQ(window.model()->rowCount(), 0);
    EXPECT_TRUE(NetworkDiscovery::foundDevices.empty());
}

TEST_F(DialogTest, Screenshot)
{
    AddDevice("q77-lab", "127.0.0.2", 1);
    AddDevice("r58-hall", "127.0.0.3", 2);
    window.model()->AddLoop(new Controller("east-r22", Address("127.0.0.10"), 100));
    Open();
    // The controllers are asked who holds their locks, without waiting.
    EXPECT_EQ(loop->queued, std::vector<std::string>{"east-r22"});
    ClickRow(1);
    Settle();
    SaveShot(dialog.get(), "discover_dialog.png");
}
