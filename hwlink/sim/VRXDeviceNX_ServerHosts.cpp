// VRXDeviceNX_Server: the hosts subscribed to the played device and the
// merged subscription table the device posts by.
#include "sim/VRXDeviceNX_Server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/VRXRPCHost.h"
#include "nx/VRXDeviceNX.h"
#include "platform/NetAdapters.h"
#include "sim/VRXSimSettings.h"
#include "system/VRXSystem.h"

namespace HwLink {

namespace {

std::string nameOf(const IPConfiguration& configuration)
{
    // The name field need not be terminated when it is full, so the length is bounded by the field
    // size.
    return std::string(configuration.name, strnlen(configuration.name, sizeof configuration.name));
}

// "name' (address:port" as the host texts show it.
std::string hostText(const std::string& name, uint32_t address, uint16_t portNetworkOrder)
{
    // Both ends stay open: the caller supplies the opening quote before the name and the closing
    // bracket after the port. The port arrives in network byte order and is converted for display.
    return name + "' (" + Platform::DottedAddress(address) + ":" + std::to_string(ntohs(portNetworkOrder));
}

// The host that serves this process's own host program: it is never
// stopped or reconfigured for a device's subscriber.
bool isOwnHost(const VRXRPCHost* host)
{
    return host && (host->isThisDevice() || VRXSystem::RPCHost() == host);
}

} // namespace

// Call this with VRXDeviceNX::_hostCollectionLock held and keep it while using the result, since
// DropHost on another thread could otherwise delete the host.
VRXRPCHost* VRXDeviceNX_Server::FindSubscribedHost(uint32_t idHash) const
{
    for (VRXRPCHost* host : _device->subscribedHosts()) {
        if (host && host->deviceIDHash() == idHash)
            return host;
    }
    return nullptr;
}

void VRXDeviceNX_Server::RefreshConnected()
{
    _device->setConnected(!_device->subscribedHosts().empty());
}

std::set<VRXRPCHost*>& VRXDeviceNX_Server::MadeHosts()
{
    static std::set<VRXRPCHost*> made;
    return made;
}

void VRXDeviceNX_Server::StoreSubscriptions(VRXRPCHost* host, const UpdateSubscriptionList& list)
{
    HostEntry& entry = _hosts[host];
    entry.entries.clear();
    entry.items.clear();
    for (uint32_t i = 0; list.entries && i < list.count; ++i) {
        const DeviceUpdateSubscription& given = list.entries[i];
        entry.entries.push_back(given);
        entry.items.emplace_back(given.items ? given.items : nullptr,
                                 given.items ? given.items + given.count : nullptr);
    }
    // After the first loop the copied entries still point at the caller's item arrays. This loop
    // redirects them to the copies in entry.items, so that the stored list remains usable once the
    // caller's memory is gone.
    for (size_t i = 0; i < entry.entries.size(); ++i) {
        entry.entries[i].count = uint32_t(entry.items[i].size());
        entry.entries[i].items = entry.items[i].empty() ? nullptr : entry.items[i].data();
    }
}

// The host leaves this device's own lists first, so IsHostListed tells whether another device
// still has it. While one does, the host stays in MadeHosts and the last device to drop it settles
// its fate; a host that is not in MadeHosts is left alone. Callers must not use the pointer
// afterwards.
void VRXDeviceNX_Server::DropHost(VRXRPCHost* host)
{
    _hosts.erase(host);
    _device->RemoveSubscribedHost(host);
    // Another played device may still post to it.
    if (VRXDeviceNX::IsHostListed(host) || MadeHosts().erase(host) == 0)
        return;
    VRXSystem* system = _device->vrxSystem();
    if (system && system->hostByIPAddress(host->IPAddress()) == host) {
        // The host the system holds for its address stays there, and the
        // system frees it.
        host->setCreationSource(VRX_CREATION_APPLICATION);
        return;
    }
    // The system has to let go of the pointer before the host is deleted.
    if (system)
        system->removeHost(host);
    delete host;
}

bool VRXDeviceNX_Server::AddHostToUpdateList(const IPConfiguration& configuration, const UpdateSubscriptionList& list,
                                             VRX_Return* result)
{
    std::lock_guard<std::recursive_mutex> guard(VRXDeviceNX::_hostCollectionLock);
    *result = VRX_Return(VRX_SUCCESS);
    const std::string address = Platform::DottedAddress(configuration.ip);
    std::printf("adding host, ip: %s\n", address.c_str());

    const uint32_t idHash = VRXRPCHost::deviceIDHashFromIPConfiguration(configuration);
    VRXSystem* system = _device->vrxSystem();
    VRXHost* known = system ? system->hostByIDHash(idHash) : nullptr;
    VRXRPCHost* host = dynamic_cast<VRXRPCHost*>(known);
    // The identity belongs to a host of another class. It is unsubscribed, taken out of the system
    // and deleted, and a new one is made below. The nested removal works because the lock is
    // recursive, and its separate VRX_Return leaves the caller's result alone.
    if (known && !host) {
        VRX_Return removed;
        RemoveHostFromUpdateList(configuration, &removed);
        system->removeHost(known);
        delete known;
    }

    bool created = false;
    std::string text;
    if (host) {
        text = "Adding host '";
        // The own host keeps serving as it is; a host that already posts
        // to this very address and port (for another played device) is
        // not interrupted either.
        const bool same = !host->ipConfigurations().empty() &&
                          std::memcmp(&host->ipConfigurations().front(), &configuration, sizeof configuration) == 0;
        // The configuration is replaced while the host is shut down, and StartUp below brings it
        // back. A host with an identical configuration that is not running takes this path too.
        if (!isOwnHost(host) && !(same && host->isRunning())) {
            host->Shutdown();
            host->clearIPConfiguration();
            host->addIPConfiguration(configuration);
        }
    } else {
        text = "Adding new host '";
        host = new VRXRPCHost(configuration, nullptr, RPC_HOST);
        // Ours while we post to it (see DropHost).
        host->setCreationSource(VRX_CREATION_LIBRARY);
        MadeHosts().insert(host);
        created = true;
    }
    text += hostText(nameOf(configuration), configuration.ip, host->getRPCPort()) + ")...";
    _device->LogEvent(DEVICE_EVENT_INFORMATION, text.c_str());
    if (system)
        system->addHost(host);

    // The own host is neither started nor given this list. What it subscribed to is kept in
    // _hosts, where RebuildSubscriptions looks before it asks the host itself.
    if (isOwnHost(host) || host->StartUp()) {
        if (!isOwnHost(host))
            host->setSubscriptionList(list);
        const std::vector<VRXRPCHost*> subscribed = _device->subscribedHosts();
        const bool already = std::find(subscribed.begin(), subscribed.end(), host) != subscribed.end();
        text = already ? "Updated subscriptions for host '" : "Added host '";
        if (!already)
            _device->AddSubscribedHost(host);
        StoreSubscriptions(host, list);
        text += hostText(nameOf(configuration), configuration.ip, host->getRPCPort()) + ").";
        _device->LogEvent(DEVICE_EVENT_INFORMATION, text.c_str());
        // Reads the device's host list and _hosts, so it has to follow AddSubscribedHost and
        // StoreSubscriptions. The full post is requested once the new table is in place.
        RebuildSubscriptions();
        RefreshConnected();
        _fullPost.store(true);
        return true;
    }

    std::printf("host startup failed\n");
    text = "Error connecting to host '" + nameOf(configuration) + "' (" + address + ")." + " Check firewall settings.";
    _device->LogEvent(DEVICE_EVENT_INFORMATION, text.c_str());
    VRX_Return removed;
    // Unsubscribes a host still listed from an earlier call, which may free it. Testing created
    // first below keeps such a pointer from being used: a host made in this call was not yet
    // listed and is still valid.
    RemoveHostFromUpdateList(configuration, &removed);
    std::printf("removed host (if any) from update list\n");
    if (created && !VRXDeviceNX::IsHostListed(host)) {
        // Made for this call and never subscribed: nobody else has it.
        MadeHosts().erase(host);
        if (system)
            system->removeHost(host);
        delete host;
    }
    *result = VRX_Return(VRX_REFUSED, VRX_NO_DATA_TYPE, nullptr, nullptr, text);
    return false;
}

bool VRXDeviceNX_Server::RemoveHostFromUpdateList(const IPConfiguration& configuration, VRX_Return* result)
{
    std::lock_guard<std::recursive_mutex> guard(VRXDeviceNX::_hostCollectionLock);
    std::printf("removing host, ip: %s\n", Platform::DottedAddress(configuration.ip).c_str());
    // By identity only: a name is anybody's to give.
    VRXRPCHost* host = FindSubscribedHost(VRXRPCHost::deviceIDHashFromIPConfiguration(configuration));
    if (!host) {
        RefreshConnected();
        *result = VRX_Return(VRX_NO_DESTINATION);
        return false;
    }
    // Built before DropHost, which may delete the host it describes.
    const std::string text =
        "Removing host '" + hostText(host->deviceName(), host->IPAddress(), host->getRPCPort()) + ").";
    _device->LogEvent(DEVICE_EVENT_INFORMATION, text.c_str());
    DropHost(host);
    RebuildSubscriptions();
    *result = VRX_Return(VRX_SUCCESS);
    RefreshConnected();
    return true;
}

void VRXDeviceNX_Server::RebuildSubscriptions()
{
    std::lock_guard<std::recursive_mutex> guard(VRXDeviceNX::_hostCollectionLock);
    std::vector<VRXDeviceNX::Subscriptions> table;
    // Bounds the table: 4 loops allow 65 entries. Hardware beyond that is skipped, while hardware
    // already in the table goes on merging.
    const size_t capacity = size_t(_device->numberOfLoops()) * 16 + 1;
    int32_t lowest = 1000;
    bool none = true;

    auto merge = [](std::vector<DataUpdateSubscription>& items, const DataUpdateSubscription& pair) {
        // Keeps one item per data type: 100 followed by 10 gives 10, 10 followed by 100 stays 10,
        // and UPDATE_NEVER followed by 500 gives 500.
        for (DataUpdateSubscription& present : items) {
            if (present.type != pair.type)
                continue;
            // On change (-1) wins over every period, a shorter period over a
            // longer one, and any rate over "never".
            if (pair.rate != UPDATE_NEVER && (present.rate == UPDATE_NEVER || pair.rate < present.rate))
                present.rate = pair.rate;
            return;
        }
        items.push_back(pair);
    };

    for (VRXRPCHost* host : _device->subscribedHosts()) {
        auto kept = _hosts.find(host);
        const DeviceUpdateSubscription* entries = nullptr;
        uint32_t count = 0;
        if (kept != _hosts.end()) {
            entries = kept->second.entries.data();
            count = uint32_t(kept->second.entries.size());
        } else if (host) {
            entries = host->subscriptionList().entries;
            count = host->subscriptionList().count;
        }
        for (uint32_t i = 0; entries && i < count; ++i) {
            const DeviceUpdateSubscription& entry = entries[i];
            VRXHardware* hardware = _device->GetBoard(unsigned(entry.id.loop), unsigned(entry.id.address));
            if (!hardware)
                continue;
            auto slot = std::find_if(table.begin(), table.end(),
                                     [&](const VRXDeviceNX::Subscriptions& s) { return s.hardware == hardware; });
            if (slot == table.end()) {
                if (table.size() >= capacity)
                    continue;
                slot = table.insert(table.end(), VRXDeviceNX::Subscriptions{hardware, {}});
            }
            for (uint32_t j = 0; entry.items && j < entry.count; ++j) {
                const DataUpdateSubscription& pair = entry.items[j];
                merge(slot->items, pair);
                // Items with UPDATE_NEVER or on-change rates count here too, so a table made of
                // these alone still gets a post period, the starting 1000 ms. Plain periods can
                // lower it: 500, on change and 50 give 50.
                none = false;
                if (pair.rate != UPDATE_NEVER && pair.rate != UPDATE_ON_CHANGE && pair.rate < lowest)
                    lowest = pair.rate;
            }
            // Device events are added to the slot even when no host asked for them; merge keeps a
            // faster rate that is already there.
            merge(slot->items, DataUpdateSubscription{VRX_DEVICE_EVENT, UpdateRates(lowest)});
        }
    }
    _device->ReplaceSubscriptions(std::move(table));

    const int64_t now = VRXSimSettings::NowMicroseconds();
    // Start and next post get the same time, so a post is due at once, and resetting the mark
    // keeps an elapsed time of the old clock from being compared with the new one.
    _start.store(now);
    _previousMark.store(NO_MARK);
    _nextPost.store(now);
    _period.store(none ? 0 : lowest);
}

} // namespace HwLink
