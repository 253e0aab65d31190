/*
 * Runs both ends of host-update traffic: as the local host it starts the shared RPC service and
 * datagram receiver, as a remote host it opens a sender toward another computer. Received posts go
 * through the process-wide LocalHostSink to PostUpdate, which forwards them to the implementation
 * chosen by CreateDeviceImpl. setThisDevice has to come before StartUp, because StartUpComms picks
 * the role from that flag. The first entry of _configurations supplies the host's address, port
 * and time-out. A separate path relays loop frames: ProcessSynchronousMessage publishes a reply
 * buffer and waits until ProcessInMessage has filled it.
 */
#include "hosts/VRXRPCHost.h"

#include "platform/NetAdapters.h"

#include <rpc/rpc.h>

#include <ace/Log_Msg.h>
#include <ace/Time_Value.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "programs/HostProgram3.h"
#include "hosts/IUpdateDelivery.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage.h"
#include "hosts/VRXRPCHost_Client.h"
#include "hosts/VRXRPCHost_Server.h"
#include "rpc/VRXRPCService.h"
#include "system/VRXSystem.h"
#include "rpc/VRXXdr.h"
#include "programs/VRXProgramTables.h"
#include "client/VRXRPCClient.h"
#include "hosts/edump_client.h"
#include "hosts/edump_svc.h"
#include "platform/XMLNode.h"

namespace HwLink {

// Guards the references that local hosts take on the process-wide service and receiver; the use
// counts read by lastUser mean something only while it is held.
SynchronizationLock VRXRPCHost::_svcLock;

namespace {

typedef VRX_RPC::Service_T<HOST_PROGRAM, HOST_VERSION, host_service_program_3> HostService;
typedef edump_svc<HostUpdateMessage, VRXRPCHost> HostDatagramReceiver;

const int32_t kSocketBufferBytes = 32768;
const uint32_t kDefaultNetmask = 0x00FFFFFFu; // 255.255.255.0 as stored (network byte order)

// Process-wide and atomic, so it can be changed while a host is connecting; StartUpRemoteComms
// reads it once for each TCP client it makes.
std::atomic<int64_t> connectTimeoutMs{VRXRPCHost::RPCHOST_DEFAULT_CONNECT_TIMEOUT_MS};

// Both live for the whole process once made; callers hold _svcLock.
std::shared_ptr<VRX_RPC::Service>& processHostService()
{
    // The static pointer keeps one reference of its own, so the service survives after the last
    // host lets go, and lastUser has to allow for that reference.
    static std::shared_ptr<VRX_RPC::Service> service;
    if (!service)
        service = std::make_shared<HostService>();
    return service;
}

bool senderIsDeviceOfTheSystem(uint32_t sender)
{
    return VRXRPCHost::IsDeviceOfTheSystem(sender);
}

std::shared_ptr<edump_svc_base>& processDatagramReceiver()
{
    static std::shared_ptr<edump_svc_base> receiver;
    if (!receiver) {
        receiver = std::make_shared<HostDatagramReceiver>();
        // Set once at creation, before a local host can configure or run the receiver, so no
        // datagram is taken in without the filter.
        receiver->setSenderFilter(senderIsDeviceOfTheSystem);
    }
    return receiver;
}

// Whether this host's reference is the only one besides the process-wide
// one. Every reference is taken and dropped under _svcLock.
template <class T>
bool lastUser(const std::shared_ptr<T>& held, const std::shared_ptr<T>& processWide)
{
    // With one host left the count is 2: the static pointer and the host's own. A second local
    // host makes it 3, and the service keeps running. Call this before resetting the held pointer,
    // or the count is one too low.
    return held == processWide ? held.use_count() <= 2 : held.use_count() <= 1;
}

// What the host program and the datagram receiver hand their posts to: the
// local host while there is one. It outlives every host, so neither path
// can reach a host that is gone (the receiver keeps its per-sender data
// receivers, and their owner, across a stop). Posts over the network always
// carry the caller's address; one without (not IPv4) cannot be checked
// against the device and is dropped.
class LocalHostSink : public HostProgramSink, public IRPCHostSync {
public:
    bool PostUpdate(HostUpdateMessage& message, unsigned long sender, VRX_Return* result) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_host || sender == 0)
            return false;
        // The lock stays held during the whole post. That is what lets withdraw wait for it, and
        // it also means that posts through the sink run one at a time.
        return _host->PostUpdate(message, sender, result);
    }

