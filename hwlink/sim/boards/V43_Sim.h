// The simulator of a V43 eight-channel I/O board: it keeps the records its
// model commands set, and samples eight inputs whose digital part follows
// the polarity it was given.
#pragma once

#include "boards/V43/V43.h"
#include "sim/boards/VRXSampledBoard_Sim.h"

namespace HwLink {

class V43_Sim : public VRXSampledBoard_Sim {
public:
    static constexpr float TEMPERATURE = 32.0f;

    explicit V43_Sim(VRXBoard* board);

    void GenerateData() override;
    void ReplyConfiguration(VRXLoopOutMessage9Bit* out) override;
    void ReplyOutput(VRXLoopOutMessage9Bit* out) override;
    void ReplyCalibration(VRXLoopOutMessage9Bit* out) override;
    void ReplyValue(VRXLoopOutMessage9Bit* out) override;
    void ReplyIO(VRXLoopOutMessage9Bit* out) override;
    // The codes of the table below; outputs above 7 (8 for OUTPUTDIGITAL)
    // and inputs above 7 are refused with -222 and change nothing.
    bool ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* out) override;

    V43::VRX_OutputV43 output() const;
    V43::VRX_ConfigurationV43 configuration() const;
    V43::VRX_CalibrationV43 calibration() const;

private:
    static V43::VRX_CalibrationV43 DefaultCalibration();
    // The payload of a command whose first byte numbers an input or output
    // up to last; null once the command is refused (-904, -222).
    const uint8_t* ChannelPayload(VRXLoopOutMessage9Bit* out, uint32_t length, uint8_t last);

    // Under Lock().
    V43::VRX_ConfigurationV43 _configuration{};
    V43::VRX_CalibrationV43 _calibration{};
    V43::VRX_OutputV43 _output{};
    V43::VRX_ValueV43 _value{};
};

} // namespace HwLink
