// The Real Time Processing page of a controller page on the bundled demo,
// as the user meets it: the demo's configuration uploaded (its tree fills),
// the demo map uploaded, armed and initiated, each tab of the page shot
// under build/screenshots/pages/<model>/. The file dialogs answer with the
// demo's files.
#pragma once

#include "support/DemoPageWalk.h"

#include "framework/VRXDeviceNXManager.h"

#include <QAbstractItemView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

namespace TestSupport {

// Answers the page's file dialogs with two stored paths, then drives a running page through its
// own buttons: configuration, map, arm, initiate. Each step waits for its trace in the tree or the
// log before the next click, and the shots come last. The dialog handlers are shared by the whole
// class of pages, so SetUp keeps the earlier ones and TearDown puts them back. The paths are read
// when a dialog asks, so they can be set after SetUp but must be there before WalkRTP clicks.
class DemoRTPWalk : public DemoPageWalk {
protected:
    void SetUp() override
    {
        DemoPageWalk::SetUp();
        Tracebench::VRXDeviceNXManager::Dialogs dialogs;
        dialogs.openFile = [this](QWidget*, const QString& caption, const QString&, const QString&) {
            // The caption alone tells the two questions apart: one with "XML" in it gets the
            // configuration, any other gets the map.
            return caption.contains(QLatin1String("XML")) ? configuration : map;
        };
        _previous = Tracebench::VRXDeviceNXManager::SetDialogs(dialogs);
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture, so it is taken out before the fixture goes
        // away.
        Tracebench::VRXDeviceNXManager::SetDialogs(_previous);
        DemoPageWalk::TearDown();
    }

    static bool LogHas(Tracebench::VRXDeviceNXManager* page, const QString& text)
    {
        return page->GetLogDisplay()->toPlainText().contains(text);
    }
    static void Click(QWidget* page, const char* name)
    {
        auto* button = page->findChild<QPushButton*>(QLatin1String(name));
        // A fatal assertion leaves only this function; the caller carries on with its next step.
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // Uploads the configuration (and the map, when there is one) and shoots
    // every tab; the files saved.
    QStringList WalkRTP(Tracebench::VRXDeviceNXManager* page, const QString& model)
    {
        QStringList files;
        EXPECT_TRUE(WaitFor([&] { return page->commsState() == Tracebench::Running; }, DemoSession::kGuardMs));
        page->navigationBar()->setCurrentWidget(page->rtpPage());
        Click(page, "UploadConfigurationButton");
        auto* tree = page->findChild<QTreeView*>(QStringLiteral("RTConfigurationView"));
        // The tree is tested inside the condition, so a missing view or model ends as a timeout
        // with the log printed, not as a null access.
        EXPECT_TRUE(WaitFor([&] { return tree && tree->model() && tree->model()->rowCount() > 0; }, 20000))
            << page->GetLogDisplay()->toPlainText().toStdString();
        EXPECT_TRUE(WaitFor([&] { return LogHas(page, QStringLiteral("ConfigureXML accepted by device.")); }, 20000));
        if (!map.isEmpty()) {
            Click(page, "UploadMapButton");
            EXPECT_TRUE(WaitFor([&] { return LogHas(page, QStringLiteral("UploadMap accepted by device.")); }, 20000))
                << page->GetLogDisplay()->toPlainText().toStdString();
            Click(page, "ArmMapButton");
            EXPECT_TRUE(WaitFor([&] { return LogHas(page, QStringLiteral("ArmMap")); }, 20000));
            Click(page, "InitiateMapButton");
            EXPECT_TRUE(WaitFor([&] { return LogHas(page, QStringLiteral("InitiateMap")); }, 20000));
        }
        const PageWalk walk(model);
        auto* outer = page->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        auto* inner = page->findChild<QTabWidget*>(QStringLiteral("tabWidget_2"));
        EXPECT_TRUE(outer && inner);
        // ASSERT macros need a void function, so the missing widget is reported above and the
        // return is written out.
        if (!outer || !inner)
            return files;
        int step = 0;
        outer->setCurrentIndex(0);
        for (int index = 0; index < inner->count(); ++index) {
            // Hidden tabs are passed over before the step is raised, so the shot numbers stay
            // without gaps.
            if (!inner->isTabVisible(index))
                continue;
            inner->setCurrentIndex(index);
            files << walk.Shot(page, PageWalk::Name(QStringLiteral("rtp"), ++step, inner->tabText(index)));
        }
        // Starts at 1 because outer tab 0 was shot through its inner tabs. The step runs on: after
        // three visible inner tabs the first shot here is number 04.
        for (int index = 1; index < outer->count(); ++index) {
            outer->setCurrentIndex(index);
            files << walk.Shot(page, PageWalk::Name(QStringLiteral("rtp"), ++step, outer->tabText(index)));
        }
        outer->setCurrentIndex(0);
        for (const QString& file : files)
            EXPECT_FALSE(file.isEmpty()) << "a shot was not taken";
        return files;
    }

    QString configuration;
    // When empty, WalkRTP leaves out the upload, arm and initiate steps.
    QString map;

private:
    Tracebench::VRXDeviceNXManager::Dialogs _previous;
};

} // namespace TestSupport
