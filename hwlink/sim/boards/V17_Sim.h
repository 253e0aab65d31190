// The simulator of a V17 analog and digital I/O board: fixed replies (the
// output record with period 0.001 s and no trigger points), fixed samples,
// and none of its model commands known.
#pragma once

#include "sim/boards/VRXFixedBoard_Sim.h"

namespace HwLink {

class V17_Sim : public VRXFixedBoard_Sim {
public:
    explicit V17_Sim(VRXBoard* board);

protected:
    void FillSample(uint8_t* record) override;
};

} // namespace HwLink
