/*
 * Connects the Q91 board's records with the page's data, setup and calibration forms. A user's
 * edit is queued as a command, which ProcessDeviceSpecificMessage sends to the board, logs and
 * follows with a read-back. Records from callbacks and read-backs wait in shared holders such as
 * _output until ProcessGUIUpdates takes them and fills the fields, while samples travel by a
 * queued signal to the data model. The GUI-updating flag is up during each refresh, so that fields
 * written by the program are not sent back as edits. Edits of the output record start from the
 * copy held in _output, which is replaced before the command is queued.
 */
#include "pages/boards/Q91/Q91Manager.h"

#include "pages/boards/common/BoardReadBack.h"
#include "pages/boards/common/ChargeUnits.h"
#include "pages/boards/common/GatePairing.h"
#include "pages/boards/common/HighVoltageControl.h"
#include "pages/boards/common/PageDialogs.h"
#include "pages/boards/common/RangeCombo.h"
#include "pages/boards/common/WheelGuard.h"

#include "shell/PageRegistry.h"

#include "ui_Q91CalibrationPage.h"
#include "ui_Q91DataPage.h"
#include "ui_Q91SetupPage.h"
#include "ui_VRXDeviceMainUI.h"

#include "core/VRXQueueMessage.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "plots/VRXScope.h"
#include "units/Units.h"
#include "widgets/VRXStatisticsSetupPage.h"

#include <KItemModels/KLinkItemSelectionModel>

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QSettings>
#include <QSignalBlocker>

#include <cmath>
#include <cstring>

TB_REGISTER_PAGE(Q91_BOARD, Tracebench::Q91Manager, HwLink::Q91)


namespace Tracebench {

namespace {

// The blocker keeps the combo from emitting currentIndexChanged and restores its earlier signal
// state on return. It serves ProcessGUIOutputChange, which adjusts partner combos without setting
// off their slots.
void SetIndexQuietly(QComboBox* combo, int index)
{
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

// The order is part of the protocol: entry i stands for acquisition mode i + 1, so "Internal" is
// mode 1 and "External Start/Hold" is mode 6. ProcessGUIOutputChange and ShowOutput both convert
// by that offset of one.
const char* const kModes[] = {"Internal",        "External Start",      "External Gated",
                              "Message",         "External Start/Stop", "External Start/Hold"};
// The index in this list is the value stored in gatePolarity: 0 for rising, 1 for falling.
const char* const kEdges[] = {"Rising Edge", "Falling Edge"};

} // namespace

Q91Manager::Q91Manager(HwLink::Q91* board, QWidget* parent)
    : BoardPage(board, QStringLiteral("Q91 Electrometer"), parent)
    , _q91(board)
    , _dataForm(new Ui::Q91DataPage)
    , _setupForm(new Ui::Q91SetupPage)
    , _calibrationForm(new Ui::Q91CalibrationPage)
{
    _statistics = new PlotKit::VRXStatisticsSetupPage(this);
    _dataForm->setupUi(AddPage(0, tr("Data")));
    // Inserted at position 1, between Data at 0 and Setup at 2. The numbers given to AddPage leave
    // this place free.
    mainForm()->navigationBar->insertWidget(1, _statistics, tr("Data Analysis"));
    _setupForm->setupUi(AddPage(2, tr("Setup")));
    _calibrationForm->setupUi(AddPage(3, tr("Calibration")));

    // Current units first: the refresh gives them 1 / period.
    _units = ChargeUnits::Create(this);

    // Wire() fills and connects fields, and the slots that test isGUIUpdating() do nothing while
    // it runs.
    setGUIUpdating(true);
    Wire();
    setGUIUpdating(false);
}

Q91Manager::~Q91Manager()
{
    // Runs in the destructor's body, before any member is destroyed, so the worker's hooks still
    // find the records and forms they use until it has been joined.
    StopPage();
}

PlotKit::VRXAbstractPlotDataModel* Q91Manager::plotData() const
{
    return _data;
}

PageDialogs& Q91Manager::Dialogs() const
{
    return _dialogs ? *_dialogs : PageDialogs::Standard();
}

void Q91Manager::Wire()
{
    Ui::Q91DataPage& data = *_dataForm;
    Ui::Q91SetupPage& setup = *_setupForm;
    Ui::Q91CalibrationPage& cal = *_calibrationForm;

    // Items follow the order of _units, which lets SetUnits use the combo's index directly.
    for (const PlotKit::Units::MeasurementUnit* unit : _units)
        data.UnitsComboBox->addItem(unit->name());
    // Connected only after the items are in. The first addItem moves the index from -1 to 0, and
    // SetUnits would then use _data, which is created further down.
    connect(data.UnitsComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Q91Manager::SetUnits);

    // Spin boxes act when their editing ends, combos and buttons on the
    // user's pick; a wheel over a field without the focus changes nothing.
    for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
             setup.IntegrationTimeEdit, setup.SubsamplesEdit, setup.BufferSizeEdit, setup.ResetTimeEdit,
             setup.SettleTimeEdit, setup.SetupTimeEdit, setup.SW1OffsetEdit, setup.SW1WidthEdit,
             cal.CalCurrentChannelEdit}) {
        box->setKeyboardTracking(false);
        WheelGuard::Guard(box);
    }
    for (QComboBox* combo : {data.UnitsComboBox, setup.AcquisitionModeCombo, setup.RangeCombo, setup.CapCombo,
                             setup.AccumulateCombo, setup.ProgGainCombo, setup.BNCStartGateCombo,
                             setup.BNCStopGateCombo, setup.OpticalStartGateCombo, setup.OpticalStopGateCombo})
        WheelGuard::Guard(combo);

    connect(cal.CalCurrentGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            [this](QAbstractButton*) { ProcessGUICalibrationCurrentChange(); });
    connect(cal.CalCurrentChannelEdit, &QAbstractSpinBox::editingFinished, this,
            &Q91Manager::ProcessGUICalibrationCurrentChange);

