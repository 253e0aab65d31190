/*
 * Runs the page of one board. A worker steps through the states in SelectedProcess: a starting
 * pass connects the device above the board and then the board itself, running passes request data
 * and watch that updates keep coming, and a stop undoes the registrations. Buttons queue messages
 * for the worker, except Abort, which goes straight to the board. Status records are stored under
 * a lock and drawn later by UpdateGUI. A firmware upload runs in the worker, which polls a shared
 * outcome that the upload's completion fills in.
 */
#include "framework/VRXBoardManager.h"

#include "ui_PropertiesPage.h"
#include "ui_VRXDeviceMainUI.h"

#include "framework/DeviceTopBanner.h"

#include "boards/VRXBoard.h"
#include "core/VRXApplication.h"
#include "core/VRXQueueMessage.h"
#include "loops/R22/R22.h"
#include "loops/VRXLoopController.h"
#include "nx/VRXDeviceNX.h"
#include "platform/XMLNode.h"
#include "system/VRXSystem.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QHostAddress>
#include <QIcon>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QThread>
#include <QXmlQuery>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Tracebench {

using HwLink::DeviceStatus;
using HwLink::VRX_Return;
using HwLink::VRXBoard;
using HwLink::VRXHardware;
using HwLink::VRXQueueMessage;

namespace {

// Stands in the outcome until the completion arrives; RunUpload turns a wait that ends with it
// into VRX_TIMEOUT.
constexpr HwLink::VRX_Error kUploadPending = 12;

// One board firmware upload at a time in the whole program; a page that
// finds it taken does not wait.
std::mutex& UploadLock()
{
    static std::mutex lock;
    return lock;
}

// The outcome of the running upload. The completion of an upload writes
// it only while that upload is the running one, so a completion that
// comes after its page stopped waiting cannot finish a later upload.
struct UploadOutcome {
    // The completion can arrive while RunUpload still holds UploadLock, so the outcome has a lock
    // of its own, held just for each short access.
    std::mutex lock;
    const VRXHardware* board = nullptr; // null: no upload waits
    HwLink::VRX_Error status = 0;
};

UploadOutcome& CurrentUpload()
{
    static UploadOutcome outcome;
    return outcome;
}

// Has to run before the upload is handed to the board. A completion that came first would find no
// board registered and be dropped, and the wait would then run into its time-out.
void BeginUploadOutcome(const VRXHardware* board)
{
    UploadOutcome& upload = CurrentUpload();
    std::lock_guard<std::mutex> hold(upload.lock);
    upload.board = board;
    upload.status = kUploadPending;
}

HwLink::VRX_Error UploadStatus()
{
    UploadOutcome& upload = CurrentUpload();
    std::lock_guard<std::mutex> hold(upload.lock);
    return upload.status;
}

void EndUploadOutcome()
{
    UploadOutcome& upload = CurrentUpload();
    std::lock_guard<std::mutex> hold(upload.lock);
    // The status stays as it is; the null board alone makes UploadCompleted ignore what comes
    // later.
    upload.board = nullptr;
}

// The hardware object two levels up: the device the board's loop hangs on.
VRXHardware* GrandparentOf(const VRXHardware* board)
{
    // A missing board, loop or device gives null, so callers need to test only the result.
    VRXHardware* loop = board ? board->parent() : nullptr;
    return loop ? loop->parent() : nullptr;
}

// Evaluates one query of the board's element to a list of strings.
QStringList EvaluateBoardQuery(const QString& query, QBuffer* document, const QString& lcName,
                               const QString& lcAddress, int loopNumber, int address, bool* valid)
{
    QXmlQuery xquery;
    // The values are bound before setQuery because the query is compiled there and uses the name,
    // address and number variables without declaring them. Binding also keeps a device name with
    // quotes in it plain data instead of query text.
    xquery.bindVariable(QStringLiteral("inputDocument"), document);
    xquery.bindVariable(QStringLiteral("lcName"), QVariant(lcName));
    xquery.bindVariable(QStringLiteral("lcAddress"), QVariant(lcAddress));
    xquery.bindVariable(QStringLiteral("loopNumber"), QVariant(loopNumber));
    xquery.bindVariable(QStringLiteral("address"), QVariant(address));
    xquery.setQuery(query);
    *valid = xquery.isValid();
    QStringList results;
    if (*valid) {
        // The queries for one board share this buffer, and an earlier one may have left it at its
        // end.
        document->seek(0);
        // A failed evaluation gives an empty list while valid stays true, so the caller skips that
        // one label and goes on with the next query.
        if (!xquery.evaluateTo(&results))
            results.clear();
    }
    return results;
}

} // namespace

