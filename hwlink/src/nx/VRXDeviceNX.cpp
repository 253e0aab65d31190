// VRXDeviceNX: construction, registries, life cycle, the messaging thread,
// routing, in-messages, subscriptions, events and the device-side data
// supply. The command forms are in VRXDeviceNXCommands.cpp, the XML side in
// VRXDeviceNXXml.cpp.
#include "nx/VRXDeviceNX.h"

#include <ace/Log_Msg.h>
#include <ace/Time_Value.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "boards/VRXBoard.h"
#include "boards/VRXBoardModels.h"
#include "boards/VRXMessageCompletion.h"
#include "client/ProgramStubs.h"
#include "client/VRXRPCClient.h"
#include "core/VRXApplication.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "hosts/VRXRPCHost.h"
#include "hosts/VRXRPCHost_Server.h"
#include "loops/VRXLoop9Bit.h"
#include "net/VRXSocket.h"
#include "nx/VRXDeviceNXProgram.h"
#include "platform/NetAdapters.h"
#include "programs/DeviceProgram4.h"
#include "rpc/VRXRPCService.h"
#include "system/VRXSystem.h"

namespace HwLink {

// Guards the device service that the played devices of this process share: StartUpDeviceService
// takes it and ShutdownComms gives it up under this lock.
std::mutex VRXDeviceNX::_svcLock;
// Recursive because the destructor holds it while calling IsHostListed, which locks it again. It
// is shared by all devices because one host may be listed by several of them.
std::recursive_mutex VRXDeviceNX::_hostCollectionLock;

namespace {

// Device type of a 9-bit loop (its deviceID carries the loop number).
constexpr VRXDeviceTypes kLoopType = VRXDeviceTypes(192);
// 32768 bytes, used for the socket buffers of both client and service and for the service's own
// message buffers.
constexpr int kServiceBufferSize = 0x8000;

typedef VRX_RPC::Service_T<DEVICE_PROGRAM, DEVICE_VERSION, &device_service_program_4> DeviceService;

// One lock covers the three tables. They are reached through exchange and lookup, which take it
// for each access, so a model can be registered while another thread looks one up.
struct Registries {
    std::mutex lock;
    std::map<VRXDeviceTypes, VRXDeviceNX::ModelCreator> models;
    std::map<VRXDeviceTypes, VRXDeviceNX::ModelCreator> modelsOnLoops;
    std::map<VRXDeviceTypes, VRXDeviceNX::ThisDeviceFactory> thisDevices;
};

// A function-local static is built on first use, so registrations made during static
// initialisation find the tables ready.
Registries& registries()
{
    static Registries table;
    return table;
}

// Guards macPrefix, which setIdentityMACPrefix writes and ProcessAsynchronousMessage reads when it
// derives a MAC address.
std::mutex& macPrefixLock()
{
    static std::mutex lock;
    return lock;
}

// Locally administered, so it never claims a maker's block.
uint8_t macPrefix[4] = {0x02, 0x54, 0x42, 0x00};

Platform::EchoOutcome icmpProbe(const char* address)
{
    // Starts as NoReply, so a ping that leaves the outcome unset counts as unanswered.
    Platform::EchoOutcome outcome = Platform::EchoOutcome::NoReply;
    VRXSocket::PingHost(address, &outcome);
    return outcome;
}

// Atomic because ResetComms reads it on the messaging threads while SetReachabilityProbe may swap
// it.
std::atomic<VRXDeviceNX::ReachabilityProbe> reachabilityProbe{&icmpProbe};

// Stores the value for the type and returns what was there before, or null. A null value removes
// the entry, so a caller can register a replacement and later pass the returned pointer back to
// restore the earlier state, including that of no entry at all.
template <class Map, class Value>
Value exchange(Map& map, VRXDeviceTypes type, Value value)
{
    std::lock_guard<std::mutex> guard(registries().lock);
    auto it = map.find(type);
    Value previous = it == map.end() ? nullptr : it->second;
    if (value)
        map[type] = value;
    else if (it != map.end())
        map.erase(it);
    return previous;
}

// An unknown type gives null and, unlike operator[], leaves no empty entry behind.
template <class Map>
typename Map::mapped_type lookup(Map& map, VRXDeviceTypes type)
{
    std::lock_guard<std::mutex> guard(registries().lock);
    auto it = map.find(type);
    return it == map.end() ? nullptr : it->second;
}

// The update delivery of the local host finds NX devices in the id map.
IUpdateDelivery* resolveDelivery(VRXDeviceNX* entry)
{
    return entry;
}

// Hands the same device out as hardware and as NX device together with its ID hash. When creation
// fails, the CreatedDevice goes back in its default state.
VRXSystem::CreatedDevice createFromElement(const XMLNode& node, VRXHardware* parent, std::string* error)
{
    VRXSystem::CreatedDevice made;
    VRXDeviceNX* device = VRXDeviceNX::CreateFromXML(node, parent, error);
    if (device) {
        made.hardware = device;
        made.deviceNX = device;
        made.idHash = device->deviceIDHash();
    }
    return made;
}

// Constructing the one static object of this type hooks NX devices into the system, the server
// host and the board models during static initialisation. They call back through function
// pointers. Because the object lies in the same source file as the class, linking the class brings
// the registrations along.
struct Seams {
    Seams()
    {
        VRXSystem::RegisterDeviceFactory(VRXSystem::DEVICE_NX_KIND, &createFromElement);
        VRXSystem::RegisterAddressResolver(VRXSystem::DEVICE_NX_KIND, &addressOf);
        VRXRPCHost_Server::SetDeliveryResolver(&resolveDelivery);
        VRXBoardModels::RegisterDeviceIDFallback(&createFromDeviceID);
    }
    static VRXHardware* createFromDeviceID(const DeviceID& id, VRXHardware* parent)
    {
        return VRXDeviceNX::CreateFromDeviceID(id, parent);
    }
    static bool addressOf(const VRXHardware* hardware, uint32_t* address)
    {
        // Hardware of another class gives false and leaves the output address untouched.
        const VRXDeviceNX* device = dynamic_cast<const VRXDeviceNX*>(hardware);
        if (!device)
            return false;
        *address = device->IPAddress();
        return true;
    }
} seams;

bool isLoopback(uint32_t address)
{
    return (ntohl(address) >> 24) == 127;
}

} // namespace

// ---- registries ----

VRXDeviceNX::ModelCreator VRXDeviceNX::RegisterModel(VRXDeviceTypes type, ModelCreator creator)
{
    return exchange(registries().models, type, creator);
}

VRXDeviceNX::ModelCreator VRXDeviceNX::GetModel(VRXDeviceTypes type)
{
    return lookup(registries().models, type);
}

VRXDeviceNX::ModelCreator VRXDeviceNX::RegisterModelOnLoop(VRXDeviceTypes type, ModelCreator creator)
{
    return exchange(registries().modelsOnLoops, type, creator);
}

VRXDeviceNX::ModelCreator VRXDeviceNX::GetModelOnLoop(VRXDeviceTypes type)
{
    return lookup(registries().modelsOnLoops, type);
}

VRXDeviceNX::ThisDeviceFactory VRXDeviceNX::RegisterThisDeviceFactory(VRXDeviceTypes type,
                                                                      ThisDeviceFactory factory)
{
    return exchange(registries().thisDevices, type, factory);
}

VRXDeviceNX::ThisDeviceFactory VRXDeviceNX::GetThisDeviceFactory(VRXDeviceTypes type)
{
    return lookup(registries().thisDevices, type);
}

VRXDeviceNX::ReachabilityProbe VRXDeviceNX::SetReachabilityProbe(ReachabilityProbe probe)
{
    // Null puts the ICMP probe back, so the stored pointer is never null and ResetComms can call
    // it without a test.
    return reachabilityProbe.exchange(probe ? probe : &icmpProbe);
}

void VRXDeviceNX::setIdentityMACPrefix(const uint8_t prefix[4])
{
    std::lock_guard<std::mutex> guard(macPrefixLock());
    std::memcpy(macPrefix, prefix, sizeof macPrefix);
}

// ---- construction ----

namespace {

// How many devices list each host; guarded by VRXDeviceNX::_hostCollectionLock.
std::map<const VRXRPCHost*, unsigned>& hostListings()
{
    static std::map<const VRXRPCHost*, unsigned> listings;
    return listings;
}

// A host leaves the map when its count reaches zero, so IsHostListed only has to look for the key.
// Taking away a listing that does not exist changes nothing. The caller holds the lock.
void countListing(const VRXRPCHost* host, bool listed)
{
    std::map<const VRXRPCHost*, unsigned>& listings = hostListings();
    if (listed) {
        ++listings[host];
        return;
    }
    auto it = listings.find(host);
    if (it != listings.end() && --it->second == 0)
        listings.erase(it);
}

} // namespace

// The update buffers get their size here; a device with 2 loops has 2 * 16 + 1 = 33 message
// entries.
VRXDeviceNX::VRXDeviceNX(const char* address, const char* name, VRXDeviceTypes type,
                         unsigned numberOfLoops, VRXHardware* parent, VRXSystem* system)
    : VRXHardware(name, type, numberOfLoops, parent, system),
      _updateEntries(MAX_LENGTH_UPDATE_MESSAGE, DeviceData{}),
      _updateMessages(numberOfLoops * 16 + 1, DeviceMessage{})
{
    // The default serial number is a row of zeros. It reads as the number 0, for which
    // ProcessAsynchronousMessage derives no MAC address.
    std::memset(_serialNumber, '0', SERIAL_LENGTH);
    _serialNumber[SERIAL_LENGTH] = '\0';
    std::memcpy(_baseboardSerialNumber, _serialNumber, sizeof _serialNumber);
    std::memset(_events, 0, sizeof _events);
    std::memset(_postedEvents, 0, sizeof _postedEvents);

    _ipConfiguration.mode = IP_STATIC_IPV4;
    in_addr parsed{};
    if (address && inet_pton(AF_INET, address, &parsed) == 1) {
        _ipConfiguration.ip = parsed.s_addr;
    } else {
        // inet_pton answers malformed text with 0 and leaves errno alone, and a null address does
        // not reach it at all; EINVAL gives perror a reason to print. The device is built all the
        // same.
        if (errno == 0)
            errno = EINVAL;
        std::perror("VRXDeviceNX inet_pton");
    }
    _ipConfiguration.netmask = htonl(0xFFFFFF00u);
    std::strncpy(_ipConfiguration.name, deviceName(), sizeof _ipConfiguration.name);
    _lastError.reserve(80);
}

VRXDeviceNX::~VRXDeviceNX()
{
    // A start that got only part of the way can leave a thread, a client or a service behind
    // without the running flag, so each of them is tested. They must end before _impl goes, since
    // the messaging thread works through it.
    if (isRunning() || _thread1.joinable() || _rpcClient || _deviceService)
        Shutdown();
    _impl.reset();
    // The loops and boards reach their parent while they stop.
    ClearSubDevices();
    // The ID map belongs to the whole system and is changed only between GetLock and ReleaseLock.
    // setThisDevice makes no entry for a device without a system.
    if (_system) {
        VRXSystem::GetLock();
        ForgetIdHashLocked();
        VRXSystem::ReleaseLock();
    }
    std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
    const std::vector<VRXRPCHost*> listed = std::move(_subscribedHosts);
    _subscribedHosts.clear();
    for (VRXRPCHost* host : listed) {
        if (!host)
            continue;
        // A host the library created is deleted by the last listing device to be destroyed. If two
        // devices list it, the first destructor lowers the count to 1 and leaves the host alone;
        // the second brings it to 0 and deletes it. Hosts from another creation source are left to
        // their owners.
        countListing(host, false);
        if (host->creationSource() == VRX_CREATION_LIBRARY && !IsHostListed(host))
            delete host;
    }
}

// ---- identity ----

void VRXDeviceNX::ForgetIdHashLocked()
{
    auto& ids = VRXSystem::GetAllHardwareIDs();
    auto it = ids.find(deviceIDHash());
    // Erased only while it still points here, because another device with the same hash may have
    // taken the entry over. The caller holds the system lock.
    if (it != ids.end() && it->second == this)
        ids.erase(it);
}

uint32_t VRXDeviceNX::IPAddress() const
{
    std::lock_guard<std::mutex> guard(_configurationLock);
    return _ipConfiguration.ip;
}

IPConfiguration VRXDeviceNX::getIPConfiguration() const
{
    std::lock_guard<std::mutex> guard(_configurationLock);
    return _ipConfiguration;
}

// Takes over the whole configuration, except that an address of 0 keeps the present one. The
// change flag goes up even when nothing differs, so the next dataTypeChanged query reports the
// configuration once.
void VRXDeviceNX::AdoptIPConfiguration(const IPConfiguration& configuration)
{
    bool moved = false;
    {
        std::lock_guard<std::mutex> guard(_configurationLock);
        const uint32_t before = _ipConfiguration.ip;
        _ipConfiguration = configuration;
        if (configuration.ip == 0)
            _ipConfiguration.ip = before;
        moved = _ipConfiguration.ip != before;
    }
    _ipConfigurationChanged.store(true);
    // The open connection goes to the old address: the messaging thread
    // reconnects to the new one.
    if (moved && !isThisDevice())
        setConnected(false);
}

void VRXDeviceNX::LoadIPConfiguration()
{
}

void VRXDeviceNX::setMACAddress(const uint8_t mac[6])
{
    std::memcpy(_macAddress, mac, sizeof _macAddress);
}

// Keeps the text to SERIAL_LENGTH digits: short text is filled up with zeros on the right and a
// character that is not a digit becomes 0, so 12A4 turns into 1204 followed by zeros. Null gives
// zeros throughout.
void VRXDeviceNX::setBaseboardSerialNumber(const char* text)
{
    for (size_t i = 0; i < SERIAL_LENGTH; ++i) {
        const char c = text && i < std::strlen(text) ? text[i] : '0';
        _baseboardSerialNumber[i] = (c >= '0' && c <= '9') ? c : '0';
    }
    _baseboardSerialNumber[SERIAL_LENGTH] = '\0';
}

void VRXDeviceNX::setVersions(const FirmwareVersion& os, const FirmwareVersion& rtp, const FirmwareVersion& fpga,
                              uint32_t hardware)
{
    _osVersion = os;
    _rtpVersion = rtp;
    _fpgaVersion = fpga;
    _hardwareVersion = hardware;
}

bool VRXDeviceNX::setControllerState(int32_t state)
{
    _controllerState.store(state);
    return true;
}

// Values below 1 ms are raised to 1 ms. This only stores the number; StartUpComms hands it to the
// client it creates.
void VRXDeviceNX::setRPCTimeout(std::chrono::milliseconds timeout)
{
    _rpcTimeoutMs.store(int(std::max<int64_t>(1, timeout.count())));
}

// A device on a loop lies two levels below its controller, with the loop between them. Null means
// that there is no loop above, or that the loop's parent is not an NX device.
VRXDeviceNX* VRXDeviceNX::parentController() const
{
    VRXHardware* loop = parent();
    return loop ? dynamic_cast<VRXDeviceNX*>(loop->parent()) : nullptr;
}

// Loop numbers start at 1; 0 means that the device does not hang on a 9-bit loop.
uint8_t VRXDeviceNX::loopNumber() const
{
    VRXHardware* loop = parent();
    if (!loop || loop->deviceType() != kLoopType)
        return 0;
    return uint8_t(loop->deviceID().loop);
}

// The index counts from 0 while messages number loops from 1, so callers pass the number less one.
// The lock is the one PlaceLoop takes when a loop is added while messages are being routed.
VRXHardware* VRXDeviceNX::LoopSlot(unsigned index) const
{
    std::lock_guard<std::mutex> guard(_slotLock);
    return GetSubDevice(index);
}

bool VRXDeviceNX::PlaceLoop(VRXHardware* loop, unsigned index)
{
    if (!loop)
        return false;
    std::lock_guard<std::mutex> guard(_slotLock);
    return AddSubDevice(loop, index);
}

// Loop 0 stands for the device itself, and loop 1 is found in slot 0.
VRXHardware* VRXDeviceNX::GetLoop(unsigned number) const
{
    if (number == 0)
        return const_cast<VRXDeviceNX*>(this);
    return LoopSlot(number - 1);
}

// Loop 0 gives the device whatever the address. A legacy loop is asked through its own GetSlot,
// other hardware through its sub-device table; a missing loop gives null.
VRXHardware* VRXDeviceNX::GetBoard(unsigned loop, unsigned address) const
{
    if (loop == 0)
        return const_cast<VRXDeviceNX*>(this);
    VRXHardware* slot = LoopSlot(loop - 1);
    if (const VRXLegacyLoop* legacy = dynamic_cast<const VRXLegacyLoop*>(slot))
        return legacy->GetSlot(address);
    return slot ? slot->GetSubDevice(address) : nullptr;
}

// Adds two bits to the base status: 0x100 while a firmware update runs, the bit that ProcessStatus
// tests in a reported status, and 0x200 while the device is starting.
unsigned VRXDeviceNX::status() const
{
    unsigned word = VRXHardware::status();
    if (_firmwareUpdateRunning.load())
        word |= 0x100;
    if (_starting.load())
        word |= 0x200;
    return word;
}

bool VRXDeviceNX::operator==(const DeviceID& id) const
{
    return id.type == deviceType() && id.address == _address && id.loop == loopNumber();
}

DeviceID VRXDeviceNX::deviceID()
{
    DeviceID id;
    id.type = deviceType();
    id.loop = loopNumber();
    id.address = _address;
    return id;
}

bool VRXDeviceNX::MatchesDeviceID(const DeviceID& id) const
{
    return *this == id;
}

IUpdateDelivery* VRXDeviceNX::GetBoardDelivery(uint8_t loop, uint8_t address)
{
    // GetBoard would answer loop 0 with the device itself; null keeps the device from being taken
    // for one of its own boards.
    if (loop == 0)
        return nullptr;
    return dynamic_cast<IUpdateDelivery*>(GetBoard(loop, address));
}

// ---- implementation object ----

bool VRXDeviceNX::CreateDeviceImpl(VRXDeviceNXImplementation kind)
{
    // Asking for the kind already in place keeps the object. Otherwise the old object goes first,
    // so a failure leaves no object and the kind at NONE, and the two cannot disagree. The client
    // kind needs no registration; the server kind needs a factory for the device type and gives
    // false without one.
    if (kind == VRX_DEVICENX_IMPL_NONE) {
        _impl.reset();
        _implementationKind = VRX_DEVICENX_IMPL_NONE;
        return true;
    }
    if (_impl && _implementationKind == kind)
        return true;
    _impl.reset();
    _implementationKind = VRX_DEVICENX_IMPL_NONE;
    if (kind == VRX_DEVICENX_IMPL_CLIENT) {
        _impl.reset(new VRXDeviceNX_Client(this));
    } else if (ThisDeviceFactory factory = GetThisDeviceFactory(deviceType())) {
        _impl.reset(factory(this));
    }
    if (_impl)
        _implementationKind = kind;
    return _impl != nullptr;
}

void VRXDeviceNX::setThisDevice(bool thisDevice)
{
    VRXHardware::setThisDevice(thisDevice);
    if (!thisDevice) {
        if (_implementationKind == VRX_DEVICENX_IMPL_SERVER)
            CreateDeviceImpl(VRX_DEVICENX_IMPL_NONE);
        return;
    }
    // A type without a factory stays without an implementation here; StartUp tries again and
    // reports the failure. The map entry made next lets the local host's update delivery find the
    // device by its ID hash.
    CreateDeviceImpl(VRX_DEVICENX_IMPL_SERVER);
    if (_system) {
        VRXSystem::GetLock();
        VRXSystem::GetAllHardwareIDs()[deviceIDHash()] = this;
        VRXSystem::ReleaseLock();
    }
}

// ---- start and stop ----

bool VRXDeviceNX::StartUp()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    if (isRunning())
        return true;
    // If the flag was already up, an enclosing start is in progress. This call then leaves the
    // starting and running flags to it, so the device does not count as running before the outer
    // start is through.
    const bool wasStarting = _starting.exchange(true);
    auto fail = [&]() {
        _starting.store(wasStarting);
        _running.store(false);
        return false;
    };

