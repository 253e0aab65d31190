#include "shell/DeviceEventSubscription.h"

#include <QCoreApplication>

namespace Tracebench {

bool SetDeviceEventSubscription(HwLink::VRXHardware*, int, QString* why)
{
    // The device library offers no update subscriptions in this build.
    if (why)
        *why = QCoreApplication::translate("Tracebench", "Device event subscriptions are not available in this build.");
    return false;
}

} // namespace Tracebench
