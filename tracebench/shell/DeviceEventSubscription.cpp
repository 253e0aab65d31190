/*
 * Records the wanted event period in the device's subscription table and, when the device runs,
 * registers this host with it so that the table takes effect.
 */
#include "shell/DeviceEventSubscription.h"

#include "core/VRXRecords.h"
#include "nx/VRXDeviceNX.h"

#include <QCoreApplication>

namespace Tracebench {

bool SetDeviceEventSubscription(HwLink::VRXHardware* hardware, int periodMs, QString* why)
{
    // Returns false so that each failing path can set the reason and leave in one statement; on
    // success *why is not written.
    auto say = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    // A null hardware pointer fails the cast too and gets the same answer.
    auto* device = dynamic_cast<HwLink::VRXDeviceNX*>(hardware);
    if (!device)
        return say(QCoreApplication::translate("Tracebench", "Only Ethernet devices deliver events."));
    // Kept in the device's table, which goes to the device with the host.
    const HwLink::DataUpdateSubscription events{
        HwLink::VRX_DEVICE_EVENT, HwLink::UpdateRates(periodMs > 0 ? periodMs : int(HwLink::UPDATE_NEVER))};
    // Stored before the running check, so a false result for a stopped device still leaves the
    // request in place.
    device->AddSubscription(events);
    if (!device->isRunning())
        return say(QCoreApplication::translate("Tracebench", "Asked for once the device runs."));
    HwLink::VRX_Return result;
    if (device->AddHostToUpdateList(&result) && result.error == HwLink::VRX_SUCCESS)
        return true;
    const QString reason = result.message.empty() ? QStringLiteral("error %1").arg(result.error)
                                                  : QString::fromLocal8Bit(result.message.c_str());
    return say(QCoreApplication::translate("Tracebench", "The device did not take the subscription: %1").arg(reason));
}

} // namespace Tracebench
