// The simulator of a J61 field-probe measurement board: fixed replies,
// fixed samples, and none of its model commands known.
#pragma once

#include "sim/boards/VRXFixedBoard_Sim.h"

namespace HwLink {

class J61_Sim : public VRXFixedBoard_Sim {
public:
    explicit J61_Sim(VRXBoard* board);

protected:
    void FillSample(uint8_t* record) override;
};

} // namespace HwLink
