// The base of the pages of the Ethernet (NX) devices. On the page base it
// adds the main form (scope, log, state row and the navigation bar with the
// Properties page; in factory mode the Future page), the communication
// state machine that brings the device up (ping, reset, announce,
// subscribe, register as update host) and watches it, the generic updates
// (status, device events, diagnostics), the common part of the refresh and
// the dispatcher of the NX commands 129 to 157.
//
// A model page derives from VRXDeviceNXPage<its callback interface> (below),
// which forwards the generic callbacks here, and supplies
// ProcessGUIUpdates (set GUI updating, its widgets, UpdateGUI, clear),
// ProcessDeviceSpecificMessage (its commands below 128; it owns the
// message) and AddSubscriptions.
//
// Threads. Status, events and diagnostics arrive on the device library's
// threads: they only copy into mailboxes under the status lock and emit
// queued signals. The worker runs the state machine and the commands; the
// GUI thread the refresh and the slots. Every command is a heap message of
// its own, owned by the dispatcher once the worker takes it.
#pragma once

#include "framework/VRXHardwareManager.h"
#include "shell/PingHostAddress.h"

#include "core/VRXApplication.h"
#include "core/VRXRecords.h"

#include "tools/RTDatabaseSample.h"

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>

class QAbstractItemModel;
class QDomDocument;
class QItemSelectionModel;
class QwwNavigationBar;

namespace HwLink {
class VRXDeviceNX;
class VRXQueueMessage;
}
namespace PlotKit {
class VRXLatestPlotDataProxyModel;
class VRXScope;
}
namespace Ui {
class VRXDeviceMainUI;
class PropertiesPageNX;
class FuturePage;
class RTPPage;
}

namespace Tracebench {

class RTConfiguration;
class RTDatabaseModel;

class VRXDeviceNXManager : public VRXHardwareManager {
    Q_OBJECT
public:
    // The commands of every NX page (below 128: the model page's).
    enum Command : uint32_t {
        SetRegisterContentsCommand = 129,
        UploadFPGAFirmwareCommand = 130,
        UploadOSFirmwareCommand = 131,
        UploadRealtimeApplicationCommand = 132,
        UploadMasterFirmwareCommand = 133,
        InitiateCommand = 134,
        GetRegisterContentsCommand = 135,
        SetIPConfigurationCommand = 136,
        UploadSecondaryFPGAFirmwareCommand = 137,
        UploadMapFromFileCommand = 144,
        ArmMapCommand = 145,
        InitiateMapCommand = 146,
        ConfigureXMLCheckedCommand = 147,
        ConfigureXMLCommand = 148,
        UploadMapCommand = 149,
        AnnounceCommand = 150,
        ClearErrorCommand = 153,
        ClearNVRAMCommand = 154,
        ReadNVRAMSampleCommand = 155,
        ReadNVRAMAllCommand = 156,
        SetMemoryChannelValueCommand = 157
    };

    static constexpr int kStartUpPauseMs = 2000;
    static constexpr int kMeasuringWatchdogMs = 6000;
    // The buffer an Announce answer is written into.
    static constexpr size_t kInformationBytes = 65536;
    // Longest file path a command carries (its terminator makes 2100).
    static constexpr int kMaxPathBytes = 2099;
    static constexpr int kInitialUpdateRateIndex = 5;

    VRXDeviceNXManager(HwLink::VRXDeviceNX* device, const QString& title, bool factory, QWidget* parent = nullptr);
    ~VRXDeviceNXManager() override;

    HwLink::VRXDeviceNX* nxDevice() const { return _nx; }
    // The device's address (in host order inside QHostAddress).
    QHostAddress DeviceIPAddress() const;
    QString DeviceName() const;
    PlotKit::VRXLatestPlotDataProxyModel* LatestValuesModel() const { return _latestValues; }
    bool IsFactoryMode() const { return _factory; }
    // An empty page put into the navigation bar at the index.
    QWidget* AddPage(int index, const QString& title);
    QwwNavigationBar* navigationBar() const;
    PlotKit::VRXScope* scope() const;

    // The interface the page registers with its device; the model pages'
    // forwarder answers itself.
    virtual HwLink::VRXApplication* callbackInterface() { return nullptr; }

