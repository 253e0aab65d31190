#include "system/VRXBoardChannel.h"

#include "hardware/VRXHardware.h"

namespace HwLink {

IFastUpdateValueNotifier::~IFastUpdateValueNotifier() = default;

VRXBoardChannel::VRXBoardChannel(const char* name, const char* wire) : VRXChannel(name, wire)
{
}

VRXBoardChannel::~VRXBoardChannel()
{
    // The collection unbinds the channels of a dying board before freeing
    // them; such a board has nothing left to unregister from.
    if (GetVRXHardware())
        Unregister();
}

void VRXBoardChannel::Unregister()
{
    if (_notifier)
        _notifier->RemoveFastUpdateValueAvailableCallbacks(this);
    _notifier = nullptr;
}

void VRXBoardChannel::SetVRXHardware(VRXHardware* hardware)
{
    Unregister();
    VRXChannel::SetVRXHardware(hardware);
    _notifier = dynamic_cast<IFastUpdateValueNotifier*>(hardware);
    if (_notifier)
        _notifier->AddFastUpdateValueAvailableCallback(&VRXChannel::NewValueAvailableHandler, this,
                                                       dataDirection() == VRX_CHANNEL_IN);
}

bool VRXBoardChannel::GetNewValueAvailable()
{
    VRXHardware* board = GetVRXHardware();
    return VRXChannel::GetNewValueAvailable() || (board && board->deviceError());
}

} // namespace HwLink
