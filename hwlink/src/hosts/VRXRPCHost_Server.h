// Update implementation of the local host: delivers every device block of a
// posted message, under the system lock, to the object whose id hash the
// block's header carries, or to the board behind it that the block names.
// A block is delivered only when it comes from the address of the device it
// is for; the first drop from each sender is logged.
#pragma once

#include <cstdint>
#include <set>

#include "hosts/IRPCHostSync.h"

namespace HwLink {

class IUpdateDelivery;
class VRXDeviceNX;
class VRXRPCHost;
class VRXSystem;

class VRXRPCHost_Server : public IRPCHostSync {
public:
    // The id map files NX devices as VRXDeviceNX; the resolver gives the
    // delivery face of such an entry (null: not deliverable). The device
    // classes install it; returns the one it replaces.
    typedef IUpdateDelivery* (*DeliveryResolver)(VRXDeviceNX* entry);
    static DeliveryResolver SetDeliveryResolver(DeliveryResolver resolver);
    static DeliveryResolver GetDeliveryResolver();

    VRXRPCHost_Server(VRXRPCHost* host, VRXSystem* system);
    ~VRXRPCHost_Server() override;

    // senderAddress 0 stands for a post made inside this process, which is
    // not checked. Always true with {0, 0, null}.
    bool PostUpdate(HostUpdateMessage& message, unsigned long senderAddress, VRX_Return* result) override;

    VRXRPCHost* host() const { return _host; }
    VRXSystem* system() const { return _system; }

    // Blocks dropped for a wrong sender address since construction.
    uint64_t droppedBlocks() const { return _dropped; }

private:
    // Called with the system lock held.
    void NoteDroppedSender(uint32_t sender, uint32_t idHash, uint32_t expected);

    VRXRPCHost* _host;
    VRXSystem* _system;
    // Senders whose drops were logged; bounded so that spoofed datagrams
    // cannot grow it without end. Guarded by the system lock.
    std::set<uint32_t> _loggedSenders;
    bool _loggedOverflow = false;
    uint64_t _dropped = 0;
};

} // namespace HwLink
