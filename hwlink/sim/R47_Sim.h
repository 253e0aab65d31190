// The simulator of the R47 real-time controller.
#pragma once

#include "sim/RTControllerSim.h"

namespace HwLink {

class R47_Sim : public RTControllerSim {
public:
    explicit R47_Sim(VRXDeviceNX* device);
};

} // namespace HwLink
