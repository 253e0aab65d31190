// A reply or an unsolicited message from a loop. It owns the command it
// answers: destroying the in-message destroys that out-message too.
#pragma once

#include "hardware/VRXLoopMessage.h"
#include "core/VRXTypes.h"

#include <string>

namespace HwLink {

class VRXLoopOutMessage;

class VRXLoopInMessage : public VRXLoopMessage {
public:
    VRXLoopInMessage(uint32_t capacity, uint8_t messageType);
    VRXLoopInMessage(uint8_t* bytes, uint32_t length);
    ~VRXLoopInMessage() override;

    // Stores the code only; frames that carry an error bit override this.
    virtual void SetError(int16_t code);
    virtual uint8_t GetStatus() const = 0;

    VRX_Error GetErrorCode() const { return _errorCode; }
    void ClearErrorCode();
    // Null when no text is set.
    const char* GetErrorMessage() const { return _hasErrorText ? _errorText.c_str() : nullptr; }
    // Null clears the text.
    void SetErrorMessage(const char* text);
    // Code 4, "Timeout".
    void SetTimeoutError();
    // Code 4 with the given text.
    void SetTimeoutError(const char* text);

    VRXLoopOutMessage* GetOutMessage() const { return _outMessage; }
    // Forgets the out-message without destroying it.
    void ClearOutMessage() { _outMessage = nullptr; }
    VRXMessagePriority GetPriority() const;

    // Completes the caller of the answered command: its callback object when
    // it has one (and nothing else), else the out-message's ProcessCallback.
    // Nothing for an unsolicited message.
    void ProcessCallback(const VRX_Return& result, unsigned length);
    // As above with the in-message's own data length.
    void ProcessCallback(const VRX_Return& result);

protected:
    void SetOutMessagePointer(VRXLoopOutMessage* out) { _outMessage = out; }

private:
    VRXLoopOutMessage* _outMessage = nullptr;
    std::string _errorText;
    bool _hasErrorText = false;
    int16_t _errorCode = 0;
};

} // namespace HwLink