    if (!isThisDevice()) {
        CreateDeviceImpl(VRX_DEVICENX_IMPL_CLIENT);
    } else if (!CreateDeviceImpl(VRX_DEVICENX_IMPL_SERVER)) {
        char text[96];
        std::snprintf(text, sizeof text, "No simulated %s device support is available.", deviceTypeString());
        LogEvent(DEVICE_EVENT_ERROR, text);
        return fail();
    }

    // A remote device may start without a connection, since its messaging thread keeps trying
    // through ResetComms. A played device whose service does not run could not be reached, so its
    // start fails.
    if (!StartUpComms() && isThisDevice())
        return fail();
    if (_impl && !_impl->StartUp()) {
        // A device side that cannot run leaves nothing served.
        ShutdownComms();
        return fail();
    }
    for (VRXHardware* sub : _subDevices) {
        if (sub)
            sub->StartUp();
    }
    // The thread comes last, when the implementation and the sub-devices it works with have been
    // started.
    StartUpThreads();
    std::printf("VRXDeviceNX Started.\n");
    if (!wasStarting) {
        _starting.store(false);
        _running.store(true);
        _controllerState.store(CONTROLLER_STARTED);
    }
    return true;
}

bool VRXDeviceNX::StartUpThreads()
{
    // Set before the thread exists, because MessagingLoop tests it first and would otherwise
    // return at once.
    _messagingActive.store(true);
    _thread1InLoop.store(false);
    if (_thread1.joinable())
        _thread1.join();
    _thread1 = std::thread(&VRXHardware::RunMessagingLoop, this);
    // Returns only when the loop has been entered. The second condition ends the wait if activity
    // is switched off before that.
    while (!_thread1InLoop.load() && _messagingActive.load())
        std::this_thread::sleep_for(sleepMillisecond);
    if (!_starting.load())
        _running.store(true);
    return true;
}

