/*
 * Turns interlock board operations into command messages and hands them to the parent device. Each
 * operation has two forms that share BuildMessage: one takes a priority and a completion function
 * and goes through ProcessOutMessage, the other goes through ProcessSynchronousMessage at high
 * priority and reports in a VRX_Return. RunTestSequence chains the second form into a full test
 * that begins and ends with the interlock off.
 */
#include "interlock/VRXInterlockBoard.h"

#include "hardware/VRXHardware.h"
#include "hardware/VRXLoopOutMessage.h"
#include "core/VRXRecords.h"

namespace HwLink {

VRXInterlockBoard::VRXInterlockBoard(uint32_t loopNumber, IInterlockBoardParent* parent)
    : _loopNumber(loopNumber), _parent(parent)
{
}

VRXInterlockBoard::InterlockCommand VRXInterlockBoard::InitializeCode(bool on)
{
    return on ? IC_INITIALIZE_ON : IC_INITIALIZE_OFF;
}

VRXInterlockBoard::InterlockCommand VRXInterlockBoard::EnabledCode(bool on)
{
    return on ? IC_ENABLE : IC_DISABLE;
}

// Any mode other than MODE_NORMAL is sent as diagnostic.
VRXInterlockBoard::InterlockCommand VRXInterlockBoard::ModeCode(Mode mode)
{
    return mode == MODE_NORMAL ? IC_MODE_NORMAL : IC_MODE_DIAGNOSTIC;
}

VRXInterlockBoard::InterlockCommand VRXInterlockBoard::InterlockCode(bool on)
{
    return on ? IC_INTERLOCK_ON : IC_INTERLOCK_OFF;
}

VRXInterlockBoard::InterlockCommand VRXInterlockBoard::AuxRelayCode(bool on)
{
    return on ? IC_AUX_RELAY_ON : IC_AUX_RELAY_OFF;
}

// Uses _parent unchecked, so both SendCommand overloads test it first. A null return means there
// is no message to send.
VRXLoopOutMessage* VRXInterlockBoard::BuildMessage(InterlockCommand code,
                                                   VRXMessagePriority priority)
{
    // The namespace is spelled out because the class's own InterlockCommand enum hides the payload
    // record of the same name.
    HwLink::InterlockCommand payload{_loopNumber, static_cast<uint32_t>(code)};
    // The device is the source, so its own completion path and subscriber
    // see the reply.
    VRXHardware* source = dynamic_cast<VRXHardware*>(_parent);
    // The source is null when the parent is not also a VRXHardware; the message is requested all
    // the same.
    return _parent->GetLoopOutMessage(source, 0, COMMAND_BYTE, COMMAND_NAME, &payload,
                                      sizeof(payload), VRX_DEVICE_SPECIFIC_MESSAGE, priority);
}

// Returns false without a parent or a message, and in both cases the completion function has not
// been attached to anything.
bool VRXInterlockBoard::SendCommand(InterlockCommand code, VRXMessagePriority priority,
                                    VRXCompletionFunction completion)
{
    if (!_parent)
        return false;
    VRXLoopOutMessage* message = BuildMessage(code, priority);
    if (!message)
        return false;
    // Attached before the message is handed over, so it is in place however soon the reply comes.
    message->SetCallback(completion);
    return _parent->ProcessOutMessage(message);
}

// The return value alone does not tell whether the command worked; the error in the result must be
// checked too, as Succeeded does.
bool VRXInterlockBoard::SendCommand(InterlockCommand code, VRX_Return* result)
{
    // The device writes its answer somewhere even when the caller does not
    // want it.
    VRX_Return scratch;
    if (!result)
        result = &scratch;
    if (!_parent) {
        *result = VRX_Return(VRX_NO_DESTINATION);
        result->message = "Destination device not found.";
        return false;
    }
    VRXLoopOutMessage* message = BuildMessage(code, VRX_PRIORITY_HIGH);
    if (!message) {
        *result = VRX_Return(VRX_NOT_SUPPORTED);
        result->message = "Interlock command not supported by the device.";
        return false;
    }
    message->SetUserReturn(result);
    return _parent->ProcessSynchronousMessage(message);
}

bool VRXInterlockBoard::Initialize(bool on, VRXMessagePriority priority,
                                   VRXCompletionFunction completion)
{
    return SendCommand(InitializeCode(on), priority, completion);
}

bool VRXInterlockBoard::SetEnabled(bool on, VRXMessagePriority priority,
                                   VRXCompletionFunction completion)
{
    return SendCommand(EnabledCode(on), priority, completion);
}

bool VRXInterlockBoard::SetMode(Mode mode, VRXMessagePriority priority,
                                VRXCompletionFunction completion)
{
    return SendCommand(ModeCode(mode), priority, completion);
}

bool VRXInterlockBoard::SetInterlock(bool on, VRXMessagePriority priority,
                                     VRXCompletionFunction completion)
{
    return SendCommand(InterlockCode(on), priority, completion);
}

bool VRXInterlockBoard::SetAuxRelay(bool on, VRXMessagePriority priority,
                                    VRXCompletionFunction completion)
{
    return SendCommand(AuxRelayCode(on), priority, completion);
}

// Sends the single test command and does not switch the interlock off before or after;
// RunTestSequence adds those steps.
bool VRXInterlockBoard::TestA(VRXMessagePriority priority, VRXCompletionFunction completion)
{
    return SendCommand(IC_TEST_A, priority, completion);
}

bool VRXInterlockBoard::TestB(VRXMessagePriority priority, VRXCompletionFunction completion)
{
    return SendCommand(IC_TEST_B, priority, completion);
}

bool VRXInterlockBoard::Initialize(bool on, VRX_Return* result)
{
    return SendCommand(InitializeCode(on), result);
}

bool VRXInterlockBoard::SetEnabled(bool on, VRX_Return* result)
{
    return SendCommand(EnabledCode(on), result);
}

bool VRXInterlockBoard::SetMode(Mode mode, VRX_Return* result)
{
    return SendCommand(ModeCode(mode), result);
}

bool VRXInterlockBoard::SetInterlock(bool on, VRX_Return* result)
{
    return SendCommand(InterlockCode(on), result);
}

bool VRXInterlockBoard::SetAuxRelay(bool on, VRX_Return* result)
{
    return SendCommand(AuxRelayCode(on), result);
}

bool VRXInterlockBoard::TestA(VRX_Return* result)
{
    return SendCommand(IC_TEST_A, result);
}

bool VRXInterlockBoard::TestB(VRX_Return* result)
{
    return SendCommand(IC_TEST_B, result);
}

// The result has to stay a reference. Callers pass the sending call and *result as arguments of
// one call, whose evaluation order is not fixed; a copy could be taken before the command has
// filled it in, while the reference is read only after both are evaluated.
bool VRXInterlockBoard::Succeeded(bool wentThrough, const VRX_Return& result)
{
    return wentThrough && result.error == VRX_SUCCESS;
}

bool VRXInterlockBoard::RunTestSequence(VRX_Return* result)
{
    // Needed here as well as in SendCommand, because the steps below read *result even when the
    // caller passed null.
    VRX_Return scratch;
    if (!result)
        result = &scratch;

    // Nothing was sent past a failed first command, so the board is as it
    // was or already at interlock off.
    if (!Succeeded(SetInterlock(false, result), *result))
        return false;

    // Test B is skipped when test A fails, so the result still holds A's error.
    const bool passed = Succeeded(TestA(result), *result) && Succeeded(TestB(result), *result);

    // The interlock is switched off again whether or not the tests passed. A separate result keeps
    // this step from overwriting a test's error: if A fails and the restore succeeds, the caller
    // still sees A's failure.
    VRX_Return restore;
    const bool restored = Succeeded(SetInterlock(false, &restore), restore);
    if (passed && !restored) {
        // The tests passed but the board may be left in a test state:
        // that is not a success.
        *result = restore;
        return false;
    }
    // True here means that both tests and the final switch-off succeeded; after a failed test, the
    // result describes that test, whatever the restore did.
    return passed;
}

} // namespace HwLink
