// The simulator of the Q77 ion-chamber electrometer: its stored records
// with the 128 background values, the calibration procedure of its 128
// channels, and one 688-byte data record per call while started.
#pragma once

#include "rpc/Q77Records.h"
#include "sim/NXModelSim.h"

namespace HwLink {

class Q77_Sim : public NXModelSim {
public:
    static constexpr uint32_t RECORD_SIZE = 688;
    static constexpr uint32_t RECORD_WORD16 = 0x90200000u;
    // Channels 128 and 129 of Calibrate answer the calibrations as they are.
    static constexpr int32_t LAST_CHANNEL = 129;

    enum Command : uint8_t {
        SET_CONFIGURATION = 2,
        SET_OUTPUT = 4,
        CALIBRATE = 6,
        CLEAR_CALIBRATION = 8,
        SET_CALIBRATION = 9,
        SET_COMPENSATION = 13,
        HARDWARE_CONFIGURATION = 20
    };

    explicit Q77_Sim(VRXDeviceNX* device);

    bool ProcessCommand(VRXLoopOutMessage9Bit* command) override;
    void GenerateData() override;

    Q77Calibrations calibrations() const { return Copy(_calibrations); }
    float background(unsigned channel) const;

    static Q77Calibrations DefaultCalibrations(int32_t f);

private:
    void Calibrate(VRXLoopOutMessage9Bit* command);
    bool SetCompensation(VRXLoopOutMessage9Bit* command);

    Q77Calibrations _calibrations{};
    Q77HardwareConfiguration _hardware{};
    Q77VariableConfiguration _configuration{};
    Q77Output _output{};
    Q77Compensation _compensation{};
    float _background[Q77_CHANNELS] = {};
};

} // namespace HwLink
