#include "boards/VRXBoard.h"

#include "boards/VRXBoardModels.h"
#include "boards/VRXByteOrder.h"
#include "boards/VRXDecimalText.h"
#include "boards/VRXMessageCompletion.h"
#include "core/VRXApplication.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "platform/XMLNode.h"
#include "system/VRXChannel.h"
#include "system/VRXSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace HwLink {

namespace {

struct BytePayload {
    uint8_t bytes[2];
    explicit BytePayload(uint8_t value) : bytes{value, 0} {}
};

struct ShortPayload {
    uint8_t bytes[2];
    explicit ShortPayload(uint16_t value) : bytes{uint8_t(value), uint8_t(value >> 8)} {}
};

struct WordPayload {
    uint8_t bytes[4];
    explicit WordPayload(uint32_t value) { PutLE32(bytes, value); }
};

struct TwoWordPayload {
    uint8_t bytes[8];
    TwoWordPayload(uint32_t first, uint32_t second)
    {
        PutLE32(bytes, first);
        PutLE32(bytes + 4, second);
    }
};

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Takes the child of that name, or adds it.
XMLNode ChildOf(XMLNode parent, const char* name)
{
    XMLNode child = parent.getChildNode(name);
    return child.isEmpty() ? parent.addChild(name) : child;
}

void WriteVersion(XMLNode& parent, const char* type, const std::string& text)
{
    XMLNode entry = parent.getChildNodeWithAttribute("firmware", "type", type);
    if (entry.isEmpty()) {
        entry = parent.addChild("firmware");
        entry.addAttribute("type", type);
    }
    XMLNode version = ChildOf(entry, "version");
    if (!version.getText())
        version.addText(text.c_str());
}

VRXSystem::CreatedDevice CreateBoardOfElement(const XMLNode& node, VRXHardware* parent,
                                              std::string* error)
{
    VRXSystem::CreatedDevice made;
    made.hardware = VRXBoard::CreateBoardFromXML(node, parent, error);
    return made;
}

const bool registeredWithTheSystem =
    (VRXSystem::RegisterDeviceFactory(VRXSystem::BOARD_KIND, &CreateBoardOfElement), true);

} // namespace

VRXBoard::VRXBoard(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent,
                   unsigned numberOfSubDevices)
    : VRXHardware(name, type, numberOfSubDevices, parent), _address(address)
{
    (void)registeredWithTheSystem;
    std::memset(&_systemConfiguration, 0, sizeof _systemConfiguration);
}

VRXBoard::~VRXBoard()
{
    Shutdown();
    if (_simulator && _simulatorDeleter)
        _simulatorDeleter(_simulator);
    _simulator = nullptr;
}

// --- factories --------------------------------------------------------------

VRXHardware* VRXBoard::CreateBoardFromXML(const XMLNode& element, VRXHardware* loop,
                                          std::string* error)
{
    const char* type = element.getAttribute("type");
    const char* name = element.getAttribute("name");
    const char* addressText = element.getAttribute("address");
    if (!type || !name || !addressText) {
        SetError(error, std::string("a \"board\" element needs \"type\", \"name\" and \"address\""));
        return nullptr;
    }
    const VRXBoardModels::Row* row = VRXBoardModels::RowOf(type);
    if (!row) {
        // Not a board model: an NX device that sits on the loop.
        VRXSystem::CreatedDevice made =
            VRXSystem::CreateDevice(VRXSystem::DEVICE_NX_KIND, element, loop, error);
        return made.hardware;
    }
    unsigned long address = 0;
    if (!ParseDecimalText(addressText, ~0ul, &address)) {
        SetError(error, std::string("board \"") + name + "\": \"address\" \"" + addressText +
                            "\" is not a decimal number");
        return nullptr;
    }
    const VRXBoardModels::Model model = VRXBoardModels::GetModel(row->type);
    if (!model.create) {
        SetError(error, std::string("board \"") + name + "\": no " + row->xmlType +
                            " board model is available");
        return nullptr;
    }
    std::unique_ptr<VRXBoard> board(model.create(name, uint8_t(address & 0xFF), loop));
    if (!board) {
        SetError(error, std::string("board \"") + name + "\" could not be created");
        return nullptr;
    }
    if (model.readAttributes)
        model.readAttributes(board.get(), element);
    board->AttachSimulator();
    // The model's wire parser reports a bad channel by throwing: the board
    // is freed on the way out.
    VRXChannel::CreateChannelFromXml(board.get(), element);
    return board.release();
}

VRXHardware* VRXBoard::CreateBoardFromDeviceID(const DeviceID& id, VRXHardware* parent)
{
    if (id.type == U508_BOARD)
        return nullptr;
    const VRXBoardModels::Row* row = VRXBoardModels::RowOf(id.type);
    if (!row) {
        if (id.type >= Q45_BOARD && id.type <= J31_BOARD)
            return nullptr;
        VRXBoardModels::DeviceIDFallback fallback = VRXBoardModels::GetDeviceIDFallback();
        return fallback ? fallback(id, parent) : nullptr;
    }
    const VRXBoardModels::Model model = VRXBoardModels::GetModel(row->type);
    if (!model.create)
        return nullptr;
    char name[kGeneratedNameLength + 1];
    std::snprintf(name, sizeof name, "%s_%u", row->xmlType, unsigned(uint8_t(id.address)));
    return model.create(name, uint8_t(id.address), parent);
}

VRXHardware* VRXBoard::CreateBoardFromIdentity(const VRX_BoardIdentity& identity,
                                               VRXHardware* parent)
{
    const DeviceID id{identity.deviceType(), 0, identity.address};
    return CreateBoardFromDeviceID(id, parent);
}

void VRXBoard::AttachSimulator()
{
    VRXHardware* loop = parent();
    VRXHardware* carrier = loop ? loop->parent() : nullptr;
    if (!carrier || !carrier->isThisDevice())
        return;
    const VRXBoardModels::Simulator simulator = VRXBoardModels::GetSimulator(deviceType());
    if (!simulator.create)
        return;
    _simulator = simulator.create(this);
    _simulatorDeleter = _simulator ? simulator.destroy : nullptr;
}

// --- life cycle and the board thread ---------------------------------------

