// The R22 loop controller: an Ethernet box, reached by UDP, that relays
// addressed command frames to the boards on up to ten numbered loops. On
// top of the loop-controller base it brings its own commands (scope,
// scaler, gate, QV, program error, fast updates), a second socket for the
// lock-unit commands (port 101 of the controller), a third socket on which
// the controller's status and fast-update datagrams arrive, the discovery
// of the boards on every loop, status callbacks, the application download
// and its own pass of the send thread.
//
// Threads: the callers' (commands, Discover, UpdateDeviceStatus,
// ProcessIOMessages), the send thread (datagrams, status and fast-update
// callbacks, sending, the download's start wait) and the receive thread
// (reply handlers, the download's state machine). Completion callbacks run
// on the receive thread; the records they are handed belong to the
// controller and are overwritten by the next reply of the same kind.
//
// Datagrams are taken only from the controller's own address. Lock
// ownership is advisory (the controller does not enforce it); every change
// of it is logged.
#pragma once

#include "loops/VRXLoopController.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace HwLink {

class R22ApplicationDownload;
class UDPSocket;
class VRXCallback;

class R22 : public VRXLoopController {
public:
#pragma pack(push, 1)
    // Sent unchanged by SetGateConfiguration.
    struct GateConfigurationSet {
        uint8_t bytes[4];
    };
    // GetQVOutput reply (update type 42).
    struct QVOutput {
        uint32_t word1;
        uint32_t word2;
        uint32_t word3;
        int16_t value;
    };
    // GetProgramError reply (update type 101).
    struct ProgramError {
        char text[260];
        int16_t code;
    };
    // ScopeOutput reply (update type 103).
    struct ScopeOutputRecord {
        uint32_t words[6];
    };
    // R85LockQuery reply (update type 105). The owner address is a
    // little-endian word with the first octet in its most significant byte
    // (0: no owner); both texts are terminated on receipt.
    struct LockRecord {
        uint8_t lock;
        uint8_t reserved;
        uint8_t owner[4];
        char name[32];
        char ownerText[32];
    };
#pragma pack(pop)

    enum CommandCode : uint8_t {
        R85_LOCK_QUERY = 144,
        R85_LOCK_STATE_CHANGE = 145,
        SETUP_ASYNCH_MESSAGES = 176,
        SCALER_CONFIGURATION = 192,
        SCALER_INITIATE = 193,
        SCALER_ABORT = 194,
        SCALER_READ = 195,
        SET_GATE_CONFIGURATION = 197,
        GET_QV_OUTPUT = 198,
        SCOPE_ASSIGN = 208,
        SCOPE_CLEAR = 209,
        SCOPE_READ = 210,
        SCOPE_TIME_BASE = 211,
        SCOPE_TRIGGER = 212,
        SCOPE_WAVEFORM = 213,
        SCOPE_OUTPUT = 214,
        SCOPE_TRIGGER_DEVICE_DIGITAL = 215,
        SCOPE_WAVEFORM_SIZE = 216,
        CREATE_DEVICE = 224,
        DOWNLOAD_START = 226,
        DOWNLOAD_DATA = 227,
        DOWNLOAD_STOP = 228,
        GET_STATUS = 231,
        GET_PROGRAM_ERROR = 234,
        FAST_UPDATE = 235
    };

    static constexpr VRX_DataTypes QV_OUTPUT_DATA = VRX_DataTypes(42);
    static constexpr VRX_DataTypes SCALER_DATA = VRX_DataTypes(48);
    static constexpr VRX_DataTypes PROGRAM_ERROR_DATA = VRX_DataTypes(101);
    static constexpr VRX_DataTypes SCOPE_READ_DATA = VRX_DataTypes(102);
    static constexpr VRX_DataTypes SCOPE_OUTPUT_DATA = VRX_DataTypes(103);
    static constexpr VRX_DataTypes LOCK_DATA = VRX_DataTypes(105);

