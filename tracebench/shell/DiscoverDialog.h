// Where the user assembles the system: the system's top-level objects,
// discovery of controllers and devices, adding a device by its address,
// loading and saving a system file, and, on OK, discovery of the loops and
// boards behind the objects chosen. The tasks run on the global thread
// pool; the dialog outlives them (closing waits for the one running).
#pragma once

#include "shell/DiscoveryEngine.h"
#include "shell/HardwareMetaType.h"

#include <QDialog>
#include <QFuture>
#include <QFutureWatcher>
#include <QItemSelection>
#include <QList>
#include <QSemaphore>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace PlotKit {
class IPv4Validator;
}
namespace Ui {
class DiscoverDialog;
}
class QPushButton;

namespace Tracebench {

class Tracebench;
class VRXSystemModel;

class DiscoverDialog : public QDialog, private DiscoveryRun {
    Q_OBJECT
public:
    // Asks for a file to open, or to save to; empty when cancelled.
    using FileChooser = std::function<QString(QWidget* parent, bool save)>;

    DiscoverDialog(HwLink::VRXSystem* system, VRXSystemModel* model, Tracebench* mainWindow,
                   QWidget* parent = nullptr, std::shared_ptr<DiscoveryEngine> engine = DefaultDiscoveryEngine());
    ~DiscoverDialog() override;

    // The tasks, run on the thread pool by the slots below.
    bool FindLoopControllers();
    bool ProbeIPAddress(const QHostAddress& address);

    void setFileChooser(FileChooser chooser) { _chooseFile = std::move(chooser); }
    // A discovery run, an add task or a sub-device run is in progress.
    bool busy() const;
    // The objects whose sub-devices could not be discovered in the last run.
    QStringList failedObjects() const { return _failed; }

signals:
    void discoverProgress();
    void DiscoverError(QString text);
    void SystemCleared();
    void FoundLoopController(HwLink::VRXHardware* hardware);

public slots:
    void Initialize();
    void DiscoverLoopControllers();
    void AddIPAddress();
    void incrementDiscoverProgress();
    void DiscoverFinished();
    void DiscoverDevices();
    void DiscoverDevices(const QModelIndex& index);
    void DiscoverDevicesFinished();
    void DiscoverDevicesProgress(int value);
    void DiscoverDevicesResult(int index);
    void SelectionUpdated(const QItemSelection& selected, const QItemSelection& deselected);
    void DisplayDiscoverError(const QString& text);
    void LoadSystem();
    void SaveSystem();
    // Waits for the task in progress before the dialog closes.
    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the tasks report, on their threads.
    HwLink::VRXSystem* system() const override { return _system; }
    void Progress() override;
    void Error(const QString& text) override;
    void Found(HwLink::VRXHardware* hardware) override;
    bool ClearSystem(int timeoutMs) override;
    bool cancelled() const override { return _closing.load(); }

    void ApplyTexts();
    void UpdateOkButton();
    void EnableTaskControls(bool enabled);
    void ShowProgressPage(const QString& format, int maximum);
    void StartSubDeviceRun();
    void WaitForTasks();
    void ShowWarning(const QString& title, const QString& text, std::function<void()> then = nullptr);
    QPushButton* okButton() const;

    Ui::DiscoverDialog* ui;
    HwLink::VRXSystem* _system;
    VRXSystemModel* _model;
    Tracebench* _mainWindow;
    std::shared_ptr<DiscoveryEngine> _engine;
    PlotKit::IPv4Validator* _validator;
    FileChooser _chooseFile;

    QFuture<bool> _runFuture;
    // The run future is a discovery run (else an add task).
    bool _discoveryRun = false;
    QFutureWatcher<bool>* _runWatcher;
    QFuture<void> _stopFuture;
    QFutureWatcher<void>* _stopWatcher;
    QSet<HwLink::VRXHardware*> _subDevices;
    QList<HwLink::VRXHardware*> _subDeviceObjects;
    QFuture<std::vector<HwLink::VRXHardware*>*> _subDeviceFuture;
    QFutureWatcher<std::vector<HwLink::VRXHardware*>*>* _subDeviceWatcher;
    // The tree is held in a reset while sub-devices are rebuilt.
    bool _subDeviceResetOpen = false;
    QSet<int> _failedIndexes;
    QStringList _failed;

    std::atomic<bool> _closing{false};
    QSemaphore _cleared;
};

} // namespace Tracebench
