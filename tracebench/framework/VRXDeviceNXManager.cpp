/*
 * Runs the page of one networked device across three kinds of threads. Buttons and signals turn
 * into messages through QueueCommand and QueuePathCommand, which the worker takes up in
 * ProcessMessage and carries out while the state is Running. SelectedProcess moves that state from
 * Starting to Running and, on a stop, through StopRequested to Stopped; MoveState changes it by
 * compare-exchange, so a stop asked for meanwhile is not overwritten. The device library's
 * callbacks store status and diagnostics under _statusLock, and UpdateGUI copies them on the GUI
 * thread before it touches a widget. Results travel back to the widgets as queued signals.
 */
#include "framework/VRXDeviceNXManager.h"

#include "ui_FuturePage.h"
#include "ui_PropertiesPageNX.h"
#include "ui_RTPPage.h"
#include "ui_VRXDeviceMainUI.h"

#include "framework/DeviceTopBanner.h"
#include "framework/NXDeviceInformation.h"
#include "platform/QwwNavigationBar.h"
#include "tools/RTConfiguration.h"
#include "tools/RTDatabaseModel.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "plots/VRXScope.h"

#include "core/VRXQueueMessage.h"
#include "nx/VRXDeviceNX.h"
#include "system/VRXHost.h"
#include "system/VRXSystem.h"

#include <QCheckBox>
#include <QDebug>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QReadLocker>
#include <QSpinBox>
#include <QThread>
#include <QWriteLocker>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace Tracebench {

using HwLink::VRX_Return;
using HwLink::VRXQueueMessage;

namespace {

// Status word bits the page reads.
constexpr uint32_t kBusyBit = 1u << 1;
constexpr uint32_t kFirmwareUpdateBit = 1u << 8;
constexpr uint32_t kMeasuringBit = 1u << 16;
constexpr uint32_t kWaitingForTriggerBit = 1u << 17;
constexpr uint32_t kIdleBit = 1u << 18;

// Controller states the refresh and the map auto-repeat test.
constexpr uint32_t kStateBooting = 1;
constexpr uint32_t kStateInitializing = 2;
constexpr uint32_t kStateIdle = 4;
constexpr uint32_t kStateMapExecuting = 8;
// Highest state that keeps the default watchdog timeout when nothing is measured. UpdateGUI
// compares with "greater than", so 7 keeps the default while 8, 9, 10 and also 12 get the
// measuring timeout.
constexpr uint32_t kStateLastMapState = 7;

// Longest status text taken from a block.
constexpr size_t kStatusTextBytes = HwLink::VRX_MAX_TEXT_LENGTH;

// Each row holds the text, the subscription rate and the period; "200 Hz" is 5 and 5, as 1000 / 5
// = 200. The combo box is filled in this order and its index comes back through UpdateRateAt, so a
// moved row also changes what kInitialUpdateRateIndex selects.
const VRXDeviceNXManager::UpdateRateChoice kUpdateRates[VRXDeviceNXManager::kUpdateRateChoices] = {
    {QT_TRANSLATE_NOOP("Tracebench::VRXDeviceNXManager", "On change"), -1, 0},
    {QT_TRANSLATE_NOOP("Tracebench::VRXDeviceNXManager", "Never"), 0, 0},
    {QT_TRANSLATE_NOOP("Tracebench::VRXDeviceNXManager", "1 kHz"), 1, 1},
    {QT_TRANSLATE_NOOP("Tracebench::VRXDeviceNXManager", "200 Hz"), 5, 5},
    {QT_TRANSLATE_NOOP("Tracebench::VRXDeviceNXManager", "100 Hz"), 10, 10},
    {QT_TRANSLATE_NOOP("Tracebench::VRXDeviceNXManager", "20 Hz"), 50, 50},
    {QT_TRANSLATE_NOOP("Tracebench::VRXDeviceNXManager", "10 Hz"), 100, 100},
    {QT_TRANSLATE_NOOP("Tracebench::VRXDeviceNXManager", "2 Hz"), 500, 500},
    {QT_TRANSLATE_NOOP("Tracebench::VRXDeviceNXManager", "1 Hz"), 1000, 1000},
};

// A function-local static is built at its first use, and C++ makes that safe between threads. The
// mutex guards PingHook(), so both readers and writers of the hook take it.
std::mutex& PingLock()
{
    static std::mutex lock;
    return lock;
}

// The hook is shared by every manager in the process. The default starts from CannotPing, so a
// ping that leaves the result untouched counts as "cannot tell", and StartingPass then tries the
// connection instead of giving up.
VRXDeviceNXManager::Ping& PingHook()
{
    static VRXDeviceNXManager::Ping ping = [](const QHostAddress& address) {
        PingResult result = PingResult::CannotPing;
        PingHostAddress(address, &result);
        return result;
    };
    return ping;
}

// Copies the hook under the lock and calls the copy after the lock is released. A slow ping
// therefore blocks neither other pages' pings nor SetPing, and a hook replaced during the call
// stays alive in the copy.
PingResult PingDevice(const QHostAddress& address)
{
    VRXDeviceNXManager::Ping ping;
    {
        std::lock_guard<std::mutex> hold(PingLock());
        ping = PingHook();
    }
    return ping(address);
}

// The text goes in as markup, unescaped, so callers escape names that a model page may supply
// before they pass them.
QString Red(const QString& text)
{
    return QStringLiteral("<font color=\"red\">%1</font>").arg(text);
}

// A payload of exactly one record.
template <class Record>
bool ReadRecord(const VRXQueueMessage* message, Record* record)
{
    // The length must match exactly: a shorter payload would leave part of the record unset, and a
    // longer one means that sender and reader disagree about the type. On false the record is
    // untouched.
    if (message->GetDataLength() != sizeof(Record))
        return false;
    // Copying the bytes avoids any demand on the alignment of the payload. It also means Record
    // has to be trivially copyable.
    std::memcpy(record, message->GetData(), sizeof(Record));
    return true;
}

} // namespace

VRXDeviceNXManager::VRXDeviceNXManager(HwLink::VRXDeviceNX* device, const QString& title, bool factory,
                                       QWidget* parent)
    : VRXHardwareManager(device, title, parent),
      _nx(device),
      _factory(factory),
      _mainForm(new Ui::VRXDeviceMainUI),
      _propertiesForm(new Ui::PropertiesPageNX),
      _futureForm(new Ui::FuturePage)
{
    // The main form comes first, because the properties page and the navigation bar that AddPage
    // inserts into are its widgets.
    _mainForm->setupUi(mainWidget());
    _propertiesForm->setupUi(_mainForm->propertiesPage);
    // _futureForm gets its widgets here and nowhere else, so on a page that is not a factory page
    // its pointers are unset, and code that uses them tests _factory first. The pages must exist
    // before InitializeWidgets connects their buttons.
    if (_factory) {
        SetupRTPPage(AddPage(1, tr("Real Time Processing")));
        _futurePage = AddPage(2, tr("Future"));
        _futureForm->setupUi(_futurePage);
    }

    setGUIUpdating(true);
    InitializeWidgets();
    setGUIUpdating(false);
}