    void install(VRXRPCHost* host)
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _host = host;
        }
        SetHostProgramSink(this);
    }

    // Waits for a post in progress through that host to finish.
    void withdraw(VRXRPCHost* host)
    {
        std::lock_guard<std::mutex> guard(_lock);
        // A host that has been replaced by a later install must not remove its successor.
        if (_host != host)
            return;
        _host = nullptr;
        SetHostProgramSink(nullptr);
    }

private:
    std::mutex _lock;
    VRXRPCHost* _host = nullptr;
};

LocalHostSink& localHostSink()
{
    static LocalHostSink sink;
    return sink;
}

std::string configurationName(const IPConfiguration& configuration)
{
    // The name may fill the whole field without a terminating zero, so its length is bounded by
    // the field size.
    return std::string(configuration.name, strnlen(configuration.name, VRX_IP_NAME_LENGTH));
}

void setConfigurationName(IPConfiguration* configuration, const char* name)
{
    // Clearing the whole field keeps stale bytes out of the memcmp in addIPConfiguration. A name
    // as long as the field or longer is cut and stored without a terminator.
    std::memset(configuration->name, 0, sizeof configuration->name);
    if (name)
        std::memcpy(configuration->name, name, strnlen(name, sizeof configuration->name));
}

// Frees the item array of each entry before the entry array that points to them, then empties the
// list so that a second call does nothing.
void freeSubscriptions(UpdateSubscriptionList* list)
{
    for (uint32_t i = 0; list->entries && i < list->count; ++i)
        delete[] list->entries[i].items;
    delete[] list->entries;
    *list = UpdateSubscriptionList{};
}

// Makes a deep copy with space for room entries, of which the first count are filled; room must be
// at least count. The caller owns the result and releases it through freeSubscriptions.
DeviceUpdateSubscription* copyEntries(const DeviceUpdateSubscription* entries, uint32_t count, uint32_t room)
{
    // The parentheses value-initialise the array, so a spare slot has no items and a count of 0,
    // which Subscribe relies on when it fills the last one.
    DeviceUpdateSubscription* copy = new DeviceUpdateSubscription[room]();
    for (uint32_t i = 0; entries && i < count; ++i) {
        copy[i].id = entries[i].id;
        // An entry without an item array gets count 0, whatever it claimed, so later loops never
        // index a null pointer.
        copy[i].count = entries[i].items ? entries[i].count : 0;
        if (copy[i].count) {
            copy[i].items = new DataUpdateSubscription[copy[i].count];
            std::copy(entries[i].items, entries[i].items + copy[i].count, copy[i].items);
        }
    }
    return copy;
}

VRXHost* createRPCHost(const VRXHost::Description& description)
{
    VRXRPCHost* host = new VRXRPCHost(description.ip.c_str(), description.name.c_str(), nullptr, RPC_HOST);
    // A described time-out of 0 does not mean no waiting: setCommsTimeout turns it into the 50 ms
    // default.
    if (description.hasTimeout)
        host->setCommsTimeout(description.timeout);
    return host;
}

// Registration happens as a side effect of initialising this constant; the comma expression
// discards the call's result and yields true.
const bool creatorRegistered = (VRXHost::RegisterCreator(RPC_HOST, &createRPCHost), true);

} // namespace

void VRXRPCHost::setConnectTimeout(std::chrono::milliseconds timeout)
{
    // Zero or a negative value restores the default of 2000 ms.
    connectTimeoutMs.store(timeout.count() > 0 ? timeout.count() : RPCHOST_DEFAULT_CONNECT_TIMEOUT_MS);
}

