// The simulator of the Q99 ion-chamber electrometer: its stored records
// with the 64 background values and the configuration words it derives,
// the calibration procedure of its 64 channels for either capacitor, and
// one 476-byte data record per call while started.
#pragma once

#include "rpc/Q99Records.h"
#include "sim/NXModelSim.h"

namespace HwLink {

class Q99_Sim : public NXModelSim {
public:
    static constexpr uint32_t RECORD_SIZE = 476;
    static constexpr uint32_t RECORD_WORD24 = 0x90200000u;
    // Channels 64 and 129 of Calibrate answer the calibrations as they are.
    static constexpr int32_t REPORT_CHANNEL = 64;
    static constexpr int32_t LAST_CHANNEL = 129;
    static constexpr const char* INVALID_CAPACITOR_TEXT = "Invalid capacitor.";

    enum Command : uint8_t {
        SET_CONFIGURATION = 2,
        SET_OUTPUT = 4,
        CALIBRATE = 6,
        CLEAR_CALIBRATION = 8,
        SET_CALIBRATION = 9,
        SET_COMPENSATION = 13,
        HARDWARE_CONFIGURATION = 20
    };

    explicit Q99_Sim(VRXDeviceNX* device);

    bool ProcessCommand(VRXLoopOutMessage9Bit* command) override;
    void GenerateData() override;

    Q99Calibrations calibrations() const { return Copy(_calibrations); }
    Q99VariableConfiguration configuration() const { return Copy(_configuration); }
    float background(unsigned channel) const;

    static Q99Calibrations DefaultCalibrations(int32_t f);
    // The words the device derives from a configuration whose advanced
    // timing is off, with the hardware configuration's capacitor values.
    static void DeriveConfiguration(Q99VariableConfiguration& configuration, const Q99HardwareConfiguration& hardware);

private:
    bool SetConfiguration(VRXLoopOutMessage9Bit* command);
    void Calibrate(VRXLoopOutMessage9Bit* command);
    bool SetCompensation(VRXLoopOutMessage9Bit* command);

    Q99Calibrations _calibrations{};
    Q99HardwareConfiguration _hardware{};
    Q99VariableConfiguration _configuration{};
    Q99Output _output{};
    Q99Compensation _compensation{};
    float _background[Q99_CHANNELS] = {};
};

} // namespace HwLink
