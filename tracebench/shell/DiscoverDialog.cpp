/*
 * Lets the user find loop controllers, probe one address or load a file, then discovers the
 * sub-devices of the selected controllers. Long work runs on pool threads, and watchers bring its
 * end back to the GUI thread; the engine reports through Progress, Error, Found and ClearSystem,
 * which turn into signals. Sub-device discovery is a chain: DiscoverDevices stops the system,
 * StartSubDeviceRun opens a model reset and maps over the objects, DiscoverDevicesFinished closes
 * the reset and accepts. Pool work uses this dialog, so done and the destructor both pass through
 * WaitForTasks, which sets _closing to turn away late finish slots.
 */
#include "shell/DiscoverDialog.h"

#include "ui_DiscoverDialog.h"

#include "shell/AddressText.h"
#include "shell/Tracebench.h"
#include "shell/VRXSystemModel.h"

#include "hardware/VRXHardware.h"
#include "system/VRXSystem.h"

#include "widgets/IPv4Validator.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>

namespace Tracebench {

using HwLink::VRXHardware;

namespace {

enum Page { ButtonPage = 0, ProgressPage = 1 };
// Full length of the bar for a run and for a probe; each Progress call counts for one step and
// surplus calls leave it full.
constexpr int kRunSteps = 6;
constexpr int kProbeSteps = 10;

QString ChooseFile(QWidget* parent, bool save)
{
    const QString filter = QCoreApplication::translate("Tracebench", "XML Files (*.xml)");
    if (save) {
        return QFileDialog::getSaveFileName(parent, QCoreApplication::translate("Tracebench", "Save System File"),
                                            QString(), filter, nullptr, QFileDialog::DontResolveSymlinks);
    }
    return QFileDialog::getOpenFileName(parent, QCoreApplication::translate("Tracebench", "Open XML File"), QString(),
                                        filter, nullptr, QFileDialog::ReadOnly);
}

// Runs each object's sub-device discovery on a pool thread.
struct SubDeviceDiscovery {
    // QtConcurrent::mapped reads result_type to learn what a functor returns.
    typedef std::vector<VRXHardware*>* result_type;
    std::shared_ptr<DiscoveryEngine> engine;
    result_type operator()(VRXHardware* hardware) const { return engine->DiscoverSubDevices(hardware); }
};

} // namespace

DiscoverDialog::DiscoverDialog(HwLink::VRXSystem* system, VRXSystemModel* model, Tracebench* mainWindow,
                               QWidget* parent, std::shared_ptr<DiscoveryEngine> engine)
    : QDialog(parent),
      ui(new Ui::DiscoverDialog),
      _system(system),
      _model(model),
      _mainWindow(mainWindow),
      _engine(std::move(engine)),
      _validator(new PlotKit::IPv4Validator(this)),
      _chooseFile(&ChooseFile),
      _runWatcher(new QFutureWatcher<bool>(this)),
      _stopWatcher(new QFutureWatcher<void>(this)),
      _subDeviceWatcher(new QFutureWatcher<std::vector<VRXHardware*>*>(this))
{
    RegisterHardwareMetaType();
    ui->setupUi(this);
    // The view makes its selection model here, which is why the selection signals are connected
    // only further down.
    ui->ControllersView->setModel(_model);
    okButton()->setIcon(QIcon::fromTheme(QStringLiteral("network-connect")));
    okButton()->setStyleSheet(QStringLiteral("font-weight:bold;"));
    ui->IPEdit->setValidator(_validator);
    const QString initial = _engine->initialAddress();
    if (!initial.isEmpty())
        ui->IPEdit->setText(initial);
    ApplyTexts();

    connect(ui->AddIPButton, &QPushButton::clicked, this, &DiscoverDialog::AddIPAddress);
    connect(ui->IPEdit, &QLineEdit::returnPressed, this, &DiscoverDialog::AddIPAddress);
    connect(ui->DiscoverButton, &QPushButton::clicked, this, &DiscoverDialog::DiscoverLoopControllers);
    connect(ui->LoadSystemFileButton, &QPushButton::clicked, this, &DiscoverDialog::LoadSystem);
    connect(ui->SaveSystemFileButton, &QPushButton::clicked, this, &DiscoverDialog::SaveSystem);
    connect(_runWatcher, &QFutureWatcher<bool>::finished, this, &DiscoverDialog::DiscoverFinished);
    connect(_stopWatcher, &QFutureWatcher<void>::finished, this, &DiscoverDialog::StartSubDeviceRun);
    connect(_subDeviceWatcher, &QFutureWatcherBase::finished, this, &DiscoverDialog::DiscoverDevicesFinished);
    connect(_subDeviceWatcher, &QFutureWatcherBase::progressValueChanged, this,
            &DiscoverDialog::DiscoverDevicesProgress);
    connect(_subDeviceWatcher, &QFutureWatcherBase::resultReadyAt, this, &DiscoverDialog::DiscoverDevicesResult);
    // Emitted on a pool thread, handled on the GUI thread: only there may the bar and the message
    // boxes be touched.
    connect(this, &DiscoverDialog::discoverProgress, this, &DiscoverDialog::incrementDiscoverProgress,
            Qt::QueuedConnection);
    connect(this, &DiscoverDialog::DiscoverError, this, &DiscoverDialog::DisplayDiscoverError, Qt::QueuedConnection);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this,
            static_cast<void (DiscoverDialog::*)()>(&DiscoverDialog::DiscoverDevices));
    if (_model) {
        connect(ui->ControllersView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &DiscoverDialog::SelectionUpdated);
        // A reset drops the selection without saying so.
        connect(_model, &QAbstractItemModel::modelReset, this, &DiscoverDialog::UpdateOkButton);
    }
    connect(ui->ControllersView, &QAbstractItemView::doubleClicked, this,
            static_cast<void (DiscoverDialog::*)(const QModelIndex&)>(&DiscoverDialog::DiscoverDevices));
    if (_mainWindow) {
        connect(this, &DiscoverDialog::SystemCleared, _mainWindow, &Tracebench::CloseAllDeviceWindows,
                Qt::QueuedConnection);
    }
    if (_model) {
        connect(this, &DiscoverDialog::SystemCleared, _model, &VRXSystemModel::ClearSystem, Qt::QueuedConnection);
        // The default connection type queues here too, as the emitting pool thread is not the
        // model's thread.
        connect(this, &DiscoverDialog::FoundLoopController, _model, &VRXSystemModel::AddLoop);
    }
    // Runs after the two above: the run goes on once both are done.
    connect(this, &DiscoverDialog::SystemCleared, this, [this] { _cleared.release(); }, Qt::QueuedConnection);