    for (const char* mode : kModes)
        setup.AcquisitionModeCombo->addItem(tr(mode));
    // currentIndexChanged also fires when ShowOutput sets the index; the isGUIUpdating() test in
    // the slot is what keeps a read-back from going out again as a command.
    connect(setup.AcquisitionModeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Q91Manager::ProcessGUIOutputChange);
    connect(setup.IntegrationTimeEdit, &QAbstractSpinBox::editingFinished, this, &Q91Manager::ProcessGUIOutputChange);

    // The range is supplied by a function, not a value, so each call reads the record held at that
    // moment.
    _range = new RangeCombo(setup.RangeCombo, {1e-9, 8e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 2e-4},
                            [this] { return double(_output.Read().range); }, this);
    connect(_range, &ValueCombo::valueChosen, this, &Q91Manager::ProcessGUIRangeChange);

    connect(setup.CapCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Q91Manager::ProcessGUIOutputChange);
    for (const char* mode : {"No Compensation", "Estimated", "Lossless"})
        setup.AccumulateCombo->addItem(tr(mode));
    connect(setup.AccumulateCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Q91Manager::ProcessGUIOutputChange);
    // Eight entries, 1 to 128, where the index is the power of two: index 3 is gain 8. The index
    // is what gets queued, and gainShift comes back in the same form.
    for (int gain = 1; gain <= 128; gain *= 2)
        setup.ProgGainCombo->addItem(QString::number(gain));
    // activated fires on the user's pick only, not when ShowOutput sets the index.
    connect(setup.ProgGainCombo, QOverload<int>::of(&QComboBox::activated), this,
            &Q91Manager::ProcessGUIProgGainChange);

    connect(setup.StartSourceGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            [this](QAbstractButton*) { ProcessGUITriggerConnectorChange(); });

    for (QComboBox* combo :
         {setup.BNCStartGateCombo, setup.BNCStopGateCombo, setup.OpticalStartGateCombo, setup.OpticalStopGateCombo})
        for (const char* edge : kEdges)
            combo->addItem(tr(edge));
    // This combo leads the other three gate combos. A pick in one of them goes through a Sync slot
    // that moves this one, and its change runs ProcessGUIOutputChange once, which aligns the rest
    // quietly and sends a single command.
    connect(setup.BNCStartGateCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Q91Manager::ProcessGUIOutputChange);
    connect(setup.BNCStopGateCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Q91Manager::SyncStopGatePolarity);
    connect(setup.OpticalStopGateCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Q91Manager::SyncStopGatePolarity);
    connect(setup.OpticalStartGateCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Q91Manager::SyncStartGatePolarity);

    connect(setup.BufferSetupBox, &QGroupBox::clicked, this, &Q91Manager::ProcessGUIOutputChange);
    connect(setup.BufferSizeEdit, &QAbstractSpinBox::editingFinished, this, &Q91Manager::ProcessGUIOutputChange);
    connect(setup.SubsamplesEdit, &QAbstractSpinBox::editingFinished, this, &Q91Manager::ProcessGUIOutputChange);

    // The external bias: on, off and its set point and limit only on the
    // user's act on them.
    HighVoltageControl::Acts acts;
    // Switching off is sent as a set point of 0 V, the value ShowOutput reads as off. The cast
    // drops fractions of a volt.
    acts.queueSwitch = [this](bool on, double volts) {
        const int16_t value = on ? int16_t(volts) : int16_t(0);
        Queue(SetExternalBiasCommand, &value, sizeof value);
    };
    acts.queueSetPoint = [this](double volts) {
        const int16_t value = int16_t(volts);
        Queue(SetExternalBiasCommand, &value, sizeof value);
    };
    acts.queueLimit = [this](double volts) {
        const int16_t value = int16_t(volts);
        Queue(SetExternalBiasMaxCommand, &value, sizeof value);
    };
    acts.log = [this](const QString& line) { Log(line); };
    _hv = new HighVoltageControl(tr("External bias"), setup.HVEnableButton, setup.HVEdit, setup.HVHighLimitEdit,
                                 acts, this);
    _hv->SetReadback(setup.HVReadback);
    data.HVReadback->setReadOnly(true);
    // Hidden until the first external bias record arrives; ProcessGUIUpdates then shows it.
    data.HVReadback->setVisible(false);

