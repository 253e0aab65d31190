/*
 * Registers under R47_DEVICE, during static initialisation, a factory that builds an R47_Sim; its
 * behaviour is inherited from RTControllerSim.
 */
#include "sim/R47_Sim.h"

#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered =
    (VRXSimulators::RegisterDevice(R47_DEVICE, [](VRXDeviceNX* device) -> Device_Sim* { return new R47_Sim(device); }),
     true);

} // namespace

R47_Sim::R47_Sim(VRXDeviceNX* device) : RTControllerSim(device)
{
}

} // namespace HwLink