namespace {

// Milliseconds of a monotonic clock in 32 bits; differences stay right
// across the wrap.
uint32_t NowMs()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Fallback wait of an idle board thread: it is woken by every in-message
// that comes through ProcessInMessage and every setting that needs it, so
// this only bounds the wait for one queued some other way.
constexpr unsigned IDLE_WAIT_MS = 10000;
constexpr unsigned COLLECTION_LOOK_MS = 50;

} // namespace

std::atomic<unsigned> VRXBoard::dataAvailableDebounceMs{200};

void VRXBoard::WakeBoardThread()
{
    {
        std::lock_guard<std::mutex> guard(_wakeLock);
        _wakeRequested = true;
    }
    _wakeCondition.notify_all();
}

bool VRXBoard::BoardThreadRuns() const
{
    return _messagingActive.load() && !_boardThreadStopping.load();
}

void VRXBoard::MessagingLoop()
{
    _lastDataAvailableMs.store(NowMs());
    _thread1InLoop.store(true);
    bool first = true;
    while (BoardThreadRuns()) {
        ProcessMessageQueue();
        ProcessAutoRecover(first);
        first = false;
        ProcessBufferedCollection();
        if (hasDeviceActions())
            ProcessDeviceActions();
        ProcessTransfer();
        WaitForWork();
    }
    _thread1InLoop.store(false);
}

bool VRXBoard::ProcessMessageQueue()
{
    VRXLoopInMessage* message = DequeueInMessage();
    if (!message)
        return false;
    DoProcessInMessage(message);
    return true;
}

// Sleeps until something is due: an in-message, a wake-up, or the nearest
// timed step. A board with nothing timed only waits.
void VRXBoard::WaitForWork()
{
    unsigned waitMs = IDLE_WAIT_MS;
    if (_transferState.load() == TRANSFER_RUNNING)
        waitMs = 1;
    if (_recoveryEnabled.load()) {
        std::lock_guard<std::mutex> guard(_recoveryLock);
        const uint32_t elapsed = _recoveryTimer.GetElapsedTimeMs();
        waitMs = std::min(waitMs, elapsed >= _recoveryPeriodMs ? 1u : unsigned(_recoveryPeriodMs - elapsed) + 1);
    }
    if (hasDeviceActions())
        waitMs = std::min(waitMs, std::max(1u, DeviceActionsWaitMs()));
    if (_bufferedMode.load() && _collectionArmed.load()) {
        // An armed collection also looks at the user queue now and then.
        waitMs = std::min(waitMs, COLLECTION_LOOK_MS);
        std::lock_guard<std::recursive_mutex> guard(_collectionLock);
        const uint32_t elapsed = NowMs() - _collection.startMs;
        waitMs = std::min(waitMs, elapsed >= _collection.timeoutMs ? 1u : unsigned(_collection.timeoutMs - elapsed) + 1);
    }
    std::unique_lock<std::mutex> lock(_wakeLock);
    _wakeCondition.wait_for(lock, std::chrono::milliseconds(waitMs), [this] {
        return _wakeRequested || !BoardThreadRuns() || InMessageAvailable();
    });
    _wakeRequested = false;
}

unsigned VRXBoard::DeviceActionsWaitMs()
{
    return 1;
}

bool VRXBoard::StartUp()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    if (_running.load())
        return true;
    // A thread left from a failed start goes first: never two threads.
    StopBoardThread();
    _boardThreadStopping.store(false);
    _thread1InLoop.store(false);
    _messagingActive.store(true);
    _thread1 = std::thread(&VRXHardware::RunMessagingLoop, this);
    while (!_thread1InLoop.load() && _thread1.joinable())
        std::this_thread::sleep_for(sleepMillisecond);

    VRXHardware* loop = parent();
    const bool thisDevice =
        loop && (loop->isThisDevice() || (loop->parent() && loop->parent()->isThisDevice()));
    if (thisDevice) {
        // The simulated side answers at once; a real board's page asks itself.
        const bool queued = Connect(VRX_PRIORITY_HIGH, nullptr) &&
                            GetConfigurationSystem(VRX_PRIORITY_HIGH, nullptr) &&
                            GetConfiguration(VRX_PRIORITY_HIGH, nullptr) &&
                            GetValue(VRX_PRIORITY_HIGH, nullptr) &&
                            GetCalibrations(VRX_PRIORITY_HIGH, nullptr) &&
                            GetOutput(VRX_PRIORITY_HIGH, nullptr);
        if (!queued) {
            StopBoardThread();
            return false;
        }
    }
    _running.store(true);
    return true;
}

void VRXBoard::StopBoardThread()
{
    _boardThreadStopping.store(true);
    WakeBoardThread();
    StopThreads();
}

bool VRXBoard::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    _boardThreadStopping.store(true);
    WakeBoardThread();
    const bool result = VRXHardware::Shutdown();
    // Nobody answers the chain any more: the board and the process take
    // uploads again.
    FinishUpload(VRX_TIMEOUT, "The board was stopped during the upload.", nullptr);
    return result;
}

bool VRXBoard::ProcessInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return false;
    const bool queued = EnqueueInMessage(message);
    WakeBoardThread();
    return queued;
}

// --- recovery ---------------------------------------------------------------

void VRXBoard::SetAutoRecover(bool enabled, unsigned long periodMs)
{
    {
        std::lock_guard<std::mutex> guard(_recoveryLock);
        _recoveryPeriodMs = uint32_t(periodMs);
        _recoveryTimer.ResetTimerExpiration(uint32_t(periodMs));
        _recoveryTimer.ResetTimer();
        _recoveryEnabled.store(enabled);
    }
    WakeBoardThread();
}

void VRXBoard::ProcessAutoRecover(bool force)
{
    {
        std::lock_guard<std::mutex> guard(_recoveryLock);
        if (!force && (!_recoveryEnabled.load() || !_recoveryTimer.CheckTimerExpired()))
            return;
    }
    if (_recoveryStep == 1) {
        SendPresetParameters();
        Initiate(0u, VRX_PRIORITY_NORMAL, nullptr);
        _recoveryStep = 0;
    }
    if (!isConnected()) {
        SendPresetParameters();
        Connect(VRX_PRIORITY_NORMAL, nullptr);
        _recoveryStep = 1;
    }
    std::lock_guard<std::mutex> guard(_recoveryLock);
    _recoveryTimer.ResetTimer();
}

// --- routing ----------------------------------------------------------------

