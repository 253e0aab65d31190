// The main window: the system tree in a dock, the page windows in an MDI
// area, the system actions in a tool bar. It owns the system, builds the
// computer's own update host from the local addresses, starts and stops the
// system in the background and keeps its geometry and the tree state in the
// settings.
#pragma once

#include "shell/LocalNetwork.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QMainWindow>

#include <functional>
#include <QMap>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

namespace HwLink {
class VRXHardware;
class VRXSystem;
}
namespace Ui {
class TracebenchClass;
}
class QMdiArea;
class QMdiSubWindow;
class QMessageBox;

namespace Tracebench {

struct StatusText;
class DevicePage;
class DiscoverDialog;
class VRXSystemModel;

class Tracebench : public QMainWindow {
    Q_OBJECT
public:
    explicit Tracebench(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Tracebench() override;

    QString systemFilePath() const { return _systemFilePath; }
    void SetVersion(const QString& version);

    // Replaces the system and the tree model by those of the file. False
    // only for a missing file other than the default system file. A file
    // that exists but does not load leaves an empty system, a warning
    // naming the file and the reason, and the file itself untouched: the
    // first save to it keeps a backup copy first.
    bool LoadSystemFile(const QString& path);
    // Writes the system file now; an empty path means systemFilePath().
    bool SaveSystemFile(const QString& path, int depth);
    // The same, written on a worker: the document is taken from the system
    // here and now, so later changes cannot reach a save in progress. Saves
    // are written one after another; closing the window waits for them.
    // With keepPrevious the file as it was stays beside it as "<path>.bak".
    QFuture<bool> SaveSystemFileInBackground(const QString& path, int depth, bool keepPrevious = false);

    bool factoryMode() const { return _factoryMode; }
    void setFactoryMode(bool on) { _factoryMode = on; }

    HwLink::VRXSystem* system() const { return _system; }
    VRXSystemModel* model() const { return _model; }
    // Where LoadSystemFile takes the local addresses from (the adapter list
    // unless set).
    void setLocalNetworkSource(LocalNetworkSource source) { _localNetwork = std::move(source); }
    // The warning of the last LoadSystemFile; empty when the file loaded.
    // It shows, modal to this window, as soon as the window does; discovery
    // waits until the user has read it.
    QString lastLoadWarning() const { return _loadWarning; }
    // The file the system came from (the default system file for a system
    // that came from none).
    QString loadedSystemPath() const;

    QMdiArea* mdiArea() const { return _mdiArea; }
    // The window of a device's page (the page itself until first shown,
    // then its sub-window), and the page; null when it has none.
    QWidget* deviceWindow(HwLink::VRXHardware* device) const { return deviceWindows.value(device); }
    DevicePage* devicePage(HwLink::VRXHardware* device) const;
    // The discovery dialog while it is open.
    DiscoverDialog* discoverDialog() const;
    // Asks before pages that are busy (a firmware upload) are stopped;
    // true when none is busy or the user agreed.
    bool ConfirmStopOfBusyPages();
    // How the question is put (tests put in their own); returns the one it
    // replaces.
    using BusyQuestion = std::function<bool(QWidget* parent, const QString& text)>;
    static BusyQuestion SetBusyQuestion(BusyQuestion question);

public slots:
    void on_actionDiscover_triggered();
    void on_actionStart_System_triggered();
    void on_actionStop_System_triggered();
    void on_actionTile_Windows_triggered();
    void on_actionInitiate_All_triggered();
    void startStopFinished();
    void saveSystemTreeState();
    void restoreSystemTreeState();
    void AdjustSystemTreeColumns(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    // What follows an accepted discovery: the system starts in the
    // background and the system file is saved whatever the start gives.
    void discoveryAccepted();

    // Opens, shows or hides the page of the item's device.
    void ShowDevice(const QModelIndex& index);
    // Opens the page of the only device, maximised.
    void maximizeSingleDevice();
    // Closes the pages of the device's loops and of the boards on them.
    void CloseSubdeviceWindows(HwLink::VRXHardware* hardware);
    void CloseAllDeviceWindows();
    // Another start of the program asked for that system file; this window
    // keeps its own and says so.
    void AnotherStartAsked(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Job { None, Start, Stop, StartAfterDiscovery };

    void RunInBackground(Job job);
    void RestoreWindowSettings();
    void DropSystem();
    void BuildHost();
    QString LoadFailureText(const QString& path) const;
    bool PrepareSaveTarget(const QString& path, QString* error);
    void ResizeTreeColumns();
    StatusText StartFailureText() const;
    // The bar shows what fits; its tool tip and the error output the whole.
    void ShowStatus(const StatusText& text);
    void ShowStatus(const QString& text);
    int StatusRoom() const;
    void OpenLoadWarning();
    // A new page window gets a place where it fits whole.
    void PlaceSubWindow(QMdiSubWindow* sub);
    // Names, in the status bar, the started objects that have not answered.
    void ReportSilentDevices();
    void ConnectPage(DevicePage* page);
    void BeginSubDeviceChange(DevicePage* page, HwLink::VRXHardware* device);
    void EndSubDeviceChange(DevicePage* page);
    void ClosePageWindow(HwLink::VRXHardware* device);

    Ui::TracebenchClass* ui;
    QMdiArea* _mdiArea;
    HwLink::VRXSystem* _system = nullptr;
    VRXSystemModel* _model = nullptr;
    QString _systemFilePath;
    QFuture<bool> _startStopFuture;
    QFutureWatcher<bool>* _startStopWatcher;
    Job _job = Job::None;
    // Counts the start and stop jobs: a later one makes earlier checks moot.
    int _runNumber = 0;
    bool _factoryMode = false;
    bool _closed = false;
    // A loaded tree waits for its expanded items; until then it is not saved.
    bool _treeRestorePending = false;
    LocalNetworkSource _localNetwork;
    QString _loadWarning;
    QPointer<QMessageBox> _loadWarningBox;
    // Waits taken for the window to reach the screen, and whether one runs.
    int _loadWarningWaits = 0;
    bool _loadWarningRetry = false;
    // Discovery asked to open while the load warning was still up.
    bool _discoverAfterWarning = false;
    // What ShowStatus put in the bar; another message drops its tool tip.
    QString _statusShown;
    // A file that exists but did not load, kept until a copy of it is made.
    QString _unloadedFile;
    // The copies made of such files; a previous version never replaces them.
    QStringList _rescueCopies;
    // Saves run here, one at a time.
    QThreadPool _savePool;
    // The open page windows by device.
    QMap<HwLink::VRXHardware*, QWidget*> deviceWindows;
    // Sub-device changes a page has begun and not yet ended.
    QMap<DevicePage*, int> _openSubDeviceChanges;
    QPointer<DiscoverDialog> _discoverDialog;
};

} // namespace Tracebench