    for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
             setup.ResetTimeEdit, setup.SettleTimeEdit, setup.SetupTimeEdit, setup.SW1OffsetEdit, setup.SW1WidthEdit})
        connect(box, &QAbstractSpinBox::editingFinished, this, &Q91Manager::ProcessGUIResetTimeChange);

    connect(setup.ContinuityCBox, &QCheckBox::clicked, this, &Q91Manager::SendSetContinuity);
    connect(setup.ActuatorCBox, &QCheckBox::clicked, this, &Q91Manager::SendActuateRelay);

    connect(cal.CalibrateButton, &QPushButton::clicked, this, &Q91Manager::SendCalibrate);
    connect(cal.ClearCalibrationButton, &QPushButton::clicked, this, &Q91Manager::SendClearCalibration);
    connect(cal.RecallCalibrationButton, &QPushButton::clicked, this, &Q91Manager::SendRecallCalibration);
    connect(cal.SaveCalibrationButton, &QPushButton::clicked, this, &Q91Manager::SendSaveCalibration);

    _data = new Q91BufferedDataModel(this);
    // The refresh brings the rows up to date through SyncRows.
    _data->setAutoUpdate(false);
    _latest = new PlotKit::VRXLatestPlotDataProxyModel(this);
    _latest->setSourceModel(_data);
    data.dataTreeView->setModel(_latest);
    data.dataTreeView->header()->setVisible(true);
    data.dataTreeView->setColumnWidth(0, 75);

    // A queued signal stores a copy of its argument, for which Qt must know the type. The static
    // makes the registration happen once, however many pages are opened.
    static const int registered = qRegisterMetaType<HwLink::Q91::VRX_DataQ91>("Q91::VRX_DataQ91");
    (void)registered;
    // Queued because ProcessData emits from a callback, while the model is used by views on the
    // GUI thread.
    connect(this, &Q91Manager::DataAdded, _data, &Q91BufferedDataModel::AddData, Qt::QueuedConnection);

    // Both tables are read-only: they show what GetCalibrations fetched and take no edits.
    _cal1 = new GainModel(this, false);
    _cal2 = new GainModel(this, false);
    cal.CalibrationView1->setModel(_cal1);
    cal.CalibrationView2->setModel(_cal2);
    // Fresh gains can be wider than the old ones, so each change of a model fits its own view
    // again.
    for (auto pair : {std::make_pair(_cal1, cal.CalibrationView1), std::make_pair(_cal2, cal.CalibrationView2)}) {
        QTableView* view = pair.second;
        connect(pair.first, &QAbstractItemModel::dataChanged, view, &QTableView::resizeRowsToContents);
        connect(pair.first, &QAbstractItemModel::dataChanged, view, &QTableView::resizeColumnsToContents);
    }
    connect(cal.calibration1SaveButton, &QPushButton::clicked, this, &Q91Manager::SaveCalibrationFile1);
    connect(cal.calibration2SaveButton, &QPushButton::clicked, this, &Q91Manager::SaveCalibrationFile2);
    cal.calibration1LoadButton->hide();
    cal.calibration2LoadButton->hide();

    PlotKit::VRXScope* scope = mainForm()->scope;
    scope->setModel(_data);
    auto* scopeSelection = new QItemSelectionModel(scope->topLevelModel(), this);
    // The tree shows the proxy and the scope shows its own top-level model. The link model
    // translates selections between the two, so a channel picked in one is selected in the other.
    data.dataTreeView->setSelectionModel(new KLinkItemSelectionModel(_latest, scopeSelection, this));
    scope->SetPlotMode(PlotKit::VRXScope::PlotMode::HistogramMode);
    scope->setSelectionModel(scopeSelection);

    // Matches the combo's initial index 0, for which SetUnits was not called because the
    // connection was made after filling.
    _data->SetUnits(_units[0]);

    _statistics->addPlotView(scope->plotView());
    _statistics->setApplicationSettings(QFileInfo(QSettings().fileName()), false, true);

    // Makes each of the four pages current once and ends on 0, the Data page.
    for (int index : {3, 2, 1, 0})
        mainForm()->navigationBar->setCurrentIndex(index);
}

// --- start-up and callbacks -------------------------------------------------------

bool Q91Manager::SpecificActiveObjectStartup()
{
    // The base class starts first and its result is what the caller gets; the calls below are made
    // even when it is false and do not change it.
    const bool started = VRXBoardManager::SpecificActiveObjectStartup();
    // The board reads its external bias every second and posts it.
    _q91->SetHVUpdatePeriod(1000);
    if (R22SampleTime::BehindR22(_q91)) {
        _q91->SetBufferedMode(true);
        _q91->SetAsynchronousDataCollectTimeout(kBufferedCollectTimeoutMs);
    }
    return started;
}

void Q91Manager::AddSubscriptions()
{
    using Q91 = HwLink::Q91;
    SubscribeAtNX({Q91::CONFIGURATION_TYPE, Q91::CALIBRATION_TYPE, Q91::OUTPUT_TYPE, Q91::VALUE_TYPE},
                  Q91::DATA_TYPE);
}

bool Q91Manager::GetCalibrations()
{
    // Starts from the sets already held, so a failed read leaves the old gains of the set it could
    // not fetch.
    HwLink::Q91::CalibrationSets sets = _calibration.Read();
    for (unsigned char set = 0; set < 2; ++set) {
        HwLink::Q91::VRX_CalibrationQ91 record{};
        HwLink::VRX_Return result;
        // The device call delivers through this pointer into the local record, which is cleared
        // for each set.
        result.data = &record;
        if (!_q91->GetCalibration(set, &result) || result.error != HwLink::VRX_SUCCESS)
            return false;
        // Kept set by set, but posted only after both reads succeeded. If the second fails, the
        // first new set is held and the method returns false without posting.
        sets.set[set] = record;
        _calibration.Keep(sets);
    }
    _calibration.Post(sets);
    return true;
}

bool Q91Manager::ProcessData(HwLink::Q91::VRX_DataQ91* data)
{
    if (!data)
        return false;
    // Prepare works on a copy, so the caller's record stays untouched. When it refuses the sample
    // nothing is emitted and the result is false.
    HwLink::Q91::VRX_DataQ91 copy = *data;
    if (!R22SampleTime::Prepare(_q91, &copy))
        return false;
    emit DataAdded(copy);
    return true;
}

bool Q91Manager::ProcessConfiguration(HwLink::Q91::VRX_ConfigurationQ91* configuration)
{
    return PostConfigurationWord(_configuration, configuration);
}

bool Q91Manager::ProcessCalibration(HwLink::Q91::VRX_CalibrationQ91*)
{
    // Calibration sets come in through GetCalibrations only.
    return false;
}

bool Q91Manager::ProcessBoardValue(HwLink::Q91::VRX_ValueQ91* value)
{
    if (!value)
        return false;
    // Only hands the record over, since this is a callback and may not touch widgets. The next
    // refresh turns it into the capacitor names and the bias maximum.
    _value.Post(*value);
    return true;
}

bool Q91Manager::ProcessBoardOutput(HwLink::Q91::VRX_OutputQ91* output)
{
    if (!output)
        return false;
    _output.Post(*output);
    return true;
}

bool Q91Manager::ProcessExternalBias(HwLink::Q91::VRX_ExternalBiasQ91* bias)
{
    if (!bias)
        return false;
    _externalBias.Post(*bias);
    return true;
}

void Q91Manager::SetGlobalErrorDisableScreens(bool disable)
{
    // Only the buffer box, the actuator box and the two gain tables follow the flag here; the
    // method leaves the other fields alone.
    _setupForm->BufferSetupBox->setDisabled(disable);
    _setupForm->ActuatorBox->setDisabled(disable);
    _calibrationForm->CalibrationView1->setDisabled(disable);
    _calibrationForm->CalibrationView2->setDisabled(disable);
}