    // ---- the generic callbacks (device library threads) ----
    virtual bool ProcessStatus(HwLink::DeviceStatus status);
    virtual bool ProcessDeviceEvent(HwLink::DeviceEvent* event);
    virtual bool ProcessDatabase(HwLink::RTDatabase* database);
    virtual bool ProcessTimesliceDatabase(HwLink::RTDatabase* database);
    virtual bool ProcessMap(HwLink::RTMap* map);
    virtual bool ProcessDeviceDiagnostics(HwLink::VRX_DeviceDiagnostics* diagnostics);

    // The common part of the refresh (GUI thread).
    virtual void UpdateGUI();
    // Worker thread, in the start-up sequence: the model page subscribes
    // its update types (VRXDeviceNX::AddSubscription).
    virtual void AddSubscriptions() {}

    // ---- commands ----
    QPlainTextEdit* GetLogDisplay() override;
    void ProcessMessage(HwLink::VRXQueueMessage* message) override;
    virtual void ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) = 0;
    // The name a model command is logged under.
    virtual QString DeviceSpecificCommandName(uint32_t command) const;
    void SelectedProcess() override;
    bool SpecificActiveObjectStartup() override;
    bool ShutdownProcess() override;

    // A command of its own with a payload of length bytes (none for 0);
    // false (and a red log line) when it cannot be queued.
    bool QueueCommand(uint32_t command, const void* data = nullptr, uint32_t length = 0);
    // A command carrying a file path as the local 8-bit encoding with its
    // terminator; a path longer than kMaxPathBytes is refused, never cut.
    bool QueuePathCommand(uint32_t command, const QString& path);
    // The name a command of the NX base is logged under.
    static QString CommandName(uint32_t command);

    // ---- texts and tables ----
    static QString DeviceStateText(uint32_t state);
    // The measuring reading of a status word: 0 idle, 1 measuring,
    // 2 waiting (for a trigger, or neither bit set).
    static int MeasuringReading(uint32_t status);
    struct UpdateRateChoice {
        const char* text;
        int rate;
        int period;
    };
    static constexpr int kUpdateRateChoices = 9;
    // The entry of the update-rate box; an index outside it gives 50 ms.
    static UpdateRateChoice UpdateRateAt(int index);

    // What the page's pings answer (tests put in their own); returns the one
    // it replaces.
    using Ping = std::function<PingResult(const QHostAddress& address)>;
    static Ping SetPing(Ping ping);

    // The mailboxes as the refresh last copied them (GUI thread).
    QString statusText() const;
    uint32_t deviceState() const;
    uint32_t statusWord() const;
    HwLink::IPConfiguration ipConfiguration() const;
    bool firmwareUpdateInProgress() const { return _firmwareUpdateInProgress.load(); }

    // ---- what the page asks the user (tests put in their own) ----
    enum class Question { Critical, Question, Warning };
    struct Dialogs {
        // A file to open or to save; empty when cancelled.
        std::function<QString(QWidget* parent, const QString& caption, const QString& suggested,
                              const QString& filter)>
            openFile, saveFile;
        // A question; true when the user accepted (acceptText names the
        // accepting button; empty for Yes and No).
        std::function<bool(QWidget* parent, Question kind, const QString& text, const QString& informative,
                           const QString& acceptText)>
            ask;
        // The IP configuration dialog; false when cancelled.
        std::function<bool(QWidget* parent, HwLink::IPConfiguration* configuration)> ipConfiguration;
    };
    // Returns the ones it replaces; a member left empty keeps the default.
    static Dialogs SetDialogs(Dialogs dialogs);

    // ---- firmware uploads (worker thread; true when the upload went through) ----
    static constexpr int kWaitStepMs = 2000;
    // The parameters of one image's single upload.
    struct ImageUpload;
    virtual bool UploadMasterFirmware(const char* path);
    virtual bool UploadFPGAFirmware(const char* path);
    virtual bool UploadOSFirmware(const char* path);
    virtual bool UploadSecondaryFPGAFirmware(const char* path);
    virtual bool UploadRealtimeApplication(const char* path);
    // File choosers (GUI thread); false when none was chosen.
    bool GetMasterFirmwareFileName(QString& path);
    bool GetRawBinaryFileName(QString& path);
    // While a firmware upload runs a page asks before it is stopped.
    bool IsBusy() const override { return _firmwareUploading.load(); }
    QString BusyText() const override;

