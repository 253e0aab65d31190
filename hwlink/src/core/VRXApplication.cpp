/*
 * Sorts generic updates by type code, passes each record to its virtual handler and counts what
 * arrives. ProcessUpdates checks the type first, then the record, and counts last, after the
 * handler has returned. The counter is the only state; its relaxed atomic access keeps the count
 * whole but orders no other data between threads.
 */
#include "core/VRXApplication.h"

namespace HwLink {

// An atomic has no copy constructor, so the copy starts from a snapshot of the other count.
VRXApplication::VRXApplication(const VRXApplication& other)
    : _updateCount(other.GetUpdateCount())
{
}

VRXApplication& VRXApplication::operator=(const VRXApplication& other)
{
    _updateCount.store(other.GetUpdateCount(), std::memory_order_relaxed);
    return *this;
}

VRXApplication::~VRXApplication() = default;

bool VRXApplication::ProcessUpdates(VRX_Return* result)
{
    if (!result)
        return false;
    // An unknown type leaves here uncounted, so a derived override can call this first and then
    // count its own types.
    switch (result->type) {
    case VRX_DEVICE_EVENT:
    case VRX_RT_MAP:
    case VRX_RT_DATABASE:
    case VRX_RT_TIMESLICE_DATABASE:
    case VRX_DEVICE_DIAGNOSTICS:
        break;
    default:
        return false;
    }
    const DeviceData* entry = static_cast<const DeviceData*>(result->data);
    void* payload = entry ? entry->record : nullptr;
    if (payload) {
        switch (result->type) {
        case VRX_DEVICE_EVENT:
            ProcessDeviceEvent(static_cast<DeviceEvent*>(payload));
            break;
        case VRX_RT_MAP:
            ProcessMap(static_cast<RTMap*>(payload));
            break;
        case VRX_RT_DATABASE:
            ProcessDatabase(static_cast<RTDatabase*>(payload));
            break;
        case VRX_RT_TIMESLICE_DATABASE:
            ProcessTimesliceDatabase(static_cast<RTDatabase*>(payload));
            break;
        // Only VRX_DEVICE_DIAGNOSTICS can get here, as the first switch has turned away other
        // types.
        default:
            ProcessDeviceDiagnostics(static_cast<VRX_DeviceDiagnostics*>(payload));
            break;
        }
    }
    // A page's rate display counts every generic update, even one without a record.
    updateProcessed();
    // The handler's own result is dropped: true means only that the type was recognised.
    return true;
}

bool VRXApplication::ProcessSingleUpdate(const VRX_Return* result)
{
    // A null result is counted too, though it returns false.
    updateProcessed();
    return result && result->error == VRX_SUCCESS;
}

bool VRXApplication::ProcessStatus(DeviceStatus)
{
    updateProcessed();
    return false;
}

bool VRXApplication::ProcessDeviceEvent(DeviceEvent* event)
{
    return event && (event->type == DEVICE_EVENT_ERROR || event->type == DEVICE_EVENT_INFORMATION);
}

bool VRXApplication::ProcessDatabase(RTDatabase*)
{
    return false;
}

bool VRXApplication::ProcessTimesliceDatabase(RTDatabase* database)
{
    return ProcessDatabase(database);
}

bool VRXApplication::ProcessMap(RTMap*)
{
    return false;
}

bool VRXApplication::ProcessDeviceDiagnostics(VRX_DeviceDiagnostics*)
{
    return false;
}

} // namespace HwLink