// Holds all that differs between the two uploads, so that ChooseAndQueueUpload and RunUpload serve
// both. The texts are stored untranslated and go through Tr at each use.
struct VRXBoardManager::UploadKind {
    uint32_t command;
    bool fpga;
    unsigned long seconds; // expected duration for the progress dialog
    int waits;             // polls of kUploadPollMs before the time-out
    const char* start;
    const char* errorPrefix;
    const char* success;
    const char* timeout;
    const char* dialogTitle;
    const char* filter;
    const char* confirmTitle;
    const char* confirmText;
};

namespace {

// Has to equal the context given to QT_TRANSLATE_NOOP in the upload tables, or their translations
// are not found.
const char* const kBoardManagerContext = "Tracebench::VRXBoardManager";

QString Tr(const char* text)
{
    return QCoreApplication::translate(kBoardManagerContext, text);
}

} // namespace

// A device that is no VRXBoard leaves _board null. The starting pass then returns early each time,
// so the page stays in Starting and does not reach RunningPass, which uses the board untested.
VRXBoardManager::VRXBoardManager(VRXHardware* device, const QString& title, QWidget* parent)
    : VRXHardwareManager(device, title, parent),
      _board(dynamic_cast<VRXBoard*>(device)),
      _mainForm(new Ui::VRXDeviceMainUI),
      _propertiesForm(new Ui::PropertiesPage)
{
    // The main form creates the page that the properties form is laid into, so it is set up first.
    _mainForm->setupUi(mainWidget());
    _propertiesForm->setupUi(_mainForm->propertiesPage);

    setGUIUpdating(true);
    InitializeWidgets();
    setGUIUpdating(false);
}

VRXBoardManager::~VRXBoardManager()
{
    // A page kind deleted while it runs stops itself first; this is the
    // last chance before the forms go.
    StopPage();
    // Covers a registration that ShutdownProcess did not take back. Another subscriber that has
    // taken the place since then keeps it.
    if (_board && _subscribed && _board->applicationSubscriber() == _subscribed)
        _board->setApplicationSubscriber(nullptr);
    delete _propertiesForm;
    delete _mainForm;
}

void VRXBoardManager::InitializeWidgets()
{
    // Queued connections, so that a signal emitted by the worker runs its slot on the page's own
    // thread, where widgets may be touched.
    connect(this, &VRXHardwareManager::SetGlobalError, this, &VRXBoardManager::SetGlobalErrorDisableScreens,
            Qt::QueuedConnection);
    connect(this, &VRXHardwareManager::DeviceInitiated, this, &VRXBoardManager::ClearData, Qt::QueuedConnection);
    connect(this, &VRXBoardManager::SetConfigurationSent, this, &VRXBoardManager::AutoInitiate,
            Qt::QueuedConnection);

    connect(_mainForm->ClearLogButton, &QToolButton::clicked, _mainForm->LogDisplay, &QPlainTextEdit::clear);
    _mainForm->ClearLastErrorButton->setEnabled(false);
    connect(_propertiesForm->ApplicationUpdateButton, &QPushButton::clicked, this,
            &VRXBoardManager::UploadApplicationFile);
    connect(_propertiesForm->FPGAUpdateButton, &QPushButton::clicked, this,
            &VRXBoardManager::UploadFPGAFirmwareFile);
    connect(topBanner(), &DeviceTopBanner::InitiateClicked, this, &VRXBoardManager::SendInitiate);
    connect(topBanner(), &DeviceTopBanner::AbortClicked, this, &VRXBoardManager::SendAbort);

    _mainForm->ClearLogButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear-list")));
    _mainForm->ClearLastErrorButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear-locationbar-rtl")));
}

void VRXBoardManager::changeEvent(QEvent* event)
{
    VRXHardwareManager::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        _mainForm->retranslateUi(mainWidget());
        _propertiesForm->retranslateUi(_mainForm->propertiesPage);
    }
}

QWidget* VRXBoardManager::AddPage(int index, const QString& title)
{
    // The navigation bar is the parent and deletes the page; the caller fills it but does not free
    // it.
    auto* page = new QWidget(_mainForm->navigationBar);
    _mainForm->navigationBar->insertWidget(index, page, title);
    return page;
}

QPlainTextEdit* VRXBoardManager::GetLogDisplay()
{
    return _mainForm->LogDisplay;
}

