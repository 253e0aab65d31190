// The walk of a model page on the bundled demo, as the user would make it,
// on the X server the test run starts: the demo opens (normal or factory
// mode), Start System, the device's item opens its page through the
// window, the page settles, and every navigation page and banner tab is
// shot under build/screenshots/pages/<model>/ (PageWalk). Each model page
// test program has one walk test on this fixture.
#pragma once

#include "support/DemoSession.h"
#include "support/PageWalk.h"

#include "framework/DeviceTopBanner.h"
#include "framework/VRXHardwareManager.h"
#include "platform/QwwLed.h"

#include "tests/support/LoopbackTestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace TestSupport {

class DemoPageWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            if (qEnvironmentVariableIsSet("TRACEBENCH_DISPLAY"))
                FAIL() << "the test run gave an X server, but the platform is "
                       << qPrintable(QGuiApplication::platformName());
            GTEST_SKIP() << "needs an X server: run under Xvfb with DISPLAY set (scripts/test.sh starts one)";
        }
        if (!LoopbackTest::PortmapperAvailable()) {
            if (qEnvironmentVariableIsSet("TRACEBENCH_PORTMAPPER"))
                FAIL() << "the test run has a port mapper, but none answers on 127.0.0.1";
            GTEST_SKIP() << "the played devices register with the port mapper: none answers on 127.0.0.1";
        }
    }

    // Opens the demo in the mode, starts the system and opens the device's
    // page; null (with a failure) when any step does not come about.
    template <class Page>
    Page* OpenOnTheDemo(const char* device, bool factory)
    {
        const QString failure = session.Open(factory);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        if (!failure.isEmpty() || !session.StartSystem()) {
            ADD_FAILURE() << "the demo did not start";
            return nullptr;
        }
        auto* page = dynamic_cast<Page*>(session.ShowPage(QString::fromLatin1(device)));
        EXPECT_NE(page, nullptr) << device << " has no page of the expected class";
        return page;
    }

    // Waits until the page is ready, then walks it; the files saved.
    QStringList Walk(Tracebench::VRXHardwareManager* page, const QString& model, const QString& prefix,
                     const std::function<bool()>& ready)
    {
        EXPECT_TRUE(WaitFor(ready, DemoSession::kGuardMs)) << prefix.toStdString() << ": the page did not settle";
        const PageWalk walk(model);
        const QStringList files = walk.Walk(page, prefix);
        for (const QString& file : files)
            EXPECT_FALSE(file.isEmpty()) << prefix.toStdString() << ": a shot was not taken";
        return files;
    }

    DemoSession session;
};

// The walk of an NX page: it settles when communication runs, Connected is
// lit, the device's serial number shows and the rate has moved; in normal
// mode Stop System then lights Error and Start System brings it back.
class DemoNXPageWalk : public DemoPageWalk {
protected:
    template <class Page>
    void WalkNXPage(const char* device, const QString& model, const char* serial, int normalPages, int factoryPages)
    {
        for (bool factory : {false, true}) {
            SCOPED_TRACE(factory ? "factory" : "normal");
            Page* page = OpenOnTheDemo<Page>(device, factory);
            ASSERT_NE(page, nullptr);
            auto* rate = page->topBanner()->template findChild<QProgressBar*>(QStringLiteral("CommsProgressBar"));
            ASSERT_NE(rate, nullptr);
            QStringList rates;
            const QStringList files = Walk(page, model, factory ? "factory" : "normal", [&] {
                if (!rates.contains(rate->format()))
                    rates << rate->format();
                return page->commsState() == Tracebench::Running && Lamp(page, "ConnectedLED")->isChecked() &&
                       Label(page, "SerialNumberLabel") == QLatin1String(serial) && rates.size() >= 3;
            });
            EXPECT_EQ(files.size(), factory ? factoryPages : normalPages);
            std::printf("[ RATE     ] %s\n", qPrintable(rates.join(QStringLiteral(" | "))));
            EXPECT_TRUE(rates.last().startsWith(QStringLiteral("Comms "))) << rates.last().toStdString();
            // The start-up lines are in the device's log file too.
            const QByteArray log = ReadFile(session.home.dataFolder() + QLatin1Char('/') + QLatin1String(device) +
                                            QStringLiteral("_log.txt"));
            EXPECT_TRUE(log.contains("success --> transitioning to running state"));
            if (!factory) {
                ASSERT_TRUE(session.StopSystem());
                EXPECT_TRUE(WaitFor([&] { return page->commsState() == Tracebench::Starting; }, 20000));
                EXPECT_TRUE(WaitFor([&] { return Lamp(page, "ErrorLED")->isChecked(); }));
                PageWalk(model).Shot(page, QStringLiteral("normal-stopped"));
                ASSERT_TRUE(session.StartSystem());
                EXPECT_TRUE(WaitFor([&] { return page->commsState() == Tracebench::Running; }, 30000));
            }
            session.Close();
        }
    }

private:
    static QwwLed* Lamp(Tracebench::VRXHardwareManager* page, const char* name)
    {
        return page->topBanner()->findChild<QwwLed*>(QLatin1String(name));
    }
    static QString Label(QWidget* page, const char* name)
    {
        auto* label = page->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QString();
    }
};

// The walk of a board page: it settles when communication with the board
// runs and Connected is lit; then Initiate, as the user starts the board,
// and every page and tab. The log file holds the start-up.
class DemoBoardPageWalk : public DemoPageWalk {
protected:
    template <class Page>
    QStringList WalkBoardPage(const char* device, const QString& model)
    {
        Page* page = OpenOnTheDemo<Page>(device, false);
        if (!page)
            return QStringList();
        auto* connected = page->topBanner()->template findChild<QwwLed*>(QStringLiteral("ConnectedLED"));
        EXPECT_NE(connected, nullptr);
        const bool settled = WaitFor(
            [&] { return page->commsState() == Tracebench::Running && connected && connected->isChecked(); },
            DemoSession::kGuardMs);
        EXPECT_TRUE(settled) << device << ": the page did not settle; state " << int(page->commsState())
                             << ", log:\n" << page->GetLogDisplay()->toPlainText().right(1500).toStdString();
        if (auto* initiate = page->topBanner()->template findChild<QAbstractButton*>(QStringLiteral("InitiateButton")))
            QTest::mouseClick(initiate, Qt::LeftButton);
        const QStringList files = Walk(page, model, QStringLiteral("normal"), [] { return true; });
        const QByteArray log = ReadFile(session.home.dataFolder() + QLatin1Char('/') + QLatin1String(device) +
                                        QStringLiteral("_log.txt"));
        EXPECT_TRUE(log.contains("success --> transitioning to running state"));
        return files;
    }
};

} // namespace TestSupport
