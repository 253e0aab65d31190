#include "system/VRXSystem.h"

#include <chrono>
#include <thread>

#include "system/VRXChannel.h"
#include "hardware/VRXHardware.h"
#include "system/VRXHost.h"
#include "xml/VRXXML.h"
#include "core/VersionCompatibility.h"
#include "platform/ProcessPriority.h"
#include "platform/TimerResolution.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <set>

namespace HwLink {

const char* const VRXSystem::XML_NAMESPACE = "urn:tracebench:system";

std::mutex VRXSystem::m_lock;
std::map<uint32_t, VRXDeviceNX*> VRXSystem::thisDevice_DeviceNX;

namespace {

struct KindSupport {
    VRXSystem::DeviceFactory factory = nullptr;
    VRXSystem::AddressResolver address = nullptr;
};

struct FactoryTable {
    std::mutex lock;
    KindSupport kinds[VRXSystem::DEVICE_KIND_COUNT];
};

FactoryTable& factoryTable()
{
    static FactoryTable table;
    return table;
}

bool validKind(VRXSystem::DeviceKind kind)
{
    return kind >= 0 && kind < VRXSystem::DEVICE_KIND_COUNT;
}

const char* kindName(VRXSystem::DeviceKind kind)
{
    switch (kind) {
    case VRXSystem::LOOP_CONTROLLER_KIND:
        return "loop controller";
    case VRXSystem::BOOT_LOADER_KIND:
        return "boot-loader device";
    case VRXSystem::DEVICE_NX_KIND:
        return "NX device";
    case VRXSystem::LOOP_KIND:
        return "loop";
    case VRXSystem::BOARD_KIND:
        return "board";
    default:
        return "device";
    }
}

// "line 4, column 5: " for an element of a parsed file; nothing for one
// that has no place in a text.
std::string positionOf(const XMLNode& node)
{
    int line = 0;
    int column = 0;
    if (!node.getPosition(&line, &column))
        return std::string();
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

std::string describeElement(const XMLNode& node, int index)
{
    std::string text = positionOf(node) + "\"";
    text += node.getName() ? node.getName() : "?";
    text += "\" element ";
    text += std::to_string(index + 1);
    const char* name = node.getAttribute("name");
    const char* type = node.getAttribute("type");
    if (name || type) {
        text += " (";
        if (name)
            text += std::string("name \"") + name + "\"";
        if (name && type)
            text += ", ";
        if (type)
            text += std::string("type \"") + type + "\"";
        text += ")";
    }
    return text;
}

// Devices and hosts are reached at the address they are given: a text that
// is no dotted IPv4 address would become 0.0.0.0 or an unusable socket and
// load as if nothing were wrong.
bool isDottedIPv4(const char* text)
{
    in_addr parsed{};
    return text && inet_pton(AF_INET, text, &parsed) == 1;
}

bool isLoopControllerType(VRXDeviceTypes type)
{
    return type >= R22_LOOP_CONTROLLER && type <= R22_QV_LOOP_CONTROLLER;
}

std::atomic<VRXHost*>& processRPCHost()
{
    static std::atomic<VRXHost*> host{nullptr};
    return host;
}

} // namespace

VRXSystem::VRXSystem() = default;

VRXSystem::~VRXSystem()
{
    StopSystem();
    ClearSystem();
    std::vector<VRXHost*> owned;
    {
        std::lock_guard<std::recursive_mutex> guard(_hostLock);
        std::set<VRXHost*> seen;
        for (const auto& entry : _hosts) {
            VRXHost* host = entry.second;
            if (!host || !seen.insert(host).second)
                continue;
            if (host->creationSource() == VRX_CREATION_APPLICATION)
                owned.push_back(host);
            else if (host->vrxSystem() == this)
                // It outlives us: its destructor must not reach back into a
                // system that is gone.
                host->setVRXSystem(nullptr);
        }
        _hosts.clear();
    }
    for (VRXHost* host : owned)
        delete host;
    SetRPCHost(nullptr);
    VersionCompatibility::DestroyVersionTable();
}

VRXSystem::DeviceFactory VRXSystem::RegisterDeviceFactory(DeviceKind kind, DeviceFactory factory)
{
    if (!validKind(kind))
        return nullptr;
    FactoryTable& table = factoryTable();
    std::lock_guard<std::mutex> guard(table.lock);
    DeviceFactory previous = table.kinds[kind].factory;
    table.kinds[kind].factory = factory;
    return previous;
}

VRXSystem::DeviceFactory VRXSystem::GetDeviceFactory(DeviceKind kind)
{
    if (!validKind(kind))
        return nullptr;
    FactoryTable& table = factoryTable();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.kinds[kind].factory;
}

VRXSystem::AddressResolver VRXSystem::RegisterAddressResolver(DeviceKind kind,
                                                              AddressResolver resolver)
{
    if (!validKind(kind))
        return nullptr;
    FactoryTable& table = factoryTable();
    std::lock_guard<std::mutex> guard(table.lock);
    AddressResolver previous = table.kinds[kind].address;
    table.kinds[kind].address = resolver;
    return previous;
}

VRXSystem::CreatedDevice VRXSystem::CreateDevice(DeviceKind kind, const XMLNode& node,
                                                 VRXHardware* parent, std::string* error)
{
    CreatedDevice made;
    std::string reason;
    DeviceFactory factory = GetDeviceFactory(kind);
    if (!factory) {
        reason = std::string("no ") + kindName(kind) + " support is available";
    } else {
        try {
            made = factory(node, parent, &reason);
        } catch (const std::exception& failure) {
            // The XML value reader and the channels' wire parsers report by
            // throwing.
            made = CreatedDevice();
            reason = failure.what();
        } catch (...) {
            // Whatever else a device class throws must not leave a load
            // half done.
            made = CreatedDevice();
            reason = std::string("the ") + kindName(kind) + " could not be created";
        }
        if (!made.hardware && reason.empty())
            reason = std::string("the ") + kindName(kind) + " could not be created";
    }
    if (error)
        *error = made.hardware ? std::string() : reason;
    return made;
}

void VRXSystem::NoteLoadError(const std::string& text)
{
    if (text.empty())
        return;
    std::cerr << "System file: " << text << std::endl;
    if (!_loadError.empty())
        _loadError += '\n';
    _loadError += text;
}

bool VRXSystem::LoadSystem(const char* path)
{
    _loadError.clear();
    VRX_Return parsed;
    XMLNode root = VRXXML::parseFile(path, &parsed);
    if (root.isEmpty()) {
        NoteLoadError(std::string("cannot read \"") + (path ? path : "") + "\": " +
                      (parsed.message.empty() ? "unreadable" : parsed.message));
        return false;
    }

    if (!CheckAddresses(root))
        return false;

    VRXHost* rpcHostBefore = RPCHost();
    _loading = true;
    LoadLocalIPAddress(root);
    const size_t firstNew = _loops.size();
    const bool loaded = LoadLoopControllers(root);
    _loading = false;

    if (!loaded) {
        // A "localhost" host of the file took over the process RPC host role
        // (and with it the delivery of updates) when it was made.
        const bool roleTaken = RPCHost() != rpcHostBefore;
        std::vector<VRXHost*> doomed;
        doomed.swap(_pendingHosts);
        for (VRXHost* host : doomed)
            delete host;
        // Give the role back to the host that had it, not just the pointer.
        if (roleTaken && rpcHostBefore && rpcHostBefore->isThisDevice())
            rpcHostBefore->setThisDevice(true);
        SetRPCHost(rpcHostBefore);
        return false;
    }

    for (size_t i = firstNew; i < _loops.size(); ++i)
        _AddLoop(_loops[i]);
    std::vector<VRXHost*> hosts;
    hosts.swap(_pendingHosts);
    for (VRXHost* host : hosts)
        addHost(host);
    _configurationPath = path;
    return true;
}

bool VRXSystem::CheckAddresses(XMLNode root)
{
    XMLNode hostsNode = root.getChildNode("hosts");
    for (int i = 0; i < hostsNode.nChildNode("host"); ++i) {
        XMLNode node = hostsNode.getChildNode("host", i);
        const char* ip = node.getAttribute("ip");
        if (ip && !isDottedIPv4(ip)) {
            const char* name = node.getAttribute("name");
            NoteLoadError(positionOf(node) + "\"host\" element " + std::to_string(i + 1) +
                          (name ? std::string(" (name \"") + name + "\")" : std::string()) + ": \"ip\" \"" + ip +
                          "\" is not a dotted IPv4 address");
            return false;
        }
    }
    XMLNode controllers = root.getChildNode("loopcontrollers");
    for (int i = 0; i < controllers.nChildNode("loopcontroller"); ++i) {
        XMLNode node = controllers.getChildNode("loopcontroller", i);
        const char* ip = node.getAttribute("ip");
        if (ip && !isDottedIPv4(ip)) {
            NoteLoadError(describeElement(node, i) + ": \"ip\" \"" + ip + "\" is not a dotted IPv4 address");
            return false;
        }
    }
    return true;
}

bool VRXSystem::LoadLocalIPAddress(XMLNode root)
{
    XMLNode hostsNode = root.getChildNode("hosts");
    if (hostsNode.isEmpty())
        return false;
    int created = 0;
    const int count = hostsNode.nChildNode("host");
    for (int i = 0; i < count; ++i) {
        XMLNode node = hostsNode.getChildNode("host", i);
        std::string error;
        VRXHost* host = VRXHost::CreateFromXML(node, &error);
        NoteLoadError(error);
        if (!host)
            continue;
        host->setVRXSystem(this);
        host->setCreationSource(VRX_CREATION_APPLICATION);
        _pendingHosts.push_back(host);
        ++created;
    }
    if (!_loading) {
        std::vector<VRXHost*> hosts;
        hosts.swap(_pendingHosts);
        for (VRXHost* host : hosts)
            addHost(host);
    }
    return created > 0;
}

bool VRXSystem::LoadLoopControllers(XMLNode root)
{
    XMLNode controllers = root.getChildNode("loopcontrollers");
    if (controllers.isEmpty()) {
        NoteLoadError("the system file has no \"loopcontrollers\" element");
        return false;
    }

    std::vector<CreatedDevice> made;
    bool ok = true;
    const int count = controllers.nChildNode("loopcontroller");
    for (int i = 0; i < count && ok; ++i) {
        XMLNode node = controllers.getChildNode("loopcontroller", i);
        const std::string where = describeElement(node, i);
        const char* type = node.getAttribute("type");
        if (!type) {
            NoteLoadError(where + ": no \"type\" attribute");
            ok = false;
            break;
        }
        DeviceKind kind = DEVICE_NX_KIND;
        if (std::strstr(type, "R22"))
            kind = LOOP_CONTROLLER_KIND;
        else if (std::strcmp(type, "R19") == 0)
            kind = BOOT_LOADER_KIND;

        std::string error;
        CreatedDevice device = CreateDevice(kind, node, nullptr, &error);
        if (!device.hardware) {
            NoteLoadError(where + ": " + error);
            ok = false;
            break;
        }
        made.push_back(device);
        if (kind != DEVICE_NX_KIND)
            continue;

        // Updates are routed by id hash: two devices under one hash, or a
        // device under the hash no request carries, would get each other's
        // data or none.
        if (device.idHash == 0) {
            NoteLoadError(where + ": the device id hash is 0");
            ok = false;
            break;
        }
        bool duplicate = false;
        for (size_t j = 0; j + 1 < made.size(); ++j) {
            if (made[j].deviceNX && made[j].idHash == device.idHash)
                duplicate = true;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = thisDevice_DeviceNX.find(device.idHash);
            if (it != thisDevice_DeviceNX.end() && it->second != device.deviceNX)
                duplicate = true;
        }
        if (duplicate) {
            char hash[16];
            std::snprintf(hash, sizeof hash, "0x%08X", device.idHash);
            NoteLoadError(where + ": device id hash " + hash + " is already in use");
            ok = false;
            break;
        }
    }

    if (!ok) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const CreatedDevice& device : made) {
                if (!device.deviceNX)
                    continue;
                auto it = thisDevice_DeviceNX.find(device.idHash);
                if (it != thisDevice_DeviceNX.end() && it->second == device.deviceNX)
                    thisDevice_DeviceNX.erase(it);
            }
        }
        for (const CreatedDevice& device : made)
            delete device.hardware;
        return false;
    }

    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const CreatedDevice& device : made) {
            if (!device.deviceNX)
                continue;
            thisDevice_DeviceNX[device.idHash] = device.deviceNX;
            _idEntries.push_back(IdEntry{device.idHash, device.deviceNX, device.hardware});
        }
    }
    for (const CreatedDevice& device : made) {
        device.hardware->setVRXSystem(this);
        _loops.push_back(device.hardware);
    }
    return true;
}

