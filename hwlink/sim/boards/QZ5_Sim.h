// The simulator of a QZ5 electrometer board (see Q91_Sim.h).
#pragma once

#include "sim/boards/VRXFixedBoard_Sim.h"

namespace HwLink {

class QZ5_Sim : public VRXFixedBoard_Sim {
public:
    explicit QZ5_Sim(VRXBoard* board);

protected:
    void FillSample(uint8_t* record) override;
};

} // namespace HwLink