bool VRXDeviceNX::ShutdownThreads()
{
    return VRXHardware::Shutdown();
}

bool VRXDeviceNX::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    // Cleared first, so that ResetComms on the messaging thread refuses to reconnect while the
    // device shuts down.
    _running.store(false);
    // The thread may be finishing a message that needs the client lock, so
    // that lock is taken only once the thread has ended.
    const bool threads = ShutdownThreads();
    bool comms = true;
    bool implementation = true;
    {
        // ShutdownComms takes this lock and the start-stop lock again on the same thread, which
        // works because both are recursive.
        std::lock_guard<std::recursive_mutex> client(_clientLock);
        comms = ShutdownComms();
        if (_impl)
            implementation = _impl->Shutdown();
    }
    _systemConfigured = 0;
    _controllerState.store(CONTROLLER_STOPPED);
    return threads && comms && implementation;
}

bool VRXDeviceNX::StartUpComms()
{
    // Tried, not waited for: Shutdown holds this lock while it ends the messaging thread, and that
    // thread can arrive here through ResetComms. If it waited for the lock, neither could go on.
    std::unique_lock<std::recursive_mutex> guard(_startStopLock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    if (isThisDevice()) {
        if (StartUpDeviceService())
            return true;
        ShutdownComms();
        return false;
    }

    std::lock_guard<std::recursive_mutex> client(_clientLock);
    // A new client for each attempt, so a changed address or timeout takes effect with the next
    // connection.
    _rpcClient.reset(new VRX_RPC::TCPClient(IPAddress(), DEVICE_PROGRAM, DEVICE_VERSION));
    _rpcClient->SetSocketRecvBufferSize(kServiceBufferSize);
    _rpcClient->SetSocketSendBufferSize(kServiceBufferSize);
    const int ms = _rpcTimeoutMs.load();
    // Splits the milliseconds into seconds and microseconds: 2500 ms gives 2 s and 500 * 1000 =
    // 500000 us.
    _rpcClient->SetTimeout(ACE_Time_Value(time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)));
    if (_rpcClient->Configure()) {
        setConnected(true);
        return true;
    }
    ShutdownComms();
    return false;
}

bool VRXDeviceNX::StartUpDeviceService()
{
    std::lock_guard<std::mutex> svc(_svcLock);
    // One service of the program per process, alive while a simulated
    // device holds it.
    static std::weak_ptr<VRX_RPC::Service> shared;
    // The weak pointer does not keep the service alive. The first played device creates it, later
    // ones join it, and the next start after the last has let go creates a new one.
    std::shared_ptr<VRX_RPC::Service> service = shared.lock();
    if (!service) {
        service = std::make_shared<DeviceService>();
        shared = service;
    }
    // Held from here on even if a later step fails; StartUpComms then calls ShutdownComms, which
    // releases it.
    _deviceService = service;
    const VRX_RPC::ServiceState state = service->state();
    if (state == VRX_RPC::SERVICE_RUNNING)
        return true;
    // The settings below are for a service that has not been configured yet; in another state the
    // start is refused.
    if (state != VRX_RPC::SERVICE_NOT_CONFIGURED) {
        ACE_ERROR((LM_ERROR, "%s: RPC svc in invalid state: %d\n", deviceName(), int(state)));
        return false;
    }
    service->SetSocketRecvBufferSize(kServiceBufferSize);
    service->SetSocketSendBufferSize(kServiceBufferSize);
    service->SetRecvBufferSize(kServiceBufferSize);
    service->SetSendBufferSize(kServiceBufferSize);
    // The address comes from the device that brings the service up. A device that joins a running
    // service has already returned above.
    service->SetBindAddress(PlayedServiceBindAddress());
    // Set before the service runs, so that the first call finds its handler.
    SetDeviceProgramHandler(&VRXDeviceNXProgramHandler::Instance());
    if (service->Configure() && service->RunAsync())
        return true;
    NoteUnservedProgram(DEVICE_PROGRAM, DEVICE_VERSION);
    return false;
}

