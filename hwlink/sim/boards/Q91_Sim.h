// The simulators of the Q91 and QZ5 electrometer boards: constant replies,
// samples of pseudo-random currents, and no model command they know.
#pragma once

#include "sim/boards/VRXSampledBoard_Sim.h"

namespace HwLink {

class Q91_Sim : public VRXSampledBoard_Sim {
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
