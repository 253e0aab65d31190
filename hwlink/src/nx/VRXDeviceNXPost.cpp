// VRXDeviceNX, device side: packing the subscribed data into one update
// message, posting it to the subscribed hosts, and the hosts by address.
#include "nx/VRXDeviceNX.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "hosts/VRXRPCHost.h"
#include "system/VRXSystem.h"

namespace HwLink {

namespace {

// Where one type's run of entries stops within a message.
constexpr unsigned kRunEntries = 93;
// Both limits are compared with the totals of the whole message. Once it holds 93 entries, a later
// type still gets one entry from the do loop, until the outer limits end the message.
constexpr unsigned kRunBytes = 23500;

// Decides whether an item goes into a post of the given tier. A post on change takes whatever is
// not switched off; a timed post takes on-change items whose type has changed, and timed items
// whose rate, as a number, is positive and not above the tier: 50 goes with a tier of 50 or 100,
// not with 20.
bool takes(UpdateRates rate, UpdateRates tier, VRXHardware* hardware, VRX_DataTypes type)
{
    if (rate == UPDATE_NEVER)
        return false;
    if (tier == UPDATE_ON_CHANGE)
        return true;
    if (rate == UPDATE_ON_CHANGE)
        return hardware->dataTypeChanged(type);
    return int32_t(rate) > 0 && int32_t(rate) <= int32_t(tier);
}

} // namespace

bool VRXDeviceNX::PostUpdate(UpdateRates tier)
{
    // The message areas belong to one post at a time.
    std::lock_guard<std::mutex> post(_postLock);
    unsigned slots = 0;
    unsigned entries = 0;
    unsigned bytes = 0;
    {
        std::lock_guard<std::mutex> guard(_subscriptionLock);
        _updateSources.assign(_updateMessages.size(), nullptr);
        // The blocks point into these strings until the hosts have been posted to, so the strings
        // are members and are resized before the first pointer is taken.
        _updateTexts.resize(_updateMessages.size());
        for (const Subscriptions& subscription : _subscriptions) {
            if (entries >= MAX_LENGTH_UPDATE_MESSAGE || bytes >= MAX_SIZE_UPDATE_MESSAGE ||
                slots >= _updateMessages.size())
                break;
            VRXHardware* hardware = subscription.hardware;
            DeviceMessage& block = _updateMessages[slots];
            block = DeviceMessage{};
            block.header.deviceIDHash = deviceIDHash();
            block.id = hardware->deviceID();
            block.status.status = hardware->status();
            block.status.state = _controllerState.load();
            std::string& text = _updateTexts[slots];
            text = hardware->lastError();
            if (!text.empty()) {
                // The length counts the terminating zero: a text of 5 characters gives 6.
                block.status.textLength = uint32_t(text.size() + 1);
                block.status.text = &text[0];
            }
            DeviceData* first = &_updateEntries[entries];
            uint32_t count = 0;
            for (const DataUpdateSubscription& item : subscription.items) {
                if (entries >= MAX_LENGTH_UPDATE_MESSAGE || bytes >= MAX_SIZE_UPDATE_MESSAGE)
                    break;
                if (!takes(item.rate, tier, hardware, item.type))
                    continue;
                VRX_Error supplied = VRX_SUCCESS;
                do {
                    DeviceData& entry = _updateEntries[entries];
                    entry = DeviceData{};
                    entry.type = item.type;
                    unsigned size = 0;
                    supplied = hardware->dataByType(&entry, &size);
                    // The entry is not counted yet, so the next item overwrites what a failed call
                    // left in it.
                    if (supplied != VRX_SUCCESS && supplied != VRX_MORE_DATA)
                        break;
                    ++entries;
                    ++count;
                    bytes += size;
                } while (supplied == VRX_MORE_DATA && entries < kRunEntries && bytes < kRunBytes);
            }
            block.count = count;
            // A block without entries still goes out, since it carries the status and the error
            // text.
            block.updates = count ? first : nullptr;
            _updateSources[slots] = hardware;
            ++slots;
        }
    }
    if (slots == 0)
        return false;

    // The message borrows the member arrays, which stay unchanged as long as the post lock is
    // held.
    HostUpdateMessage message{slots, _updateMessages.data()};
    std::vector<VRXRPCHost*> failed;
    bool posted = false;
    {
        std::lock_guard<std::recursive_mutex> hosts(_hostCollectionLock);
        for (VRXRPCHost* host : _subscribedHosts) {
            if (!host)
                continue;
            VRX_Return result(VRX_SUCCESS);
            host->PostUpdate(message, IPAddress(), &result);
            // Another error still means that the host answered, so it counts as delivered and ends
            // the host's run of retries.
            if (result.error == VRX_RPC_FAILURE) {
                failed.push_back(host);
            } else {
                host->resetRetryCounter();
                posted = true;
            }
        }
    }
    if (posted && failed.empty())
        return true;

    // What did not arrive is offered again with the next post, also when
    // no host is there to take it: events and samples are not lost.
    {
        std::lock_guard<std::mutex> guard(_subscriptionLock);
        // One failed host is enough to give the data back, so a host that did take this post can
        // be offered the same entries again.
        for (unsigned s = 0; s < slots; ++s) {
            VRXHardware* hardware = _updateSources[s];
            for (uint32_t e = 0; hardware && e < _updateMessages[s].count; ++e)
                hardware->returnDataByType(&_updateMessages[s].updates[e]);
        }
    }
    std::lock_guard<std::recursive_mutex> hosts(_hostCollectionLock);
    for (VRXRPCHost* host : failed) {
        // It may have left the list meanwhile.
        if (std::find(_subscribedHosts.begin(), _subscribedHosts.end(), host) == _subscribedHosts.end())
            continue;
        host->incrementRetryCounter();
        _diagnostics.rpcRetries = host->retryCounter();
        _diagnosticsChanged.store(true);
        // Below the limit the host stays subscribed and gets the next post; a success in between
        // starts the count anew.
        if (host->retryCounter() < VRXRPCHost::RPCHOST_MAX_RETRIES)
            continue;
        _diagnostics.rpcRetries = 0;
        host->resetRetryCounter();
        RemoveHostFromUpdateList(host);
        // Whatever the device side made of it, a host that stopped
        // answering is posted to no more.
        RemoveSubscribedHost(host);
    }
    // True here means that at least one host took the message, although another one failed.
    return posted;
}

// Looks for a host in a fixed order: the system's host at the address, then with anyHost the first
// subscribed one or whichever the system offers, then with create a new one. With anyHost the
// result may therefore have another address than the one asked for.
VRXRPCHost* VRXDeviceNX::GetHostByAddress(uint32_t address, bool anyHost, bool create)
{
    std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
    VRXSystem* system = _system;
    auto known = [&]() -> VRXRPCHost* {
        return system ? dynamic_cast<VRXRPCHost*>(system->hostByIPAddress(address)) : nullptr;
    };
    VRXRPCHost* host = known();
    if (!host && anyHost) {
        for (VRXRPCHost* subscribed : _subscribedHosts) {
            if (subscribed) {
                host = subscribed;
                break;
            }
        }
        if (!host && system)
            host = dynamic_cast<VRXRPCHost*>(system->anyHost());
    }
    if (!host && create) {
        IPConfiguration temporary{};
        temporary.mode = IP_DHCPV4;
        temporary.ip = address;
        temporary.netmask = htonl(0xFFFFFF00u);
        std::strncpy(temporary.name, "TempHost", sizeof temporary.name);
        const UpdateSubscriptionList none{0, nullptr};
        VRX_Return result;
        AddHostToUpdateList(temporary, none, &result);
        // The outcome of adding is judged by looking the address up again, so without a system the
        // result stays null even after the attempt.
        host = known();
    }
    return host;
}

} // namespace HwLink