bool VRXBoard::ProcessOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return false;
    if (GetCriticalLock()) {
        RefuseOutMessage(message, VRX_BUSY);
        return false;
    }
    VRXHardware* loop = parent();
    if (!loop) {
        RefuseOutMessage(message, VRX_CLIENT_NOT_INITIALISED);
        return false;
    }
    return loop->ProcessOutMessage(message);
}


void VRXBoard::ProcessCriticalOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return;
    if (VRXHardware* loop = parent())
        loop->ProcessOutMessage(message);
    else
        RefuseOutMessage(message, VRX_CLIENT_NOT_INITIALISED);
}

VRXLoopOutMessage* VRXBoard::GetLoopOutMessage(VRXHardware* source, uint8_t address,
                                               uint8_t command, const char* name,
                                               const void* payload, uint32_t length,
                                               VRXMessageType type, VRXMessagePriority priority)
{
    VRXHardware* loop = parent();
    return loop ? loop->GetLoopOutMessage(source, address, command, name, payload, length, type,
                                          priority)
                : nullptr;
}

VRX_Error VRXBoard::dataByType(DeviceData*, unsigned*)
{
    return VRX_NOT_SUPPORTED;
}

VRX_Error VRXBoard::returnDataByType(DeviceData*)
{
    return VRX_NOT_SUPPORTED;
}

bool VRXBoard::dataTypeChanged(VRX_DataTypes)
{
    return false;
}

bool VRXBoard::ResponseExpected(VRXLoopOutMessage* message)
{
    return !(message && message->GetCommand() == SYSTEM_COMM_ECHO);
}

// --- identity ---------------------------------------------------------------

DeviceID VRXBoard::deviceID()
{
    DeviceID id{deviceType(), 0, _address};
    VRXHardware* loop = parent();
    if (loop && loop->deviceType() == LOOP_9BIT_TYPE)
        id.loop = loop->deviceID().loop;
    return id;
}

bool VRXBoard::operator==(const DeviceID& id) const
{
    if (id.type != deviceType() || id.address != int32_t(_address))
        return false;
    if (id.loop == 0)
        return true;
    VRXHardware* loop = parent();
    return loop && loop->deviceType() == LOOP_9BIT_TYPE && loop->deviceID().loop == id.loop;
}

uint32_t VRXBoard::UpdateSourceAddress() const
{
    VRXHardware* loop = parent();
    auto* carrier = dynamic_cast<IUpdateDelivery*>(loop ? loop->parent() : nullptr);
    return carrier ? carrier->UpdateSourceAddress() : 0;
}

bool VRXBoard::GetConnectRecord(VRX_BoardConnect* record) const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    if (!_connect)
        return false;
    if (record)
        *record = *_connect;
    return true;
}

VRXBoard::VRX_BoardSystemConfiguration VRXBoard::GetSystemConfiguration() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _systemConfiguration;
}