void VRXDeviceNX::NoteUnservedProgram(uint32_t program, uint32_t version)
{
    char text[VRX_EVENT_TEXT_LENGTH];
    std::snprintf(text, sizeof text, "Cannot serve program %lu version %lu: is the port mapper (rpcbind) running?",
                  static_cast<unsigned long>(program), static_cast<unsigned long>(version));
    LogEvent(DEVICE_EVENT_ERROR, text);
}

uint32_t VRXDeviceNX::PlayedServiceBindAddress() const
{
    // Simulated devices answer this computer only, unless the system file
    // puts the device at one of the computer's network addresses.
    const uint32_t own = IPAddress();
    // An address of 0, a loopback address or one that is not this computer's own keeps the service
    // on loopback. An own network address opens it on all interfaces, not just on that one.
    const bool network = own != 0 && !isLoopback(own) && Platform::IsLocalAddress(own);
    return network ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK);
}

bool VRXDeviceNX::ShutdownComms()
{
    // Tried for the same reason as in StartUpComms; false tells the caller that nothing was
    // closed.
    std::unique_lock<std::recursive_mutex> guard(_startStopLock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    setConnected(false);
    {
        std::lock_guard<std::recursive_mutex> client(_clientLock);
        _rpcClient.reset();
    }
    std::lock_guard<std::mutex> svc(_svcLock);
    // A count of 1 means that no other device holds the service, so it may stop. _svcLock keeps
    // StartUpDeviceService on another thread from picking it up through the weak pointer between
    // this test and the reset below.
    if (_deviceService && _deviceService.use_count() == 1) {
        if (_deviceService->state() == VRX_RPC::SERVICE_RUNNING)
            _deviceService->Stop();
        _deviceService->Shutdown();
    }
    _deviceService.reset();
    return true;
}

bool VRXDeviceNX::ResetComms()
{
    if (!isRunning())
        return false;
    if (!_pingUnavailable.load()) {
        const std::string address = Platform::DottedAddress(IPAddress());
        // The probe has three kinds of outcome. No reply gives up until the next round and spares
        // a connection attempt; a reply goes on to connect; anything else means that pinging does
        // not work here, which is remembered so that later calls skip it.
        const Platform::EchoOutcome ping = reachabilityProbe.load()(address.c_str());
        if (ping == Platform::EchoOutcome::NoReply)
            return false;
        // Where this computer may not ping, only the connection attempt can tell.
        if (ping != Platform::EchoOutcome::Reply)
            _pingUnavailable.store(true);
    }
    std::unique_lock<std::recursive_mutex> guard(_startStopLock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    // Both calls try the start-stop lock again and get it, since this thread already holds the
    // recursive lock.
    const bool down = ShutdownComms();
    const bool up = StartUpComms();
    return down && up;
}

// ---- messaging ----

void VRXDeviceNX::MessagingLoop()
{
    // A round sends at most one message. A remote device must be connected before its queue is
    // served; a played device goes straight to the queue. The flag raised below is what
    // StartUpThreads waits for.
    while (_messagingActive.load()) {
        _thread1InLoop.store(true);
        if (!isThisDevice() && !isConnected()) {
            if (!ResetComms()) {
                // While the device stays unreachable, each round refuses one waiting message, so
                // callers get an answer instead of waiting on. With the 100 ms pause that makes at
                // most about ten a second.
                CancelFirstQueuedMessage();
                std::this_thread::sleep_for(sleep100Millisecond);
                continue;
            }
        }
        WaitForOutMessage();
        // Activity may have been switched off during the wait, and then no further message is to
        // be sent.
        if (!_messagingActive.load())
            break;
        // A call may have lost the connection while we waited: reconnect
        // before the next message, which stays first in its queue.
        if (!isThisDevice() && !isConnected())
            continue;
        VRXLoopOutMessage* message = DequeueOutMessage();
        if (!message)
            continue;
        VRXHardware* target = message->GetDestination();
        // Instead of holding up the thread for a busy target, the message goes back to the queue
        // with its tag reset. The 10 ms pause keeps the loop from spinning when nothing else is
        // waiting.
        if (!isThisDevice() && target && target->isConnected() && target->isBusy()) {
            message->ResetTag();
            EnqueueOutMessage(message);
            std::this_thread::sleep_for(sleep10Millisecond);
            continue;
        }
        DoProcessOutMessage(message);
    }
    _thread1InLoop.store(false);
}

// Refuses one message with VRX_TIMEOUT and leaves the others queued, so that a device which comes
// back soon still gets them.
void VRXDeviceNX::CancelFirstQueuedMessage()
{
    if (!OutMessageAvailable() || !messagingActive())
        return;
    VRXLoopOutMessage* message = DequeueOutMessage();
    if (!message)
        return;
    RefuseOutMessage(message, VRX_TIMEOUT);
}

bool VRXDeviceNX::DoProcessOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return false;
    // Generic device command 246 is handled here, ahead of the test for an implementation, so it
    // is answered by a device that has none as well.
    if (message->GetMessageType() == VRX_GENERIC_DEVICE_MESSAGE && message->GetCommand() == 246) {
        ProcessGenericOutMessage(message);
        delete message;
        return true;
    }
    if (!_impl) {
        RefuseOutMessage(message, VRX_CLIENT_NOT_INITIALISED, VRXDeviceNX_Client::CLIENT_NOT_INITIALISED_TEXT);
        return false;
    }
    return _impl->ProcessOutMessage(message);
}

// Stamps the message with this device's own loop number, which is 0 for a device that is not on a
// 9-bit loop. The caller owns the object returned.
VRXLoopOutMessage* VRXDeviceNX::GetLoopOutMessage(VRXHardware* source, uint8_t loopOrBoard, uint8_t command,
                                                  const char* name, const void* payload, uint32_t length,
                                                  VRXMessageType type, VRXMessagePriority priority)
{
    return new VRXLoopOutMessage9Bit(source, loopNumber(), loopOrBoard, command, name, payload, length, type,
                                     priority);
}

// Works out the destination from the message type and hands both to QueueRoutedMessage; the
// messaging loop does the sending. Only a 9-bit message carries a loop number, so the transport is
// tested before the cast, and another transport counts as loop 0.
bool VRXDeviceNX::ProcessOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return false;
    const uint8_t loop = message->GetMessageTransport() == VRX_TRANSPORT_9BIT
                             ? static_cast<VRXLoopOutMessage9Bit*>(message)->GetLoopNumber()
                             : 0;
    const uint8_t boardAddress = message->GetAddress();
    VRXHardware* target = message->GetDestination();
    switch (message->GetMessageType()) {
    case VRX_GENERIC_BOARD_MESSAGE: {
        // Falls back from the board to its loop, so a generic command can reach the loop when no
        // board is known at the address. If the loop is missing too, commands 193 and 194 create
        // it; for other commands the target stays null.
        target = GetBoard(loop, boardAddress);
        if (!target)
            target = GetLoop(loop);
        if (!target) {
            const uint8_t command = message->GetCommand();
            if (command == 193 || command == 194)
                target = AddLoopForCommand(loop);
            else
                std::printf("no destination, command: %x\n", unsigned(command));
        }
        break;
    }
    case VRX_BOARD_SPECIFIC_MESSAGE:
        // No fallback to the loop here: a command made for one board model means nothing to other
        // hardware, so a missing board leaves the target null.
        target = GetBoard(loop, boardAddress);
        break;
    case VRX_GENERIC_DEVICE_MESSAGE:
    case VRX_DEVICE_SPECIFIC_MESSAGE:
        target = this;
        break;
    // Other types keep the destination they came with.
    default:
        break;
    }
    return QueueRoutedMessage(this, message, target);
}

bool VRXDeviceNX::ProcessSynchronousMessage(VRXLoopOutMessage* message)
{
    return VRXHardware::ProcessSynchronousMessage(message);
}