VRXDeviceNXManager::~VRXDeviceNXManager()
{
    // The model page stopped the page; what is still queued is dropped
    // here, so a map's values are freed with their message.
    StopPage();
    // With the state at Stopped, CommandRunsNow() is false and ProcessMessage takes its drop
    // branch. Draining the queue thus sends nothing to the device, and ReleaseMessage frees each
    // message.
    setCommsState(Stopped);
    do {
        ProcessMessageQueue();
    } while (!QueueEmpty());
    DropDatabaseModels();
    ReleaseRTConfiguration();
    // The Ui objects hold plain pointers to widgets that belong to their Qt parents, so deleting
    // them removes no widget. _rtpForm may be null on a page without real-time processing, which
    // delete accepts.
    delete _rtpForm;
    delete _futureForm;
    delete _propertiesForm;
    delete _mainForm;
}

void VRXDeviceNXManager::InitializeWidgets()
{
    // The records the callbacks hand to the GUI thread.
    RegisterRTDatabaseSampleMetaType();
    // A queued signal copies its argument through Qt's meta type system, which may look the type
    // up by the name as spelled in the signal. Both the qualified and the short spelling are
    // registered for that reason.
    qRegisterMetaType<HwLink::RTMap>("HwLink::RTMap");
    qRegisterMetaType<HwLink::RTMap>("RTMap");
    // The worker emits this signal, so the connection is queued and the widget changes on the GUI
    // thread. True disables the whole navigation bar: it stays disabled from the start of
    // StartingPass until the page reaches Running.
    connect(this, &VRXHardwareManager::SetGlobalError, _mainForm->navigationBar, &QWidget::setDisabled,
            Qt::QueuedConnection);
    connect(this, &VRXHardwareManager::DeviceInitiated, this, &VRXDeviceNXManager::ClearData, Qt::QueuedConnection);
    connect(this, &VRXDeviceNXManager::SetConfigurationSent, this, &VRXDeviceNXManager::AutoInitiate,
            Qt::QueuedConnection);
    connect(this, &VRXDeviceNXManager::CreateDatabaseSig, this, &VRXDeviceNXManager::CreateDatabaseModel,
            Qt::QueuedConnection);
    connect(this, &VRXDeviceNXManager::MapInitiated, this, &VRXDeviceNXManager::ClearDatabase, Qt::QueuedConnection);
    connect(this, QOverload<const QString&>::of(&VRXDeviceNXManager::MapUploaded), this,
            QOverload<const QString&>::of(&VRXDeviceNXManager::DisplayMap), Qt::QueuedConnection);
    connect(this, QOverload<HwLink::RTMap>::of(&VRXDeviceNXManager::MapUploaded), this,
            QOverload<HwLink::RTMap>::of(&VRXDeviceNXManager::DisplayMap), Qt::QueuedConnection);
    connect(this, &VRXDeviceNXManager::SetConfigurationError, this, &VRXDeviceNXManager::ShowConfigurationError,
            Qt::QueuedConnection);
    // Without an explicit connection type Qt decides at each emission: on the GUI thread the slot
    // runs before emit returns, unlike the queued connections above.
    connect(this, &VRXDeviceNXManager::DatabaseRowModelCreated, this, &VRXDeviceNXManager::SetDatabaseRowModel);

    connect(_mainForm->ClearLogButton, &QToolButton::clicked, _mainForm->LogDisplay, &QPlainTextEdit::clear);
    connect(_mainForm->ClearLastErrorButton, &QToolButton::clicked, this, &VRXDeviceNXManager::SendClearError);
    connect(topBanner(), &DeviceTopBanner::InitiateClicked, this, &VRXDeviceNXManager::SendInitiate);
    connect(topBanner(), &DeviceTopBanner::AbortClicked, this, &VRXDeviceNXManager::SendAbort);
    connect(_propertiesForm->MasterUpdateButton, &QPushButton::clicked, this,
            &VRXDeviceNXManager::UploadMasterFirmwareFile);
    connect(_propertiesForm->ConfigureIPButton, &QPushButton::clicked, this, &VRXDeviceNXManager::ConfigureIP);

    _latestValues = new PlotKit::VRXLatestPlotDataProxyModel(this);

    if (_factory) {
        connect(this, &VRXDeviceNXManager::RegisterContentsReceived, _futureForm->RegisterReadback,
                &QLineEdit::setText, Qt::QueuedConnection);
        connect(_futureForm->FPGAUpdateButton, &QPushButton::clicked, this, &VRXDeviceNXManager::UploadFPGAFirmwareFile);
        connect(_futureForm->OSUpdateButton, &QPushButton::clicked, this, &VRXDeviceNXManager::UploadOSFirmwareFile);
        connect(_futureForm->RTPUpdateButton, &QPushButton::clicked, this, &VRXDeviceNXManager::UploadRTPFirmwareFile);
        connect(_futureForm->RegisterReadButton, &QPushButton::clicked, this, &VRXDeviceNXManager::ReadRegister);
        connect(_futureForm->RegisterWriteButton, &QPushButton::clicked, this, &VRXDeviceNXManager::WriteRegister);
        ConnectRTPPage();
        for (const UpdateRateChoice& choice : kUpdateRates)
            _futureForm->UpdateRateCombo->addItem(tr(choice.text));
        // The combo box is filled and set before its signal is connected. Adding the first item
        // already changes the current index, so connecting earlier would call SetUpdateRate while
        // the page is still being built.
        _futureForm->UpdateRateCombo->setCurrentIndex(kInitialUpdateRateIndex);
        connect(_futureForm->UpdateRateCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &VRXDeviceNXManager::SetUpdateRate);
    }
}

void VRXDeviceNXManager::DisableUnbuilt(QWidget* button)
{
    button->setEnabled(false);
    button->setToolTip(tr("This action is not built yet."));
}

// Wires or greys out the secondary FPGA button once the model knows its hardware. Without a
// factory page the form has no widgets, hence the early return.
void VRXDeviceNXManager::PrepareModelPage(bool secondaryFPGA)
{
    if (!_factory)
        return;
    if (secondaryFPGA) {
        // The unique connection makes a repeated call harmless; a second plain connection would
        // start the upload twice per click.
        connect(_futureForm->FPGA2UpdateButton, &QPushButton::clicked, this,
                &VRXDeviceNXManager::UploadFPGA2FirmwareFile, Qt::UniqueConnection);
    } else {
        _futureForm->FPGA2UpdateButton->setEnabled(false);
        _futureForm->FPGA2UpdateButton->setToolTip(tr("This device has no secondary FPGA."));
    }
}

// Selects each existing page from the highest index down and so ends on page 0. With three pages,
// 4 and 3 are skipped and 2, 1 and 0 become current in turn. Pages at index 5 and above are not
// visited.
void VRXDeviceNXManager::ShowFirstPage()
{
    QwwNavigationBar* bar = _mainForm->navigationBar;
    for (int index = 4; index >= 0; --index) {
        if (index < bar->count())
            bar->setCurrentIndex(index);
    }
}