bool VRXSystem::LoadVersionTable(const char* path)
{
    return VersionCompatibility::LoadVersionFilter(path);
}

void VRXSystem::AddLoop(VRXHardware* hardware)
{
    // Listed twice, it would be freed twice.
    if (!hardware || std::find(_loops.begin(), _loops.end(), hardware) != _loops.end())
        return;
    _loops.push_back(hardware);
    _AddLoop(hardware);
}

void VRXSystem::_AddLoop(VRXHardware* hardware)
{
    auto enter = [this](VRXHardware* object) {
        object->setCreationSource(VRX_CREATION_APPLICATION);
        if (std::find(_allHardware.begin(), _allHardware.end(), object) == _allHardware.end())
            _allHardware.push_back(object);
    };
    if (!hardware)
        return;
    enter(hardware);
    for (VRXHardware* sub : *hardware->GetSubDevices()) {
        if (!sub)
            continue;
        enter(sub);
        for (VRXHardware* subSub : *sub->GetSubDevices()) {
            if (subSub)
                enter(subSub);
        }
    }
}

void VRXSystem::ForgetIdEntriesOf(VRXHardware* hardware)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = _idEntries.begin(); it != _idEntries.end();) {
        if (it->hardware != hardware) {
            ++it;
            continue;
        }
        auto entry = thisDevice_DeviceNX.find(it->idHash);
        if (entry != thisDevice_DeviceNX.end() && entry->second == it->device)
            thisDevice_DeviceNX.erase(entry);
        it = _idEntries.erase(it);
    }
}