HwLink::VRXApplication* VRXBoardManager::boardApplication()
{
    // The subscriber interface is looked for in the page's actual class. Without it the result is
    // null, and StartingPass logs an error and does not go on.
    return dynamic_cast<HwLink::VRXApplication*>(this);
}

bool VRXBoardManager::GetCalibrations()
{
    VRX_Return result;
    return _board && _board->GetCalibrations(&result) && result.error == 0;
}

void VRXBoardManager::AddSubscriptions() {}

QString VRXBoardManager::DeviceSpecificCommandName(uint32_t command) const
{
    return Tr("Command %1").arg(command);
}

void VRXBoardManager::ClearData() {}

void VRXBoardManager::SetGlobalErrorDisableScreens(bool) {}

void VRXBoardManager::ChangeState(VRXHardwareManagerFunctionalStates state)
{
    setCommsState(state);
}

// ---- the worker ----

bool VRXBoardManager::SpecificActiveObjectStartup()
{
    setWatchdogTimeout(kBoardWatchdogMs);
    return true;
}

void VRXBoardManager::SelectedProcess()
{
    // Each call does one pass of the current state and returns. A requested stop runs the shutdown
    // once and then rests in Stopped, where further passes do nothing.
    switch (commsState()) {
    case Starting:
        StartingPass();
        break;
    case Running:
        RunningPass();
        break;
    case StopRequested:
        ShutdownProcess();
        setCommsState(Stopped);
        break;
    case Stopped:
        break;
    default:
        // A state not named above is led through the shutdown too, so that registrations are given
        // back.
        setCommsState(StopRequested);
        break;
    }
}

// Makes one attempt to bring up communication. An early return leaves the state as it is, normally
// Starting, so that the next pass tries again from the top; only the last line moves on to
// Running.
void VRXBoardManager::StartingPass()
{
    emit SetGlobalError(true);
    if (!_board)
        return;
    _board->setConnected(false);
    // Spaces repeated attempts and gives up at once when the page stops.
    if (!PauseWorker(std::chrono::milliseconds(kStartPauseMs)))
        return;
    if (!_board->isRunning())
        return;
    LogLine(Tr("Trying to start up VRXBoard comms..."));

    HwLink::VRXApplication* application = boardApplication();
    if (!application || !_board->setApplicationSubscriber(application)) {
        LogLine(Tr("SetVRXApplicationSubscriber() error"));
        return;
    }
    // Kept before the steps that can still fail, so that a stop after a failed start can take the
    // registration back.
    _subscribed = application;
    // The device that carries the board's loop is made ready first; if that fails, the board is
    // not addressed in this pass.
    if (!StartThroughGrandparent() || !StartBoard())
        return;

    VRXHardware* grandparent = GrandparentOf(_board);
    // The grandparent's system is preferred and the board's own is used only when there is no
    // grandparent. Without a system no description is sent, yet the start still succeeds.
    if (HwLink::VRXSystem* system = grandparent ? grandparent->vrxSystem() : _board->vrxSystem()) {
        const XMLNode description = system->toXML(-1);
        int size = 0;
        // The buffer has to be released with free, not delete; fromUtf8 copies the text before
        // that happens.
        std::unique_ptr<char, void (*)(void*)> text(description.createXMLString(0, &size), &std::free);
        if (text)
            emit DeviceInformationUpdated(QString::fromUtf8(text.get(), size));
    }
    // Set and reset before the state changes, so that the time spent on starting does not count
    // against the first running pass.
    _watchdog.SetInterval(uint32_t(watchdogTimeout()));
    _watchdog.Reset(timing());
    emit SetGlobalError(false);
    LogLine(Tr("success --> transitioning to running state"));
    setCommsState(Running);
}

