/*
 * Maps device types to creator functions in one table that lives as long as the process.
 * Registration and lookup each hold its mutex, and CreateForDevice builds on the lookup.
 */
#include "sim/VRXSimulators.h"

#include <map>
#include <mutex>

#include "nx/VRXDeviceNX.h"
#include "sim/Device_Sim.h"

namespace HwLink {

namespace {

struct Table {
    std::mutex lock;
    std::map<VRXDeviceTypes, VRXSimulators::DeviceCreator> devices;
};

Table& table()
{
    // Built on the first call, so a registration made during static initialization of another
    // source finds it ready.
    static Table instance;
    return instance;
}

} // namespace

VRXSimulators::DeviceCreator VRXSimulators::RegisterDevice(VRXDeviceTypes type, DeviceCreator creator)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.devices.find(type);
    DeviceCreator previous = it == t.devices.end() ? nullptr : it->second;
    if (creator)
        t.devices[type] = creator;
    else if (it != t.devices.end())
        t.devices.erase(it);
    return previous;
}

VRXSimulators::DeviceCreator VRXSimulators::GetDevice(VRXDeviceTypes type)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.devices.find(type);
    return it == t.devices.end() ? nullptr : it->second;
}

Device_Sim* VRXSimulators::CreateForDevice(VRXDeviceNX* device)
{
    // GetDevice has released the table's lock before the creator runs, so a creator may use the
    // registry itself without deadlock.
    DeviceCreator create = device ? GetDevice(device->deviceType()) : nullptr;
    return create ? create(device) : nullptr;
}

} // namespace HwLink