void VRXSystem::ClearSystem()
{
    std::vector<VRXHardware*> doomed;
    for (VRXHardware* hardware : _allHardware) {
        if (hardware && hardware->creationSource() == VRX_CREATION_APPLICATION)
            doomed.push_back(hardware);
    }
    _loops.clear();
    _allHardware.clear();
    // The update path finds devices through the id map: no entry may
    // outlive its device.
    for (VRXHardware* hardware : doomed)
        ForgetIdEntriesOf(hardware);
    for (VRXHardware* hardware : doomed)
        delete hardware;
    VRXChannel::ClearVRXChannelCollection();
}

void VRXSystem::addHost(VRXHost* host)
{
    if (!host)
        return;
    const uint32_t idHash = host->deviceIDHash();
    const uint32_t address = host->IPAddress();

    VRXHost* released[2] = {nullptr, nullptr};
    {
        std::lock_guard<std::recursive_mutex> guard(_hostLock);
        VRXHost* displaced[2] = {nullptr, nullptr};
        auto byId = _hosts.find(idHash);
        if (byId != _hosts.end() && byId->second != host)
            displaced[0] = byId->second;
        _hosts[idHash] = host;

        auto byAddress = _hosts.find(address);
        if (byAddress == _hosts.end()) {
            _hosts[address] = host;
        } else if (byAddress->second != host && byAddress->second->deviceIDHash() != address) {
            displaced[1] = byAddress->second;
            byAddress->second = host;
        }
        if (IsReleasable(displaced[0]))
            released[0] = displaced[0];
        if (displaced[1] != displaced[0] && IsReleasable(displaced[1]))
            released[1] = displaced[1];
    }
    // Freed outside the lock: a host's shutdown may wait for threads that
    // look hosts up.
    FreeHost(released[0]);
    FreeHost(released[1]);
}

