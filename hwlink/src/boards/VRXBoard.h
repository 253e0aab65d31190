// Base of every board: a device at an address (0 to 15) on a numbered loop,
// behind a loop controller or an NX device. It holds what all models
// share: identity and status, the factories that pick the model (through
// VRXBoardModels), the "board" element of the system file, the generic
// board commands (bytes 177 to 252) in both forms, the routing of every
// command towards the loop, and the decoding of replies, fast updates and
// NX update blocks on the board's own thread.
//
// A model derives from VRXBoard, adds its commands (bytes below 177,
// message type 4) and implements the decoding hooks. Each hook validates
// the payload length of its record, copies it into the model's cached
// record and completes the message exactly once (with -230 on a wrong
// length).
#pragma once

#include "boards/VRXBoardUpload.h"
#include "boards/VRXDatabase.h"
#include "core/VRXTimer.h"
#include "core/VersionCompatibility.h"
#include "hardware/VRXHardware.h"
#include "hosts/IUpdateDelivery.h"
#include "system/VRXBoardChannel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace HwLink {

class VRXBoard_Sim;
class VRXLoopInMessage;

class VRXBoard : public VRXHardware, public IFastUpdateValueNotifier, public IUpdateDelivery {
public:
#pragma pack(push, 1)
    // Reply to CONNECT (update type 11). Bytes 0, 1, 8 and 9 are kept and
    // passed on without meaning here.
    struct VRX_BoardConnect {
        uint8_t bytes[11];
        uint8_t firmwareMinor() const { return bytes[2]; }
        uint8_t firmwareMajor() const { return bytes[3]; }
        uint8_t firmwareRevision() const { return bytes[4]; }
        uint8_t fpgaMinor() const { return bytes[5]; }
        uint8_t fpgaMajor() const { return bytes[6]; }
        uint8_t hardwareVersion() const { return bytes[7]; }
        uint8_t fpgaThird() const { return bytes[10]; }
    };
    // Reply to GETCONFIGURATIONSYSTEM (update type 12).
    struct VRX_BoardSystemConfiguration {
        char serialNumber[10]; // not terminated
        uint8_t communicationTimeout;
        uint8_t safeStateOnTimeout;
        uint8_t settings[55];
    };
    // One board of a SYSTEMCOMMIDENTITY reply.
    struct VRX_BoardIdentity {
        uint8_t address;
        uint8_t legacyType; // upper four bits: an older type code
        uint8_t type;       // 0: take the upper four bits of legacyType
        uint8_t reserved[2];
        VRXDeviceTypes deviceType() const
        {
            return VRXDeviceTypes(type ? type : legacyType >> 4);
        }
    };
#pragma pack(pop)

    enum GenericCommand : uint8_t {
        GET_DATABASE_STATISTICS = 177,
        GET_DATABASE = 178,
        SET_DATABASE_BUFFER = 179,
        SET_DATABASE_POINTER = 180,
        SYSTEM_COMM_CHECKSUM = 192,
        SYSTEM_COMM_ECHO = 193,
        SYSTEM_COMM_IDENTITY = 194,
        SYSTEM_COMM_TERMINAL = 195,
        SYSTEM_COMM_TIMEOUT = 196,
        SYSTEM_FREQUENCY = 197,
        SYSTEM_PASSWORD = 198,
        SYSTEM_SAFE_STATE = 199,
        SYSTEM_SERIAL_NUMBER = 200,
        ABORT = 208,
        INITIATE = 214,
        TRIGGER_POINTS = 217,
        TRIGGER_SOURCE = 218,
        FAST_IO = 219,
        RESET = 227,
        FPGA_ERASE = VRXBoardUpload::FPGA_ERASE,
        UL_FPGA_DATA = VRXBoardUpload::UL_FPGA_DATA,
        DL_FPGA_DATA = VRXBoardUpload::DL_FPGA_DATA,
        SEND_IO = 240,
        CONNECT = 242,
        DL_START = VRXBoardUpload::DL_START,
        DL_DATA = VRXBoardUpload::DL_DATA,
        DL_END = VRXBoardUpload::DL_END,
        GET_CALIBRATION = 246,
        GET_CONFIGURATION_SYSTEM = 247,
        GET_CONFIGURATION = 248,
        GET_OUTPUT = 249,
        GET_VALUE = 251,
        RESET_NO_BOOT = VRXBoardUpload::RESET_NO_BOOT
    };

