// The NX page's communication state machine on its own worker, against a
// played R58 whose generic side is scripted and posts to this computer:
// the start-up sequence and its failures, the watchdog, a stop request,
// and stopping a page in the middle of its start-up pause. The page's
// clock and pings are the test's.
#include "NXTestPage.h"
#include "PlayedR58.h"

#include "support/ScratchHome.h"

#include "platform/QwwLed.h"

#include "nx/R58/R58.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using FrameworkTest::CountLog;
using FrameworkTest::LogFileLines;
using FrameworkTest::TestNXPage;
using FrameworkTest::WaitForLog;
using NXTest::FakeDeviceSide;
using NXTest::Script;
using Tracebench::PingResult;
using Tracebench::VRXDeviceNXManager;

namespace {

// Replaces the page class's static ping function while it lives and puts the earlier one back on
// destruction, so no real ping goes out and one test's answer does not reach the next. Each test
// that uses it creates it before Start().
class ScopedPing {
public:
    explicit ScopedPing(PingResult answer)
        : _previous(VRXDeviceNXManager::SetPing([this](const QHostAddress& address) {
              pinged = address.toString();
              return _answer.load();
          })),
          _answer(answer)
    {
    }
    ~ScopedPing() { VRXDeviceNXManager::SetPing(_previous); }
    void Answer(PingResult answer) { _answer = answer; }
    // The address of the latest ping, written without a lock by whichever thread pings. It is read
    // only after the start-up has logged its success.
    QString pinged;

private:
    VRXDeviceNXManager::Ping _previous;
    // Atomic because a test changes it while the page's worker may be asking for it.
    std::atomic<PingResult> _answer;
};

class NXStartUp : public FrameworkTest::PlayedR58 {
protected:
    // Goes into the device information as text and into the hardware list as a number:
    // KeepPlayedDeviceListed() parses it in base 10, so the leading zeros drop out and the id is
    // 5872.
    const char* serial() const override { return "0000005872"; }
    // Hides the base's function to add one attribute, so the element ends in sn='0000005872'
    // ipmode='StaticIPv4'/>.
    std::string Information() const { return PlayedR58::Information("ipmode='StaticIPv4'"); }
    void SetUp() override
    {
        PlayedR58::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp(), so it has to
        // be checked here before nx is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        Script script;
        script.subscribeHosts = true;
        script.information = Information();
        FakeDeviceSide::SetScript(script);
        page = std::make_unique<TestNXPage>(nx);
        // Connected before any test calls Start(), so that the first device information already
        // puts the played device back in the list.
        FrameworkTest::KeepPlayedDeviceListed(page.get(), playedDevice, serial());
        page->SetTiming(&timing);
        // A pass without its pause.
        page->SetSelectedProcessSleepTime(std::chrono::milliseconds(5));
    }
    // The page goes first: its destructor stops the worker, which works on nx from the base
    // fixture.
    void TearDown() override
    {
        page.reset();
        PlayedR58::TearDown();
    }
    bool Operation(const std::string& name) const
    {
        for (const NXTest::Call& call : FakeDeviceSide::Calls()) {
            if (call.operation == name)
                return true;
        }
        return false;
    }
    // Gives the detail of the first call of that name. A call that was never made gives an empty
    // string, so a search in it fails the test as it should.
    std::string Detail(const std::string& name) const
    {
        for (const NXTest::Call& call : FakeDeviceSide::Calls()) {
            if (call.operation == name)
                return call.detail;
        }
        return std::string();
    }

    // Declared before the page, which keeps a pointer to it: members are destroyed in reverse
    // order, so the clock outlives the page.
    TestSupport::FakeTiming timing{50000};
    std::unique_ptr<TestNXPage> page;
};

} // namespace