    static constexpr unsigned kLoops = 10;
    static constexpr uint32_t kStatus5Size = 56;
    static constexpr uint32_t kStatus10Size = 96;
    static constexpr uint32_t kLockRecordSize = 70;
    static constexpr uint32_t kScalerMin = 16;
    static constexpr uint32_t kScalerMax = 9616;
    static constexpr uint32_t kScopeReadMin = 12;
    static constexpr uint32_t kScopeReadMax = 1412;
    static constexpr int kMaxWaveformValues = 200;
    static constexpr uint16_t kDefaultLockPort = 101;
    static constexpr int kDefaultLockQueryAllWindowMs = 3000;
    static constexpr int kDefaultAsynchronousBufferSize = 5000000;
    static constexpr int kDefaultAsynchronousTimeoutMs = 200;
    static constexpr uint32_t kMaxDatagram = 1500;
    // A pass of the send thread reads this many datagrams before it sends.
    static constexpr int kDatagramsPerPass = 3;
    // Database packets are at least this long.
    static constexpr uint32_t kMinDatabasePacket = 16;
    // Returned by the custom hook when it leaves a datagram to the decoder.
    static constexpr VRX_Error kNotHandled = VRX_Error(16);

    typedef void (*StatusCallback)(VRX_Error code);
    typedef void (*StatusCallbackWithSource)(VRX_Error code, R22* controller);

    // Type 241. Without a socket stream there is no lock socket. A type
    // other than 241, 242 or 243 throws std::invalid_argument; the stream
    // is freed then.
    explicit R22(const char* name);
    R22(const char* name, VRXDataStream* stream);
    R22(const char* name, VRXDeviceTypes type);
    R22(const char* name, VRXDeviceTypes type, VRXDataStream* stream);
    ~R22() override;

    // The model's creator for the system file (types 241 to 243).
    static VRXLoopController* Create(const char* name, VRXDeviceTypes type, VRXDataStream* stream);

    // The loop-controller base.
    void MessagingLoop() override;
    // The base start, then the lock socket is reset; false when the stream
    // cannot be opened.
    bool StartUp() override;
    // Ends a running download (its caller hears 4), stops the datagram
    // pass, then asks the controller to stop the datagrams and the fast
    // updates while connected, stops the threads, closes the sockets.
    bool Shutdown() override;
    // Lock commands go through the lock socket (one send, one receive, no
    // retry), every other one through the legacy exchange. One exchange at
    // a time, whichever thread asks.
    VRXLoopInMessage* SendReceiveProcess(VRXLoopOutMessage* message) override;
    void ProcessLoopControllerSpecificMessages(VRXLoopInMessage* message) override;
    bool ProcessLoopControllerSpecificOutMessages(VRXLoopOutMessage* message) override;
    // The base's element, then "type" and "port".
    void toXML(XMLNode* node, int depth) const override;

    // A subclass may take a datagram's data over by returning anything but
    // kNotHandled.
    virtual VRX_Error ProcessCustomR22AsynchronousMessages(const unsigned char* data,
                                                           unsigned int length);
    // A status block of 56 (5 loops) or 96 bytes (10 loops) into the
    // controller's and the boards' status bits; -230 and nothing changes
    // for another length.
    virtual VRX_Error Decode5LoopStatus(const unsigned char* block, unsigned int length);
    virtual VRX_Error Decode10LoopStatus(const unsigned char* block, unsigned int length);

    // ISupportAsyncMessage.
    void SetAsynchronousPort(unsigned short port) override;
    unsigned short GetAsynchronousPort() override;
    void SetAsynchronousUpdateRate(unsigned rate) override;
    unsigned GetAsynchronousUpdateRate() override;
    void SetAsynchronousTimeout(int milliseconds) override;
    void SetAsynchronousBufferSize(int bytes) override;
    // One datagram (a whole loop frame): the passthrough sees it first;
    // then the status block, the fast-update records or the database
    // packet. 0, a frame error, or -230 for a malformed datagram.
    VRX_Error ProcessAsynchronousMessage(unsigned char* datagram, unsigned int length) override;
    void SetAsynchronousPassthrough(ISupportAsyncMessage* receiver) override;
    ISupportAsyncMessage* GetAsynchronousPassthrough() override;
    int GetAsynchronousTimeout() const { return _asyncTimeoutMs.load(); }
    int GetAsynchronousBufferSize() const { return _asyncBufferSize.load(); }

