#include "shell/Tracebench.h"

#include "ui_Tracebench.h"

#include "shell/AddressText.h"
#include "shell/DiscoverDialog.h"
#include "shell/HardwareFacts.h"
#include "shell/StatusText.h"
#include "shell/SystemFileWriter.h"
#include "shell/VRXSystemModel.h"

#include "hosts/VRXRPCHost.h"
#include "platform/XMLNode.h"
#include "system/VRXSystem.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFutureInterface>
#include <QMdiArea>
#include <QMessageBox>
#include <QSettings>
#include <QShowEvent>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent>

#include <algorithm>
#include <memory>

namespace Tracebench {

namespace {

const char* const kTreeGroup = "SystemTreeView";
const char* const kExpandedItems = "ExpandedItems";
const char* const kDefaultSystemFile = "TracebenchSystem.xml";
// How long started objects get to answer before they are named.
constexpr int kAnswerWaitMs = 3000;
// How long the load warning waits for its window to reach the screen.
constexpr int kExposeWaitStepMs = 20;
constexpr int kExposeWaits = 50;

// A saved tree entry is the path of its item from the top: one level per
// item, each the item's address column and, where it has one, its name.
// Entries without the leading separator come from older lists, which held
// the address column alone.
const QChar kLevelSeparator(0x1E);
const QChar kNameSeparator(0x1F);

QString LevelKey(const QModelIndex& index)
{
    const QString address = index.sibling(index.row(), VRXSystemModel::AddressColumn).data().toString();
    const QString name = index.sibling(index.row(), VRXSystemModel::NameColumn).data().toString();
    return name.isEmpty() ? address : address + kNameSeparator + name;
}

QString PathKey(QModelIndex index)
{
    QStringList levels;
    for (; index.isValid(); index = index.parent())
        levels.prepend(LevelKey(index));
    return kLevelSeparator + levels.join(kLevelSeparator);
}

QFuture<bool> FinishedFuture(bool value)
{
    QFutureInterface<bool> result;
    result.reportStarted();
    result.reportResult(value);
    result.reportFinished();
    return result.future();
}

// Widths as the widget draws its text.
TextWidth WidthIn(const QWidget* widget)
{
    return [metrics = widget->fontMetrics()](const QString& text) { return metrics.horizontalAdvance(text); };
}

bool SamePath(const QString& a, const QString& b)
{
    return !a.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

Tracebench::Tracebench(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags),
      ui(new Ui::TracebenchClass),
      _mdiArea(new QMdiArea),
      _startStopWatcher(new QFutureWatcher<bool>(this)),
      _localNetwork(&SystemLocalNetwork)
{
    _savePool.setMaxThreadCount(1);
    ui->setupUi(this);
    // The placeholder goes; the MDI area takes its place.
    setCentralWidget(_mdiArea);
    ui->centralWidget = _mdiArea;
    // Without scroll bars the area asks for the room of its largest page,
    // and tiling pages that do not fit would grow the whole window.
    _mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (message != _statusShown)
            statusBar()->setToolTip(QString());
    });

    connect(ui->SystemTreeView, &QTreeView::activated, this, &Tracebench::ShowDevice);
    // Boards and loops show their names in the first column: an item the
    // user opens must not leave them cut short.
    connect(ui->SystemTreeView, &QTreeView::expanded, this, [this] {
        _treeRestorePending = false;
        ui->SystemTreeView->resizeColumnToContents(VRXSystemModel::AddressColumn);
    });
    connect(ui->SystemTreeView, &QTreeView::collapsed, this, [this] { _treeRestorePending = false; });
    connect(_startStopWatcher, &QFutureWatcher<bool>::finished, this, &Tracebench::startStopFinished);
    RestoreWindowSettings();

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    _systemFilePath = QDir(dataFolder).absoluteFilePath(QLatin1String(kDefaultSystemFile));
    qDebug().noquote() << "System file:" << _systemFilePath;

    // Discovery opens as soon as the event loop runs, at every start.
    QTimer::singleShot(0, ui->actionDiscover, &QAction::trigger);

