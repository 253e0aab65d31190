// The implementation object of an NX device: the synchronous operations and
// what the device's messaging thread hands it. Only pointers of the loop
// messages cross this interface, so the client classes below the hardware
// area can implement it.
#pragma once

#include "client/AbstractDeviceNXSync.h"

namespace HwLink {

class VRXLoopInMessage;
class VRXLoopOutMessage;

class AbstractDeviceNX : public AbstractDeviceNXSync {
public:
    ~AbstractDeviceNX() override = default;
    virtual bool StartUp() = 0;
    virtual bool Shutdown() = 0;
    // Takes the message over, whatever it answers.
    virtual bool ProcessOutMessage(VRXLoopOutMessage* message) = 0;
    virtual bool ProcessInMessage(VRXLoopInMessage* message) = 0;
};

} // namespace HwLink
