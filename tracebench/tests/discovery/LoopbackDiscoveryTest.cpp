// Discovery on the device library's own classes, on loopback only: devices
// played by tracebench-sim in another process, lock units of the test's
// own, a pinger that records its targets. Runs that need the announce
// broadcast skip, saying why, where the port mapper does not forward
// remote calls.
#include "DiscoveryDoubles.h"
#include "DiscoveryTestSupport.h"

#include "shell/DiscoverDialog.h"
#include "shell/NetworkDiscovery.h"
#include "shell/Tracebench.h"
#include "shell/VRXSystemModel.h"

#include "client/ProgramStubs.h"
#include "nx/VRXDeviceNX.h"
#include "system/VRXSystem.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>

using namespace DiscoveryTest;
using Tracebench::NetworkDiscovery;
using ShellTest::WaitFor;

namespace {

// Two played devices; their serials give their ids.
const char* const kPlayed =
    "<system><loopcontrollers>"
    "<loopcontroller type='R58' name='sim-r58' ip='127.0.0.1' sn='1000005801' localhost='true'/>"
    "<loopcontroller type='R47' name='sim-r47' ip='127.0.0.1' sn='1000004702' localhost='true'/>"
    "</loopcontrollers></system>";

class LoopbackDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ShellTest::PortmapperAvailable()) {
            if (qEnvironmentVariableIsSet("TRACEBENCH_PORTMAPPER"))
                FAIL() << "the test run has a port mapper, but none answers on 127.0.0.1";
            GTEST_SKIP() << "the played devices register with the port mapper: none answers on 127.0.0.1";
        }
        networks = qgetenv("TRACEBENCH_NETWORKS");
        // Bounded windows: the run's own 5 s and 3 s are settings.
        VRXDeviceNX::setAnnounceWindow(std::chrono::milliseconds(1500));
        R22::SetLockQueryAllWindow(800);
    }
    void TearDown() override
    {
        qputenv("TRACEBENCH_NETWORKS", networks);
        VRXDeviceNX::setAnnounceWindow(std::chrono::milliseconds(VRXDeviceNX::DEFAULT_ANNOUNCE_WINDOW_MS));
        R22::SetLockQueryAllWindow(R22::kDefaultLockQueryAllWindowMs);
        R22::SetLockQueryAllPort(R22::kDefaultLockPort);
        window.reset();
        VRXSystem::SetRPCHost(nullptr);
    }

    // The window gives the system and this computer's host, as at start-up.
    void Prepare(const std::vector<LockUnits::Unit>& units)
    {
        window = std::make_unique<Tracebench::Tracebench>();
        ASSERT_TRUE(window->LoadSystemFile(window->systemFilePath()));
        lockUnits = std::make_unique<LockUnits>(units);
        ASSERT_TRUE(lockUnits->ready());
        R22::SetLockQueryAllPort(lockUnits->port());
        engine = std::make_shared<NetworkDiscovery>(Tracebench::DefaultNXDiscoveryBackend(),
                                                    Tracebench::DefaultLoopDiscoveryBackend(lockUnits->port()));
        engine->setPinger(pinger);
    }
    bool Play(const char* text)
    {
        const QString file = home.path(QStringLiteral("played.xml"));
        QString why;
        if (!ShellTest::WriteFile(file, text) || !peer.Start(file, &why)) {
            ADD_FAILURE() << why.toStdString();
            return false;
        }
        return true;
    }
    void ExpectPingsOnLoopback()
    {
        for (const std::string& target : *pinger.targets)
            EXPECT_EQ(target.rfind("127.", 0), 0u) << target;
    }
    static std::set<std::string> Names(const std::vector<std::string>& names, size_t from, size_t to)
    {
        return std::set<std::string>(names.begin() + long(std::min(from, names.size())),
                                     names.begin() + long(std::min(to, names.size())));
    }

    ShellTest::ScratchHome home;
    QByteArray networks;
    PlayedPeer peer;
    std::unique_ptr<Tracebench::Tracebench> window;
    std::unique_ptr<LockUnits> lockUnits;
    Pinger pinger;
    std::shared_ptr<NetworkDiscovery> engine;
};

} // namespace