std::chrono::milliseconds VRXRPCHost::connectTimeout()
{
    return std::chrono::milliseconds(connectTimeoutMs.load());
}

VRXRPCHost::VRXRPCHost(const char* address, const char* name, VRXSystem* system, VRXDeviceTypes type)
    : VRXHost(name, type, system)
{
    (void)creatorRegistered;
    IPConfiguration configuration{};
    configuration.mode = IP_DHCPV4;
    configuration.netmask = kDefaultNetmask;
    // The upper 16 bits hold the time-out in milliseconds and the lower 16 the port: 50 ms with
    // port 0 is 0x00320000.
    configuration.portAndTimeout = uint32_t(RPCHOST_DEFAULT_TIMEOUT_MS) << 16;
    setConfigurationName(&configuration, deviceName());
    in_addr parsed{};
    const int parsedOk = address ? inet_pton(AF_INET, address, &parsed) : 0;
    if (parsedOk == 1) {
        configuration.ip = parsed.s_addr;
    } else {
        if (parsedOk == 0 && errno == 0)
            errno = EINVAL;
        std::perror("VRXRPCHost inet_pton");
    }
    // The entry is added even when the address did not parse, with ip 0, so a host built this way
    // starts with one configuration.
    _configurations.push_back(configuration);
}

VRXRPCHost::VRXRPCHost(const IPConfiguration& configuration, VRXSystem* system, VRXDeviceTypes type)
    : VRXHost(configurationName(configuration).c_str(), type, system)
{
    _configurations.push_back(configuration);
}

VRXRPCHost::~VRXRPCHost()
{
    // Communication stops first, then the sink lets go of this host and waits for a post still
    // running through it. Only after that may the implementation such a post uses be destroyed.
    Shutdown();
    WithdrawAsLocalHost();
    {
        std::unique_lock<std::shared_mutex> guard(_implLock);
        _impl.reset();
    }
    freeSubscriptions(&_subscriptions);
}

IRPCHostSync* VRXRPCHost::updateImplementation() const
{
    // The lock covers only reading the pointer. The host keeps ownership, and the pointer is valid
    // until CreateDeviceImpl or setThisDevice replaces the implementation.
    std::shared_lock<std::shared_mutex> guard(_implLock);
    return _impl.get();
}

// ---- interface configurations ----

void VRXRPCHost::addIPConfiguration(const IPConfiguration& configuration)
{
    for (IPConfiguration& entry : _configurations) {
        if (std::memcmp(&entry, &configuration, sizeof entry) == 0)
            return;
    }
    // An entry with the same address is overwritten in place, so it keeps its position; this
    // matters because the first entry supplies the host's address, port and time-out.
    for (IPConfiguration& entry : _configurations) {
        if (entry.ip == configuration.ip) {
            entry = configuration;
            return;
        }
    }
    _configurations.push_back(configuration);
}

void VRXRPCHost::clearIPConfiguration()
{
    _configurations.clear();
}

const IPConfiguration* VRXRPCHost::getIPConfiguration(const IPConfiguration& device) const
{
    for (const IPConfiguration& entry : _configurations) {
        const uint32_t mask = entry.netmask | device.netmask;
        if ((entry.ip & mask) == (device.ip & mask))
            return &entry;
    }
    return nullptr;
}

void VRXRPCHost::getIPConfiguration(const IPConfiguration& device, IPConfiguration* out) const
{
    if (!out)
        return;
    if (const IPConfiguration* match = getIPConfiguration(device)) {
        *out = *match;
        return;
    }
    *out = IPConfiguration{};
    // No interface shares the device's subnet: the caller gets a DHCP record with ip 0, this
    // host's name and the default netmask. Port and time-out come from the first configuration, or
    // stay 0 if there is none.
    setConfigurationName(out, deviceName());
    out->netmask = kDefaultNetmask;
    out->mode = IP_DHCPV4;
    if (!_configurations.empty()) {
        const uint32_t timeout = static_cast<uint32_t>(CommsTimeout().msec());
        out->portAndTimeout = (timeout << 16) | (_configurations.front().portAndTimeout & 0xFFFFu);
    }
}

