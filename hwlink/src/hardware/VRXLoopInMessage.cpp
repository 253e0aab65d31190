/*
 * Holds a reply with its error state and the out-message it answers, which it owns and deletes,
 * and routes completion back through that out-message.
 */
#include "hardware/VRXLoopInMessage.h"

#include "hardware/VRXCallback.h"
#include "hardware/VRXLoopOutMessage.h"

namespace HwLink {

VRXLoopInMessage::VRXLoopInMessage(uint32_t capacity, uint8_t messageType)
    : VRXLoopMessage(capacity, messageType)
{
}

VRXLoopInMessage::VRXLoopInMessage(uint8_t* bytes, uint32_t length)
    : VRXLoopMessage(bytes, length)
{
}

VRXLoopInMessage::~VRXLoopInMessage()
{
    delete _outMessage;
}

void VRXLoopInMessage::SetError(int16_t code)
{
    _errorCode = code;
}

void VRXLoopInMessage::ClearErrorCode()
{
    _errorCode = 0;
    _errorText.clear();
    _hasErrorText = false;
}

void VRXLoopInMessage::SetErrorMessage(const char* text)
{
    // Null means no text, while an empty string counts as text that is present.
    _hasErrorText = text != nullptr;
    _errorText = text ? text : "";
}

void VRXLoopInMessage::SetTimeoutError()
{
    SetTimeoutError("Timeout");
}

void VRXLoopInMessage::SetTimeoutError(const char* text)
{
    SetError(VRX_TIMEOUT);
    SetErrorMessage(text);
}

VRXMessagePriority VRXLoopInMessage::GetPriority() const
{
    // Unsolicited messages have no out-message and count as normal priority.
    return _outMessage ? _outMessage->GetPriority() : VRX_PRIORITY_NORMAL;
}

void VRXLoopInMessage::ProcessCallback(const VRX_Return& result, unsigned length)
{
    if (!_outMessage)
        return;
    // A callback object takes precedence and receives the whole reply; the length then goes
    // unused. Without an out-message nobody is waiting, so nothing happens.
    if (VRXCallback* object = _outMessage->GetCallbackObject()) {
        object->Callback(this, result);
        return;
    }
    _outMessage->ProcessCallback(result, length);
}

void VRXLoopInMessage::ProcessCallback(const VRX_Return& result)
{
    ProcessCallback(result, GetData().length);
}

} // namespace HwLink