void VRXDeviceNXManager::AddOwnRTPPage()
{
    // Factory pages got this page in the constructor, at index 1; here it goes in at index 0. The
    // test of _rtpForm keeps a second call from adding another page.
    if (_factory || _rtpForm)
        return;
    SetupRTPPage(AddPage(0, tr("Real Time Processing")));
    ConnectRTPPage();
}

void VRXDeviceNXManager::ShowRTPPage()
{
    if (_rtpPage)
        _mainForm->navigationBar->setCurrentWidget(_rtpPage);
}

void VRXDeviceNXManager::SubscribeRealTimeUpdates(std::initializer_list<HwLink::VRX_DataTypes> atUpdateRate)
{
    // The map subscription is on change whatever rate the user chose. The types in the list follow
    // updateRate(), including the special values -1 for "On change" and 0 for "Never".
    _nx->AddSubscription(HwLink::DataUpdateSubscription{HwLink::VRX_RT_MAP, HwLink::UPDATE_ON_CHANGE});
    const auto rate = HwLink::UpdateRates(updateRate());
    for (HwLink::VRX_DataTypes type : atUpdateRate)
        _nx->AddSubscription(HwLink::DataUpdateSubscription{type, rate});
}

// ---- accessors ----

QHostAddress VRXDeviceNXManager::DeviceIPAddress() const
{
    // The device object keeps the address in network byte order, while QHostAddress expects host
    // order. Without ntohl the four bytes would come out reversed on a little-endian computer.
    return QHostAddress(ntohl(_nx->IPAddress()));
}

QString VRXDeviceNXManager::DeviceName() const
{
    return QString::fromLocal8Bit(_nx->deviceName());
}

QWidget* VRXDeviceNXManager::AddPage(int index, const QString& title)
{
    auto* page = new QWidget(_mainForm->navigationBar);
    _mainForm->navigationBar->insertWidget(index, page, title);
    return page;
}

QwwNavigationBar* VRXDeviceNXManager::navigationBar() const
{
    return _mainForm->navigationBar;
}

PlotKit::VRXScope* VRXDeviceNXManager::scope() const
{
    return _mainForm->scope;
}

QPlainTextEdit* VRXDeviceNXManager::GetLogDisplay()
{
    return _mainForm->LogDisplay;
}

// The three shown values are the copies UpdateGUI took at its last refresh, so they agree with the
// labels and need no lock on the GUI thread. A status that has arrived since is not in them yet.
QString VRXDeviceNXManager::statusText() const
{
    return _shownText;
}

uint32_t VRXDeviceNXManager::deviceState() const
{
    return _shownState;
}

uint32_t VRXDeviceNXManager::statusWord() const
{
    return _shownStatus;
}

HwLink::IPConfiguration VRXDeviceNXManager::ipConfiguration() const
{
    // The worker replaces the configuration after a SetIPConfiguration command; the lock keeps a
    // reader from seeing half of the old record and half of the new one.
    QReadLocker hold(&_statusLock);
    return _ipConfiguration;
}

// Returns the hook it replaces, so the caller can put it back later. A ping already under way
// finishes with the old hook.
VRXDeviceNXManager::Ping VRXDeviceNXManager::SetPing(Ping ping)
{
    std::lock_guard<std::mutex> hold(PingLock());
    Ping previous = PingHook();
    PingHook() = std::move(ping);
    return previous;
}

// ---- tables ----

QString VRXDeviceNXManager::DeviceStateText(uint32_t state)
{
    // The numbers are the device's own state values. 0, 11 and everything above 12 have no name
    // here and read "Unknown".
    switch (state) {
    case 1:
        return tr("Booting");
    case 2:
        return tr("Initializing");
    case 3:
        return tr("Configuring");
    case 4:
        return tr("Idle");
    case 5:
        return tr("Map Idle");
    case 6:
        return tr("Map Starting");
    case 7:
        return tr("Map Ready");
    case 8:
        return tr("Map Executing");
    case 9:
        return tr("Map Stopping");
    case 10:
        return tr("Map Databasing");
    case 12:
        return tr("Custom");
    default:
        return tr("Unknown");
    }
}

// Reduces the status word to 0 for idle, 1 for measuring and 2 for waiting, and the order of the
// tests decides when several bits are set. 0x30000 has both the measuring and the waiting bit and
// gives 2, 0x10000 gives 1, and 0x40000 gives 0 whatever else is set. With none of the three bits
// the answer is 2.
int VRXDeviceNXManager::MeasuringReading(uint32_t status)
{
    if (status & kIdleBit)
        return 0;
    if (status & kWaitingForTriggerBit)
        return 2;
    if (status & kMeasuringBit)
        return 1;
    return 2;
}

// An index outside the table, such as the -1 a combo box reports when nothing is selected, gives
// the values of the "20 Hz" row with an empty text instead of reading past the array.
VRXDeviceNXManager::UpdateRateChoice VRXDeviceNXManager::UpdateRateAt(int index)
{
    if (index < 0 || index >= kUpdateRateChoices)
        return UpdateRateChoice{"", 50, 50};
    return kUpdateRates[index];
}

// Names for the log and for command results. The two map uploads share a name, as do the two XML
// commands, so a log line does not tell which variant ran. Numbers below 128 belong to the model
// and go through DeviceSpecificCommandName instead.
QString VRXDeviceNXManager::CommandName(uint32_t command)
{
    switch (command) {
    case SetRegisterContentsCommand:
        return QStringLiteral("SetRegisterContents");
    case UploadFPGAFirmwareCommand:
        return QStringLiteral("UploadFPGAFirmware");
    case UploadOSFirmwareCommand:
        return QStringLiteral("UploadOSFirmware");
    case UploadRealtimeApplicationCommand:
        return QStringLiteral("UploadRealtimeApplication");
    case UploadMasterFirmwareCommand:
        return QStringLiteral("UploadMasterFirmware");
    case InitiateCommand:
        return QStringLiteral("Initiate");
    case GetRegisterContentsCommand:
        return QStringLiteral("GetRegisterContents");
    case SetIPConfigurationCommand:
        return QStringLiteral("SetIPConfiguration");
    case UploadSecondaryFPGAFirmwareCommand:
        return QStringLiteral("UploadSecondaryFPGAFirmware");
    case UploadMapFromFileCommand:
    case UploadMapCommand:
        return QStringLiteral("UploadMap");
    case ArmMapCommand:
        return QStringLiteral("ArmMap");
    case InitiateMapCommand:
        return QStringLiteral("InitiateMap");
    case ConfigureXMLCheckedCommand:
    case ConfigureXMLCommand:
        return QStringLiteral("ConfigureXML");
    case AnnounceCommand:
        return QStringLiteral("Announce");
    case ClearErrorCommand:
        return QStringLiteral("ClearError");
    case ClearNVRAMCommand:
        return QStringLiteral("ClearNVRAM");
    case ReadNVRAMSampleCommand:
        return QStringLiteral("ReadNVRAMSample");
    case ReadNVRAMAllCommand:
        return QStringLiteral("ReadNVRAMAll");
    case SetMemoryChannelValueCommand:
        return QStringLiteral("SetMemoryChannelValue");
    default:
        return tr("Command %1").arg(command);
    }
}

