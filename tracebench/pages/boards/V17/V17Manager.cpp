/*
 * Connects the widgets of an analog and digital IO board's page with the device, in both
 * directions. Board callbacks copy records into mailboxes, or emit signals for samples and
 * temperature, and ProcessGUIUpdates later moves the mailbox contents into widgets and models.
 * User edits go the other way: a handler either calls the board directly or queues a message that
 * ProcessDeviceSpecificMessage runs with synchronous calls. The GUI-updating flag separates the
 * two paths, since the edit handlers return at once while it is set. Wire creates the models, so
 * it has to run before the first refresh.
 */
#include "pages/boards/V17/V17Manager.h"

#include "ui_V17CalibrationPage.h"
#include "ui_V17DataPage.h"
#include "ui_V17SetupPage.h"
#include "ui_VRXDeviceMainUI.h"

#include "pages/boards/common/AveragingCombo.h"
#include "pages/boards/common/BufferedAcquisition.h"
#include "pages/boards/common/FuzzyFloat.h"
#include "pages/boards/common/IOBoardActs.h"
#include "pages/boards/common/PageDialogs.h"
#include "pages/boards/common/SamplePeriodRule.h"
#include "pages/boards/common/WheelGuard.h"
#include "shell/PageRegistry.h"

#include "framework/DataItemDelegate.h"
#include "framework/V17BufferedDataModel.h"
#include "tools/V17OutputModel.h"

#include "core/VRXQueueMessage.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "plots/VRXScope.h"
#include "units/Units.h"

#include <KItemModels/KLinkItemSelectionModel>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalBlocker>

#include <cmath>
#include <cstring>
#include <memory>

TB_REGISTER_PAGE(V17_BOARD, Tracebench::V17Manager, HwLink::V17)

