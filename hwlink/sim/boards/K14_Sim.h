// The simulator of a K14 current-measuring board: it keeps copies of the
// board's records that nothing changes (the value record's word at bytes 2
// and 3 is 2000), samples a current of 0 or 0.3, and knows no model
// command.
#pragma once

#include "boards/K14/K14.h"
#include "sim/boards/VRXSampledBoard_Sim.h"

namespace HwLink {

class K14_Sim : public VRXSampledBoard_Sim {
public:
    static constexpr uint16_t VALUE_WORD = 2000;

    explicit K14_Sim(VRXBoard* board);

    void GenerateData() override;
    void ReplyConfiguration(VRXLoopOutMessage9Bit* out) override;
    void ReplyOutput(VRXLoopOutMessage9Bit* out) override;
    void ReplyCalibration(VRXLoopOutMessage9Bit* out) override;
    void ReplyValue(VRXLoopOutMessage9Bit* out) override;
    void ReplyIO(VRXLoopOutMessage9Bit* out) override;

private:
    // Set once by the constructor, read-only afterwards.
    K14::VRX_ConfigurationK14 _configuration{};
    K14::VRX_CalibrationK14 _calibration{};
    K14::VRX_OutputK14 _output{};
    K14::VRX_ValueK14 _value{};
};

} // namespace HwLink