    ui->SimulatedLabel->hide();
    ui->SimulatedTreeView->hide();
}

Tracebench::~Tracebench()
{
    _startStopFuture.waitForFinished();
    _savePool.waitForDone();
    // The dialog's tasks and the pages use the system.
    delete _discoverDialog;
    CloseAllDeviceWindows();
    DropSystem();
    delete ui;
}

void Tracebench::SetVersion(const QString& version)
{
    setWindowTitle(QStringLiteral("Tracebench ") + version);
}

void Tracebench::RestoreWindowSettings()
{
    QSettings settings;
    if (settings.contains(QStringLiteral("geometry")))
        restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    if (settings.contains(QStringLiteral("windowState")))
        restoreState(settings.value(QStringLiteral("windowState")).toByteArray(), 0);
}

void Tracebench::DropSystem()
{
    if (_model) {
        ui->SystemTreeView->setModel(nullptr);
        disconnect(_model, &QAbstractItemModel::dataChanged, this, &Tracebench::AdjustSystemTreeColumns);
        delete _model;
        _model = nullptr;
    }
    if (_system) {
        _system->StopSystem();
        delete _system;
        _system = nullptr;
    }
}

QString Tracebench::LoadFailureText(const QString& path) const
{
    // The loader says what it found wrong; a text that is no XML at all is
    // located by the parser.
    XMLResults parsed;
    XMLNode::parseFile(QFile::encodeName(path).constData(), "system", &parsed);
    QString reason;
    if (parsed.error != XML_ERROR_NONE) {
        reason = QStringLiteral("%1 at line %2, column %3")
                     .arg(QString::fromLatin1(XMLNode::getError(parsed.error)))
                     .arg(parsed.nLine)
                     .arg(parsed.nColumn);
    } else {
        reason = QString::fromLocal8Bit(_system->lastLoadError().c_str());
    }
    return tr("The system file \"%1\" could not be loaded: %2. Tracebench starts with an empty "
              "system; the file is kept, and a copy of it is made before it is saved over.")
        .arg(QDir::toNativeSeparators(path), reason);
}

bool Tracebench::LoadSystemFile(const QString& path)
{
    // The pages of the old system stop with it.
    if (!deviceWindows.isEmpty() && !ConfirmStopOfBusyPages())
        return false;
    // A start or stop in progress still uses the old system, and so do
    // the pages.
    _startStopFuture.waitForFinished();
    CloseAllDeviceWindows();
    DropSystem();
    _loadWarning.clear();
    // A warning about the file this one replaces is moot.
    delete _loadWarningBox;

    _system = new HwLink::VRXSystem;
    if (QFileInfo::exists(path)) {
        if (!_system->LoadSystem(QFile::encodeName(path).constData())) {
            _loadWarning = LoadFailureText(path);
            _unloadedFile = QFileInfo(path).absoluteFilePath();
            _system->StopSystem();
            delete _system;
            _system = new HwLink::VRXSystem;
            qWarning().noquote() << _loadWarning;
            auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(),
                                        _loadWarning, QMessageBox::Ok, this);
            // The reason quotes the file's own names: never markup.
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            _loadWarningBox = box;
            _loadWarningWaits = 0;
            // Before the window shows, a box would stand alone behind it.
            if (isVisible())
                OpenLoadWarning();
        }
    } else if (!SamePath(path, _systemFilePath)) {
        return false;
    }

    BuildHost();

    _model = new VRXSystemModel(_system, this);
    ui->SystemTreeView->setModel(_model);
    connect(_model, &QAbstractItemModel::dataChanged, this, &Tracebench::AdjustSystemTreeColumns);
    _treeRestorePending = true;
    QTimer::singleShot(10, this, &Tracebench::restoreSystemTreeState);
    if (_discoverAfterWarning && !_loadWarningBox) {
        _discoverAfterWarning = false;
        QTimer::singleShot(0, ui->actionDiscover, &QAction::trigger);
    }
    return true;
}

void Tracebench::OpenLoadWarning()
{
    // A closed window shows nothing more; a hidden one shows it when it
    // shows itself.
    if (!_loadWarningBox || _loadWarningBox->isVisible() || _loadWarningRetry || !isVisible())
        return;
    // It centres on the window where the window manager has put it, so it
    // waits (a little) until the window is on the screen.
    QWindow* handle = windowHandle();
    if (handle && !handle->isExposed() && _loadWarningWaits < kExposeWaits) {
        ++_loadWarningWaits;
        _loadWarningRetry = true;
        QTimer::singleShot(kExposeWaitStepMs, this, [this] {
            _loadWarningRetry = false;
            OpenLoadWarning();
        });
        return;
    }
    connect(_loadWarningBox, &QDialog::finished, this, [this] {
        // Read: it goes (later), and nothing waits for it any more.
        _loadWarningBox.clear();
        if (!_discoverAfterWarning)
            return;
        _discoverAfterWarning = false;
        QTimer::singleShot(0, ui->actionDiscover, &QAction::trigger);
    });
    _loadWarningBox->open();
}

void Tracebench::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    OpenLoadWarning();
}

