// How the loop messages of the boards, loops and controllers end.
//
// An out-message that will not be sent: its caller hears the refusal code
// once, through the same completion path a reply takes (a callback object,
// else the synchronous result or the completion function, then the
// source's subscriber), and the message is freed. Whoever refuses a message
// it was handed does this; the caller never touches it again.
#pragma once

#include "core/VRXTypes.h"

namespace HwLink {

class VRXHardware;
class VRXLoopInMessage;
class VRXLoopOutMessage;

// Completes the message with {code, no data, text} and frees it.
void RefuseOutMessage(VRXLoopOutMessage* message, VRX_Error code, const char* text = nullptr);

// The same for an in-message nobody will process: the command it answers
// is completed with the code, then both are freed.
void RefuseInMessage(VRXLoopInMessage* message, VRX_Error code, const char* text = nullptr);

// Completes the command a reply answers with the reply's error code and its
// text, or "ERROR: <code>" when the device sent none; nothing is decoded.
void CompleteWithReplyError(VRXLoopInMessage* message, VRXHardware* source);

// The end of routing an out-message that an owner (a controller or an NX
// device) has taken: refused with 7 "Destination device not found." when
// there is no destination, with -914 "Messaging disabled." while the
// owner's outside messaging is disabled, else queued on the owner's
// out-queue for the destination.
bool QueueRoutedMessage(VRXHardware* owner, VRXLoopOutMessage* message, VRXHardware* destination);

// After the reply was processed by its destination (owner): a reply to a
// command that another object sent goes on to that object, which takes it
// over; any other is freed with its command.
void DisposeOfReply(VRXLoopInMessage* message, VRXHardware* owner);

} // namespace HwLink
