// Whatever takes a posted HostUpdateMessage: the local host's delivery, a
// remote host's sender, or the host object that forwards to either.
#pragma once

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

namespace HwLink {

class IRPCHostSync {
public:
    // The message is lent for the duration of the call. senderAddress is the
    // poster's IPv4 address in network byte order (0 when unknown).
    virtual bool PostUpdate(HostUpdateMessage& message, unsigned long senderAddress, VRX_Return* result) = 0;
    virtual ~IRPCHostSync() = default;
};

} // namespace HwLink
