// The page of the Q91 32-channel electrometer board: Data (latest values
// and the histogram scope), Data Analysis, Setup (measuring, trigger,
// advanced) and Calibration (calibration current, the board's calibration
// acts and the two capacitors' gain tables).
//
// Device callbacks fill the mailboxes; the 150 ms refresh writes the
// widgets from them; an edit builds a queued command that the worker runs
// with the board's synchronous call, followed by a read-back of the record
// it changed.
#pragma once

#include "pages/boards/common/BoardPage.h"
#include "pages/boards/common/Mailbox.h"

#include "framework/Q91BufferedDataModel.h"
#include "framework/VRXGainCalibrationModel.h"

#include "boards/Q91/Q91.h"
#include "boards/Q91/Q91Application.h"

#include <memory>
#include <vector>

class QItemSelectionModel;

namespace PlotKit {
class VRXLatestPlotDataProxyModel;
class VRXStatisticsSetupPage;
namespace Units {
class MeasurementUnit;
}
} // namespace PlotKit

namespace Ui {
class Q91DataPage;
class Q91SetupPage;
class Q91CalibrationPage;
} // namespace Ui

namespace Tracebench {

class HighVoltageControl;
class PageDialogs;
class RangeCombo;

class Q91Manager : public BoardPage<HwLink::Q91Application> {
    Q_OBJECT
public:
    using Output = HwLink::Q91::VRX_OutputQ91;
    using Calibration = HwLink::Q91::VRX_CalibrationQ91;
    using GainModel = VRXGainCalibrationModel<Calibration, 32>;

    enum Command : uint32_t {
        SetConfigurationCommand = 1,
        SetResetTimeCommand = 2,
        SetContinuityCommand = 3,
        SetProgrammableGainCommand = 4,
        SetExternalBiasMaxCommand = 5,
        SetExternalBiasCommand = 6,
        SetCalibrationCurrentCommand = 7,
        CalibrateCommand = 8,
        RecallCalibrationCommand = 9,
        SaveCalibrationCommand = 10,
        SetRangeCommand = 11,
        SetTriggerConnectorCommand = 12,
        ActuateRelayCommand = 13,
        ClearCalibrationCommand = 14
    };

    explicit Q91Manager(HwLink::Q91* board, QWidget* parent = nullptr);
    ~Q91Manager() override;

    // Tests answer the questions through their own dialogs.
    void setDialogs(PageDialogs* dialogs) { _dialogs = dialogs; }

    // The capacitor index as the page uses it: above 1 counts as 0.
    static int CapacitorIndex(uint8_t capacitor) { return capacitor > 1 ? 0 : capacitor; }

    Q91BufferedDataModel* dataModel() const { return _data; }
    GainModel* calibrationModel(int capacitor) const { return capacitor == 1 ? _cal2 : _cal1; }
    Output outputRecord() const { return _output.Read(); }

    // Framework virtuals.
    void ProcessGUIUpdates() override;
    bool ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) override;
    QString DeviceSpecificCommandName(uint32_t command) const override;
    bool GetCalibrations() override;
    void AddSubscriptions() override;
    void SetGlobalErrorDisableScreens(bool disable) override;
    bool SpecificActiveObjectStartup() override;

    // Board callbacks (library threads).
    bool ProcessData(HwLink::Q91::VRX_DataQ91* data) override;
    bool ProcessConfiguration(HwLink::Q91::VRX_ConfigurationQ91* configuration) override;
    bool ProcessCalibration(HwLink::Q91::VRX_CalibrationQ91* calibration) override;
    bool ProcessBoardValue(HwLink::Q91::VRX_ValueQ91* value) override;
    bool ProcessBoardOutput(HwLink::Q91::VRX_OutputQ91* output) override;
    bool ProcessExternalBias(HwLink::Q91::VRX_ExternalBiasQ91* bias) override;

    Ui::Q91DataPage* dataForm() const { return _dataForm.get(); }
    Ui::Q91SetupPage* setupForm() const { return _setupForm.get(); }
    Ui::Q91CalibrationPage* calibrationForm() const { return _calibrationForm.get(); }

signals:
    void DataAdded(HwLink::Q91::VRX_DataQ91 data);

public slots:
    void ProcessGUIOutputChange();
    void ProcessGUIRangeChange(float range);
    void ProcessGUIProgGainChange();
    void ProcessGUITriggerConnectorChange();
    void ProcessGUIResetTimeChange();
    void ProcessGUICalibrationCurrentChange();
    void SendActuateRelay();
    void SendSetContinuity();
    void SendCalibrate();
    void SendClearCalibration();
    void SendRecallCalibration();
    void SendSaveCalibration();
    void SetUnits(int index);
    void SyncStopGatePolarity(int index);
    void SyncStartGatePolarity(int index);
    void SaveCalibrationFile1();
    void SaveCalibrationFile2();

protected:
    PlotKit::VRXAbstractPlotDataModel* plotData() const override;

private:
    void Wire();
    void Queue(uint32_t command, const void* payload, size_t size);
    void QueueShared(uint32_t command);
    void SendOutputCopy(const Output& copy, uint32_t command);
    void ShowOutput(const Output& output);
    void ShowTriggerMode(int mode);
    void ShowConnector(int connector);
    void ReadOutput();
    void ReadConfiguration();
    void SaveCalibrationFile(int capacitor);
    void Log(const QString& line) { emit AddLogMessageSig(line); }
    PageDialogs& Dialogs() const;

    HwLink::Q91* _q91;
    Mailbox<HwLink::Q91::VRX_ConfigurationQ91> _configuration;
    Mailbox<HwLink::Q91::CalibrationSets> _calibration;
    Mailbox<HwLink::Q91::VRX_ValueQ91> _value;
    Mailbox<Output> _output;
    Mailbox<HwLink::Q91::VRX_ExternalBiasQ91> _externalBias;

    // Owned by a child of the page (ChargeUnits).
    std::vector<PlotKit::Units::MeasurementUnit*> _units;
    std::unique_ptr<Ui::Q91DataPage> _dataForm;
    std::unique_ptr<Ui::Q91SetupPage> _setupForm;
    std::unique_ptr<Ui::Q91CalibrationPage> _calibrationForm;
    PlotKit::VRXStatisticsSetupPage* _statistics = nullptr;
    Q91BufferedDataModel* _data = nullptr;
    PlotKit::VRXLatestPlotDataProxyModel* _latest = nullptr;
    GainModel* _cal1 = nullptr;
    GainModel* _cal2 = nullptr;
    HighVoltageControl* _hv = nullptr;
    RangeCombo* _range = nullptr;
    PageDialogs* _dialogs = nullptr;
    bool _biasShown = false;
};

} // namespace Tracebench