    // Runs from the event loop, after the constructor has returned.
    QTimer::singleShot(1, this, &DiscoverDialog::Initialize);
}

DiscoverDialog::~DiscoverDialog()
{
    // Also covers a dialog deleted without done; after done it finds nothing left and returns at
    // once.
    WaitForTasks();
    delete ui;
}

QPushButton* DiscoverDialog::okButton() const
{
    return ui->buttonBox->button(QDialogButtonBox::Ok);
}

void DiscoverDialog::ApplyTexts()
{
    okButton()->setText(tr("Connect && Discover Subdevices"));
    ui->VersionLabel->setText(QCoreApplication::applicationName() + QStringLiteral(" v") +
                              QCoreApplication::applicationVersion());
    if (!_engine->available()) {
        const QString why = tr("Discovery is not available in this build.");
        ui->DiscoverButton->setToolTip(why);
        ui->AddIPButton->setToolTip(why);
    }
}

void DiscoverDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // retranslateUi puts the form's own texts back, so those set in code are written again.
        ApplyTexts();
    }
    QDialog::changeEvent(event);
}

bool DiscoverDialog::busy() const
{
    return _runFuture.isRunning() || _stopFuture.isRunning() || _subDeviceFuture.isRunning();
}

bool DiscoverDialog::FindLoopControllers()
{
    return _engine->FindLoopControllers(*this);
}

bool DiscoverDialog::ProbeIPAddress(const QHostAddress& address)
{
    return _engine->ProbeIPAddress(*this, address);
}

void DiscoverDialog::Progress()
{
    emit discoverProgress();
}

void DiscoverDialog::Error(const QString& text)
{
    emit DiscoverError(text);
}

void DiscoverDialog::Found(VRXHardware* hardware)
{
    emit FoundLoopController(hardware);
}