// --- commands ---------------------------------------------------------------------

void Q91Manager::Queue(uint32_t command, const void* payload, size_t size)
{
    // Callers pass addresses of local variables, so the bytes must be in the message by the time
    // this returns. An accepted message belongs to the queue and is freed by the executor; a
    // refused one is deleted here.
    auto* message = new HwLink::VRXQueueMessage;
    message->SetCommand(command);
    message->SetData(payload, uint32_t(size));
    if (!AddMessageToQueue(message))
        delete message;
}

void Q91Manager::QueueShared(uint32_t command)
{
    // Every request is a message of its own: the executor frees each one.
    Queue(command, nullptr, 0);
}

// The text ends up in the log line of each command. Codes that are not the Q91's own go on to the
// base class.
QString Q91Manager::DeviceSpecificCommandName(uint32_t command) const
{
    switch (command) {
    case SetConfigurationCommand:
        return QStringLiteral("SetConfiguration");
    case SetResetTimeCommand:
        return QStringLiteral("SetResetTime");
    case SetContinuityCommand:
        return QStringLiteral("SetContinuity");
    case SetProgrammableGainCommand:
        return QStringLiteral("SetProgrammableGain");
    case SetExternalBiasMaxCommand:
        return QStringLiteral("SetExternalBiasMax");
    case SetExternalBiasCommand:
        return QStringLiteral("SetExternalBias");
    case SetCalibrationCurrentCommand:
        return QStringLiteral("SetCalibrationCurrent");
    case CalibrateCommand:
        return QStringLiteral("Calibrate");
    case RecallCalibrationCommand:
        return QStringLiteral("RecallCalibration");
    case SaveCalibrationCommand:
        return QStringLiteral("SaveCalibration");
    case SetRangeCommand:
        return QStringLiteral("SetRange");
    case SetTriggerConnectorCommand:
        return QStringLiteral("SetTriggerConnector");
    case ActuateRelayCommand:
        return QStringLiteral("ActuateRelay");
    case ClearCalibrationCommand:
        // Clearing uses the same device call as calibrating, with 1 as its argument instead of 0,
        // hence the name.
        return QStringLiteral("Calibrate(reset)");
    default:
        return BoardPage::DeviceSpecificCommandName(command);
    }
}

void Q91Manager::ReadOutput()
{
    // The answer goes into _output, so the next refresh shows what the board really holds and not
    // what was asked of it.
    BoardReadBack::Into(this, &_output, "GetOutput", [this](HwLink::VRX_Return* r) { return _q91->GetOutput(r); });
}

void Q91Manager::ReadConfiguration()
{
    BoardReadBack::Into(this, &_configuration, "GetConfiguration",
                        [this](HwLink::VRX_Return* r) { return _q91->GetConfiguration(r); });
}

bool Q91Manager::ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message)
{
    // Takes ownership at once, so that each return below frees the message. payload points into it
    // and is valid only within this method.
    std::unique_ptr<HwLink::VRXQueueMessage> owned(message);
    const uint32_t command = message->GetCommand();
    const unsigned char* payload = message->GetData();
    const size_t size = message->GetDataLength();
    // A payload shorter than its command's record is not read.
    auto holds = [&](size_t wanted) { return payload && size >= wanted; };
    // The payload's type depends on the command. Every possible reading is prepared here, zero
    // where the payload is too short, and each case uses just the one it was sent as. A four-byte
    // payload fills volts, word, range and byte, though only one of them has a meaning. memcpy is
    // used because the bytes need not be aligned for these types.
    Output out{};
    if (holds(sizeof out))
        std::memcpy(&out, payload, sizeof out);
    int16_t volts = 0;
    if (holds(sizeof volts))
        std::memcpy(&volts, payload, sizeof volts);
    int32_t word = 0;
    if (holds(sizeof word))
        std::memcpy(&word, payload, sizeof word);
    float range = 0.0f;
    if (holds(sizeof range))
        std::memcpy(&range, payload, sizeof range);
    const uint8_t byte = holds(1) ? payload[0] : 0;

    // Then selects the record to read back after the call, and configures tells whether an
    // accepted command also emits SetConfigurationSent. The defaults suit a setup command: read
    // the output and emit.
    enum class Then { Output, Configuration, Calibrations };
    bool sent = false;
    bool configures = true;
    Then then = Then::Output;
    HwLink::VRX_Return result;
    switch (command) {
    case SetConfigurationCommand:
        // A payload that is too short ends here; going on would send the board a configuration
        // made of zeros.
        if (!holds(sizeof out))
            return false;
        // Only these seven fields of the record are sent. The reset, settle and switch timings
        // have a command of their own below.
        sent = _q91->SetConfiguration(out.capacitor, out.accumulateMode, out.acquisitionMode, out.bufferedSamples,
                                      out.gatePolarity, out.integrationPeriod, out.subsamples, &result);
        break;
    case SetResetTimeCommand: {
        if (!holds(sizeof out))
            return false;
        // Reset and settle times exist once per capacitor. The pair of the capacitor named in the
        // record is sent, while the setup time and the two sw1 values are common to both.
        const int c = CapacitorIndex(out.capacitor);
        sent = _q91->SetResetTime(out.resetTime[c], out.settleTime[c], out.setupTime, out.sw1Offset,
                                  int8_t(out.sw1Width), &result);
        break;
    }
    case SetContinuityCommand:
        sent = _q91->SetContinuity(byte, &result);
        configures = false;
        break;
    case SetProgrammableGainCommand:
        // word is the combo's index, the power of two: 3 asks for gain 8.
        sent = _q91->SetProgrammableGain(uint8_t(word), &result);
        break;
    case SetExternalBiasMaxCommand:
        sent = _q91->SetExternalBiasMax(volts, &result);
        configures = false;
        // The bias limit is part of the configuration record, not of the output, so that is what
        // must be read again.
        then = Then::Configuration;
        break;
    case SetExternalBiasCommand:
        sent = _q91->SetExternalBias(volts, &result);
        configures = false;
        break;
    case SetCalibrationCurrentCommand:
        sent = _q91->SetCalibrationCurrent(uint8_t(word), &result);
        break;
    case CalibrateCommand:
        sent = _q91->Calibrate(0, &result);
        configures = false;
        then = Then::Calibrations;
        break;
    case RecallCalibrationCommand:
        sent = _q91->RecallCalibration(&result);
        configures = false;
        then = Then::Calibrations;
        break;
    case SaveCalibrationCommand:
        sent = _q91->SaveCalibration(&result);
        configures = false;
        then = Then::Calibrations;
        break;
    case SetRangeCommand:
        // The payload carries the range alone; the call also wants the subsamples, which come from
        // the output record held now.
        sent = _q91->SetRange(range, _output.Read().subsamples, &result);
        break;
    case SetTriggerConnectorCommand:
        sent = _q91->SetTriggerConnector(byte, &result);
        break;
    case ActuateRelayCommand:
        sent = _q91->ActuateRelay(byte != 0, &result);
        configures = false;
        break;
    case ClearCalibrationCommand:
        sent = _q91->Calibrate(1, &result);
        configures = false;
        then = Then::Calibrations;
        break;
    default:
        return false;
    }
    BoardReadBack::Accepted(sent, &result);
    const QString name = DeviceSpecificCommandName(command);
    // The logging call stands first on purpose: with sent in front, the short circuit would leave
    // a command that was not sent without a log line.
    const bool accepted = LogCommandResult(result, name.toUtf8().constData()) && sent;
    if (accepted && configures)
        emit SetConfigurationSent();
    // Read back after a refusal too. SendOutputCopy has already put the wanted values into
    // _output, and this read replaces them with the board's own.
    switch (then) {
    case Then::Output:
        ReadOutput();
        break;
    case Then::Configuration:
        ReadConfiguration();
        break;
    case Then::Calibrations:
        GetCalibrations();
        break;
    }
    return accepted;
}

