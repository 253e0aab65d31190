// The simulator of a QZ5 electrometer board (see Q91_Sim.h).
#pragma once

#include "sim/boards/VRXBoard_Sim.h"

namespace HwLink {

class QZ5_Sim : public VRXSampledBoard_Sim {
public:
    explicit QZ5_Sim(VRXBoard* board);

    void GenerateData() override;
    void ReplyConfiguration(VRXLoopOutMessage9Bit* out) override;
    void ReplyOutput(VRXLoopOutMessage9Bit* out) override;
    void ReplyCalibration(VRXLoopOutMessage9Bit* out) override;
    void ReplyValue(VRXLoopOutMessage9Bit* out) override;
    void ReplyIO(VRXLoopOutMessage9Bit* out) override;
};

} // namespace HwLink
