// The base of every device page. A page is a widget (inside a sub-window
// of the main window) and an active object at once: its worker thread runs
// one queued command per pass (ProcessMessage), then the communication
// state machine (SelectedProcess), then sleeps 100 ms.
//
// What this base holds for every page: its hardware object (not owned), the
// page shell (the banner above mainWidget(), into which the page kinds
// build their forms), the log file "<device name>_log.txt" in the data
// folder and the log view, the command-result logger, the 150 ms GUI
// refresh timer, the firmware-progress dialog with its countdown, the
// watchdog and the comms-rate and update-rate fields.
//
// Threads. The GUI thread constructs the page, runs its slots, timers and
// ProcessGUIUpdates and writes the log. The worker runs ProcessMessage,
// SelectedProcess and, in the stop-requested state, ShutdownProcess. The
// device library's threads call the page's callback interface (the page
// kinds derive from one). Worker and callback code never touch a widget:
// they emit the page's signals, which reach the GUI through queued
// connections of the page to itself, or (the worker only) wait for a call
// with RunOnGuiThread. Callbacks never wait for the GUI thread: the GUI
// thread unsubscribes the page and waits for their deliveries to end.
//
// Life cycle. The owner constructs the page (the worker does not run yet),
// calls Start() (StartUp: SpecificActiveObjectStartup on the calling
// thread, then the worker), and Stop() (Shutdown: wakes the worker from its
// pauses, joins it, then ShutdownProcess on the calling thread) before it
// deletes it. A page deleted while it runs stops itself: the most-derived
// class's destructor calls StopPage() first, so that neither the worker
// nor a callback reaches a part already destroyed.
//
// Deriving a page kind (the NX and board page bases, the recovery page):
// implement GetLogDisplay, ProcessGUIUpdates, ProcessDeviceInformation and
// the four worker hooks; log every device call with LogCommandResult; emit
// SetGlobalError(true) when communication is lost and (false) when it is up;
// make long waits with PauseWorker (it ends when the page stops); set the
// GUI-updating flag while writing the page's own widgets.
#pragma once

#include "framework/PageTiming.h"
#include "shell/DevicePage.h"

#include "core/VRXActiveObject.h"
#include "core/VRXTypes.h"

#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressDialog;

namespace Ui {
class VRXDeviceUIShell;
}

namespace Tracebench {

class DeviceTopBanner;

// The communication state of a page's worker.
enum VRXHardwareManagerFunctionalStates : int {
    Starting = 0,
    Running = 1,
    StopRequested = 2,
    Stopped = 3
};

class VRXHardwareManager : public DevicePage, public HwLink::VRXActiveObject {
    Q_OBJECT
public:
    static constexpr int kGuiRefreshMs = 150;
    static constexpr int kFirmwareRefreshMs = 200;
    static constexpr int kDefaultWatchdogMs = 3000;
    static constexpr int kDefaultUpdateRateMs = 50;

    VRXHardwareManager(HwLink::VRXHardware* device, const QString& title, QWidget* parent = nullptr);
    ~VRXHardwareManager() override;

    // ---- what a page kind supplies ----
    virtual QPlainTextEdit* GetLogDisplay() = 0;
    // With the page of the device behind which this page's device sits:
    // an Initiate accepted by an R58 or R47 counts as one for this page.
    void SetParentManager(DevicePage* parent) override;

    // Logs the result of a device call under the command's name ("Command"
    // when null or empty): "<name> accepted by device." or a red line with
    // the code and the device's text, which is escaped. Any thread; true
    // when the device accepted.
    bool LogCommandResult(const HwLink::VRX_Return& result, const char* name);
    // The line LogCommandResult logs.
    static QString CommandResultLine(const HwLink::VRX_Return& result, const char* name);
    // A device's text made safe for a log line: at most maxBytes bytes up to
    // the first NUL, every markup character as an entity.
    static QString DeviceText(const char* text, size_t maxBytes);

    DeviceTopBanner* topBanner() const;
    QWidget* mainWidget() const;

    // Milliseconds of the page's monotonic clock (wraps at 2^32).
    uint32_t GetCurrentTimeMs() const { return timing().NowMs(); }
    // {whole seconds toward zero, the rest in nanoseconds rounded}; a
    // rounded full second is carried into the seconds.
    static HwLink::TimeSpec SecondsToTimespec(double seconds);

    // The log file's name for a device name: "/" and ".." cannot leave the
    // data folder.
    static QString LogFileName(const QString& deviceName);
    QString logFilePath() const;