// --- GUI slots ----------------------------------------------------------------------

void Q91Manager::SendOutputCopy(const Output& copy, uint32_t command)
{
    // Editing fields report that they are finished on losing the focus even when nothing was
    // typed. Comparing with the held record keeps those from reaching the board.
    const Output held = _output.Read();
    if (std::memcmp(&held, &copy, sizeof copy) == 0)
        return;
    // Kept before queuing, so that a second edit made before the read-back builds on this one
    // instead of undoing it.
    _output.Keep(copy);
    Queue(command, &copy, sizeof copy);
}

void Q91Manager::ProcessGUIOutputChange()
{
    if (isGUIUpdating())
        return;
    Ui::Q91SetupPage& setup = *_setupForm;
    Output copy = _output.Read();
    const int mode = setup.AcquisitionModeCombo->currentIndex();
    if (mode + 1 != copy.acquisitionMode) {
        // The combo counts from 0 and the board from 1: index 4 becomes mode 5. Without a
        // selection the index is -1 and mode 1, internal, is taken.
        copy.acquisitionMode = uint8_t(mode >= 0 && mode <= 5 ? mode + 1 : 1);
        // A mode with an external start: the start comes from a connector.
        if (mode == 1 || mode == 2 || mode == 4 || mode == 5) {
            const QSignalBlocker quiet(setup.StartSourceGroup);
            setup.StartOnBNCRadio->setChecked(true);
        }
    }
    const int edge = setup.BNCStartGateCombo->currentIndex();
    if (edge >= 0 && edge != copy.gatePolarity) {
        copy.gatePolarity = uint8_t(edge);
        // The partner combos follow without signals, since this method is already handling the
        // change. Both starts share one edge and both stops get its partner.
        SetIndexQuietly(setup.OpticalStartGateCombo, edge);
        SetIndexQuietly(setup.OpticalStopGateCombo, GatePairing::PartnerEdge(edge));
        SetIndexQuietly(setup.BNCStopGateCombo, GatePairing::PartnerEdge(edge));
    }
    // An unticked box is sent as -1, which the unsigned field holds as 4294967295. ShowOutput
    // casts it back and unticks the box for that value.
    const int32_t buffer = setup.BufferSetupBox->isChecked() ? setup.BufferSizeEdit->value() : -1;
    copy.bufferedSamples = uint32_t(buffer);
    // The field is in microseconds and the record in seconds: 16 becomes 1.6e-5.
    const float period = float(setup.IntegrationTimeEdit->value() * 1e-6);
    if (copy.integrationPeriod != period)
        copy.integrationPeriod = period;
    copy.subsamples = uint8_t(setup.SubsamplesEdit->value());
    // While the board has not named its capacitors the combo is empty:
    // the record keeps its own.
    if (setup.CapCombo->currentIndex() >= 0)
        copy.capacitor = uint8_t(setup.CapCombo->currentIndex());
    if (setup.AccumulateCombo->currentIndex() >= 0)
        copy.accumulateMode = uint8_t(setup.AccumulateCombo->currentIndex());
    SendOutputCopy(copy, SetConfigurationCommand);
}

void Q91Manager::ProcessGUIResetTimeChange()
{
    if (isGUIUpdating())
        return;
    Ui::Q91SetupPage& setup = *_setupForm;
    Output copy = _output.Read();
    // The edited times belong to the capacitor in the held record. With index 1, resetTime[1] and
    // settleTime[1] change and the other capacitor's entries are sent on as they were.
    const int c = CapacitorIndex(copy.capacitor);
    copy.resetTime[c] = uint16_t(setup.ResetTimeEdit->value());
    copy.settleTime[c] = uint16_t(setup.SettleTimeEdit->value());
    copy.setupTime = uint16_t(setup.SetupTimeEdit->value());
    copy.sw1Offset = int8_t(setup.SW1OffsetEdit->value());
    copy.sw1Width = uint8_t(setup.SW1WidthEdit->value());
    SendOutputCopy(copy, SetResetTimeCommand);
}

