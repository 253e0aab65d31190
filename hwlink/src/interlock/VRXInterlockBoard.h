// The interlock board behind a device: every operation is the device's model
// command 10 carrying the board's loop number and a command code.
#pragma once

#include "core/VRXTypes.h"

#include <cstdint>

namespace HwLink {

class VRXHardware;
class VRXLoopOutMessage;

// What the board needs of the device that carries it. The device is also a
// VRXHardware (the source of the messages); a device that inherits both can
// satisfy the first two with its own overrides and forward the third to
// VRXHardware::ProcessSynchronousMessage.
//
// ProcessOutMessage and ProcessSynchronousMessage take the message whatever
// they answer: a refusing device completes it with its own code and frees it
// (the convention of VRXHardware::ProcessOutMessage); the board passes the
// device's answer on and never touches the message again.
class IInterlockBoardParent {
public:
    virtual ~IInterlockBoardParent() = default;
    virtual VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loopOrBoard,
                                                 uint8_t command, const char* name,
                                                 const void* payload, uint32_t length,
                                                 VRXMessageType type,
                                                 VRXMessagePriority priority) = 0;
    virtual bool ProcessOutMessage(VRXLoopOutMessage* message) = 0;
    virtual bool ProcessSynchronousMessage(VRXLoopOutMessage* message) = 0;
};

class VRXInterlockBoard {
public:
    // The second word of the command payload.
    enum InterlockCommand : uint32_t {
        IC_INITIALIZE_OFF = 130,
        IC_INITIALIZE_ON = 146,
        IC_DISABLE = 32,
        IC_ENABLE = 33,
        IC_MODE_DIAGNOSTIC = 53,
        IC_MODE_NORMAL = 55,
        IC_LOW_FAILURE = 64,
        IC_HIGH_FAILURE = 65,
        IC_INTERLOCK_OFF = 80,
        IC_INTERLOCK_ON = 81,
        IC_TEST_A = 114,
        IC_TEST_B = 115,
        IC_AUX_RELAY_OFF = 224,
        IC_AUX_RELAY_ON = 225
    };

    enum Mode : int32_t {
        MODE_NORMAL = 0,
        MODE_DIAGNOSTIC = 1
    };

    // Model command byte and label of every board operation.
    static constexpr uint8_t COMMAND_BYTE = 10;
    static constexpr const char* COMMAND_NAME = "SendInterlockCommand";

    VRXInterlockBoard(uint32_t loopNumber, IInterlockBoardParent* parent);

    uint32_t loopNumber() const { return _loopNumber; }
    IInterlockBoardParent* parent() const { return _parent; }

    // Asynchronous forms: whether the command was queued; the completion
    // function receives its result later.
    bool SendCommand(InterlockCommand code, VRXMessagePriority priority,
                     VRXCompletionFunction completion);
    bool Initialize(bool on, VRXMessagePriority priority, VRXCompletionFunction completion);
    bool SetEnabled(bool on, VRXMessagePriority priority, VRXCompletionFunction completion);
    bool SetMode(Mode mode, VRXMessagePriority priority, VRXCompletionFunction completion);
    bool SetInterlock(bool on, VRXMessagePriority priority, VRXCompletionFunction completion);
    bool SetAuxRelay(bool on, VRXMessagePriority priority, VRXCompletionFunction completion);
    bool TestA(VRXMessagePriority priority, VRXCompletionFunction completion);
    bool TestB(VRXMessagePriority priority, VRXCompletionFunction completion);

    // Synchronous forms: whether the call went through; the device's code
    // is in the result.
    bool SendCommand(InterlockCommand code, VRX_Return* result);
    bool Initialize(bool on, VRX_Return* result);
    bool SetEnabled(bool on, VRX_Return* result);
    bool SetMode(Mode mode, VRX_Return* result);
    bool SetInterlock(bool on, VRX_Return* result);
    bool SetAuxRelay(bool on, VRX_Return* result);
    bool TestA(VRX_Return* result);
    bool TestB(VRX_Return* result);

    // Interlock off, test A, test B; stops at the first failure. Once the
    // board has taken the first command it is always put back to interlock
    // off, so a failed test never leaves it half way through the sequence.
    // The result holds the first failure (or the last success).
    bool RunTestSequence(VRX_Return* result);

    static InterlockCommand InitializeCode(bool on);
    static InterlockCommand EnabledCode(bool on);
    static InterlockCommand ModeCode(Mode mode);
    static InterlockCommand InterlockCode(bool on);
    static InterlockCommand AuxRelayCode(bool on);

private:
    VRXLoopOutMessage* BuildMessage(InterlockCommand code, VRXMessagePriority priority);
    static bool Succeeded(bool wentThrough, const VRX_Return& result);

    uint32_t _loopNumber;
    IInterlockBoardParent* _parent;
};

} // namespace HwLink