// Meant for a pool thread: asks the GUI thread to empty the system and waits until that is done.
// On the GUI thread itself it would wait in vain, because the queued slots need that thread's
// event loop.
bool DiscoverDialog::ClearSystem(int timeoutMs)
{
    // A clear that timed out earlier may have released its permit late; a leftover one would end
    // this wait before the system is cleared.
    while (_cleared.tryAcquire()) {
    }
    emit SystemCleared();
    QElapsedTimer waited;
    waited.start();
    // Waits in slices of 20 ms so that a cancel is noticed soon; closing blocks the GUI thread,
    // and the permit could not arrive then.
    while (!_cleared.tryAcquire(1, 20)) {
        if (cancelled() || waited.elapsed() > timeoutMs)
            return false;
    }
    return true;
}

void DiscoverDialog::Initialize()
{
    if (_model) {
        _engine->RefreshLockOwners(_system);
        // Nothing changed in the system: the window's tree stays as it was.
        if (_mainWindow)
            _mainWindow->saveSystemTreeState();
        _model->SystemUpdated();
        if (_mainWindow)
            _mainWindow->restoreSystemTreeState();
    }
    okButton()->setEnabled(false);
    ui->buttonBox->setEnabled(true);
    for (int column = 0; column < 3; ++column)
        ui->ControllersView->resizeColumnToContents(column);
    ui->DiscoverProgressStack->setCurrentIndex(ButtonPage);
    EnableTaskControls(true);
}

void DiscoverDialog::EnableTaskControls(bool enabled)
{
    const bool discovery = enabled && _engine->available();
    ui->IPEdit->setEnabled(discovery);
    ui->AddIPButton->setEnabled(discovery);
    // Follows the engine alone; a click during a run is turned away by busy().
    ui->DiscoverButton->setEnabled(_engine->available());
    ui->LoadSystemFileButton->setEnabled(enabled);
    ui->SaveSystemFileButton->setEnabled(enabled);
}

void DiscoverDialog::ShowProgressPage(const QString& format, int maximum)
{
    ui->DiscoverProgressBar->setFormat(format);
    ui->DiscoverProgressBar->setRange(0, maximum);
    ui->DiscoverProgressBar->setValue(0);
    ui->DiscoverProgressStack->setCurrentIndex(ProgressPage);
}

void DiscoverDialog::DiscoverLoopControllers()
{
    if (busy() || _closing)
        return;
    ShowProgressPage(tr("Looking for Loop Controllers %p%"), kRunSteps);
    EnableTaskControls(false);
    okButton()->setEnabled(false);
    ui->ControllersView->setEnabled(false);
    // Lets DiscoverFinished warn about an empty result, which a single probe does not.
    _discoveryRun = true;
    _runFuture = QtConcurrent::run([this] { return FindLoopControllers(); });
    // The finished signal comes even if the run ended before the watcher was given it.
    _runWatcher->setFuture(_runFuture);
}

void DiscoverDialog::AddIPAddress()
{
    if (busy() || _closing)
        return;
    const QString text = ui->IPEdit->text();
    // Read as the user sees it: the address parser would take "010" as
    // octal and probe another device than the one typed.
    uint32_t typed = 0;
    if (!ParseDotted(text, &typed)) {
        ShowWarning(tr("Add IP address"), tr("\"%1\" is not a dotted IPv4 address.").arg(text));
        return;
    }
    const QHostAddress address = HostAddressOf(typed);
    ShowProgressPage(tr("Probing ") + DottedText(typed) + QStringLiteral(" %p%"), kProbeSteps);
    EnableTaskControls(false);
    _discoveryRun = false;
    _runFuture = QtConcurrent::run([this, address] { return ProbeIPAddress(address); });
    _runWatcher->setFuture(_runFuture);
}

void DiscoverDialog::incrementDiscoverProgress()
{
    QProgressBar* bar = ui->DiscoverProgressBar;
    bar->setValue(std::min(bar->value() + 1, bar->maximum()));
}