namespace Tracebench {

namespace {

using Board = HwLink::V17;

// Byte offsets of the two ramp rates inside the configuration record, used with FloatAt and
// SetFloatAt. They depend on the record's layout and must change with it.
constexpr int kRampRate1At = 16;
constexpr int kRampRate2At = 20;
// Unlike the ramp offsets, these count floats, not bytes, from the start of the calibration
// record. Output gains take words 0 and 1, output offsets 2 and 3, the eight input gains 4 to 11
// and the eight input offsets 12 to 19.
constexpr int kOutputGainAt = 0;
constexpr int kOutputOffsetAt = 2;
constexpr int kInputGainAt = 4;
constexpr int kInputOffsetAt = 12;

using Acts = IOBoardActs;

// Copies the bytes instead of writing through a float pointer, so neither alignment nor aliasing
// matters. There is no bounds check: the caller must make sure that at + 4 stays within the
// record.
void SetFloatAt(void* record, int at, float value)
{
    std::memcpy(static_cast<unsigned char*>(record) + at, &value, sizeof value);
}

// Sets the button without its toggled signal, which is connected to a handler that sends the state
// to the board. The blocker restores the earlier signal state when the function returns.
template <class T>
void Bit(T* button, bool on)
{
    const QSignalBlocker quiet(button);
    button->setChecked(on);
}

} // namespace

// Wire runs with the updating flag set, because giving widgets their first values fires the same
// signals as a user's edit, and the handlers would otherwise send those values to the board.
V17Manager::V17Manager(HwLink::V17* board, QWidget* parent)
    : BoardPage<HwLink::V17Application>(board, QStringLiteral("V17 IO Device"), parent)
    , _v17(board)
    , _dataForm(new Ui::V17DataPage)
    , _setupForm(new Ui::V17SetupPage)
    , _calibrationForm(new Ui::V17CalibrationPage)
    , _volts(new PlotKit::Units::V(1.0))
    , _dialogs(&PageDialogs::Standard())
{
    _dataForm->setupUi(AddPage(0, QStringLiteral("Data")));
    _setupForm->setupUi(AddPage(1, QStringLiteral("Setup")));
    _calibrationForm->setupUi(AddPage(2, QStringLiteral("Calibration")));
    setGUIUpdating(true);
    Wire();
    setGUIUpdating(false);
}

V17Manager::~V17Manager()
{
    // Comes first, while the forms, the models and the unit that the rest of the page works with
    // still exist.
    StopPage();
    // The views ask the model for its unit until the widgets are gone.
    _data->SetUnits(&PlotKit::VRXAbstractDeviceDataModel::defaultUnits);
    // The data model is a QObject child of the page and is destroyed only by the base class
    // destructor, after this line. That is why it had to be moved off this unit first.
    delete _volts;
    delete _calibrationForm;
    delete _setupForm;
    delete _dataForm;
}

// Null brings back the standard dialogs, so _dialogs is never null and the handlers can use it
// unchecked.
void V17Manager::setDialogs(PageDialogs* dialogs)
{
    _dialogs = dialogs ? dialogs : &PageDialogs::Standard();
}

PlotKit::VRXAbstractPlotDataModel* V17Manager::plotData() const { return _data; }

void V17Manager::Wire()
{
    Ui::V17DataPage& data = *_dataForm;
    Ui::V17SetupPage& setup = *_setupForm;
    Ui::V17CalibrationPage& calibration = *_calibrationForm;

    // The position in each array is the channel number handed to the handler and also the bit
    // number in the board's masks, so the order must not change.
    QCheckBox* outputs[] = {data.DigitalOut1, data.DigitalOut2, data.DigitalOut3, data.DigitalOut4};
    QCheckBox* polarities[] = {setup.DigInput1Invert, setup.DigInput2Invert, setup.DigInput3Invert,
                               setup.DigInput4Invert};
    for (int i = 0; i < 4; ++i) {
        connect(outputs[i], &QCheckBox::toggled, this, [this, i] { SetDigitalOutput(i); });
        connect(polarities[i], &QCheckBox::toggled, this, [this, i] { SetDigitalPolarity(i); });
    }

    for (QComboBox* range : {setup.InRange1Combo, setup.InRange2Combo}) {
        WheelGuard::Guard(range);
        connect(range, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &V17Manager::ProcessGUIConfigurationChange);
    }
    for (QDoubleSpinBox* rate : {setup.OutRate1Edit, setup.OutRate2Edit}) {
        WheelGuard::Guard(rate);
        // Without keyboard tracking, valueChanged comes when typing is finished. Otherwise
        // entering 125 would configure the ramp with 1, then 12, then 125.
        rate->setKeyboardTracking(false);
        connect(rate, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &V17Manager::ProcessGUIConfigurationChange);
    }
    WheelGuard::Guard(setup.BufferSizeEdit);
    setup.BufferSizeEdit->setKeyboardTracking(false);
    // The check box and the count end in the same slot, because the two together make up one
    // trigger points value.
    connect(setup.BufferSetupBox, &QGroupBox::toggled, this, &V17Manager::ProcessGUITriggerPointsChange);
    connect(setup.BufferSizeEdit, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &V17Manager::ProcessGUITriggerPointsChange);

    // The period is sent when the user picks an item or finishes typing.
    WheelGuard::Guard(setup.AveragingCombo);
    // The function reads the period from the output mailbox each time it is called, so the combo
    // compares with the latest known record and not with the one from construction.
    _averaging = new AveragingCombo(setup.AveragingCombo, {1e-4, 1e-3, 1e-2, 1e-1, 1.0},
                                    [this] { return double(_outputRecord.Read().period); }, this);
    connect(_averaging, &AveragingCombo::valueChosen, this, &V17Manager::ProcessGUIPeriodChange);

    // Queued, so the spin box is set on the GUI thread whichever thread the board's callback emits
    // from.
    connect(this, &V17Manager::TemperatureUpdated, data.Temperature, &QDoubleSpinBox::setValue,
            Qt::QueuedConnection);

    _data = new V17BufferedDataModel(this);
    // With automatic updates off, the refresh brings the rows up to date by calling SyncRows.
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

    // Queued for the same reason as the temperature: the model is changed on its own thread, not
    // inside the device callback.
    connect(this, &V17Manager::DataAdded, _data, &V17BufferedDataModel::AddData, Qt::QueuedConnection);
    _data->SetUnits(_volts);
    // Posting the record back unchanged marks it as new, so the next refresh takes it and writes
    // the configuration into the widgets.
    _configuration.Post(_configuration.Read());

    QTableView* inputViews[] = {calibration.CalibrationView1, calibration.CalibrationView2,
                                calibration.CalibrationView3, calibration.CalibrationView4};
    // Connects a table to its model so that rows and columns are fitted again whenever calibration
    // values change.
    auto fit = [](QTableView* view, QAbstractItemModel* model) {
        view->setModel(model);
        connect(model, &QAbstractItemModel::dataChanged, view, &QTableView::resizeRowsToContents);
        connect(model, &QAbstractItemModel::dataChanged, view, &QTableView::resizeColumnsToContents);
        view->verticalHeader()->setMinimumWidth(76);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    };
    for (int r = 0; r < kInputRanges; ++r) {
        _inputCalibration[r] = new InputCalibrationModel(this, true);
        fit(inputViews[r], _inputCalibration[r]);
        // All four range models share this slot, which works out the range by comparing the model
        // pointers. The refresh changes these models too; the updating flag keeps that from being
        // taken for an edit.
        connect(_inputCalibration[r], &QAbstractItemModel::dataChanged, this, &V17Manager::SetInputCalibrationValue);
    }
    _outputCalibration = new OutputCalibrationModel(this, true);
    fit(calibration.CalibrationViewOutput, _outputCalibration);
    connect(_outputCalibration, &QAbstractItemModel::dataChanged, this, &V17Manager::SetOutputCalibrationValue);
    connect(calibration.ClearCalibrationButton, &QPushButton::clicked, this, &V17Manager::SendClearCalibration);

    _output = new V17OutputModel(this);
    data.outputView->setModel(_output);
    data.outputView->setColumnWidth(0, 75);
    auto* outputDelegate = new DataItemDelegate(data.outputView);
    data.outputView->setItemDelegate(outputDelegate);
    qRegisterMetaType<HwLink::V17::VRX_OutputV17>("V17::VRX_OutputV17");
    connect(_output, &QAbstractItemModel::dataChanged, this, &V17Manager::SetAnalogOutput);
    connect(outputDelegate, &DataItemDelegate::editingStarted, _output, &V17OutputModel::edit);
    connect(outputDelegate, &DataItemDelegate::editingFinished, _output, &V17OutputModel::editingFinished);

    PlotKit::VRXScope* plot = mainForm()->scope;
    plot->setModel(_data);
    // Built after setModel, since the selection has to refer to the plot's top-level model. The
    // table shows a different proxy, so the link model translates selections between the two and
    // picking a row also selects its curve.
    auto* plotSelection = new QItemSelectionModel(plot->topLevelModel(), this);
    data.dataTreeView->setSelectionModel(new KLinkItemSelectionModel(_latest, plotSelection, this));
    plot->SetPlotMode(PlotKit::VRXScope::PlotMode(0));
    plot->setSelectionModel(plotSelection);
    plot->SetRange(-10, 10);

    connect(this, &VRXHardwareManager::CommsUpdateRateChanged, this, &V17Manager::HandleCommsUpdateRateChange,
            Qt::QueuedConnection);

    // Steps through the other indexes and ends on 0, which leaves the first page showing.
    for (int page : {3, 2, 1, 0})
        mainForm()->navigationBar->setCurrentIndex(page);
}

// Builds one combo text for each input range. With a full scale of 10, a set mask bit gives
// "-10V/+10V" and a clear one "0V/+10V"; one arg call fills both places of the marker. The items
// are in range order, so a combo index can be used directly as the range code.
QStringList V17Manager::RangeItems(const Board::VRX_ValueV17& value)
{
    QStringList items;
    for (int r = 0; r < kInputRanges; ++r) {
        const QString text = (value.bipolarMask >> r) & 1u ? QStringLiteral("-%1V/+%1V") : QStringLiteral("0V/+%1V");
        items << text.arg(QString::number(double(value.fullScale[r]), 'g', 6));
    }
    return items;
}

// ---- update callbacks -------------------------------------------------------

bool V17Manager::ProcessData(Board::VRX_DataV17* data)
{
    if (!data)
        return false;
    // Prepare works on a copy, so the record that belongs to the caller stays as it was. A sample
    // that Prepare turns down is not passed on.
    Board::VRX_DataV17 sample = *data;
    if (!R22SampleTime::Prepare(board(), &sample))
        return false;
    emit DataAdded(sample);
    return true;
}

bool V17Manager::ProcessConfiguration(Board::VRX_ConfigurationV17* configuration)
{
    if (!configuration)
        return false;
    _configuration.Post(*configuration);
    return true;
}

bool V17Manager::ProcessCalibration(Board::VRX_CalibrationV17* calibration)
{
    if (!calibration)
        return false;
    Calibration split{};
    // The raw record is kept beside the split tables because an edit patches one word of it and
    // sends the whole record back.
    split.raw = *calibration;
    for (int r = 0; r < kInputRanges; ++r) {
        // Two set bits, one for each of the two entries filled in below.
        split.inputs[r].validMask = 0x3u;
        for (int c = 0; c < 2; ++c) {
            // The board stores the entries in pairs, range after range: range index 2 with entry 1
            // is element 2 * 2 + 1 = 5. SetInputCalibrationValue uses the same arithmetic in
            // reverse, so the two must stay in step.
            split.inputs[r].gain[c] = calibration->inputGains[2 * r + c];
            split.inputs[r].offset[c] = calibration->inputOffsets[2 * r + c];
        }
    }
    split.outputs.validMask = 0x3u;
    for (int c = 0; c < 2; ++c) {
        split.outputs.gain[c] = calibration->outputGains[c];
        split.outputs.offset[c] = calibration->outputOffsets[c];
    }
    _calibration.Post(split);
    return true;
}

bool V17Manager::ProcessBoardValue(Board::VRX_ValueV17* value)
{
    if (!value)
        return false;
    _value.Post(*value);
    return true;
}

bool V17Manager::ProcessBoardOutput(Board::VRX_OutputV17* output)
{
    if (!output)
        return false;
    // Done in the callback and not at the refresh, so the board side does not have to wait for the
    // GUI.
    Acts::FollowTriggerPoints(board(), output->triggerPoints);
    _outputRecord.Post(*output);
    return true;
}

bool V17Manager::ProcessBoardTemperature(float* temperature)
{
    if (!temperature)
        return false;
    emit TemperatureUpdated(double(*temperature));
    return true;
}

void V17Manager::AddSubscriptions()
{
    SubscribeAtNX({Board::CONFIGURATION_DATA, Board::CALIBRATION_DATA, Board::OUTPUT_DATA, Board::VALUE_DATA},
                  Board::SAMPLE_DATA);
}

// ---- refresh ----------------------------------------------------------------

void V17Manager::ProcessGUIUpdates()
{
    // Stays set for the whole refresh, so that values coming from the board are not sent back to
    // it as edits. A return added before the matching call at the end would leave the flag on and
    // make the edit handlers ignore the user.
    setGUIUpdating(true);
    Ui::V17DataPage& data = *_dataForm;
    Ui::V17SetupPage& setup = *_setupForm;
    _data->SyncRows();

    Calibration calibration;
    // Take succeeds only when a new record is waiting, so the tables are not rewritten at every
    // refresh.
    if (_calibration.Take(&calibration)) {
        for (int r = 0; r < kInputRanges; ++r)
            _inputCalibration[r]->SetCalibration(calibration.inputs[r]);
        _outputCalibration->SetCalibration(calibration.outputs);
    }

    // The check keeps the index from becoming -1 before the first sample has arrived.
    if (_data->SampleCount() > 0) {
        const Board::VRX_DataV17& newest = *_data->Sample(_data->SampleCount() - 1);
        QwwLed* inputs[] = {data.DigitalIn1, data.DigitalIn2, data.DigitalIn3, data.DigitalIn4};
        for (int i = 0; i < 4; ++i)
            inputs[i]->setChecked((newest.digitalInputs >> i) & 1u);
        // Bits 6 and 7 of the sample's status drive the two lamps. This also overrides the
        // provisional flip that SetAnalogOutput makes.
        data.DACSetALED->setChecked((newest.status >> 6) & 1u);
        data.DACSetBLED->setChecked((newest.status >> 7) & 1u);
    }

    // Value records come on change only: while the user holds a range
    // combo the record stays flagged and is shown once the combo is left.
    Board::VRX_ValueV17 value;
    // The focus tests must stay ahead of Take. The condition stops at the first false part, so a
    // focused combo leaves the record in the mailbox; with Take first, the record would be used up
    // and the new range texts lost.
    if (!setup.InRange1Combo->hasFocus() && !setup.InRange2Combo->hasFocus() && _value.Take(&value)) {
        const QStringList items = RangeItems(value);
        // Clearing a combo drops its selection, so the current ranges are needed to set it again.
        // Read does not use up the record, and the configuration block further down can still take
        // it.
        const Board::VRX_ConfigurationV17 configuration = _configuration.Read();
        QComboBox* combos[] = {setup.InRange1Combo, setup.InRange2Combo};
        for (int c = 0; c < 2; ++c) {
            // Clearing and refilling a combo changes its current index several times; the blocker
            // hides those steps from the edit handler.
            const QSignalBlocker quiet(combos[c]);
            combos[c]->clear();
            combos[c]->addItems(items);
            combos[c]->setCurrentIndex(configuration.ranges[c]);
        }
    }

    Board::VRX_OutputV17 output;
    if (_outputRecord.Take(&output)) {
        QCheckBox* outputs[] = {data.DigitalOut1, data.DigitalOut2, data.DigitalOut3, data.DigitalOut4};
        for (int i = 0; i < 4; ++i)
            if (!outputs[i]->hasFocus())
                Bit(outputs[i], (output.digitalOutputs >> i) & 1u);
        _output->SetOutput(output);
        BufferedAcquisition::Show(int32_t(output.triggerPoints), setup.BufferSetupBox, setup.BufferSizeEdit);
        _averaging->Show(double(output.period));
        // The sample spacing depends on the period and trigger points in this record as well as on
        // the communication rate, so it is worked out again here and in
        // HandleCommsUpdateRateChange.
        ApplySamplePeriod(output, SamplePeriodRule::UpdateInterval(commsRate()));
        // Refused requests are not looked at: the next refresh asks again.
        _v17->GetTemperature(HwLink::VRX_PRIORITY_LOW, nullptr);
    }

    Board::VRX_ConfigurationV17 configuration;
    if (_configuration.Take(&configuration)) {
        QComboBox* combos[] = {setup.InRange1Combo, setup.InRange2Combo};
        // A combo the user is working in is left alone, so that a record arriving from the board
        // does not change the choice under the cursor.
        for (int c = 0; c < 2; ++c)
            if (!combos[c]->hasFocus()) {
                const QSignalBlocker quiet(combos[c]);
                combos[c]->setCurrentIndex(configuration.ranges[c]);
            }
        QCheckBox* polarities[] = {setup.DigInput1Invert, setup.DigInput2Invert, setup.DigInput3Invert,
                                   setup.DigInput4Invert};
        for (int i = 0; i < 4; ++i)
            Bit(polarities[i], (configuration.polarityMask >> i) & 1u);
        QDoubleSpinBox* rates[] = {setup.OutRate1Edit, setup.OutRate2Edit};
        const int at[] = {kRampRate1At, kRampRate2At};
        for (int c = 0; c < 2; ++c)
            if (!rates[c]->hasFocus()) {
                const QSignalBlocker quiet(rates[c]);
                rates[c]->setValue(double(Acts::FloatAt(&configuration, at[c])));
            }
    }

    // Called before the flag is cleared, so changes it makes to widgets are not taken for edits
    // either.
    UpdateGUI();
    setGUIUpdating(false);
}

void V17Manager::ApplySamplePeriod(const Board::VRX_OutputV17& output, double interval)
{
    _data->SetPeriod(SamplePeriodRule::Period(double(output.period), int32_t(output.triggerPoints), interval));
}

void V17Manager::HandleCommsUpdateRateChange(float rate)
{
    // The rate is about to be a divisor, so zero and negative values are dropped and the earlier
    // spacing stays. A rate of 10 gives an interval of 0.1.
    if (rate <= 0.0f)
        return;
    ApplySamplePeriod(_outputRecord.Read(), 1.0 / double(rate));
}

void V17Manager::SetUnits(int index)
{
    // Only index 0 has a unit here; any other index leaves the model's unit as it is.
    if (index == 0)
        _data->SetUnits(_volts);
    // Marks the configuration as new again, so the next refresh rewrites the widgets that depend
    // on it.
    _configuration.Post(_configuration.Read());
}

void V17Manager::SetGlobalErrorDisableScreens(bool disable)
{
    // The list covers the controls that change something on the board. The table of measured data
    // is not in it and stays usable.
    for (QWidget* widget : {static_cast<QWidget*>(_dataForm->outputView), static_cast<QWidget*>(_dataForm->DigitalsBox),
                            static_cast<QWidget*>(_setupForm->groupBox), static_cast<QWidget*>(_setupForm->groupBox_3),
                            static_cast<QWidget*>(_setupForm->AveragingBox),
                            static_cast<QWidget*>(_setupForm->BufferSetupBox),
                            static_cast<QWidget*>(_setupForm->groupBox_2),
                            static_cast<QWidget*>(_calibrationForm->ClearCalibrationButton)})
        widget->setEnabled(!disable);
    for (QTableView* view : {_calibrationForm->CalibrationView1, _calibrationForm->CalibrationView2,
                             _calibrationForm->CalibrationView3, _calibrationForm->CalibrationView4,
                             _calibrationForm->CalibrationViewOutput})
        view->setEnabled(!disable);
}

// ---- the user's acts --------------------------------------------------------

void V17Manager::SetDigitalOutput(int output)
{
    if (isGUIUpdating())
        return;
    QCheckBox* boxes[] = {_dataForm->DigitalOut1, _dataForm->DigitalOut2, _dataForm->DigitalOut3,
                          _dataForm->DigitalOut4};
    const bool on = boxes[output]->isChecked();
    // The call is made directly, without the message queue, and with no completion function. The
    // result tells only whether the request was accepted; what the board did shows in a later
    // output record. Channels count from 0 here and from 1 in the texts.
    const bool sent = _v17->SetDigital(uint8_t(output), on ? 1 : 0, HwLink::VRX_PRIORITY_NORMAL, nullptr);
    Log(Acts::DirectLine(QStringLiteral("SetDigital"), QStringLiteral("Output"), output + 1,
                         on ? QStringLiteral("on") : QStringLiteral("off"), sent));
    // A call the board's queue refused would otherwise pass unnoticed until
    // the next output record puts the box back.
    if (!sent)
        _dialogs->Warning(this, windowTitle(),
                          QStringLiteral("Unable to set V17 digital output for channel %1.").arg(output + 1));
}

void V17Manager::SetDigitalPolarity(int input)
{
    if (isGUIUpdating())
        return;
    QCheckBox* boxes[] = {_setupForm->DigInput1Invert, _setupForm->DigInput2Invert, _setupForm->DigInput3Invert,
                          _setupForm->DigInput4Invert};
    const bool inverted = boxes[input]->isChecked();
    // Works like SetDigitalOutput, but the state comes back in the polarity mask of the
    // configuration record, not in the output record.
    const bool sent = _v17->SetInputPolarity(uint8_t(input), inverted ? 1 : 0, HwLink::VRX_PRIORITY_NORMAL, nullptr);
    Log(Acts::DirectLine(QStringLiteral("SetInputPolarity"), QStringLiteral("Input"), input + 1,
                         inverted ? QStringLiteral("inverted") : QStringLiteral("normal"), sent));
    if (!sent)
        _dialogs->Warning(this, windowTitle(),
                          QStringLiteral("Unable to set V17 digital polarity for channel %1.").arg(input + 1));
}

// Serves both range combos and both rate boxes, and is not told which of them changed. It
// therefore compares all four with the last known configuration, collects the differences in one
// edited copy and queues a command for each kind of difference.
void V17Manager::ProcessGUIConfigurationChange()
{
    if (isGUIUpdating())
        return;
    const Board::VRX_ConfigurationV17 known = _configuration.Read();
    Board::VRX_ConfigurationV17 edited = known;
    const Ui::V17SetupPage& setup = *_setupForm;
    bool rangeChanged = false;
    QComboBox* combos[] = {setup.InRange1Combo, setup.InRange2Combo};
    for (int c = 0; c < 2; ++c) {
        const int index = combos[c]->currentIndex();
        // An empty combo reports index -1, which must not be turned into a range code.
        if (index >= 0 && index != edited.ranges[c]) {
            edited.ranges[c] = uint8_t(index);
            rangeChanged = true;
        }
    }
    bool rateChanged[2] = {false, false};
    QDoubleSpinBox* rates[] = {setup.OutRate1Edit, setup.OutRate2Edit};
    const int at[] = {kRampRate1At, kRampRate2At};
    for (int c = 0; c < 2; ++c) {
        const float typed = float(rates[c]->value());
        // A spin box rounds to its number of decimals, so an exact comparison could see a change
        // in a rate the user never touched.
        if (!FuzzyFloat::Equal(typed, Acts::FloatAt(&edited, at[c]))) {
            SetFloatAt(&edited, at[c], typed);
            rateChanged[c] = true;
        }
    }
    const bool changed = !Acts::SameBytes(edited, _configuration.Read());
    // Stored before the commands go out, so that a second edit made before the board replies
    // builds on this one and does not undo it.
    if (changed)
        _configuration.Keep(edited);
    // Each command carries the whole edited record and the worker picks out its part; this one
    // sets both input ranges, even if only one has changed.
    if (rangeChanged)
        Queue(SetRangeCommand, &edited, sizeof edited);
    if (rateChanged[0])
        Queue(ConfigureRamp1Command, &edited, sizeof edited);
    if (rateChanged[1])
        Queue(ConfigureRamp2Command, &edited, sizeof edited);
    // Queued last, so that the read-back follows the changes and the mailbox ends up with what the
    // board really holds.
    if (changed)
        Queue(GetConfigurationCommand, &edited, sizeof edited);
}

void V17Manager::ProcessGUITriggerPointsChange()
{
    if (isGUIUpdating())
        return;
    const Board::VRX_OutputV17 known = _outputRecord.Read();
    const bool checked = _setupForm->BufferSetupBox->isChecked();
    const int count = _setupForm->BufferSizeEdit->value();
    // The last reported trigger points are part of the decision, so a signal that asks for nothing
    // new need not reach the board.
    if (!BufferedAcquisition::ShouldSend(checked, count, int32_t(known.triggerPoints)))
        return;
    // The type is fixed at 32 bits because the worker copies exactly that many bytes out of the
    // payload.
    const int32_t points = BufferedAcquisition::TriggerPoints(checked, count);
    Queue(SetTriggerPointsCommand, &points, sizeof points);
}

void V17Manager::ProcessGUIPeriodChange(float period)
{
    if (isGUIUpdating())
        return;
    // The payload is a float, matching the length the worker checks for; a double here would be
    // read wrongly.
    Queue(SetPeriodCommand, &period, sizeof period);
}

void V17Manager::SetAnalogOutput(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // Only a change of one single cell counts as a user's edit. Changes that span several cells,
    // or that the refresh makes, are ignored.
    if (isGUIUpdating() || topLeft != bottomRight || !topLeft.isValid())
        return;
    float volts = 0.0f;
    if (!Acts::CellNumber(topLeft, &volts))
        return;
    const int row = topLeft.row();
    // Checked before the row is narrowed to the uint8_t channel number, where an out-of-range row
    // could wrap to a valid one.
    if (row < 0 || row >= int(Board::ANALOG_OUTPUTS))
        return;
    QwwLed* lamp = row == 0 ? _dataForm->DACSetALED : _dataForm->DACSetBLED;
    // Flipped at once as feedback, before the board has answered. The next refresh that has a
    // sample sets the lamp from the real status bits.
    lamp->setChecked(!lamp->isChecked());
    // The typed null makes it plain that this is the form with a priority and a completion
    // function, not the synchronous one with a VRX_Return that the worker uses.
    const bool sent = _v17->SetAnalog(uint8_t(row), volts, HwLink::VRX_PRIORITY_NORMAL,
                                      HwLink::VRXCompletionFunction(nullptr));
    Log(Acts::DirectLine(QStringLiteral("SetAnalog"), QStringLiteral("Channel"), row + 1,
                         QString::number(double(volts), 'g', 6) + QStringLiteral(" V"), sent));
    if (!sent)
        _dialogs->Warning(this, windowTitle(), QStringLiteral("Unable to set V17 analog output."));
}

// Patches one float of the last known calibration and sends the complete record. The index counts
// floats from the start of the raw record and is not checked here, so callers must limit row and
// column first.
void V17Manager::SendCalibrationEdit(const QModelIndex& cell, int at, const QString& table)
{
    float value = 0.0f;
    if (!Acts::CellNumber(cell, &value))
        return;
    Calibration record = _calibration.Read();
    float* words = reinterpret_cast<float*>(&record.raw);
    const float old = words[at];
    words[at] = value;
    // Entering the value that is already there leaves the bytes equal, and nothing is logged or
    // sent.
    if (Acts::SameBytes(record.raw, _calibration.Read().raw))
        return;
    // Kept before sending, so that the next cell edit includes this one even if the board has not
    // replied yet. Only the raw part was patched; the split tables are renewed when the read-back
    // passes through ProcessCalibration.
    _calibration.Keep(record);
    Log(Acts::CalibrationLine(table, cell.column(), cell.row(), old, value));
    Queue(SetCalibrationCommand, &record.raw, sizeof record.raw);
}

void V17Manager::SetInputCalibrationValue(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (isGUIUpdating() || topLeft != bottomRight || !topLeft.isValid())
        return;
    int range = -1;
    // The index alone does not say which range was edited, so its model is looked up among the
    // four. A model that is not found leaves -1, and the edit is dropped.
    for (int r = 0; r < kInputRanges; ++r)
        if (topLeft.model() == _inputCalibration[r])
            range = r;
    if (range < 0 || topLeft.row() > 1 || topLeft.column() > 1)
        return;
    // Column 0 holds gains, the other column offsets. Editing the offset in row 1 of range index 2
    // gives 12 + 2 * 2 + 1 = 17, which is element 5 of the input offsets.
    const int at = (topLeft.column() == 0 ? kInputGainAt : kInputOffsetAt) + 2 * range + topLeft.row();
    SendCalibrationEdit(topLeft, at, QStringLiteral("Input range %1 calibration").arg(range + 1));
}

void V17Manager::SetOutputCalibrationValue(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (isGUIUpdating() || topLeft != bottomRight || !topLeft.isValid() || topLeft.model() != _outputCalibration)
        return;
    if (topLeft.row() > 1 || topLeft.column() > 1)
        return;
    // There are no ranges on the output side, so the row is added directly: the offset in row 1 is
    // word 2 + 1 = 3.
    const int at = (topLeft.column() == 0 ? kOutputGainAt : kOutputOffsetAt) + topLeft.row();
    SendCalibrationEdit(topLeft, at, QStringLiteral("Output calibration"));
}

void V17Manager::SendClearCalibration()
{
    // Asks first because the command replaces the calibration of all channels at once. A refusal
    // is logged, so the log also shows that nothing was sent.
    if (!_dialogs->Confirm(nullptr, QStringLiteral("Clear V17 Calibration"),
                           QStringLiteral("This will clear any existing calibration for all channels.  Do you want "
                                          "to continue?"),
                           QStringLiteral("Clear"))) {
        Log(QStringLiteral("ClearCalibration cancelled"));
        return;
    }
    // This command has no payload, and its branch in the worker does not look at one.
    Queue(ClearCalibrationCommand, nullptr, 0);
}

void V17Manager::Queue(uint32_t command, const void* payload, uint32_t length)
{
    HwLink::VRXQueueMessage* message = Acts::Message(command, payload, length);
    // Ownership passes on only if the queue accepts the message; the worker then deletes it. A
    // refused message still belongs to this function and would leak without the delete.
    if (!AddMessageToQueue(message))
        delete message;
}

// ---- the worker -------------------------------------------------------------

QString V17Manager::DeviceSpecificCommandName(uint32_t command) const
{
    switch (command) {
    case GetConfigurationCommand:
        return QStringLiteral("GetConfiguration");
    case SetAnalog1Command:
        return QStringLiteral("SetAnalog Channel 1");
    case SetAnalog2Command:
        return QStringLiteral("SetAnalog Channel 2");
    case SetRangeCommand:
        return QStringLiteral("SetRange");
    case SetTriggerPointsCommand:
        return QStringLiteral("SetTriggerPoints");
    case SetPeriodCommand:
        return QStringLiteral("SetPeriod");
    case SetCalibrationCommand:
        return QStringLiteral("SetCalibration");
    case ClearCalibrationCommand:
        return QStringLiteral("ClearCalibration");
    case ConfigureRamp1Command:
        return QStringLiteral("ConfigureRamp Channel 1");
    case ConfigureRamp2Command:
        return QStringLiteral("ConfigureRamp Channel 2");
    default:
        // Numbers that are not this page's own go to the base class, so shared commands keep their
        // names.
        return BoardPage::DeviceSpecificCommandName(command);
    }
}

bool V17Manager::ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message)
{
    // Takes ownership at once, so the message is freed on every way out of the function, including
    // the early returns for short payloads.
    std::unique_ptr<HwLink::VRXQueueMessage> owned(message);
    const unsigned char* payload = message->GetData();
    const uint32_t length = message->GetDataLength();
    HwLink::VRXBoard* own = board();
    const auto done = &Acts::Accepted;
    // Asks the board for a record after a change. Only a failure is logged, and it does not alter
    // the result reported for the change itself. The record arrives through the usual callback and
    // mailbox, not through this call's result.
    auto readBack = [&](const char* name, const std::function<bool(HwLink::VRX_Return*)>& call) {
        HwLink::VRX_Return result;
        const bool made = call(&result);
        if (!done(made, &result))
            LogCommandResult(result, name);
    };
    Board::VRX_ConfigurationV17 configuration{};
    // Several commands carry a configuration record, so it is unpacked once here. A shorter
    // payload leaves the zeroed record and a false flag, and the branches that need it return
    // before calling the board with zeros. Other commands ignore the copy.
    const bool hasConfiguration = length >= sizeof configuration;
    if (hasConfiguration)
        std::memcpy(&configuration, payload, sizeof configuration);

    HwLink::VRX_Return result;
    switch (message->GetCommand()) {
    case GetConfigurationCommand: {
        // The reply reaches the configuration mailbox through the board's
        // callback, as every reply does.
        const bool made = own->GetConfiguration(&result);
        // Only a failure is logged here; a successful read is silent.
        if (!done(made, &result))
            return LogCommandResult(result, "GetConfiguration");
        return true;
    }
    case SetAnalog1Command:
    case SetAnalog2Command: {
        // This payload is a double, narrowed to float only for the call, so a message built from a
        // 4-byte float is rejected here.
        if (length < sizeof(double))
            return false;
        double volts;
        std::memcpy(&volts, payload, sizeof volts);
        const uint8_t channel = message->GetCommand() == SetAnalog1Command ? 0 : 1;
        done(_v17->SetAnalog(channel, float(volts), &result), &result);
        return LogCommandResult(result, channel == 0 ? "SetAnalog Channel 1" : "SetAnalog Channel 2");
    }
    case SetRangeCommand: {
        if (!hasConfiguration)
            return false;
        // If the first channel fails, the second is not attempted, and the command counts as
        // failed.
        if (!done(_v17->SetRange(0, configuration.ranges[0], &result), &result))
            return LogCommandResult(result, "SetRange Channel 1");
        LogCommandResult(result, "SetRange Channel 1");
        // A second result object keeps the two channels' outcomes apart for the log.
        // SetConfigurationSent is emitted only when both calls were accepted.
        HwLink::VRX_Return second;
        const bool made = done(_v17->SetRange(1, configuration.ranges[1], &second), &second);
        LogCommandResult(second, "SetRange Channel 2");
        if (made)
            emit SetConfigurationSent();
        return made;
    }
    case SetTriggerPointsCommand: {
        if (length < sizeof(int32_t))
            return false;
        int32_t points;
        std::memcpy(&points, payload, sizeof points);
        // The count travels as unsigned: -1 would go out as 4294967295. The refresh casts the
        // reported count back to int32_t before showing it.
        const bool made = done(own->SetTriggerPoints(unsigned(points), &result), &result);
        LogCommandResult(result, "SetTriggerPoints");
        if (made)
            emit SetConfigurationSent();
        // Done even when the change failed, so that the widgets return to the value the board is
        // really using.
        readBack("GetOutput", [own](HwLink::VRX_Return* r) { return own->GetOutput(r); });
        return made;
    }
    case SetPeriodCommand: {
        if (length < sizeof(float))
            return false;
        float period;
        std::memcpy(&period, payload, sizeof period);
        done(_v17->SetPeriod(period, &result), &result);
        // The verdict is saved before the read-back, so a failed read does not turn a successful
        // change into a failure.
        const bool made = LogCommandResult(result, "SetPeriod");
        readBack("GetOutput", [own](HwLink::VRX_Return* r) { return own->GetOutput(r); });
        return made;
    }
    case SetCalibrationCommand: {
        if (length < sizeof(Board::VRX_CalibrationV17))
            return false;
        Board::VRX_CalibrationV17 calibration;
        std::memcpy(&calibration, payload, sizeof calibration);
        emit AddLogMessageSig(QStringLiteral("Sending SetCalibration() command"));
        done(_v17->SetCalibration(calibration, &result), &result);
        const bool made = LogCommandResult(result, "SetCalibration");
        // The reply goes through ProcessCalibration, which splits it again and refreshes the
        // tables, replacing the copy that SendCalibrationEdit kept.
        readBack("GetCalibration", [own](HwLink::VRX_Return* r) { return own->GetCalibration(0, r); });
        return made;
    }
    case ClearCalibrationCommand: {
        emit AddLogMessageSig(QStringLiteral("Sending ClearCalibration() command"));
        done(_v17->ClearCalibration(&result), &result);
        const bool made = LogCommandResult(result, "ClearCalibration");
        // Clearing sends no values, so the tables can show the cleared state only after this read.
        readBack("GetCalibration", [own](HwLink::VRX_Return* r) { return own->GetCalibration(0, r); });
        return made;
    }
    case ConfigureRamp1Command:
    case ConfigureRamp2Command: {
        if (!hasConfiguration)
            return false;
        const bool first = message->GetCommand() == ConfigureRamp1Command;
        // Both rates are in the record, but only the one for this command's channel is used: bytes
        // 16 to 19 for the first, 20 to 23 for the second. There is no read-back here because
        // ProcessGUIConfigurationChange queues one after the ramp commands.
        const float rate = Acts::FloatAt(&configuration, first ? kRampRate1At : kRampRate2At);
        done(_v17->ConfigureRamp(first ? 0 : 1, rate, &result), &result);
        return LogCommandResult(result, first ? "ConfigureRamp Channel 1" : "ConfigureRamp Channel 2");
    }
    default:
        // An unknown command is reported as not done; the message is still freed by its owner
        // above.
        return false;
    }
}

} // namespace Tracebench
