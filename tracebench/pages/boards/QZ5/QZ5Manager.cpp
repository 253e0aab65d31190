/*
 * Connects the pages of one electrometer board to the board object. Records and samples from the
 * board come in through the Process callbacks: records are posted to holders such as _output, and
 * samples go by queued signal to the data model. ProcessGUIUpdates takes what was posted and
 * writes it to the widgets while isGUIUpdating is set, so that showing a value does not send it
 * back. In the other direction, the GUI slots queue command messages, ProcessDeviceSpecificMessage
 * turns them into board calls, and a read-back then refreshes the matching record. _output ties
 * both paths together: slots compare against it or edit a copy of it, and ShowOutput displays it.
 */
#include "pages/boards/QZ5/QZ5Manager.h"

#include "pages/boards/common/BoardReadBack.h"
#include "pages/boards/common/ChargeUnits.h"
#include "pages/boards/common/FuzzyFloat.h"
#include "pages/boards/common/GatePairing.h"
#include "pages/boards/common/HighVoltageControl.h"
#include "pages/boards/common/PageDialogs.h"
#include "pages/boards/common/RangeCombo.h"
#include "pages/boards/common/WheelGuard.h"

#include "shell/PageRegistry.h"

#include "ui_QZ5CalibrationPage.h"
#include "ui_QZ5DataPage.h"
#include "ui_QZ5SetupPage.h"
#include "ui_VRXDeviceMainUI.h"

#include "core/VRXQueueMessage.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "plots/VRXScope.h"
#include "units/Units.h"

#include <KItemModels/KLinkItemSelectionModel>

#include <QButtonGroup>
#include <QMetaType>
#include <QSignalBlocker>

#include <cmath>
#include <cstring>

TB_REGISTER_PAGE(QZ5_BOARD, Tracebench::QZ5Manager, HwLink::QZ5)