void DiscoverDialog::DiscoverFinished()
{
    if (_closing)
        return;
    ui->DiscoverProgressStack->setCurrentIndex(ButtonPage);
    // Only a run that went through and found something is saved (the file
    // as it was stays beside it): an empty network leaves the file alone.
    const bool completed = _runFuture.resultCount() > 0 && _runFuture.result();
    // A probe may have failed while earlier controllers are still listed, so completed and found
    // are judged apart.
    const bool found = _system && !_system->GetLoops().empty();
    if (completed && found && _mainWindow)
        _mainWindow->SaveSystemFileInBackground(QString(), 1, true);
    if (completed && !found && _discoveryRun) {
        ShowWarning(tr("Discover Devices"),
                    tr("No loop controllers or devices answered. The system is empty; the system file "
                       "still holds what it held."));
    }
    for (int column = 0; column < 3; ++column)
        ui->ControllersView->resizeColumnToContents(column);
    EnableTaskControls(true);
    ui->ControllersView->setEnabled(true);
    // The future has ended by the time its finished signal arrives, so busy() no longer holds the
    // button back.
    UpdateOkButton();
}

void DiscoverDialog::UpdateOkButton()
{
    QItemSelectionModel* selection = ui->ControllersView->selectionModel();
    okButton()->setEnabled(!busy() && selection && selection->hasSelection());
}

void DiscoverDialog::SelectionUpdated(const QItemSelection&, const QItemSelection&)
{
    UpdateOkButton();
}

void DiscoverDialog::DiscoverDevices()
{
    if (busy() || _closing || !_system || !_model)
        return;
    QItemSelectionModel* selection = ui->ControllersView->selectionModel();
    _subDevices.clear();
    // A selected row yields one index per column; the set keeps each object once.
    for (const QModelIndex& index : selection->selectedIndexes()) {
        if (VRXHardware* hardware = VRXSystemModel::hardwareAt(index))
            _subDevices.insert(hardware);
    }
    if (_subDevices.isEmpty())
        return;
    // In the order the view lists them.
    _subDeviceObjects.clear();
    // The position in this list is also the index of the object's result, so the list must stay as
    // it is until the run has finished.
    for (VRXHardware* hardware : _system->GetLoops()) {
        if (_subDevices.contains(hardware))
            _subDeviceObjects << hardware;
    }
    _failed.clear();
    _failedIndexes.clear();
    ShowProgressPage(tr("Looking for Devices %p%"), _subDeviceObjects.size());
    EnableTaskControls(false);
    ui->ControllersView->setEnabled(false);
    // The buttons stay off until the run ends in accept.
    ui->buttonBox->setEnabled(false);

    if (_mainWindow)
        _mainWindow->CloseAllDeviceWindows();
    // Stopping may take a while: the dialog stays responsive meanwhile.
    HwLink::VRXSystem* system = _system;
    _stopFuture = QtConcurrent::run([system] { system->StopSystem(); });
    _stopWatcher->setFuture(_stopFuture);
}

void DiscoverDialog::StartSubDeviceRun()
{
    if (_closing)
        return;
    // The selection decides which loops are enabled: with 1 and 3 chosen of three, loop 2 is
    // switched off.
    for (VRXHardware* hardware : _system->GetLoops()) {
        if (hardware)
            hardware->setEnabled(_subDevices.contains(hardware));
    }
    // Sub-devices are cleared and made on the pool threads: the views must
    // not read the tree until they are done.
    _model->BeginSystemUpdate();
    // Marks that a reset is open: whichever of DiscoverDevicesFinished and WaitForTasks comes
    // first closes it, and the other must not do so again.
    _subDeviceResetOpen = true;
    _subDeviceFuture = QtConcurrent::mapped(_subDeviceObjects, SubDeviceDiscovery{_engine});
    _subDeviceWatcher->setFuture(_subDeviceFuture);
}

void DiscoverDialog::DiscoverDevices(const QModelIndex& index)
{
    if (!index.isValid() || busy())
        return;
    QItemSelectionModel* selection = ui->ControllersView->selectionModel();
    // A double click stands for this row alone, whatever was selected before.
    selection->clearSelection();
    selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    DiscoverDevices();
}

void DiscoverDialog::DiscoverDevicesProgress(int value)
{
    ui->DiscoverProgressBar->setValue(value);
}