TEST_F(LoopbackDiscovery, RunHandsOverEachDeviceAndControllerOnce)
{
    // Two networks: every device and unit answers each broadcast twice.
    qputenv("TRACEBENCH_NETWORKS", "127.0.0.1/8,127.0.0.2/8");
    Prepare({{"127.0.0.2", ""},
             {"127.0.0.3", "UNINITIALIZED"},
             {"127.0.0.4", "lab-r22", 2},
             // At the devices' address.
             {"127.0.0.1", "hosted"}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Play(kPlayed));
    if (!ShellTest::PortMapperForwardsCalls(HwLink::DEVICE_PROGRAM, HwLink::DEVICE_VERSION))
        GTEST_SKIP() << "the port mapper on 127.0.0.1 does not forward remote calls (rpcbind runs without -r), "
                        "so the announce broadcast cannot reach the played devices";

    // The played devices do answer each network's broadcast: the run below
    // gets each of them twice.
    static std::atomic<int> replies;
    replies = 0;
    ASSERT_TRUE(VRXDeviceNX::AnnounceAll(window->system(), [](VRX_Return) { ++replies; }));
    ASSERT_EQ(replies.load(), 2);

    RecordingRun run(window->system());
    EXPECT_TRUE(engine->FindLoopControllers(run));
    EXPECT_EQ(run.progress, 6);
    EXPECT_EQ(run.clears, 1);
    const std::vector<std::string> names = run.names();
    ASSERT_EQ(names.size(), 5u) << testing::PrintToString(names);
    EXPECT_EQ(Names(names, 0, 2), (std::set<std::string>{"sim-r58", "sim-r47"}));
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
              (std::vector<std::string>{"R22@127.0.0.2", "R22@127.0.0.3", "lab-r22"}));
    for (VRXHardware* found : run.found) {
        EXPECT_EQ(found->creationSource(), VRX_CREATION_APPLICATION);
        EXPECT_FALSE(found->isThisDevice());
    }
    EXPECT_EQ(lockUnits->broadcasts(), 2);
    // One answer per unit is taken, however often it answers; each was
    // then asked once more, directly, the one at the devices' address too
    // before it was left out.
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.1"})
        EXPECT_EQ(lockUnits->directQueries(address), 1) << address;
    EXPECT_TRUE(pinger.targets->empty());
}

TEST_F(LoopbackDiscovery, AddingByAddressTakesWhatAnswersThere)
{
    Prepare({{"127.0.0.5", "lab-r22"}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Play(kPlayed));

    RecordingRun run(window->system());
    // Every device the answer lists, under its own model and name.
    EXPECT_TRUE(engine->ProbeIPAddress(run, QHostAddress(QStringLiteral("127.0.0.1")))) << run.errors.join('\n').toStdString();
    EXPECT_EQ(Names(run.names(), 0, 99), (std::set<std::string>{"sim-r58", "sim-r47"}));
    for (VRXHardware* found : run.found)
        EXPECT_NE(dynamic_cast<VRXDeviceNX*>(found), nullptr);
    // A controller under the name of its lock record.
    EXPECT_TRUE(engine->ProbeIPAddress(run, QHostAddress(QStringLiteral("127.0.0.5"))));
    ASSERT_EQ(run.names().size(), 3u);
    EXPECT_EQ(run.names().back(), "lab-r22");
    EXPECT_EQ(dynamic_cast<R22*>(run.found.back())->IPAddress(), Address("127.0.0.5"));
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join('\n').toStdString();
    EXPECT_EQ(*pinger.targets, (std::vector<std::string>{"127.0.0.1", "127.0.0.5"}));
    ExpectPingsOnLoopback();
}

TEST_F(LoopbackDiscovery, WithoutAHostNothingIsAskedAndNothingWritten)
{
    Prepare({{"127.0.0.2", "lab-r22"}});
    ASSERT_FALSE(HasFatalFailure());
    // This computer has no address to be reached at.
    window->setLocalNetworkSource([] { return Tracebench::LocalNetwork(); });
    const QByteArray previous("<system><loopcontrollers/></system>\n");
    ASSERT_TRUE(ShellTest::WriteFile(window->systemFilePath(), previous));
    ASSERT_TRUE(window->LoadSystemFile(window->systemFilePath()));
    ASSERT_EQ(VRXSystem::RPCHost(), nullptr);

    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->discoverDialog() != nullptr; }));
    window->discoverDialog()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Tracebench::DiscoverDialog dialog(window->system(), window->model(), window.get(), window.get(), engine);
    dialog.show();
    DebugLines debug;
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("DiscoverButton")), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
        return !dialog.busy() && dialog.findChild<QStackedWidget*>(QStringLiteral("DiscoverProgressStack"))->currentIndex() == 0;
    }));
    EXPECT_TRUE(debug.contains(QStringLiteral("Discover error: no host set.")));
    EXPECT_EQ(dialog.findChild<QProgressBar*>(QStringLiteral("DiscoverProgressBar"))->value(), 1);
    EXPECT_EQ(window->model()->rowCount(), 0);
    EXPECT_EQ(lockUnits->broadcasts(), 0);
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(ShellTest::ReadFile(window->systemFilePath()), previous);
    EXPECT_FALSE(QFile::exists(window->systemFilePath() + QStringLiteral(".bak")));
}