TEST_F(NXStartUp, GoesRunningWithItsLogLinesAndBackToStartingWhenUpdatesStop)
{
    ScopedPing ping(PingResult::Answered);
    // Created before Start() so that the first signal is counted too.
    QSignalSpy information(page.get(), &Tracebench::VRXHardwareManager::DeviceInformationUpdated);
    page->show();
    ASSERT_TRUE(page->Start());
    ASSERT_TRUE(WaitForLog(page.get(), QStringLiteral("success --> transitioning to running state")))
        << LogFileLines(page.get()).join(QLatin1String(" | ")).toStdString();
    EXPECT_EQ(page->commsState(), Tracebench::Running);
    EXPECT_EQ(ping.pinged, QStringLiteral("127.0.0.1"));
    QStringList lines = FrameworkTest::LogLines(page.get());
    EXPECT_EQ(lines, QStringList({"Trying to start up comms...", "success --> transitioning to running state"}));
    ASSERT_EQ(information.count(), 1);
    EXPECT_EQ(information.at(0).at(0).toString(), QString::fromStdString(Information()));
    EXPECT_EQ(page->subscribed.load(), 1);
    // The map on change, the rest at the page's rate.
    const std::string subscribed = Detail("AddHostToUpdateList");
    EXPECT_NE(subscribed.find("124:-1"), std::string::npos) << subscribed;
    EXPECT_NE(subscribed.find("127:50"), std::string::npos) << subscribed;
    EXPECT_EQ(nx->applicationSubscriber(), page->callbackInterface());
    // Polled, because the log line alone does not prove that the lamp has changed yet.
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        return !page->topBanner()->findChild<QwwLed*>(QStringLiteral("ErrorLED"))->isChecked();
    }));

    // Updates keep the watchdog content; without them the page starts again.
    {
        NXTest::ScopedDelivery delivery(played, nx);
        // Posts again on each poll until the page has counted an update, so a single early post
        // that goes unseen does not fail the test.
        ASSERT_TRUE(TestSupport::WaitFor([&] {
            played->PostUpdate(HwLink::UpdateRates(50));
            return page->GetUpdateCount() > 0;
        }));
    }
    device.StopSystem();
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        // Each poll moves the page's clock on by 3001, two polls by 6002, so the watchdog runs out
        // without the test waiting that long.
        timing.Advance(3001);
        return page->commsState() == Tracebench::Starting;
    }, 20000));
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("No updates received for a while... transitioning back to "
                                                      "starting state")));
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        return page->topBanner()->findChild<QwwLed*>(QStringLiteral("ErrorLED"))->isChecked();
    }));
}

TEST_F(NXStartUp, ASilentDeviceIsRetriedAndNamedEachPass)
{
    ScopedPing ping(PingResult::NoAnswer);
    ASSERT_TRUE(page->Start());
    // Each failed pass logs the line once, so three of them show that the start-up repeats.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        return CountLog(page.get(), QStringLiteral("Error establishing comms: no device present at 127.0.0.1")) >= 3;
    }));
    EXPECT_EQ(page->commsState(), Tracebench::Starting);
    // The ping comes before the announce: without an answer the device is not asked for anything.
    EXPECT_FALSE(Operation("Announce"));
    // Once it answers, the start-up completes.
    ping.Answer(PingResult::Answered);
    EXPECT_TRUE(WaitForLog(page.get(), QStringLiteral("success --> transitioning to running state")));
}

TEST_F(NXStartUp, WhereNoPingIsPossibleThatIsSaidOnceAndTheStartUpGoesOn)
{
    ScopedPing ping(PingResult::CannotPing);
    Script script;
    script.subscribeHosts = true;
    script.information = Information();
    // The first Announce fails, so the start-up runs twice.
    script.code = HwLink::VRX_NOT_IN_MODE;
    FakeDeviceSide::SetScript(script);
    ASSERT_TRUE(page->Start());
    // The script may only change once the failure is logged; otherwise the first pass could
    // already succeed and the single message below would prove nothing.
    ASSERT_TRUE(WaitForLog(page.get(), QStringLiteral("Announce error -913")));
    script.code = HwLink::VRX_SUCCESS;
    FakeDeviceSide::SetScript(script);
    ASSERT_TRUE(WaitForLog(page.get(), QStringLiteral("success --> transitioning to running state")))
        << LogFileLines(page.get()).join(QLatin1String(" | ")).toStdString();
    // At least two passes have run by now, one failed and one successful, yet the message is there
    // once.
    EXPECT_EQ(CountLog(page.get(), QStringLiteral("Cannot ping from this computer")), 1);
}