void DiscoverDialog::DiscoverDevicesResult(int index)
{
    // Results become ready in any order; null means the object's discovery failed, and its index
    // is kept to find the name later.
    std::vector<VRXHardware*>* result = _subDeviceFuture.resultAt(index);
    if (result) {
        _model->SystemUpdated();
    } else {
        _failedIndexes.insert(index);
    }
}

void DiscoverDialog::DiscoverDevicesFinished()
{
    // The views may read the tree again from here; a message box would otherwise stand over a
    // reset that is still open.
    if (_subDeviceResetOpen) {
        _subDeviceResetOpen = false;
        _model->EndSystemUpdate();
    }
    if (_closing)
        return;
    ui->DiscoverProgressStack->setCurrentIndex(ButtonPage);
    // In the order the view lists them, whichever finished first.
    for (int index = 0; index < _subDeviceObjects.size(); ++index) {
        if (_failedIndexes.contains(index))
            _failed << QString::fromLocal8Bit(_subDeviceObjects[index]->deviceName());
    }
    if (_failed.isEmpty()) {
        accept();
        return;
    }
    // Said before the system starts without them.
    ShowWarning(tr("Discover Subdevices"),
                tr("The subdevices of these objects could not be discovered:\n%1").arg(_failed.join(QLatin1Char('\n'))),
                [this] { accept(); });
}

// open() returns at once, so work that has to wait for the user goes into then, which runs once
// the box is closed.
void DiscoverDialog::ShowWarning(const QString& title, const QString& text, std::function<void()> then)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    // Texts carry what devices answered and names they gave: never markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With this as the context, then is dropped if the dialog goes first.
    if (then)
        connect(box, &QMessageBox::finished, this, [then](int) { then(); });
    box->open();
}

void DiscoverDialog::DisplayDiscoverError(const QString& text)
{
    // Errors are queued and may arrive after closing has begun.
    if (_closing)
        return;
    ShowWarning(tr("Add IP address"), text);
}

void DiscoverDialog::LoadSystem()
{
    if (busy() || !_system || !_model)
        return;
    const QString path = _chooseFile(this, false);
    if (path.isEmpty())
        return;
    // Order matters: the system stops and the device windows close before the clear. The clear is
    // not undone when the load fails.
    _system->StopSystem();
    if (_mainWindow)
        _mainWindow->CloseAllDeviceWindows();
    _model->ClearSystem();
    if (_system->LoadSystem(QFile::encodeName(path).constData())) {
        _model->SystemUpdated();
        accept();
        return;
    }
    const QString reason = QString::fromLocal8Bit(_system->lastLoadError().c_str());
    qDebug().noquote() << "Loading" << path << "failed:" << reason;
    if (!_closing)
        ShowWarning(tr("Add IP address"), tr("Error loading system from XML file.") +
                                              (reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason));
}

void DiscoverDialog::SaveSystem()
{
    const QString path = _chooseFile(this, true);
    // Cancelled: nothing is written.
    if (path.isEmpty())
        return;
    if (!_mainWindow || !_mainWindow->SaveSystemFile(path, 1))
        ShowWarning(tr("Save System File"), tr("Error saving system file."));
}

// Ends all background work before the dialog goes, blocking the GUI thread meanwhile. _closing is
// set first so that finish slots delivered afterwards start nothing new: a stop that has just
// ended would otherwise begin the sub-device run.
void DiscoverDialog::WaitForTasks()
{
    _closing = true;
    // The reset can still be open with no task running, when the last object is done but its
    // finished signal is not yet delivered.
    if (!busy() && !_subDeviceResetOpen)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    _runFuture.waitForFinished();
    _stopFuture.waitForFinished();
    // Drops objects not yet begun; those in progress run to their end. The two futures above come
    // from QtConcurrent::run, which cannot be cancelled.
    _subDeviceFuture.cancel();
    _subDeviceFuture.waitForFinished();
    QApplication::restoreOverrideCursor();
    if (_subDeviceResetOpen) {
        _subDeviceResetOpen = false;
        _model->EndSystemUpdate();
    }
}

// Accepting, rejecting and closing the window all arrive here, so none of them can skip the wait.
void DiscoverDialog::done(int result)
{
    // The tasks emit this dialog's signals: they end first.
    WaitForTasks();
    QDialog::done(result);
}

} // namespace Tracebench
