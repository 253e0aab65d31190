// The base of every page of a board on a loop. Besides the page base it
// holds the device main form (scope, log, state row, navigation bar) with
// the board Properties page, and the communication state machine that
// brings the board up through the device its loop hangs on: an NX device
// (subscriptions and the host's update list) or an R22 loop controller
// (connect, fast updates), then the board's own start-up sequence; in the
// running state a 2000 ms watchdog on the page's update count and a
// buffered-data request every pass.
//
// It also runs the board firmware uploads (one at a time in the whole
// program), Initiate (queued) and Abort (sent at once), and shows the
// board's versions and serial number from the system description.
//
// A board page derives from this class and then from its model's callback
// interface (a HwLink::VRXApplication); its ProcessStatus counts the update
// (updateProcessed) and calls VRXBoardManager::ProcessStatus, its
// ProcessDeviceEvent forwards here. It implements ProcessGUIUpdates (calling
// UpdateGUI) and ProcessDeviceSpecificMessage (commands below 128), and
// emits SetConfigurationSent after it sent a configuration.
#pragma once

#include "framework/VRXHardwareManager.h"

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class QPlainTextEdit;

namespace HwLink {
class VRXApplication;
class VRXBoard;
class VRXQueueMessage;
} // namespace HwLink

namespace Ui {
class VRXDeviceMainUI;
class PropertiesPage;
} // namespace Ui

namespace Tracebench {

class VRXBoardManager : public VRXHardwareManager {
    Q_OBJECT
public:
    static constexpr int kBoardWatchdogMs = 2000;
    // The pause before each start-up attempt.
    static constexpr int kStartPauseMs = 2000;
    // Entries of one buffered-data collection asked for every pass.
    static constexpr unsigned kBufferedDataCount = 200;
    static constexpr int kUploadPollMs = 2000;
    // The result of an upload refused because another board page uploads.
    static constexpr HwLink::VRX_Error kUploadRefused = 11;

    // The queue commands of every board page; the model pages use numbers
    // below 128.
    enum BoardCommand : uint32_t {
        ApplicationUploadCommand = 130,
        FPGAUploadCommand = 131,
        InitiateCommand = 134
    };

    VRXBoardManager(HwLink::VRXHardware* device, const QString& title, QWidget* parent = nullptr);
    ~VRXBoardManager() override;

    HwLink::VRXBoard* board() const { return _board; }
    Ui::VRXDeviceMainUI* mainForm() const { return _mainForm; }
    Ui::PropertiesPage* propertiesForm() const { return _propertiesForm; }

    // An empty page inserted into the navigation bar; the board pages build
    // their Data, Setup and Calibration pages into such widgets.
    QWidget* AddPage(int index, const QString& title);

    QPlainTextEdit* GetLogDisplay() override;

    // The board's own queue commands; owns and frees the message. Runs only
    // while communication runs: what is queued meanwhile is dropped with a
    // log line naming it (DeviceSpecificCommandName).
    virtual bool ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) = 0;
    virtual QString DeviceSpecificCommandName(uint32_t command) const;
    // Reads the board's calibrations; pages that read calibration sets
    // themselves replace it.
    virtual bool GetCalibrations();
    // Behind an NX device: the page subscribes its update types here.
    virtual void AddSubscriptions();
    // Status callback (library thread): the comms rate and the status
    // mailbox.
    virtual bool ProcessStatus(HwLink::DeviceStatus status);
    // Event callback (library thread): a log line.
    virtual bool ProcessDeviceEvent(HwLink::DeviceEvent* event);
    // The shared part of the GUI refresh: banner and state label from the
    // last status, when a new one came.
    virtual void UpdateGUI();

    // A copy of the last status received (its text not kept).
    HwLink::DeviceStatus statusRecord() const;

    // How the page asks for a firmware file (tests put in their own).
    using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;
    void setFileChooser(FileChooser chooser) { _chooseFile = std::move(chooser); }

    // The application version as the Properties page shows it: of three
    // dot-separated parts the third is a character code ("2.4.66" is
    // "2.4.B"); any other text as it is.
    static QString ApplicationVersionText(const QString& version);

signals:
    // A board page sent a configuration; auto-initiate may follow.
    void SetConfigurationSent();

public slots:
    void SendInitiate() override;
    void SendAbort();
    void AutoInitiate();
    void UploadApplicationFile();
    void UploadFPGAFirmwareFile();
    void ChangeState(Tracebench::VRXHardwareManagerFunctionalStates state);
    void ProcessDeviceInformation(const QString& information) override;
    virtual void ClearData();
    virtual void SetGlobalErrorDisableScreens(bool disable);

protected:
    void ProcessMessage(HwLink::VRXQueueMessage* message) override;
    void SelectedProcess() override;
    bool SpecificActiveObjectStartup() override;
    bool ShutdownProcess() override;
    void changeEvent(QEvent* event) override;

    // The page's callback interface part (the model's Application base).
    virtual HwLink::VRXApplication* boardApplication();
    // The completion of every board firmware upload (library thread): it
    // counts only for the upload that runs, on the board it runs on.
    static void UploadCompleted(HwLink::VRX_Return result);

private:
    struct UploadKind;
    static const UploadKind& ApplicationUpload();
    static const UploadKind& FPGAUpload();
    void InitializeWidgets();
    void StartingPass();
    void RunningPass();
    bool StartThroughGrandparent();
    bool StartBoard();
    bool RunUpload(const UploadKind& kind, const char* path);
    void ChooseAndQueueUpload(const UploadKind& kind);
    static void AbortCompleted(HwLink::VRX_Return result);
    void LogLine(const QString& line) { emit AddLogMessageSig(line); }

    HwLink::VRXBoard* _board;
    // The status mailbox: written by the callback thread, read by the GUI.
    mutable std::mutex _statusLock;
    HwLink::DeviceStatus _status{};
    std::atomic<bool> _statusNew{true};
    Ui::VRXDeviceMainUI* _mainForm;
    Ui::PropertiesPage* _propertiesForm;
    // The interface this page registered with its board, while it is.
    HwLink::VRXApplication* _subscribed = nullptr;
    FileChooser _chooseFile;
};

} // namespace Tracebench
