// The simulators of the Q91 and QZ5 electrometer boards: fixed replies,
// samples of pseudo-random currents, and none of their model commands
// known.
#pragma once

#include "sim/boards/VRXFixedBoard_Sim.h"

namespace HwLink {

class Q91_Sim : public VRXFixedBoard_Sim {
public:
    explicit Q91_Sim(VRXBoard* board);

protected:
    void FillSample(uint8_t* record) override;
};

} // namespace HwLink