bool VRXSystem::IsReleasable(VRXHost* host) const
{
    if (!host || host->creationSource() != VRX_CREATION_APPLICATION)
        return false;
    for (const auto& entry : _hosts) {
        if (entry.second == host)
            return false;
    }
    return true;
}

void VRXSystem::FreeHost(VRXHost* host)
{
    if (!host)
        return;
    if (RPCHost() == host)
        SetRPCHost(nullptr);
    delete host;
}

void VRXSystem::removeHost(VRXHost* host)
{
    std::lock_guard<std::recursive_mutex> guard(_hostLock);
    for (auto it = _hosts.begin(); it != _hosts.end();) {
        if (it->second == host)
            it = _hosts.erase(it);
        else
            ++it;
    }
}

void VRXSystem::removeHost(uint32_t key)
{
    std::lock_guard<std::recursive_mutex> guard(_hostLock);
    _hosts.erase(key);
}

std::map<uint32_t, VRXHost*> VRXSystem::hosts() const
{
    std::lock_guard<std::recursive_mutex> guard(_hostLock);
    return _hosts;
}

VRXHost* VRXSystem::anyHost() const
{
    std::lock_guard<std::recursive_mutex> guard(_hostLock);
    return _hosts.empty() ? nullptr : _hosts.begin()->second;
}