void VRXRPCHost::setCommsTimeout(uint16_t milliseconds)
{
    const uint32_t value = milliseconds ? milliseconds : uint32_t(RPCHOST_DEFAULT_TIMEOUT_MS);
    // Only the upper half changes, so the port survives: 200 ms on port 0x1234 gives 0x00C81234.
    for (IPConfiguration& entry : _configurations)
        entry.portAndTimeout = (value << 16) | (entry.portAndTimeout & 0xFFFFu);
}

void VRXRPCHost::setRPCPort(uint16_t port)
{
    // Replaces the lower half in each entry and leaves the time-outs alone, the counterpart of
    // setCommsTimeout.
    for (IPConfiguration& entry : _configurations)
        entry.portAndTimeout = (entry.portAndTimeout & 0xFFFF0000u) | port;
}

uint16_t VRXRPCHost::getRPCPort() const
{
    return _configurations.empty() ? 0 : static_cast<uint16_t>(_configurations.front().portAndTimeout & 0xFFFFu);
}

ACE_Time_Value VRXRPCHost::CommsTimeout() const
{
    uint32_t milliseconds = _configurations.empty() ? 0 : _configurations.front().portAndTimeout >> 16;
    // A stored time-out of 0, or no configuration at all, is read as 50 ms, so callers never get a
    // zero wait.
    if (milliseconds == 0)
        milliseconds = RPCHOST_DEFAULT_TIMEOUT_MS;
    ACE_Time_Value value;
    value.msec(static_cast<long>(milliseconds));
    return value;
}

uint32_t VRXRPCHost::IPAddress() const
{
    return _configurations.empty() ? 0 : _configurations.front().ip;
}

uint32_t VRXRPCHost::deviceIDHash() const
{
    return _configurations.empty() ? 0 : deviceIDHashFromIPConfiguration(_configurations.front());
}

// Only devices of the system get a data receiver of their own: the sender
// must be the address one of them posts from (a board's updates come from
// the NX device that carries it, which is in the id map too).
bool VRXRPCHost::IsDeviceOfTheSystem(uint32_t sender)
{
    // Without a resolver no device can be matched to an address, so every sender is refused.
    const VRXRPCHost_Server::DeliveryResolver resolve = VRXRPCHost_Server::GetDeliveryResolver();
    if (!resolve || sender == 0)
        return false;
    // The listener must not stall on the system lock, and whoever holds it
    // may be stopping this very receiver: refuse now, the sender asks again.
    if (!VRXSystem::TryGetLock(200))
        return false;
    // From here on the system lock is held; the loop leaves by break rather than return so that
    // the release below is always reached.
    bool known = false;
    for (const auto& entry : VRXSystem::GetAllHardwareIDs()) {
        IUpdateDelivery* delivery = entry.second ? resolve(entry.second) : nullptr;
        if (delivery && delivery->UpdateSourceAddress() == sender) {
            known = true;
            break;
        }
    }
    VRXSystem::ReleaseLock();
    return known;
}

uint32_t VRXRPCHost::deviceIDHashFromIPConfiguration(const IPConfiguration& configuration)
{
    // The time-out is masked out, so changing it does not change the hash, while a new port does.
    // Port 0x1234 with ip 0x0A01A8C0 gives 0x0A01BAF4.
    return (configuration.portAndTimeout & 0xFFFFu) ^ configuration.ip;
}

void VRXRPCHost::toXML(XMLNode* node, int) const
{
    if (!node)
        return;
    for (const IPConfiguration& entry : _configurations) {
        XMLNode host = node->addChild("host");
        host.addAttribute("ip", Platform::DottedAddress(entry.ip).c_str());
        host.addAttribute("netmask", Platform::DottedAddress(entry.netmask).c_str());
        host.addAttribute("name", configurationName(entry).c_str());
        if (isThisDevice())
            host.addAttribute("localhost", "true");
    }
}

// ---- subscriptions ----