namespace Tracebench {

namespace {

// The position of each text is the combo index that ModeCode and ModeIndex translate, so adding or
// moving an entry means changing both switches as well.
const char* const kModes[] = {"Internal", "External Start", "External Start/Stop", "External Start/Hold"};
// The start combo's index is sent to the board unchanged as the gate polarity, so this order fixes
// the codes: 0 for rising, 1 for falling.
const char* const kEdges[] = {"Rising Edge", "Falling Edge"};

// Takes the two bytes at offsets 34 and 35 of the output record, in the byte order of the host.
// memcpy avoids an unaligned or wrongly typed read. The offset is tied to the layout of Output: a
// field added or resized before it would make this return other bytes with no compile error.
uint16_t SetupTimeOf(const QZ5Manager::Output& output)
{
    uint16_t setup;
    std::memcpy(&setup, reinterpret_cast<const unsigned char*>(&output) + 34, sizeof setup);
    return setup;
}

} // namespace

// Maps combo indexes 0, 1, 2, 3 to board codes 1, 2, 5, 6. An index outside 1 to 3, including the
// -1 of a combo with nothing selected, gives code 1, the internal mode.
uint8_t QZ5Manager::ModeCode(int index)
{
    switch (index) {
    case 1:
        return 2;
    case 2:
        return 5;
    case 3:
        return 6;
    default:
        return 1;
    }
}

// Reverses ModeCode for display: 2, 5 and 6 become 1, 2 and 3. Code 3 gives -1, which leaves the
// combo blank, while an unknown code such as 4 gives 0 and shows as Internal; ShowOutput logs that
// case.
int QZ5Manager::ModeIndex(int code)
{
    switch (code) {
    case 2:
        return 1;
    case 5:
        return 2;
    case 6:
        return 3;
    case 3:
        // A gated start the combo has no item for.
        return -1;
    default:
        return 0;
    }
}

// Splits the board record into two rows, one per capacitor. Only bit 0 of validFlags is set here,
// so other bits that the caller's rows already carry are kept.
void QZ5Manager::CalibrationRows(const HwLink::QZ5::VRX_CalibrationQZ5& record, QZ5Calibration rows[2])
{
    for (int i = 0; i < 2; ++i) {
        rows[i].gain = record.chargeGain[i];
        rows[i].offset = float(record.offset[i]);
        rows[i].validFlags |= 1u;
    }
}

QZ5Manager::QZ5Manager(HwLink::QZ5* board, QWidget* parent)
    : BoardPage(board, QStringLiteral("QZ5 Electrometer"), parent)
    , _qz5(board)
    , _dataForm(new Ui::QZ5DataPage)
    , _setupForm(new Ui::QZ5SetupPage)
    , _calibrationForm(new Ui::QZ5CalibrationPage)
{
    _dataForm->setupUi(AddPage(0, tr("Data")));
    _setupForm->setupUi(AddPage(1, tr("Setup")));
    _calibrationForm->setupUi(AddPage(2, tr("Calibration")));
    // Needed before Wire, which fills the units combo from this list and hands its first entry to
    // the data model.
    _units = ChargeUnits::Create(this);

    // Slots that test isGUIUpdating return at once while this is set, so widget changes made
    // during the wiring queue no command.
    setGUIUpdating(true);
    Wire();
    setGUIUpdating(false);
}

// The page is stopped in this body because the members, including the records that the callbacks
// post to, are destroyed as soon as it ends.
QZ5Manager::~QZ5Manager()
{
    StopPage();
}

PlotKit::VRXAbstractPlotDataModel* QZ5Manager::plotData() const
{
    return _data;
}

// Uses the dialogs object held in _dialogs when there is one and the standard dialogs otherwise,
// so the confirmations below can be answered by a substitute.
PageDialogs& QZ5Manager::Dialogs() const
{
    return _dialogs ? *_dialogs : PageDialogs::Standard();
}

// Runs once, from the constructor, after the three forms are set up. The order inside matters in
// places: combos are filled before their signals are connected, and models are set on views before
// the selection models that refer to them.
void QZ5Manager::Wire()
{
    Ui::QZ5DataPage& data = *_dataForm;
    Ui::QZ5SetupPage& setup = *_setupForm;
    Ui::QZ5CalibrationPage& cal = *_calibrationForm;

    for (const PlotKit::Units::MeasurementUnit* unit : _units)
        data.UnitsComboBox->addItem(unit->name());
    // Connected after the items are in. The first item added to an empty combo moves its index
    // from -1 to 0, and SetUnits would then use _data, which is created further down; SetUnits
    // does not test isGUIUpdating.
    connect(data.UnitsComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QZ5Manager::SetUnits);

    // Spin boxes act when their editing ends, combos and buttons on the
    // user's pick; a wheel over a field without the focus changes nothing.
    for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
             setup.IntegrationTimeEdit, setup.ResolutionEdit, setup.IntegrationAvgEdit, setup.ReadAvgEdit,
             setup.OutputScaleEdit, setup.BufferSizeEdit, setup.ResetTimeEdit, setup.SettleTimeEdit,
             setup.SW1OffsetEdit, setup.SW1WidthEdit}) {
        box->setKeyboardTracking(false);
        WheelGuard::Guard(box);
    }
    for (QComboBox* combo : {data.UnitsComboBox, setup.AcquisitionModeCombo, setup.RangeCombo, setup.CapCombo,
                             setup.FrequencyModeCombo, setup.BNCStartGateCombo, setup.BNCStopGateCombo})
        WheelGuard::Guard(combo);

    // buttonClicked reports clicks and not setChecked, so the radio buttons that ShowOutput sets
    // do not come back as a command.
    connect(cal.CalCurrentGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            [this](QAbstractButton*) { ProcessGUICalibrationCurrentChange(); });

    for (const char* mode : kModes)
        setup.AcquisitionModeCombo->addItem(tr(mode));
    // activated also fires when the user picks the item that is already current, which is why the
    // slot compares the code with the held record before queueing.
    connect(setup.AcquisitionModeCombo, QOverload<int>::of(&QComboBox::activated), this,
            &QZ5Manager::SendSetTriggerSource);
    connect(setup.IntegrationTimeEdit, &QAbstractSpinBox::editingFinished, this, &QZ5Manager::ProcessGUIPeriodChange);

    _range = new RangeCombo(setup.RangeCombo, {1e-9, 8e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 2e-4},
                            [this] { return double(_output.Read().range); }, this);
    connect(_range, &ValueCombo::valueChosen, this, &QZ5Manager::ProcessGUIRangeChange);

    connect(setup.CapCombo, QOverload<int>::of(&QComboBox::activated), this, &QZ5Manager::SendSetCapacitor);
    connect(setup.ResolutionEdit, &QAbstractSpinBox::editingFinished, this, &QZ5Manager::SendSetResolution);
    connect(setup.IntegrationAvgEdit, &QAbstractSpinBox::editingFinished, this,
            &QZ5Manager::ProcessGUIAveragingChange);
    connect(setup.ReadAvgEdit, &QAbstractSpinBox::editingFinished, this, &QZ5Manager::ProcessGUIAveragingChange);

    for (const char* mode : {"Bipolar", "Positive Only", "Negative Only"})
        setup.FrequencyModeCombo->addItem(tr(mode));
    connect(setup.FrequencyModeCombo, QOverload<int>::of(&QComboBox::activated), this,
            &QZ5Manager::SendSetFrequencyMode);
    connect(setup.OutputScaleEdit, &QAbstractSpinBox::editingFinished, this, &QZ5Manager::SendSetMonitorGain);
    connect(setup.LogOutputModeCBox, &QCheckBox::clicked, this, &QZ5Manager::SendSetLogOutputMode);

    for (QComboBox* combo : {setup.BNCStartGateCombo, setup.BNCStopGateCombo})
        for (const char* edge : kEdges)
            combo->addItem(tr(edge));
    // This combo uses currentIndexChanged where the others use activated, because
    // SyncStopGatePolarity moves it from code and that move has to send the polarity. With
    // activated, a pick in the stop combo would reach nothing. Refreshes fire the signal too, and
    // the isGUIUpdating test in the slot stops those.
    connect(setup.BNCStartGateCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QZ5Manager::SendSetGatePolarity);
    connect(setup.BNCStopGateCombo, QOverload<int>::of(&QComboBox::activated), this,
            &QZ5Manager::SyncStopGatePolarity);

    // clicked rather than toggled: the setChecked call in ShowOutput must not count as a request
    // to change the buffering.
    connect(setup.BufferSetupBox, &QGroupBox::clicked, this, &QZ5Manager::ProcessGUITriggerPointsChange);
    connect(setup.BufferSizeEdit, &QAbstractSpinBox::editingFinished, this,
            &QZ5Manager::ProcessGUITriggerPointsChange);

    // The control reports what the user asked for and these functions turn it into queue messages.
    // Switching off is the set-bias command with 0 volts, so the switch and the set point share
    // one command. The cast to int16_t matches the type the executor copies out for both bias
    // commands and drops any fraction: 12.7 is sent as 12.
    HighVoltageControl::Acts acts;
    acts.queueSwitch = [this](bool on, double volts) {
        QueueWord(SetExternalBiasCommand, on ? int16_t(volts) : int16_t(0));
    };
    acts.queueSetPoint = [this](double volts) { QueueWord(SetExternalBiasCommand, int16_t(volts)); };
    acts.queueLimit = [this](double volts) { QueueWord(SetExternalBiasMaxCommand, int16_t(volts)); };
    acts.log = [this](const QString& line) { Log(line); };
    _hv = new HighVoltageControl(tr("External bias"), setup.HVEnableButton, setup.HVEdit, setup.HVHighLimitEdit,
                                 acts, this);
    _hv->SetReadback(setup.HVReadback);
    data.HVReadback->setReadOnly(true);
    // Stays hidden until ProcessGUIUpdates has a measured bias to put in it.
    data.HVReadback->setVisible(false);

    // The four fields share one slot because they travel to the board together in a single
    // SetResetTime call.
    for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
             setup.ResetTimeEdit, setup.SettleTimeEdit, setup.SW1OffsetEdit, setup.SW1WidthEdit})
        connect(box, &QAbstractSpinBox::editingFinished, this, &QZ5Manager::ProcessGUIResetTimeChange);

    connect(cal.CalibrateButton, &QPushButton::clicked, this, &QZ5Manager::SendCalibrate);
    connect(cal.ClearCalibrationButton, &QPushButton::clicked, this, &QZ5Manager::SendClearCalibration);
    connect(cal.RecallCalibrationButton, &QPushButton::clicked, this, &QZ5Manager::SendRecallCalibration);
    connect(cal.SaveCalibrationButton, &QPushButton::clicked, this, &QZ5Manager::SendSaveCalibration);

    _data = new QZ5BufferedDataModel(this);
    // The model does not update by itself; ProcessGUIUpdates calls SyncRows on each refresh
    // instead.
    _data->setAutoUpdate(false);
    _latest = new PlotKit::VRXLatestPlotDataProxyModel(this);
    // The tree shows the data through this proxy, while the scope further down works on _data
    // directly.
    _latest->setSourceModel(_data);
    data.dataTreeView->setModel(_latest);
    data.dataTreeView->header()->setVisible(true);
    data.dataTreeView->setColumnWidth(0, 75);

    // A queued connection has to store a copy of the argument, which Qt can do only for a
    // registered type. The static makes the registration happen once, however many pages are
    // opened.
    static const int registered = qRegisterMetaType<HwLink::QZ5::VRX_DataQZ5>("QZ5::VRX_DataQZ5");
    (void)registered;
    // Queued, so AddData runs from the event loop of the thread the model lives in, whichever
    // thread ProcessData emits from.
    connect(this, &QZ5Manager::DataAdded, _data, &QZ5BufferedDataModel::AddData, Qt::QueuedConnection);

    _cal1 = new GainModel(this, false);
    _cal2 = new GainModel(this, false);
    cal.CalibrationView1->setModel(_cal1);
    cal.CalibrationView2->setModel(_cal2);
    for (auto pair : {std::make_pair(_cal1, cal.CalibrationView1), std::make_pair(_cal2, cal.CalibrationView2)}) {
        QTableView* view = pair.second;
        connect(pair.first, &QAbstractItemModel::dataChanged, view, &QTableView::resizeRowsToContents);
        connect(pair.first, &QAbstractItemModel::dataChanged, view, &QTableView::resizeColumnsToContents);
    }

    PlotKit::VRXScope* scope = mainForm()->scope;
    scope->setModel(_data);
    // Links the tree's selection with the scope's, though they show different models: the link
    // model translates between the proxy's indexes and those of the scope's top-level model. Both
    // views need their model set first, since a Qt view rejects a selection model built on another
    // model, and setting a model replaces the selection model.
    auto* scopeSelection = new QItemSelectionModel(scope->topLevelModel(), this);
    data.dataTreeView->setSelectionModel(new KLinkItemSelectionModel(_latest, scopeSelection, this));
    scope->SetPlotMode(PlotKit::VRXScope::PlotMode::StripMode);
    scope->setSelectionModel(scopeSelection);

    // Agrees with the units combo, whose first item became current when it was added.
    _data->SetUnits(_units[0]);
    // The first refresh shows the zeroed output record.
    _output.Post(Output{});

    // Runs backwards so that the bar ends on entry 0.
    for (int index : {3, 2, 1, 0})
        mainForm()->navigationBar->setCurrentIndex(index);
}

