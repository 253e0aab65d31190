// The simulator of a K14 current-measuring board: fixed replies (the value
// record's word at bytes 2 and 3 is 2000), samples of a current of 0 or
// 0.3, and none of its model commands known.
#pragma once

#include "sim/boards/VRXFixedBoard_Sim.h"

namespace HwLink {

class K14_Sim : public VRXFixedBoard_Sim {
public:
    static constexpr uint16_t VALUE_WORD = 2000;

    explicit K14_Sim(VRXBoard* board);

protected:
    void FillSample(uint8_t* record) override;
};

} // namespace HwLink
