/*
 * Looks up an update's type code in a board model's route table and passes the record to the
 * matching handler. Host updates arrive as a DeviceData entry with length and bytes, completions
 * with the board's own record. Both paths count what they take through updateProcessed, while an
 * unrouted type leaves uncounted.
 */
#include "boards/VRXBoardApplication.h"

#include "hardware/VRXHardware.h"

namespace HwLink {

namespace {

const VRXBoardUpdateRoute* FindRoute(const VRXBoardUpdateRoute* routes, size_t count,
                                     VRX_DataTypes type)
{
    // A null table counts as empty, and of two routes with one type the first wins.
    for (size_t i = 0; routes && i < count; ++i)
        if (routes[i].type == type)
            return &routes[i];
    return nullptr;
}

} // namespace

bool DispatchBoardUpdates(VRXApplication* application, const VRXBoardUpdateRoute* routes,
                          size_t count, VRX_Return* result)
{
    if (!application || !result)
        return false;
    DeviceData* entry = static_cast<DeviceData*>(result->data);
    if (result->type == VRX_DEVICE_EVENT) {
        if (entry && entry->deviceEvent)
            application->ProcessDeviceEvent(entry->deviceEvent);
        application->updateProcessed();
        return true;
    }
    const VRXBoardUpdateRoute* route = FindRoute(routes, count, result->type);
    if (!route)
        return false;
    if (entry && entry->opaque.bytes && entry->opaque.length == route->size)
        route->handler(application, entry->opaque.bytes);
    application->updateProcessed();
    return true;
}

bool DispatchBoardSingleUpdate(VRXApplication* application, const VRXBoardUpdateRoute* routes,
                               size_t count, const VRX_Return* result)
{
    if (!application || !result)
        return false;
    if (result->error != VRX_SUCCESS) {
        application->updateProcessed();
        return false;
    }
    const VRXBoardUpdateRoute* route = FindRoute(routes, count, result->type);
    if (!route)
        return false;
    // Counted before the size check, so a refused record counts too.
    application->updateProcessed();
    // A subscriber of another model reads the same type code as a record
    // of another size: never hand it over.
    const auto* sizes = dynamic_cast<const IBoardRecordSizes*>(result->source);
    // A source without IBoardRecordSizes passes on the route's own size. A board answering 0 is
    // refused, since sizeof a record is at least 1.
    const uint32_t size = sizes ? sizes->BoardRecordSize(result->type) : route->size;
    if (!result->data || size != route->size)
        return false;
    route->handler(application, result->data);
    return true;
}

} // namespace HwLink