    // Commands: asynchronous (returns whether queued) and synchronous
    // (returns whether completed) forms.
    bool ScopeAssignWaveform(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                             VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ScopeAssignWaveform(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, VRX_Return* result);
    bool ScopeUnassignWaveform(uint8_t waveform, VRXMessagePriority priority,
                               VRXCompletionFunction callback);
    bool ScopeUnassignWaveform(uint8_t waveform, VRX_Return* result);
    bool ScopeClearWaveforms(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ScopeClearWaveforms(VRX_Return* result);
    bool ScopeRead(uint32_t a, uint32_t b, uint32_t c, VRXMessagePriority priority,
                   VRXCompletionFunction callback);
    bool ScopeRead(uint32_t a, uint32_t b, uint32_t c, VRX_Return* result);
    bool SetScopeTimeBase(int16_t timeBase, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetScopeTimeBase(int16_t timeBase, VRX_Return* result);
    // The send thread pauses pause ms after the reply.
    bool ScopeTrigger(int32_t pause, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ScopeTrigger(int32_t pause, VRX_Return* result);
    // At most kMaxWaveformValues values; false and nothing sent otherwise.
    bool ScopeUploadWaveformSegment(uint8_t waveform, int16_t first, int16_t count,
                                    const float* values, VRXMessagePriority priority,
                                    VRXCompletionFunction callback);
    bool ScopeUploadWaveformSegment(uint8_t waveform, int16_t first, int16_t count,
                                    const float* values, VRX_Return* result);
    bool ScopeOutput(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ScopeOutput(VRX_Return* result);
    bool ScopeTriggerDeviceDigital(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                   VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ScopeTriggerDeviceDigital(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                   VRX_Return* result);
    bool ScopeSetWaveformSize(uint32_t size, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ScopeSetWaveformSize(uint32_t size, VRX_Return* result);
    bool SetScalerConfiguration(uint32_t a, float b, uint8_t c, uint8_t d, VRXMessagePriority priority,
                                VRXCompletionFunction callback);
    bool SetScalerConfiguration(uint32_t a, float b, uint8_t c, uint8_t d, VRX_Return* result);
    bool ScalerInitiate(uint32_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ScalerInitiate(uint32_t value, VRX_Return* result);
    bool ScalerAbort(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ScalerAbort(VRX_Return* result);
    // Sends the number of replies accepted so far.
    bool ScalerRead(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ScalerRead(VRX_Return* result);
    bool SetGateConfiguration(GateConfigurationSet gate, VRXMessagePriority priority,
                              VRXCompletionFunction callback);
    bool SetGateConfiguration(GateConfigurationSet gate, VRX_Return* result);
    bool GetQVOutput(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetQVOutput(VRX_Return* result);
    bool GetProgramError(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetProgramError(VRX_Return* result);
    // On: to the datagram socket's port; off: port 0. Rate and option pass
    // through unchanged.
    bool EnableFastUpdate(bool on, uint32_t rate, uint32_t option, VRXMessagePriority priority,
                          VRXCompletionFunction callback);
    bool EnableFastUpdate(bool on, uint32_t rate, uint32_t option, VRX_Return* result);

    // Lock-unit commands. A successful query keeps the record (update type
    // 105). A state change sends the stored lock byte, the state and at most
    // 32 characters of text.
    bool R85LockQuery(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool R85LockQuery(VRX_Return* result);
    bool R85LockStateChange(uint16_t state, const char* text, VRXMessagePriority priority,
                            VRXCompletionFunction callback);
    bool R85LockStateChange(uint16_t state, const char* text, VRX_Return* result);
    // The owner of the stored record, in network byte order (0: none).
    uint32_t GetOwnerIPAddress() const;
    std::string GetOwnerMessage() const;
    // Asks every controller on the local networks for its lock record: one
    // call of the callback per controller that answers cleanly within the
    // window (update type 105, the record with both texts terminated, the
    // sender's IPv4 socket address as the source). Runs on the caller's
    // thread; false on a socket failure.
    static bool R85LockQueryAll(VRXCompletionFunction callback);
    // The port and window of R85LockQueryAll (101 and 3 s unless set).
    static void SetLockQueryAllPort(uint16_t port);
    static uint16_t GetLockQueryAllPort();
    static void SetLockQueryAllWindow(int milliseconds);
    static int GetLockQueryAllWindow();
    // The controller's lock port (101 unless set).
    void SetLockPort(uint16_t port);
    uint16_t GetLockPort() const;

    // Starts replacing the controller's application with the image file and
    // returns at once: 0 when the download has started (its end arrives
    // through the callback, once), -311 while one runs or when the queues
    // cannot be emptied, 5 when the file cannot be read, -904 or -906 when
    // it is no whole firmware image, 4 when the controller is not running.
    VRX_Error UploadApplication(const char* path, VRXMessagePriority priority,
                                VRXCompletionFunction callback);
    bool IsDownloadInProgress() const { return _downloading.load(); }
    // The wait after the controller accepted the start (20 s unless set).
    void SetDownloadStartWait(int milliseconds);
    int GetDownloadStartWait() const;

    // Finds the boards on every loop: connect, then echo off and identify
    // on loops 1 to 10 (created as "loop_<n>"), then starts the loops. Meant
    // for a controller whose loops are not in use: the loops and boards it
    // held before are freed.
    bool Discover(VRX_Return* result);

    void SetFastUpdateCallback(VRXCompletionFunction callback);
    // Added once each; called on every pass of the send thread.
    void SetStatusCallback(StatusCallback callback);
    void SetStatusCallbackWithSource(StatusCallbackWithSource callback);
    // On: commands pass again. Off: new ones are refused and the queued
    // ones are answered with -914; false when one is still queued after.
    bool EnableOutsideMessaging(bool on);

    // Copies of the last accepted replies.
    QVOutput GetQVOutputRecord() const;
    ProgramError GetProgramErrorRecord() const;
    ScopeOutputRecord GetScopeOutputRecord() const;
    std::vector<uint8_t> GetScopeReadRecord() const;
    std::vector<uint8_t> GetScalerRecord() const;
    LockRecord GetLockRecord() const;
    uint32_t GetScalerReadCounter() const { return _scalerReadCounter.load(); }
    std::vector<uint8_t> GetStatusBlock(bool tenLoops) const;

protected:
    // Code 224 with the three bytes, completed through the callback object.
    bool CreateDevice(uint8_t a, uint8_t b, uint8_t c, VRXMessagePriority priority,
                      VRXCallback* callback);
    // GetStatus on the caller's thread, bypassing the queue; -311 during a
    // download.
    VRX_Error UpdateDeviceStatus();
    // A polling pass over boards that hang directly on the controller.
    void ProcessIOMessages();
    // Asks for status datagrams at port on the calling thread; false when
    // the update rate is 0 or the controller refuses.
    bool SetupAsynchronousMessages(uint32_t port);
    // One datagram pass of the send thread: 0 when three datagrams from the
    // controller arrived, each within the time-out; 4 otherwise.
    VRX_Error ProcessAsynchronousMessages();
    void UpdateStatusCallbacks(VRX_Error code);

private:
    void Initialize(VRXDataStream* stream);
    // Frees the loops and boards in the slots (those the library made),
    // answering what is still queued for them.
    void ClearLoops();
    void KillAsynchMessages();
    // Opens (or reopens) the datagram socket and asks for datagrams.
    void RestartAsynchronousMessages();
    void SetBoardsInError();
    VRX_Error DecodeStatus(const unsigned char* block, unsigned int length, unsigned loops);
    VRX_Error DecodeFastUpdates(const uint8_t* section, uint32_t length, bool input);
    VRX_Error DeliverDatabasePacket(uint8_t loop, uint8_t address, const uint8_t* packet,
                                    uint32_t length);
    VRXLoopInMessage* LockExchange(VRXLoopOutMessage* message);
    void ProcessR85LockQuery(VRXLoopInMessage* message);
    // Copies an accepted reply of length min to max into the record, counts
    // it and completes with the type; -230 otherwise.
    bool StoreReply(VRXLoopInMessage* message, uint32_t min, uint32_t max, void* record,
                    uint32_t* stored, VRX_DataTypes type, std::atomic<uint32_t>* accepted = nullptr);
    void ProcessApplicationDownload(VRXLoopInMessage* message);
    void ServiceDownloadTimer();
    void SendDownloadStep(uint8_t command, const uint8_t* chunk);
    void FinishDownload(VRXCompletionFunction callback, VRX_Error code, const std::string& text);
    // Queues past the outside-messaging gate (the download's own messages).
    void QueuePastGate(VRXLoopOutMessage* message);
    // Answers every queued message with the code; true when none is left.
    bool DrainOutQueue(VRX_Error code, const char* text);
    // The state-change payload; the request is logged.
    void LockPayload(uint16_t state, const char* text, uint8_t payload[36]) const;
    void LogLockEvent(const std::string& text) const;

    // Sockets. The lock socket is used under the exchange lock; the datagram
    // socket is read by the send thread only, its settings are changed
    // under the datagram lock.
    std::mutex _exchangeLock;
    // Held by the send thread for each pass.
    std::mutex _passLock;
    // Set by Shutdown before the stop requests: the passes read no datagram.
    std::atomic<bool> _datagramsStopped{false};
    std::unique_ptr<UDPSocket> _lockSocket;
    uint16_t _lockPort = kDefaultLockPort;
    std::vector<uint8_t> _lockBuffer;
    std::mutex _asyncLock;
    std::unique_ptr<UDPSocket> _asyncSocket;
    std::atomic<bool> _asyncReopen{true};
    std::atomic<unsigned short> _asyncPort{0};
    bool _asyncPortChosen = false;
    std::atomic<unsigned> _updateRate{0};
    std::atomic<int> _asyncTimeoutMs{kDefaultAsynchronousTimeoutMs};
    std::atomic<int> _asyncBufferSize{kDefaultAsynchronousBufferSize};
    std::atomic<ISupportAsyncMessage*> _passthrough{nullptr};
    std::vector<uint8_t> _datagram;
    int _grantedBufferLogged = -1;
    bool _foreignDatagramLogged = false;

    // Callbacks.
    std::atomic<VRXCompletionFunction> _fastUpdateCallback{nullptr};
    mutable std::mutex _callbackLock;
    std::vector<StatusCallback> _statusCallbacks;
    std::vector<StatusCallbackWithSource> _statusCallbacksWithSource;
    std::atomic<bool> _statusCallbacksPresent{false};
    bool _firstIOPass = true;

    // Download.
    std::atomic<bool> _downloading{false};
    mutable std::mutex _downloadLock;
    std::unique_ptr<R22ApplicationDownload> _download;

    // Records of the last accepted replies.
    mutable std::mutex _recordLock;
    QVOutput _qvOutput{};
    std::vector<uint8_t> _scaler;
    uint32_t _scalerLength = 0;
    std::atomic<uint32_t> _scalerReadCounter{0};
    ProgramError _programError{};
    std::vector<uint8_t> _scopeRead;
    uint32_t _scopeReadLength = 0;
    ScopeOutputRecord _scopeOutput{};
    LockRecord _lockRecord{};
    bool _hasLockRecord = false;
    uint8_t _status5[kStatus5Size] = {};
    uint8_t _status10[kStatus10Size] = {};
};

static_assert(sizeof(R22::QVOutput) == 14, "14-byte QV record");
static_assert(sizeof(R22::ProgramError) == 262, "262-byte program error record");
static_assert(sizeof(R22::ScopeOutputRecord) == 24, "24-byte scope output record");
static_assert(sizeof(R22::LockRecord) == R22::kLockRecordSize, "70-byte lock record");

} // namespace HwLink