void Q91Manager::ProcessGUIRangeChange(float range)
{
    if (isGUIUpdating())
        return;
    // Bypasses SendOutputCopy: the payload is the bare float, and _output is refreshed by the
    // read-back after the command.
    Queue(SetRangeCommand, &range, sizeof range);
}

void Q91Manager::ProcessGUIProgGainChange()
{
    if (isGUIUpdating())
        return;
    // The width matters: the executor fills word from four bytes, and a shorter payload would
    // leave it at 0, which is gain 1.
    const int32_t index = _setupForm->ProgGainCombo->currentIndex();
    Queue(SetProgrammableGainCommand, &index, sizeof index);
}

void Q91Manager::ProcessGUITriggerConnectorChange()
{
    if (isGUIUpdating())
        return;
    Ui::Q91SetupPage& setup = *_setupForm;
    // 1 stands for the BNC connector, 2 for the optical one and 0 for neither. ShowConnector reads
    // the first two back the same way.
    const uint8_t connector =
        setup.StartOnBNCRadio->isChecked() ? 1 : setup.StartOnOpticalRadio->isChecked() ? 2 : 0;
    Queue(SetTriggerConnectorCommand, &connector, sizeof connector);
}

void Q91Manager::ProcessGUICalibrationCurrentChange()
{
    if (isGUIUpdating())
        return;
    Ui::Q91CalibrationPage& cal = *_calibrationForm;
    // Channel 0 means that the current is off; ShowOutput reads calibrationChannel by the same
    // rule.
    const int32_t channel = cal.CalCurrentChannelRadio->isChecked() ? cal.CalCurrentChannelEdit->value() : 0;
    Log(channel ? tr("Calibration current: switching it onto channel %1").arg(channel)
                : tr("Calibration current: switching it off"));
    Queue(SetCalibrationCurrentCommand, &channel, sizeof channel);
}

void Q91Manager::SendSetContinuity()
{
    if (isGUIUpdating())
        return;
    const uint8_t on = _setupForm->ContinuityCBox->isChecked() ? 1 : 0;
    Log(on ? tr("Continuity output: switching it on") : tr("Continuity output: switching it off"));
    Queue(SetContinuityCommand, &on, sizeof on);
}

void Q91Manager::SendActuateRelay()
{
    if (isGUIUpdating())
        return;
    const uint8_t in = _setupForm->ActuatorCBox->isChecked() ? 1 : 0;
    Log(in ? tr("Actuator: driving it in") : tr("Actuator: driving it out"));
    Queue(ActuateRelayCommand, &in, sizeof in);
}

void Q91Manager::SendCalibrate()
{
    // Asked before anything is queued, so a cancelled request leaves only a log line. The command
    // goes out without a payload and the new gains come back through GetCalibrations.
    if (!Dialogs().Confirm(this, tr("Calibrate Q91"),
                           tr("This will clear any existing calibration and recalibrate all channels.  Do you want "
                              "to continue?"),
                           tr("Calibrate"))) {
        Log(tr("Calibrate Q91: cancelled"));
        return;
    }
    Log(tr("Calibrate Q91: recalibrating all channels"));
    QueueShared(CalibrateCommand);
}

void Q91Manager::SendClearCalibration()
{
    if (!Dialogs().Confirm(this, tr("Clear Q91 Calibration"),
                           tr("This will clear any existing calibration for all channels.  Do you want to continue?"),
                           tr("Clear"))) {
        Log(tr("Clear Q91 Calibration: cancelled"));
        return;
    }
    Log(tr("Clear Q91 Calibration: clearing the calibration of all channels"));
    QueueShared(ClearCalibrationCommand);
}

void Q91Manager::SendRecallCalibration()
{
    Log(tr("Load Q91 Calibration: recalling the calibration stored in the board"));
    QueueShared(RecallCalibrationCommand);
}

void Q91Manager::SendSaveCalibration()
{
    // What the board stores replaces what it held: asked first.
    const int c = CapacitorIndex(_output.Read().capacitor);
    const QString capacitor = tr("capacitor %1").arg(c + 1);
    if (!Dialogs().Confirm(this, tr("Save Q91 Calibration"),
                           tr("This will store the calibration of %1 in the memory of %2, replacing the one stored "
                              "there.  Do you want to continue?")
                               .arg(capacitor, tr("the Q91 %1").arg(QString::fromLatin1(_q91->deviceName()))),
                           tr("Save"))) {
        Log(tr("Save Q91 Calibration: cancelled"));
        return;
    }
    Log(tr("Save Q91 Calibration: storing the calibration of %1 in the board").arg(capacitor));
    QueueShared(SaveCalibrationCommand);
}

void Q91Manager::SetUnits(int index)
{
    // Guards the lookup against the combo's -1 for no selection and against an index beyond the
    // list.
    if (index >= 0 && index < int(_units.size()))
        _data->SetUnits(_units[size_t(index)]);
}

void Q91Manager::SyncStopGatePolarity(int index)
{
    if (isGUIUpdating())
        return;
    // Turns a stop edge into the start edge it pairs with; a negative result means there is none
    // and nothing changes. Moving the start combo sends the command through
    // ProcessGUIOutputChange, and if it already has that edge no signal fires and nothing is sent.
    const int start = GatePairing::StartEdgeFor(index);
    if (start >= 0)
        _setupForm->BNCStartGateCombo->setCurrentIndex(start);
}

void Q91Manager::SyncStartGatePolarity(int index)
{
    if (isGUIUpdating())
        return;
    // The two start combos share one edge, so the index carries over as it is; anything but 0 or
    // 1, such as -1 for no selection, is ignored.
    if (index == 0 || index == 1)
        _setupForm->BNCStartGateCombo->setCurrentIndex(index);
}

