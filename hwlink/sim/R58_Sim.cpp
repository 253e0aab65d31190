/*
 * Registers under R58_DEVICE, during static initialisation, a factory that builds an R58_Sim; its
 * behaviour is inherited from RTControllerSim.
 */
#include "sim/R58_Sim.h"

#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered =
    (VRXSimulators::RegisterDevice(R58_DEVICE, [](VRXDeviceNX* device) -> Device_Sim* { return new R58_Sim(device); }),
     true);

} // namespace

R58_Sim::R58_Sim(VRXDeviceNX* device) : RTControllerSim(device)
{
}

} // namespace HwLink
