// The NX page's life under load, for the sanitizer build above all: a page
// destroyed while its device posts at the fastest rate, and a thousand
// Initiate clicks while the device cannot be reached, with the page
// destroyed before its worker got through them.
#include "NXTestPage.h"
#include "PlayedR58.h"

#include "support/ScratchHome.h"

#include "nx/R58/R58.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using FrameworkTest::LogFileLines;
using FrameworkTest::TestNXPage;
using NXTest::FakeDeviceSide;
using NXTest::Script;
using Tracebench::PingResult;
using Tracebench::VRXDeviceNXManager;

namespace {

class StreamingR58 : public FrameworkTest::PlayedR58 {
protected:
    const char* serial() const override { return "0000005873"; }
    void SetUp() override
    {
        PlayedR58::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        _previousPing = VRXDeviceNXManager::SetPing([](const QHostAddress&) { return PingResult::Answered; });
        _pingSet = true;
    }
    void TearDown() override
    {
        if (_pingSet)
            VRXDeviceNXManager::SetPing(_previousPing);
        PlayedR58::TearDown();
    }

private:
    VRXDeviceNXManager::Ping _previousPing;
    bool _pingSet = false;
};

} // namespace

TEST_F(StreamingR58, APageDestroyedWhileUpdatesStreamAtOneKilohertz)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The page stops its device when it goes; the system starts it again.
        if (!nx->isRunning()) {
            pc.StopSystem();
            ASSERT_TRUE(pc.StartSystem());
        }
        Script script;
        script.subscribeHosts = true;
        script.information = Information("ipmode='StaticIPv4'");
        FakeDeviceSide::SetScript(script);
        TestSupport::FakeTiming timing;
        auto page = std::make_unique<TestNXPage>(nx);
        FrameworkTest::KeepPlayedDeviceListed(page.get(), playedDevice, serial());
        page->SetTiming(&timing);
        page->SetUpdateRate(2);
        page->show();
        ASSERT_TRUE(page->Start());
        ASSERT_TRUE(FrameworkTest::WaitForLog(page.get(), QStringLiteral("success --> transitioning to running state")));
        // The played device posts every millisecond, as fast as the page's
        // fastest rate asks, while the page refreshes and then goes.
        NXTest::ScopedDelivery delivery(played, nx);
        std::atomic<bool> posting{true};
        std::thread poster([&] {
            while (posting.load()) {
                played->PostUpdate(HwLink::UpdateRates(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const bool streamed = TestSupport::WaitFor([&] { return page->GetUpdateCount() >= 200; }, 20000);
        if (streamed) {
            std::printf("[ STREAM   ] %d updates counted, %.1f Hz\n", int(page->GetUpdateCount()),
                        double(page->commsRate()));
            // A few refreshes more with updates arriving.
            const int refreshed = page->refreshes.load();
            TestSupport::WaitFor([&] { return page->refreshes.load() >= refreshed + 5; });
        }
        page.reset();
        posting = false;
        poster.join();
        EXPECT_TRUE(streamed);
        EXPECT_EQ(nx->applicationSubscriber(), nullptr);
    }
}

TEST(NXPageLifetime, AThousandInitiateClicksWhileTheDeviceCannotBeReached)
{
    TestSupport::ScratchHome home;
    HwLink::R58 device("127.0.0.1", "unreachable-r58");
    TestSupport::FakeTiming timing;
    auto page = std::make_unique<TestNXPage>(&device);
    page->SetTiming(&timing);
    page->SetSelectedProcessSleepTime(std::chrono::milliseconds(1));
    page->show();
    ASSERT_TRUE(page->Start());
    auto* initiate = page->topBanner()->findChild<QPushButton*>(QStringLiteral("InitiateButton"));
    ASSERT_NE(initiate, nullptr);
    for (int click = 0; click < 1000; ++click)
        QTest::mouseClick(initiate, Qt::LeftButton);
    // Some are dropped by the worker, the rest go with the page.
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return LogFileLines(page.get()).filter(QStringLiteral("Initiate dropped")).size() >= 20; }));
    const QString log = page->logFilePath();
    page.reset();
    QStringList lines;
    for (const QByteArray& line : TestSupport::ReadFile(log).split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    const int dropped = lines.filter(QStringLiteral("Initiate dropped: communication is not running")).size();
    EXPECT_GE(dropped, 20);
    EXPECT_LE(dropped, 1000);
    EXPECT_TRUE(lines.filter(QStringLiteral("Initiate accepted")).isEmpty());
}

TEST_F(StreamingR58, APageDestroyedWhileItsConfigurationGoesUp)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rt.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<system><loopcontrollers><loopcontroller type='R58' name='played' ip='127.0.0.1' timeslice='1000'>"
               "<channels><channel name='setpoint' wire='analog_out_internal_2'/></channels>"
               "</loopcontroller></loopcontrollers><timeslicedatabase updateRate='10'><channel name='setpoint'/>"
               "</timeslicedatabase></system>");
    file.close();
    Script script;
    script.information = Information("ipmode='StaticIPv4'");
    // The device takes its time over every call, the configuration too.
    script.delay = std::chrono::milliseconds(200);
    FakeDeviceSide::SetScript(script);
    TestSupport::FakeTiming timing;
    auto page = std::make_unique<TestNXPage>(nx, true);
    FrameworkTest::KeepPlayedDeviceListed(page.get(), playedDevice, serial());
    page->SetTiming(&timing);
    page->show();
    ASSERT_TRUE(page->Start());
    ASSERT_TRUE(FrameworkTest::WaitForLog(page.get(), QStringLiteral("success --> transitioning to running state")));
    page->SendXMLConfiguration(path, true);
    // Gone while the worker holds the configuration and the device applies
    // it, with the views' rebuild still queued.
    ASSERT_TRUE(FakeDeviceSide::WaitForCall("ConfigureXML"));
    page.reset();
    QCoreApplication::processEvents();
}