// --- start-up and callbacks -------------------------------------------------------

bool QZ5Manager::SpecificActiveObjectStartup()
{
    // The base class starts first, and its result is what gets returned; the settings below do not
    // alter it.
    const bool started = VRXBoardManager::SpecificActiveObjectStartup();
    _qz5->SetHVUpdatePeriod(1000);
    // Buffered mode and its longer collection timeout are set as a pair, and only for a board that
    // BehindR22 recognises. ProcessData consults the same helper for each sample.
    if (R22SampleTime::BehindR22(_qz5)) {
        _qz5->SetBufferedMode(true);
        _qz5->SetAsynchronousDataCollectTimeout(kBufferedCollectTimeoutMs);
    }
    return started;
}

void QZ5Manager::AddSubscriptions()
{
    using QZ5 = HwLink::QZ5;
    // Each type named here has a Process callback in this class. The data type is passed apart
    // from the four record types.
    SubscribeAtNX({QZ5::CONFIGURATION_TYPE, QZ5::CALIBRATION_TYPE, QZ5::OUTPUT_TYPE, QZ5::VALUE_TYPE},
                  QZ5::DATA_TYPE);
}

bool QZ5Manager::GetCalibrations()
{
    // Starts from the held box rather than an empty one, so row flags that CalibrationRows does
    // not touch carry over.
    CalibrationBox box = _calibration.Read();
    HwLink::VRX_Return result;
    result.data = &box.raw;
    // Both the call and the error code must report success. Otherwise the local box is dropped and
    // the calibration already held stays in use.
    if (!_qz5->GetCalibration(0, &result) || result.error != HwLink::VRX_SUCCESS)
        return false;
    CalibrationRows(box.raw, box.rows);
    _calibration.Post(box);
    return true;
}

// Works on a copy, so that Prepare can adjust the sample without changing the caller's record. A
// null pointer or a sample that Prepare refuses returns false and nothing reaches the model.
bool QZ5Manager::ProcessData(HwLink::QZ5::VRX_DataQZ5* data)
{
    if (!data)
        return false;
    HwLink::QZ5::VRX_DataQZ5 copy = *data;
    if (!R22SampleTime::Prepare(_qz5, &copy))
        return false;
    emit DataAdded(copy);
    return true;
}

