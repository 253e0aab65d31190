/*
 * Gives a device page its shell, its log, its firmware countdown and the start and stop of its
 * worker. The constructor opens the log first, then connects signals and timers, then builds the
 * hidden firmware dialog. Work from other threads arrives as signals of the page to itself, and
 * the queued connections run the matching slots on the GUI thread, which alone touches the widgets
 * and the log stream. A firmware update passes through start, a periodic refresh and an end or
 * error slot, all sharing the start time, duration and running flag. StartUp and Shutdown clear
 * and raise the stop signal that PauseWorker waits on.
 */
#include "framework/VRXHardwareManager.h"

#include "ui_VRXDeviceUIShell.h"

#include "framework/DeviceTopBanner.h"

#include "hardware/VRXHardware.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace Tracebench {

using HwLink::VRX_Return;

namespace {

// A type-45 result points at a text of the library; its length is bounded
// like every device document.
constexpr size_t kStaticTextBytes = 65536;

std::mutex& CriticalMessageLock()
{
    // A function-local static is constructed on first use, so the lock exists for every caller
    // whatever the order in which global objects are set up.
    static std::mutex lock;
    return lock;
}

// Returned by reference so that SetCriticalMessage can replace it in place. Both users take
// CriticalMessageLock around their access, and new ones must too.
VRXHardwareManager::CriticalMessage& CriticalMessageHook()
{
    static VRXHardwareManager::CriticalMessage show = [](QWidget* parent, const QString& title,
                                                         const QString& text) {
        QMessageBox::critical(parent, title, text, QMessageBox::Ok);
    };
    return show;
}

} // namespace

VRXHardwareManager::VRXHardwareManager(HwLink::VRXHardware* device, const QString& title, QWidget* parent)
    : DevicePage(device, parent), _shell(new Ui::VRXDeviceUIShell)
{
    setAutoFillBackground(true);
    _shell->setupUi(this);
    _shell->topBanner->setDeviceName(title);

    OpenLog();

    _guiUpdating = true;
    SetupConnections();
    _guiUpdating = false;

    SetSelectedProcessSleepTime(sleep100Millisecond);
    ExitGracefully(true);
}

VRXHardwareManager::~VRXHardwareManager()
{
    // The page kinds stop the page in their destructors; a worker still
    // running here would call hooks that are gone, so it is only joined.
    JoinWorker();
    delete _shell;
    if (_logFile) {
        // The stream may still hold text, so it is flushed while the file is open and then
        // detached before the file closes.
        _logStream.flush();
        _logStream.setDevice(nullptr);
        _logFile->close();
    }
}

QString VRXHardwareManager::LogFileName(const QString& deviceName)
{
    // The double dots go first, then the slashes: "../a/b" becomes "_/a/b" and then "__a_b",
    // giving "__a_b_log.txt". A single dot in a name stays.
    QString name = deviceName;
    name.replace(QStringLiteral(".."), QStringLiteral("_"));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name + QStringLiteral("_log.txt");
}

QString VRXHardwareManager::logFilePath() const
{
    // Nothing here creates the folder; if it does not exist the open in OpenLog fails and the page
    // runs without a log file.
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return folder.absoluteFilePath(LogFileName(QString::fromLocal8Bit(device()->deviceName())));
}

