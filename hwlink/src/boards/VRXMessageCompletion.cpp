/*
 * Ends loop messages and routes them to their destinations. Refusals and error replies finish
 * through ProcessCallback with a VRX_Return that holds a code and a text but no data. Ownership
 * differs by path: the refusals free the message, an error completion leaves it with the caller,
 * and a processed reply is either handed on to the sender of its command or deleted.
 */
#include "boards/VRXMessageCompletion.h"

#include "hardware/VRXHardware.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage.h"

#include <cstdio>

namespace HwLink {

void RefuseOutMessage(VRXLoopOutMessage* message, VRX_Error code, const char* text)
{
    VRXLoopOutMessage::Refuse(message, code, text);
}

void RefuseInMessage(VRXLoopInMessage* message, VRX_Error code, const char* text)
{
    if (!message)
        return;
    // The message keeps the code narrowed to 16 bits, while the VRX_Return below gets it whole.
    message->SetError(int16_t(code));
    message->SetErrorMessage(text);
    message->ProcessCallback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, nullptr, text ? text : ""), 0);
    delete message;
}

void CompleteWithReplyError(VRXLoopInMessage* message, VRXHardware* source)
{
    if (!message)
        return;
    const VRX_Error code = message->GetErrorCode();
    const char* text = message->GetErrorMessage();
    char fallback[32];
    if (!text || !*text) {
        std::snprintf(fallback, sizeof fallback, "ERROR: %d", int(code));
        text = fallback;
    }
    // The text may point into the local buffer, so it is good only until this function returns.
    // The message is not freed here.
    message->ProcessCallback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, source, text), 0);
}

bool QueueRoutedMessage(VRXHardware* owner, VRXLoopOutMessage* message, VRXHardware* destination)
{
    if (!destination) {
        RefuseOutMessage(message, VRX_NO_DESTINATION, "Destination device not found.");
        return false;
    }
    // Set before the messaging check, so a message refused there already carries its destination.
    message->SetDestination(destination);
    if (owner->outsideMessagingDisabled()) {
        RefuseOutMessage(message, VRX_REFUSED, "Messaging disabled.");
        return false;
    }
    return owner->EnqueueOutMessage(message);
}

void DisposeOfReply(VRXLoopInMessage* message, VRXHardware* owner)
{
    if (!message)
        return;
    VRXLoopOutMessage* out = message->GetOutMessage();
    VRXHardware* source = out ? out->GetSource() : nullptr;
    // A source that is the owner or the destination itself does not get the reply a second time;
    // it is deleted instead.
    if (source && source != owner && source != out->GetDestination())
        source->ProcessInMessage(message);
    else
        delete message;
}

} // namespace HwLink
