// The page of a V43 eight-channel analog and digital I/O board: the latest
// inputs and their strip plot, the analog output table, eight digital
// outputs and inputs and the temperature (Data); the board's ranges, the
// averaging period, buffered acquisition and input polarity (Setup); the
// input and output calibration tables (Calibration).
//
// The period, the buffer size and calibration edits go through the page's
// queue; digital outputs, polarities, analog outputs and the temperature
// request go straight to the board's asynchronous calls.
#pragma once

#include "pages/boards/common/BoardPage.h"
#include "pages/boards/common/Mailbox.h"

#include "framework/CalibrationRecords.h"
#include "framework/VRXCalibrationModel.h"

#include "boards/V43/V43.h"
#include "boards/V43/V43Application.h"

#include <QModelIndex>

namespace Ui {
class V43DataPage;
class V43SetupPage;
class V43CalibrationPage;
} // namespace Ui

namespace PlotKit {
class VRXLatestPlotDataProxyModel;
namespace Units {
class MeasurementUnit;
}
} // namespace PlotKit

namespace Tracebench {

class AveragingCombo;
class PageDialogs;
class V43BufferedDataModel;
class V43OutputModel;

class V43Manager : public BoardPage<HwLink::V43Application> {
    Q_OBJECT
public:
    using Board = HwLink::V43;
    using InputCalibrationModel = VRXCalibrationModel<V43InputCalibration, 8>;
    using OutputCalibrationModel = VRXCalibrationModel<V43OutputCalibration, 8>;

    enum Command : uint32_t { SetTriggerPointsCommand = 7, SetPeriodCommand = 8, SetCalibrationCommand = 9 };
    static constexpr int kChannels = 8;

    explicit V43Manager(HwLink::V43* board, QWidget* parent = nullptr);
    ~V43Manager() override;

    // Tests answer the page's questions themselves.
    void setDialogs(PageDialogs* dialogs);

    bool ProcessData(Board::VRX_DataV43* data) override;
    bool ProcessConfiguration(Board::VRX_ConfigurationV43* configuration) override;
    bool ProcessCalibration(Board::VRX_CalibrationV43* calibration) override;
    bool ProcessBoardValue(Board::VRX_ValueV43* value) override;
    bool ProcessBoardOutput(Board::VRX_OutputV43* output) override;
    bool ProcessBoardTemperature(float* temperature) override;

    void ProcessGUIUpdates() override;
    bool ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) override;
    QString DeviceSpecificCommandName(uint32_t command) const override;
    void AddSubscriptions() override;

    V43BufferedDataModel* dataModel() const { return _data; }
    V43OutputModel* outputModel() const { return _output; }
    InputCalibrationModel* inputCalibrationModel() const { return _inputCalibration; }
    OutputCalibrationModel* outputCalibrationModel() const { return _outputCalibration; }
    Ui::V43DataPage* dataForm() const { return _dataForm; }
    Ui::V43SetupPage* setupForm() const { return _setupForm; }
    Ui::V43CalibrationPage* calibrationForm() const { return _calibrationForm; }

    // Sends analog output n (from 0) straight to the board; an output the
    // board does not have is refused, unsent.
    bool SendAnalogOutput(int output, float volts);
    // Digital output n (from 0); one the board does not have is refused.
    bool SendDigitalOutput(int output, bool on);

signals:
    void DataAdded(const HwLink::V43::VRX_DataV43& data);
    void OutputUpdated(const HwLink::V43::VRX_OutputV43& output);
    void TemperatureUpdated(double temperature);

public slots:
    void SetGlobalErrorDisableScreens(bool disable) override;
    void ProcessGUIConfigurationChange();
    void SetAnalogOutput(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void ProcessGUITriggerPointsChange();
    void ProcessGUIPeriodChange(float period);
    void SendCalibrate() {}
    void SendClearCalibration() {}
    void SetInputCalibrationValue(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void SetOutputCalibrationValue(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void SetUnits(int index);
    void HandleCommsUpdateRateChange(float rate);

protected:
    PlotKit::VRXAbstractPlotDataModel* plotData() const override;
    bool SpecificActiveObjectStartup() override { return BufferedStartup(); }

private:
    void Wire();
    void SetDigitalPolarity(int input);
    void SendCalibrationEdit(const QModelIndex& cell, int at, const QString& table);
    void Queue(uint32_t command, const void* payload, uint32_t length);
    void Log(const QString& line) { emit AddLogMessageSig(line); }

    HwLink::V43* _v43;
    Mailbox<Board::VRX_ConfigurationV43> _configuration;
    struct Calibration {
        Board::VRX_CalibrationV43 raw;
        V43InputCalibration input;
        V43OutputCalibration output;
    };
    Mailbox<Calibration> _calibration;
    Mailbox<Board::VRX_ValueV43> _value;
    Mailbox<Board::VRX_OutputV43> _outputRecord;

    Ui::V43DataPage* _dataForm;
    Ui::V43SetupPage* _setupForm;
    Ui::V43CalibrationPage* _calibrationForm;
    PlotKit::Units::MeasurementUnit* _volts;

    V43BufferedDataModel* _data = nullptr;
    PlotKit::VRXLatestPlotDataProxyModel* _latest = nullptr;
    V43OutputModel* _output = nullptr;
    InputCalibrationModel* _inputCalibration = nullptr;
    OutputCalibrationModel* _outputCalibration = nullptr;
    AveragingCombo* _averaging = nullptr;
    PageDialogs* _dialogs;
};

} // namespace Tracebench
