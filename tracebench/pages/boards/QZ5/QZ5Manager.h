// The page of the QZ5 single-channel electrometer board: Data (latest
// value and the strip chart), Setup (measuring, trigger, advanced) and
// Calibration (calibration current, the board's calibration acts and the
// two capacitors' gain rows).
//
// Device callbacks fill the mailboxes; the 150 ms refresh writes the
// widgets from them; an edit builds a queued command that the worker runs
// with the board's synchronous call, followed by a read-back of the record
// it changed.
#pragma once

#include "pages/boards/common/BoardPage.h"
#include "pages/boards/common/Mailbox.h"

#include "framework/CalibrationRecords.h"
#include "framework/QZ5BufferedDataModel.h"
#include "framework/VRXGainCalibrationModel.h"

#include "boards/QZ5/QZ5.h"
#include "boards/QZ5/QZ5Application.h"

#include <memory>
#include <vector>

namespace PlotKit {
class VRXLatestPlotDataProxyModel;
namespace Units {
class MeasurementUnit;
}
} // namespace PlotKit

namespace Ui {
class QZ5DataPage;
class QZ5SetupPage;
class QZ5CalibrationPage;
} // namespace Ui

namespace Tracebench {

class HighVoltageControl;
class PageDialogs;
class RangeCombo;

// Because this is a template base taken with QZ5Application, the overrides below receive QZ5
// record types directly instead of a generic buffer.
class QZ5Manager : public BoardPage<HwLink::QZ5Application> {
    Q_OBJECT
public:
    using Output = HwLink::QZ5::VRX_OutputQZ5;
    using GainModel = VRXGainCalibrationModel<QZ5Calibration, 1>;

    enum Command : uint32_t {
        SetCapacitorCommand = 1,
        SetResetTimeCommand = 2,
        SetGatePolarityCommand = 3,
        SetTriggerPointsCommand = 4,
        SetExternalBiasMaxCommand = 5,
        SetExternalBiasCommand = 6,
        SetCalibrationCurrentCommand = 7,
        CalibrateCommand = 8,
        RecallCalibrationCommand = 9,
        SaveCalibrationCommand = 10,
        SetRangeCommand = 11,
        SetIntegrationPeriodCommand = 12,
        SetTriggerSourceCommand = 13,
        SetAveragingCommand = 14,
        SetResolutionCommand = 15,
        SetFrequencyModeCommand = 16,
        SetMonitorGainCommand = 17,
        SetLogOutputModeCommand = 18,
        ClearCalibrationCommand = 19
    };

    explicit QZ5Manager(HwLink::QZ5* board, QWidget* parent = nullptr);
    // Defined out of line because the Ui classes are only declared here: a unique_ptr can delete
    // its object only where the type is complete, so the destructor has to be compiled where the
    // generated form headers are included.
    ~QZ5Manager() override;

    // Stores the pointer as given, null included, and _dialogs also starts as null, so it must not
    // be dereferenced unchecked.
    void setDialogs(PageDialogs* dialogs) { _dialogs = dialogs; }

    // Gives an index that is valid for the two calibration rows whatever byte the board reports: 0
    // and 1 pass through, and anything larger, such as 5, falls back to 0.
    static int CapacitorIndex(uint8_t capacitor) { return capacitor > 1 ? 0 : capacitor; }
    // The mode code of an AcquisitionModeCombo index, and the index that
    // shows a code (-1: none does).
    static uint8_t ModeCode(int index);
    static int ModeIndex(int code);
    // The two calibration rows of the board's record.
    static void CalibrationRows(const HwLink::QZ5::VRX_CalibrationQZ5& record, QZ5Calibration rows[2]);

    QZ5BufferedDataModel* dataModel() const { return _data; }
    // Only 1 selects the second model; every other number gives the first, the same fallback that
    // CapacitorIndex applies.
    GainModel* calibrationModel(int capacitor) const { return capacitor == 1 ? _cal2 : _cal1; }
    // Returns a copy, so a caller can change fields to build a new setting without touching the
    // record in the mailbox.
    Output outputRecord() const { return _output.Read(); }
    // The form getters lend out pointers that the page keeps owning; they must not be deleted or
    // used once the page has gone.
    Ui::QZ5DataPage* dataForm() const { return _dataForm.get(); }
    Ui::QZ5SetupPage* setupForm() const { return _setupForm.get(); }
    Ui::QZ5CalibrationPage* calibrationForm() const { return _calibrationForm.get(); }