bool VRXBoardManager::StartThroughGrandparent()
{
    VRXHardware* grandparent = GrandparentOf(_board);
    // An NX device gets the page's subscriptions and this host on its update list. A loop
    // controller is connected if need be, and an R22 is also switched to fast updates. Any other
    // grandparent, or none, needs no preparation and counts as success.
    if (auto* nx = dynamic_cast<HwLink::VRXDeviceNX*>(grandparent)) {
        AddSubscriptions();
        VRX_Return result;
        const bool made = nx->AddHostToUpdateList(&result);
        // A call can fail without setting a code. Left at 0 it would be logged as a success, so it
        // gets the time-out code here and at the similar calls below.
        if (!made && result.error == 0)
            result.error = HwLink::VRX_TIMEOUT;
        return LogCommandResult(result, "AddHostToUpdateList") && made;
    }
    auto* controller = dynamic_cast<HwLink::VRXLoopController*>(grandparent);
    if (!controller)
        return true;
    // A connection that is already up is used as it is; the fast-update step below runs either
    // way.
    if (!controller->isConnected()) {
        VRX_Return result;
        const bool made = controller->Connect(&result);
        if (!made && result.error == 0)
            result.error = HwLink::VRX_TIMEOUT;
        if (!LogCommandResult(result, "R22 Connect") || !made)
            return false;
    }
    if (auto* r22 = dynamic_cast<HwLink::R22*>(controller)) {
        // The controller sends to its own asynchronous receive port; the
        // rate is the one it was set up with, the second rate word 4.
        VRX_Return result;
        const bool made = r22->EnableFastUpdate(true, r22->GetAsynchronousUpdateRate(), 4, &result);
        if (!made && result.error == 0)
            result.error = HwLink::VRX_TIMEOUT;
        return LogCommandResult(result, "EnableFastUpdate") && made;
    }
    return true;
}

bool VRXBoardManager::StartBoard()
{
    // Each step with a fresh result; the first that fails ends the pass.
    const auto step = [this](const char* name, const std::function<bool(VRX_Return*)>& call) {
        VRX_Return result;
        const bool made = call(&result);
        // Both signs have to agree, since a call that returns true can still carry an error code.
        if (made && result.error == 0)
            return LogCommandResult(result, name);
        // A call that was not made leaves no code of its own.
        if (result.error == 0)
            result.error = HwLink::VRX_TIMEOUT;
        LogCommandResult(result, name);
        return false;
    };
    VRXBoard* board = _board;
    if (!step("Connect", [board](VRX_Return* r) { return board->Connect(r); }))
        return false;
    if (!step("GetConfigurationSystem", [board](VRX_Return* r) { return board->GetConfigurationSystem(r); }))
        return false;
    if (!step("GetConfiguration", [board](VRX_Return* r) { return board->GetConfiguration(r); }))
        return false;
    if (!step("GetValue", [board](VRX_Return* r) { return board->GetValue(r); }))
        return false;
    // This one does not go through step, because it keeps its result code to itself; the log line
    // therefore names no code.
    if (!GetCalibrations()) {
        LogLine(Tr("GetCalibration error."));
        return false;
    }
    if (!step("GetOutput", [board](VRX_Return* r) { return board->GetOutput(r); }))
        return false;
    // The board's own write-unlock value; it never reaches a log line.
    if (!step("SetPassword", [board](VRX_Return* r) { return board->SetPassword(board->writeUnlockValue(), r); }))
        return false;
    // Comes after the unlock above because it changes a setting of the board.
    return step("SetTimeout", [board](VRX_Return* r) { return board->SetTimeout(0, r); });
}

void VRXBoardManager::RunningPass()
{
    // The link is judged only when the watchdog has run out; the passes in between just ask for
    // data. Losing the connection or a whole interval without updates leads back to Starting,
    // which repeats the full start sequence.
    if (_watchdog.Expired(timing())) {
        HwLink::VRXApplication* application = _subscribed;
        if (!_board->isConnected()) {
            emit SetGlobalError(true);
            LogLine(Tr("Device not connected... transitioning back to starting state"));
            setCommsState(Starting);
        } else if (application && application->GetUpdateCount() > 0) {
            // Clearing the count makes the next interval prove itself. With 30 updates counted the
            // page stays in Running, and if none follow, the next expiry finds 0 and restarts the
            // communication.
            application->ClearUpdateCount();
        } else {
            emit SetGlobalError(true);
            LogLine(Tr("No updates received for a while... transitioning back to starting state"));
            setCommsState(Starting);
        }
        // Done in each of the three cases, so the next verdict is a full interval away.
        _watchdog.Reset(timing());
    }
    // Read again in each pass, so that a changed time-out takes effect without a restart.
    _watchdog.SetInterval(uint32_t(watchdogTimeout()));
    _board->GetData(kBufferedDataCount, HwLink::VRX_PRIORITY_NORMAL, nullptr);
}