void Q91Manager::SaveCalibrationFile(int capacitor)
{
    GainModel* model = calibrationModel(capacitor);
    // Capacitor 0 suggests the name ending in Cap1 and any other value the one ending in Cap2, in
    // the current working directory.
    const QString suggested =
        QDir::current().absoluteFilePath(capacitor == 0 ? QStringLiteral("Q91_Cal_Cap1.csv")
                                                        : QStringLiteral("Q91_Cal_Cap2.csv"));
    // The file is written by the callback, which saves the gains the table holds at that time.
    // SaveToFile returns false for an empty name or an incomplete write.
    Dialogs().SaveTo(this, tr("Save Calibration File"), suggested, tr("CSV File (*.csv)"),
                     [model](const QString& file) { return model->SaveToFile(file); },
                     tr("The calibration could not be written to the file."));
}

void Q91Manager::SaveCalibrationFile1()
{
    SaveCalibrationFile(0);
}

void Q91Manager::SaveCalibrationFile2()
{
    SaveCalibrationFile(1);
}

// --- refresh ------------------------------------------------------------------------

void Q91Manager::ProcessGUIUpdates()
{
    // Raised before any field is written and lowered as the last step, with no early return
    // between. If it stayed up, the edit slots would ignore the user.
    setGUIUpdating(true);
    Ui::Q91SetupPage& setup = *_setupForm;
    _data->SyncRows();

    HwLink::Q91::CalibrationSets sets;
    if (_calibration.Take(&sets)) {
        _cal1->SetCalibration(sets.set[0]);
        _cal2->SetCalibration(sets.set[1]);
    }

    if (_data->SampleCount() > 0) {
        // The actuator lamps follow the newest sample: bit 5 of its status lights A and bit 6
        // lights B, so 0x20 lights A alone. The count is tested first because an empty model has
        // no last sample.
        const uint8_t status = _data->Sample(_data->SampleCount() - 1)->status;
        setup.ActuatorALED->setChecked(status & (1u << 5));
        setup.ActuatorBLED->setChecked(status & (1u << 6));
    }

    HwLink::Q91::VRX_ExternalBiasQ91 bias;
    if (_externalBias.Take(&bias)) {
        const int volts = ChargeUnits::RoundHalfUp(bias.volts);
        _hv->ShowReadback(volts);
        _dataForm->HVReadback->setValue(volts);
        _dataForm->HVReadback->setVisible(true);
    }

    HwLink::Q91::VRX_ValueQ91 value;
    if (_value.Take(&value)) {
        const QString small = tr("%1 pF").arg(value.capacitance[0]);
        const QString big = tr("%1 pF").arg(value.capacitance[1]);
        // The entries are the capacitances the board reports, so the combo is empty until the
        // first such record. It is not refilled while it has the focus, which would pull the list
        // from under the user.
        if (!setup.CapCombo->hasFocus()) {
            // The refill keeps the capacitor the board uses.
            const int kept = CapacitorIndex(_output.Read().capacitor);
            // clear() drops the index to -1 and refilling moves it to 0. Neither is a choice of
            // capacitor, so no signal may leave before the kept index is set again.
            const QSignalBlocker quiet(setup.CapCombo);
            setup.CapCombo->clear();
            setup.CapCombo->addItems({small, big});
            setup.CapCombo->setCurrentIndex(kept);
        }
        setup.ResetTimeSmallCapLabel->setText(small);
        setup.ResetTimeBigCapLabel->setText(big);
        setup.HVMaxLabel->setText(QStringLiteral("%1 V").arg(value.maxExternalBias));
    }

    Output output;
    if (_output.Take(&output)) {
        // ShowOutput changes many widgets of this tab; with updates off they are repainted
        // together at the end.
        setup.TriggerTab->setUpdatesEnabled(false);
        ShowOutput(output);
        setup.TriggerTab->setUpdatesEnabled(true);
    }

    HwLink::Q91::VRX_ConfigurationQ91 configuration;
    if (_configuration.Take(&configuration))
        _hv->ShowLimit(configuration.externalBiasLimit);

    // Still under the flag, so what it writes is not taken for an edit either.
    UpdateGUI();
    setGUIUpdating(false);
}

void Q91Manager::ShowTriggerMode(int mode)
{
    Ui::Q91SetupPage& s = *_setupForm;
    const bool internal = mode == 1;
    // Modes 2, 3, 5 and 6 start on a connector, and 5 and 6 stop on one as well. Mode 4, the
    // message mode, has neither, so its radios and gate combos are all disabled here.
    const bool startGated = mode == 2 || mode == 3 || mode == 5 || mode == 6;
    const bool stopGated = mode == 5 || mode == 6;
    s.StartOnInitRadio->setEnabled(internal);
    if (internal) {
        s.StartOnInitRadio->setChecked(true);
    } else {
        // An exclusive group keeps one radio checked; it lets go of it here.
        s.StartSourceGroup->setExclusive(false);
        s.StartOnInitRadio->setChecked(false);
        s.StartSourceGroup->setExclusive(true);
    }
    // Both connectors are offered at first. ShowOutput calls ShowConnector afterwards for every
    // mode but 1, and that call has the last word on the four gate combos.
    s.StartOnBNCRadio->setEnabled(startGated);
    s.StartOnOpticalRadio->setEnabled(startGated);
    s.StopOnBufferSizeLED->setEnabled(true);
    s.StopOnBNCLED->setEnabled(stopGated);
    s.StopOnOpticalLED->setEnabled(stopGated);
    if (internal) {
        s.StopOnBNCLED->setChecked(false);
        s.StopOnOpticalLED->setChecked(false);
    }
    s.BNCStartGateCombo->setEnabled(startGated);
    s.OpticalStartGateCombo->setEnabled(startGated);
    s.BNCStopGateCombo->setEnabled(stopGated);
    s.OpticalStopGateCombo->setEnabled(stopGated);
}

void Q91Manager::ShowConnector(int connector)
{
    Ui::Q91SetupPage& s = *_setupForm;
    // An unknown code leaves the widgets as they were, since neither connector could be shown
    // truthfully.
    if (connector != 1 && connector != 2) {
        qDebug("Received invalid Q91 trigger connector.");
        return;
    }
    const bool bnc = connector == 1;
    s.StartOnBNCRadio->setChecked(bnc);
    s.StartOnOpticalRadio->setChecked(!bnc);
    s.StopOnBNCLED->setChecked(bnc);
    s.StopOnOpticalLED->setChecked(!bnc);
    s.BNCStartGateCombo->setEnabled(bnc);
    s.BNCStopGateCombo->setEnabled(bnc);
    s.OpticalStartGateCombo->setEnabled(!bnc);
    s.OpticalStopGateCombo->setEnabled(!bnc);
}

