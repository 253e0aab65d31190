#include "boards/VRXMessageRefusal.h"

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage.h"

namespace HwLink {

void RefuseOutMessage(VRXLoopOutMessage* message, VRX_Error code, const char* text)
{
    if (!message)
        return;
    // The reply-shaped carrier lets a callback object take the completion
    // as it would take a reply; it owns the message from here on.
    auto* carrier = new VRXLoopInMessage9Bit(message, VRXLoopMessage::HEADERS_SIZE);
    RefuseInMessage(carrier, code, text);
}

void RefuseInMessage(VRXLoopInMessage* message, VRX_Error code, const char* text)
{
    if (!message)
        return;
    message->SetError(int16_t(code));
    message->SetErrorMessage(text);
    message->ProcessCallback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, nullptr, text ? text : ""), 0);
    delete message;
}

} // namespace HwLink