    static constexpr VRX_DataTypes BOARD_CONNECT_DATA = VRX_DataTypes(11);
    static constexpr VRX_DataTypes BOARD_SYSTEM_CONFIGURATION_DATA = VRX_DataTypes(12);
    static constexpr uint32_t uploadPacketSize = 68;
    static constexpr uint32_t FPGA_uploadPacketSize = 133;
    // Bit of the board flags: data available (outside buffered mode).
    static constexpr uint8_t BOARD_FLAG_DATA_AVAILABLE = 0x10;
    // Boards per loop, and the address of all of them.
    static constexpr unsigned BOARDS_PER_LOOP = 16;
    static constexpr uint8_t ALL_BOARDS = 31;
    // Device type of a numbered loop (the loops live above the boards).
    static constexpr VRXDeviceTypes LOOP_9BIT_TYPE = VRXDeviceTypes(192);
    // The 16-bit value the board firmware takes before a protected setting.
    static constexpr uint16_t kDefaultWriteUnlockValue = 0x4C35;
    // Names of boards built from an id are cut to this many characters.
    static constexpr size_t kGeneratedNameLength = 14;

    VRXBoard(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent,
             unsigned numberOfSubDevices = 0);
    ~VRXBoard() override;

    // Factories. They give a board, or whatever the NX device factory makes
    // of an id or element that names no board model; null when nothing is
    // made (error, when given, says why).
    static VRXHardware* CreateBoardFromXML(const XMLNode& element, VRXHardware* loop,
                                           std::string* error = nullptr);
    static VRXHardware* CreateBoardFromDeviceID(const DeviceID& id, VRXHardware* parent);
    static VRXHardware* CreateBoardFromIdentity(const VRX_BoardIdentity& identity,
                                                VRXHardware* parent);