void VRXBoard::toXML(XMLNode* node, int depth) const
{
    if (!node || node->isEmpty())
        return;
    node->updateAttribute("name", deviceName());
    node->updateAttribute("address", std::to_string(unsigned(_address)).c_str());

    VRX_BoardConnect connect{};
    bool connected = false;
    char serial[sizeof _systemConfiguration.serialNumber + 1];
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        const size_t length =
            strnlen(_systemConfiguration.serialNumber, sizeof _systemConfiguration.serialNumber);
        for (size_t i = 0; i < length; ++i) {
            // The board's bytes go into an XML attribute: keep the file
            // readable whatever a board reports.
            const char c = _systemConfiguration.serialNumber[i];
            serial[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        serial[length] = '\0';
        if (_connect) {
            connect = *_connect;
            connected = true;
        }
    }
    node->updateAttribute("sn", serial);
    if (const VRXBoardModels::Row* row = VRXBoardModels::RowOf(deviceType()))
        node->updateAttribute("type", row->xmlType);

    if (!connected || unsigned(depth) <= 3)
        return;
    XMLNode versions = ChildOf(*node, "versions");
    XMLNode firmware = ChildOf(versions, "firmware");
    WriteVersion(firmware, "pic",
                 std::to_string(connect.firmwareMajor()) + "." + std::to_string(connect.firmwareMinor()) +
                     "." + std::to_string(connect.firmwareRevision()));
    WriteVersion(firmware, "fpga",
                 std::to_string(connect.fpgaMajor()) + "." + std::to_string(connect.fpgaMinor()) + "." +
                     std::to_string(connect.fpgaThird()));
    XMLNode hardware = ChildOf(ChildOf(versions, "hardware"), "hardware");
    XMLNode hardwareVersion = ChildOf(hardware, "version");
    if (!hardwareVersion.getText())
        hardwareVersion.addText(std::to_string(connect.hardwareVersion()).c_str());

    const std::vector<VRXChannel*> channels = GetChannels();
    if (!channels.empty() && node->getChildNode("channels").isEmpty()) {
        XMLNode list = node->addChild("channels");
        for (VRXChannel* channel : channels) {
            if (channel)
                list.addChild(channel->GetXMLRepresentation());
        }
    }
}

// --- board operations -------------------------------------------------------


VRXLoopOutMessage* VRXBoard::GetDeviceIOMessage(VRXMessagePriority priority)
{
    VRXLoopOutMessage* message = GetLoopOutMessage(this, _address, SEND_IO, "SENDIO", emptyArg,
                                                   sizeof emptyArg, VRX_GENERIC_BOARD_MESSAGE,
                                                   priority);
    if (message)
        message->SetAlwaysProcess(true);
    return message;
}

bool VRXBoard::GetCalibrations(VRX_Return* result)
{
    return GetCalibration(0, result);
}

bool VRXBoard::GetCalibrations(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return GetCalibration(0, priority, callback);
}

bool VRXBoard::GetData(VRX_Return* result)
{
    if (!result)
        return false;
    VRXLoopOutMessage* message = GetDeviceIOMessage(VRX_PRIORITY_HIGH);
    if (!message)
        return false;
    message->SetUserReturn(result);
    return ProcessSynchronousMessage(message);
}

bool VRXBoard::GetData(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    VRXLoopOutMessage* message = GetDeviceIOMessage(priority);
    if (!message)
        return false;
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXBoard::SendPresetParameters()
{
    return true;
}

bool VRXBoard::SendPresetParameters(VRX_Return*)
{
    return true;
}

VRXVersionState VRXBoard::VerifyBoardVersion()
{
    return VerifyBoardVersion(deviceType());
}

VRXVersionState VRXBoard::VerifyBoardVersion(int32_t key)
{
    VRX_BoardConnect connect{};
    if (!GetConnectRecord(&connect))
        return VRX_VERSION_NO_FILTER;
    char firmware[32];
    char fpga[32];
    std::snprintf(firmware, sizeof firmware, "%d.%d%c", connect.firmwareMajor(),
                  connect.firmwareMinor(), char(connect.firmwareRevision()));
    std::snprintf(fpga, sizeof fpga, "%d.%d.%d", connect.fpgaMajor(), connect.fpgaMinor(),
                  connect.fpgaThird());
    return VersionCompatibility::ValidVersion(key, firmware, fpga);
}

VRXLoopInMessage* VRXBoard::GetLoopInMessage()
{
    return nullptr;
}

bool VRXBoard::ProcessData(VRX_Return*, int)
{
    return false;
}

void VRXBoard::ProcessDeviceActions()
{
}

bool VRXBoard::hasDeviceActions()
{
    return false;
}

void VRXBoard::ProcessDeviceSpecificAsynchronousDataCollection()
{
}

// --- data available and the buffered transfer -------------------------------

void VRXBoard::SetBufferedMode(bool on)
{
    _bufferedMode.store(on);
    WakeBoardThread();
}

void VRXBoard::SetDataAvailable(bool available)
{
    if (!_bufferedMode.load()) {
        if (available)
            _boardFlags.fetch_or(BOARD_FLAG_DATA_AVAILABLE);
        else
            _boardFlags.fetch_and(uint8_t(~BOARD_FLAG_DATA_AVAILABLE));
        return;
    }
    const uint32_t now = NowMs();
    if (now - _lastDataAvailableMs.load() < dataAvailableDebounceMs.load())
        return;
    _lastDataAvailableMs.store(now);
    int idle = TRANSFER_IDLE;
    if (available && _transferState.compare_exchange_strong(idle, TRANSFER_STATISTICS)) {
        if (!GetDatabaseStatistics(VRX_PRIORITY_HIGH, nullptr))
            _transferState.store(TRANSFER_IDLE);
    }
}

bool VRXBoard::GetDataAvailable()
{
    if (_bufferedMode.load())
        return _database.GetUserQueueCount() > 0;
    return _boardFlags.load() & BOARD_FLAG_DATA_AVAILABLE;
}

void VRXBoard::ProcessDatabasePacket(const void* data, unsigned length)
{
    _database.ProcessMessage(data, length);
}

void VRXBoard::ResetBufferedTransfer()
{
    _database.InitializeTransfer();
    _transferState.store(TRANSFER_IDLE);
    _database.ClearUserQueue();
}

void VRXBoard::ProcessDatabaseStatisticsReply(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    DatabaseStatistics statistics;
    const bool requested = _transferState.load() == TRANSFER_STATISTICS;
    const bool whole = message->GetErrorCode() == VRX_SUCCESS && data.data &&
                       data.length == sizeof statistics;
    if (whole)
        std::memcpy(&statistics, data.data, sizeof statistics);
    // A transfer needs entries on the board and an entry size to take them in.
    if (!requested || !whole || statistics.entriesAvailable == 0 ||
        _database.GetEntriesPerPacket() == 0) {
        _transferState.store(TRANSFER_IDLE);
        return;
    }
    _database.SetDatabaseStatistics(&statistics);
    _database.SetStarted();
    _segmentRequests = 0;
    _lastTransferError.store(VRX_SUCCESS);
    RequestSegment();
    _transferState.store(TRANSFER_RUNNING);
}

void VRXBoard::RequestSegment()
{
    const unsigned most = _database.GetEntriesPerPacket() * VRXDatabase::SEGMENT_PACKETS;
    ++_segmentRequests;
    GetDatabase(_database.GetIndex(), std::min(_database.GetRemainingEntries(), most),
                VRX_PRIORITY_HIGH, nullptr);
    _database.ResetTimer();
}

void VRXBoard::RetrySegment()
{
    if (_segmentRequests >= VRXDatabase::GetMaxSegmentRequests()) {
        EndTransfer(VRX_TIMEOUT);
        return;
    }
    RequestSegment();
}

void VRXBoard::ProcessTransfer()
{
    if (_transferState.load() != TRANSFER_RUNNING)
        return;
    switch (_database.GetState()) {
    case DATABASE_RECEIVING: {
        int packets = 0, entries = 0;
        if (_database.GetSegmentFinished(&packets, &entries)) {
            if (packets == 0) {
                // The packets held fewer entries than the board announced.
                EndTransfer(VRX_LENGTH_ERROR);
                return;
            }
            _database.IncrementIndex(unsigned(entries));
            _database.IncrementBasePacketIndex(unsigned(packets));
            _segmentRequests = 0;
            if (!_database.EntriesNeeded())
                EndTransfer(VRX_SUCCESS);
            else
                RequestSegment();
        } else if (_database.GetTimerExpired()) {
            RetrySegment();
        }
        break;
    }
    case DATABASE_STARTED:
        if (_database.GetTimerExpired())
            RetrySegment();
        break;
    default:
        break;
    }
}

// Hands over what arrived in finished segments and tells the board how far
// it was read, so a transfer given up loses nothing: the rest comes with the
// next one.
void VRXBoard::EndTransfer(VRX_Error code)
{
    const unsigned index = _database.GetIndex();
    _database.SetComplete();
    if (index > 0 || code == VRX_SUCCESS)
        SetDatabasePointer(index, VRX_PRIORITY_HIGH, nullptr);
    _database.QueueReceivedEntries();
    if (code != VRX_SUCCESS) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s: buffered transfer ended with %d after %u of %u entries (%u requests "
                      "of the missing segment)",
                      deviceName(), int(code), index, _database.GetDatabaseStatistics()->entriesAvailable,
                      _segmentRequests);
        FlagEvent(text);
    }
    _lastTransferError.store(code);
    _database.InitializeTransfer();
    _transferState.store(TRANSFER_IDLE);
    // A collection waiting for these entries is looked at in the next pass.
    WakeBoardThread();
}

// --- buffered collection ------------------------------------------------------

bool VRXBoard::GetData(unsigned count, VRXMessagePriority, VRXCompletionFunction callback)
{
    if (!_bufferedMode.load())
        return false;
    {
        std::lock_guard<std::recursive_mutex> guard(_collectionLock);
        if (_collectionArmed.load())
            return false;
        _collection.requested = count;
        _collection.aborted = false;
        _collection.timeoutMs = _collectionTimeoutMs;
        _collection.callback = callback;
        _collection.startMs = NowMs();
        _collectionArmed.store(true);
    }
    WakeBoardThread();
    return true;
}

bool VRXBoard::GetDataAbort(VRXCompletionFunction)
{
    {
        std::lock_guard<std::recursive_mutex> guard(_collectionLock);
        if (!_collectionArmed.load() || _collection.aborted)
            return false;
        _collection.aborted = true;
    }
    WakeBoardThread();
    return true;
}

void VRXBoard::ProcessBufferedCollection()
{
    if (!_bufferedMode.load() || !_collectionArmed.load())
        return;
    std::lock_guard<std::recursive_mutex> guard(_collectionLock);
    if (!_collectionArmed.load())
        return;
    const unsigned queued = _database.GetUserQueueCount();
    if (!_collection.aborted && queued < _collection.requested &&
        NowMs() - _collection.startMs <= _collection.timeoutMs)
        return;
    _collection.requested = std::min(_collection.requested, queued);
    ProcessDeviceSpecificAsynchronousDataCollection();
    _collectionArmed.store(false);
}

bool VRXBoard::GetData(VRX_Return* result, unsigned count)
{
    if (!result)
        return false;
    for (int poll = 0; _database.GetUserQueueCount() == 0; ++poll) {
        if (poll >= 100) {
            *result = VRX_Return(VRX_TIMEOUT, VRX_NO_DATA_TYPE, nullptr, this);
            return false;
        }
        std::this_thread::sleep_for(sleepMillisecond);
    }
    DeviceData* entry = static_cast<DeviceData*>(result->data);
    void* buffer = entry ? entry->record : nullptr;
    if (!buffer) {
        result->error = VRX_NOT_SERVICEABLE;
        return false;
    }
    const unsigned moved = _database.RemoveFromUserQueue(count, buffer);
    ProcessData(result, int(moved));
    return true;
}

// --- firmware upload ----------------------------------------------------------

static_assert(VRXBoard::uploadPacketSize == VRXBoardUpload::APPLICATION_BLOCK_SIZE &&
                  VRXBoard::FPGA_uploadPacketSize == VRXBoardUpload::FPGA_BLOCK_SIZE,
              "upload block sizes");

namespace {

const char* UploadLabel(uint8_t command)
{
    switch (command) {
    case VRXBoardUpload::RESET_NO_BOOT: return "RESETNOBOOT";
    case VRXBoardUpload::DL_START: return "DLSTART";
    case VRXBoardUpload::DL_DATA: return "DLDATA";
    case VRXBoardUpload::DL_END: return "DLEND";
    case VRXBoardUpload::FPGA_ERASE: return "FPGAERASE";
    case VRXBoardUpload::DL_FPGA_DATA: return "DLFPGADATA";
    case VRXBoardUpload::UL_FPGA_DATA: return "ULFPGADATA";
    default: return "";
    }
}

} // namespace

void VRXBoard::ForgetConnectRecord()
{
    std::lock_guard<std::mutex> guard(_recordLock);
    _connect.reset();
}

VRX_Error VRXBoard::FilterHexFile(const char* path, std::ifstream& stream)
{
    if (stream.is_open())
        stream.close();
    if (path)
        stream.open(path, std::ios::in | std::ios::binary);
    if (!path || !stream.is_open())
        return VRX_FILE_ERROR;
    VRXBoardUpload::Header header;
    const VRX_Error code = VRXBoardUpload::CheckHeader(stream, deviceType(), &header);
    if (code == VRX_SUCCESS) {
        std::lock_guard<std::mutex> guard(_uploadLock);
        _upload.SetVersions(uint8_t(header.major), uint8_t(header.minor));
    }
    return code;
}

VRX_Error VRXBoard::UploadApplication(const char* path, VRXMessagePriority,
                                      VRXCompletionFunction callback)
{
    return StartUpload(VRXBoardUpload::APPLICATION, path, callback);
}

VRX_Error VRXBoard::UploadFPGA(const char* path, VRXMessagePriority, VRXCompletionFunction callback)
{
    return StartUpload(VRXBoardUpload::FPGA, path, callback);
}

bool VRXBoard::UploadRunning() const
{
    std::lock_guard<std::mutex> guard(_uploadLock);
    return _upload.Active();
}

void VRXBoard::LogUpload(const char* what, VRX_Error code, const std::string& why) const
{
    char text[400];
    std::snprintf(text, sizeof text, "%s: %s (%d)%s%s", deviceName(), what, int(code),
                  why.empty() ? "" : ": ", why.c_str());
    FlagEvent(text);
}

VRX_Error VRXBoard::StartUpload(VRXBoardUpload::Kind kind, const char* path,
                                VRXCompletionFunction callback)
{
    const char* what = kind == VRXBoardUpload::FPGA ? "FPGA upload refused" : "application upload refused";
    if (!AcquireCriticalLock()) {
        LogUpload(what, VRX_BUSY, "an upload to this board runs");
        return VRX_BUSY;
    }
    if (!VRXBoardUpload::TryAcquireProcessLock()) {
        ReleaseCriticalLock();
        LogUpload(what, VRX_BUSY, "another board upload runs");
        return VRX_BUSY;
    }
    std::string why;
    VRXBoardUpload::Step first;
    {
        std::lock_guard<std::mutex> guard(_uploadLock);
        const VRX_Error code = _upload.Prepare(kind, path, deviceType(), &why);
        if (code != VRX_SUCCESS) {
            VRXBoardUpload::ReleaseProcessLock();
            ReleaseCriticalLock();
            LogUpload(what, code, why);
            return code;
        }
        first = _upload.Begin();
        _uploadCallback = callback;
    }
    if (!SendUploadStep(first)) {
        FinishUpload(VRX_TIMEOUT, VRXBoardUpload::START_ERROR_TEXT, nullptr);
        return VRX_TIMEOUT;
    }
    return VRX_SUCCESS;
}

bool VRXBoard::SendUploadStep(const VRXBoardUpload::Step& step)
{
    if (step.waitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(step.waitMs));
    VRXLoopOutMessage* message =
        GetLoopOutMessage(this, _address, step.command, UploadLabel(step.command), step.payload.data(),
                          uint32_t(step.payload.size()), VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
    if (!message)
        return false;
    message->SetAlwaysProcess(true);
    {
        std::lock_guard<std::mutex> guard(_uploadLock);
        message->SetCallback(_uploadCallback);
    }
    VRXHardware* loop = parent();
    // The upload's own messages pass the critical lock it holds.
    return loop && loop->ProcessOutMessage(message);
}

void VRXBoard::UploadManager(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    const VRXLoopMessage::Message data = message->GetData();
    VRXBoardUpload::Step step;
    {
        std::lock_guard<std::mutex> guard(_uploadLock);
        step = _upload.OnReply(out ? out->GetCommand() : 0, message->GetErrorCode(),
                               message->GetErrorMessage(), data.data, data.length);
    }
    switch (step.action) {
    case VRXBoardUpload::Step::COMPLETE:
        CompleteReply(message);
        return;
    case VRXBoardUpload::Step::END:
        FinishUpload(step.code, step.text.c_str(), message);
        return;
    case VRXBoardUpload::Step::SEND:
        if (!SendUploadStep(step)) {
            // The refusal told the caller; the board takes commands again.
            FinishUpload(VRX_TIMEOUT, "The upload could not go on: its next command was refused.",
                         nullptr);
        }
        return;
    }
}

void VRXBoard::FinishUpload(VRX_Error code, const char* text, VRXLoopInMessage* message)
{
    {
        std::lock_guard<std::mutex> guard(_uploadLock);
        if (!_upload.Active()) {
            if (message)
                CompleteReply(message);
            return;
        }
        _upload.Clear();
        _uploadCallback = nullptr;
    }
    ReleaseCriticalLock();
    VRXBoardUpload::ReleaseProcessLock();
    if (code != VRX_SUCCESS)
        LogUpload("firmware upload failed", code, text ? text : "");
    if (message)
        message->ProcessCallback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, this, text ? text : ""), 0);
    // The versions are read anew with the next CONNECT.
    ForgetConnectRecord();
}