bool VRXBoardManager::ShutdownProcess()
{
    emit SetGlobalError(true);
    LogLine(Tr("Stopping comms..."));
    VRXHardware* grandparent = GrandparentOf(_board);
    // Undoes what StartThroughGrandparent set up. A controller's connection is left up, and a
    // failed EnableFastUpdate is logged but does not hold up the rest of the shutdown.
    if (auto* nx = dynamic_cast<HwLink::VRXDeviceNX*>(grandparent)) {
        nx->ClearSubscriptions(_board);
    } else if (auto* r22 = dynamic_cast<HwLink::R22*>(grandparent)) {
        VRX_Return result;
        if (!r22->EnableFastUpdate(false, 0, 2, &result) && result.error == 0)
            result.error = HwLink::VRX_TIMEOUT;
        LogCommandResult(result, "EnableFastUpdate");
    }
    // Only the page's own registration goes.
    if (_board && _subscribed) {
        if (_board->applicationSubscriber() == _subscribed)
            _board->setApplicationSubscriber(nullptr);
        _subscribed = nullptr;
    }
    if (!GetThreadRunning()) {
        // A Qt timer may be stopped only from the thread it lives in, so the worker queues the
        // call to that thread instead.
        if (QThread::currentThread() == thread())
            guiTimer().stop();
        else
            QMetaObject::invokeMethod(&guiTimer(), "stop", Qt::QueuedConnection);
    }
    LogLine(Tr("Stopped comms."));
    return true;
}

void VRXBoardManager::ProcessMessage(VRXQueueMessage* message)
{
    if (!message)
        return;
    // Read out first, because the log line for a dropped message needs it after the message is
    // deleted.
    const uint32_t command = message->GetCommand();
    // Commands below 128 belong to the particular page: they are dropped unless communication is
    // running, and otherwise passed on without being freed here. Those from 128 up are handled
    // below in any state and freed on return.
    if (command < 128) {
        if (commsState() != Running) {
            delete message;
            LogLine(QStringLiteral("<font color=\"red\">%1</font>")
                        .arg(Tr("%1 dropped: communication is not running")
                                 .arg(DeviceSpecificCommandName(command).toHtmlEscaped())));
            return;
        }
        ProcessDeviceSpecificMessage(message);
        return;
    }
    std::unique_ptr<VRXQueueMessage> owned(message);
    switch (command) {
    case ApplicationUploadCommand:
    case FPGAUploadCommand: {
        // The path is a text of at most the message's data length.
        char path[VRXQueueMessage::DATA_SIZE];
        std::memcpy(path, message->GetData(), VRXQueueMessage::DATA_SIZE);
        // The copy takes the whole data field whatever it holds, so the last byte is set to end
        // the text in any case.
        path[VRXQueueMessage::DATA_SIZE - 1] = '\0';
        RunUpload(command == FPGAUploadCommand ? FPGAUpload() : ApplicationUpload(), path);
        break;
    }
    case InitiateCommand: {
        VRX_Return result;
        if (!_board->Initiate(0u, &result) && result.error == 0)
            result.error = HwLink::VRX_TIMEOUT;
        // The signal leads to ClearData, so a failed Initiate leaves the data on the page
        // untouched.
        if (LogCommandResult(result, "Initiate"))
            emit DeviceInitiated(true);
        break;
    }
    default:
        break;
    }
}

// ---- firmware uploads ----

const VRXBoardManager::UploadKind& VRXBoardManager::ApplicationUpload()
{
    // The 46 seconds only feed the progress dialog. The time-out comes from the 28 polls of
    // kUploadPollMs, so a change to one does not move the other.
    static const UploadKind kind = {
        VRXBoardManager::ApplicationUploadCommand,
        false,
        46,
        28,
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Started Application firmware file parsing and upload..."),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Application firmware upload error: "),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Application firmware upload complete."),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Application firmware upload timeout."),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Open Hex Application File"),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Hex Application Files (*.hex)"),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Update PIC Code"),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager",
                          "Upload the application code in\n%2\nto the board %1?\n\n"
                          "The board does not measure while the upload runs."),
    };
    return kind;
}

const VRXBoardManager::UploadKind& VRXBoardManager::FPGAUpload()
{
    static const UploadKind kind = {
        VRXBoardManager::FPGAUploadCommand,
        true,
        40,
        25,
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Started FPGA firmware file parsing and upload..."),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "FPGA firmware upload error: "),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager",
                          "FPGA firmware upload complete.  Please reboot the device for changes to take effect."),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "FPGA firmware upload timeout."),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Open FHex FPGA File"),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "FHex FPGA Files (*.fhex)"),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager", "Update FPGA Firmware"),
        QT_TRANSLATE_NOOP("Tracebench::VRXBoardManager",
                          "Upload the FPGA firmware in\n%2\nto the board %1?\n\n"
                          "The board does not measure while the upload runs."),
    };
    return kind;
}