void VRXRPCHost::setSubscriptionList(const UpdateSubscriptionList& list)
{
    // subscriptionList() hands out a reference to this very list; passing it back is a no-op.
    if (&list == &_subscriptions)
        return;
    UpdateSubscriptionList copy{};
    copy.count = list.entries ? list.count : 0;
    if (copy.count)
        copy.entries = copyEntries(list.entries, copy.count, copy.count);
    // The old list is freed only once the copy is complete, so a source that shares arrays with it
    // is still readable while being copied.
    freeSubscriptions(&_subscriptions);
    _subscriptions = copy;
}

// Adds the type for the device, or changes its rate if already subscribed. The lists are plain
// arrays, so each addition allocates a new one that is larger by one.
bool VRXRPCHost::Subscribe(VRXHardware* hardware, VRX_DataTypes type, UpdateRates rate)
{
    if (!hardware)
        return false;
    DeviceUpdateSubscription* entry = nullptr;
    for (uint32_t i = 0; i < _subscriptions.count; ++i) {
        if (*hardware == _subscriptions.entries[i].id) {
            entry = &_subscriptions.entries[i];
            break;
        }
    }
    if (!entry) {
        // With two devices held, this makes room for three, copies two and leaves index 2 empty
        // for the new device.
        DeviceUpdateSubscription* grown =
            copyEntries(_subscriptions.entries, _subscriptions.count, _subscriptions.count + 1);
        // Taken before the free, which resets the stored count to 0.
        const uint32_t count = _subscriptions.count + 1;
        freeSubscriptions(&_subscriptions);
        _subscriptions.entries = grown;
        _subscriptions.count = count;
        entry = &grown[count - 1];
        entry->id = hardware->deviceID();
    }
    for (uint32_t i = 0; i < entry->count; ++i) {
        if (entry->items[i].type == type) {
            entry->items[i].rate = rate;
            return true;
        }
    }
    DataUpdateSubscription* items = new DataUpdateSubscription[entry->count + 1];
    // For a newly added device the count is 0 and items is null, so nothing is copied and the
    // delete below has no effect.
    std::copy(entry->items, entry->items + entry->count, items);
    items[entry->count] = DataUpdateSubscription{type, rate};
    delete[] entry->items;
    entry->items = items;
    ++entry->count;
    return true;
}

// ---- roles ----

void VRXRPCHost::InstallAsLocalHost()
{
    VRXSystem::SetRPCHost(this);
    localHostSink().install(this);
}

void VRXRPCHost::WithdrawAsLocalHost()
{
    localHostSink().withdraw(this);
    // Another host may have been installed in the meantime; its registration is left in place.
    if (VRXSystem::RPCHost() == this)
        VRXSystem::SetRPCHost(nullptr);
}

void VRXRPCHost::setThisDevice(bool thisDevice)
{
    VRXHardware::setThisDevice(thisDevice);
    if (thisDevice) {
        // The implementation has to exist before the sink is installed, otherwise an early post
        // would be answered with VRX_CLIENT_NOT_INITIALISED.
        CreateDeviceImpl(VRX_HOST_IMPL_SERVER);
        InstallAsLocalHost();
        return;
    }
    // Must happen before _implLock is taken: a running post holds the sink's lock and then wants
    // _implLock, so the reverse order here could deadlock.
    WithdrawAsLocalHost();
    std::unique_lock<std::shared_mutex> guard(_implLock);
    // Only a server implementation is dropped; a client one belongs to the remote role and stays.
    if (dynamic_cast<VRXRPCHost_Server*>(_impl.get()))
        _impl.reset();
}

