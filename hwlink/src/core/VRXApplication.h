// Callback interface through which a hardware object hands its status,
// updates and command results to its one subscriber. Model interfaces derive
// from it and append one handler per model record after the base slots.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

namespace HwLink {

class VRXApplication {
public:
    VRXApplication() = default;
    VRXApplication(const VRXApplication& other);
    VRXApplication& operator=(const VRXApplication& other);
    virtual ~VRXApplication();

    // result->data points at one DeviceData entry. Dispatches the generic
    // update types; true when the type was one of them.
    virtual bool ProcessUpdates(VRX_Return* result);
    // Result of a completed command: counts; true when its error is 0.
    virtual bool ProcessSingleUpdate(const VRX_Return* result);
    // Status block of each update message: counts; false.
    virtual bool ProcessStatus(DeviceStatus status);
    // Not counted; true for the event types 0 and 1.
    virtual bool ProcessDeviceEvent(DeviceEvent* event);
    virtual bool ProcessDatabase(RTDatabase* database);
    // Falls back to ProcessDatabase.
    virtual bool ProcessTimesliceDatabase(RTDatabase* database);
    virtual bool ProcessMap(RTMap* map);
    virtual bool ProcessDeviceDiagnostics(VRX_DeviceDiagnostics* diagnostics);

    // Read by the GUI while delivery threads count: approximate is enough.
    int32_t GetUpdateCount() const { return _updateCount.load(std::memory_order_relaxed); }
    void ClearUpdateCount() { _updateCount.store(0, std::memory_order_relaxed); }
    // For derived handlers that count their own types.
    void updateProcessed() { _updateCount.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> _updateCount{0};
};

} // namespace HwLink
