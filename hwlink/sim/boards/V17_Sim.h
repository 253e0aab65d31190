// The simulator of a V17 analog and digital I/O board: constant replies and
// constant samples; its model commands are all unknown to it.
#pragma once

#include "sim/boards/VRXSampledBoard_Sim.h"

namespace HwLink {

class V17_Sim : public VRXSampledBoard_Sim {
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