    // ---- configuration and map uploads ----
    bool GetXMLConfigurationFileName(QString& path);
    bool GetMapFileName(QString& path);
    // GUI thread: drops the views and the configuration, then queues the
    // upload (147 checks the controller's address, 148 writes the device's).
    void SendXMLConfiguration(const QString& path, bool checkIP);
    bool SendArmAndInitiateMap();
    // Worker thread.
    virtual bool ConfigureXML(const char* path, bool checkIP);
    virtual bool UploadMap(HwLink::RTMap* map);
    virtual bool UploadMapFromFile(const char* path);

    // ---- NVRAM (worker thread) ----
    static constexpr uint32_t kNVRAMAllBytes = 0x20000;
    static constexpr uint32_t kNVRAMSampleBytes = 0x10000;
    static constexpr int kSampleHeaderBytes = 16;
    virtual bool ReadNVRAMAll(const char* path);
    virtual bool ReadNVRAMSample(const char* path);
    // What ReadNVRAMSample does with the sample the device delivered
    // (done: the device call's outcome): saved raw, shown, saved as CSV.
    bool TakeNVRAMSample(const QString& path, const char* bytes, int length, bool done);
    // The register the Future form names: base plus offset, wrapping.
    static uint32_t RegisterAddress(const QString& base, const QString& offset);

    // ---- the Real Time Processing page ----
    // Sets the form up in a page of the navigation bar (a model page's own
    // page); ConnectRTPPage then wires it.
    void SetupRTPPage(QWidget* page);
    void ConnectRTPPage();
    // The NVR tab, which the wiring hides (the pages of devices that keep
    // samples show it).
    void ShowNVRTab();
    static constexpr int kConfigurationRetryMs = 100;
    Ui::RTPPage* rtpForm() const { return _rtpForm; }
    QWidget* rtpPage() const { return _rtpPage; }
    RTDatabaseModel* mapModel() const { return _mapModel; }
    RTDatabaseModel* timesliceDatabaseModel() const { return _timesliceModel; }
    RTDatabaseModel* rowDatabaseModel() const { return _rowModel; }
    QVariant TimesliceDatabaseValue(const QString& name, int role = Qt::DisplayRole) const;
    // What the model page gives the scope.
    void SetScopeModel(QAbstractItemModel* model);
    void SetScopeSelectionModel(QItemSelectionModel* model);
    // The spin box a configuration change came from (null for others); a
    // refusal (SetConfigurationError) highlights it.
    void SetRejectedWidget(QWidget* widget);
    QList<QWidget*> highlightedWidgets() const;
    static constexpr int kHighlightMs = 5000;

signals:
    void RegisterContentsReceived(const QString& value);
    void SetConfigurationSent();
    void SetConfigurationError();
    void CreateDatabaseSig(bool create);
    void DatabaseRowModelCreated(QAbstractItemModel* model);
    void DatabaseTimesliceDataAdded(RTDatabaseSample sample);
    void DatabaseRowDataAdded(RTDatabaseSample sample);
    void MapUploaded(const QString& path);
    void MapUploaded(HwLink::RTMap map);
    void MapInitiated();
    void NVRSampleRead1(bool available);
    void NVRSampleRead2(bool available);

public slots:
    void SendInitiate() override;
    void SendAbort();
    void AutoInitiate();
    void SendClearError();
    void SetUpdateRate(int index);
    void ChangeState(VRXHardwareManagerFunctionalStates state);
    void ProcessDeviceInformation(const QString& information) override;
    virtual void ClearData() {}
    // Drops the real-time configuration the device lost when it restarted.
    virtual void ClearRTConfiguration();
    // The database views lose (false) or get (true) their models.
    virtual void CreateDatabaseModel(bool create);
    virtual void ClearDatabase();
    void SetDatabaseRowModel(QAbstractItemModel* model);
    virtual void TogglePlotDatabase(bool on);
    void setProcessIdleDatabase(bool on);
    void AdjustMapDataColumns();
    void SaveRowDatabase();
    void DisplayMap(const QString& path);
    void DisplayMap(HwLink::RTMap map);
    void ShowConfigurationError();
    void HideConfigurationError();