QString VRXDeviceNXManager::DeviceSpecificCommandName(uint32_t command) const
{
    return tr("Command %1").arg(command);
}

// ---- queueing (any thread; the slots are on the GUI thread) ----

bool VRXDeviceNXManager::QueueCommand(uint32_t command, const void* data, uint32_t length)
{
    // The nothrow form turns a failed allocation into a null pointer, so the caller gets a log
    // line and false rather than an exception. A length of 0 queues a message without payload and
    // leaves data unread.
    std::unique_ptr<VRXQueueMessage> message(new (std::nothrow) VRXQueueMessage);
    if (!message || (length > 0 && !message->SetData(data, length))) {
        LogLine(Red(tr("%1 not sent: its data do not fit a command.").arg(QueuedName(command).toHtmlEscaped())));
        return false;
    }
    message->SetCommand(command);
    return Enqueue(std::move(message));
}

bool VRXDeviceNXManager::QueuePathCommand(uint32_t command, const QString& path)
{
    // The limit counts encoded bytes, not characters: in UTF-8 an "é" takes two. A zero byte
    // inside the path is refused too, because the upload methods take the path as a C string and
    // would stop there.
    const QByteArray encoded = QFile::encodeName(path);
    // A cut path would name another file.
    if (encoded.isEmpty() || encoded.size() > kMaxPathBytes || encoded.contains('\0')) {
        LogLine(Red(tr("%1 refused: the path is empty or longer than %2 bytes.")
                        .arg(QueuedName(command).toHtmlEscaped())
                        .arg(kMaxPathBytes)));
        return false;
    }
    std::unique_ptr<VRXQueueMessage> message(new (std::nothrow) VRXQueueMessage);
    if (!message) {
        LogLine(Red(tr("%1 not sent: no memory left.").arg(QueuedName(command).toHtmlEscaped())));
        return false;
    }
    message->SetCommand(command);
    // The payload length leaves the terminator out, and DispatchBaseCommand expects that zero
    // right behind the payload before it hands the path on.
    message->SetData(encoded.constData());
    return Enqueue(std::move(message));
}

QString VRXDeviceNXManager::QueuedName(uint32_t command) const
{
    // 128 divides the command numbers: below it the model page names and handles them, from it on
    // this class does. ProcessMessage splits at the same number.
    return command < 128 ? DeviceSpecificCommandName(command) : CommandName(command);
}

bool VRXDeviceNXManager::Enqueue(std::unique_ptr<VRXQueueMessage> message)
{
    // Until the queue accepts the message the unique_ptr owns it, so a refusal deletes the message
    // on return. That is a plain delete and does not go through ReleaseMessage.
    if (!AddMessageToQueue(message.get())) {
        LogLine(Red(tr("%1 not sent: no memory left.").arg(QueuedName(message->GetCommand()).toHtmlEscaped())));
        return false;
    }
    // The queue owns the message now. The worker may already have taken and freed it, so nothing
    // after a successful add may read it; release() merely forgets the pointer.
    message.release();
    return true;
}

void VRXDeviceNXManager::SendInitiate()
{
    QueueCommand(InitiateCommand);
}

void VRXDeviceNXManager::SendClearError()
{
    QueueCommand(ClearErrorCommand);
}

void VRXDeviceNXManager::AutoInitiate()
{
    // Runs on the GUI thread through a queued connection, because it reads a widget after a signal
    // from elsewhere. A box that is checked but disabled does not initiate.
    QCheckBox* box = topBanner()->autoInitiateCheckBox();
    if (box->isEnabled() && box->isChecked())
        SendInitiate();
}

void VRXDeviceNXManager::SendAbort()
{
    // Straight to the device, past a busy worker.
    _nx->Abort(HwLink::VRX_PRIORITY_NORMAL, nullptr);
}

void VRXDeviceNXManager::ChangeState(VRXHardwareManagerFunctionalStates state)
{
    // Sets the state whatever it was before. Steps that must respect a change made by another
    // thread use MoveState.
    setCommsState(state);
}

void VRXDeviceNXManager::SetUpdateRate(int index)
{
    const UpdateRateChoice choice = UpdateRateAt(index);
    if (choice.rate == updateRate())
        return;
    // The new rates are stored before the state changes, since the worker may enter StartingPass
    // and subscribe as soon as it sees Starting.
    setUpdateRates(choice.rate, choice.period);
    // The start-up sequence subscribes again at the new rate; a page told
    // to stop stays stopped.
    MoveState(Running, Starting);
}

bool VRXDeviceNXManager::MoveState(VRXHardwareManagerFunctionalStates from, VRXHardwareManagerFunctionalStates to)
{
    // The exchange takes place only if the state still equals "from". If a stop arrives while
    // StartingPass is finishing, the state is StopRequested rather than Starting, the call returns
    // false and the stop stands.
    int expected = from;
    return commsStateValue().compare_exchange_strong(expected, int(to));
}

// ---- the callbacks (device library threads) ----

bool VRXDeviceNXManager::ProcessStatus(HwLink::DeviceStatus status)
{
    // Held for the whole method, so UpdateGUI sees the fields of one status together. Slots for
    // the signals emitted below must not need this lock on the same thread, hence the queued
    // connection of MapInitiated.
    QWriteLocker hold(&_statusLock);
    const uint32_t now = GetCurrentTimeMs();
    if (_lastStatusTime != 0) {
        // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
        // 0x10 it gives 32 ms, or 0.032 s.
        const float interval = float(uint32_t(now - _lastStatusTime)) / 1000.0f;
        // Two statuses within the same millisecond would divide by zero; they count as a rate of 1
        // instead.
        const float instantaneous = interval == 0.0f ? 1.0f : 1.0f / interval;
        if (_commsRate > 0.0f) {
            // Smooths the rate with four parts old and one part new, and signals a step of more
            // than 15 percent. From 20 per second, a gap of 0.1 s gives 0.8 * 20 + 0.2 * 10 = 18,
            // ratio 0.9, no signal; a gap of 0.25 s gives 16.8, ratio 0.84, and the signal goes
            // out.
            const float rate = 0.8f * _commsRate + 0.2f * instantaneous;
            const float ratio = rate / _commsRate;
            if (ratio < 0.85f || ratio > 1.15f)
                emit CommsUpdateRateChanged(rate);
            _commsRate = rate;
        } else {
            // The first measured interval has nothing to be averaged with and becomes the rate as
            // it is, without a signal.
            _commsRate = instantaneous;
        }
    }
    // 0 means none yet: a clock that reads 0 counts as 1 ms.
    _lastStatusTime = now == 0 ? 1 : now;
    _status = status.status;
    _deviceState = uint32_t(status.state);
    _word2 = status.word2;
    _errorCode = status.word3;
    if (status.text && status.textLength > 0) {
        // The text need not end in a zero: it is cut at the stated length, at kStatusTextBytes or
        // at its first zero byte, whichever comes first.
        const size_t limit = std::min<size_t>(status.textLength, kStatusTextBytes);
        _statusText = QString::fromLatin1(status.text, int(strnlen(status.text, limit)));
    } else {
        _statusText.clear();
    }
    _firmwareUpdateInProgress.store(_status & kFirmwareUpdateBit);
    _statusCount.fetch_add(1);
    // Several statuses may arrive between two refreshes. Each overwrites the one before, so
    // UpdateGUI shows the latest, while _statusCount counts them all.
    _statusNew = true;
    // The map auto-repeat: a map that ended is armed and started again.
    // The box is read through its copy: this is not the GUI thread.
    if (_statusText.isEmpty() && _rtpForm && _autoRepeat.load() && (_deviceState == 5 || _deviceState == 10) &&
        !_mapArmed) {
        // _mapArmed makes this happen once per map. State 5 sends the commands and sets the flag,
        // further statuses in state 5 do nothing, state 8 clears the flag below, and state 10 at
        // the end of the map sends them again. A status with text stops the repetition.
        SendArmAndInitiateMap();
        _mapArmed = true;
        return true;
    }
    // The repeated map is now running. MapInitiated empties the database for it through the queued
    // ClearDatabase, just as a successful InitiateMap command does.
    if (_deviceState == kStateMapExecuting && _mapArmed) {
        _mapArmed = false;
        emit MapInitiated();
    }
    return true;
}