QString Tracebench::loadedSystemPath() const
{
    if (_system && !_system->GetXMLConfigurationPath().empty())
        return QFileInfo(QFile::decodeName(_system->GetXMLConfigurationPath().c_str())).absoluteFilePath();
    return _systemFilePath;
}

void Tracebench::AnotherStartAsked(const QString& path)
{
    // The bar names the files, the tool tip and the error output their paths.
    StatusText status;
    status.whole = tr("Another start asked for the system file %1; this window keeps its system (%2).")
                       .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(loadedSystemPath()));
    status.shown = ListStatusText(tr("Another start asked for %1; this window keeps %2.")
                                      .arg(QFileInfo(path).fileName(), QFileInfo(loadedSystemPath()).fileName()),
                                  {}, StatusRoom(), WidthIn(statusBar()))
                       .shown;
    ShowStatus(status);
}

int Tracebench::StatusRoom() const
{
    // The bar draws its message between small margins and the size grip;
    // until the window shows, the bar has not got its width yet.
    QStatusBar* bar = statusBar();
    int room = (bar->isVisible() ? bar->width() : width()) - 18;
    const auto* grip = bar->findChild<QSizeGrip*>();
    if (grip && grip->isVisible())
        room -= grip->width();
    return std::max(room, 0);
}

void Tracebench::ShowStatus(const StatusText& text)
{
    qDebug().noquote() << text.whole;
    _statusShown = text.shown;
    statusBar()->showMessage(text.shown);
    statusBar()->setToolTip(text.whole == text.shown ? QString()
                                                     : Qt::convertFromPlainText(text.whole, Qt::WhiteSpaceNormal));
}

void Tracebench::ShowStatus(const QString& text)
{
    ShowStatus(ListStatusText(text, {}, StatusRoom(), WidthIn(statusBar())));
}

void Tracebench::BuildHost()
{
    // The local host the file declared stays the host; its interfaces are
    // those of this computer now.
    auto* host = dynamic_cast<HwLink::VRXRPCHost*>(HwLink::VRXSystem::RPCHost());
    if (host && host->vrxSystem() != _system)
        host = nullptr;
    uint16_t declaredTimeout = 0;
    if (host) {
        if (!host->ipConfigurations().empty())
            declaredTimeout = uint16_t(host->ipConfigurations().front().portAndTimeout >> 16);
        _system->removeHost(host);
        host->clearIPConfiguration();
    }
    const bool hostDeclared = host != nullptr;

    const LocalNetwork network = _localNetwork ? _localNetwork() : LocalNetwork();
    for (const LocalAddress& entry : network.addresses) {
        if (!IsUsableLocalAddress(entry.address, network.confined))
            continue;
        qDebug().noquote() << "myAddr: " + entry.address.toString();
        const HwLink::IPConfiguration configuration = HostConfiguration(entry, network.hostName);
        if (host) {
            host->addIPConfiguration(configuration);
            continue;
        }
        host = new HwLink::VRXRPCHost(configuration, _system, RPC_HOST);
        host->setCreationSource(HwLink::VRX_CREATION_APPLICATION);
        host->setThisDevice(true);
    }
    if (!host)
        return;
    if (hostDeclared && declaredTimeout != 0)
        host->setCommsTimeout(declaredTimeout);
    // Filed under its new address and id.
    _system->addHost(host);
}

bool Tracebench::PrepareSaveTarget(const QString& path, QString* error)
{
    if (!SamePath(path, _unloadedFile))
        return true;
    QString backup;
    if (!KeepBackupCopy(path, &backup, error))
        return false;
    if (!backup.isEmpty()) {
        qDebug().noquote() << "Kept a copy of the system file that did not load:" << backup;
        _rescueCopies << QFileInfo(backup).absoluteFilePath();
    }
    _unloadedFile.clear();
    return true;
}

bool Tracebench::SaveSystemFile(const QString& path, int depth)
{
    const QString target = path.isEmpty() ? _systemFilePath : path;
    if (!_system)
        return false;
    QString error;
    if (!PrepareSaveTarget(target, &error) ||
        !WriteSystemDocument(target, BuildSystemDocument(*_system, depth), &error)) {
        qWarning().noquote() << "Saving the system file failed:" << error;
        return false;
    }
    return true;
}

