// Callback object carried by an out-message in place of a plain completion
// function: it receives the in-message that completed the command.
#pragma once

#include "core/VRXTypes.h"

namespace HwLink {

class VRXLoopInMessage;

class VRXCallback {
public:
    virtual ~VRXCallback();
    // Runs on the thread that completes the command; the in-message is lent.
    virtual void Callback(VRXLoopInMessage* message, VRX_Return result) = 0;
};

} // namespace HwLink