bool VRXDeviceNXManager::ProcessDeviceEvent(HwLink::DeviceEvent* event)
{
    if (!event)
        return false;
    static const QString information = QStringLiteral("[From %1] %2");
    static const QString error = QStringLiteral("[From %1] <font color=\"red\">%2</font>");
    const QString text = DeviceText(event->text, sizeof event->text);
    const QString name = DeviceName().toHtmlEscaped();
    QString line;
    if (event->type == HwLink::DEVICE_EVENT_INFORMATION) {
        // The two-argument arg() fills both places in one pass. With chained calls, a "%2" inside
        // the device name would be taken for the place of the text.
        line = information.arg(name, text);
    } else if (event->type == HwLink::DEVICE_EVENT_ERROR) {
        line = error.arg(name, text);
        // An error event during a firmware upload or update also marks it as failed; at other
        // times the line goes to the log alone.
        if (firmwareRunning() || _firmwareUploading.load()) {
            _firmwareFailed.store(true);
            emit FirmwareUpdateError(line);
        }
    } else {
        // Event types other than information and error are not logged, and false tells the caller
        // that they were not handled.
        return false;
    }
    emit AddLogMessageSig(line);
    return true;
}

bool VRXDeviceNXManager::ProcessDeviceDiagnostics(HwLink::VRX_DeviceDiagnostics* diagnostics)
{
    if (!diagnostics)
        return false;
    QWriteLocker hold(&_statusLock);
    // Copies the record, so the caller's pointer is not needed after the return. As with the
    // status, a newer record replaces one that was not shown yet.
    _diagnostics = *diagnostics;
    _diagnosticsNew = true;
    return true;
}

// ---- the refresh (GUI thread) ----

void VRXDeviceNXManager::UpdateGUI()
{
    // The database samples of this period are announced in one block each.
    if (_timesliceModel)
        _timesliceModel->SyncRows();
    if (_rowModel)
        _rowModel->SyncRows();
    bool statusNew = false;
    float rate = 0.0f;
    HwLink::DeviceStatus status{};
    {
        QWriteLocker hold(&_statusLock);
        // The lock lasts just for the copy and the widgets are updated after it, so the device
        // threads do not wait for painting. It is a write lock because the flag is cleared here.
        if (_statusNew) {
            statusNew = true;
            _statusNew = false;
            status.status = _status;
            status.state = int32_t(_deviceState);
            status.word2 = _word2;
            status.word3 = _errorCode;
            _shownText = _statusText;
            rate = _commsRate;
        }
    }
    if (statusNew) {
        _shownStatus = status.status;
        _shownState = uint32_t(status.state);
        DeviceTopBanner* banner = topBanner();
        banner->commsProgress();
        banner->setCommsRate(rate);
        const int measuring = MeasuringReading(status.status);
        // The lamps repaint with the bar in the one paint of this refresh:
        // Qt joins the updates of one pass of the event loop. Turning the
        // banner's updates off and on again would repaint all of it.
        banner->setStatusLeds(status);
        // A waiting device (2) lights the lamp as measuring and as paused, a measuring one (1) as
        // measuring alone, and an idle one (0) as neither.
        banner->setMeasuring(measuring != 0);
        banner->setMeasuringPaused(measuring == 2);
        // Stores the timeout; RunningPass hands it to the watchdog on the worker's next pass. A
        // device in state 4 with its idle bit set gets the default, one in state 8 the measuring
        // timeout even if the idle bit is set.
        setWatchdogTimeout(measuring != 0 || _shownState > kStateLastMapState ? kMeasuringWatchdogMs
                                                                                : kDefaultWatchdogMs);

        QString text = DeviceStateText(_shownState);
        if (measuring == 2)
            text += tr(" / Waiting for Trigger");
        else if (measuring == 1)
            text += tr(" / Measuring");
        if (status.status & kBusyBit)
            text += tr(" / Busy");
        if (status.status & kFirmwareUpdateBit)
            text += tr(" / Updating Firmware");
        _mainForm->StateLabel->setText(text);
        _mainForm->LastErrorLabel->setText(_shownText);
        _mainForm->ClearLastErrorButton->setEnabled(!_shownText.isEmpty());

        bool clearConfiguration = false;
        // Decides from the state whether time slice samples are processed and whether the page's
        // real-time configuration still holds. States without a case, such as 11, leave both as
        // they were.
        switch (_shownState) {
        case 0:
        case 3:
            _processTimesliceDatabase = false;
            break;
        case kStateBooting:
        case kStateInitializing:
            _processTimesliceDatabase = false;
            // A device that boots makes the page drop its configuration unless one has just been
            // sent. The flag lasts through both start-up states and is reset by the idle and map
            // states below, so a later boot clears the configuration again.
            clearConfiguration = !_configurationJustSent;
            break;
        case kStateIdle:
        case 5:
        case 6:
        case 7:
        case 12:
            // Outside a map, time slice samples are processed just for a page that can show them;
            // from state 8 to 10 they are processed regardless.
            _processTimesliceDatabase = _rtpPagePresent;
            _configurationJustSent = false;
            break;
        case kStateMapExecuting:
        case 9:
        case 10:
            _processTimesliceDatabase = true;
            _configurationJustSent = false;
            break;
        default:
            break;
        }
        if (clearConfiguration)
            ClearRTConfiguration();

    }

    HwLink::VRX_DeviceDiagnostics diagnostics{};
    bool diagnosticsNew = false;
    {
        QWriteLocker hold(&_statusLock);
        if (_diagnosticsNew) {
            diagnostics = _diagnostics;
            _diagnosticsNew = false;
            diagnosticsNew = true;
        }
    }
    // The flag was cleared above even when the record is not shown, because a page that is not a
    // factory page has no widgets in _futureForm.
    if (diagnosticsNew && _factory) {
        _futureForm->DiagnosticsBox->setEnabled(true);
        _futureForm->pollRateNsReadback->setValue(diagnostics.rtpPollRateNs);
        _futureForm->MemUsedReadback->setText(QString::number(diagnostics.memoryUsed));
        _futureForm->MemAvailReadback->setText(QString::number(diagnostics.memoryAvailable));
        _futureForm->RPCRetriesReadback->setText(QString::number(diagnostics.rpcRetries));
    }
}