    // The clock and pauses of the page; set before Start (the default is
    // the real clock). Not owned; it must outlive the page.
    void SetTiming(PageTiming* timing) { _timing = timing ? timing : &RealPageTiming(); }
    const PageTiming& timing() const { return *_timing; }

    VRXHardwareManagerFunctionalStates commsState() const
    {
        return VRXHardwareManagerFunctionalStates(_commsState.load());
    }
    int watchdogTimeout() const { return _watchdogTimeout.load(); }
    int updateRate() const { return _updateRate.load(); }
    int updatePeriod() const { return _updatePeriod.load(); }
    float commsRate() const { return _commsRate; }
    bool isGUIUpdating() const { return _guiUpdating; }
    // True from StartFirmwareUpdateTimer until it ends or fails.
    bool firmwareRunning() const { return _firmwareRunning.load(); }

    // How the page shows a critical message (tests put in their own).
    using CriticalMessage = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    static CriticalMessage SetCriticalMessage(CriticalMessage show);

    // The firmware label's text with that many seconds left.
    static QString FirmwareLabelText(long long secondsLeft);

    // Starts the worker; the page's pauses run again.
    bool StartUp() override;
    // Ends the page's pauses, then stops and joins the worker.
    bool Shutdown() override;

signals:
    void AddLogMessageSig(const QString& message);
    // Communication lost (true) or up (false).
    void SetGlobalError(bool error);
    void DeviceInitiated(bool initiated);
    // Start in GetCurrentTimeMs, expected duration in seconds.
    void FirmwareUpdateStarted(ulong startMs, ulong seconds);
    void FirmwareUpdateEnded();
    void FirmwareUpdateError(const QString& text);
    void DeviceInformationUpdated(const QString& information);
    // The smoothed status rate moved by more than 15 %.
    void CommsUpdateRateChanged(float rate);

public slots:
    void AddLogMessage(const QString& message);
    void StartFirmwareUpdateTimer(ulong startMs, ulong seconds);
    void EndFirmwareUpdateTimer();
    void DisplayFirmwareUpdateError(const QString& text);
    virtual void UpdateGUIFirmwareUpdateStatus();
    virtual void ProcessGUIUpdates() = 0;
    virtual void ProcessDeviceInformation(const QString& information) = 0;

protected:
    bool StartWorker() override { return StartUp(); }
    bool StopWorker() override { return Shutdown(); }
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

    // The most-derived destructor calls it first; harmless when stopped.
    void StopPage();
    // A worker's wait that ends early when the page stops; false then.
    bool PauseWorker(std::chrono::milliseconds duration);
    bool stopping() const { return _stop.Raised(); }

    void setCommsState(VRXHardwareManagerFunctionalStates state) { _commsState.store(int(state)); }
    // For moves that must start from a given state.
    std::atomic<int>& commsStateValue() { return _commsState; }
    void setWatchdogTimeout(int milliseconds) { _watchdogTimeout.store(milliseconds); }
    void setUpdateRates(int rate, int period)
    {
        _updateRate.store(rate);
        _updatePeriod.store(period);
    }
    void setGUIUpdating(bool on) { _guiUpdating = on; }
    QTimer& guiTimer() { return _guiTimer; }

    // The watchdog on the page's clock (worker thread).
    PageWatchdog _watchdog;
    // The status rate, under the page kind's status lock.
    uint32_t _lastStatusTime = 0;
    float _commsRate = 0.0f;

private:
    void SetupConnections();
    void OpenLog();

    std::unique_ptr<QFile> _logFile;
    QTextStream _logStream;
    QProgressDialog* _firmwareDialog = nullptr;
    QLabel* _firmwareLabel = nullptr;
    uint32_t _firmwareStart = 0;
    uint32_t _firmwareDuration = 0;
    std::atomic<bool> _firmwareRunning{false};
    std::atomic<int> _watchdogTimeout{kDefaultWatchdogMs};
    std::atomic<int> _updateRate{kDefaultUpdateRateMs};
    std::atomic<int> _updatePeriod{kDefaultUpdateRateMs};
    std::atomic<int> _commsState{Starting};
    bool _guiUpdating = false;
    QTimer _guiTimer;
    QTimer _firmwareTimer;
    Ui::VRXDeviceUIShell* _shell;
    PageTiming* _timing = &RealPageTiming();
    PageStopSignal _stop;
};

} // namespace Tracebench
