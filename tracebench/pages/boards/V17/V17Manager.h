// The page of a V17 analog and digital I/O board: the latest inputs, the
// analog output table, the digital outputs and inputs and the temperature
// (Data); the input ranges, output ramp rates, averaging period, buffered
// acquisition and input polarity (Setup); one gain/offset table per input
// range and one for the outputs (Calibration).
//
// Settings whose result is logged go through the page's queue (commands
// below); digital outputs, polarities, analog outputs and the temperature
// request go straight to the board's asynchronous calls.
#pragma once

#include "pages/boards/common/BoardPage.h"
#include "pages/boards/common/Mailbox.h"

#include "framework/CalibrationRecords.h"
#include "framework/VRXCalibrationModel.h"

#include "boards/V17/V17.h"
#include "boards/V17/V17Application.h"

#include <QModelIndex>
#include <QStringList>

class KLinkItemSelectionModel;
class QItemSelectionModel;

namespace Ui {
class V17DataPage;
class V17SetupPage;
class V17CalibrationPage;
} // namespace Ui

namespace PlotKit {
class VRXLatestPlotDataProxyModel;
namespace Units {
class MeasurementUnit;
}
} // namespace PlotKit

namespace Tracebench {

class AveragingCombo;
class DataItemDelegate;
class PageDialogs;
class V17BufferedDataModel;
class V17OutputModel;

class V17Manager : public BoardPage<HwLink::V17Application> {
    Q_OBJECT
public:
    using Board = HwLink::V17;
    using InputCalibrationModel = VRXCalibrationModel<V17InputCalibration, 2>;
    using OutputCalibrationModel = VRXCalibrationModel<V17OutputCalibration, 2>;

    enum Command : uint32_t {
        GetConfigurationCommand = 1,
        SetAnalog1Command = 3,
        SetAnalog2Command = 4,
        SetRangeCommand = 6,
        SetTriggerPointsCommand = 7,
        SetPeriodCommand = 8,
        SetCalibrationCommand = 9,
        ClearCalibrationCommand = 10,
        ConfigureRamp1Command = 11,
        ConfigureRamp2Command = 12
    };
    static constexpr int kInputRanges = 4;

    explicit V17Manager(HwLink::V17* board, QWidget* parent = nullptr);
    ~V17Manager() override;

    // Tests answer the page's questions themselves.
    void setDialogs(PageDialogs* dialogs);

    // The range items of a value record: "-%1V/+%1V" for a bipolar range,
    // "0V/+%1V" for a unipolar one.
    static QStringList RangeItems(const Board::VRX_ValueV17& value);

    // Update callbacks (the board's delivery thread).
    bool ProcessData(Board::VRX_DataV17* data) override;
    bool ProcessConfiguration(Board::VRX_ConfigurationV17* configuration) override;
    bool ProcessCalibration(Board::VRX_CalibrationV17* calibration) override;
    bool ProcessBoardValue(Board::VRX_ValueV17* value) override;
    bool ProcessBoardOutput(Board::VRX_OutputV17* output) override;
    bool ProcessBoardTemperature(float* temperature) override;

    void ProcessGUIUpdates() override;
    bool ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) override;
    QString DeviceSpecificCommandName(uint32_t command) const override;
    void AddSubscriptions() override;

    V17BufferedDataModel* dataModel() const { return _data; }
    V17OutputModel* outputModel() const { return _output; }
    InputCalibrationModel* inputCalibrationModel(int range) const { return _inputCalibration[range]; }
    OutputCalibrationModel* outputCalibrationModel() const { return _outputCalibration; }
    Ui::V17DataPage* dataForm() const { return _dataForm; }
    Ui::V17SetupPage* setupForm() const { return _setupForm; }
    Ui::V17CalibrationPage* calibrationForm() const { return _calibrationForm; }

signals:
    void DataAdded(const HwLink::V17::VRX_DataV17& data);
    void TemperatureUpdated(double temperature);

public slots:
    void SetGlobalErrorDisableScreens(bool disable) override;
    void ProcessGUIConfigurationChange();
    void ProcessGUITriggerPointsChange();
    void ProcessGUIPeriodChange(float period);
    void SetAnalogOutput(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void SetInputCalibrationValue(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void SetOutputCalibrationValue(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void SendClearCalibration();
    void SendCalibrate() {}
    void SetUnits(int index);
    void HandleCommsUpdateRateChange(float rate);

protected:
    PlotKit::VRXAbstractPlotDataModel* plotData() const override;
    bool SpecificActiveObjectStartup() override { return BufferedStartup(); }

private:
    void Wire();
    void SetDigitalOutput(int output);
    void SetDigitalPolarity(int input);
    void ApplySamplePeriod(const Board::VRX_OutputV17& output, double interval);
    // Stores one calibration float of an edited cell and queues the record
    // when it changed.
    void SendCalibrationEdit(const QModelIndex& cell, int at, const QString& table);
    void Queue(uint32_t command, const void* payload, uint32_t length);
    void Log(const QString& line) { emit AddLogMessageSig(line); }

    HwLink::V17* _v17;
    Mailbox<Board::VRX_ConfigurationV17> _configuration;
    struct Calibration {
        Board::VRX_CalibrationV17 raw;
        V17InputCalibration inputs[kInputRanges];
        V17OutputCalibration outputs;
    };
    Mailbox<Calibration> _calibration;
    Mailbox<Board::VRX_ValueV17> _value;
    Mailbox<Board::VRX_OutputV17> _outputRecord;

    Ui::V17DataPage* _dataForm;
    Ui::V17SetupPage* _setupForm;
    Ui::V17CalibrationPage* _calibrationForm;
    PlotKit::Units::MeasurementUnit* _volts;

    V17BufferedDataModel* _data = nullptr;
    PlotKit::VRXLatestPlotDataProxyModel* _latest = nullptr;
    V17OutputModel* _output = nullptr;
    InputCalibrationModel* _inputCalibration[kInputRanges] = {};
    OutputCalibrationModel* _outputCalibration = nullptr;
    AveragingCombo* _averaging = nullptr;
    PageDialogs* _dialogs;
};

} // namespace Tracebench