void VRXDeviceNXManager::TakeRTConfiguration(const QDomDocument& document)
{
    // Parses into a new object, so a document that fails leaves the current configuration
    // untouched.
    auto configuration = std::make_unique<RTConfiguration>();
    HwLink::VRX_Return result{};
    if (!configuration->Parse(document, device(), &result)) {
        // The page keeps the configuration and the views it had.
        if (result.type == HwLink::VRX_TEXT && result.data)
            qDebug().noquote() << QStringLiteral("Error parsing RT configuration in DeviceInformation: ") +
                                      QString::fromLocal8Bit(static_cast<const char*>(result.data));
        return;
    }
    // The GUI thread never waits for an upload: the next information
    // brings the configuration again.
    if (!_configurationMutex.tryLock())
        return;
    // Both emissions of this signal are queued, even on the GUI thread. CreateDatabaseModel
    // therefore runs after this method has returned and the mutex is free, first with false and
    // then with the answer for the new configuration.
    emit CreateDatabaseSig(false);
    // Whoever still holds the previous shared pointer keeps that configuration alive; the page
    // merely lets go of its own reference.
    _rtConfiguration = std::shared_ptr<RTConfiguration>(configuration.release());
    const QSharedPointer<RTChannelTable> timeslice = _rtConfiguration->TimesliceDatabase();
    const QSharedPointer<RTChannelTable> rows = _rtConfiguration->Database();
    // A missing table and a table without names both count as no channels.
    const bool channels = (timeslice && !timeslice->Names().isEmpty()) || (rows && !rows->Names().isEmpty());
    _configurationMutex.unlock();
    emit CreateDatabaseSig(channels);
}

void VRXDeviceNXManager::ReleaseRTConfiguration()
{
    _rtConfiguration.reset();
}

// ---- the worker ----

bool VRXDeviceNXManager::SpecificActiveObjectStartup()
{
    // A page started again refreshes again.
    if (QThread::currentThread() == thread() && !guiTimer().isActive())
        guiTimer().start(kGuiRefreshMs);
    // A Qt timer has to be started on its own thread, so a start-up on another thread leaves it
    // alone and still counts as a success.
    return true;
}

void VRXDeviceNXManager::SelectedProcess()
{
    // Takes one step per call, and the worker comes back for the next. A failed start leaves the
    // state at Starting and is therefore tried again on the following pass.
    switch (commsState()) {
    case Starting:
        StartingPass();
        break;
    case Running:
        RunningPass();
        break;
    case StopRequested:
        ShutdownProcess();
        // Applies only if nobody changed the state during the shutdown; a restart requested
        // meanwhile is kept.
        MoveState(StopRequested, Stopped);
        break;
    case Stopped:
        break;
    default:
        // An unexpected value goes through StopRequested, so the device is still signed off
        // properly on the next pass.
        setCommsState(StopRequested);
        break;
    }
}

void VRXDeviceNXManager::StartingPass()
{
    emit SetGlobalError(true);
    // Spaces out the attempts, as each return below leads straight to another pass. False ends
    // this attempt before the device is contacted.
    if (!PauseWorker(std::chrono::milliseconds(kStartUpPauseMs)))
        return;
    HwLink::VRXHost* host = HwLink::VRXSystem::RPCHost();
    if (!_nx->isRunning() || !host || !host->isRunning())
        return;
    LogLine(tr("Trying to start up comms..."));

    const QHostAddress address = DeviceIPAddress();
    switch (PingDevice(address)) {
    case PingResult::Answered:
        break;
    case PingResult::NoAnswer:
        LogLine(tr("Error establishing comms: no device present at %1").arg(address.toString()));
        return;
    case PingResult::CannotPing:
        // Only the connection can tell here whether the device is there.
        if (!_cannotPingLogged) {
            // The flag is not reset in this method, so repeated attempts do not fill the log with
            // the same line.
            _cannotPingLogged = true;
            LogLine(tr("Cannot ping from this computer: connecting to %1 without a ping.").arg(address.toString()));
        }
        break;
    }
    if (!_nx->ResetComms()) {
        LogLine(tr("Error establishing comms."));
        return;
    }
    if (!Announce("Announce", true))
        return;
    // The announcement can take a while, so a stop is looked for again before anything is
    // registered.
    if (stopping())
        return;
    AddSubscriptions();
    if (HwLink::VRXApplication* subscriber = callbackInterface()) {
        if (!_nx->setApplicationSubscriber(subscriber)) {
            LogLine(tr("setApplicationSubscriber() error"));
            return;
        }
    }
    VRX_Return result;
    // Both answers count: the return value tells whether the call went through, result.error what
    // the device said. The subscriptions and the subscriber are in place before the device is
    // asked to send updates.
    if (!_nx->AddHostToUpdateList(&result) || result.error != HwLink::VRX_SUCCESS) {
        LogCommandResult(result, "AddHostToUpdateList");
        return;
    }
    // The timeout starts anew and the update count goes to zero before the state becomes Running,
    // so that the first check in RunningPass does not judge by the time or the updates of an
    // earlier connection.
    _watchdog.SetInterval(uint32_t(watchdogTimeout()));
    _watchdog.Reset(timing());
    if (HwLink::VRXApplication* subscriber = callbackInterface())
        subscriber->ClearUpdateCount();
    // If a stop came in during the attempt, this fails and the page stays disabled.
    if (!MoveState(Starting, Running))
        return;
    emit SetGlobalError(false);
    LogLine(tr("success --> transitioning to running state"));
}

bool VRXDeviceNXManager::Announce(const char* name, bool logFailure)
{
    // The library writes the information text into this buffer through result. It is filled with
    // zeros, and strnlen bounds the length below even if the text fills it completely.
    std::vector<char> buffer(kInformationBytes, '\0');
    VRX_Return result(HwLink::VRX_SUCCESS, HwLink::VRX_TEXT, buffer.data());
    emit SubDevicesBeginChange(device());
    const bool wentThrough = _nx->Announce(&result);
    // Emitted before the result is checked, so each SubDevicesBeginChange gets its counterpart
    // after a failure too.
    emit SubDevicesChanged(device());
    if (!wentThrough || result.error != HwLink::VRX_SUCCESS) {
        if (logFailure)
            LogCommandResult(result, name);
        return false;
    }
    emit DeviceInformationUpdated(QString::fromLatin1(buffer.data(), int(strnlen(buffer.data(), buffer.size()))));
    return true;
}