// Takes the message over only to drop it. Answers to the device's own commands do not come this
// way: RelayBoardFrame gives them to DoProcessInMessage directly.
bool VRXDeviceNX::ProcessInMessage(VRXLoopInMessage* message)
{
    delete message;
    return false;
}

void VRXDeviceNX::ProcessGenericMessage(VRXLoopInMessage* message)
{
    if (_impl)
        _impl->ProcessInMessage(message);
}

// Device messages are handled and deleted here, board messages are relayed or queued again, and
// the rest is refused; the caller must not touch the message afterwards. True also covers a frame
// that only went back to the queue.
bool VRXDeviceNX::RouteClientOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return false;
    switch (message->GetMessageType()) {
    case VRX_GENERIC_DEVICE_MESSAGE:
        ProcessGenericOutMessage(message);
        delete message;
        return true;
    case VRX_DEVICE_SPECIFIC_MESSAGE:
        ProcessDeviceSpecificOutMessage(message);
        delete message;
        return true;
    case VRX_GENERIC_BOARD_MESSAGE:
    case VRX_BOARD_SPECIFIC_MESSAGE: {
        std::unique_lock<std::recursive_mutex> guard(_clientLock, std::try_to_lock);
        if (!guard.owns_lock()) {
            // A synchronous call holds the connection: the frame waits its turn.
            // Queued again, so taken, not refused.
            message->ResetTag();
            EnqueueOutMessage(message);
            std::this_thread::sleep_for(sleepMillisecond);
            return true;
        }
        // The client lock stays held during the relay, so a synchronous call that takes it cannot
        // come between the frame and its answer.
        RelayBoardFrame(message);
        return true;
    }
    case VRX_SINGLE_IO_MESSAGE:
    default:
        // Nothing the device serves: its caller hears so once.
        RefuseOutMessage(message, VRX_NOT_SUPPORTED);
        return false;
    }
}

void VRXDeviceNX::RelayBoardFrame(VRXLoopOutMessage* message)
{
    const VRXLoopMessage::Message frame = message->GetRawMessage();
    // Built on the request before anything is sent, so that a failed relay also has a reply to
    // mark with the error and deliver.
    VRXLoopInMessage9Bit* reply = new VRXLoopInMessage9Bit(message, VRXLoopMessage::maxSizeEthernetMessage);
    // The cast gives null for a missing implementation and for a device-side one; both end as
    // RELAY_NO_CLIENT.
    VRXDeviceNX_Client* client = dynamic_cast<VRXDeviceNX_Client*>(_impl.get());
    std::vector<uint8_t> answer;
    std::string failure;
    const VRXDeviceNX_Client::RelayOutcome outcome =
        client ? client->RelayLoopFrame(frame.data, frame.length, &answer, &failure)
               : VRXDeviceNX_Client::RELAY_NO_CLIENT;
    if (outcome == VRXDeviceNX_Client::RELAY_NO_CLIENT)
        reply->SetTimeoutError();
    else if (outcome == VRXDeviceNX_Client::RELAY_FAILED)
        reply->SetTimeoutError(failure.c_str());
    else
        reply->DecodeMessage(answer.data(), uint32_t(answer.size()));

    // The reply goes one of three ways: to this device, to the hardware that sent the command or,
    // with no source to receive it, to the delete.
    VRXHardware* source = message->GetSource();
    if (source == this) {
        // Commands of the device's own loops (echo, identity) come back
        // here; the in-queue of a device takes nothing.
        DoProcessInMessage(reply);
    } else if (source) {
        source->ProcessInMessage(reply);
    } else {
        delete reply;
    }
}

// Reports the outcome through the request's callback, with the answer's raw bytes and no data
// type. The message is not deleted here and stays with the caller.
bool VRXDeviceNX::CompleteClientInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return false;
    const VRXLoopMessage::Message data = message->GetData();
    message->ProcessCallback(VRX_Return(message->GetErrorCode(), VRX_NO_DATA_TYPE, data.data, this), 0);
    return true;
}

// The message callback sees a reply first, failed ones included. A reply with an error then goes
// to the event log and the caller's callback, unless it asks to be processed regardless; the
// others are sorted by message type. All of them meet again at the end, where the reply is
// disposed of once.
void VRXDeviceNX::DoProcessInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return;
    if (_messageCallback)
        _messageCallback(message);
    VRXLoopOutMessage* answered = message->GetOutMessage();
    const VRX_Error code = message->GetErrorCode();
    if (code != VRX_SUCCESS && !message->GetAlwaysProcess()) {
        char fallback[24];
        const char* text = message->GetErrorMessage();
        if (!text || !*text) {
            // The code is printed as a signed 16-bit number. The longest text, ERROR: -32768, has
            // 13 characters and fits the 24.
            std::snprintf(fallback, sizeof fallback, "ERROR: %hd", int16_t(code));
            text = fallback;
        }
        // The text lies in the message or in the local buffer; the copy depends on neither while
        // it is logged and passed on.
        const std::string copy(text);
        LogEvent(DEVICE_EVENT_ERROR, copy.c_str());
        message->ProcessCallback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, this, copy), 0);
    } else {
        switch (message->GetMessageType()) {
        case VRX_GENERIC_DEVICE_MESSAGE:
            if (_impl)
                _impl->ProcessInMessage(message);
            else
                ProcessVoidReturnMessage(message);
            break;
        case VRX_DEVICE_SPECIFIC_MESSAGE:
            ProcessDeviceSpecificMessage(message);
            break;
        case VRX_GENERIC_BOARD_MESSAGE:
            // An answer to command 194 carries board identities. The command number is read from
            // the request attached to the reply, which may be absent.
            if (answered && answered->GetCommand() == 194)
                ProcessBoardIdentity(message);
            else
                ProcessVoidReturnMessage(message);
            break;
        case VRX_BOARD_SPECIFIC_MESSAGE:
            std::printf(" got device specific message from another device\n");
            ProcessVoidReturnMessage(message);
            break;
        case VRX_SINGLE_IO_MESSAGE:
            ProcessAsynchronousMessage(message);
            break;
        default:
            break;
        }
    }
    DisposeOfReply(message, this);
}

// Takes two kinds of report: type 11 has exactly 11 bytes and carries versions, type 12 has
// exactly 67 bytes and carries the serial number and the IP configuration. Another length counts
// as corrupt, and other types are ignored.
void VRXDeviceNX::ProcessAsynchronousMessage(VRXLoopInMessage* message)
{
    VRXLoopInMessage9Bit* frame = dynamic_cast<VRXLoopInMessage9Bit*>(message);
    if (!frame)
        return;
    const unsigned type = frame->GetDataType();
    if (type != 11 && type != 12)
        return;
    const VRXLoopMessage::Message data = frame->GetData();
    const uint8_t* r = data.data;
    if (type == 11) {
        if (data.length != 11 || !r) {
            ProcessCorruptMessage(message);
            return;
        }
        // Three bytes make up one word, the highest first: r[6] = 1, r[5] = 2 and r[10] = 7 give
        // 0x00010207. The version word below is built the same way from r[3], r[2] and r[4].
        _fpgaVersion.word1 = uint32_t(r[6]) << 16 | uint32_t(r[5]) << 8 | r[10];
        _rtpVersion.word1 = uint32_t(r[3]) << 16 | uint32_t(r[2]) << 8 | r[4];
        _hardwareVersion = r[7];
        return;
    }
    if (data.length != 67 || !r) {
        ProcessCorruptMessage(message);
        return;
    }
    char serial[SERIAL_LENGTH + 1];
    // Copied into a terminated buffer, because setSerialNumber takes a string and other data
    // follows in the report.
    std::memcpy(serial, r, SERIAL_LENGTH);
    serial[SERIAL_LENGTH] = '\0';
    setSerialNumber(serial);
    IPConfiguration reported{};
    // Bytes 17 to 66 fill the start of the structure, and 17 + 50 is the 67 tested above. memcpy
    // is used because offset 17 need not be aligned for the structure's fields.
    std::memcpy(&reported, r + 17, 50);
    // A report without an address is passed over whole, whereas AdoptIPConfiguration takes the
    // other fields and keeps the address.
    if (reported.ip != 0) {
        {
            std::lock_guard<std::mutex> guard(_configurationLock);
            _ipConfiguration = reported;
        }
        _ipConfigurationChanged.store(true);
    }
    const unsigned long value = std::strtoul(_serialNumber, nullptr, 10);
    if (value != 0) {
        std::lock_guard<std::mutex> guard(macPrefixLock());
        std::memcpy(_macAddress, macPrefix, 4);
        // The low 12 bits of the serial number make the last two bytes. Serial number 1000 is
        // 0x3E8: byte 4 becomes 0x50 + 3 = 0x53 and byte 5 becomes 0xE8.
        _macAddress[4] = uint8_t(0x50 + ((value >> 8) & 0x0F));
        _macAddress[5] = uint8_t(value & 0xFF);
    }
}