bool QZ5Manager::ProcessConfiguration(HwLink::QZ5::VRX_ConfigurationQZ5* configuration)
{
    return PostConfigurationWord(_configuration, configuration);
}

// Posts the raw record and the rows derived from it as one box, so a refresh cannot pair the rows
// of one reply with the raw data of another. A null pointer leaves the held box alone.
bool QZ5Manager::ProcessCalibration(HwLink::QZ5::VRX_CalibrationQZ5* calibration)
{
    if (!calibration)
        return false;
    CalibrationBox box = _calibration.Read();
    box.raw = *calibration;
    CalibrationRows(box.raw, box.rows);
    _calibration.Post(box);
    return true;
}

bool QZ5Manager::ProcessBoardValue(HwLink::QZ5::VRX_ValueQZ5* value)
{
    if (!value)
        return false;
    _value.Post(*value);
    return true;
}

// Replaces the whole held record, including any edit that SendOutputCopy stored ahead of the
// board's answer. The widgets change later, when ProcessGUIUpdates takes it.
bool QZ5Manager::ProcessBoardOutput(HwLink::QZ5::VRX_OutputQZ5* output)
{
    if (!output)
        return false;
    _output.Post(*output);
    return true;
}

// Carries the measured voltage for the read-back fields. The requested voltage is a different
// value and arrives as externalBias in the output record.
bool QZ5Manager::ProcessExternalBias(HwLink::QZ5::ExternalBiasQZ5* bias)
{
    if (!bias)
        return false;
    _externalBias.Post(*bias);
    return true;
}

// Covers the three setup tabs and the two calibration tables; the calibration buttons are not in
// the list. The casts are there because a braced list in a range-for must deduce a single element
// type.
void QZ5Manager::SetGlobalErrorDisableScreens(bool disable)
{
    for (QWidget* widget : {_setupForm->MeasuringTab, _setupForm->TriggerTab, _setupForm->AdvancedTab,
                            static_cast<QWidget*>(_calibrationForm->CalibrationView1),
                            static_cast<QWidget*>(_calibrationForm->CalibrationView2)})
        widget->setDisabled(disable);
}

// --- commands ---------------------------------------------------------------------

void QZ5Manager::Queue(uint32_t command, const void* payload, size_t size)
{
    // Every request is a message of its own: the executor frees each one.
    auto* message = new HwLink::VRXQueueMessage;
    message->SetCommand(command);
    message->SetData(payload, uint32_t(size));
    // A refused message was not handed over, so it is still owned here and must be freed. An
    // accepted one must not be touched again, because the executor may already have deleted it.
    if (!AddMessageToQueue(message))
        delete message;
}

QString QZ5Manager::DeviceSpecificCommandName(uint32_t command) const
{
    // Indexed directly by command code, with an empty slot 0 because the codes start at 1. A new
    // command needs its name at the matching position, and the bound below must still name the
    // highest code.
    static const char* const names[] = {nullptr,
                                        "SetCapacitor",
                                        "SetResetTime",
                                        "SetGatePolarity",
                                        "SetTriggerPoints",
                                        "SetExternalBiasMax",
                                        "SetExternalBias",
                                        "SetCalibrationCurrent",
                                        "Calibrate",
                                        "RecallCalibration",
                                        "SaveCalibration",
                                        "SetRange",
                                        "SetIntegrationPeriod",
                                        "SetTriggerSource",
                                        "SetAveraging",
                                        "SetResolution",
                                        "SetFrequencyMode",
                                        "SetMonitorGain",
                                        "SetLogOutputMode",
                                        "Calibrate(reset)"};
    if (command >= 1 && command <= ClearCalibrationCommand)
        return QLatin1String(names[command]);
    return BoardPage::DeviceSpecificCommandName(command);
}

void QZ5Manager::ReadOutput()
{
    // Runs after a command, so the page ends up showing what the board reports and not what was
    // requested.
    BoardReadBack::Into(this, &_output, "GetOutput", [this](HwLink::VRX_Return* r) { return _qz5->GetOutput(r); });
}

void QZ5Manager::ReadConfiguration()
{
    BoardReadBack::Into(this, &_configuration, "GetConfiguration",
                        [this](HwLink::VRX_Return* r) { return _qz5->GetConfiguration(r); });
}

void QZ5Manager::ReadCalibration()
{
    // The reply reaches the page through ProcessCalibration.
    BoardReadBack::Into<HwLink::QZ5::VRX_CalibrationQZ5>(
        this, nullptr, "GetCalibration", [this](HwLink::VRX_Return* r) { return _qz5->GetCalibration(0, r); });
}

