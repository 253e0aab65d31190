/*
 * Moves board state into the page's widgets and the user's edits back to the board. The Process
 * callbacks copy each incoming record into a mailbox or emit it as a signal, and ProcessGUIUpdates
 * later takes the mailboxes and fills widgets and models. Digital outputs, polarities and analog
 * outputs are sent by a direct board call; trigger points, period and calibration become queued
 * messages that ProcessDeviceSpecificMessage carries out and logs. Both directions share the
 * GUI-updating flag: it is set while code fills the widgets, and edit handlers do nothing while it
 * is set, so a displayed value is not sent back as a command.
 */
#include "pages/boards/V43/V43Manager.h"

#include "ui_V43CalibrationPage.h"
#include "ui_V43DataPage.h"
#include "ui_V43SetupPage.h"
#include "ui_VRXDeviceMainUI.h"

#include "pages/boards/V43/V43OutputModel.h"
#include "pages/boards/common/AveragingCombo.h"
#include "pages/boards/common/BufferedAcquisition.h"
#include "pages/boards/common/IOBoardActs.h"
#include "pages/boards/common/PageDialogs.h"
#include "pages/boards/common/SamplePeriodRule.h"
#include "pages/boards/common/WheelGuard.h"
#include "shell/PageRegistry.h"

#include "framework/DataItemDelegate.h"
#include "framework/V43BufferedDataModel.h"

#include "core/VRXQueueMessage.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "plots/VRXScope.h"
#include "units/Units.h"

#include <KItemModels/KLinkItemSelectionModel>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalBlocker>

#include <cstring>
#include <memory>

TB_REGISTER_PAGE(V43_BOARD, Tracebench::V43Manager, HwLink::V43)