VRXHost* VRXSystem::hostByIDHash(uint32_t key) const
{
    std::lock_guard<std::recursive_mutex> guard(_hostLock);
    auto it = _hosts.find(key);
    return it == _hosts.end() ? nullptr : it->second;
}

VRXHost* VRXSystem::hostByIPAddress(uint32_t address) const
{
    return hostByIDHash(address);
}

VRXHardware* VRXSystem::GetHardware(const char* name) const
{
    if (!name)
        return nullptr;
    for (VRXHardware* hardware : _allHardware) {
        if (hardware && std::strcmp(hardware->deviceName(), name) == 0)
            return hardware;
    }
    return nullptr;
}

VRXDeviceNX* VRXSystem::GetHardware(uint32_t idHash)
{
    auto it = thisDevice_DeviceNX.find(idHash);
    return it == thisDevice_DeviceNX.end() ? nullptr : it->second;
}

VRXHardware* VRXSystem::GetVRXHardware(const char* name, VRXDeviceTypes type) const
{
    if (!name)
        return nullptr;
    for (VRXHardware* hardware : _allHardware) {
        if (hardware && hardware->deviceType() == type &&
            std::strcmp(hardware->deviceName(), name) == 0)
            return hardware;
    }
    return nullptr;
}

VRXHardware* VRXSystem::GetV17(const char* name) const { return GetVRXHardware(name, V17_BOARD); }
VRXHardware* VRXSystem::GetV43(const char* name) const { return GetVRXHardware(name, V43_BOARD); }
VRXHardware* VRXSystem::GetJ31(const char* name) const { return GetVRXHardware(name, J31_BOARD); }
VRXHardware* VRXSystem::GetQ91(const char* name) const { return GetVRXHardware(name, Q91_BOARD); }
VRXHardware* VRXSystem::GetQ12(const char* name) const { return GetVRXHardware(name, Q12_BOARD); }
VRXHardware* VRXSystem::GetQ45(const char* name) const { return GetVRXHardware(name, Q45_BOARD); }
VRXHardware* VRXSystem::GetQ46(const char* name) const { return GetVRXHardware(name, Q46_BOARD); }
VRXHardware* VRXSystem::GetX84(const char* name) const { return GetVRXHardware(name, X84_BOARD); }
VRXHardware* VRXSystem::GetZ66(const char* name) const { return GetVRXHardware(name, Z66_BOARD); }
VRXHardware* VRXSystem::GetR22(const char* name) const
{
    return GetVRXHardware(name, R22_LOOP_CONTROLLER);
}

VRXHardware* VRXSystem::GetLoopController(uint32_t address) const
{
    AddressResolver resolvers[2];
    {
        FactoryTable& table = factoryTable();
        std::lock_guard<std::mutex> guard(table.lock);
        resolvers[0] = table.kinds[LOOP_CONTROLLER_KIND].address;
        resolvers[1] = table.kinds[DEVICE_NX_KIND].address;
    }
    for (VRXHardware* hardware : _loops) {
        if (!hardware)
            continue;
        AddressResolver resolver = nullptr;
        if (isLoopControllerType(hardware->deviceType()))
            resolver = resolvers[0];
        else if (IsDeviceNX(hardware))
            resolver = resolvers[1];
        uint32_t own = 0;
        if (resolver && resolver(hardware, &own) && own == address)
            return hardware;
    }
    return nullptr;
}

VRXChannel* VRXSystem::GetChannel(const char* name) const
{
    return VRXChannel::FindInVRXChannelCollection(name);
}

std::vector<VRXChannel*>* VRXSystem::GetChannels() const
{
    return VRXChannel::GetVRXChannelCollection();
}