void VRXDeviceNXManager::RunningPass()
{
    // Silence is judged once per timeout. If updates were counted, the count is cleared and a new
    // period begins; if the next period ends with the count still at 0, the page goes back to
    // Starting. A loss is thus noticed after between one and two timeouts.
    if (_watchdog.Expired(timing())) {
        HwLink::VRXApplication* subscriber = callbackInterface();
        if (subscriber && subscriber->GetUpdateCount() > 0) {
            subscriber->ClearUpdateCount();
        } else if (MoveState(Running, Starting)) {
            emit SetGlobalError(true);
            LogLine(tr("No updates received for a while... transitioning back to starting state"));
        }
        _watchdog.Reset(timing());
    }
    // Taken over on each pass, because UpdateGUI changes the timeout when a measurement or a map
    // starts or ends.
    _watchdog.SetInterval(uint32_t(watchdogTimeout()));
}

bool VRXDeviceNXManager::ShutdownProcess()
{
    emit SetGlobalError(true);
    LogLine(tr("Stopping comms..."));
    // The answer is not looked at: the page goes on stopping even when the device can no longer be
    // reached.
    VRX_Return ignored;
    _nx->RemoveHostFromUpdateList(&ignored);
    _nx->ClearSubscriptions(_nx);
    _nx->Shutdown();
    // Waits for deliveries in progress on other threads; none of them waits
    // for this one.
    if (_nx->applicationSubscriber() == callbackInterface())
        _nx->setApplicationSubscriber(nullptr);
    // The timer may be stopped on its own thread alone, and it goes on while the worker thread
    // still runs.
    if (!GetThreadRunning() && QThread::currentThread() == thread())
        guiTimer().stop();
    LogLine(tr("Stopped comms."));
    return true;
}

// ---- the dispatcher (worker thread) ----

void VRXDeviceNXManager::ReleaseMessage(VRXQueueMessage* message)
{
    if (!message)
        return;
    // The payload of this command is a record with a pointer to an array made by new[], which
    // belongs to the message while it is queued. A plain delete of the message would leak that
    // array.
    if (message->GetCommand() == UploadMapCommand) {
        HwLink::RTMap map{};
        if (ReadRecord(message, &map))
            delete[] map.values;
    }
    delete message;
}

bool VRXDeviceNXManager::CommandRunsNow()
{
    return commsState() == Running;
}

void VRXDeviceNXManager::ProcessMessage(VRXQueueMessage* message)
{
    if (!message)
        return;
    const uint32_t command = message->GetCommand();
    // Commands are dropped, not kept for later: one queued while the page is still starting does
    // not run once it is connected.
    if (!CommandRunsNow()) {
        const QString name = command < 128 ? DeviceSpecificCommandName(command) : CommandName(command);
        LogLine(Red(tr("%1 dropped: communication is not running").arg(name.toHtmlEscaped())));
        ReleaseMessage(message);
        return;
    }
    if (command < 128) {
        // The message passes to the model's handler here, and freeing it is that method's task;
        // the base commands below are released by this method.
        ProcessDeviceSpecificMessage(message);
        return;
    }
    DispatchBaseCommand(message);
    ReleaseMessage(message);
}

void VRXDeviceNXManager::NotBuiltYet(uint32_t command)
{
    LogLine(Red(tr("%1: not built yet.").arg(CommandName(command))));
}

void VRXDeviceNXManager::DispatchBaseCommand(VRXQueueMessage* message)
{
    const uint32_t command = message->GetCommand();
    // The bytes live until the end of the method, so the pointers from constData() given to the
    // calls below stay valid.
    const QByteArray name = CommandName(command).toUtf8();
    auto malformed = [&] { LogLine(Red(tr("%1: malformed command.").arg(QString::fromUtf8(name)))); };
    VRX_Return result;
    switch (command) {
    case SetRegisterContentsCommand: {
        HwLink::RegisterPair pair{};
        if (!ReadRecord(message, &pair)) {
            malformed();
            return;
        }
        // A list of one register that points to the local pair, so the device call has to be
        // finished with it before this block ends.
        HwLink::RegisterContents registers{1, &pair};
        _nx->SetRegisterContents(registers, &result);
        LogCommandResult(result, name.constData());
        return;
    }
    case InitiateCommand:
        _nx->Initiate(&result);
        if (LogCommandResult(result, name.constData()))
            emit DeviceInitiated(true);
        return;
    case GetRegisterContentsCommand: {
        uint32_t address = 0;
        if (!ReadRecord(message, &address)) {
            malformed();
            return;
        }
        HwLink::RegisterPair pair{address, 0};
        HwLink::RegisterContents registers{1, &pair};
        _nx->GetRegisterContents(&registers, &result);
        // The call wrote the value into pair through the list. It is shown as eight upper-case hex
        // digits: 0x1a2b becomes "00001A2B".
        if (LogCommandResult(result, name.constData()))
            emit RegisterContentsReceived(QStringLiteral("%1").arg(pair.value, 8, 16, QLatin1Char('0')).toUpper());
        return;
    }
    case SetIPConfigurationCommand: {
        HwLink::IPConfiguration configuration{};
        if (!ReadRecord(message, &configuration)) {
            malformed();
            return;
        }
        _nx->SetIPConfiguration(configuration, &result);
        // A lost reply (18) may mean the device moved: the device object
        // took the new address only if the device answered there.
        const bool accepted =
            result.error == HwLink::VRX_RPC_FAILURE || LogCommandResult(result, name.constData());
        // After a lost reply the command result is not logged as an error. The address is read
        // back from the device object instead, so the log line shows the one actually in use, old
        // or new.
        if (accepted) {
            const HwLink::IPConfiguration now = _nx->getIPConfiguration();
            {
                QWriteLocker hold(&_statusLock);
                _ipConfiguration = now;
            }
            LogLine(tr("The device's address is now %1.").arg(QHostAddress(ntohl(now.ip)).toString()));
        }
        // The connection is started again because the device may now be at another address. With
        // VRX_NOT_IN_MODE the page stays in Running.
        if (result.error != HwLink::VRX_NOT_IN_MODE)
            MoveState(Running, Starting);
        return;
    }
    case ArmMapCommand:
        _nx->ArmMap(&result);
        LogCommandResult(result, name.constData());
        return;
    case InitiateMapCommand: {
        int32_t row = 0;
        if (!ReadRecord(message, &row)) {
            malformed();
            return;
        }
        const bool wentThrough = _nx->InitiateMap(row, 0, &result);
        // LogCommandResult stands first so that the result is logged even when the call did not go
        // through.
        if (LogCommandResult(result, name.constData()) && wentThrough)
            emit MapInitiated();
        return;
    }
    case AnnounceCommand:
        Announce(name.constData(), true);
        return;
    case ClearErrorCommand:
        _nx->ClearError(&result);
        LogCommandResult(result, name.constData());
        return;
    case ClearNVRAMCommand:
        _nx->ClearNVRAM(&result);
        if (LogCommandResult(result, name.constData())) {
            emit NVRSampleRead1(false);
            emit NVRSampleRead2(false);
        }
        return;
    case SetMemoryChannelValueCommand: {
        HwLink::MemChannelArgs args{};
        if (!ReadRecord(message, &args)) {
            malformed();
            return;
        }
        _nx->SetMemoryChannelValue(args, &result);
        LogCommandResult(result, name.constData());
        return;
    }
    case UploadFPGAFirmwareCommand:
    case UploadOSFirmwareCommand:
    case UploadRealtimeApplicationCommand:
    case UploadMasterFirmwareCommand:
    case UploadSecondaryFPGAFirmwareCommand:
    case UploadMapFromFileCommand:
    case ConfigureXMLCheckedCommand:
    case ConfigureXMLCommand:
    case ReadNVRAMSampleCommand:
    case ReadNVRAMAllCommand: {
        // The path as QueuePathCommand stored it: its terminator follows.
        const char* data = reinterpret_cast<const char*>(message->GetData());
        const uint32_t length = message->GetDataLength();
        // This is the one path command that may come without a path; for the others an empty
        // payload is malformed.
        if (command == ReadNVRAMSampleCommand && length == 0) {
            ReadNVRAMSample("");
            return;
        }
        // The length is tested before data[length] is read. The strnlen comparison then refuses a
        // payload with a zero byte inside, which would reach the methods below as a shorter path.
        if (length == 0 || length > uint32_t(kMaxPathBytes) || data[length] != '\0' ||
            strnlen(data, length) != length) {
            malformed();
            return;
        }
        switch (command) {
        case UploadFPGAFirmwareCommand:
            UploadFPGAFirmware(data);
            break;
        case UploadOSFirmwareCommand:
            UploadOSFirmware(data);
            break;
        case UploadRealtimeApplicationCommand:
            UploadRealtimeApplication(data);
            break;
        case UploadMasterFirmwareCommand:
            UploadMasterFirmware(data);
            break;
        case UploadSecondaryFPGAFirmwareCommand:
            UploadSecondaryFPGAFirmware(data);
            break;
        case UploadMapFromFileCommand:
            UploadMapFromFile(data);
            break;
        case ConfigureXMLCheckedCommand:
            ConfigureXML(data, true);
            break;
        case ConfigureXMLCommand:
            ConfigureXML(data, false);
            break;
        case ReadNVRAMSampleCommand:
            ReadNVRAMSample(data);
            break;
        // ReadNVRAMAllCommand is what remains here. A command added to the outer case list without
        // its own case in this switch would end up in this branch.
        default:
            ReadNVRAMAll(data);
            break;
        }
        return;
    }
    case UploadMapCommand: {
        HwLink::RTMap map{};
        if (!ReadRecord(message, &map)) {
            malformed();
            return;
        }
        // The upload frees the values; the message must not again.
        message->SetCommand(0);
        UploadMap(&map);
        return;
    }
    default:
        // 128, 138 to 143, 151, 152 and above 157: nothing.
        return;
    }
}

