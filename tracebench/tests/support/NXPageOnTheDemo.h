// A model page on the bundled demo, in this process: the demo's window with
// its system started, and the page of one of its devices made through the
// page registry (as the window's factory makes it) with the test's clock
// and pings, then started. The model page tests derive their fixtures from
// it; the walk opens the pages through the window itself instead.
#pragma once

#include "support/DemoSession.h"
#include "support/PageTiming.h"
#include "support/QtPrinters.h"

#include "framework/DeviceTopBanner.h"
#include "framework/VRXDeviceNXManager.h"
#include "platform/QwwLed.h"
#include "platform/QwwNavigationBar.h"
#include "shell/PageRegistry.h"

#include "nx/VRXDeviceNX.h"

#include "tests/support/LoopbackTestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace TestSupport {

class NXPageOnTheDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LoopbackTest::PortmapperAvailable()) {
            if (qEnvironmentVariableIsSet("TRACEBENCH_PORTMAPPER"))
                FAIL() << "the test run has a port mapper, but none answers on 127.0.0.1";
            GTEST_SKIP() << "the played devices register with the port mapper: none answers on 127.0.0.1";
        }
        _previousPing = Tracebench::VRXDeviceNXManager::SetPing(
            [](const QHostAddress&) { return Tracebench::PingResult::Answered; });
        _pingSet = true;
        const QString failure = session.Open(factory());
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_TRUE(session.StartSystem());
    }
    void TearDown() override
    {
        ClosePage();
        session.Close();
        if (_pingSet)
            Tracebench::VRXDeviceNXManager::SetPing(_previousPing);
    }
    virtual bool factory() const { return false; }

    // The page of the named device, made by the registry and started.
    template <class Page>
    Page* OpenPage(const char* name)
    {
        HwLink::VRXHardware* device = session.Device(QString::fromLatin1(name));
        if (!device)
            return nullptr;
        const Tracebench::CreatedPage created = Tracebench::CreateDevicePage(device, factory());
        _page.reset(created.page);
        auto* page = qobject_cast<Page*>(created.page);
        if (!page)
            return nullptr;
        page->SetTiming(&timing);
        // Passes without their pause, so that the test's clock decides.
        page->SetSelectedProcessSleepTime(std::chrono::milliseconds(5));
        page->resize(1100, 700);
        page->show();
        page->Start();
        return page;
    }
    void ClosePage()
    {
        if (_page)
            _page->Stop();
        _page.reset();
    }

    // The lines of the page's log file, oldest first.
    QStringList Log() const
    {
        QStringList lines;
        auto* page = qobject_cast<Tracebench::VRXHardwareManager*>(_page.get());
        if (!page)
            return lines;
        for (const QByteArray& line : ReadFile(page->logFilePath()).split('\n')) {
            // Past the time stamp.
            if (line.size() > 24)
                lines << QString::fromUtf8(line.mid(24));
        }
        return lines;
    }
    bool WaitForLine(const QString& text, int milliseconds = 30000) const
    {
        return WaitFor([&] { return !Log().filter(text).isEmpty(); }, milliseconds);
    }
    // Moves the page's clock until the condition holds (the watchdog runs
    // on it).
    bool AdvanceUntil(const std::function<bool()>& condition, int milliseconds = 30000)
    {
        return WaitFor(
            [&] {
                timing.Advance(500);
                return condition();
            },
            milliseconds);
    }

    // What every controller page on the demo does: start-up with its log
    // lines, the played device connected and initialising, its identity on
    // Properties; Stop System sends it back to starting with Error lit,
    // Start System brings it back.
    void ExpectStartsUpAndFollowsTheSystem(Tracebench::VRXDeviceNXManager* page, const char* serial)
    {
        ASSERT_TRUE(WaitForLine(QStringLiteral("success --> transitioning to running state")));
        // The played device's events come in between.
        QStringList own;
        for (const QString& line : Log()) {
            if (!line.startsWith(QLatin1String("[From ")))
                own << line;
        }
        EXPECT_EQ(own.mid(0, 2),
                  QStringList({"Trying to start up comms...", "success --> transitioning to running state"}));
        Tracebench::DeviceTopBanner* banner = page->topBanner();
        EXPECT_TRUE(WaitFor([&] { return Lamp(banner, "ConnectedLED")->isChecked(); }));
        EXPECT_TRUE(WaitFor([&] { return Text(page, "StateLabel").startsWith(QStringLiteral("Initializing")); }))
            << Text(page, "StateLabel").toStdString();
        EXPECT_FALSE(Lamp(banner, "ErrorLED")->isChecked());
        EXPECT_TRUE(page->navigationBar()->isEnabled());
        EXPECT_TRUE(WaitFor([&] { return Text(page, "SerialNumberLabel") == QLatin1String(serial); }));
        EXPECT_EQ(Text(page, "IPAddressLabel"), QStringLiteral("127.0.0.1"));
        EXPECT_NE(Text(page, "OSFirmwareVersionLabel"), QStringLiteral("0.0.0.0"));

        ASSERT_TRUE(session.StopSystem());
        ASSERT_TRUE(AdvanceUntil([&] { return page->commsState() == Tracebench::Starting; }));
        EXPECT_TRUE(WaitForLine(QStringLiteral("No updates received for a while... transitioning back to starting state")));
        EXPECT_TRUE(WaitFor([&] { return Lamp(banner, "ErrorLED")->isChecked(); }));
        EXPECT_TRUE(WaitFor([&] { return !page->navigationBar()->isEnabled(); }));
        ASSERT_TRUE(session.StartSystem());
        EXPECT_TRUE(WaitFor(
            [&] { return Log().filter(QStringLiteral("success --> transitioning to running state")).size() == 2; },
            30000));
        EXPECT_EQ(page->commsState(), Tracebench::Running);
    }

    static QwwLed* Lamp(QWidget* owner, const char* name) { return owner->findChild<QwwLed*>(QLatin1String(name)); }
    static QString Text(QWidget* owner, const char* name)
    {
        auto* label = owner->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("(none)");
    }
    static QStringList Titles(Tracebench::VRXDeviceNXManager* page)
    {
        QStringList titles;
        for (int i = 0; i < page->navigationBar()->count(); ++i)
            titles << page->navigationBar()->pageTitle(i);
        return titles;
    }

    // The page's subscriptions on its device as (type, rate), sorted.
    static std::vector<std::pair<int, int>> Subscribed(HwLink::VRXDeviceNX* device)
    {
        std::vector<std::pair<int, int>> subscribed;
        for (const auto& entry : device->subscriptions()) {
            if (entry.hardware != device)
                continue;
            // The shell's event log subscribes the device's events itself.
            for (const HwLink::DataUpdateSubscription& item : entry.items) {
                if (item.type != HwLink::VRX_DEVICE_EVENT)
                    subscribed.emplace_back(int(item.type), int(item.rate));
            }
        }
        std::sort(subscribed.begin(), subscribed.end());
        return subscribed;
    }

    DemoSession session;
    FakeTiming timing{100000};

private:
    std::unique_ptr<Tracebench::DevicePage> _page;
    Tracebench::VRXDeviceNXManager::Ping _previousPing;
    bool _pingSet = false;
};

} // namespace TestSupport
