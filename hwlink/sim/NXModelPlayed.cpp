/*
 * Sends a played model's commands through its device and sorts what comes back. Replies go to
 * ApplyReply by the code of the command they answer, and unsolicited messages go to ApplyRecord by
 * their data type.
 */
#include "sim/NXModelPlayed.h"

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage.h"
#include "nx/VRXDeviceNX.h"

namespace HwLink {

bool PlayedModel::Command(uint8_t code, const char* label, const void* payload, uint32_t length,
                          VRX_Return* result)
{
    VRXLoopOutMessage* message = _device->GetLoopOutMessage(_device, _device->address(), code, label, payload, length,
                                                            VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_HIGH);
    message->SetUserReturn(result);
    return _device->ProcessSynchronousMessage(message);
}

void PlayedModel::TakeReply(VRXLoopInMessage* message)
{
    if (!message)
        return;
    const VRXLoopMessage::Message data = message->GetData();
    // The records are updated before the callback runs, so the callback finds the new values. A
    // failed reply skips the update but still reports its error code.
    if (message->GetErrorCode() == VRX_SUCCESS) {
        if (const VRXLoopOutMessage* answered = message->GetOutMessage())
            ApplyReply(answered->GetCommand(), data.data, data.length);
    }
    message->ProcessCallback(VRX_Return(message->GetErrorCode(), VRX_NO_DATA_TYPE, data.data, _device), data.length);
}

void PlayedModel::TakeUnsolicited(VRXLoopInMessage* message)
{
    // The cast also gives null for a null message, so one test covers both cases.
    auto* frame = dynamic_cast<VRXLoopInMessage9Bit*>(message);
    if (!frame || frame->GetErrorCode() != VRX_SUCCESS)
        return;
    const VRXLoopMessage::Message data = frame->GetData();
    ApplyRecord(frame->GetDataType(), data.data, data.length);
}

} // namespace HwLink