void Q91Manager::ShowOutput(const Output& output)
{
    Ui::Q91SetupPage& s = *_setupForm;
    Ui::Q91CalibrationPage& cal = *_calibrationForm;
    const int c = CapacitorIndex(output.capacitor);

    // A field with the focus may be in the middle of an edit, so the board's value is not written
    // over it. The same test guards the other editable fields below, while pure readbacks are
    // always written.
    if (!cal.CalCurrentChannelEdit->hasFocus()) {
        if (output.calibrationChannel == 0) {
            cal.CalCurrentOffRadio->setChecked(true);
        } else {
            cal.CalCurrentChannelRadio->setChecked(true);
            cal.CalCurrentChannelEdit->setValue(output.calibrationChannel);
        }
    }
    // Mode 1 is index 0. A reported 0 gives -1, which leaves the combo without a selection.
    if (!s.AcquisitionModeCombo->hasFocus())
        s.AcquisitionModeCombo->setCurrentIndex(int(output.acquisitionMode) - 1);

    const int mode = output.acquisitionMode;
    if (mode >= 1 && mode <= 6)
        ShowTriggerMode(mode);
    else
        Log(QStringLiteral("Invalid acquisition mode reported by device: %1").arg(mode));
    // The connector code sits in the low four bits, so 0x12 counts as 2. In internal mode the
    // start source is the init radio and no connector is shown.
    if (mode != 1)
        ShowConnector(output.triggerConnector & 0x0F);

    if (!s.BNCStartGateCombo->hasFocus())
        s.BNCStartGateCombo->setCurrentIndex(output.gatePolarity);
    if (!s.OpticalStartGateCombo->hasFocus())
        s.OpticalStartGateCombo->setCurrentIndex(output.gatePolarity);

    const int32_t buffer = int32_t(output.bufferedSamples);
    if (!s.BufferSizeEdit->hasFocus()) {
        s.BufferSetupBox->setChecked(buffer != -1);
        s.StopOnBufferSizeLED->setChecked(buffer != -1);
        // When buffering is off the size field keeps its last number, ready for the box to be
        // ticked again.
        if (buffer != -1)
            s.BufferSizeEdit->setValue(buffer);
    }
    s.BufferSizeReadback->setValue(buffer);

    if (output.capacitor > 1)
        qDebug("Invalid Q91 capacitor.");
    if (!s.CapCombo->hasFocus())
        s.CapCombo->setCurrentIndex(c);
    if (!s.AccumulateCombo->hasFocus())
        s.AccumulateCombo->setCurrentIndex(output.accumulateMode);
    // gainShift is the index into the eight gains, 3 for gain 8; a value above 7 has no entry and
    // is skipped.
    if (!s.ProgGainCombo->hasFocus() && output.gainShift < 8)
        s.ProgGainCombo->setCurrentIndex(output.gainShift);

    const double period = double(output.integrationPeriod);
    // Rounding hides the float's error: a period of 2e-5 s times 1e6 comes out slightly off 20 and
    // is shown as 20.
    if (!s.IntegrationTimeEdit->hasFocus())
        s.IntegrationTimeEdit->setValue(ChargeUnits::RoundHalfUp(period * 1e6));
    if (!s.RangeCombo->hasFocus())
        _range->Show(double(output.range));
    if (!s.SubsamplesEdit->hasFocus())
        s.SubsamplesEdit->setValue(output.subsamples);
    // A zero period would divide by zero in the rate below, so the current units and the rate keep
    // their previous values. With 10 subsamples in 0.001 s the rate shows 10000.
    if (period != 0.0) {
        ChargeUnits::ScaleCurrents(_units, period);
        s.SampleRateEdit->setValue(period > 0 ? ChargeUnits::RoundHalfUp(output.subsamples * (1.0 / period)) : 1);
    }
    // Comes after the scaling above because it works with the same units.
    ChargeUnits::SetScopeRange(mainForm()->scope, _units, _dataForm->UnitsComboBox->currentIndex(), output.range,
                               output.integrationPeriod);

    // Zero volts is the board's "off"; an off board leaves the field's set
    // point for the next "on".
    const bool on = output.externalBias != 0;
    _hv->ShowBoard(on, on ? double(output.externalBias) : double(s.HVEdit->value()));
    // setChecked does not emit clicked, the signal the command slots are connected to, so showing
    // the board's state here or in the actuator box does not switch anything.
    s.ContinuityCBox->setChecked(output.continuity != 0);

    // The edit fields show the times of the capacitor in use, while the four fields below show
    // those of both.
    if (!s.ResetTimeEdit->hasFocus())
        s.ResetTimeEdit->setValue(output.resetTime[c]);
    if (!s.SettleTimeEdit->hasFocus())
        s.SettleTimeEdit->setValue(output.settleTime[c]);
    s.ResetTimeSmall->setValue(output.resetTime[0]);
    s.ResetTimeBig->setValue(output.resetTime[1]);
    s.SettleTimeSmall->setValue(output.settleTime[0]);
    s.SettleTimeBig->setValue(output.settleTime[1]);
    if (!s.SetupTimeEdit->hasFocus())
        s.SetupTimeEdit->setValue(output.setupTime);
    s.SetupTimeReadback->setValue(output.setupTime);
    if (!s.SW1OffsetEdit->hasFocus())
        s.SW1OffsetEdit->setValue(output.sw1Offset);
    if (!s.SW1WidthEdit->hasFocus())
        s.SW1WidthEdit->setValue(output.sw1Width);
    s.SW1OffsetReadback->setValue(output.sw1Offset);
    s.SW1WidthReadback->setValue(output.sw1Width);
    s.ActuatorCBox->setChecked(output.relay != 0);
}

} // namespace Tracebench
