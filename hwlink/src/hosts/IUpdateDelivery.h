// What the local host's update delivery needs of the object an update block
// is for: an NX device, or a board on one of its loops. Every call comes on a
// delivery thread (the host service's reactor or a datagram user thread)
// with the system lock held, so none of them may wait for that lock.
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"

namespace HwLink {

class IUpdateDelivery {
public:
    virtual ~IUpdateDelivery() = default;

    // Hands the block's status and entries to the object and its
    // subscriber. The block is lent for the duration of the call.
    virtual bool ProcessRPCUpdateMessage(DeviceMessage* block) = 0;
    // Whether this object is the one the id names.
    virtual bool MatchesDeviceID(const DeviceID& id) const = 0;
    // True for an NX device; false for a board.
    virtual bool IsDeviceNX() const = 0;
    // The IPv4 address (network byte order) the object's updates come from:
    // its own for an NX device, its carrier's for a board; 0 when unknown.
    virtual uint32_t UpdateSourceAddress() const = 0;
    // The board at that loop and address behind an NX device; null when
    // there is none (always, for a board).
    virtual IUpdateDelivery* GetBoardDelivery(uint8_t loop, uint8_t address)
    {
        (void)loop;
        (void)address;
        return nullptr;
    }
};

} // namespace HwLink
