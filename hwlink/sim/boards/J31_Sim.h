// The simulator of a J31 field-probe board: it keeps the settings its model
// commands set and a saved flag (state bit 3) that SAVESETTINGS and
// RECALLSETTINGS set and every change of a setting clears.
#pragma once

#include "boards/J31/J31.h"
#include "sim/boards/VRXSampledBoard_Sim.h"

namespace HwLink {

class J31_Sim : public VRXSampledBoard_Sim {
public:
    static constexpr uint8_t STATE_SAVED = 0x08;

    using VRXSampledBoard_Sim::VRXSampledBoard_Sim;

    void GenerateData() override;
    void ReplyConfiguration(VRXLoopOutMessage9Bit* out) override;
    void ReplyOutput(VRXLoopOutMessage9Bit* out) override;
    void ReplyCalibration(VRXLoopOutMessage9Bit* out) override;
    void ReplyValue(VRXLoopOutMessage9Bit* out) override;
    void ReplyIO(VRXLoopOutMessage9Bit* out) override;
    // Probe numbers above 1 are refused with -222 and change nothing, the
    // saved flag included.
    bool ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* out) override;

    J31::VRX_ConfigurationJ31 configuration() const;
    J31::VRX_CalibrationJ31 calibration() const;
    J31::VRX_OutputJ31 output() const;

private:
    // Under Lock().
    J31::VRX_ConfigurationJ31 _configuration{};
    J31::VRX_CalibrationJ31 _calibration{};
    J31::VRX_OutputJ31 _output{};
    J31::VRX_ValueJ31 _value{};
};

} // namespace HwLink