bool VRXBoardManager::RunUpload(const UploadKind& kind, const char* path)
{
    // Each way out below emits FirmwareUpdateEnded to match this signal, the refusal for a running
    // upload included.
    emit FirmwareUpdateStarted(ulong(GetCurrentTimeMs()), kind.seconds);
    std::unique_lock<std::mutex> hold(UploadLock(), std::try_to_lock);
    if (!hold.owns_lock()) {
        LogLine(Tr("Another board firmware upload is running."));
        emit FirmwareUpdateEnded();
        return false;
    }
    LogLine(Tr(kind.start));
    BeginUploadOutcome(_board);
    HwLink::VRX_Error code = kind.fpga ? _board->UploadFPGA(path, HwLink::VRX_PRIORITY_HIGH, &UploadCompleted)
                                       : _board->UploadApplication(path, HwLink::VRX_PRIORITY_HIGH, &UploadCompleted);
    // A code at this point means that the upload was not accepted, so there is no completion to
    // wait for.
    if (code != 0) {
        LogLine(Tr(kind.errorPrefix) + QString::number(code));
    } else {
        // Acceptance left 0 in code, which would skip the loop and read as a finished upload.
        code = kUploadPending;
        bool stopped = false;
        // Each round pauses first and then looks. If the completion comes during the third pause,
        // the third look finds its code and the loop ends there; if none comes, the loop ends
        // after kind.waits pauses.
        for (int wait = 0; wait < kind.waits && code == kUploadPending; ++wait) {
            if (!PauseWorker(std::chrono::milliseconds(kUploadPollMs))) {
                stopped = true; // the page stops: it waits no longer
                break;
            }
            code = UploadStatus();
        }
        if (code == 0) {
            LogLine(Tr(kind.success));
        } else if (code == kUploadPending) {
            if (!stopped)
                LogLine(Tr(kind.timeout));
            // A stopped wait returns the same failure as a time-out but logs nothing. Only the
            // waiting ends here; the board is not told to break off.
            code = HwLink::VRX_TIMEOUT;
        } else {
            LogLine(Tr(kind.errorPrefix) + QString::number(code));
        }
    }
    // Has to come before the unlock. Afterwards another page could have begun its own upload, and
    // this call would clear that page's board, so that its completion would be dropped.
    EndUploadOutcome();
    hold.unlock();
    emit FirmwareUpdateEnded();
    return code == 0;
}

void VRXBoardManager::UploadCompleted(VRX_Return result)
{
    UploadOutcome& upload = CurrentUpload();
    {
        std::lock_guard<std::mutex> hold(upload.lock);
        // The null test comes first because a completion without a source would otherwise match
        // the empty outcome.
        if (!upload.board || upload.board != result.source)
            return;
        upload.status = result.error;
    }
    if (result.error != 0)
        qDebug().noquote() << QString::fromStdString(result.message);
    else
        qDebug() << "VRXBoard firmware upload success.";
}

void VRXBoardManager::UploadApplicationFile()
{
    ChooseAndQueueUpload(ApplicationUpload());
}

void VRXBoardManager::UploadFPGAFirmwareFile()
{
    ChooseAndQueueUpload(FPGAUpload());
}