    // VRXHardware.
    void MessagingLoop() override;
    void DoProcessInMessage(VRXLoopInMessage* message) override;
    bool StartUp() override;
    bool Shutdown() override;
    // Takes the message over. While a firmware upload holds the critical
    // lock it is completed at once with -311 and false is returned;
    // otherwise the parent loop's answer.
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    // Queues the message for the board thread, which then owns it.
    bool ProcessInMessage(VRXLoopInMessage* message) override;
    // To the parent without looking at the critical lock (the upload's path).
    void ProcessCriticalOutMessage(VRXLoopOutMessage* message) override;
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;
    // False only for SYSTEMCOMMECHO.
    bool ResponseExpected(VRXLoopOutMessage* message) override;
    // Type and address match, and the id's loop is 0 or the parent loop's.
    bool operator==(const DeviceID& id) const override;
    DeviceID deviceID() override;
    // Writes "name", "address", "sn" and "type" into the "board" element;
    // with a connect record and a depth above 3 (unsigned, so -1 too) also
    // the versions and the channels.
    void toXML(XMLNode* node, int depth) const override;
    // The parent's out-message; null without a parent.
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t address, uint8_t command,
                                         const char* name, const void* payload, uint32_t length,
                                         VRXMessageType type, VRXMessagePriority priority) override;

    // Board operations, in their order.
    // From the controller's status datagrams. Outside buffered mode it sets
    // the data-available flag; in buffered mode a call at least 200 ms after
    // the last one taken starts a buffered transfer when none runs.
    virtual void SetDataAvailable(bool available);
    // Buffered mode: whether the store's user queue holds entries; else the flag.
    virtual bool GetDataAvailable();
    // The model's SENDIO message (always-process set); null for a model
    // without single I/O.
    virtual VRXLoopOutMessage* GetDeviceIOMessage(VRXMessagePriority priority);
    virtual bool GetCalibrations(VRX_Return* result);
    virtual bool GetCalibrations(VRXMessagePriority priority, VRXCompletionFunction callback);
    virtual bool GetData(VRX_Return* result);
    virtual bool SendPresetParameters();
    virtual bool SendPresetParameters(VRX_Return* result);
    // 0 before any CONNECT reply, else the version filter's verdict.
    virtual VRXVersionState VerifyBoardVersion();
    // IUpdateDelivery: the board's status, then its subscriber's status and
    // one ProcessUpdates per entry, in order.
    bool ProcessRPCUpdateMessage(DeviceMessage* block) override;
    // IFastUpdateValueNotifier.
    void AddFastUpdateValueAvailableCallback(FastUpdateValueAvailableFunction function,
                                             VRXChannel* channel, bool input) override;
    void RemoveFastUpdateValueAvailableCallbacks(VRXChannel* channel) override;
    // A record of the controller's fast-update datagrams, decoded on the
    // board thread as a reply to SENDIO (input) or GETOUTPUT. Waits until
    // the board thread has completed it, at most the hand-over wait (then
    // the record stays queued for the board thread and 12 is returned), and
    // not at all when the board thread is not running.
    virtual VRX_Return ProcessFastUpdateMessage(const void* data, unsigned length, bool input);
    // The longest a fast-update hand-over waits for the board thread (ms,
    // for every board): one busy board must not hold up its controller.
    static void SetFastUpdateHandOverWait(unsigned milliseconds) { fastUpdateHandOverMs.store(milliseconds); }
    static unsigned GetFastUpdateHandOverWait() { return fastUpdateHandOverMs.load(); }
    virtual VRXLoopInMessage* GetLoopInMessage();
    // Model hooks (replies to model commands and to GETVALUE, GETOUTPUT,
    // GETCALIBRATION and GETCONFIGURATION).
    virtual void ProcessDeviceMessage(VRXLoopInMessage* message) = 0;
    virtual void ProcessBoardValue(VRXLoopInMessage* message) = 0;
    virtual VRX_Return ProcessBoardOutput(VRXLoopInMessage* message) = 0;
    virtual void ProcessBoardCalibration(VRXLoopInMessage* message) = 0;
    virtual void ProcessBoardConfiguration(VRXLoopInMessage* message) = 0;
    // SENDIO replies (also with an error code) and unsolicited data: the
    // base completes a reply with its code and no data and drops
    // unsolicited data.
    virtual void ProcessSingleIO(VRXLoopInMessage* message);
    virtual void ProcessFastIO(VRXLoopInMessage* message);
    // INITIATE reply: buffered transfer reset, time base and sample counter
    // restarted, then completion without data.
    virtual void ProcessInitiate(VRXLoopInMessage* message);
    virtual bool ProcessData(VRX_Return* result, int count);
    virtual void ProcessDeviceActions();
    virtual bool hasDeviceActions();
    virtual void ProcessDeviceSpecificAsynchronousDataCollection();

    // IUpdateDelivery.
    bool MatchesDeviceID(const DeviceID& id) const override { return *this == id; }
    bool IsDeviceNX() const override { return false; }
    // The address of the NX device that carries the board; 0 otherwise.
    uint32_t UpdateSourceAddress() const override;

    // Generic commands: asynchronous (returns whether queued) and
    // synchronous (returns whether completed) forms.
    bool SetDatabaseBuffer(unsigned size, bool enabled, VRXMessagePriority priority,
                           VRXCompletionFunction callback);
    bool SetDatabaseBuffer(unsigned size, bool enabled, VRX_Return* result);
    bool ChecksumASCII(unsigned char mode, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ChecksumASCII(unsigned char mode, VRX_Return* result);
    // No reply is expected: completes with 0 once sent.
    bool Echo(unsigned char mode, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Echo(unsigned char mode, VRX_Return* result);
    bool SetTerminalMode(unsigned char mode, VRXMessagePriority priority,
                         VRXCompletionFunction callback);
    bool SetTerminalMode(unsigned char mode, VRX_Return* result);
    bool SetTimeout(unsigned char timeout, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetTimeout(unsigned char timeout, VRX_Return* result);
    bool SetFrequency(unsigned char frequency, VRXMessagePriority priority,
                      VRXCompletionFunction callback);
    bool SetFrequency(unsigned char frequency, VRX_Return* result);
    // Lifts the write protection for the following protected setting;
    // writeUnlockValue() is the value the boards take.
    bool SetPassword(unsigned short value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetPassword(unsigned short value, VRX_Return* result);
    bool SetSafeOnTimeout(unsigned char state, VRXMessagePriority priority,
                          VRXCompletionFunction callback);
    bool SetSafeOnTimeout(unsigned char state, VRX_Return* result);
    // Ten bytes.
    bool SetSerialNumber(const unsigned char* serial, VRXMessagePriority priority,
                         VRXCompletionFunction callback);
    bool SetSerialNumber(const unsigned char* serial, VRX_Return* result);
    bool Abort(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Abort(VRX_Return* result);
    bool Initiate(unsigned argument, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Initiate(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Initiate(unsigned argument, VRX_Return* result);
    bool Initiate(VRX_Return* result);
    bool SetTriggerPoints(unsigned points, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetTriggerPoints(unsigned points, VRX_Return* result);
    bool SetTriggerSource(unsigned char source, VRXMessagePriority priority,
                          VRXCompletionFunction callback);
    bool SetTriggerSource(unsigned char source, VRX_Return* result);
    bool Reset(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Reset(VRX_Return* result);
    // One data sample through the model's SENDIO message; false without one.
    bool GetData(VRXMessagePriority priority, VRXCompletionFunction callback);
    // Arms one buffered collection of count entries (buffered mode only, one
    // at a time): it is handed to the model on the board thread once the
    // user queue holds count entries, the collection time-out passed or it
    // was aborted. The priority is not used.
    virtual bool GetData(unsigned count, VRXMessagePriority priority, VRXCompletionFunction callback);
    // Ends an armed collection early; true once per collection.
    bool GetDataAbort(VRXCompletionFunction callback);
    // Up to count entries of the user queue into the buffer of the DeviceData
    // entry result->data points at (its record), then ProcessData; waits up
    // to 100 ms for a first entry (else 4 and false). For the models'
    // collection hand-over.
    bool GetData(VRX_Return* result, unsigned count);
    bool Connect(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Connect(VRX_Return* result);
    VRXLoopOutMessage* GetBoardConnectMessage(VRXMessagePriority priority);
    bool GetCalibration(unsigned char set, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetCalibration(unsigned char set, VRX_Return* result);
    bool GetConfigurationSystem(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetConfigurationSystem(VRX_Return* result);
    bool GetConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetConfiguration(VRX_Return* result);
    bool GetOutput(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetOutput(VRX_Return* result);
    bool GetValue(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetValue(VRX_Return* result);
    // Buffered transfer steps, sent by the board thread.
    bool GetDatabaseStatistics(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetDatabase(unsigned first, unsigned count, VRXMessagePriority priority,
                     VRXCompletionFunction callback);
    bool SetDatabasePointer(unsigned pointer, VRXMessagePriority priority,
                            VRXCompletionFunction callback);

    // When set, a reply whose output-changed bit is set triggers GETOUTPUT
    // with this completion, which also gets every GETOUTPUT result.
    void EnableAutoOutputCallbacks(VRXCompletionFunction callback) { _autoOutput.store(callback); }
    void DisableAutoOutputCallbacks() { _autoOutput.store(nullptr); }

    // Identity and state.
    uint8_t address() const { return _address; }
    bool isMeasuring() const { return (status() >> 16) & 1; }
    VRXBoard_Sim* simulator() const { return _simulator; }
    bool GetConsumeDeviceData() const { return _consumeDeviceData; }
    void SetBufferedMode(bool on);
    bool GetBufferedMode() const { return _bufferedMode.load(); }
    void SetAsynchronousDataCollectTimeout(uint32_t milliseconds) { _collectionTimeoutMs.store(milliseconds); }
    uint32_t GetAsynchronousDataCollectTimeout() const { return _collectionTimeoutMs.load(); }

    // Board thread. Recovery: while enabled, at each expiry of the period a
    // board that is not connected gets its preset parameters and CONNECT,
    // and at the next expiry its preset parameters and INITIATE(0).
    void SetAutoRecover(bool enabled, unsigned long periodMs);
    // Decodes one queued in-message; false when none was queued.
    bool ProcessMessageQueue();
    // A database packet of the controller's datagrams (controller's thread).
    void ProcessDatabasePacket(const void* data, unsigned length);
    VRXDatabase& Database() { return _database; }
    enum TransferState { TRANSFER_IDLE = 0, TRANSFER_STATISTICS = 1, TRANSFER_RUNNING = 2 };
    TransferState GetTransferState() const { return TransferState(_transferState.load()); }
    // How the last buffered transfer ended: 0, or 4 when a segment stayed
    // incomplete after VRXDatabase::GetMaxSegmentRequests() requests, -904
    // when the packets held fewer entries than announced.
    VRX_Error LastTransferError() const { return _lastTransferError.load(); }
    // Calls of SetDataAvailable closer than this to the last one taken are
    // ignored in buffered mode (ms, for every board).
    static void SetDataAvailableDebounce(unsigned milliseconds) { dataAvailableDebounceMs.store(milliseconds); }

    // Firmware upload: 0 when the chain was started (its end goes to the
    // callback), -311 while this or another board's upload runs, 5, 6 or 7
    // from the file (nothing sent), 4 when the first command was refused
    // (the refusal has completed the callback). The priority is not used.
    VRX_Error UploadApplication(const char* path, VRXMessagePriority priority,
                                VRXCompletionFunction callback);
    VRX_Error UploadFPGA(const char* path, VRXMessagePriority priority,
                         VRXCompletionFunction callback);
    // Opens the file into stream and checks its two header lines (5, 6, 7
    // or 0); on 0 the versions are kept for DLSTART.
    VRX_Error FilterHexFile(const char* path, std::ifstream& stream);
    bool UploadRunning() const;
    // A copy of the connect record; false while the board never answered
    // CONNECT.
    bool GetConnectRecord(VRX_BoardConnect* record) const;
    VRX_BoardSystemConfiguration GetSystemConfiguration() const;

    // The write-unlock value the board firmware expects before a protected
    // setting: a setting of each board object, kDefaultWriteUnlockValue
    // unless changed. Models and simulators take it from here; it never
    // goes into a log line or a command label.
    uint16_t writeUnlockValue() const { return _writeUnlockValue.load(); }
    void setWriteUnlockValue(uint16_t value) { _writeUnlockValue.store(value); }
    // Whether the board accepted a SYSTEMPASSWORD since its last CONNECT,
    // INITIATE or loss of communication, which all put the protection back.
    bool writeUnlocked() const { return _writeUnlocked.load(); }
    // Puts the write protection back: the board's own replies do it, and
    // so does its controller wherever it sees the board lost.
    void ClearWriteUnlock() { _writeUnlocked.store(false); }

protected:
    // Builds a command of this board (the parent's frame, this board as
    // source) and sends it: queued with the completion function, or waited
    // for with the result record. The models send their commands this way.
    bool SendCommand(uint8_t command, const char* label, const void* payload, uint32_t length,
                     VRXMessageType type, VRXMessagePriority priority,
                     VRXCompletionFunction callback);
    bool SendCommand(uint8_t command, const char* label, const void* payload, uint32_t length,
                     VRXMessageType type, VRX_Return* result);
    // Completes the command the reply answers with the reply's own code.
    void CompleteReply(VRXLoopInMessage* message, VRX_DataTypes type = VRX_NO_DATA_TYPE,
                       void* data = nullptr, unsigned length = 0);
    // Calls the handlers of the channels that asked for fast updates.
    void NotifyInputChannels();
    void NotifyOutputChannels();

    // ABORT and INITIATE replies: transfer reinitialised and idle, user queue
    // emptied.
    virtual void ResetBufferedTransfer();
    // Starts the transfer when the reply is the awaited 8-byte statistics
    // with entries; otherwise the transfer goes back to idle.
    virtual void ProcessDatabaseStatisticsReply(VRXLoopInMessage* message);
    // Replies of the firmware upload chain.
    virtual void UploadManager(VRXLoopInMessage* message);

    // The version check under another key of the version filter than the
    // device type (models whose variants are listed apart).
    VRXVersionState VerifyBoardVersion(int32_t key);

    // Recovery step of a pass (forced on the first one).
    void ProcessAutoRecover(bool force);
    // How long the board thread may sleep before the next device action
    // is due, while hasDeviceActions(); 1 ms unless a model knows better.
    virtual unsigned DeviceActionsWaitMs();
    // Wakes the board thread for a new setting or command.
    void WakeBoardThread();
    // The armed collection, for the models' hand-over (board thread).
    unsigned CollectionRequestedCount() const { return _collection.requested; }
    VRXCompletionFunction CollectionCallback() const { return _collection.callback; }

    // Fields the models use.
    VRXTimer _timeBase;
    int _sampleCounter = 0;
    uint32_t _counterExtension = 0;
    uint32_t _previousCounter12 = 0;
    std::atomic<uint8_t> _boardFlags{0};
    std::atomic<bool> _bufferedMode{false};
    std::atomic<bool> _collectionArmed{false};
    std::atomic<uint32_t> _collectionTimeoutMs{1000};
    bool _consumeDeviceData = false;

private:
    void DispatchGenericReply(VRXLoopInMessage* message);
    void ProcessConnectReply(VRXLoopInMessage* message);
    void ProcessSystemConfigurationReply(VRXLoopInMessage* message);
    void ApplyReplyStatus(uint8_t status);
    static void Notify(const std::vector<std::pair<FastUpdateValueAvailableFunction, VRXChannel*>>& list);
    void AttachSimulator();

    bool BoardThreadRuns() const;
    void StopBoardThread();
    void WaitForWork();
    void ProcessBufferedCollection();
    void ProcessTransfer();
    void RequestSegment();
    void RetrySegment();
    void EndTransfer(VRX_Error code);
    VRX_Error StartUpload(VRXBoardUpload::Kind kind, const char* path, VRXCompletionFunction callback);
    // Sends the step, or, when it is to wait first, leaves it to a later
    // pass of the board thread.
    bool SendUploadStep(const VRXBoardUpload::Step& step);
    void ProcessDelayedUploadStep();
    // Milliseconds until a delayed step is due (0: now), ~0u without one.
    unsigned DelayedUploadStepWaitMs() const;
    // The first connect record after an application upload against the
    // version the file gave; a difference is reported.
    void CheckFlashedVersion(const VRX_BoardConnect& record);
    void FinishUpload(VRX_Error code, const char* text, VRXLoopInMessage* message);
    void LogUpload(const char* what, VRX_Error code, const std::string& why) const;
    void ForgetConnectRecord();

    const uint8_t _address;
    mutable std::mutex _recordLock;
    std::unique_ptr<VRX_BoardConnect> _connect;
    VRX_BoardSystemConfiguration _systemConfiguration;
    std::atomic<VRXCompletionFunction> _autoOutput{nullptr};
    std::atomic<uint16_t> _writeUnlockValue{kDefaultWriteUnlockValue};
    std::atomic<bool> _writeUnlocked{false};

    std::mutex _callbackLock;
    std::vector<std::pair<FastUpdateValueAvailableFunction, VRXChannel*>> _inputCallbacks;
    std::vector<std::pair<FastUpdateValueAvailableFunction, VRXChannel*>> _outputCallbacks;

    VRXBoard_Sim* _simulator = nullptr;
    void (*_simulatorDeleter)(VRXBoard_Sim*) = nullptr;

    // Board thread: woken by in-messages and settings, otherwise asleep
    // until the next timed step is due.
    std::atomic<bool> _boardThreadStopping{false};
    std::mutex _wakeLock;
    std::condition_variable _wakeCondition;
    bool _wakeRequested = false;

    std::mutex _recoveryLock;
    std::atomic<bool> _recoveryEnabled{false};
    VRXTimer _recoveryTimer;
    uint32_t _recoveryPeriodMs = 0;
    int _recoveryStep = 0; // board thread only

    VRXDatabase _database;
    std::atomic<int> _transferState{TRANSFER_IDLE};
    std::atomic<uint32_t> _lastDataAvailableMs{0};
    std::atomic<VRX_Error> _lastTransferError{VRX_SUCCESS};
    unsigned _segmentRequests = 0; // board thread only
    static std::atomic<unsigned> dataAvailableDebounceMs;
    static std::atomic<unsigned> fastUpdateHandOverMs;

    struct Collection {
        unsigned requested = 0;
        bool aborted = false;
        uint32_t startMs = 0;
        uint32_t timeoutMs = 0;
        VRXCompletionFunction callback = nullptr;
    };
    std::recursive_mutex _collectionLock; // a hand-over may call back into GetData
    Collection _collection;

    mutable std::mutex _uploadLock;
    VRXBoardUpload _upload;
    VRXCompletionFunction _uploadCallback = nullptr;
    VRXBoardUpload::Step _delayedStep;
    std::chrono::steady_clock::time_point _delayedStepDue;
    bool _stepDelayed = false;
    uint8_t _flashedMajor = 0;
    uint8_t _flashedMinor = 0;
    bool _confirmFlashedVersion = false;
};

} // namespace HwLink