void VRXSystem::SetThisDevice(VRXHardware* hardware)
{
    for (VRXHardware* object : _allHardware) {
        if (object)
            object->setThisDevice(object == hardware);
    }
}

bool VRXSystem::IsDeviceNX(VRXHardware* hardware) const
{
    if (!hardware || hardware->parent())
        return false;
    const VRXDeviceTypes type = hardware->deviceType();
    return (type >= K88S_DEVICE && type <= T73_DEVICE) || (type >= R47_DEVICE && type <= Q99_DEVICE);
}

bool VRXSystem::StartRPCHost()
{
    VRXHost* host = RPCHost();
    if (!host || !host->StartUp())
        return false;
    // Its id carries the port it serves on, known only now: devices played
    // here find their subscriber, this very host, by that id.
    if (hostByIPAddress(host->IPAddress()) == host)
        addHost(host);
    return true;
}

bool VRXSystem::StartSystem()
{
    std::lock_guard<std::mutex> guard(_runLock);
    // Raised once however often start is called; StopSystem releases it.
    if (!_timerResolution) {
        _timerResolution.reset(new TimerResolution(1));
        _processPriority.reset(new ProcessPriority());
    }
    if (_started)
        return false;

    bool ok = true;
    bool remoteDeviceNX = false;
    for (VRXHardware* hardware : _loops) {
        if (!hardware || !hardware->isEnabled())
            continue;
        if (IsDeviceNX(hardware) && !hardware->isThisDevice())
            remoteDeviceNX = true;
        ok = hardware->StartUp() && ok;
    }
    if (ok) {
        if (RPCHost()) {
            ok = StartRPCHost();
        } else if (remoteDeviceNX) {
            std::cerr << "Cannot start the system: NX devices need the RPC host" << std::endl;
            ok = false;
        }
    }
    if (ok) {
        _started = true;
        return true;
    }
    for (VRXHardware* hardware : _loops) {
        if (hardware && hardware->isEnabled())
            hardware->Shutdown();
    }
    return false;
}

bool VRXSystem::StopSystem()
{
    std::lock_guard<std::mutex> guard(_runLock);
    if (_started) {
        for (VRXHardware* hardware : _loops) {
            if (hardware && hardware->isEnabled())
                hardware->Shutdown();
        }
        _started = false;
    }
    if (VRXHost* host = RPCHost())
        host->Shutdown();
    _processPriority.reset();
    _timerResolution.reset();
    return true;
}

XMLNode VRXSystem::toXML(int depth) const
{
    XMLNode system = XMLNode::createXMLTopNode("system");
    system.addAttribute("xmlns", XML_NAMESPACE);
    if (depth == 0)
        return system;
    {
        // Held for the hosts only: devices write their subscribed hosts
        // under their own lock, which the subscribing side holds while it
        // looks hosts up here.
        std::lock_guard<std::recursive_mutex> guard(_hostLock);
        if (!_hosts.empty()) {
            XMLNode hostsNode = system.addChild("hosts");
            // A host sits in the map under two keys; written twice it would
            // come back as two hosts.
            std::set<VRXHost*> written;
            for (const auto& entry : _hosts) {
                if (entry.second && written.insert(entry.second).second)
                    entry.second->toXML(&hostsNode, depth);
            }
        }
    }
    if (!_loops.empty()) {
        XMLNode controllers = system.addChild("loopcontrollers");
        for (VRXHardware* hardware : _loops) {
            if (!hardware)
                continue;
            XMLNode controller = controllers.addChild("loopcontroller");
            hardware->toXML(&controller, depth);
        }
    }
    return system;
}

void VRXSystem::ExecuteCallback(VRXCompletionFunction function, VRX_Return result)
{
    if (function)
        function(result);
}

void VRXSystem::GetLock()
{
    m_lock.lock();
}

void VRXSystem::ReleaseLock()
{
    m_lock.unlock();
}

bool VRXSystem::TryGetLock(unsigned milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!m_lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::map<uint32_t, VRXDeviceNX*>& VRXSystem::GetAllHardwareIDs()
{
    return thisDevice_DeviceNX;
}

VRXHost* VRXSystem::RPCHost()
{
    return processRPCHost().load();
}

void VRXSystem::SetRPCHost(VRXHost* host)
{
    processRPCHost().store(host);
}

} // namespace HwLink
