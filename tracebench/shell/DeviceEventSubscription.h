// The one place where the shell asks an Ethernet device for its events.
#pragma once

#include <QString>

namespace HwLink {
class VRXHardware;
}

namespace Tracebench {

// Subscribes this computer's host to the device's events (update type 121)
// at the period in milliseconds; 0 ends the subscription. The request goes
// to the device at once when it runs (a synchronous call, best kept off the
// GUI thread); either way it stays in the device's subscription table, which
// goes with the host's next registration. False, with the reason in *why,
// when the device is not an Ethernet device, does not run, or refuses.
bool SetDeviceEventSubscription(HwLink::VRXHardware* device, int periodMs, QString* why);

} // namespace Tracebench