void VRXDeviceNX::ProcessDeviceDiagnostics(const VRX_DeviceDiagnostics& diagnostics)
{
    // The sixth word counts failed posts on the device side itself.
    VRX_DeviceDiagnostics incoming = diagnostics;
    VRX_DeviceDiagnostics stored = _diagnostics;
    incoming.rpcRetries = 0;
    stored.rpcRetries = 0;
    // With the retry counts set to zero on both sides, a difference in that count alone does not
    // raise the change flag, so dataTypeChanged has nothing new to report.
    if (std::memcmp(&incoming, &stored, sizeof incoming) == 0)
        return;
    // Kept across the assignment, so that the incoming count does not replace the one held here.
    const int32_t retries = _diagnostics.rpcRetries;
    _diagnostics = diagnostics;
    _diagnostics.rpcRetries = retries;
    _diagnosticsChanged.store(true);
}

// ---- model hooks: the defaults ----

int16_t VRXDeviceNX::SaveConfiguration()
{
    // The VRX_Return form does the work; only its error code comes back, cut to 16 bits.
    VRX_Return result;
    SaveConfiguration(&result);
    return int16_t(result.error);
}

bool VRXDeviceNX::SaveConfiguration(VRX_Return* result)
{
    // The code goes into the result besides the false return, so the caller sees a refusal and not
    // an empty success. The three NVRAM defaults below do the same.
    result->error = VRX_NOT_SUPPORTED;
    return false;
}

bool VRXDeviceNX::ClearNVRAM(VRX_Return* result)
{
    result->error = VRX_NOT_SUPPORTED;
    return false;
}

bool VRXDeviceNX::ReadNVRAMSample(VRX_Return* result)
{
    result->error = VRX_NOT_SUPPORTED;
    return false;
}

bool VRXDeviceNX::ReadNVRAMAll(VRX_Return* result)
{
    result->error = VRX_NOT_SUPPORTED;
    return false;
}

int VRXDeviceNX::VerifyVersion()
{
    return 2;
}

// Writes nothing, so the reply's written() stays false and shows that no model answered the words.
VRX_Error VRXDeviceNX::ProcessDeviceSpecificAsciiMessage(const AsciiWords&, VRXAsciiReply&)
{
    return VRX_SUCCESS;
}

void VRXDeviceNX::ProcessDeviceSpecificMessage(VRXLoopInMessage*)
{
}

void VRXDeviceNX::ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message)
{
    // A model command that no model takes must not look like success.
    message->ProcessCallback(
        VRX_Return(VRX_NOT_SUPPORTED, VRX_NO_DATA_TYPE, nullptr, this, "Command not supported by this device."), 0);
}

void VRXDeviceNX::ProcessInitiate(VRXLoopInMessage* message)
{
    ProcessVoidReturnMessage(message);
}

void VRXDeviceNX::ProcessAbort(VRXLoopInMessage* message)
{
    ProcessVoidReturnMessage(message);
}

bool VRXDeviceNX::ReloadSavedConfiguration()
{
    return false;
}

bool VRXDeviceNX::ReSaveConfiguration()
{
    return false;
}

// ---- subscriptions (PC side) ----

void VRXDeviceNX::AddSubscription(const DataUpdateSubscription& subscription)
{
    AddSubscription(this, subscription);
}

// A device on a loop keeps no subscriptions of its own: the call climbs to the controller with the
// hardware pointer, and the topmost device stores it. There each hardware has one entry and each
// data type one item in it; subscribing to the same type again only changes its rate.
void VRXDeviceNX::AddSubscription(VRXHardware* hardware, const DataUpdateSubscription& subscription)
{
    if (VRXDeviceNX* controller = parentController()) {
        controller->AddSubscription(hardware, subscription);
        return;
    }
    std::lock_guard<std::mutex> guard(_subscriptionLock);
    auto entry = std::find_if(_subscriptions.begin(), _subscriptions.end(),
                              [&](const Subscriptions& s) { return s.hardware == hardware; });
    if (entry == _subscriptions.end())
        entry = _subscriptions.insert(_subscriptions.end(), Subscriptions{hardware, {}});
    for (DataUpdateSubscription& item : entry->items) {
        if (item.type == subscription.type) {
            item.rate = subscription.rate;
            return;
        }
    }
    entry->items.push_back(subscription);
}

void VRXDeviceNX::ClearSubscriptions()
{
    ClearSubscriptions(this);
}

void VRXDeviceNX::ClearSubscriptions(VRXHardware* hardware)
{
    // Forwarded like AddSubscription, because the entries lie in the controller's table.
    if (VRXDeviceNX* controller = parentController()) {
        controller->ClearSubscriptions(hardware);
        return;
    }
    std::lock_guard<std::mutex> guard(_subscriptionLock);
    _subscriptions.erase(std::remove_if(_subscriptions.begin(), _subscriptions.end(),
                                        [&](const Subscriptions& s) { return s.hardware == hardware; }),
                         _subscriptions.end());
}

// Does not forward to a controller: it works on this device's own table and leaves only the entry
// for the device itself.
void VRXDeviceNX::ClearSubDeviceSubscriptions()
{
    std::lock_guard<std::mutex> guard(_subscriptionLock);
    _subscriptions.erase(std::remove_if(_subscriptions.begin(), _subscriptions.end(),
                                        [&](const Subscriptions& s) { return s.hardware != this; }),
                         _subscriptions.end());
}

std::vector<VRXDeviceNX::Subscriptions> VRXDeviceNX::subscriptions() const
{
    std::lock_guard<std::mutex> guard(_subscriptionLock);
    return _subscriptions;
}

// The tables are swapped, so the old one is destroyed with the parameter, after the lock has been
// released.
void VRXDeviceNX::ReplaceSubscriptions(std::vector<Subscriptions> table)
{
    std::lock_guard<std::mutex> guard(_subscriptionLock);
    _subscriptions.swap(table);
}

// Finds the PC host's configuration as this device should see it, for adding to and removing from
// the update list. On false the result already holds the reason, so callers just return.
bool VRXDeviceNX::HostConfigurationTowardDevice(IPConfiguration* configuration, VRX_Return* result)
{
    if (!isRunning())
        return RefuseStopped(result);
    VRXRPCHost* host = dynamic_cast<VRXRPCHost*>(VRXSystem::RPCHost());
    if (!host) {
        result->error = VRX_CLIENT_NOT_INITIALISED;
        result->message = "RPC Host not configured for this system.";
        return false;
    }
    *configuration = IPConfiguration{};
    host->getIPConfiguration(getIPConfiguration(), configuration);
    return true;
}

bool VRXDeviceNX::AddHostToUpdateList(VRX_Return* result)
{
    if (VRXDeviceNX* controller = parentController())
        return controller->AddHostToUpdateList(result);
    IPConfiguration configuration;
    if (!HostConfigurationTowardDevice(&configuration, result))
        return false;
    {
        // The address the device really reaches us at.
        std::lock_guard<std::recursive_mutex> client(_clientLock);
        if (_rpcClient && _rpcClient->LocalIPAddress() != 0 && _rpcClient->LocalIPAddress() != configuration.ip)
            configuration.ip = _rpcClient->LocalIPAddress();
    }
    // With address 0 the device would have nowhere to send its updates.
    if (configuration.ip == 0) {
        result->error = VRX_CLIENT_NOT_INITIALISED;
        result->message = "RPC Host not configured correctly for this system.";
        return false;
    }

    // Filled with copies under the lock, so that the call to the device runs without it and
    // subscriptions may change in the meantime.
    std::vector<DeviceUpdateSubscription> entries;
    std::vector<std::vector<DataUpdateSubscription>> items;
    {
        std::lock_guard<std::mutex> guard(_subscriptionLock);
        entries.reserve(_subscriptions.size());
        items.reserve(_subscriptions.size());
        for (const Subscriptions& s : _subscriptions) {
            items.push_back(s.items);
            DeviceUpdateSubscription entry{};
            entry.id = s.hardware->deviceID();
            entry.count = uint32_t(s.items.size());
            entries.push_back(entry);
        }
    }
    // The entries point into the copied items, so the pointers are set once both lists are
    // complete. Both lists live until the call below has returned. Hardware without items gets a
    // null pointer along with its count of 0.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].items = items[i].empty() ? nullptr : items[i].data();
    UpdateSubscriptionList list{uint32_t(entries.size()), entries.empty() ? nullptr : entries.data()};
    return AddHostToUpdateList(configuration, list, result);
}