void VRXBoardManager::ChooseAndQueueUpload(const UploadKind& kind)
{
    if (!_board)
        return;
    const QString title = Tr(kind.dialogTitle);
    const QString filter = Tr(kind.filter);
    // A chooser that has been set takes the place of the file dialog; an empty name from either
    // means that the user cancelled.
    const QString file = _chooseFile ? _chooseFile(this, title, filter)
                                     : QFileDialog::getOpenFileName(this, title, QString(), filter, nullptr,
                                                                    QFileDialog::ReadOnly);
    if (file.isEmpty())
        return;
    // Filling both places in one call keeps a %2 inside the device name from being replaced by the
    // path. The numbers decide the places, so the name goes to %1 although the file stands first
    // in the text.
    const QString question = Tr(kind.confirmText).arg(QString::fromUtf8(_board->deviceName()), file);
    if (QMessageBox::question(this, Tr(kind.confirmTitle), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The length that counts is that of the encoded bytes, not of the characters: in UTF-8 an
    // accented letter takes two.
    const QByteArray path = QFile::encodeName(file);
    // A path the message cannot hold whole would name another file.
    if (path.size() > int(VRXQueueMessage::MAX_DATA_LENGTH)) {
        AddLogMessage(QStringLiteral("<font color=\"red\">%1</font>")
                          .arg(Tr("The firmware file's path is too long: %1").arg(file.toHtmlEscaped())));
        return;
    }
    auto* message = new VRXQueueMessage;
    message->SetCommand(kind.command);
    message->SetData(path.constData());
    // A message that the queue refuses still belongs to this method; an accepted one is freed on
    // the worker's side.
    if (!AddMessageToQueue(message))
        delete message;
}

// ---- Initiate and Abort ----

void VRXBoardManager::SendInitiate()
{
    // A message of its own each time: the worker frees what it ran.
    auto* message = new VRXQueueMessage;
    message->SetCommand(InitiateCommand);
    if (!AddMessageToQueue(message))
        delete message;
}

void VRXBoardManager::AutoInitiate()
{
    QCheckBox* autoInitiate = topBanner()->autoInitiateCheckBox();
    // A box that is ticked but disabled does not count.
    if (autoInitiate && autoInitiate->isEnabled() && autoInitiate->isChecked())
        SendInitiate();
}

void VRXBoardManager::SendAbort()
{
    // Bypasses the queue, since the worker may be busy with an upload for a long time and would
    // reach a queued message only afterwards.
    if (_board)
        _board->Abort(HwLink::VRX_PRIORITY_LOW, &AbortCompleted);
}

// Runs without a page at hand, so it finds the board through the source of the result; a source of
// another kind is ignored.
void VRXBoardManager::AbortCompleted(VRX_Return result)
{
    // One sample, so that the page shows the state after the abort.
    if (auto* board = dynamic_cast<VRXBoard*>(result.source))
        board->GetData(HwLink::VRX_PRIORITY_LOW, nullptr);
}

// ---- status and events ----

bool VRXBoardManager::ProcessStatus(DeviceStatus status)
{
    const uint32_t now = GetCurrentTimeMs();
    bool rateMoved = false;
    float rate = 0.0f;
    {
        std::lock_guard<std::mutex> hold(_statusLock);
        // Zero means that no status has come yet. The first one only sets the time, as a rate
        // needs two.
        if (_lastStatusTime != 0) {
            // The unsigned difference stays right when the clock wraps: from 4294967200 to 104 it
            // gives 200 ms, a rate of 5 per second.
            const float interval = float(uint32_t(now - _lastStatusTime)) / 1000.0f;
            // Two statuses within the same millisecond count as 1 per second, which avoids a
            // division by zero.
            const float instant = interval > 0.0f ? 1.0f / interval : 1.0f;
            if (_commsRate > 0.0f) {
                // A moving average in which the newest interval weighs one fifth. At a mean of 10,
                // an interval of 50 ms means 20 per second and gives 8 + 4 = 12; the ratio 1.2 is
                // above 1.15, so the change is signalled. One interval does that only if its rate
                // is below a quarter or above 1.75 times the mean.
                rate = 0.8f * _commsRate + 0.2f * instant;
                const float ratio = rate / _commsRate;
                rateMoved = ratio < 0.85f || ratio > 1.15f;
                _commsRate = rate;
            } else {
                // The first measured rate is taken whole and not signalled, as there is no mean to
                // compare it with.
                _commsRate = instant;
            }
        }
        // The text is lent for the call only.
        status.textLength = 0;
        status.text = nullptr;
        _status = status;
        _lastStatusTime = now;
    }
    // Raised after the record is stored, so that UpdateGUI finds the new status once it sees the
    // flag.
    _statusNew.store(true);
    // Emitted with the lock released, because a directly connected slot that calls statusRecord
    // would otherwise block on the same mutex.
    if (rateMoved)
        emit CommsUpdateRateChanged(rate);
    return true;
}

DeviceStatus VRXBoardManager::statusRecord() const
{
    std::lock_guard<std::mutex> hold(_statusLock);
    return _status;
}

bool VRXBoardManager::ProcessDeviceEvent(HwLink::DeviceEvent* event)
{
    static const QString format = Tr("[From %1] %2");
    if (!event || !_board)
        return true;
    LogLine(format.arg(QString::fromUtf8(_board->deviceName()).toHtmlEscaped(),
                       DeviceText(event->text, sizeof event->text)));
    return true;
}

void VRXBoardManager::UpdateGUI()
{
    // Tests and clears the flag in one step. A status that arrives while this one is drawn raises
    // it again and is shown by the next call.
    if (!_statusNew.exchange(false))
        return;
    DeviceStatus status;
    float rate;
    {
        std::lock_guard<std::mutex> hold(_statusLock);
        // Copied out so that the slow widget work is done without the lock and ProcessStatus does
        // not have to wait for it.
        status = _status;
        rate = _commsRate;
    }
    setGUIUpdating(true);
    topBanner()->commsProgress();
    topBanner()->setCommsRate(rate);
    topBanner()->setStatusLeds(status);
    // The board's own error bit does not hide that its page has no
    // communication with it.
    if (commsState() != Running)
        topBanner()->setError(true);
    // Busy wins when both bits are set: 0x10002 shows Busy, 0x10000 Measuring, and a status with
    // neither bit Idle.
    if (status.status & (1u << 1))
        _mainForm->StateLabel->setText(Tr("Busy"));
    else if (status.status & (1u << 16))
        _mainForm->StateLabel->setText(Tr("Measuring"));
    else
        _mainForm->StateLabel->setText(Tr("Idle"));
    setGUIUpdating(false);
}

// ---- device information ----

QString VRXBoardManager::ApplicationVersionText(const QString& version)
{
    // The third part carries a letter as its character code, so 3.1.66 becomes 3.1.B. A text
    // without exactly three parts, or whose last part is no number, zero or above the last Unicode
    // code point, is returned unchanged.
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return version;
    bool number = false;
    const uint code = parts[2].toUInt(&number, 10);
    if (!number || code == 0 || code > 0x10FFFF)
        return version;
    return QStringLiteral("%1.%2.%3").arg(parts[0], parts[1], QString::fromUcs4(&code, 1));
}

void VRXBoardManager::ProcessDeviceInformation(const QString& information)
{
    if (!_board)
        return;
    QByteArray bytes = information.toUtf8();
    // The buffer works on bytes directly, so bytes has to outlive it.
    QBuffer document(&bytes);
    document.open(QIODevice::ReadOnly);

    VRXHardware* grandparent = GrandparentOf(_board);
    QString lcName;
    uint32_t address = 0;
    if (grandparent) {
        lcName = QString::fromUtf8(grandparent->deviceName());
        if (auto* nx = dynamic_cast<HwLink::VRXDeviceNX*>(grandparent))
            address = nx->IPAddress();
        else if (auto* controller = dynamic_cast<HwLink::VRXLoopController*>(grandparent))
            address = controller->IPAddress();
    }
    // The address is held in network byte order while QHostAddress takes host order. Without the
    // conversion its four parts would come out reversed on a little-endian machine and match no
    // element.
    const QString lcAddress = QHostAddress(quint32(ntohl(address))).toString();
    const HwLink::DeviceID id = _board->deviceID();

    // Leads to the one board element, by the controller's name and address, the loop number and
    // the board's address; each target adds its own suffix. The namespace is put into the text
    // because XQuery accepts only a literal there.
    const QString base =
        QStringLiteral("declare default element namespace \"%1\";\n"
                       "declare variable $inputDocument external;\n"
                       "doc($inputDocument)/system/loopcontrollers/loopcontroller[@name=$lcName and @ip=$lcAddress]"
                       "/loops/loop[@number=$loopNumber]/boards/board[@address=$address]")
            .arg(QString::fromUtf8(HwLink::VRXSystem::XML_NAMESPACE).toHtmlEscaped());

    struct Target {
        const char* suffix;
        QLabel* label;
        const char* none;
        bool application;
    } const targets[] = {
        {"/@sn/string()", _propertiesForm->SerialNumberLabel, "No results2", false},
        {"/versions/firmware/firmware[@type='pic']/version/string()", _propertiesForm->DeviceVersionLabel,
         "No results3", true},
        {"/versions/firmware/firmware[@type='fpga']/version/string()", _propertiesForm->FPGAVersionLabel,
         "No results4", false},
        {"/versions/hardware/hardware/version/string()", _propertiesForm->HardwareRevisionLabel, "No results5",
         false},
    };
    setGUIUpdating(true);
    for (const Target& target : targets) {
        bool valid = false;
        const QStringList results = EvaluateBoardQuery(base + QLatin1String(target.suffix), &document, lcName,
                                                        lcAddress, id.loop, id.address, &valid);
        // The queries differ only in their suffix, so one that does not compile ends the loop, and
        // the labels not reached keep their text.
        if (!valid) {
            qDebug() << "Query2 is invalid";
            break;
        }
        // Only a single match is shown; with none or several the label keeps what it had.
        if (results.size() != 1) {
            qDebug() << target.none;
            continue;
        }
        target.label->setText(target.application ? ApplicationVersionText(results.front()) : results.front());
    }
    setGUIUpdating(false);
}

} // namespace Tracebench