bool QZ5Manager::ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message)
{
    // Takes ownership at once, so the message is freed on every return path, including the early
    // ones for short payloads and unknown commands.
    std::unique_ptr<HwLink::VRXQueueMessage> owned(message);
    const uint32_t command = message->GetCommand();
    const unsigned char* payload = message->GetData();
    const size_t size = message->GetDataLength();
    // A payload shorter than its command's record is not read.
    auto holds = [&](size_t wanted) { return payload && size >= wanted; };
    // The payload is decoded into every shape a command may use, and each case picks the one that
    // its sender queued. A four-byte payload, for instance, fills volts, word, number and byte but
    // leaves out zeroed. A value whose payload was too short stays 0.
    Output out{};
    if (holds(sizeof out))
        std::memcpy(&out, payload, sizeof out);
    int16_t volts = 0;
    if (holds(sizeof volts))
        std::memcpy(&volts, payload, sizeof volts);
    int32_t word = 0;
    if (holds(sizeof word))
        std::memcpy(&word, payload, sizeof word);
    float number = 0.0f;
    if (holds(sizeof number))
        std::memcpy(&number, payload, sizeof number);
    const uint8_t byte = holds(1) ? payload[0] : 0;

    // Names the record to read back once the command has run. Output is the default, and a case
    // overrides it when its effect shows up in another record.
    enum class Then { Output, Configuration, Calibration };
    bool sent = false;
    bool configures = false;
    Then then = Then::Output;
    HwLink::VRX_Return result;
    switch (command) {
    case SetCapacitorCommand:
        sent = _qz5->SetCapacitor(uint8_t(word), &result);
        break;
    case SetResetTimeCommand: {
        // Without a full record the zeroed fields would be sent as real timings, so the command is
        // given up before the board is called.
        if (!holds(sizeof out))
            return false;
        // The record holds times for both capacitors, but the call takes one pair: that of the
        // capacitor selected in the queued copy.
        const int c = CapacitorIndex(out.capacitor);
        sent = _qz5->SetResetTime(out.resetTime[c], out.settleTime[c], out.sw1Offset, out.sw1Width, &result);
        configures = true;
        break;
    }
    case SetGatePolarityCommand:
        sent = _qz5->SetGatePolarity(uint8_t(word), &result);
        configures = true;
        break;
    case SetTriggerPointsCommand:
        // The -1 queued for "buffering off" becomes 4294967295 here, and ShowOutput turns it back
        // into -1 with the opposite cast.
        sent = _qz5->SetTriggerPoints(uint32_t(word), &result);
        configures = true;
        break;
    case SetExternalBiasMaxCommand:
        sent = _qz5->SetExternalBiasMax(volts, &result);
        // The limit is part of the configuration record, and ProcessGUIUpdates shows it from
        // there, so reading the output back would not refresh it.
        then = Then::Configuration;
        break;
    case SetExternalBiasCommand:
        sent = _qz5->SetExternalBias(volts, &result);
        break;
    case SetCalibrationCurrentCommand:
        sent = _qz5->SetCalibrationCurrent(uint8_t(word), &result);
        break;
    case CalibrateCommand:
        sent = _qz5->Calibrate(0, &result);
        then = Then::Calibration;
        break;
    case RecallCalibrationCommand:
        sent = _qz5->RecallCalibration(&result);
        then = Then::Calibration;
        break;
    case SaveCalibrationCommand:
        sent = _qz5->SaveCalibration(&result);
        then = Then::Calibration;
        break;
    case SetRangeCommand:
        sent = _qz5->SetRange(number, &result);
        break;
    case SetIntegrationPeriodCommand:
        sent = _qz5->SetIntegrationPeriod(number, &result);
        break;
    case SetTriggerSourceCommand:
        sent = _qz5->SetTriggerSource(uint8_t(word), &result);
        break;
    case SetAveragingCommand:
        if (!holds(sizeof out))
            return false;
        sent = _qz5->SetAveraging(out.integrationAverages, out.readAverages, &result);
        break;
    case SetResolutionCommand:
        sent = _qz5->SetResolution(uint8_t(word), &result);
        break;
    case SetFrequencyModeCommand:
        sent = _qz5->SetFrequencyMode(uint8_t(word), &result);
        break;
    case SetMonitorGainCommand:
        sent = _qz5->SetMonitorGain(number, &result);
        break;
    case SetLogOutputModeCommand:
        sent = _qz5->SetLogOutputMode(byte != 0, &result);
        break;
    case ClearCalibrationCommand:
        // Clearing is the board's Calibrate call with 1 in place of 0; it has a command code of
        // its own so that the log can tell the two apart.
        sent = _qz5->Calibrate(1, &result);
        then = Then::Calibration;
        break;
    default:
        return false;
    }
    BoardReadBack::Accepted(sent, &result);
    const QString name = DeviceSpecificCommandName(command);
    // LogCommandResult stands first so that a command which could not be sent is logged too; with
    // the operands swapped, a false sent would skip the log.
    const bool accepted = LogCommandResult(result, name.toUtf8().constData()) && sent;
    if (accepted && configures)
        emit SetConfigurationSent();
    // Reads back after a refused command as well, so that a field holding a rejected value returns
    // to what the board really uses.
    switch (then) {
    case Then::Output:
        ReadOutput();
        break;
    case Then::Configuration:
        ReadConfiguration();
        break;
    case Then::Calibration:
        ReadCalibration();
        break;
    }
    return accepted;
}

// --- GUI slots ----------------------------------------------------------------------

void QZ5Manager::SendOutputCopy(const Output& copy, uint32_t command)
{
    // editingFinished also fires when a field merely loses the focus, so an unchanged record must
    // send nothing. The comparison covers every byte, which works because the callers start from a
    // copy of the held record and change only their own fields.
    const Output held = _output.Read();
    if (std::memcmp(&held, &copy, sizeof copy) == 0)
        return;
    // Held before the board has answered, so that a second quick edit builds on the first. If the
    // integration average and then the read average are changed, the second message carries both
    // new values. The read-back after the command replaces this record.
    _output.Keep(copy);
    Queue(command, &copy, sizeof copy);
}

void QZ5Manager::SendSetCapacitor()
{
    // The index is -1 while the combo has no selection, as when it is still empty; that is not a
    // capacitor code and is not sent.
    if (isGUIUpdating() || _setupForm->CapCombo->currentIndex() < 0)
        return;
    QueueWord(SetCapacitorCommand, int32_t(_setupForm->CapCombo->currentIndex()));
}

void QZ5Manager::ProcessGUIResetTimeChange()
{
    if (isGUIUpdating())
        return;
    Ui::QZ5SetupPage& s = *_setupForm;
    Output copy = _output.Read();
    // Reset and settle times exist once per capacitor, and the edit fields belong to the selected
    // one, so only that entry changes. The two SW1 values are shared by both capacitors.
    const int c = CapacitorIndex(copy.capacitor);
    copy.resetTime[c] = uint16_t(s.ResetTimeEdit->value());
    copy.settleTime[c] = uint16_t(s.SettleTimeEdit->value());
    copy.sw1Offset = int8_t(s.SW1OffsetEdit->value());
    copy.sw1Width = int8_t(s.SW1WidthEdit->value());
    SendOutputCopy(copy, SetResetTimeCommand);
}