    void ProcessGUIUpdates() override;
    bool ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) override;
    QString DeviceSpecificCommandName(uint32_t command) const override;
    bool GetCalibrations() override;
    void AddSubscriptions() override;
    void SetGlobalErrorDisableScreens(bool disable) override;
    bool SpecificActiveObjectStartup() override;

    bool ProcessData(HwLink::QZ5::VRX_DataQZ5* data) override;
    bool ProcessConfiguration(HwLink::QZ5::VRX_ConfigurationQZ5* configuration) override;
    bool ProcessCalibration(HwLink::QZ5::VRX_CalibrationQZ5* calibration) override;
    bool ProcessBoardValue(HwLink::QZ5::VRX_ValueQZ5* value) override;
    bool ProcessBoardOutput(HwLink::QZ5::VRX_OutputQZ5* output) override;
    bool ProcessExternalBias(HwLink::QZ5::ExternalBiasQZ5* bias) override;

signals:
    // Samples have no mailbox among the members below; this signal hands them on by value, so a
    // receiver gets its own copy even over a queued connection.
    void DataAdded(HwLink::QZ5::VRX_DataQZ5 data);

public slots:
    void ProcessGUIResetTimeChange();
    void ProcessGUICalibrationCurrentChange();
    void SendSetCapacitor();
    void SendSetGatePolarity();
    void ProcessGUITriggerPointsChange();
    void SendSetTriggerSource();
    void ProcessGUIPeriodChange();
    void ProcessGUIAveragingChange();
    void SendSetResolution();
    void SendSetFrequencyMode();
    void SendSetLogOutputMode();
    void SetUnits(int index);
    void SyncStopGatePolarity(int index);
    void ProcessGUIRangeChange(float range);
    void SendSetMonitorGain();
    void SendCalibrate();
    void SendClearCalibration();
    void SendRecallCalibration();
    void SendSaveCalibration();

protected:
    PlotKit::VRXAbstractPlotDataModel* plotData() const override;

private:
    // Holds the board's record together with the two rows split from it, so that both go through
    // the mailbox as one item and a reader cannot pair the raw bytes of one record with the rows
    // of another.
    struct CalibrationBox {
        HwLink::QZ5::VRX_CalibrationQZ5 raw;
        QZ5Calibration rows[2];
    };

    void Wire();
    // The payload is borrowed for the length of the call: QueueWord passes the address of its own
    // parameter, so the bytes have to be copied before this returns.
    void Queue(uint32_t command, const void* payload, size_t size);
    // The argument's type fixes the payload length: a uint8_t queues one byte, a float four.
    // Passing a plain int where the worker expects a single byte would queue four, so callers
    // should cast to the exact type.
    template <class Word>
    void QueueWord(uint32_t command, Word value) { Queue(command, &value, sizeof value); }
    void SendOutputCopy(const Output& copy, uint32_t command);
    void ShowOutput(const Output& output);
    void ReadOutput();
    void ReadConfiguration();
    void ReadCalibration();
    void Log(const QString& line) { emit AddLogMessageSig(line); }
    PageDialogs& Dialogs() const;

    HwLink::QZ5* _qz5;
    Mailbox<HwLink::QZ5::VRX_ConfigurationQZ5> _configuration;
    Mailbox<CalibrationBox> _calibration;
    Mailbox<HwLink::QZ5::VRX_ValueQZ5> _value;
    Mailbox<Output> _output;
    Mailbox<HwLink::QZ5::ExternalBiasQZ5> _externalBias;

    // Owned by a child of the page (ChargeUnits).
    std::vector<PlotKit::Units::MeasurementUnit*> _units;
    // These objects hold only pointers to the widgets. The widgets themselves belong to their Qt
    // parents, so releasing a form does not remove anything from the screen.
    std::unique_ptr<Ui::QZ5DataPage> _dataForm;
    std::unique_ptr<Ui::QZ5SetupPage> _setupForm;
    std::unique_ptr<Ui::QZ5CalibrationPage> _calibrationForm;
    QZ5BufferedDataModel* _data = nullptr;
    PlotKit::VRXLatestPlotDataProxyModel* _latest = nullptr;
    GainModel* _cal1 = nullptr;
    GainModel* _cal2 = nullptr;
    HighVoltageControl* _hv = nullptr;
    RangeCombo* _range = nullptr;
    PageDialogs* _dialogs = nullptr;
};

} // namespace Tracebench