bool VRXDeviceNX::RemoveHostFromUpdateList(VRX_Return* result)
{
    IPConfiguration configuration;
    if (!HostConfigurationTowardDevice(&configuration, result))
        return false;
    // A remote device takes the address it sees the call come from (which
    // may not be the one we know ourselves by); a device played here gets
    // the one it was subscribed with.
    if (!isThisDevice())
        configuration.ip = 0;
    return RemoveHostFromUpdateList(configuration, result);
}

bool VRXDeviceNX::RefuseStopped(VRX_Return* result)
{
    result->error = VRX_REFUSED;
    result->message = "Device is not running.";
    return false;
}

// ---- subscribed hosts (device side) ----

std::vector<VRXRPCHost*> VRXDeviceNX::subscribedHosts() const
{
    std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
    return _subscribedHosts;
}

void VRXDeviceNX::AddSubscribedHost(VRXRPCHost* host)
{
    if (!host)
        return;
    std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
    // A device lists a host at most once, so the shared count equals the number of devices that
    // list it.
    if (std::find(_subscribedHosts.begin(), _subscribedHosts.end(), host) == _subscribedHosts.end()) {
        _subscribedHosts.push_back(host);
        countListing(host, true);
    }
}

// Only takes the host off the list and does not delete it, even when this was the last listing.
// IsHostListed tells whether another device still holds it.
bool VRXDeviceNX::RemoveSubscribedHost(const VRXRPCHost* host)
{
    std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
    auto it = std::find(_subscribedHosts.begin(), _subscribedHosts.end(), host);
    if (it == _subscribedHosts.end())
        return false;
    _subscribedHosts.erase(it);
    countListing(host, false);
    return true;
}

// Looks at the listings of all devices, not just this one's.
bool VRXDeviceNX::IsHostListed(const VRXRPCHost* host)
{
    std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
    return hostListings().count(host) != 0;
}

bool VRXDeviceNX::IsSubscribedHostAddress(uint32_t address) const
{
    // 0 stands for an unknown address and matches no host, not even one whose own address is still
    // 0.
    if (address == 0)
        return false;
    std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
    for (const VRXRPCHost* host : _subscribedHosts) {
        if (host && host->IPAddress() == address)
            return true;
    }
    return false;
}

void VRXDeviceNX::subscribedHostsToXML(XMLNode* node) const
{
    if (!node || !isThisDevice())
        return;
    std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
    // Returning here keeps an empty hosts element out of the XML.
    if (_subscribedHosts.empty())
        return;
    XMLNode hosts = node->addChild("hosts");
    for (const VRXRPCHost* host : _subscribedHosts) {
        if (host)
            host->toXML(&hosts, -1);
    }
}

// ---- updates (PC side) ----

bool VRXDeviceNX::ProcessStatus(const DeviceStatus& status)
{
    if (status.status & 0x100)
        _firmwareUpdateRunning.store(true);
    if (loopNumber() != 0)
        VRXHardware::ProcessStatus(status);
    const int32_t current = _controllerState.load();
    // While a rebuild is going on, the reported state is ignored and the local one stands.
    if (current != CONTROLLER_REBUILDING) {
        // The device may report its map as aborted while time slices still wait here. The map then
        // counts as finished, so that the waiting samples can be fetched; once none are pending,
        // the next such status sets the state to aborted.
        const bool samplesWaiting = timeslicePending() > 0;
        if (status.state == CONTROLLER_MAP_ABORTED &&
            (current == CONTROLLER_MAP_INITIATED || current == CONTROLLER_MAP_FINISHED) && samplesWaiting)
            _controllerState.store(CONTROLLER_MAP_FINISHED);
        else
            _controllerState.store(status.state);
    }
    return true;
}

bool VRXDeviceNX::ProcessRPCUpdateMessage(DeviceMessage* block)
{
    if (!block)
        return false;
    // The device's own state is brought up to date before the subscriber hears of it, so a
    // subscriber that asks the device back sees the new state. Without a subscriber the block
    // still counts as processed.
    ProcessStatus(block->status);
    SubscriberDelivery subscriber(this);
    if (!subscriber)
        return true;
    subscriber->ProcessStatus(block->status);
    // A block may carry a status alone; null updates end the loop whatever the count says.
    for (uint32_t i = 0; block->updates && i < block->count; ++i) {
        // Each update is delivered by itself, as a result that points into the block.
        VRX_Return entry(VRX_SUCCESS, block->updates[i].type, &block->updates[i], this);
        subscriber->ProcessUpdates(&entry);
    }
    return true;
}

// ---- events ----

void VRXDeviceNX::LogEvent(DeviceEventType kind, const char* text, bool withSystemError)
{
    // Saved at once, because the lock, the formatting or a subscriber may change errno before
    // perror needs it.
    const int savedErrno = errno;
    std::lock_guard<std::mutex> guard(_eventLock);
    DeviceEvent event{};
    event.type = kind;
    std::snprintf(event.text, sizeof event.text, "%s", text ? text : "");
    // A subscriber takes the event in place of the ring, the printout and the last-error text. It
    // is called with _eventLock held, and that mutex is not recursive, so it must not log an event
    // on this device from there.
    if (SubscriberDelivery subscriber{this}) {
        subscriber->ProcessDeviceEvent(&event);
        return;
    }
    _events[_eventWrite] = event;
    // In a full ring the write position is that of the oldest event, which the new one replaces;
    // the count then stays at EVENT_RING_SIZE.
    _eventWrite = (_eventWrite + 1) % EVENT_RING_SIZE;
    if (_eventCount < EVENT_RING_SIZE)
        ++_eventCount;
    if (kind == DEVICE_EVENT_ERROR) {
        if (withSystemError) {
            errno = savedErrno;
            std::perror(event.text);
        }
        std::fprintf(stderr, "%s: %s\n", deviceName(), event.text);
        // An error without text must not leave _lastError empty, which would look like no error.
        _lastError = event.text[0] ? event.text : "<blank>";
        setDeviceError(true);
    } else {
        std::printf("%s: %s\n", deviceName(), event.text);
    }
}

void VRXDeviceNX::ClearLastError()
{
    std::lock_guard<std::mutex> guard(_eventLock);
    _lastError.clear();
    setDeviceError(false);
}

// ---- data supply (device side) ----

VRX_Error VRXDeviceNX::dataByType(DeviceData* data, unsigned* size)
{
    if (!data || !size)
        return VRX_NO_DATA;
    switch (data->type) {
    case VRX_IP_CONFIGURATION:
        // The caller encodes the data after this method has returned and its locks are gone. What
        // might change by then is copied into a _posted member, and data points to the copy.
        _postedIPConfiguration = getIPConfiguration();
        data->ipConfiguration = &_postedIPConfiguration;
        *size = sizeof(IPConfiguration);
        return VRX_SUCCESS;
    // There is nothing to supply for this type and the next, yet they answer success with size 0,
    // not VRX_NO_DATA.
    case VRX_TWO_WORDS:
        data->twoWords = TwoWords{};
        *size = 0;
        return VRX_SUCCESS;
    case VRX_REGISTER_CONTENTS:
        data->registers = RegisterContents{};
        *size = 0;
        return VRX_SUCCESS;
    case VRX_DEVICE_EVENT: {
        std::lock_guard<std::mutex> guard(_eventLock);
        if (_eventCount == 0)
            return VRX_NO_DATA;
        // The ring size is added before subtracting because the numbers are unsigned. In a ring of
        // 8 with write position 2 and 5 events, the oldest lies at (2 + 8 - 5) % 8 = 5.
        const unsigned oldest = (_eventWrite + EVENT_RING_SIZE - _eventCount) % EVENT_RING_SIZE;
        // Lowering the count is all that takes the event out. It stays in its slot, so
        // returnDataByType can bring it back by raising the count.
        --_eventCount;
        // A full ring writes the next event where this one lies.
        _postedEvents[oldest] = _events[oldest];
        data->deviceEvent = &_postedEvents[oldest];
        *size = sizeof(DeviceEvent);
        return _eventCount ? VRX_MORE_DATA : VRX_SUCCESS;
    }
    case VRX_RT_MAP: {
        std::lock_guard<std::mutex> guard(_databaseLock);
        // A map upload replaces the values while the post encodes them.
        _postedMapValues = _mapValues;
        // The size reported is 4 bytes for each value and 8 more: 100 values give 408.
        _postedMap.count = _map.count;
        _postedMap.values = _postedMapValues.empty() ? nullptr : _postedMapValues.data();
        data->map = &_postedMap;
        *size = _map.count * 4 + 8;
        return VRX_SUCCESS;
    }
    case VRX_RT_DATABASE: {
        // Rows in order; the read starts over once past the last one,
        // except while the map runs.
        std::lock_guard<std::mutex> guard(_databaseLock);
        if (_rowReadIndex >= _rowsFilled && _controllerState.load() != CONTROLLER_MAP_INITIATED)
            _rowReadIndex = 0;
        if (_rowReadIndex >= _rowsFilled)
            return VRX_NO_DATA;
        // The rows are resized by the map commands while the post encodes.
        const RTDatabase& row = _rows[_rowReadIndex++];
        _postedRowValues.assign(row.values, row.values + row.length);
        // The assignment also copies the pointer to the live values, so the next line turns it to
        // the copied ones.
        _postedRow = row;
        _postedRow.values = _postedRowValues.empty() ? nullptr : _postedRowValues.data();
        data->database = &_postedRow;
        *size = row.length + 24;
        return VRX_SUCCESS;
    }
    case VRX_RT_TIMESLICE_DATABASE: {
        std::lock_guard<std::mutex> guard(_databaseLock);
        // A device without a time-slice database answers as an empty one does. A sample taken here
        // can be put back through GiveBack in returnDataByType.
        RTDatabase* sample = _timesliceDatabase ? _timesliceDatabase->TakeOldest() : nullptr;
        if (!sample)
            return VRX_NO_DATA;
        data->database = sample;
        *size = sample->length + 24;
        return _timesliceDatabase->count() ? VRX_MORE_DATA : VRX_SUCCESS;
    }
    case VRX_DEVICE_DIAGNOSTICS:
        data->diagnostics = &_diagnostics;
        *size = sizeof(VRX_DeviceDiagnostics);
        return VRX_SUCCESS;
    default:
        return VRX_NO_DATA;
    }
}