QFuture<bool> Tracebench::SaveSystemFileInBackground(const QString& path, int depth, bool keepPrevious)
{
    const QString target = path.isEmpty() ? _systemFilePath : path;
    QString error;
    // A file that did not load is copied aside by PrepareSaveTarget already.
    keepPrevious = keepPrevious && !SamePath(target, _unloadedFile);
    if (!_system || !PrepareSaveTarget(target, &error)) {
        if (_system)
            ShowStatus(tr("Saving the system file failed: %1").arg(error));
        return FinishedFuture(false);
    }
    const QByteArray document = BuildSystemDocument(*_system, depth);
    auto reason = std::make_shared<QString>();
    const QStringList rescueCopies = _rescueCopies;
    QFuture<bool> saved = QtConcurrent::run(&_savePool, [target, document, reason, keepPrevious, rescueCopies] {
        if (keepPrevious && !KeepPreviousFile(target, rescueCopies, reason.get()))
            return false;
        return WriteSystemDocument(target, document, reason.get());
    });
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, reason] {
        if (!watcher->result()) {
            ShowStatus(tr("Saving the system file failed: %1").arg(*reason));
        }
        watcher->deleteLater();
    });
    watcher->setFuture(saved);
    return saved;
}

DiscoverDialog* Tracebench::discoverDialog() const
{
    return _discoverDialog;
}

void Tracebench::on_actionDiscover_triggered()
{
    if (_discoverDialog) {
        _discoverDialog->raise();
        _discoverDialog->activateWindow();
        return;
    }
    // The start's own trigger may come after the window was closed.
    if (!_system || !_model || (_closed && !isVisible()))
        return;
    // The load warning is read first; the dialog follows it.
    if (_loadWarningBox) {
        _discoverAfterWarning = true;
        OpenLoadWarning();
        return;
    }
    // Modal to the window without an event loop of its own: the window's
    // own shutdown paths stay as they are while it is open.
    auto* dialog = new DiscoverDialog(_system, _model, this, this);
    _discoverDialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        dialog->deleteLater();
        if (result == QDialog::Accepted)
            discoveryAccepted();
    });
    dialog->open();
}

void Tracebench::discoveryAccepted()
{
    RunInBackground(Job::StartAfterDiscovery);
}

void Tracebench::on_actionStart_System_triggered()
{
    RunInBackground(Job::Start);
}

void Tracebench::on_actionStop_System_triggered()
{
    if (!ConfirmStopOfBusyPages())
        return;
    RunInBackground(Job::Stop);
}

void Tracebench::RunInBackground(Job job)
{
    // One job at a time: the actions stay off until it has ended.
    if (_job != Job::None)
        return;
    ui->actionStart_System->setEnabled(false);
    ui->actionStop_System->setEnabled(false);
    saveSystemTreeState();
    _job = job;
    ++_runNumber;
    HwLink::VRXSystem* system = _system;
    const bool start = job != Job::Stop;
    _startStopFuture = QtConcurrent::run([system, start] {
        if (!system)
            return true;
        return start ? system->StartSystem() : system->StopSystem();
    });
    _startStopWatcher->setFuture(_startStopFuture);
}

void Tracebench::startStopFinished()
{
    const Job job = _job;
    _job = Job::None;
    const bool ok = _startStopFuture.isFinished() && _startStopFuture.resultCount() > 0 &&
                    _startStopFuture.result();
    ui->actionStart_System->setEnabled(true);
    ui->actionStop_System->setEnabled(true);
    if (_model)
        _model->SystemUpdated();
    restoreSystemTreeState();

    if (!ok) {
        if (job == Job::Stop)
            ShowStatus(tr("Stop System failed."));
        else
            ShowStatus(StartFailureText());
    } else if (job != Job::Stop) {
        // Controllers answer a while after they start; devices that never
        // do are named then.
        const int run = _runNumber;
        QTimer::singleShot(kAnswerWaitMs, this, [this, run] {
            if (run == _runNumber)
                ReportSilentDevices();
        });
    }
    if (job != Job::StartAfterDiscovery)
        return;
    if (ok) {
        ui->SystemTreeView->expandAll();
        ResizeTreeColumns();
        QTimer::singleShot(10, this, &Tracebench::saveSystemTreeState);
        QTimer::singleShot(10, this, &Tracebench::maximizeSingleDevice);
    } else {
        QMessageBox::critical(this, QCoreApplication::applicationName(),
                              tr("Could not communicate with specified device(s)."), QMessageBox::Ok);
    }
    SaveSystemFileInBackground(_systemFilePath, 1);
}

StatusText Tracebench::StartFailureText() const
{
    // The system shut everything down again; what went wrong stays in the
    // objects' last errors.
    QList<DeviceFailure> failures;
    if (_system) {
        for (HwLink::VRXHardware* hardware : _system->GetLoops()) {
            if (hardware && hardware->isEnabled() && hardware->lastError()[0] != '\0') {
                failures << DeviceFailure{QString::fromLocal8Bit(hardware->deviceName()),
                                          QString::fromLocal8Bit(hardware->lastError())};
            }
        }
    }
    if (failures.isEmpty())
        return ListStatusText(tr("Start System failed: not every enabled device could be started."), {}, StatusRoom(),
                              WidthIn(statusBar()));
    return FailureStatusText(tr("Start System failed"), failures, StatusRoom(), WidthIn(statusBar()));
}