// --- fast-update lists ------------------------------------------------------

void VRXBoard::AddFastUpdateValueAvailableCallback(FastUpdateValueAvailableFunction function,
                                                   VRXChannel* channel, bool input)
{
    std::lock_guard<std::mutex> guard(_callbackLock);
    (input ? _inputCallbacks : _outputCallbacks).emplace_back(function, channel);
}

void VRXBoard::RemoveFastUpdateValueAvailableCallbacks(VRXChannel* channel)
{
    std::lock_guard<std::mutex> guard(_callbackLock);
    for (auto* list : {&_inputCallbacks, &_outputCallbacks}) {
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [channel](const std::pair<FastUpdateValueAvailableFunction,
                                                             VRXChannel*>& entry) {
                                       return entry.second == channel;
                                   }),
                    list->end());
    }
}

void VRXBoard::Notify(const std::vector<std::pair<FastUpdateValueAvailableFunction, VRXChannel*>>& list)
{
    for (const auto& entry : list) {
        if (entry.first)
            entry.first(entry.second);
    }
}

void VRXBoard::NotifyInputChannels()
{
    // Called under the lock: a channel that is being freed waits in
    // RemoveFastUpdateValueAvailableCallbacks until its handler returned.
    std::lock_guard<std::mutex> guard(_callbackLock);
    Notify(_inputCallbacks);
}

