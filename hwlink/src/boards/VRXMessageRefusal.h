// The one way an out-message that will not be sent ends: its caller hears
// the refusal code once, through the same completion path a reply takes (a
// callback object, else the synchronous result or the completion function,
// then the source's subscriber), and the message is freed. Whoever refuses a
// message it was handed calls this; the caller never touches it again.
#pragma once

#include "core/VRXTypes.h"

namespace HwLink {

class VRXLoopInMessage;
class VRXLoopOutMessage;

// Completes the message with {code, no data, text} and frees it.
void RefuseOutMessage(VRXLoopOutMessage* message, VRX_Error code, const char* text = nullptr);

// The same for an in-message nobody will process: the command it answers
// is completed with the code, then both are freed.
void RefuseInMessage(VRXLoopInMessage* message, VRX_Error code, const char* text = nullptr);

} // namespace HwLink
