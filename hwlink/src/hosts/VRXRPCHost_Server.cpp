/*
 * Routes each block of a posted update message to the device object that its id hash finds, or to
 * a board behind that device. One pass under the system lock looks up the entry, turns it into a
 * delivery interface through the installed resolver, picks device or board, compares the sender
 * with the device's source address and then hands the block over. A block that fails a step is
 * skipped and the next one is tried; the caller gets success either way. Until a resolver is
 * installed, no block is delivered.
 */
#include "hosts/VRXRPCHost_Server.h"

#include "platform/NetAdapters.h"

#include <ace/Log_Msg.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <string>

#include "hosts/IUpdateDelivery.h"
#include "system/VRXSystem.h"

namespace HwLink {

namespace {

// One resolver serves the whole process, not one host object. It is atomic so that it can be
// swapped while posts run.
std::atomic<VRXRPCHost_Server::DeliveryResolver> deliveryResolver{nullptr};

// More distinct senders than this are dropped without a line each.
const size_t kMaxLoggedSenders = 256;

struct SystemLockGuard {
    SystemLockGuard() { VRXSystem::GetLock(); }
    ~SystemLockGuard() { VRXSystem::ReleaseLock(); }
    SystemLockGuard(const SystemLockGuard&) = delete;
    SystemLockGuard& operator=(const SystemLockGuard&) = delete;
};

} // namespace

VRXRPCHost_Server::DeliveryResolver VRXRPCHost_Server::SetDeliveryResolver(DeliveryResolver resolver)
{
    return deliveryResolver.exchange(resolver);
}

VRXRPCHost_Server::DeliveryResolver VRXRPCHost_Server::GetDeliveryResolver()
{
    return deliveryResolver.load();
}

VRXRPCHost_Server::VRXRPCHost_Server(VRXRPCHost* host, VRXSystem* system) : _host(host), _system(system) {}

VRXRPCHost_Server::~VRXRPCHost_Server() = default;

bool VRXRPCHost_Server::PostUpdate(HostUpdateMessage& message, unsigned long senderAddress, VRX_Return* result)
{
    const uint32_t sender = static_cast<uint32_t>(senderAddress);
    // Loaded once, so that all blocks of this message go through the same resolver even if another
    // is installed meanwhile. Null ends the loop before its first block.
    const DeliveryResolver resolve = deliveryResolver.load();
    {
        SystemLockGuard lock;
        for (uint32_t i = 0; resolve && message.blocks && i < message.count; ++i) {
            DeviceMessage& block = message.blocks[i];
            VRXDeviceNX* entry = VRXSystem::GetHardware(block.header.deviceIDHash);
            IUpdateDelivery* device = entry ? resolve(entry) : nullptr;
            if (!device)
                continue;

            IUpdateDelivery* target = nullptr;
            // An object that is not an NX device takes the block on the hash match alone. An NX
            // device must also match the full id, or else the board at the block's loop and
            // address must.
            if (!device->IsDeviceNX() || device->MatchesDeviceID(block.id)) {
                target = device;
            } else {
                IUpdateDelivery* board = device->GetBoardDelivery(static_cast<uint8_t>(block.id.loop),
                                                                  static_cast<uint8_t>(block.id.address));
                if (board && board->MatchesDeviceID(block.id))
                    target = board;
            }
            if (!target)
                continue;

            // A board's updates come through the NX device that carries it.
            const uint32_t expected = device->UpdateSourceAddress();
            if (sender != 0 && sender != expected) {
                NoteDroppedSender(sender, block.header.deviceIDHash, expected);
                continue;
            }
            target->ProcessRPCUpdateMessage(&block);
        }
    }
    if (result) {
        result->error = VRX_SUCCESS;
        result->type = VRX_NO_DATA_TYPE;
        result->data = nullptr;
    }
    return true;
}

void VRXRPCHost_Server::NoteDroppedSender(uint32_t sender, uint32_t idHash, uint32_t expected)
{
    ++_dropped;
    if (_loggedSenders.count(sender))
        return;
    // The block is already counted, logged or not. With 256 senders on record, the next new one
    // triggers the overflow line and later ones add nothing.
    if (_loggedSenders.size() >= kMaxLoggedSenders) {
        if (!_loggedOverflow) {
            _loggedOverflow = true;
            ACE_ERROR((LM_WARNING, "HostService: updates from further wrong senders are dropped silently\n"));
        }
        return;
    }
    _loggedSenders.insert(sender);
    ACE_ERROR((LM_WARNING, "HostService dropped an update from %s for device 0x%08x: it posts from %s\n",
               Platform::DottedAddress(sender).c_str(), idHash, Platform::DottedAddress(expected).c_str()));
}

} // namespace HwLink