void VRXBoard::NotifyOutputChannels()
{
    std::lock_guard<std::mutex> guard(_callbackLock);
    Notify(_outputCallbacks);
}

// --- generic commands -------------------------------------------------------

bool VRXBoard::SendCommand(uint8_t command, const char* label, const void* payload,
                           uint32_t length, VRXMessageType type, VRXMessagePriority priority,
                           VRXCompletionFunction callback)
{
    VRXLoopOutMessage* message =
        GetLoopOutMessage(this, _address, command, label, payload, length, type, priority);
    if (!message)
        return false;
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXBoard::SendCommand(uint8_t command, const char* label, const void* payload,
                           uint32_t length, VRXMessageType type, VRX_Return* result)
{
    if (!result)
        return false;
    VRXLoopOutMessage* message = GetLoopOutMessage(this, _address, command, label, payload, length,
                                                   type, VRX_PRIORITY_HIGH);
    if (!message) {
        result->source = this;
        result->message = "The board is on no loop.";
        result->error = VRX_CLIENT_NOT_INITIALISED;
        return false;
    }
    message->SetUserReturn(result);
    return ProcessSynchronousMessage(message);
}

// Every generic command comes as a pair; the table of bytes, labels and
// payloads is written out once per pair below.
#define VRX_BOARD_COMMAND_PAIR(Declaration, Arguments, Command, Label, Payload)                   \
    bool VRXBoard::Declaration(Arguments VRXMessagePriority priority,                             \
                               VRXCompletionFunction callback)                                    \
    {                                                                                             \
        const auto payload = Payload;                                                             \
        return SendCommand(Command, Label, payload.bytes, sizeof payload.bytes,                   \
                           VRX_GENERIC_BOARD_MESSAGE, priority, callback);                        \
    }                                                                                             \
    bool VRXBoard::Declaration(Arguments VRX_Return* result)                                      \
    {                                                                                             \
        const auto payload = Payload;                                                             \
        return SendCommand(Command, Label, payload.bytes, sizeof payload.bytes,                   \
                           VRX_GENERIC_BOARD_MESSAGE, result);                                    \
    }

#define VRX_ARGS(...) __VA_ARGS__,
#define VRX_NO_ARGS

VRX_BOARD_COMMAND_PAIR(SetDatabaseBuffer, VRX_ARGS(unsigned size, bool enabled), SET_DATABASE_BUFFER,
                       "SetDatabaseBuffer", TwoWordPayload(size, enabled ? 1 : 0))
VRX_BOARD_COMMAND_PAIR(ChecksumASCII, VRX_ARGS(unsigned char mode), SYSTEM_COMM_CHECKSUM,
                       "SYSTEMCOMMCHECKSUM", BytePayload(mode))
VRX_BOARD_COMMAND_PAIR(Echo, VRX_ARGS(unsigned char mode), SYSTEM_COMM_ECHO, "SYSTEMCOMMECHO",
                       BytePayload(mode))
VRX_BOARD_COMMAND_PAIR(SetTerminalMode, VRX_ARGS(unsigned char mode), SYSTEM_COMM_TERMINAL,
                       "SYSTEMCOMMTERMINAL", BytePayload(mode))
VRX_BOARD_COMMAND_PAIR(SetTimeout, VRX_ARGS(unsigned char timeout), SYSTEM_COMM_TIMEOUT,
                       "SYSTEMCOMMTIMEOUT", BytePayload(timeout))
VRX_BOARD_COMMAND_PAIR(SetFrequency, VRX_ARGS(unsigned char frequency), SYSTEM_FREQUENCY,
                       "SYSTEMFREQUENCY", BytePayload(frequency))
VRX_BOARD_COMMAND_PAIR(SetPassword, VRX_ARGS(unsigned short value), SYSTEM_PASSWORD,
                       "SYSTEMPASSWORD", ShortPayload(value))
VRX_BOARD_COMMAND_PAIR(SetSafeOnTimeout, VRX_ARGS(unsigned char state), SYSTEM_SAFE_STATE,
                       "SYSTEMSAFESTATE", BytePayload(state))
VRX_BOARD_COMMAND_PAIR(Abort, VRX_NO_ARGS, ABORT, "ABORT", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(Initiate, VRX_ARGS(unsigned argument), INITIATE, "INITIATE",
                       WordPayload(argument))
VRX_BOARD_COMMAND_PAIR(SetTriggerPoints, VRX_ARGS(unsigned points), TRIGGER_POINTS,
                       "TRIGGERPOINTS", WordPayload(points))
VRX_BOARD_COMMAND_PAIR(SetTriggerSource, VRX_ARGS(unsigned char source), TRIGGER_SOURCE,
                       "TRIGGERSOURCE", BytePayload(source))
VRX_BOARD_COMMAND_PAIR(Reset, VRX_NO_ARGS, RESET, "RST", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(Connect, VRX_NO_ARGS, CONNECT, "CONNECT", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(GetCalibration, VRX_ARGS(unsigned char set), GET_CALIBRATION,
                       "GETCALIBRATION", BytePayload(set))
VRX_BOARD_COMMAND_PAIR(GetConfigurationSystem, VRX_NO_ARGS, GET_CONFIGURATION_SYSTEM,
                       "GETCONFIGURATIONSYSTEM", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(GetConfiguration, VRX_NO_ARGS, GET_CONFIGURATION, "GETCONFIGURATION",
                       BytePayload(0))
VRX_BOARD_COMMAND_PAIR(GetOutput, VRX_NO_ARGS, GET_OUTPUT, "GETOUTPUT", BytePayload(0))
VRX_BOARD_COMMAND_PAIR(GetValue, VRX_NO_ARGS, GET_VALUE, "GETVALUE", BytePayload(0))

#undef VRX_NO_ARGS
#undef VRX_ARGS
#undef VRX_BOARD_COMMAND_PAIR

bool VRXBoard::SetSerialNumber(const unsigned char* serial, VRXMessagePriority priority,
                               VRXCompletionFunction callback)
{
    if (!serial)
        return false;
    return SendCommand(SYSTEM_SERIAL_NUMBER, "SYSTEMSERIALNUMBER", serial, 10,
                       VRX_GENERIC_BOARD_MESSAGE, priority, callback);
}

bool VRXBoard::SetSerialNumber(const unsigned char* serial, VRX_Return* result)
{
    if (!serial)
        return false;
    return SendCommand(SYSTEM_SERIAL_NUMBER, "SYSTEMSERIALNUMBER", serial, 10,
                       VRX_GENERIC_BOARD_MESSAGE, result);
}

bool VRXBoard::Initiate(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return Initiate(0u, priority, callback);
}

bool VRXBoard::Initiate(VRX_Return* result)
{
    return Initiate(0u, result);
}

VRXLoopOutMessage* VRXBoard::GetBoardConnectMessage(VRXMessagePriority priority)
{
    return GetLoopOutMessage(this, _address, CONNECT, "CONNECT", emptyArg, sizeof emptyArg,
                             VRX_GENERIC_BOARD_MESSAGE, priority);
}

bool VRXBoard::GetDatabaseStatistics(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // Also an error or a time-out must reach the transfer, which waits for
    // this reply: it always goes to the decoding.
    VRXLoopOutMessage* message =
        GetLoopOutMessage(this, _address, GET_DATABASE_STATISTICS, "GetDatabaseStatistics",
                          emptyArg, sizeof emptyArg, VRX_GENERIC_BOARD_MESSAGE, priority);
    if (!message)
        return false;
    message->SetAlwaysProcess(true);
    message->SetCallback(callback);
    return ProcessOutMessage(message);
}

bool VRXBoard::GetDatabase(unsigned first, unsigned count, VRXMessagePriority priority,
                           VRXCompletionFunction callback)
{
    const TwoWordPayload payload(first, count);
    return SendCommand(GET_DATABASE, "GetDatabase", payload.bytes, sizeof payload.bytes,
                       VRX_GENERIC_BOARD_MESSAGE, priority, callback);
}

bool VRXBoard::SetDatabasePointer(unsigned pointer, VRXMessagePriority priority,
                                  VRXCompletionFunction callback)
{
    const WordPayload payload(pointer);
    return SendCommand(SET_DATABASE_POINTER, "SetDatabasePointer", payload.bytes,
                       sizeof payload.bytes, VRX_GENERIC_BOARD_MESSAGE, priority, callback);
}

// --- replies ----------------------------------------------------------------

void VRXBoard::CompleteReply(VRXLoopInMessage* message, VRX_DataTypes type, void* data,
                             unsigned length)
{
    if (message)
        message->ProcessCallback(VRX_Return(message->GetErrorCode(), type, data, this), length);
}

void VRXBoard::ApplyReplyStatus(uint8_t status)
{
    const bool wasConnected = isConnected();
    const bool connected = status & VRXLoopInMessage9Bit::STATUS_CONNECTED;
    setConnected(connected);
    setBusy(status & VRXLoopInMessage9Bit::STATUS_PENDING);
    // A board that lost its link forgets that it was unlocked.
    if (wasConnected && !connected)
        ClearWriteUnlock();
}

void VRXBoard::DoProcessInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return;
    if (_messageCallback)
        _messageCallback(message);

    const VRX_Error code = message->GetErrorCode();
    if (code == VRX_SUCCESS || message->GetAlwaysProcess()) {
        const uint8_t status = message->GetStatus();
        ApplyReplyStatus(status);
        switch (message->GetMessageType()) {
        case VRX_GENERIC_BOARD_MESSAGE:
            DispatchGenericReply(message);
            break;
        case VRX_BOARD_SPECIFIC_MESSAGE:
            ProcessDeviceMessage(message);
            break;
        case VRX_SINGLE_IO_MESSAGE:
            ProcessSingleIO(message);
            break;
        default:
            break;
        }
        if (status & VRXLoopInMessage9Bit::STATUS_OUTPUT_CHANGED) {
            if (VRXCompletionFunction callback = _autoOutput.load())
                GetOutput(VRX_PRIORITY_HIGH, callback);
        }
    } else {
        CompleteWithReplyError(message, this);
    }
    DisposeOfReply(message, this);
}

void VRXBoard::DispatchGenericReply(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    if (!out)
        return;
    switch (out->GetCommand()) {
    case GET_DATABASE_STATISTICS:
        ProcessDatabaseStatisticsReply(message);
        break;
    case GET_DATABASE:
        // The entries come as database packets of the controller.
        break;
    case ABORT:
        ResetBufferedTransfer();
        CompleteReply(message);
        break;
    case INITIATE:
        ClearWriteUnlock();
        ProcessInitiate(message);
        break;
    case FAST_IO:
        ProcessFastIO(message);
        break;
    case FPGA_ERASE:
    case UL_FPGA_DATA:
    case DL_FPGA_DATA:
    case DL_START:
    case DL_DATA:
    case DL_END:
    case RESET_NO_BOOT:
        UploadManager(message);
        break;
    case SEND_IO:
        ProcessSingleIO(message);
        break;
    case CONNECT:
        ClearWriteUnlock();
        ProcessConnectReply(message);
        break;
    case GET_CALIBRATION:
        ProcessBoardCalibration(message);
        break;
    case GET_CONFIGURATION_SYSTEM:
        ProcessSystemConfigurationReply(message);
        break;
    case GET_CONFIGURATION:
        ProcessBoardConfiguration(message);
        break;
    case GET_OUTPUT: {
        const VRX_Return result = ProcessBoardOutput(message);
        if (VRXCompletionFunction callback = _autoOutput.load())
            callback(result);
        break;
    }
    case GET_VALUE:
        ProcessBoardValue(message);
        break;
    case SYSTEM_PASSWORD:
        if (message->GetErrorCode() == VRX_SUCCESS)
            _writeUnlocked.store(true);
        CompleteReply(message);
        break;
    default:
        CompleteReply(message);
        break;
    }
}

void VRXBoard::ProcessConnectReply(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    if (data.length != sizeof(VRX_BoardConnect)) {
        ProcessCorruptMessage(message);
        return;
    }
    VRX_BoardConnect* record = nullptr;
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        if (!_connect)
            _connect.reset(new VRX_BoardConnect);
        std::memcpy(_connect->bytes, data.data, sizeof _connect->bytes);
        record = _connect.get();
    }
    CompleteReply(message, BOARD_CONNECT_DATA, record, sizeof(VRX_BoardConnect));
    SendPresetParameters();
}

void VRXBoard::ProcessSystemConfigurationReply(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message data = message->GetData();
    if (data.length != sizeof(VRX_BoardSystemConfiguration)) {
        ProcessCorruptMessage(message);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        std::memcpy(&_systemConfiguration, data.data, sizeof _systemConfiguration);
    }
    CompleteReply(message, BOARD_SYSTEM_CONFIGURATION_DATA, &_systemConfiguration,
                  sizeof(VRX_BoardSystemConfiguration));
}

void VRXBoard::ProcessInitiate(VRXLoopInMessage* message)
{
    ResetBufferedTransfer();
    _timeBase.ResetTimer();
    _sampleCounter = 0;
    _counterExtension = 0;
    _previousCounter12 = 0;
    CompleteReply(message);
}

void VRXBoard::ProcessSingleIO(VRXLoopInMessage* message)
{
    // Unsolicited data has no caller; the models decode it.
    if (message && message->GetOutMessage())
        CompleteReply(message);
}

void VRXBoard::ProcessFastIO(VRXLoopInMessage* message)
{
    ProcessSingleIO(message);
}

VRX_Return VRXBoard::ProcessFastUpdateMessage(const void* data, unsigned length, bool input)
{
    VRX_Return result(VRX_PENDING, VRX_NO_DATA_TYPE, nullptr, this);
    // Buffered operation collects its samples from the store instead.
    if (input && _bufferedMode.load() && _collectionArmed.load()) {
        result.error = VRX_SUCCESS;
        return result;
    }
    const uint8_t loop = uint8_t(deviceID().loop);
    auto* out = new VRXLoopOutMessage9Bit(this, loop, _address, input ? SEND_IO : GET_OUTPUT,
                                          input ? "SENDIO" : "GETOUTPUT", emptyArg,
                                          sizeof emptyArg, VRX_GENERIC_BOARD_MESSAGE,
                                          VRX_PRIORITY_NORMAL);
    // The record arrives as the reply, on the board thread: wait on the
    // completion itself, never by polling.
    auto wait = std::make_shared<VRXLoopOutMessage::SyncWait>();
    out->SetUserReturn(&result);
    out->SetSyncWait(wait);
    auto* reply = new VRXLoopInMessage9Bit(uint8_t(status() & 0xFF), data, length, out);
    const bool queued = ProcessInMessage(reply);
    std::unique_lock<std::mutex> lock(wait->lock);
    while (queued && !wait->done && _messagingActive.load())
        wait->completed.wait_for(lock, std::chrono::milliseconds(50));
    if (!wait->done) {
        // Decoded later, if ever: it must not write into this frame then.
        wait->abandoned = true;
        return VRX_Return(VRX_PENDING, VRX_NO_DATA_TYPE, nullptr, this);
    }
    return result;
}

bool VRXBoard::ProcessRPCUpdateMessage(DeviceMessage* block)
{
    if (!block)
        return false;
    ProcessStatus(block->status);
    SubscriberDelivery subscriber(this);
    if (!subscriber)
        return true;
    subscriber->ProcessStatus(block->status);
    for (uint32_t i = 0; block->updates && i < block->count; ++i) {
        DeviceData* entry = &block->updates[i];
        VRX_Return update(VRX_SUCCESS, entry->type, entry, this);
        subscriber->ProcessUpdates(&update);
    }
    return true;
}

} // namespace HwLink