// ---- device information (GUI thread) ----

void VRXDeviceNXManager::ProcessDeviceInformation(const QString& text)
{
    NXDeviceInformation::Wanted wanted;
    wanted.device = {DeviceIPAddress().toString(), QString::fromLatin1(_nx->serialNumber())};
    NXDeviceInformation::Identity parent;
    // A device behind a controller is identified by the controller's address and serial number
    // plus its own loop number and address. wanted.parent points to the local variable above,
    // which must outlive the call of Read.
    if (HwLink::VRXDeviceNX* controller = _nx->parentController()) {
        parent = {QHostAddress(ntohl(controller->IPAddress())).toString(),
                  QString::fromLatin1(controller->serialNumber())};
        wanted.parent = &parent;
        wanted.loop = _nx->loopNumber();
        wanted.address = _nx->address();
    }
    const NXDeviceInformation info = NXDeviceInformation::Read(text, wanted);
    // Nothing on the page changes unless this device was found in the text. Information meant for
    // another device is passed over without a log line.
    switch (info.outcome) {
    case NXDeviceInformation::Outcome::Found:
        break;
    case NXDeviceInformation::Outcome::Malformed:
        LogLine(info.error.toHtmlEscaped());
        return;
    case NXDeviceInformation::Outcome::Refused:
        LogLine(Red(tr("Device information refused: it declares a document type.")));
        return;
    case NXDeviceInformation::Outcome::NotForThisDevice:
        return;
    }

    Ui::PropertiesPageNX* form = _propertiesForm;
    form->IPAddressLabel->setText(QHostAddress(info.ip).toString());
    if (info.ipMode == QLatin1String("DHCPv4"))
        form->IPModeLabel->setText(QStringLiteral("DHCPv4"));
    else if (info.ipMode == QLatin1String("StaticIPv4"))
        form->IPModeLabel->setText(tr("Static IPv4"));
    else
        LogLine(tr("Got invalid IP mode."));
    form->SerialNumberLabel->setText(info.serial);
    // Without a baseboard serial number both the caption and the value are greyed out.
    const bool baseboard = !info.baseboardSerial.isEmpty();
    if (baseboard)
        form->BBSNLabel->setText(info.baseboardSerial);
    form->_bbsnLabel->setEnabled(baseboard);
    form->BBSNLabel->setEnabled(baseboard);
    if (!info.mac.isEmpty())
        form->MACAddessLabel->setText(info.mac);
    for (const NXDeviceInformation::Firmware& image : info.firmware) {
        // These stay null where the form has no matching label: FPGA images have no time stamp
        // label. A type other than "os", "rtp" and "fpga" is shown as the secondary FPGA.
        QLabel* version = nullptr;
        QLabel* stamp = nullptr;
        if (image.type == QLatin1String("os")) {
            version = form->OSFirmwareVersionLabel;
            stamp = form->OSFirmwareTimestampLabel;
        } else if (image.type == QLatin1String("rtp")) {
            version = form->RTPVersionLabel;
            stamp = form->RTPTimestampLabel;
        } else if (image.type == QLatin1String("fpga")) {
            version = form->FPGAVersionLabel;
        } else {
            version = form->SecondaryFPGAVersionLabel;
        }
        version->setText(image.version);
        if (stamp) {
            stamp->setText(NXDeviceInformation::TimestampText(image.timestamp));
            // A time stamp of 0 means there is none, so its label is greyed out.
            stamp->setEnabled(image.timestamp != 0);
        }
    }
    if (!info.hardwareRevision.isEmpty())
        form->HardwareRevisionLabel->setText(info.hardwareRevision);
    form->CombinedVersionLabel->setText(QStringLiteral("%1.%2.%3.%4")
                                            .arg(info.combinedVersion[0])
                                            .arg(info.combinedVersion[1])
                                            .arg(info.combinedVersion[2])
                                            .arg(info.combinedVersion[3]));
    // Comes last, so the labels are up to date even if the configuration cannot be parsed or an
    // upload holds the mutex.
    TakeRTConfiguration(info.document);
}

} // namespace Tracebench