TEST_F(NXStartUp, AFailedAnnounceStillEndsTheSubDeviceChange)
{
    ScopedPing ping(PingResult::Answered);
    QSignalSpy begun(page.get(), &Tracebench::DevicePage::SubDevicesBeginChange);
    QSignalSpy changed(page.get(), &Tracebench::DevicePage::SubDevicesChanged);
    Script script;
    script.code = HwLink::VRX_NOT_IN_MODE;
    FakeDeviceSide::SetScript(script);
    ASSERT_TRUE(page->Start());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return CountLog(page.get(), QStringLiteral("Announce error -913.")) >= 2; }));
    // Stopped before counting, so that the worker cannot emit one signal of a pair between the two
    // reads.
    page->Stop();
    EXPECT_GE(begun.count(), 2);
    EXPECT_EQ(begun.count(), changed.count());
    // A pass whose announce fails ends before it subscribes to updates.
    EXPECT_FALSE(Operation("AddHostToUpdateList"));
}

TEST_F(NXStartUp, AStopRequestShutsTheDeviceDownOnTheWorker)
{
    ScopedPing ping(PingResult::Answered);
    ASSERT_TRUE(page->Start());
    ASSERT_TRUE(WaitForLog(page.get(), QStringLiteral("success --> transitioning to running state")))
        << LogFileLines(page.get()).join(QLatin1String(" | ")).toStdString();
    // Only hands the request over; the worker carries it out, so the state is polled.
    page->ChangeState(Tracebench::StopRequested);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return page->commsState() == Tracebench::Stopped; }));
    ASSERT_TRUE(WaitForLog(page.get(), QStringLiteral("Stopped comms.")));
    EXPECT_TRUE(Operation("RemoveHostFromUpdateList"));
    EXPECT_FALSE(nx->isRunning());
    EXPECT_EQ(nx->applicationSubscriber(), nullptr);
    // An unknown state is a stop request.
    page->ChangeState(Tracebench::VRXHardwareManagerFunctionalStates(9));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return page->commsState() == Tracebench::Stopped; }));
}

// Needs no played side: the page only has to reach its first pause. The device and the timing are
// declared outside the loop and so outlive both pages.
TEST(NXStartUpPause, APageStoppedOrDestroyedInItsStartUpPauseEndsAtOnce)
{
    TestSupport::ScratchHome home;
    HwLink::R58 device("127.0.0.1", "bench-r58");
    TestSupport::EndlessPauses timing;
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        auto page = std::make_unique<TestNXPage>(&device);
        page->SetTiming(&timing);
        ASSERT_TRUE(page->Start());
        // Stopping before the worker is in its pause would not test the interruption.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return timing.pausing(); }));
        // Neither waits for the pause: it would never end by itself.
        if (destroy) {
            page.reset();
        } else {
            EXPECT_TRUE(page->Stop());
            // Stop() ends the worker but leaves the state as it was, unlike a StopRequested state,
            // which leads to Stopped.
            EXPECT_EQ(page->commsState(), Tracebench::Starting);
        }
    }
}

TEST(NXStartUpPause, WithoutARunningDeviceTheStartUpWaitsSilently)
{
    TestSupport::ScratchHome home;
    HwLink::R58 device("127.0.0.1", "bench-r58");
    TestSupport::FakeTiming timing;
    TestNXPage page(&device);
    page.SetTiming(&timing);
    page.SetSelectedProcessSleepTime(std::chrono::milliseconds(1));
    ASSERT_TRUE(page.Start());
    // Five pauses show that the worker keeps making passes, so the empty log is not just that of a
    // page that never ran.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return timing.pauses() >= 5; }));
    page.Stop();
    // Only the page's own stop is logged.
    ASSERT_TRUE(WaitForLog(&page, QStringLiteral("Stopped comms.")));
    // "Trying to start up comms..." is missing, which a start-up with a running device logs first.
    EXPECT_EQ(FrameworkTest::LogLines(&page), QStringList({"Stopping comms...", "Stopped comms."}));
}
