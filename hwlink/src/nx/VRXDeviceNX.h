// Base of every Ethernet device object. It owns the implementation object
// that either calls a real device over RPC (VRXDeviceNX_Client) or plays the
// device in this process (the device side a simulation registers), runs the
// device's messaging thread over three priority out-queues, opens and
// re-opens the connection, and routes out-messages to itself, its loops and
// the boards on them.
//
// Locks, outermost first: the start/stop lock, the client lock (recursive,
// held around every RPC call), then _svcLock (the simulated device
// program's service). The subscription lock, the event lock and
// _hostCollectionLock are leaves and are never held together; the system
// lock is taken for the id map alone.
//
// The implementation object changes only while the device is stopped.
#pragma once

#include "client/AbstractDeviceNX.h"
#include "client/VRXDeviceNX_Client.h"
#include "hardware/VRXHardware.h"
#include "hosts/IUpdateDelivery.h"
#include "interlock/VRXInterlockBoard.h"
#include "nx/VRXAsciiReply.h"
#include "nx/VRXAsciiWords.h"
#include "nx/VRXTimesliceDatabase.h"
#include "platform/IcmpProbe.h"
#include "platform/XMLNode.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace HwLink {

class VRXLoopInMessage9Bit;
class VRXRPCHost;
namespace VRX_RPC {
class Service;
class TCPClient;
}

// Which implementation object a device has.
enum VRXDeviceNXImplementation : int32_t {
    VRX_DEVICENX_IMPL_NONE = 0,
    VRX_DEVICENX_IMPL_CLIENT = 1,
    VRX_DEVICENX_IMPL_SERVER = 2
};

// How ConfigureXML treats the device's loops: 0 checks the controller's
// address and rebuilds the loops from the document; 1 checks the address
// and keeps the loops (each loop of the document must exist); 2 rebuilds
// without the address check.
enum ConfigureXMLOption : int32_t {
    CONFIGURE_XML_REBUILD = 0,
    CONFIGURE_XML_KEEP_LOOPS = 1,
    CONFIGURE_XML_REBUILD_ANY_ADDRESS = 2
};

// The values of the controller state this base sets or tests; any other
// value is the state the device reports.
enum ControllerState : int32_t {
    CONTROLLER_STOPPED = 1,
    CONTROLLER_STARTED = 2,
    CONTROLLER_REBUILDING = 3,
    CONTROLLER_CONFIGURED = 4,
    CONTROLLER_MAP_ABORTED = 5,
    CONTROLLER_MAP_ARMED = 7,
    CONTROLLER_MAP_INITIATED = 8,
    CONTROLLER_MAP_FINISHED = 10
};