void QZ5Manager::ProcessGUIAveragingChange()
{
    if (isGUIUpdating())
        return;
    Output copy = _output.Read();
    copy.integrationAverages = uint8_t(_setupForm->IntegrationAvgEdit->value());
    copy.readAverages = uint8_t(_setupForm->ReadAvgEdit->value());
    SendOutputCopy(copy, SetAveragingCommand);
}

void QZ5Manager::SendSetGatePolarity()
{
    if (isGUIUpdating())
        return;
    QueueWord(SetGatePolarityCommand, int32_t(_setupForm->BNCStartGateCombo->currentIndex()));
}

// One polarity is sent for both gates, so a pick in the stop combo is converted to the start edge
// that goes with it. Moving the start combo then queues the command through its
// currentIndexChanged signal; if it already shows that edge, nothing is sent. A negative result
// means there is no matching edge.
void QZ5Manager::SyncStopGatePolarity(int index)
{
    if (isGUIUpdating())
        return;
    const int start = GatePairing::StartEdgeFor(index);
    if (start >= 0)
        _setupForm->BNCStartGateCombo->setCurrentIndex(start);
}

void QZ5Manager::ProcessGUITriggerPointsChange()
{
    if (isGUIUpdating())
        return;
    Ui::QZ5SetupPage& s = *_setupForm;
    if (s.BufferSetupBox->isChecked()) {
        const int32_t points = s.BufferSizeEdit->value();
        // With buffering off the board holds -1, so ticking the box with 100 in the field compares
        // 100 with -1 and sends. Leaving the field later without a change compares 100 with 100
        // and does not.
        if (points == int32_t(_output.Read().bufferedSamples))
            return;
        QueueWord(SetTriggerPointsCommand, points);
        return;
    }
    QueueWord(SetTriggerPointsCommand, int32_t(-1));
}

void QZ5Manager::SendSetTriggerSource()
{
    if (isGUIUpdating())
        return;
    Ui::QZ5SetupPage& s = *_setupForm;
    const int index = s.AcquisitionModeCombo->currentIndex();
    const uint8_t code = ModeCode(index);
    // The three external modes start on the BNC input, so the radio button follows the pick
    // without waiting for a read-back. This comes before the comparison below, so it happens even
    // when no command is needed. The group's signals are blocked while code moves the button.
    if (index >= 1 && index <= 3) {
        const QSignalBlocker quiet(s.StartSourceGroup);
        s.StartOnBNCRadio->setChecked(true);
    }
    if (code == _output.Read().acquisitionMode)
        return;
    QueueWord(SetTriggerSourceCommand, int32_t(code));
}

void QZ5Manager::ProcessGUIPeriodChange()
{
    if (isGUIUpdating())
        return;
    const int micro = _setupForm->IntegrationTimeEdit->value();
    // The field counts whole millionths of the period in the record, so both are compared after
    // rounding. A float period of 0.0001 multiplies out to about 99.9999975 and rounds to 100; an
    // exact comparison would send a command whenever the field lost the focus.
    if (micro == ChargeUnits::RoundHalfUp(double(_output.Read().integrationPeriod) * 1e6))
        return;
    QueueWord(SetIntegrationPeriodCommand, float(micro * 1e-6));
}

void QZ5Manager::ProcessGUIRangeChange(float range)
{
    if (isGUIUpdating())
        return;
    QueueWord(SetRangeCommand, range);
}

void QZ5Manager::SendSetResolution()
{
    if (isGUIUpdating())
        return;
    const int bits = _setupForm->ResolutionEdit->value();
    if (bits == _output.Read().resolution)
        return;
    QueueWord(SetResolutionCommand, int32_t(bits));
}

void QZ5Manager::SendSetFrequencyMode()
{
    if (isGUIUpdating())
        return;
    // The board's codes start at 1 and the combo's indexes at 0, so Bipolar, Positive Only and
    // Negative Only are sent as 1, 2 and 3. ShowOutput subtracts the 1 again.
    QueueWord(SetFrequencyModeCommand, int32_t(_setupForm->FrequencyModeCombo->currentIndex() + 1));
}

void QZ5Manager::SendSetMonitorGain()
{
    if (isGUIUpdating())
        return;
    const float gain = float(_setupForm->OutputScaleEdit->value());
    // The spin box rounds to its number of decimals, so its value can differ slightly from the
    // float it was set from. A tolerant comparison keeps that difference from being sent as a
    // change.
    if (FuzzyFloat::Equal(gain, _output.Read().monitorGain))
        return;
    QueueWord(SetMonitorGainCommand, gain);
}

void QZ5Manager::SendSetLogOutputMode()
{
    if (isGUIUpdating())
        return;
    // Kept as uint8_t because the executor reads this command's payload as a single byte.
    const uint8_t on = _setupForm->LogOutputModeCBox->isChecked() ? 1 : 0;
    if (on == _output.Read().logOutput)
        return;
    QueueWord(SetLogOutputModeCommand, on);
}

void QZ5Manager::ProcessGUICalibrationCurrentChange()
{
    if (isGUIUpdating())
        return;
    const int32_t on = _calibrationForm->CalCurrentChannelRadio->isChecked() ? 1 : 0;
    Log(on ? tr("Calibration current: switching it on") : tr("Calibration current: switching it off"));
    QueueWord(SetCalibrationCurrentCommand, on);
}

// Nothing is queued unless the user confirms, and either answer is logged. The command needs no
// payload, since its code alone selects the board call.
void QZ5Manager::SendCalibrate()
{
    if (!Dialogs().Confirm(this, tr("Calibrate QZ5"),
                           tr("This will clear any existing calibration and recalibrate.  Do you want to continue?"),
                           tr("Calibrate"))) {
        Log(tr("Calibrate QZ5: cancelled"));
        return;
    }
    Log(tr("Calibrate QZ5: recalibrating"));
    Queue(CalibrateCommand, nullptr, 0);
}