// The counterpart of dataByType for an item that could not be delivered: it raises the change flag
// again or puts the event or sample back, so that the next round offers it once more.
VRX_Error VRXDeviceNX::returnDataByType(DeviceData* data)
{
    if (!data)
        return VRX_NO_DATA;
    switch (data->type) {
    case VRX_IP_CONFIGURATION:
        _ipConfigurationChanged.store(true);
        return VRX_SUCCESS;
    case VRX_DEVICE_EVENT: {
        std::lock_guard<std::mutex> guard(_eventLock);
        // If the ring has filled up since the event was taken, its slot holds a newer event; the
        // count then stays and the returned event is gone.
        if (_eventCount < EVENT_RING_SIZE)
            ++_eventCount;
        return VRX_SUCCESS;
    }
    case VRX_RT_MAP:
        _mapChanged.store(true);
        return VRX_SUCCESS;
    case VRX_DEVICE_DIAGNOSTICS:
        _diagnosticsChanged.store(true);
        return VRX_SUCCESS;
    case VRX_RT_TIMESLICE_DATABASE: {
        std::lock_guard<std::mutex> guard(_databaseLock);
        if (!_timesliceDatabase)
            return VRX_NO_DATA;
        _timesliceDatabase->GiveBack();
        return VRX_SUCCESS;
    }
    case VRX_TWO_WORDS:
    case VRX_REGISTER_CONTENTS:
    case VRX_RT_DATABASE:
        return VRX_SUCCESS;
    default:
        return VRX_NO_DATA;
    }
}

// Asking clears the flag, and the exchange gives each change to one caller only. A caller that
// cannot deliver the data has to raise the flag again through returnDataByType.
bool VRXDeviceNX::dataTypeChanged(VRX_DataTypes type)
{
    switch (type) {
    case VRX_IP_CONFIGURATION:
        return _ipConfigurationChanged.exchange(false);
    case VRX_RT_MAP:
        return _mapChanged.exchange(false);
    case VRX_DEVICE_DIAGNOSTICS:
        return _diagnosticsChanged.exchange(false);
    // Events have no flag of their own; dataByType tells whether one is waiting.
    case VRX_DEVICE_EVENT:
        return true;
    default:
        return false;
    }
}

// ---- loops and boards ----

VRXHardware* VRXDeviceNX::AddLoopForCommand(uint8_t loop)
{
    // Loops are numbered from 1 and stored at the number less one, so 0 and numbers above the loop
    // count have no slot.
    if (loop < 1 || loop > numberOfLoops()) {
        std::printf("adding loop failed\n");
        return nullptr;
    }
    char name[16];
    std::snprintf(name, sizeof name, "loop_%u", unsigned(loop));
    VRXLoop9Bit* created = new VRXLoop9Bit(name, loop, this);
    // The slot takes the new loop over only on success. On failure the loop made here is deleted
    // and the one already in the slot is returned, so two callers that arrive together end up with
    // the same loop.
    if (!PlaceLoop(created, loop - 1u)) {
        delete created;
        // Another caller added it meanwhile.
        if (VRXHardware* present = LoopSlot(loop - 1u))
            return present;
        std::printf("adding loop failed\n");
        return nullptr;
    }
    std::printf(" added loop\n");
    return created;
}

void VRXDeviceNX::ProcessBoardIdentity(VRXLoopInMessage* message)
{
    VRX_Error result = message->GetErrorCode();
    const VRXLoopMessage::Message data = message->GetData();
    const unsigned count = data.length > 0 && data.data ? data.data[0] : 0;
    const size_t recordSize = sizeof(VRXBoard::VRX_BoardIdentity);
    // The first byte counts the records, which follow back to back, so 3 records need exactly 1 +
    // 3 * recordSize bytes. A mismatch becomes VRX_LENGTH_ERROR unless the reply already carries
    // an error of its own, and no record is read.
    if (data.length < 1 || data.length != 1 + recordSize * count) {
        if (result == VRX_SUCCESS)
            result = VRX_LENGTH_ERROR;
        message->ProcessCallback(VRX_Return(result, VRX_NO_DATA_TYPE, nullptr, this), 0);
        return;
    }
    // The loop the command went to, whatever the reply claims.
    VRXLoopOutMessage* command = message->GetOutMessage();
    const uint8_t loopNumber = command && command->GetMessageTransport() == VRX_TRANSPORT_9BIT
                                   ? static_cast<VRXLoopOutMessage9Bit*>(command)->GetLoopNumber()
                                   : 0;
    VRXLegacyLoop* loop = loopNumber ? dynamic_cast<VRXLegacyLoop*>(LoopSlot(loopNumber - 1u)) : nullptr;
    // Each record is handled by itself: one that is skipped does not stop those behind it, and the
    // callback at the end still runs once for the whole reply.
    for (unsigned i = 0; i < count; ++i) {
        VRXBoard::VRX_BoardIdentity identity;
        // Copied out because the records begin behind a single count byte and need not be aligned.
        std::memcpy(&identity, data.data + 1 + i * recordSize, recordSize);
        // On loop 0 the device itself is the board at every address.
        VRXHardware* present = loopNumber == 0 ? static_cast<VRXHardware*>(this)
                                               : loop ? loop->GetSlot(identity.address) : nullptr;
        // An occupied address is left as it is, whether the board there has the reported type or
        // another; asking for identities again therefore adds no board twice.
        if (present) {
            if (present->deviceType() == identity.deviceType())
                std::printf(" board is already in the system\n");
            else
                std::printf(" there is already a different board at this address\n");
            continue;
        }
        if (!loop || identity.address >= VRXBoard::BOARDS_PER_LOOP) {
            std::fprintf(stderr, "%s: a board at address %u of loop %u left out\n", deviceName(),
                         unsigned(identity.address), unsigned(loopNumber));
            continue;
        }
        VRXHardware* board = VRXBoard::CreateBoardFromIdentity(identity, loop);
        if (!board) {
            std::fprintf(stderr, "%s: no board model of type %d for address %u of loop %u\n", deviceName(),
                         int(identity.deviceType()), unsigned(identity.address), unsigned(loopNumber));
            continue;
        }
        // The loop takes the board over only on success. Otherwise it still belongs to this
        // method, which shuts it down before deleting it.
        if (!loop->PlaceInSlot(board, identity.address)) {
            board->Shutdown();
            delete board;
            continue;
        }
        LogEvent(DEVICE_EVENT_INFORMATION, "Successfully added board.");
    }
    message->ProcessCallback(VRX_Return(result, VRX_NO_DATA_TYPE, nullptr, this), 0);
}

} // namespace HwLink