    void UploadMasterFirmwareFile();
    void UploadFPGAFirmwareFile();
    void UploadOSFirmwareFile();
    void UploadRTPFirmwareFile();
    void UploadFPGA2FirmwareFile();

    void UploadXMLConfigurationFile();
    void UploadMapFile();
    void SendArmMap();
    void SendInitiateMap();
    void SendAbortMap();

    void NVRClear();
    void NVRReadSample();
    void NVRSaveAll();
    void NVRSaveSampleCSV();
    void NVRSaveSampleBin();
    void ReadRegister();
    void WriteRegister();
    void SetMemoryChannelValue(int channel, QVariant value);
    void ConfigureIP();

protected:
    // A button whose action is not part of this build: disabled, with a
    // tool tip saying so.
    void DisableUnbuilt(QWidget* button);
    // For the constructors of models without a secondary FPGA: its update
    // button is disabled.
    void PrepareModelPage(bool secondaryFPGA = false);
    // Runs through the navigation pages (which sizes each) and shows the
    // first.
    void ShowFirstPage();
    // For the pages of the controllers: without factory mode the Real Time
    // Processing page goes first in the navigation bar and is wired; the
    // page holding it is shown first.
    void AddOwnRTPPage();
    void ShowRTPPage();
    // The real-time map on change, then each type at the page's update
    // rate (worker thread, from AddSubscriptions).
    void SubscribeRealTimeUpdates(std::initializer_list<HwLink::VRX_DataTypes> atUpdateRate);
    // A command the dispatcher does not run, or could not: freed, with a
    // map's values block.
    static void ReleaseMessage(HwLink::VRXQueueMessage* message);
    bool CommandRunsNow();

    Ui::VRXDeviceMainUI* mainForm() const { return _mainForm; }
    Ui::PropertiesPageNX* propertiesForm() const { return _propertiesForm; }
    Ui::FuturePage* futureForm() const { return _futureForm; }
    // The real-time configuration the page holds (GUI thread), or null.
    const RTConfiguration* rtConfiguration() const { return _rtConfiguration.get(); }
    void changeEvent(QEvent* event) override;

private:
    void InitializeWidgets();
    void StartingPass();
    void RunningPass();
    void DispatchBaseCommand(HwLink::VRXQueueMessage* message);
    bool Announce(const char* name, bool logFailure);
    void NotBuiltYet(uint32_t command);
    QString QueuedName(uint32_t command) const;
    bool Enqueue(std::unique_ptr<HwLink::VRXQueueMessage> message);
    void LogLine(const QString& line) { emit AddLogMessageSig(line); }
    // The real-time configuration the device reports replaces the page's.
    void TakeRTConfiguration(const QDomDocument& document);
    void ReleaseRTConfiguration();
    // The views let go of the configuration's tree and the database models.
    void DropDatabaseModels();
    void ReleaseDatabaseSelection();
    // The upload of one image with its wait; the texts name it.
    bool UploadSingleImage(const ImageUpload& image, const char* path);
    // Waits after an accepted upload; true when the device reported that it
    // finished writing within the limit and no error ended the update.
    bool WaitForFirmware(int limitSeconds);
    // The image of a file checked and confirmed by the user (GUI thread).
    bool ConfirmRawImage(const QString& path, const QString& image);
    bool ConfirmArchive(const QString& path);
    void QueueRawImage(uint32_t command, const QString& image);
    // Asks for a file to save (suggested in the current folder) and queues
    // the command with it.
    void QueueSaveCommand(uint32_t command, const QString& caption, const QString& suggested, const QString& filter);
    static Dialogs& CurrentDialogs();
    bool MoveState(VRXHardwareManagerFunctionalStates from, VRXHardwareManagerFunctionalStates to);

    HwLink::VRXDeviceNX* _nx;
    bool _factory;