namespace Tracebench {

namespace {

using Board = HwLink::V43;
using Acts = IOBoardActs;

// Positions in the value record, passed to FloatAt when the two range labels are refreshed.
constexpr int kInRangeAt = 2;
constexpr int kOutRangeAt = 7;
// Float indices of the 32-float calibration record.
constexpr int kOutputGainAt = 0;
// The record is four runs of eight floats, outputs before inputs, and an edited cell's row is
// added to the start of its run: output offset in row 3 is 8 + 3 = 11.
constexpr int kOutputOffsetAt = 8;
constexpr int kInputGainAt = 16;
constexpr int kInputOffsetAt = 24;

// Sets a box without emitting toggled, so showing the board's state does not reach the handlers
// that send commands. The blocker restores the former signal state when the function returns.
template <class T>
void Tick(T* box, bool on)
{
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

} // namespace

V43Manager::V43Manager(HwLink::V43* board, QWidget* parent)
    : BoardPage<HwLink::V43Application>(board, QStringLiteral("V43 IO Device"), parent)
    , _v43(board)
    , _dataForm(new Ui::V43DataPage)
    , _setupForm(new Ui::V43SetupPage)
    , _calibrationForm(new Ui::V43CalibrationPage)
    , _volts(new PlotKit::Units::V(1.0))
    , _dialogs(&PageDialogs::Standard())
{
    // The forms hold no widgets until setupUi has run, so all three calls must precede Wire, which
    // dereferences those widgets.
    _dataForm->setupUi(AddPage(0, QStringLiteral("Data")));
    _setupForm->setupUi(AddPage(1, QStringLiteral("Setup")));
    _calibrationForm->setupUi(AddPage(2, QStringLiteral("Calibration")));
    // Wire installs models and switches pages, which can emit change signals. With the flag set,
    // handlers that are already connected ignore them.
    setGUIUpdating(true);
    Wire();
    setGUIUpdating(false);
}

// The three forms and the unit have no Qt parent and are freed here. Deleting a form frees only
// its struct of pointers; the widgets belong to their parent widgets. The models are children of
// the page and outlive this body.
V43Manager::~V43Manager()
{
    StopPage();
    // The views ask the model for its unit until the widgets are gone.
    _data->SetUnits(&PlotKit::VRXAbstractDeviceDataModel::defaultUnits);
    // The data model still exists at this point, so it must have been switched to the default
    // units first or it would hold a dangling pointer.
    delete _volts;
    delete _calibrationForm;
    delete _setupForm;
    delete _dataForm;
}

// Null brings back the standard dialogs. The page does not delete the object it is given, so the
// caller has to keep it alive for as long as the page may show a warning.
void V43Manager::setDialogs(PageDialogs* dialogs)
{
    _dialogs = dialogs ? dialogs : &PageDialogs::Standard();
}

PlotKit::VRXAbstractPlotDataModel* V43Manager::plotData() const { return _data; }

// Called once, from the constructor. Models are created before the views, delegates and plot that
// refer to them.
void V43Manager::Wire()
{
    Ui::V43DataPage& data = *_dataForm;
    Ui::V43SetupPage& setup = *_setupForm;
    Ui::V43CalibrationPage& calibration = *_calibrationForm;

    QCheckBox* outputs[] = {data.DigitalOut1, data.DigitalOut2, data.DigitalOut3, data.DigitalOut4,
                            data.DigitalOut5, data.DigitalOut6, data.DigitalOut7, data.DigitalOut8};
    QCheckBox* polarities[] = {setup.DigInput1Invert, setup.DigInput2Invert, setup.DigInput3Invert,
                               setup.DigInput4Invert, setup.DigInput5Invert, setup.DigInput6Invert,
                               setup.DigInput7Invert, setup.DigInput8Invert};
    // The index is captured by value, so each box keeps its own channel number. SendDigitalOutput
    // does not look at the updating flag, hence the test in the lambda; SetDigitalPolarity makes
    // that test itself.
    for (int i = 0; i < kChannels; ++i) {
        connect(outputs[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (!isGUIUpdating())
                SendDigitalOutput(i, on);
        });
        connect(polarities[i], &QCheckBox::toggled, this, [this, i] { SetDigitalPolarity(i); });
    }
    WheelGuard::Guard(setup.BufferSizeEdit);
    // With keyboard tracking on, typing 250 would report 2, 25 and 250 and could queue a command
    // for each. Off, the box reports the number once it is finished.
    setup.BufferSizeEdit->setKeyboardTracking(false);
    // The group's check mark and the size share one handler, which ignores the signal's argument
    // and reads both widgets, since the trigger points depend on the two together.
    connect(setup.BufferSetupBox, &QGroupBox::toggled, this, &V43Manager::ProcessGUITriggerPointsChange);
    connect(setup.BufferSizeEdit, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &V43Manager::ProcessGUITriggerPointsChange);

    // The period is sent when the user picks an item or finishes typing.
    WheelGuard::Guard(setup.AveragingCombo);
    // The lambda reads the period from the output record each time it is called, so the combo does
    // not work from a value captured here.
    _averaging = new AveragingCombo(setup.AveragingCombo, {1e-4, 1e-3, 1e-2, 1e-1, 1.0 / 6.0},
                                    [this] { return double(_outputRecord.Read().period); }, this);
    connect(_averaging, &AveragingCombo::valueChosen, this, &V43Manager::ProcessGUIPeriodChange);

    // The signal is emitted on the board's delivery thread. The queued connection makes setValue
    // run in the thread of the widget; DataAdded below is queued for the same reason.
    connect(this, &V43Manager::TemperatureUpdated, data.Temperature, &QDoubleSpinBox::setValue,
            Qt::QueuedConnection);

    _data = new V43BufferedDataModel(this);
    _data->setAutoUpdate(false);
    _latest = new PlotKit::VRXLatestPlotDataProxyModel(this);
    _latest->setSourceModel(_data);
    data.dataTreeView->setModel(_latest);
    data.dataTreeView->header()->setVisible(true);
    data.dataTreeView->setColumnWidth(0, 60);
    data.dataTreeView->setColumnWidth(1, 75);
    data.dataTreeView->header()->setSectionResizeMode(QHeaderView::Fixed);
    auto* dataDelegate = new DataItemDelegate(data.dataTreeView);
    connect(dataDelegate, &QAbstractItemDelegate::closeEditor, dataDelegate, &DataItemDelegate::editingFinished);
    data.dataTreeView->setItemDelegate(dataDelegate);

    connect(this, &V43Manager::DataAdded, _data, &V43BufferedDataModel::AddData, Qt::QueuedConnection);
    _data->SetUnits(_volts);
    // Posts the stored configuration again so that the next refresh finds a record to take and
    // sets the polarity boxes.
    _configuration.Post(_configuration.Read());

    _inputCalibration = new InputCalibrationModel(this, true);
    _outputCalibration = new OutputCalibrationModel(this, true);
    const std::pair<QTableView*, QAbstractItemModel*> tables[] = {
        {calibration.CalibrationViewInput, _inputCalibration},
        {calibration.CalibrationViewOutput, _outputCalibration}};
    // New numbers can need wider or taller cells, so each table is fitted again whenever its model
    // reports a change.
    for (const auto& table : tables) {
        table.first->setModel(table.second);
        connect(table.second, &QAbstractItemModel::dataChanged, table.first, &QTableView::resizeRowsToContents);
        connect(table.second, &QAbstractItemModel::dataChanged, table.first, &QTableView::resizeColumnsToContents);
    }
    // dataChanged does not tell a user's edit from a refresh that loads a new calibration. The
    // slots tell them apart by the updating flag.
    connect(_inputCalibration, &QAbstractItemModel::dataChanged, this, &V43Manager::SetInputCalibrationValue);
    connect(_outputCalibration, &QAbstractItemModel::dataChanged, this, &V43Manager::SetOutputCalibrationValue);

    _output = new V43OutputModel(this);
    data.outputView->setModel(_output);
    data.outputView->setColumnWidth(0, 75);
    auto* outputDelegate = new DataItemDelegate(data.outputView);
    data.outputView->setItemDelegate(outputDelegate);
    // A queued connection can copy an argument only when its type is known to the meta-object
    // system, under the name used in the signal's declaration.
    qRegisterMetaType<HwLink::V43::VRX_OutputV43>("V43::VRX_OutputV43");
    connect(_output, &QAbstractItemModel::dataChanged, this, &V43Manager::SetAnalogOutput);
    // Refreshes go on calling SetOutput while a cell is open, so the delegate tells the model when
    // editing starts and ends.
    connect(outputDelegate, &DataItemDelegate::editingStarted, _output, &V43OutputModel::edit);
    connect(outputDelegate, &DataItemDelegate::editingFinished, _output, &V43OutputModel::editingFinished);

    PlotKit::VRXScope* plot = mainForm()->scope;
    plot->setModel(_data);
    auto* plotSelection = new QItemSelectionModel(plot->topLevelModel(), this);
    // The tree shows the proxy while the plot selects in its own top-level model. The link model
    // maps selections between the two, so a row picked in the tree is picked in the plot. The plot
    // needs its model before topLevelModel is asked for.
    data.dataTreeView->setSelectionModel(new KLinkItemSelectionModel(_latest, plotSelection, this));
    plot->SetPlotMode(PlotKit::VRXScope::PlotMode(0));
    plot->setSelectionModel(plotSelection);
    plot->SetRange(-10, 10);

    connect(this, &VRXHardwareManager::CommsUpdateRateChanged, this, &V43Manager::HandleCommsUpdateRateChange,
            Qt::QueuedConnection);

    // Steps through the pages from last to first, so that index 0, the Data page, is the one left
    // showing.
    for (int page : {3, 2, 1, 0})
        mainForm()->navigationBar->setCurrentIndex(page);
}

// ---- update callbacks -------------------------------------------------------

bool V43Manager::ProcessData(Board::VRX_DataV43* data)
{
    if (!data)
        return false;
    // Prepare gets a copy, so the caller's record stays as it was. If Prepare returns false, the
    // sample is dropped and does not reach the model. The queued signal makes its own copy, so the
    // local may go out of scope.
    Board::VRX_DataV43 sample = *data;
    if (!R22SampleTime::Prepare(board(), &sample))
        return false;
    emit DataAdded(sample);
    return true;
}

// Only copies the record, because this runs on the delivery thread and widgets may be touched on
// the GUI thread alone. ProcessGUIUpdates shows it later. Null is refused with false.
bool V43Manager::ProcessConfiguration(Board::VRX_ConfigurationV43* configuration)
{
    if (!configuration)
        return false;
    _configuration.Post(*configuration);
    return true;
}

// Splits one board record into the two tables the page shows. The raw record is kept beside them
// because SendCalibrationEdit changes one float in it and sends the whole record back.
bool V43Manager::ProcessCalibration(Board::VRX_CalibrationV43* calibration)
{
    if (!calibration)
        return false;
    Calibration split{};
    split.raw = *calibration;
    // One bit per channel: 0xFF marks all eight rows as valid.
    split.input.validMask = 0xFFu;
    split.output.validMask = 0xFFu;
    for (int i = 0; i < kChannels; ++i) {
        split.input.gain[i] = calibration->inputGains[i];
        split.input.offset[i] = calibration->inputOffsets[i];
        split.output.gain[i] = calibration->outputGains[i];
        split.output.offset[i] = calibration->outputOffsets[i];
    }
    _calibration.Post(split);
    return true;
}

bool V43Manager::ProcessBoardValue(Board::VRX_ValueV43* value)
{
    if (!value)
        return false;
    _value.Post(*value);
    return true;
}

// Passes the trigger points on at once, on the delivery thread, while the widgets wait for the
// next refresh to take the posted record.
bool V43Manager::ProcessBoardOutput(Board::VRX_OutputV43* output)
{
    if (!output)
        return false;
    Acts::FollowTriggerPoints(board(), output->triggerPoints);
    _outputRecord.Post(*output);
    emit OutputUpdated(*output);
    return true;
}

// Uses no mailbox: the value travels straight to the spin box through the queued signal made in
// Wire. ProcessGUIUpdates asks for a new temperature each time it takes an output record.
bool V43Manager::ProcessBoardTemperature(float* temperature)
{
    if (!temperature)
        return false;
    emit TemperatureUpdated(double(*temperature));
    return true;
}

void V43Manager::AddSubscriptions()
{
    SubscribeAtNX({Board::CONFIGURATION_DATA, Board::CALIBRATION_DATA, Board::OUTPUT_DATA, Board::VALUE_DATA},
                  Board::SAMPLE_DATA);
}

// ---- refresh ----------------------------------------------------------------

void V43Manager::ProcessGUIUpdates()
{
    // Stays set until the last line. A return added in between would leave it set, and the page
    // would then ignore the user's edits.
    setGUIUpdating(true);
    Ui::V43DataPage& data = *_dataForm;
    Ui::V43SetupPage& setup = *_setupForm;
    _data->SyncRows();

    Calibration calibration;
    // This block and the similar ones below run only when Take yields a record; otherwise their
    // widgets are left alone.
    if (_calibration.Take(&calibration)) {
        _inputCalibration->SetCalibration(calibration.input);
        _outputCalibration->SetCalibration(calibration.output);
    }

    // Without this check an empty model would be asked for the sample at index -1.
    if (_data->SampleCount() > 0) {
        const Board::VRX_DataV43& newest = *_data->Sample(_data->SampleCount() - 1);
        QwwLed* inputs[] = {data.DigitalIn1, data.DigitalIn2, data.DigitalIn3, data.DigitalIn4,
                            data.DigitalIn5, data.DigitalIn6, data.DigitalIn7, data.DigitalIn8};
        // Bit 0 is input 1: a value of 5 (binary 101) lights inputs 1 and 3 and turns the others
        // off.
        for (int i = 0; i < kChannels; ++i)
            inputs[i]->setChecked((newest.digitalInputs >> i) & 1u);
    }

    Board::VRX_ValueV43 value;
    if (_value.Take(&value)) {
        setup.InRangeLabel->setValue(double(Acts::FloatAt(&value, kInRangeAt)));
        setup.OutRangeLabel->setValue(double(Acts::FloatAt(&value, kOutRangeAt)));
    }

    Board::VRX_OutputV43 output;
    if (_outputRecord.Take(&output)) {
        QCheckBox* outputs[] = {data.DigitalOut1, data.DigitalOut2, data.DigitalOut3, data.DigitalOut4,
                                data.DigitalOut5, data.DigitalOut6, data.DigitalOut7, data.DigitalOut8};
        // A box with the keyboard focus is skipped, so a record does not flip it under the user's
        // hand. It catches up with the first output record taken after the focus has moved on.
        for (int i = 0; i < kChannels; ++i)
            if (!outputs[i]->hasFocus())
                Tick(outputs[i], (output.digitalOutputs >> i) & 1u);
        _output->SetOutput(output);
        // The cast undoes the one in the worker, which passes signed points as unsigned: -1 would
        // travel as 4294967295 and be -1 again here.
        BufferedAcquisition::Show(int32_t(output.triggerPoints), setup.BufferSetupBox, setup.BufferSizeEdit);
        _averaging->Show(double(output.period));
        // The sample period depends on the comms rate as well as on the output record, so
        // HandleCommsUpdateRateChange repeats this calculation when only the rate changes.
        _data->SetPeriod(SamplePeriodRule::Period(double(output.period), int32_t(output.triggerPoints),
                                                  SamplePeriodRule::UpdateInterval(commsRate())));
        // Refused requests are not looked at: the next refresh asks again.
        _v43->GetTemperature(HwLink::VRX_PRIORITY_LOW, nullptr);
    }

    Board::VRX_ConfigurationV43 configuration;
    if (_configuration.Take(&configuration)) {
        QCheckBox* polarities[] = {setup.DigInput1Invert, setup.DigInput2Invert, setup.DigInput3Invert,
                                   setup.DigInput4Invert, setup.DigInput5Invert, setup.DigInput6Invert,
                                   setup.DigInput7Invert, setup.DigInput8Invert};
        // Unlike the output boxes, these are set even when they have the focus.
        for (int i = 0; i < kChannels; ++i)
            Tick(polarities[i], (configuration.polarityMask >> i) & 1u);
    }

    UpdateGUI();
    setGUIUpdating(false);
}

// Recomputes the sample period from the last output record. Zero and negative rates are ignored
// because the interval is the reciprocal: a rate of 10 gives 0.1, a rate of 0 would divide by
// zero.
void V43Manager::HandleCommsUpdateRateChange(float rate)
{
    if (rate <= 0.0f)
        return;
    const Board::VRX_OutputV43 output = _outputRecord.Read();
    _data->SetPeriod(SamplePeriodRule::Period(double(output.period), int32_t(output.triggerPoints), 1.0 / double(rate)));
}

// Index 0, volts, is the only choice acted on. The configuration is posted again so the next
// refresh has one to take.
void V43Manager::SetUnits(int index)
{
    if (index != 0)
        return;
    _data->SetUnits(_volts);
    _configuration.Post(_configuration.Read());
}

// Covers the controls that change the board. The data tree is not in the list, so readings can
// still be browsed while the rest is disabled.
void V43Manager::SetGlobalErrorDisableScreens(bool disable)
{
    for (QWidget* widget :
         std::initializer_list<QWidget*>{_dataForm->outputView, _dataForm->DigitalsBox, _setupForm->BufferSetupBox,
                                         _setupForm->groupBox_2, _setupForm->RangeBox_2,
                                         _calibrationForm->CalibrationViewInput, _calibrationForm->CalibrationViewOutput})
        widget->setEnabled(!disable);
}

// The page compares its configuration with the board's only; it has no
// configuration control of its own.
void V43Manager::ProcessGUIConfigurationChange() {}

// ---- the user's acts --------------------------------------------------------

bool V43Manager::SendDigitalOutput(int output, bool on)
{
    // Channels are counted from 0 in code and from 1 in text: index 8 is refused and logged as
    // output 9.
    if (output < 0 || output >= kChannels) {
        Log(QStringLiteral("SetDigital Output %1 refused: the board has outputs 1 to %2").arg(output + 1).arg(kChannels));
        return false;
    }
    // No completion function is given, so the result says whether the request was accepted, not
    // whether the output has switched.
    const bool sent = _v43->SetDigital(uint8_t(output), on ? 1 : 0, HwLink::VRX_PRIORITY_NORMAL, nullptr);
    Log(Acts::DirectLine(QStringLiteral("SetDigital"), QStringLiteral("Output"), output + 1,
                         on ? QStringLiteral("on") : QStringLiteral("off"), sent));
    // A call the board's queue refused would otherwise pass unnoticed until
    // the next output record puts the box back.
    if (!sent)
        _dialogs->Warning(this, windowTitle(),
                          QStringLiteral("Unable to set V43 digital output for channel %1.").arg(output + 1));
    return sent;
}

// Same pattern as SendDigitalOutput: range check, direct call, log line, then a warning if the
// call was refused. The caller gets false in both failing cases.
bool V43Manager::SendAnalogOutput(int output, float volts)
{
    if (output < 0 || output >= int(Board::ANALOG_OUTPUTS)) {
        Log(QStringLiteral("SetAnalog Channel %1 refused: the board has outputs 1 to %2")
                .arg(output + 1)
                .arg(Board::ANALOG_OUTPUTS));
        return false;
    }
    const bool sent = _v43->SetAnalog(uint8_t(output), volts, HwLink::VRX_PRIORITY_NORMAL,
                                      HwLink::VRXCompletionFunction(nullptr));
    // The log rounds to six significant digits while the board gets the full float: 1.2345678 is
    // logged as 1.23457.
    Log(Acts::DirectLine(QStringLiteral("SetAnalog"), QStringLiteral("Channel"), output + 1,
                         QString::number(double(volts), 'g', 6) + QStringLiteral(" V"), sent));
    if (!sent)
        _dialogs->Warning(this, windowTitle(), QStringLiteral("Unable to set V43 analog output."));
    return sent;
}

// The index is not checked here, so callers must pass a valid channel, as the loop in Wire does.
// The wanted state is read from the box itself.
void V43Manager::SetDigitalPolarity(int input)
{
    if (isGUIUpdating())
        return;
    QCheckBox* boxes[] = {_setupForm->DigInput1Invert, _setupForm->DigInput2Invert, _setupForm->DigInput3Invert,
                          _setupForm->DigInput4Invert, _setupForm->DigInput5Invert, _setupForm->DigInput6Invert,
                          _setupForm->DigInput7Invert, _setupForm->DigInput8Invert};
    const bool inverted = boxes[input]->isChecked();
    const bool sent = _v43->SetInputPolarity(uint8_t(input), inverted ? 1 : 0, HwLink::VRX_PRIORITY_NORMAL, nullptr);
    Log(Acts::DirectLine(QStringLiteral("SetInputPolarity"), QStringLiteral("Input"), input + 1,
                         inverted ? QStringLiteral("inverted") : QStringLiteral("normal"), sent));
    if (!sent)
        _dialogs->Warning(this, windowTitle(),
                          QStringLiteral("Unable to set V43 digital polarity for channel %1.").arg(input + 1));
}

void V43Manager::SetAnalogOutput(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // Acts on a single edited cell only. A change that spans several cells has different corners
    // and is ignored, as is anything that happens during a refresh.
    if (isGUIUpdating() || topLeft != bottomRight || !topLeft.isValid())
        return;
    float volts = 0.0f;
    // Reads the number from a role of its own rather than the default one used for calibration
    // cells. A cell that yields no number sends nothing.
    if (!Acts::CellNumber(topLeft, &volts, Qt::UserRole + 1))
        return;
    SendAnalogOutput(topLeft.row(), volts);
}

void V43Manager::ProcessGUITriggerPointsChange()
{
    if (isGUIUpdating())
        return;
    const Board::VRX_OutputV43 known = _outputRecord.Read();
    const bool checked = _setupForm->BufferSetupBox->isChecked();
    const int count = _setupForm->BufferSizeEdit->value();
    // Compares the widgets with the trigger points last reported by the board, so that a change
    // which needs no command stops here.
    if (!BufferedAcquisition::ShouldSend(checked, count, int32_t(known.triggerPoints)))
        return;
    // The worker copies these bytes back into an int32_t, so the type must stay the same on both
    // sides.
    const int32_t points = BufferedAcquisition::TriggerPoints(checked, count);
    Queue(SetTriggerPointsCommand, &points, sizeof points);
}

void V43Manager::ProcessGUIPeriodChange(float period)
{
    if (isGUIUpdating())
        return;
    Queue(SetPeriodCommand, &period, sizeof period);
}

// Changes one float but sends the complete record, since the command carries all gains and offsets
// at once. The index counts floats from the start of the raw record.
void V43Manager::SendCalibrationEdit(const QModelIndex& cell, int at, const QString& table)
{
    float value = 0.0f;
    if (!Acts::CellNumber(cell, &value))
        return;
    Calibration record = _calibration.Read();
    // Treats the raw record as an unbroken run of floats, so the indices at the top hold only
    // while its fields keep their present order and type.
    float* words = reinterpret_cast<float*>(&record.raw);
    const float old = words[at];
    words[at] = value;
    // Typing the same number again leaves the record unchanged and ends here, with no log line and
    // no command.
    if (Acts::SameBytes(record.raw, _calibration.Read().raw))
        return;
    // Keeps the edited record as the base for the next edit. Otherwise a second edit made before
    // the board reports back would start from the old record and undo the first.
    _calibration.Keep(record);
    Log(Acts::CalibrationLine(table, cell.column(), cell.row(), old, value));
    Queue(SetCalibrationCommand, &record.raw, sizeof record.raw);
}

void V43Manager::SetInputCalibrationValue(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (isGUIUpdating() || topLeft != bottomRight || !topLeft.isValid() || topLeft.row() >= kChannels
        || topLeft.column() > 1)
        return;
    // Column 0 is gain and column 1 is offset: the offset of input 3 is in row 2, so the index is
    // 24 + 2 = 26.
    const int at = (topLeft.column() == 0 ? kInputGainAt : kInputOffsetAt) + topLeft.row();
    SendCalibrationEdit(topLeft, at, QStringLiteral("Input calibration"));
}

void V43Manager::SetOutputCalibrationValue(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (isGUIUpdating() || topLeft != bottomRight || !topLeft.isValid() || topLeft.row() >= kChannels
        || topLeft.column() > 1)
        return;
    // The outputs start at 0, so the gain of output 6, in row 5, has index 5.
    const int at = (topLeft.column() == 0 ? kOutputGainAt : kOutputOffsetAt) + topLeft.row();
    SendCalibrationEdit(topLeft, at, QStringLiteral("Output calibration"));
}

// A message the queue refuses is deleted here. One it accepts must not be touched again, because
// ProcessDeviceSpecificMessage takes ownership and frees it.
void V43Manager::Queue(uint32_t command, const void* payload, uint32_t length)
{
    HwLink::VRXQueueMessage* message = Acts::Message(command, payload, length);
    if (!AddMessageToQueue(message))
        delete message;
}

// ---- the worker -------------------------------------------------------------

QString V43Manager::DeviceSpecificCommandName(uint32_t command) const
{
    // Names the commands this page queues. Others go to the base class, so a command added to the
    // worker's switch needs a case here too.
    switch (command) {
    case SetTriggerPointsCommand:
        return QStringLiteral("SetTriggerPoints");
    case SetPeriodCommand:
        return QStringLiteral("SetPeriod");
    case SetCalibrationCommand:
        return QStringLiteral("SetCalibration");
    default:
        return BoardPage::DeviceSpecificCommandName(command);
    }
}

bool V43Manager::ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message)
{
    // Frees the message on every return path, including the refusals of short payloads and unknown
    // commands.
    std::unique_ptr<HwLink::VRXQueueMessage> owned(message);
    const unsigned char* payload = message->GetData();
    const uint32_t length = message->GetDataLength();
    HwLink::VRXBoard* own = board();
    // The board call is written as an argument, so it has run before Accepted is given the result
    // to examine.
    const auto done = &Acts::Accepted;
    // Asks for the output record after a change, whether or not the change succeeded, so the page
    // can show what the board really holds. It has its own result, which leaves the outcome of the
    // command untouched.
    auto readOutput = [&] {
        HwLink::VRX_Return result;
        if (!done(own->GetOutput(&result), &result))
            LogCommandResult(result, "GetOutput");
    };
    HwLink::VRX_Return result;
    switch (message->GetCommand()) {
    case SetTriggerPointsCommand: {
        // A payload that is too short is refused before the copy, which would otherwise read past
        // its end. The copy is by bytes because the buffer need not be aligned for the type.
        if (length < sizeof(int32_t))
            return false;
        int32_t points;
        std::memcpy(&points, payload, sizeof points);
        // Success is what Accepted says, and only then is SetConfigurationSent emitted. The period
        // and calibration cases return the verdict of LogCommandResult instead.
        const bool made = done(own->SetTriggerPoints(unsigned(points), &result), &result);
        LogCommandResult(result, "SetTriggerPoints");
        if (made)
            emit SetConfigurationSent();
        readOutput();
        return made;
    }
    case SetPeriodCommand: {
        if (length < sizeof(float))
            return false;
        float period;
        std::memcpy(&period, payload, sizeof period);
        done(_v43->SetPeriod(period, &result), &result);
        const bool made = LogCommandResult(result, "SetPeriod");
        readOutput();
        return made;
    }
    // No record is read back after this command; the page goes on with the one SendCalibrationEdit
    // kept.
    case SetCalibrationCommand: {
        if (length < sizeof(Board::VRX_CalibrationV43))
            return false;
        Board::VRX_CalibrationV43 calibration;
        std::memcpy(&calibration, payload, sizeof calibration);
        emit AddLogMessageSig(QStringLiteral("Sending SetCalibration() command"));
        done(_v43->SetCalibration(calibration, &result), &result);
        return LogCommandResult(result, "SetCalibration");
    }
    default:
        return false;
    }
}

} // namespace Tracebench