void VRXHardwareManager::OpenLog()
{
    _logFile = std::make_unique<QFile>(logFilePath());
    // Without a file the lines still reach the log view.
    if (_logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        _logStream.setDevice(_logFile.get());
}

void VRXHardwareManager::SetupConnections()
{
    connect(&_guiTimer, &QTimer::timeout, this, &VRXHardwareManager::ProcessGUIUpdates);
    // Timeouts are delivered by the event loop, so the first one comes after the constructors have
    // returned, provided none of them runs an event loop. Until then the pure virtual
    // ProcessGUIUpdates has no implementation to call.
    _guiTimer.start(kGuiRefreshMs);
    connect(&_firmwareTimer, &QTimer::timeout, this, &VRXHardwareManager::UpdateGUIFirmwareUpdateStatus);

    // With an explicit queued connection an emit from the GUI thread is deferred as well, so a
    // slot never runs in the middle of the code that emitted. Signals emitted by one thread arrive
    // in order, which puts a firmware start before its end.
    connect(this, &VRXHardwareManager::AddLogMessageSig, this, &VRXHardwareManager::AddLogMessage,
            Qt::QueuedConnection);
    connect(this, &VRXHardwareManager::DeviceInformationUpdated, this,
            &VRXHardwareManager::ProcessDeviceInformation, Qt::QueuedConnection);
    connect(this, &VRXHardwareManager::FirmwareUpdateStarted, this,
            &VRXHardwareManager::StartFirmwareUpdateTimer, Qt::QueuedConnection);
    connect(this, &VRXHardwareManager::FirmwareUpdateEnded, this, &VRXHardwareManager::EndFirmwareUpdateTimer,
            Qt::QueuedConnection);
    connect(this, &VRXHardwareManager::FirmwareUpdateError, this,
            &VRXHardwareManager::DisplayFirmwareUpdateError, Qt::QueuedConnection);
    connect(this, &VRXHardwareManager::SetGlobalError, _shell->topBanner, &DeviceTopBanner::setError,
            Qt::QueuedConnection);

    _firmwareDialog = new QProgressDialog(this, Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    _firmwareDialog->setObjectName(QStringLiteral("FirmwareDialog"));
    _firmwareLabel = new QLabel(tr("Updating Firmware"), _firmwareDialog);
    _firmwareLabel->setStyleSheet(QStringLiteral("font-size: 14pt; margin: 8px;"));
    _firmwareLabel->setAlignment(Qt::AlignCenter);
    _firmwareDialog->setLabel(_firmwareLabel);
    _firmwareDialog->setCancelButton(nullptr);
    // With auto-close or auto-reset the dialog would vanish once the bar reached its maximum, that
    // is when the expected duration is over, even if the update is still running.
    _firmwareDialog->setAutoClose(false);
    _firmwareDialog->setAutoReset(false);
    _firmwareDialog->setMinimumDuration(1000);
    // The dialog would show itself after its minimum duration: it shows
    // only while an update runs.
    _firmwareDialog->reset();
    _firmwareDialog->hide();
}

DeviceTopBanner* VRXHardwareManager::topBanner() const
{
    return _shell->topBanner;
}

QWidget* VRXHardwareManager::mainWidget() const
{
    return _shell->mainWidget;
}

// ---- the log ----

void VRXHardwareManager::AddLogMessage(const QString& message)
{
    // The stream has a device only when OpenLog could open the file.
    if (_logStream.device()) {
        // The two-argument arg() fills both places in one pass, so a "%1" inside the message is
        // kept as text.
        _logStream << QStringLiteral("%1 %2")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")),
                               message)
                   << "\n";
        _logStream.flush();
    }
    // The view reads the message as HTML, so device text has to be escaped before it gets here.
    // The file receives the same markup as plain characters.
    if (QPlainTextEdit* view = GetLogDisplay())
        view->appendHtml(message.trimmed());
}

QString VRXHardwareManager::DeviceText(const char* text, size_t maxBytes)
{
    if (!text)
        return QString();
    // The search for the terminator stops at maxBytes, so a text without one is not read past its
    // bound. Escaping comes last and turns "a<b" into "a&lt;b".
    const size_t length = strnlen(text, maxBytes);
    return QString::fromUtf8(text, int(length)).toHtmlEscaped();
}

QString VRXHardwareManager::CommandResultLine(const VRX_Return& result, const char* name)
{
    static const QString accepted = tr("%1 accepted by device.");
    static const QString withText = tr("<font color=\"red\">%1 error %2: %3</font>");
    static const QString withoutText = tr("<font color=\"red\">%1 error %2.</font>");
    const QString command = name && *name ? QString::fromUtf8(name).toHtmlEscaped() : tr("Command");
    if (result.error == 0)
        return accepted.arg(command);
    // The text carried in the result itself goes before a text that data points at; with neither,
    // the line shows the code alone.
    if (!result.message.empty()) {
        return withText.arg(command, QString::number(result.error),
                            DeviceText(result.message.c_str(), result.message.size()));
    }
    // The type is tested before data is read as characters, because for other results data points
    // at a record, as in Q91Manager::GetCalibrations.
    if (result.type == HwLink::VRX_TEXT && result.data && *static_cast<const char*>(result.data)) {
        return withText.arg(command, QString::number(result.error),
                            DeviceText(static_cast<const char*>(result.data), kStaticTextBytes));
    }
    return withoutText.arg(command, QString::number(result.error));
}

// Emits a signal instead of writing the log, which is what lets the worker call it. The return
// value looks at the error code only; whether the call was sent at all is the caller's concern.
bool VRXHardwareManager::LogCommandResult(const VRX_Return& result, const char* name)
{
    emit AddLogMessageSig(CommandResultLine(result, name));
    return result.error == 0;
}

// ---- time ----

HwLink::TimeSpec VRXHardwareManager::SecondsToTimespec(double seconds)
{
    HwLink::TimeSpec spec;
    if (!std::isfinite(seconds))
        return spec;
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    // Truncation leaves the fraction for the nanoseconds: 1.25 gives 1 s and 250000000 ns.
    const double whole = std::trunc(seconds);
    // Tested before the conversion, since casting a double beyond the integer's range is
    // undefined. Such values saturate: 3e9 becomes 2147483647 s.
    if (whole < kLow || whole > kHigh) {
        spec.tv_sec = whole < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
        return spec;
    }
    int64_t sec = int64_t(whole);
    int64_t nsec = int64_t((seconds - whole) * 1e9 + 0.5);
    // 0.9999999996 s rounds to a full second.
    if (nsec >= 1000000000) {
        nsec -= 1000000000;
        ++sec;
    } else if (nsec <= -1000000000) {
        nsec += 1000000000;
        --sec;
    }
    if (sec > std::numeric_limits<int32_t>::max()) {
        sec = std::numeric_limits<int32_t>::max();
        nsec = 0;
    }
    spec.tv_sec = int32_t(sec);
    spec.tv_nsec = int32_t(nsec);
    return spec;
}

// ---- firmware progress ----

VRXHardwareManager::CriticalMessage VRXHardwareManager::SetCriticalMessage(CriticalMessage show)
{
    std::lock_guard<std::mutex> hold(CriticalMessageLock());
    // The old hook is returned so that a caller can put it back afterwards.
    CriticalMessage previous = CriticalMessageHook();
    CriticalMessageHook() = std::move(show);
    return previous;
}

QString VRXHardwareManager::FirmwareLabelText(long long secondsLeft)
{
    static const QString format =
        tr("Updating Firmware\n\nDO NOT TURN OFF DEVICE POWER\nDO NOT CLOSE THE TRACEBENCH\n\nTime Remaining: %1 seconds");
    return format.arg(secondsLeft);
}

void VRXHardwareManager::StartFirmwareUpdateTimer(ulong startMs, ulong seconds)
{
    _firmwareStart = uint32_t(startMs);
    // Capped at the largest int because the progress dialog's range is made of ints.
    _firmwareDuration = uint32_t(std::min<ulong>(seconds, ulong(std::numeric_limits<int>::max())));
    _firmwareDialog->setRange(0, int(_firmwareDuration));
    // Shown before the first refresh, which returns at once while the dialog is hidden.
    _firmwareDialog->show();
    _firmwareRunning.store(true);
    UpdateGUIFirmwareUpdateStatus();
    _firmwareTimer.start(kFirmwareRefreshMs);
}

void VRXHardwareManager::UpdateGUIFirmwareUpdateStatus()
{
    if (!_firmwareDialog->isVisible())
        return;
    // The unsigned 32-bit difference survives a wrap of the clock: a start at 4294967000 and a
    // reading of 704 give 1000 ms, so 1 s.
    const uint32_t elapsedSeconds = uint32_t(GetCurrentTimeMs() - _firmwareStart) / 1000;
    // Computed in a signed 64-bit type so that an overdue update stays at zero: 30 s expected and
    // 42 s elapsed leave 0, and the bar rests at 30.
    const long long remaining = std::max<long long>(0, (long long)_firmwareDuration - (long long)elapsedSeconds);
    _firmwareLabel->setText(FirmwareLabelText(remaining));
    _firmwareDialog->setValue(int(_firmwareDuration - remaining));
}

void VRXHardwareManager::EndFirmwareUpdateTimer()
{
    _firmwareDialog->reset();
    _firmwareDialog->hide();
    // The flag falls before the refresh below. That refresh is virtual: this class's version
    // returns because the dialog is hidden, while an override can see that the update is over.
    _firmwareRunning.store(false);
    UpdateGUIFirmwareUpdateStatus();
    _firmwareTimer.stop();
}

void VRXHardwareManager::DisplayFirmwareUpdateError(const QString& text)
{
    CriticalMessage show;
    {
        std::lock_guard<std::mutex> hold(CriticalMessageLock());
        show = CriticalMessageHook();
    }
    // Called on a copy with the lock released: the default box is modal and stays until the user
    // answers, and holding the lock that long would block SetCriticalMessage.
    show(this, QCoreApplication::applicationName(), text);
    EndFirmwareUpdateTimer();
}

// ---- the page's place in the system ----

void VRXHardwareManager::SetParentManager(DevicePage* parent)
{
    // The cast gives null for a null parent and for a page of another kind; both leave this page
    // unconnected.
    auto* parentPage = qobject_cast<VRXHardwareManager*>(parent);
    if (!parentPage || !parentPage->device())
        return;
    const VRXDeviceTypes type = parentPage->device()->deviceType();
    if (type != R58_DEVICE && type != R47_DEVICE)
        return;
    // Signal to signal, so the parent's value is passed on unchanged. The unique connection keeps
    // a second call with the same parent from forwarding each initiate twice.
    connect(parentPage, &VRXHardwareManager::DeviceInitiated, this, &VRXHardwareManager::DeviceInitiated,
            Qt::UniqueConnection);
}

void VRXHardwareManager::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window; the page runs on until its owner
    // stops it.
    if (auto* window = qobject_cast<QMdiSubWindow*>(parentWidget()))
        window->hide();
    event->ignore();
}

void VRXHardwareManager::changeEvent(QEvent* event)
{
    DevicePage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        _shell->retranslateUi(this);
}

// ---- the worker ----

bool VRXHardwareManager::StartUp()
{
    // Cleared before the worker starts; after an earlier stop its first pause would otherwise end
    // at once.
    _stop.Clear();
    return VRXActiveObject::StartUp();
}

bool VRXHardwareManager::Shutdown()
{
    // Raised before the base class joins the worker, which could otherwise sit out a long pause
    // first.
    _stop.Raise();
    return VRXActiveObject::Shutdown();
}

void VRXHardwareManager::StopPage()
{
    Stop();
}

bool VRXHardwareManager::PauseWorker(std::chrono::milliseconds duration)
{
    return _timing->Pause(duration, _stop);
}

} // namespace Tracebench
