// The one place where the shell asks an Ethernet device for its events.
#pragma once

#include <QString>

namespace HwLink {
class VRXHardware;
}

namespace Tracebench {

// Subscribes this computer's host to the device's events (update type 121)
// at the period in milliseconds; 0 ends the subscription. False, with the
// reason in *why, when the device cannot be asked.
bool SetDeviceEventSubscription(HwLink::VRXHardware* device, int periodMs, QString* why);

} // namespace Tracebench