void QZ5Manager::SendClearCalibration()
{
    if (!Dialogs().Confirm(this, tr("Clear QZ5 Calibration"),
                           tr("This will clear any existing calibration.  Do you want to continue?"), tr("Clear"))) {
        Log(tr("Clear QZ5 Calibration: cancelled"));
        return;
    }
    Log(tr("Clear QZ5 Calibration: clearing the calibration"));
    Queue(ClearCalibrationCommand, nullptr, 0);
}

void QZ5Manager::SendRecallCalibration()
{
    Log(tr("Load QZ5 Calibration: recalling the calibration stored in the board"));
    Queue(RecallCalibrationCommand, nullptr, 0);
}

void QZ5Manager::SendSaveCalibration()
{
    // What the board stores replaces what it held: asked first.
    const QString capacitor = tr("capacitor %1").arg(CapacitorIndex(_output.Read().capacitor) + 1);
    // The two-argument form of arg fills both places in one pass, so a percent sign and digit
    // inside the device name would not be taken for a placeholder.
    if (!Dialogs().Confirm(this, tr("Save QZ5 Calibration"),
                           tr("This will store the calibration of %1 in the memory of %2, replacing the one stored "
                              "there.  Do you want to continue?")
                               .arg(capacitor, tr("the QZ5 %1").arg(QString::fromLatin1(_qz5->deviceName()))),
                           tr("Save"))) {
        Log(tr("Save QZ5 Calibration: cancelled"));
        return;
    }
    Log(tr("Save QZ5 Calibration: storing the calibration of %1 in the board").arg(capacitor));
    Queue(SaveCalibrationCommand, nullptr, 0);
}

// An index outside the list is ignored, including the -1 that a combo reports when it has no
// current item.
void QZ5Manager::SetUnits(int index)
{
    if (index < 0 || index >= int(_units.size()))
        return;
    _data->SetUnits(_units[size_t(index)]);
    // The next refresh recomputes the scope range in the new unit.
    _output.Post(_output.Read());
}

// --- refresh ------------------------------------------------------------------------

void QZ5Manager::ProcessGUIUpdates()
{
    // Stays set until the end of the refresh. Several setters below fire the same signals as a
    // user's edit, and without the flag the slots would queue the board's own values back to it.
    setGUIUpdating(true);
    Ui::QZ5SetupPage& s = *_setupForm;
    Ui::QZ5CalibrationPage& cal = *_calibrationForm;
    _data->SyncRows();

    CalibrationBox box;
    if (_calibration.Take(&box)) {
        _cal1->SetCalibration(box.rows[0]);
        _cal2->SetCalibration(box.rows[1]);
    }

    HwLink::QZ5::ExternalBiasQZ5 bias;
    if (_externalBias.Take(&bias)) {
        const int volts = ChargeUnits::RoundHalfUp(bias.volts);
        _hv->ShowReadback(volts);
        // The Data tab shows the measured bias as the Setup tab does.
        _dataForm->HVReadback->setValue(volts);
        _dataForm->HVReadback->setVisible(true);
    }

    HwLink::QZ5::VRX_ValueQZ5 value;
    // Handled before the output record because this fills the capacitor combo: ShowOutput selects
    // an item by index, which has no effect on a combo that has no items yet.
    if (_value.Take(&value)) {
        const QString small = tr("%1 pF").arg(value.capacitance[0]);
        const QString big = tr("%1 pF").arg(value.capacitance[1]);
        if (!s.CapCombo->hasFocus()) {
            // clear() drops the selection, so the index is taken from the held output record and
            // set again once the new texts are in.
            const int kept = CapacitorIndex(_output.Read().capacitor);
            const QSignalBlocker quiet(s.CapCombo);
            s.CapCombo->clear();
            s.CapCombo->addItems({small, big});
            s.CapCombo->setCurrentIndex(kept);
        }
        s.ResetTimeSmallCapLabel->setText(small);
        s.ResetTimeBigCapLabel->setText(big);
        cal.CalibrationView1->setCornerButtonText(small);
        cal.CalibrationView2->setCornerButtonText(big);
        s.HVMaxLabel->setText(QStringLiteral("%1 V").arg(value.maxExternalBias));
    }

    Output output;
    if (_output.Take(&output)) {
        // Painting is held back while many widgets in the tab change, so it is redrawn once with
        // the final state.
        s.TriggerTab->setUpdatesEnabled(false);
        ShowOutput(output);
        s.TriggerTab->setUpdatesEnabled(true);
    }

    HwLink::QZ5::VRX_ConfigurationQZ5 configuration;
    if (_configuration.Take(&configuration))
        _hv->ShowLimit(configuration.externalBiasLimit);

    // Called while the flag is still set, so widget changes made in it are not taken for user
    // input either.
    UpdateGUI();
    setGUIUpdating(false);
}

