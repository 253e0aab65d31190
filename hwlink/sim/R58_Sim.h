// The simulator of the R58 real-time controller.
#pragma once

#include "sim/RTControllerSim.h"

namespace HwLink {

class R58_Sim : public RTControllerSim {
public:
    explicit R58_Sim(VRXDeviceNX* device);
};

} // namespace HwLink