void Tracebench::ReportSilentDevices()
{
    if (!_system)
        return;
    QStringList silent;
    for (HwLink::VRXHardware* hardware : _system->GetLoops()) {
        // Devices played here answer from this process.
        if (!hardware || !hardware->isEnabled() || !hardware->isRunning() || hardware->isThisDevice() ||
            hardware->isConnected())
            continue;
        const QString name = QString::fromLocal8Bit(hardware->deviceName());
        const uint32_t address = HardwareFacts::IPAddressOf(hardware);
        silent << (address ? QStringLiteral("%1 (%2)").arg(name, DottedText(address)) : name);
    }
    if (silent.isEmpty())
        return;
    ShowStatus(ListStatusText(tr("No answer from"), silent, StatusRoom(), WidthIn(statusBar())));
}

void Tracebench::on_actionTile_Windows_triggered()
{
    _mdiArea->tileSubWindows();
}

void Tracebench::on_actionInitiate_All_triggered()
{
    // Every open page initiates through its own connection to the action.
}

void Tracebench::ResizeTreeColumns()
{
    if (!_model || _model->rowCount() == 0)
        return;
    for (int column = 0; column < VRXSystemModel::ColumnCount; ++column)
        ui->SystemTreeView->resizeColumnToContents(column);
}

void Tracebench::AdjustSystemTreeColumns(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
        ui->SystemTreeView->resizeColumnToContents(column);
}

void Tracebench::saveSystemTreeState()
{
    // Until the loaded tree got its saved state back (or the user opened
    // or closed an item), what it shows is not what the user left: saving
    // it would lose that.
    if (!_model || _treeRestorePending)
        return;
    QStringList expanded;
    QList<QModelIndex> pending{QModelIndex()};
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeFirst();
        QList<QModelIndex> children;
        for (int row = 0; row < _model->rowCount(parent); ++row) {
            const QModelIndex child = _model->index(row, 0, parent);
            if (ui->SystemTreeView->isExpanded(child))
                expanded << PathKey(child);
            children << child;
        }
        // Depth first, in the order the tree shows them.
        pending = children + pending;
    }
    QSettings settings;
    settings.beginGroup(QLatin1String(kTreeGroup));
    settings.setValue(QLatin1String(kExpandedItems), expanded);
}

void Tracebench::restoreSystemTreeState()
{
    _treeRestorePending = false;
    if (!_model)
        return;
    QSettings settings;
    settings.beginGroup(QLatin1String(kTreeGroup));
    const QStringList expanded = settings.value(QLatin1String(kExpandedItems)).toStringList();
    QTreeView* tree = ui->SystemTreeView;
    tree->setUpdatesEnabled(false);
    for (const QString& entry : expanded) {
        if (!entry.startsWith(kLevelSeparator)) {
            const QModelIndexList hits = _model->match(
                _model->index(0, 0), Qt::DisplayRole, entry, 1,
                Qt::MatchExactly | Qt::MatchCaseSensitive | Qt::MatchRecursive);
            if (!hits.isEmpty())
                tree->expand(hits.first());
            continue;
        }
        QModelIndex item;
        bool found = true;
        for (const QString& level : entry.mid(1).split(kLevelSeparator)) {
            QModelIndex next;
            for (int row = 0; row < _model->rowCount(item) && !next.isValid(); ++row) {
                const QModelIndex child = _model->index(row, 0, item);
                if (LevelKey(child) == level)
                    next = child;
            }
            if (!next.isValid()) {
                found = false;
                break;
            }
            item = next;
        }
        if (found)
            tree->expand(item);
    }
    for (int column = 0; column < VRXSystemModel::ColumnCount; ++column)
        tree->resizeColumnToContents(column);
    tree->setUpdatesEnabled(true);
}

void Tracebench::closeEvent(QCloseEvent* event)
{
    if (!ConfirmStopOfBusyPages()) {
        event->ignore();
        return;
    }
    if (_system)
        _system->StopSystem();
    CloseAllDeviceWindows();
    QSettings settings;
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState(0));
    saveSystemTreeState();
    // A save in progress finishes before the program can end.
    _savePool.waitForDone();
    // An unread warning goes with the window, and nothing waits for it.
    _discoverAfterWarning = false;
    delete _loadWarningBox;
    _closed = true;
    event->accept();
}

} // namespace Tracebench