class VRXDeviceNX : public VRXHardware,
                    public AbstractDeviceNXSync,
                    public IInterlockBoardParent,
                    public IUpdateDelivery,
                    public IDeviceNXClientOwner {
public:
    // Entries of one update message and of one type's run within it.
    static constexpr unsigned MAX_LENGTH_UPDATE_MESSAGE = 105;
    static constexpr unsigned MAX_SIZE_UPDATE_MESSAGE = 24500;
    static constexpr unsigned EVENT_RING_SIZE = 50;
    static constexpr size_t SERIAL_LENGTH = 10;
    // Buffer of the text forms of Announce and Discover.
    static constexpr size_t DEVICE_INFORMATION_BUFFER = 65536;
    // Longest device-information document taken from the network.
    static constexpr size_t DEVICE_INFORMATION_LIMIT = 65536;
    // Most hosts a device-information document may list for a device.
    static constexpr size_t MAX_SUBSCRIBED_HOSTS = 32;
    static constexpr int DEFAULT_RPC_TIMEOUT_MS = 5000;
    static constexpr int DEFAULT_ADDRESS_PROBE_TIMEOUT_MS = 3000;
    // Samples the time-slice database holds.
    static constexpr unsigned MAX_DATABASE_DATA_BUFFER = 5000;
    // Values of one map (rows x map channels).
    static constexpr unsigned MAX_MAP_VALUES = 200000;

    // Process-wide: the device program's service of simulated devices, and
    // the system's host collection with every device's subscribed hosts.
    static std::mutex _svcLock;
    static std::recursive_mutex _hostCollectionLock;

    // A model class: makes its device object for a system file element.
    typedef VRXDeviceNX* (*ModelCreator)(const char* address, const char* name, VRXHardware* parent,
                                         VRXSystem* system);
    // The device side of a simulated device of one type (the simulation
    // registers it); the device owns what it returns.
    typedef AbstractDeviceNX* (*ThisDeviceFactory)(VRXDeviceNX* device);

    // Both return what they replace; null removes the entry.
    static ModelCreator RegisterModel(VRXDeviceTypes type, ModelCreator creator);
    static ModelCreator GetModel(VRXDeviceTypes type);
    static ThisDeviceFactory RegisterThisDeviceFactory(VRXDeviceTypes type, ThisDeviceFactory factory);
    static ThisDeviceFactory GetThisDeviceFactory(VRXDeviceTypes type);

    // The creator used for a device found on a loop of another device;
    // without one the model's own creator is used.
    static ModelCreator RegisterModelOnLoop(VRXDeviceTypes type, ModelCreator creator);
    static ModelCreator GetModelOnLoop(VRXDeviceTypes type);

    // The device of a "loopcontroller" element (owned by the caller,
    // creation source 1), or null with the reason in error.
    static VRXDeviceNX* CreateFromXML(const XMLNode& node, VRXHardware* parent,
                                      std::string* error = nullptr);
    // The device of an id found on a loop of a device ("<model>_<address>"
    // at the controller's address, played where the controller is); null
    // for a type that is no registered model.
    static VRXDeviceNX* CreateFromDeviceID(const DeviceID& id, VRXHardware* parent);

    // ---- announce to every network of the adapter list ----
    // What the completion function gets for each accepted reply, as the
    // data of {0, type 45}; lent for the call.
    struct AnnounceReply {
        unsigned long port; // the device program's port, as its port mapper says
        RPCResult result;   // the device's answer: code and device information
        uint32_t sender;    // IPv4 address of the reply, network byte order
    };
    // End codes of the broadcast.
    enum AnnounceEnd { ANNOUNCE_ENDED = 0, ANNOUNCE_ENCODING = 1, ANNOUNCE_SOCKET = 3, ANNOUNCE_WAIT = 4,
                       ANNOUNCE_NO_REPLY = 5 };
    // The system's short document (what a device needs to answer it), then
    // the broadcast.
    static bool AnnounceAll(const VRXSystem* system, VRXCompletionFunction completion);
    // The document as the argument of procedure 241, through each
    // network's port mapper (remote call), collecting replies until the
    // window closes. A reply counts only when it carries the call's
    // (random) transaction id and comes from an address that its own
    // document gives a device. True when it ended by the window or
    // without error.
    static bool AnnounceAll(XMLNode system, VRXCompletionFunction completion, AnnounceEnd* end = nullptr);
    // The announce document of a system: the root, the local host and each
    // top-level device's "type", "name", "ip" and "sn".
    static XMLNode AnnounceDocument(const VRXSystem* system);
    // How long replies are collected, from the first send on (5000 ms).
    static void setAnnounceWindow(std::chrono::milliseconds window);
    static std::chrono::milliseconds announceWindow();
    static constexpr int DEFAULT_ANNOUNCE_WINDOW_MS = 5000;

    // address: dotted IPv4 text of the device.
    VRXDeviceNX(const char* address, const char* name, VRXDeviceTypes type, unsigned numberOfLoops,
                VRXHardware* parent = nullptr, VRXSystem* system = nullptr);
    ~VRXDeviceNX() override;

    // ---- VRXHardware ----
    void MessagingLoop() override;
    bool DoProcessOutMessage(VRXLoopOutMessage* message) override;
    void DoProcessInMessage(VRXLoopInMessage* message) override;
    // True, also when already running. A real device whose connection
    // fails still starts; isConnected() tells whether it answered.
    bool StartUp() override;
    bool Shutdown() override;
    // Routes the message to its target and queues it; takes it over.
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    // Deletes the message: a device takes no in-messages through a queue.
    bool ProcessInMessage(VRXLoopInMessage* message) override;
    bool ProcessSynchronousMessage(VRXLoopOutMessage* message) override;
    unsigned status() const override;
    bool ProcessStatus(const DeviceStatus& status) override;
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;
    void setThisDevice(bool thisDevice) override;
    bool operator==(const DeviceID& id) const override;
    DeviceID deviceID() override;
    void toXML(XMLNode* node, int depth) const override;
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loopOrBoard, uint8_t command,
                                         const char* name, const void* payload, uint32_t length,
                                         VRXMessageType type, VRXMessagePriority priority) override;

    // ---- the device's own virtual operations ----
    virtual bool ResetComms();
    virtual bool StartUpComms();
    virtual bool ShutdownComms();
    bool ProcessRPCUpdateMessage(DeviceMessage* block) override;
    virtual void AddSubscription(const DataUpdateSubscription& subscription);
    virtual void AddSubscription(VRXHardware* hardware, const DataUpdateSubscription& subscription);
    virtual void ClearSubscriptions();
    virtual void ClearSubscriptions(VRXHardware* hardware);
    virtual void ClearSubDeviceSubscriptions();
    // Announces the device's system (depth 3) to the device.
    virtual bool Announce(VRX_Return* result);
    // Registers the PC's RPC host with the device, with the subscriptions.
    virtual bool AddHostToUpdateList(VRX_Return* result);
    // Takes the PC's RPC host off the device's list.
    virtual bool RemoveHostFromUpdateList(VRX_Return* result);
    virtual int16_t Initiate();
    virtual bool Initiate(VRXMessagePriority priority, VRXCompletionFunction callback);
    virtual int16_t Abort();
    virtual bool Abort(VRXMessagePriority priority, VRXCompletionFunction callback);
    virtual int16_t SaveConfiguration();
    virtual bool SaveConfiguration(VRX_Return* result);
    virtual bool ClearNVRAM(VRX_Return* result);
    virtual bool ReadNVRAMSample(VRX_Return* result);
    virtual bool ReadNVRAMAll(VRX_Return* result);
    virtual int VerifyVersion();
    // A command line of the ASCII command language that the generic words
    // do not answer (see ProcessAsciiMessage). The base answers 0 and
    // writes no reply.
    virtual VRX_Error ProcessDeviceSpecificAsciiMessage(const AsciiWords& words, VRXAsciiReply& reply);
    virtual void ProcessAsynchronousMessage(VRXLoopInMessage* message);
    virtual void ProcessDeviceSpecificMessage(VRXLoopInMessage* message);
    // Model commands; the base has none and answers 19.
    virtual void ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message);
    virtual void ProcessInitiate(VRXLoopInMessage* message);
    virtual void ProcessAbort(VRXLoopInMessage* message);
    virtual bool ReloadSavedConfiguration();
    virtual bool ReSaveConfiguration();
    virtual void CancelFirstQueuedMessage();

    // ---- synchronous forms (the implementation object's operations) ----
    // A device that is not running answers each with -914.
    bool Announce(XMLNode system, VRX_Return* result) override;
    bool AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list,
                             VRX_Return* result) override;
    bool RemoveHostFromUpdateList(const IPConfiguration& host, VRX_Return* result) override;
    bool SetIPConfiguration(const IPConfiguration& configuration, VRX_Return* result) override;
    bool SetMemoryChannelValue(const MemChannelArgs& args, VRX_Return* result) override;
    bool SetRegisterContents(const RegisterContents& registers, VRX_Return* result) override;
    bool GetRegisterContents(RegisterContents* registers, VRX_Return* result) override;
    // Images bound for a real device are checked first (header, length,
    // both CRCs): a damaged one is refused with the code and text a device
    // answers (-904 short or wrong length, -906 checksum) and nothing is sent.
    bool UploadFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadOSFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadRealtimeApplication(const FirmwareUpdate& image, VRX_Return* result) override;
    bool Initiate(VRX_Return* result) override;
    bool Abort(VRX_Return* result) override;
    bool ConfigureXML(XMLNode system, VRX_Return* result) override;
    bool UploadMap(const RTMap& map, VRX_Return* result) override;
    bool ArmMap(VRX_Return* result) override;
    bool InitiateMap(int32_t startRow, int32_t second, VRX_Return* result) override;
    bool AbortMap(VRX_Return* result) override;
    // Runs on the messaging thread; the caller waits.
    bool Discover(VRX_Return* result) override;
    bool ClearError(VRX_Return* result) override;

    // ---- direct forms: the code of the synchronous form ----
    int16_t AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list);
    int16_t RemoveHostFromUpdateList(const IPConfiguration& host);
    int16_t RemoveHostFromUpdateList(const VRXRPCHost* host);
    int16_t SetIPConfiguration(const IPConfiguration& configuration);
    int16_t SetMemoryChannelValue(const MemChannelArgs& args);
    int16_t SetRegisterContents(const RegisterContents& registers);
    // The request with the values read (its own pairs array), or an empty
    // record when the call failed.
    RegisterContents GetRegisterContents(RegisterContents request);
    int16_t UploadFPGAFirmware(const FirmwareUpdate& image);
    int16_t UploadOSFirmware(const FirmwareUpdate& image);
    int16_t UploadSecondaryFPGAFirmware(const FirmwareUpdate& image);
    int16_t UploadRealtimeApplication(const FirmwareUpdate& image);
    int16_t UploadMap(const RTMap& map);
    int16_t ArmMap();
    int16_t InitiateMap(int32_t startRow, int32_t second);
    int16_t AbortMap();
    int16_t ClearError();

    // ---- uploads from files: 5 when the file is missing, empty or unreadable ----
    int16_t UploadFPGAFirmware(const char* fileName);
    int16_t UploadOSFirmware(const char* fileName);
    int16_t UploadRealtimeApplication(const char* fileName);
    // result may be null; an unreadable file leaves it untouched.
    int16_t UploadSecondaryFPGAFirmware(const char* fileName, VRX_Return* result);

    // ---- asynchronous forms: whether the message was queued ----
    bool SetIPConfiguration(const IPConfiguration& configuration, VRXMessagePriority priority,
                            VRXCompletionFunction callback);
    bool SetMemoryChannelValue(const MemChannelArgs& args, VRXMessagePriority priority,
                               VRXCompletionFunction callback);
    bool ArmMap(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool InitiateMap(int32_t startRow, int32_t second, VRXMessagePriority priority,
                     VRXCompletionFunction callback);
    bool AbortMap(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Discover(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ClearError(VRXMessagePriority priority, VRXCompletionFunction callback);

    // ---- text forms: the device-information document, "" on failure ----
    std::string Announce(XMLNode system);
    std::string Discover();

    // Runs a queued generic command on this thread and completes it.
    void ProcessGenericOutMessage(VRXLoopOutMessage* message);
    void ProcessGenericMessage(VRXLoopInMessage* message);
    void ProcessBoardIdentity(VRXLoopInMessage* message);
    void ProcessDeviceDiagnostics(const VRX_DeviceDiagnostics& diagnostics);
    // Discovery on the messaging thread (command 246).
    virtual bool DoDiscover(VRX_Return* result);
    // ---- maps and the real-time configuration ----
    // Applies an XML configuration (a "system" document) to the device
    // object, then sends it to the device. A document whose text is longer
    // than VRX_MAX_DOCUMENT_LENGTH is refused (21) before anything changes.
    virtual bool ConfigureXML(XMLNode system, ConfigureXMLOption option, VRX_Return* result);
    bool ConfigureXML(XMLNode system, int option, VRX_Return* result)
    {
        return ConfigureXML(system, ConfigureXMLOption(option), result);
    }
    // The text form: a played device skips a text whose CRC-32 equals the
    // last one applied ("System configuration unchanged.", code 0).
    bool ConfigureXML(const char* text, ConfigureXMLOption option, VRX_Return* result);
    bool ConfigureXML(const char* text, int option, VRX_Return* result)
    {
        return ConfigureXML(text, ConfigureXMLOption(option), result);
    }
    bool ConfigureXMLFile(const char* fileName, ConfigureXMLOption option, VRX_Return* result);
    // The direct form: the code.
    int16_t ConfigureXML(XMLNode system, ConfigureXMLOption option);
    // Reads a map file (CSV rows, one field per map channel, at most
    // MAX_MAP_VALUES values) and uploads it. Nothing is sent when the file
    // or the map configuration is not right.
    bool UploadMap(const char* fileName, VRX_Return* result);

    // Device side: one sample of the time-slice or the row database (the
    // message's data: four header words, then the values). Corrupt or
    // overflowing samples abort the running map.
    void ProcessRTTimesliceDatabase(VRXLoopInMessage* message);
    void ProcessRTDatabase(VRXLoopInMessage* message);
    // Device side: the time-slice database of channels values per sample
    // (MAX_DATABASE_DATA_BUFFER samples); false when out of memory.
    bool AllocateTimesliceDatabase(unsigned channels);
    void DeleteTimesliceDatabase();
    // Samples waiting in the time-slice database; 0 without one.
    unsigned timeslicePending() const;
    // Empties the time-slice database (an initiated map starts afresh).
    void ClearTimesliceDatabase();
    // The row database of a map of that many rows: each row record holds
    // the row database's channel count of values, none filled yet.
    void SizeRowDatabase(unsigned rows);
    unsigned rowsFilled() const;
    // The map the device holds (posted as update 124 on change).
    void SetMap(const uint32_t* values, uint32_t count);
    int mapChannelCount() const;
    unsigned timesliceChannelCount() const;
    unsigned rowChannelCount() const;

    // ---- device information ----
    // Applies a device-information document: 21 when it is longer than
    // DEVICE_INFORMATION_LIMIT or does not parse. Entity declarations of a
    // document type are never applied.
    VRX_Return ProcessDeviceInformation(const char* text) override;
    virtual VRX_Return ProcessDeviceInformation(XMLNode system);
    bool parseControllerXML(XMLNode element, VRX_Return* result);
    bool parseIPConfigurationXML(XMLNode element, IPConfiguration* target, VRX_Return* result);
    // The first 10 characters, non-digits as '0'; sets the id hash.
    void setSerialNumber(const char* text);

    // ---- ASCII command language ----
    // Interprets one zero-terminated command line, which is split in place
    // (lineLength is not used: the line ends at its terminator). The
    // generic words are answered here, every other line goes to
    // ProcessDeviceSpecificAsciiMessage. A reply is written whole into the
    // reply buffer (capacity counting the terminator) and its length into
    // replyLength; a reply that does not fit is not written and the line
    // answers VRXAsciiReply::NO_ROOM. Words answered by a code alone leave
    // buffer and length untouched.
    //
    // No transport of this library delivers lines here. Whoever feeds it
    // lines from outside must first authenticate the line's source: the
    // language starts and stops acquisition and changes the device's
    // network settings.
    VRX_Error ProcessAsciiMessage(char* line, unsigned lineLength, char* reply, unsigned replyCapacity,
                                  unsigned* replyLength);

    // Events: to the subscriber, else into the event ring.
    void LogEvent(DeviceEventType kind, const char* text, bool withSystemError = false);
    // Forgets the last error: its text and the error bit.
    void ClearLastError();

    // ---- posting (device side) ----
    // Packs what the subscriptions take at this tier (a period in ms, or -1
    // for everything) and posts it to every subscribed host. A host that
    // fails gets the data again with the next post and is dropped after
    // RPCHOST_MAX_RETRIES failures in a row. True when a message went out.
    bool PostUpdate(UpdateRates tier);
    // The host of that IPv4 address (network byte order) as the system
    // knows it; else, with anyHost, the first subscribed host or any host
    // of the system; else, with create, a temporary host registered with
    // the device. Null when there is none.
    VRXRPCHost* GetHostByAddress(uint32_t address, bool anyHost, bool create);
    // Held by a played device's worker around each pass over the boards and
    // each post, and by a configuration while it takes the loops down and
    // builds them anew (with the post lock inside it): no pass or post
    // reaches a loop or board that is being freed.
    std::mutex& rebuildLock() { return _rebuildLock; }

    // ---- identity and configuration ----
    uint32_t deviceIDHash() const { return _idHash.load(); }
    uint8_t address() const { return _address; }
    void setAddress(uint8_t address) { _address = address; }
    // In network byte order.
    uint32_t IPAddress() const;
    IPConfiguration getIPConfiguration() const;
    // Takes the configuration as the device's own without sending it (the
    // device was moved by other means). An address of 0 keeps the present one.
    void AdoptIPConfiguration(const IPConfiguration& configuration) override;
    void LoadIPConfiguration();
    const char* serialNumber() const { return _serialNumber; }
    const char* baseboardSerialNumber() const { return _baseboardSerialNumber; }
    const uint8_t* MACAddress() const { return _macAddress; }
    void setMACAddress(const uint8_t mac[6]);
    void setBaseboardSerialNumber(const char* text);
    FirmwareVersion OSVersion() const { return _osVersion; }
    FirmwareVersion RTPVersion() const { return _rtpVersion; }
    FirmwareVersion FPGAVersion() const { return _fpgaVersion; }
    FirmwareVersion SecondaryFPGAVersion() const { return _secondaryFPGAVersion; }
    uint32_t HardwareVersion() const { return _hardwareVersion; }
    // What a played device's side reports as its versions.
    void setVersions(const FirmwareVersion& os, const FirmwareVersion& rtp, const FirmwareVersion& fpga,
                     uint32_t hardware);
    int32_t state() const { return _controllerState.load(); }
    bool setControllerState(int32_t state);
    bool ipConfigurationChanged() const { return _ipConfigurationChanged.load(); }

    VRXDeviceNX* parentController() const;
    uint8_t loopNumber() const;
    unsigned numberOfLoops() const { return unsigned(_subDevices.size()); }
    // Loop 0 is the device itself.
    VRXHardware* GetBoard(unsigned loop, unsigned address) const;
    VRXHardware* GetLoop(unsigned number) const;

    // The loop slots are filled from callers' threads (routing) and read by
    // the messaging thread: both go through these.
    VRXHardware* LoopSlot(unsigned index) const;
    bool PlaceLoop(VRXHardware* loop, unsigned index);

    // ---- flags ----
    bool firmwareUpdateRunning() const { return _firmwareUpdateRunning.load(); }
    // Played devices: set while their side writes an image.
    void setFirmwareUpdateRunning(bool on) { _firmwareUpdateRunning.store(on); }
    bool isStarting() const { return _starting.load(); }
    bool acquisitionRunning() const { return _acquisitionRunning.load(); }
    void setAcquisitionRunning(bool on) { _acquisitionRunning.store(on); }
    bool bufferMode() const { return _bufferMode.load(); }
    void setBufferMode(bool on) { _bufferMode.store(on); }

    // ---- settings ----
    std::chrono::milliseconds rpcTimeout() const { return std::chrono::milliseconds(_rpcTimeoutMs.load()); }
    void setRPCTimeout(std::chrono::milliseconds timeout);
    int AddressProbeTimeout() const override { return _addressProbeTimeoutMs.load(); }
    void setAddressProbeTimeout(int milliseconds) { _addressProbeTimeoutMs.store(milliseconds); }
    // The vendor part of the MAC address a device on a loop is given.
    static void setIdentityMACPrefix(const uint8_t prefix[4]);
    // What a reconnect asks first (the ICMP echo by default; tests put in
    // the outcomes a machine without ping rights gives). Null restores the
    // default; returns the probe it replaces.
    typedef Platform::EchoOutcome (*ReachabilityProbe)(const char* address);
    static ReachabilityProbe SetReachabilityProbe(ReachabilityProbe probe);

    // ---- implementation object ----
    bool CreateDeviceImpl(VRXDeviceNXImplementation kind);
    VRXDeviceNXImplementation implementationKind() const { return _implementationKind; }
    AbstractDeviceNX* implementation() const { return _impl.get(); }

    // ---- subscribed hosts (the hosts this device posts to) ----
    std::vector<VRXRPCHost*> subscribedHosts() const;
    void AddSubscribedHost(VRXRPCHost* host);
    // Takes the host off the list (it is not freed); false when absent.
    bool RemoveSubscribedHost(const VRXRPCHost* host);
    // Whether any device of the process lists the host (played devices of
    // one system share a host per subscriber): a host is freed only once
    // none does. Under _hostCollectionLock.
    static bool IsHostListed(const VRXRPCHost* host);
    // Whether a subscribed host has that IPv4 address (network byte order).
    bool IsSubscribedHostAddress(uint32_t address) const;
    void subscribedHostsToXML(XMLNode* node) const;

    // The subscriptions the page asked for, per hardware object in order.
    struct Subscriptions {
        VRXHardware* hardware;
        std::vector<DataUpdateSubscription> items;
    };
    std::vector<Subscriptions> subscriptions() const;
    // A played device's side puts in the table its subscribed hosts ask
    // for, all at once (PostUpdate reads it).
    void ReplaceSubscriptions(std::vector<Subscriptions> table);

    // ---- IUpdateDelivery ----
    bool MatchesDeviceID(const DeviceID& id) const override;
    bool IsDeviceNX() const override { return true; }
    uint32_t UpdateSourceAddress() const override { return IPAddress(); }
    IUpdateDelivery* GetBoardDelivery(uint8_t loop, uint8_t address) override;

    // ---- IDeviceNXClientOwner ----
    VRX_RPC::TCPClient* ClientConnection() override { return _rpcClient.get(); }
    std::recursive_mutex& ClientLock() override { return _clientLock; }
    void SetClientConnected(bool connected) override { setConnected(connected); }
    uint32_t ClientIDHash() const override { return deviceIDHash(); }
    bool RouteClientOutMessage(VRXLoopOutMessage* message) override;
    bool CompleteClientInMessage(VRXLoopInMessage* message) override;

protected:
    // -914 for a device that is not running; false.
    static bool RefuseStopped(VRX_Return* result);
    // Where a played device's services listen: loopback, unless the system
    // file puts the device at one of this computer's network addresses.
    uint32_t PlayedServiceBindAddress() const;
    // The error event of a program a played device could not serve: the
    // user is told which one, and what it needs.
    void NoteUnservedProgram(uint32_t program, uint32_t version);

    // A loop for the given slot, made when a board command addresses a
    // loop the device does not have yet (echo and identity commands).
    VRXHardware* AddLoopForCommand(uint8_t loop);

    mutable std::mutex _slotLock;
    std::unique_ptr<AbstractDeviceNX> _impl;
    VRXDeviceNXImplementation _implementationKind = VRX_DEVICENX_IMPL_NONE;
    std::atomic<uint32_t> _idHash{0};
    uint8_t _address = 0;
    mutable std::mutex _configurationLock;
    IPConfiguration _ipConfiguration{};
    std::atomic<bool> _ipConfigurationChanged{true};
    char _serialNumber[SERIAL_LENGTH + 1];
    char _baseboardSerialNumber[SERIAL_LENGTH + 1];
    uint8_t _macAddress[6] = {0, 0, 0, 0, 0, 0};
    FirmwareVersion _osVersion{};
    FirmwareVersion _rtpVersion{};
    FirmwareVersion _fpgaVersion{};
    FirmwareVersion _secondaryFPGAVersion{};
    uint32_t _hardwareVersion = 0;

    std::unique_ptr<VRX_RPC::TCPClient> _rpcClient;
    std::recursive_mutex _clientLock;
    std::shared_ptr<VRX_RPC::Service> _deviceService;
    std::atomic<int> _rpcTimeoutMs{DEFAULT_RPC_TIMEOUT_MS};
    std::atomic<int> _addressProbeTimeoutMs{DEFAULT_ADDRESS_PROBE_TIMEOUT_MS};

    // Room for one post: the entries and one block per reportable object,
    // with each block's hardware and a copy of its status text. Used only
    // by PostUpdate, on the one thread that posts.
    std::vector<DeviceData> _updateEntries;
    std::vector<DeviceMessage> _updateMessages;
    std::vector<VRXHardware*> _updateSources;
    std::vector<std::string> _updateTexts;
    std::mutex _postLock;
    std::mutex _rebuildLock;

    std::vector<VRXRPCHost*> _subscribedHosts;
    mutable std::mutex _subscriptionLock;
    std::vector<Subscriptions> _subscriptions;

    mutable std::mutex _eventLock;
    DeviceEvent _events[EVENT_RING_SIZE];
    unsigned _eventWrite = 0;
    unsigned _eventCount = 0;

    // Real-time configuration: the elements of the last XML configuration,
    // written back ahead of "loopcontrollers" by toXML. Guarded by
    // _rtConfigurationLock.
    mutable std::mutex _rtConfigurationLock;
    XMLNode _mapConfiguration;
    int _mapChannelCount = 0;
    XMLNode _timesliceConfiguration;
    XMLNode _rowConfiguration;
    std::vector<XMLNode> _calculations;
    std::atomic<uint32_t> _systemConfigured{0};
    // Device side: the map and the two databases, guarded by _databaseLock
    // (taken inside the subscription lock by dataByType).
    mutable std::mutex _databaseLock;
    unsigned _timesliceChannels = 0;
    std::unique_ptr<VRXTimesliceDatabase> _timesliceDatabase;
    unsigned _rowChannels = 0;
    std::vector<RTDatabase> _rows;
    std::vector<std::vector<char>> _rowValues;
    unsigned _rowsFilled = 0;
    unsigned _rowReadIndex = 0;
    RTMap _map{};
    std::vector<uint32_t> _mapValues;
    std::atomic<bool> _mapChanged{false};

    // What dataByType lends a post of the device's own records: copies
    // taken under each record's lock, as the host encodes them after it.
    // Written by the one post that runs at a time.
    IPConfiguration _postedIPConfiguration{};
    DeviceEvent _postedEvents[EVENT_RING_SIZE];
    RTMap _postedMap{};
    std::vector<uint32_t> _postedMapValues;
    RTDatabase _postedRow{};
    std::vector<char> _postedRowValues;

    VRX_DeviceDiagnostics _diagnostics{};
    std::atomic<bool> _diagnosticsChanged{false};

    std::atomic<int32_t> _controllerState{CONTROLLER_STOPPED};
    std::atomic<bool> _firmwareUpdateRunning{false};
    std::atomic<bool> _starting{false};
    std::atomic<bool> _acquisitionRunning{false};
    std::atomic<bool> _bufferMode{false};
    bool _spareFlag = false;
    // This computer may not open an ICMP socket: reconnects skip the ping.
    std::atomic<bool> _pingUnavailable{false};

private:
    bool StartUpThreads();
    bool ShutdownThreads();
    bool StartUpDeviceService();
    // The common start of every synchronous forwarder: -914 while stopped,
    // 17 without an implementation object.
    AbstractDeviceNX* ForwardTarget(VRX_Return* result);
    // The PC's host configuration toward this device (running devices only).
    bool HostConfigurationTowardDevice(IPConfiguration* configuration, VRX_Return* result);
    // Takes the device's id-map entry out; the system lock is held.
    void ForgetIdHashLocked();
    bool QueueGeneric(uint8_t command, const char* label, const void* payload, uint32_t length,
                      VRXMessagePriority priority, VRXCompletionFunction callback);
    bool CheckedUpload(bool (AbstractDeviceNXSync::*operation)(const FirmwareUpdate&, VRX_Return*),
                       const FirmwareUpdate& image, VRX_Return* result);
    int16_t UploadFile(bool (VRXDeviceNX::*operation)(const FirmwareUpdate&, VRX_Return*),
                       const char* fileName, VRX_Return* result);
    void RelayBoardFrame(VRXLoopOutMessage* message);
    void SetControllerStateOnSuccess(bool wentThrough, const VRX_Return* result, int32_t state);
    void WriteXML(XMLNode* node, int depth) const;
    // Shuts every loop down and empties the loop slots (loops the library
    // made are freed).
    void EmptyLoopSlots();
    // Starts every present loop; one that fails is logged.
    void StartLoops();
    // The configuration core's steps.
    bool ConfigureLoopsXML(XMLNode element, ConfigureXMLOption option, VRX_Return* result);
    struct DatabaseChannels {
        unsigned timeslice = 0;
        unsigned rows = 0;
    };
    // The channel counts of both databases; false (code 21) for a count
    // that does not parse or whose sample no in-message could carry.
    bool CountDatabasesXML(XMLNode system, DatabaseChannels* channels, VRX_Return* result);
    bool ConfigureDatabasesXML(XMLNode system, const DatabaseChannels& channels, VRX_Return* result);
    void SetMapConfiguration(XMLNode map);
    // The sample's checks shared by both databases: false (and the map
    // aborted) for a corrupt one.
    bool CheckDatabaseSample(const VRXLoopMessage::Message& data, const char* noHeader, const char* badLength);
    void AbortMapForDatabase(const char* text);
    // Device information: this device's element (own: found by its own
    // identity, not by address alone), the loops and boards it lists, a
    // board's versions, and the subscribed hosts it lists.
    XMLNode FindOwnElement(XMLNode controllers, bool* own) const;
    bool ApplyLoopsXML(XMLNode element, VRX_Return* result);
    void ApplyBoardXML(XMLNode board, unsigned loopNumber, VRXHardware* loop);
    void TakeBoardVersionsXML(XMLNode board, VRXHardware* target);
    void ReplaceSubscribedHostsFromXML(XMLNode element);
};

} // namespace HwLink