    // ---- the status and diagnostics mailboxes (status lock) ----
    mutable QReadWriteLock _statusLock;
    uint32_t _status = 0;
    uint32_t _deviceState = 0;
    uint32_t _word2 = 0;
    int32_t _errorCode = 0;
    QString _statusText;
    bool _statusNew = true;
    HwLink::IPConfiguration _ipConfiguration{};
    HwLink::VRX_DeviceDiagnostics _diagnostics{};
    bool _diagnosticsNew = false;

    // As the last refresh showed them (GUI thread).
    uint32_t _shownStatus = 0;
    uint32_t _shownState = 0;
    QString _shownText;

    QMutex _configurationMutex;
    bool _configurationJustSent = false;
    bool _rtpPagePresent = false;
    // Replaced only under the configuration mutex; the GUI thread reads it
    // there and never waits for the mutex.
    std::shared_ptr<RTConfiguration> _rtConfiguration;
    // The one whose tree the configuration view shows.
    std::shared_ptr<RTConfiguration> _shownConfiguration;
    // Read by the callbacks on the device library's threads.
    std::atomic<bool> _processTimesliceDatabase{true};
    std::atomic<bool> _processIdleSamples{true};
    std::atomic<bool> _autoRepeat{false};
    bool _mapArmed = false;
    std::atomic<bool> _firmwareUpdateInProgress{false};
    // Counts the statuses: a firmware wait passes only on a newer one.
    std::atomic<uint32_t> _statusCount{0};
    std::atomic<bool> _firmwareUploading{false};
    // An error event during an upload: the wait fails without waiting for
    // the GUI thread to end the update.
    std::atomic<bool> _firmwareFailed{false};
    // Logged once: this computer may not ping, so the start-up goes on.
    bool _cannotPingLogged = false;

    PlotKit::VRXLatestPlotDataProxyModel* _latestValues = nullptr;
    Ui::VRXDeviceMainUI* _mainForm;
    Ui::PropertiesPageNX* _propertiesForm;
    Ui::FuturePage* _futureForm;
    QWidget* _futurePage = nullptr;
    Ui::RTPPage* _rtpForm = nullptr;
    QWidget* _rtpPage = nullptr;

    RTDatabaseModel* _mapModel = nullptr;
    RTDatabaseModel* _timesliceModel = nullptr;
    RTDatabaseModel* _rowModel = nullptr;
    QItemSelectionModel* _databaseSelection = nullptr;
    QPointer<QAbstractItemModel> _scopeModel;
    QPointer<QItemSelectionModel> _scopeSelectionModel;
    QList<QPointer<QWidget>> _highlighted;
    QPointer<QWidget> _rejectedWidget;
};

// The page of one NX model: the NX page base and the model's callback
// interface, whose generic callbacks it forwards to the base (a status also
// counts as an update for the watchdog). Every model page derives from it.
template <class Application>
class VRXDeviceNXPage : public VRXDeviceNXManager, public Application {
public:
    VRXDeviceNXPage(HwLink::VRXDeviceNX* device, const QString& title, bool factory, QWidget* parent)
        : VRXDeviceNXManager(device, title, factory, parent)
    {
    }
    ~VRXDeviceNXPage() override { StopPage(); }

    HwLink::VRXApplication* callbackInterface() override { return this; }

    bool ProcessStatus(HwLink::DeviceStatus status) override
    {
        Application::updateProcessed();
        return VRXDeviceNXManager::ProcessStatus(status);
    }
    bool ProcessDeviceEvent(HwLink::DeviceEvent* event) override
    {
        return VRXDeviceNXManager::ProcessDeviceEvent(event);
    }
    bool ProcessDatabase(HwLink::RTDatabase* database) override
    {
        return VRXDeviceNXManager::ProcessDatabase(database);
    }
    bool ProcessTimesliceDatabase(HwLink::RTDatabase* database) override
    {
        return VRXDeviceNXManager::ProcessTimesliceDatabase(database);
    }
    bool ProcessMap(HwLink::RTMap* map) override { return VRXDeviceNXManager::ProcessMap(map); }
    bool ProcessDeviceDiagnostics(HwLink::VRX_DeviceDiagnostics* diagnostics) override
    {
        return VRXDeviceNXManager::ProcessDeviceDiagnostics(diagnostics);
    }
};

} // namespace Tracebench
