// Doubles of the page framework's tests: the smallest concrete page on the
// page base and reads of a page's log (the clocks are in support/).
#pragma once

#include "support/EventLoopAndFiles.h"
#include "support/PageTiming.h"
#include "support/QtPrinters.h"

#include "framework/VRXHardwareManager.h"

#include <QPlainTextEdit>
#include <QStringList>

#include <atomic>
#include <thread>

namespace FrameworkTest {

using TestSupport::FakeTiming;

// The page base with a log view and worker hooks that do nothing.
class TestPage : public Tracebench::VRXHardwareManager {
public:
    TestPage(HwLink::VRXHardware* device, const QString& title = QStringLiteral("Test Page"))
        : VRXHardwareManager(device, title), _log(new QPlainTextEdit(mainWidget()))
    {
    }
    ~TestPage() override { StopPage(); }

    QPlainTextEdit* GetLogDisplay() override { return _log; }
    void ProcessGUIUpdates() override {}
    void ProcessDeviceInformation(const QString&) override {}
    void ProcessMessage(HwLink::VRXQueueMessage* message) override { delete message; }
    void SelectedProcess() override {}
    bool SpecificActiveObjectStartup() override { return true; }
    bool ShutdownProcess() override { return true; }

    using VRXHardwareManager::PauseWorker;

private:
    QPlainTextEdit* _log;
};

// The lines of a page's log view, oldest first.
inline QStringList LogLines(Tracebench::VRXHardwareManager* page)
{
    return page->GetLogDisplay()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits until a line of the log view holds the text.
inline bool WaitForLog(Tracebench::VRXHardwareManager* page, const QString& text, int milliseconds = 20000)
{
    return TestSupport::WaitFor([&] { return LogLines(page).filter(text).size() > 0; }, milliseconds);
}

inline int CountLog(Tracebench::VRXHardwareManager* page, const QString& text)
{
    return LogLines(page).filter(text).size();
}

} // namespace FrameworkTest