void VRXRPCHost::CreateDeviceImpl(VRXHostImplementation kind)
{
    // The exclusive lock waits for posts in progress and holds back new ones until the switch is
    // done.
    std::unique_lock<std::shared_mutex> guard(_implLock);
    switch (kind) {
    case VRX_HOST_IMPL_NONE:
        _impl.reset();
        break;
    case VRX_HOST_IMPL_CLIENT:
        // An existing client is kept and only given the current senders, so repeating the call is
        // harmless to its identity.
        if (auto* client = dynamic_cast<VRXRPCHost_Client*>(_impl.get()))
            client->setSenders(_datagramSender.get(), _rpcClient.get());
        else
            _impl.reset(new VRXRPCHost_Client(this, _datagramSender.get(), _rpcClient.get()));
        break;
    case VRX_HOST_IMPL_SERVER:
        if (!dynamic_cast<VRXRPCHost_Server*>(_impl.get()))
            _impl.reset(new VRXRPCHost_Server(this, vrxSystem()));
        break;
    }
}

// ---- start and stop ----

bool VRXRPCHost::StartUp()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    // A failed start leaves _running false, so a later call tries again; a successful one makes
    // further calls return at once.
    if (!_running.load())
        _running.store(StartUpComms());
    return _running.load();
}

bool VRXRPCHost::Shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    _running.store(false);
    // ShutdownComms takes this lock again on the same thread, which is why it is recursive.
    std::lock_guard<std::recursive_mutex> comms(_commsLock);
    VRXHardware::Shutdown();
    ShutdownComms();
    return true;
}

bool VRXRPCHost::StartUpComms()
{
    std::lock_guard<std::recursive_mutex> guard(_startStopLock);
    return isThisDevice() ? StartUpLocalComms() : StartUpRemoteComms();
}

bool VRXRPCHost::StartUpLocalComms()
{
    _svcLock.GetLock();
    // Both references are taken under _svcLock and before the state is looked at, so another host
    // shutting down counts this one as a user and does not stop the service.
    _hostService = processHostService();
    _datagramReceiver = processDatagramReceiver();
    const VRX_RPC::ServiceState state = _hostService->state();
    // Only the first local host sets up the service and receiver; one that finds the service
    // running just shares it and takes over its port below.
    if (state == VRX_RPC::SERVICE_NOT_CONFIGURED) {
        _hostService->SetSocketRecvBufferSize(kSocketBufferBytes);
        _hostService->SetSocketSendBufferSize(kSocketBufferBytes);
        _hostService->SetPortmapRequired(false);
        if (!_hostService->Configure() || !_hostService->RunAsync()) {
            // ShutdownComms acquires _svcLock itself, so it is released first; the call then gives
            // back the two references taken above.
            _svcLock.ReleaseLock();
            ShutdownComms();
            return false;
        }
        // The receiver is given the service's TCP port, which is why it is configured only after
        // the service has been. Its posts go to the sink rather than to this host, because it is
        // shared by all local hosts.
        _datagramReceiver->configure(&localHostSink(), xdr_HostUpdateMessage, _hostService->ServerPortTCP());
        _datagramReceiver->run_async();
    } else if (state != VRX_RPC::SERVICE_RUNNING) {
        ACE_ERROR((LM_ERROR, "%s: RPC svc in invalid state: %d\n", deviceName(), static_cast<int>(state)));
        _svcLock.ReleaseLock();
        ShutdownComms();
        return false;
    }
    // Procedure 259 tells devices this port, from every configuration.
    setRPCPort(_hostService->ServerPortTCP());
    _svcLock.ReleaseLock();
    return true;
}