// Writes one output record to the widgets and relies on ProcessGUIUpdates having set
// isGUIUpdating. An editable field that has the focus is skipped in most cases, so that a refresh
// does not overwrite what the user is typing; read-back fields are written regardless.
void QZ5Manager::ShowOutput(const Output& output)
{
    Ui::QZ5SetupPage& s = *_setupForm;
    Ui::QZ5CalibrationPage& cal = *_calibrationForm;
    const int c = CapacitorIndex(output.capacitor);

    if (output.calibrationCurrent > 0)
        cal.CalCurrentChannelRadio->setChecked(true);
    else
        cal.CalCurrentOffRadio->setChecked(true);

    const int mode = output.acquisitionMode;
    if (!s.AcquisitionModeCombo->hasFocus()) {
        s.AcquisitionModeCombo->setCurrentIndex(ModeIndex(mode));
        s.AcquisitionModeCombo->setToolTip(
            mode == 3 ? tr("The board reports acquisition mode code 3 (an external gated start), which has no "
                           "item here")
                      : QString());
    }
    // Code 3 is accepted here although the combo has no item for it, so the start and stop widgets
    // still follow the board: mode 3 enables the BNC start but not the BNC stop, which needs 5 or
    // 6. For any other code these widgets keep their state and the code is logged.
    if (mode == 1 || mode == 2 || mode == 3 || mode == 5 || mode == 6) {
        const bool internal = mode == 1;
        const bool stopGated = mode == 5 || mode == 6;
        s.StartOnInitRadio->setEnabled(internal);
        s.StartOnInitRadio->setChecked(internal);
        s.StartOnBNCRadio->setEnabled(!internal);
        s.StartOnBNCRadio->setChecked(!internal);
        s.StopOnBufferSizeLED->setEnabled(true);
        s.StopOnBNCLED->setEnabled(stopGated);
        if (internal)
            s.StopOnBNCLED->setChecked(false);
        s.BNCStartGateCombo->setEnabled(!internal);
        s.BNCStopGateCombo->setEnabled(stopGated);
    } else {
        Log(QStringLiteral("Invalid acquisition mode reported by device: %1").arg(mode));
    }

    // The change signal of this combo leads to SendSetGatePolarity; only the isGUIUpdating test
    // there keeps the board's value from being sent back.
    if (!s.BNCStartGateCombo->hasFocus())
        s.BNCStartGateCombo->setCurrentIndex(output.gatePolarity);

    // -1 stands for buffering off. The box is then unticked but the size field keeps its last
    // number, ready for when buffering is switched on again.
    const int32_t points = int32_t(output.bufferedSamples);
    if (!s.BufferSizeEdit->hasFocus()) {
        s.BufferSetupBox->setChecked(points != -1);
        s.StopOnBufferSizeLED->setChecked(points != -1);
        if (points != -1)
            s.BufferSizeEdit->setValue(points);
    }
    s.BufferSizeReadback->setValue(points);

    if (!s.CapCombo->hasFocus()) {
        if (output.capacitor > 1)
            qDebug("Invalid QZ5 capacitor.");
        s.CapCombo->setCurrentIndex(c);
    }

    const double period = double(output.integrationPeriod);
    if (!s.IntegrationTimeEdit->hasFocus())
        s.IntegrationTimeEdit->setValue(ChargeUnits::RoundHalfUp(period * 1e6));
    if (!s.RangeCombo->hasFocus())
        _range->Show(double(output.range));
    // Guards the division below. With a zero period the sample rate and the unit scales stay as
    // they were.
    if (period != 0.0) {
        // No integration averages: no samples, so no rate, and the units
        // keep the scale they had.
        if (output.integrationAverages == 0) {
            s.SampleRateEdit->setValue(0);
        } else {
            // One sample takes the period times the number of averages: with 0.0001 and 10 that is
            // 0.001, which gives a rate of 1000. Both factors are known to be nonzero here.
            s.SampleRateEdit->setValue(ChargeUnits::RoundHalfUp(1.0 / (period * output.integrationAverages)));
            ChargeUnits::ScaleCurrents(_units, period);
        }
    }
    // Comes after ScaleCurrents because it works from the same units, whose scale may just have
    // changed.
    ChargeUnits::SetScopeRange(mainForm()->scope, _units, _dataForm->UnitsComboBox->currentIndex(), output.range,
                               output.integrationPeriod);

    if (!s.ResolutionEdit->hasFocus())
        s.ResolutionEdit->setValue(output.resolution);
    if (!s.IntegrationAvgEdit->hasFocus())
        s.IntegrationAvgEdit->setValue(output.integrationAverages);
    if (!s.ReadAvgEdit->hasFocus())
        s.ReadAvgEdit->setValue(output.readAverages);
    // Codes 1 to 3 become indexes 0 to 2. A code of 0 or one beyond the list leaves the combo as
    // it is instead of blanking it.
    const int frequency = int(output.frequencyMode) - 1;
    if (!s.FrequencyModeCombo->hasFocus() && frequency >= 0 && frequency < s.FrequencyModeCombo->count())
        s.FrequencyModeCombo->setCurrentIndex(frequency);
    if (!s.OutputScaleEdit->hasFocus())
        s.OutputScaleEdit->setValue(double(output.monitorGain));
    if (!s.LogOutputModeCBox->hasFocus())
        s.LogOutputModeCBox->setChecked(output.logOutput != 0);

    // Zero volts is the board's "off"; an off board leaves the field's set
    // point for the next "on".
    const bool on = output.externalBias != 0;
    _hv->ShowBoard(on, on ? double(output.externalBias) : double(s.HVEdit->value()));

    // The edit fields show the times of the selected capacitor only, matching what
    // ProcessGUIResetTimeChange writes back; the fields below show both capacitors side by side.
    if (!s.ResetTimeEdit->hasFocus())
        s.ResetTimeEdit->setValue(output.resetTime[c]);
    if (!s.SettleTimeEdit->hasFocus())
        s.SettleTimeEdit->setValue(output.settleTime[c]);
    s.ResetTimeSmall->setValue(output.resetTime[0]);
    s.ResetTimeBig->setValue(output.resetTime[1]);
    s.SettleTimeSmall->setValue(output.settleTime[0]);
    s.SettleTimeBig->setValue(output.settleTime[1]);
    // Shown but not editable here: the value is lifted from the raw bytes of the record by
    // SetupTimeOf.
    s.SetupTimeReadback->setValue(SetupTimeOf(output));
    if (!s.SW1OffsetEdit->hasFocus())
        s.SW1OffsetEdit->setValue(output.sw1Offset);
    if (!s.SW1WidthEdit->hasFocus())
        s.SW1WidthEdit->setValue(output.sw1Width);
    s.SW1OffsetReadback->setValue(output.sw1Offset);
    s.SW1WidthReadback->setValue(output.sw1Width);
}

} // namespace Tracebench
