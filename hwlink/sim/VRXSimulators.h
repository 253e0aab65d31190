// The simulators by device type: the NX model simulators a simulated
// device's side makes for its device, and a helper with which a board
// simulator enters the board registry (VRXBoardModels), which gives
// boards on a played device's loops their simulator. Each simulator class
// registers itself from its own source; nothing here names one.
#pragma once

#include "core/VRXTypes.h"
#include "boards/VRXBoardModels.h"
// Complete here: the registry's destroy deletes through it.
#include "sim/VRXBoard_Sim.h"

namespace HwLink {

class Device_Sim;
class VRXBoard;
class VRXDeviceNX;

class VRXSimulators {
public:
    // Makes the simulator of an NX device (the server owns it).
    typedef Device_Sim* (*DeviceCreator)(VRXDeviceNX* device);

    // Returns the creator it replaces; null removes the entry.
    static DeviceCreator RegisterDevice(VRXDeviceTypes type, DeviceCreator creator);
    static DeviceCreator GetDevice(VRXDeviceTypes type);
    // The simulator of the device's class, or null for a class without one.
    static Device_Sim* CreateForDevice(VRXDeviceNX* device);

    // A board simulator class Sim (constructed from its board) for a board
    // type; false where the board table has no simulator for the type.
    template <class Sim>
    static bool RegisterBoard(VRXDeviceTypes type)
    {
        VRXBoardModels::Simulator simulator;
        simulator.create = [](VRXBoard* board) -> VRXBoard_Sim* { return new Sim(board); };
        simulator.destroy = [](VRXBoard_Sim* made) { delete made; };
        return VRXBoardModels::RegisterSimulator(type, simulator);
    }
};

} // namespace HwLink