bool VRXRPCHost::StartUpRemoteComms()
{
    std::lock_guard<std::recursive_mutex> comms(_commsLock);
    if (_configurations.empty())
        return false;
    const IPConfiguration& first = _configurations.front();
    std::unique_ptr<edump_client> sender(new edump_client(IPAddress(), first.portAndTimeout));
    // Datagrams are preferred: the sender is kept only if it opens and the other computer answers
    // discovery. Otherwise the TCP client below is set up.
    if (sender->open() && sender->discover()) {
        std::cerr << "EDUMP support detected on host: " << deviceName() << std::endl;
        _datagramSender = std::move(sender);
    } else {
        std::cerr << "EDUMP not supported by host: '" << deviceName() << "' RPC/HostService client activated"
                  << std::endl;
        sender.reset();
        _rpcClient.reset(new VRX_RPC::TCPClient(IPAddress(), HOST_PROGRAM, HOST_VERSION));
        _rpcClient->SetServerPort(getRPCPort());
        _rpcClient->SetSocketRecvBufferSize(kSocketBufferBytes);
        _rpcClient->SetSocketSendBufferSize(kSocketBufferBytes);
        _rpcClient->SetTimeout(CommsTimeout());
        // A busy computer may take longer to accept than to answer a post.
        const int64_t connectMs = connectTimeout().count();
        // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
        _rpcClient->SetConnectTimeout(ACE_Time_Value(time_t(connectMs / 1000), suseconds_t((connectMs % 1000) * 1000)));
        if (!_rpcClient->Configure()) {
            ShutdownComms();
            return false;
        }
    }
    // Comes last because the client implementation is handed plain pointers to the senders made
    // above.
    CreateDeviceImpl(VRX_HOST_IMPL_CLIENT);
    return true;
}

void VRXRPCHost::DeleteSenders()
{
    {
        // The client implementation must let go of the senders before they die.
        std::unique_lock<std::shared_mutex> guard(_implLock);
        if (auto* client = dynamic_cast<VRXRPCHost_Client*>(_impl.get()))
            client->setSenders(nullptr, nullptr);
    }
    _rpcClient.reset();
    _datagramSender.reset();
}

bool VRXRPCHost::ShutdownComms()
{
    {
        std::lock_guard<std::recursive_mutex> comms(_commsLock);
        DeleteSenders();
    }
    _svcLock.GetLock();
    // Local hosts share the process-wide service and receiver: the last one
    // to let go stops them. Released here so that a later shutdown of this
    // host cannot stop what another local host has started since.
    if (_hostService) {
        // Checked while this host still holds its reference, which lastUser counts; the reset
        // follows afterwards.
        if (lastUser(_hostService, processHostService())) {
            _hostService->Stop();
            _hostService->Shutdown();
        }
        _hostService.reset();
    }
    if (_datagramReceiver) {
        if (lastUser(_datagramReceiver, processDatagramReceiver()))
            _datagramReceiver->stop();
        _datagramReceiver.reset();
    }
    _svcLock.ReleaseLock();
    return true;
}

// ---- posting ----

bool VRXRPCHost::PostUpdate(HostUpdateMessage& message, unsigned long senderAddress, VRX_Return* result)
{
    // Shared, so several posts may run at once, while replacing the implementation waits for all
    // of them.
    std::shared_lock<std::shared_mutex> guard(_implLock);
    if (!_impl) {
        if (result)
            result->error = VRX_CLIENT_NOT_INITIALISED;
        return false;
    }
    return _impl->PostUpdate(message, senderAddress, result);
}

int16_t VRXRPCHost::PostUpdate(HostUpdateMessage& message, unsigned long senderAddress)
{
    // Starts as success because an implementation may leave it untouched, as the client does after
    // a datagram has been sent.
    VRX_Return result(VRX_SUCCESS);
    PostUpdate(message, senderAddress, &result);
    return static_cast<int16_t>(result.error);
}

VRX_Error VRXRPCHost::operator()(HostUpdateMessage* message)
{
    if (!message)
        return VRX_SUCCESS;
    VRX_Return result(VRX_SUCCESS);
    // Goes straight to the implementation with sender address 0, which the LocalHostSink would
    // have refused.
    PostUpdate(*message, 0, &result);
    return result.error;
}

// ---- relay of loop frames ----

bool VRXRPCHost::ProcessOutMessage(VRXLoopOutMessage* message)
{
    VRXHardware* target = _outMessageTarget;
    if (target)
        return target->ProcessOutMessage(message);
    // Nobody to carry it: refused, completed and freed here like every refusal.
    VRXLoopOutMessage::Refuse(message, VRX_NOT_SUPPORTED);
    return false;
}

bool VRXRPCHost::ProcessSynchronousMessage(VRXLoopOutMessage* message)
{
    // Only the relay form with a reply buffer is served.
    VRXLoopOutMessage::Refuse(message, VRX_NOT_SUPPORTED);
    return false;
}

