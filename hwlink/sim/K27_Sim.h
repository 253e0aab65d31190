// The simulator of the K27 electrometer: its stored records, the
// calibration procedure of the four channels in their four ranges, and one
// 140-byte data record per call while started.
#pragma once

#include "rpc/K27Records.h"
#include "sim/NXModelSim.h"

namespace HwLink {

class K27_Sim : public NXModelSim {
public:
    static constexpr uint32_t RECORD_SIZE = 140;
    // Channel 4 of Calibrate answers the calibrations as they are.
    static constexpr int32_t REPORT_CHANNEL = 4;

    enum Command : uint8_t {
        SET_CONFIGURATION = 2,
        SET_OUTPUT = 4,
        CALIBRATE = 6,
        CLEAR_CALIBRATION = 8,
        SET_CALIBRATION = 9,
        SET_COMPENSATION = 10,
        ENABLE_PID = 11,
        SET_PID_PARAMETERS = 12,
        HARDWARE_CONFIGURATION = 20
    };

    explicit K27_Sim(VRXDeviceNX* device);

    bool ProcessCommand(VRXLoopOutMessage9Bit* command) override;
    void GenerateData() override;

    K27Calibrations calibrations() const { return Copy(_calibrations); }
    K27Compensations compensations() const { return Copy(_compensations); }

    // What ClearCalibration puts in place, F being the hardware
    // configuration's word 1.
    static K27Calibrations DefaultCalibrations(int32_t f);

private:
    void Calibrate(VRXLoopOutMessage9Bit* command);
    // Answers with exactly the bytes received (the PID commands).
    template <class Record>
    bool Echo(VRXLoopOutMessage9Bit* command);

    K27Calibrations _calibrations{};
    K27Compensations _compensations{};
    K27VariableConfiguration _configuration{};
    K27Output _output{};
    K27HardwareConfiguration _hardware{};
};

} // namespace HwLink
