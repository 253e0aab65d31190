// The simulator of a J61 field-probe measurement board: constant replies,
// constant samples, and no model command it knows.
#pragma once

#include "sim/boards/VRXSampledBoard_Sim.h"

namespace HwLink {

class J61_Sim : public VRXSampledBoard_Sim {
public:
    using VRXSampledBoard_Sim::VRXSampledBoard_Sim;

    void GenerateData() override;
    void ReplyConfiguration(VRXLoopOutMessage9Bit* out) override;
    void ReplyOutput(VRXLoopOutMessage9Bit* out) override;
    void ReplyCalibration(VRXLoopOutMessage9Bit* out) override;
    void ReplyValue(VRXLoopOutMessage9Bit* out) override;
    void ReplyIO(VRXLoopOutMessage9Bit* out) override;
};

} // namespace HwLink
