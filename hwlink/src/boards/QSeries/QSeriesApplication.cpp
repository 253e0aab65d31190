/*
 * Splits a calibration entry holding two sets into two handler calls and leaves other entries to
 * DispatchBoardUpdates.
 */
#include "boards/QSeries/QSeriesApplication.h"

namespace HwLink {

bool DispatchSeriesUpdates(VRXApplication* application, const VRXBoardUpdateRoute* routes,
                           size_t count, VRX_DataTypes calibrationType, VRX_Return* result)
{
    if (application && result && result->type == calibrationType) {
        const DeviceData* entry = static_cast<const DeviceData*>(result->data);
        for (size_t i = 0; entry && entry->opaque.bytes && i < count; ++i) {
            const VRXBoardUpdateRoute& route = routes[i];
            // With 132-byte sets, only a 264-byte entry is split; a calibration entry of another
            // length falls through to the ordinary dispatch below.
            if (route.type != calibrationType || entry->opaque.length != 2 * route.size)
                continue;
            route.handler(application, entry->opaque.bytes);
            route.handler(application, entry->opaque.bytes + route.size);
            application->updateProcessed();
            return true;
        }
    }
    return DispatchBoardUpdates(application, routes, count, result);
}

} // namespace HwLink
