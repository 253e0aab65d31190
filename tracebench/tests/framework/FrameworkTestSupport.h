// Doubles of the page framework's tests: a clock whose pauses pass at once,
// the smallest concrete page on the page base, and reads of a page's log.
#pragma once

#include "support/EventLoopAndFiles.h"
#include "support/QtPrinters.h"

#include "framework/PageTiming.h"
#include "framework/VRXHardwareManager.h"

#include <QPlainTextEdit>
#include <QStringList>

#include <atomic>
#include <thread>

namespace FrameworkTest {

// Time moves only when a page pauses or the test says so; a pause returns
// at once (after a yield, or after the real pause the test set, which lets
// the device side answer meanwhile), unless the page stops.
class FakeTiming : public Tracebench::PageTiming {
public:
    explicit FakeTiming(uint32_t start = 1000) : _now(start) {}
    uint32_t NowMs() const override { return _now.load(); }
    bool Pause(std::chrono::milliseconds duration, Tracebench::PageStopSignal& stop) override
    {
        _now += uint32_t(duration.count());
        const int real = _realPauseMs.load();
        if (real > 0)
            return !stop.WaitFor(std::chrono::milliseconds(real));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !stop.Raised();
    }
    void Advance(uint32_t milliseconds) { _now += milliseconds; }
    void Set(uint32_t milliseconds) { _now = milliseconds; }
    void SetRealPause(int milliseconds) { _realPauseMs = milliseconds; }

private:
    std::atomic<uint32_t> _now;
    std::atomic<int> _realPauseMs{0};
};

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