// The host has a single slot for a pending reply, so relays through one host must run one after
// another. The message is handed over in every case and must not be used by the caller afterwards.
bool VRXRPCHost::ProcessSynchronousMessage(VRXLoopOutMessage* message, LoopFrameBuffer* reply)
{
    VRXHardware* target = _outMessageTarget;
    if (!target || !message) {
        VRXLoopOutMessage::Refuse(message, VRX_NOT_SUPPORTED);
        return false;
    }
    VRXHardware* source = message->GetSource();
    // Asked before the hand-over, because the message is not touched again once the target has it.
    const bool expected = source && source->ResponseExpected(message);
    {
        std::lock_guard<std::mutex> guard(_relayLock);
        // The flags are cleared in the same locked section that publishes the buffer, so a
        // leftover result of an earlier relay cannot be taken for this one's.
        _relayDone.store(false);
        _relayOverflow.store(false);
        _pendingRelay.store(reply);
    }
    // Called without _relayLock: ProcessInMessage needs that lock to deliver the reply, possibly
    // before this call returns.
    bool ok = target->ProcessSynchronousMessage(message);
    if (ok && expected) {
        // The reply path sets the flag; bounded so that a reply that never
        // comes cannot hold the caller for ever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(synchronousTimeout());
        while (!_relayDone.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ok = _relayDone.load();
    }
    // Once the slot is cleared under the lock, a late reply finds no buffer and is turned away, so
    // the caller may release its buffer after the return.
    std::lock_guard<std::mutex> guard(_relayLock);
    // An oversized reply also sets the done flag, which ends the wait early; this check turns that
    // into a failure.
    if (_relayOverflow.load())
        ok = false;
    _relayDone.store(false);
    _relayOverflow.store(false);
    _pendingRelay.store(nullptr);
    return ok;
}

bool VRXRPCHost::ProcessInMessage(VRXLoopInMessage* message)
{
    std::lock_guard<std::mutex> guard(_relayLock);
    LoopFrameBuffer* reply = _pendingRelay.load();
    // On false the message still belongs to the caller; on true it has been deleted here.
    if (!reply || !message)
        return false;
    const VRXLoopMessage::Message raw = message->GetRawMessage();
    // The frame is sized for at least the headers, so an empty or very short raw message still
    // yields a frame with room for them.
    VRXLoopInMessage9Bit frame(std::max<uint32_t>(raw.length, VRXLoopMessage::HEADERS_SIZE));
    frame.SetRawMessage(raw.data, raw.length);
    // The error code lives in the message object, not in the raw bytes copied above, so it is
    // written into the frame for the relay's caller to see.
    if (message->GetErrorCode() != VRX_SUCCESS)
        frame.SetError(static_cast<int16_t>(message->GetErrorCode()));
    const VRXLoopMessage::Message relayed = frame.GetRawMessage();
    if (reply->data && relayed.data && relayed.length <= VRX_MAX_LOOP_FRAME) {
        std::memcpy(reply->data, relayed.data, relayed.length);
        reply->length = relayed.length;
    } else {
        // Longer than the caller's buffer: nothing is copied and the relay fails.
        reply->length = 0;
        _relayOverflow.store(true);
    }
    // Set last: the waiter polls this flag without the lock, so data, length and overflow must be
    // final by now.
    _relayDone.store(true);
    // The command it answers belongs to the relay's caller, not to the reply.
    message->ClearOutMessage();
    delete message;
    return true;
}

// ---- data access: a host keeps no device data ----

VRX_Error VRXRPCHost::dataByType(DeviceData*, unsigned*)
{
    return VRX_NOT_SUPPORTED;
}

VRX_Error VRXRPCHost::returnDataByType(DeviceData*)
{
    return VRX_NOT_SUPPORTED;
}

bool VRXRPCHost::dataTypeChanged(VRX_DataTypes)
{
    return false;
}

} // namespace HwLink
