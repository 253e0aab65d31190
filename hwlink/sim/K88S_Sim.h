// The simulator of the K88S electrometer: its stored records, one 276-byte
// data record per worker pass while started, a sweep of up to 1023 points
// instead while the device's configuration selects sweep mode, and the
// answer to Calibrate, which comes 30 s (a setting) after the command from
// a timer thread the simulator owns: destroying the simulator cancels the
// answers still due.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

#include "rpc/K88SRecords.h"
#include "sim/NXModelSim.h"

namespace HwLink {

class K88S_Sim : public NXModelSim {
public:
    static constexpr uint32_t RECORD_SIZE = 276;
    static constexpr uint32_t MAX_SWEEP_POINTS = 1023;
    static constexpr uint32_t SWEEP_HEADER_SIZE = 48;
    static constexpr uint32_t SWEEP_POINT_SIZE = 128;
    static constexpr uint32_t SWEEP_BUFFER_SIZE = SWEEP_HEADER_SIZE + MAX_SWEEP_POINTS * SWEEP_POINT_SIZE;
    static constexpr uint32_t SWEEP_HEADER_WORD11 = 0x09000040u;
    static constexpr float SWEEP_VALUE = 6.12345f;
    static constexpr std::chrono::milliseconds DEFAULT_CALIBRATION_DELAY{30000};

    enum Command : uint8_t {
        SET_CONFIGURATION = 2,
        SAVE_CONFIGURATION = 3,
        CALIBRATE = 6,
        CLEAR_CALIBRATION = 8,
        SET_CALIBRATION = 10,
        SET_OUTPUT = 11,
        SET_COMPENSATION = 12,
        HARDWARE_CONFIGURATION = 20
    };

    // The data of a sweep message (type 133). The buffer (SWEEP_BUFFER_SIZE
    // bytes: the header, then count points of 32 floats) belongs to the
    // message and goes with it; a receiver reads it while it handles the
    // message.
    struct SweepMessage {
        uint32_t index; // sweep number mod 8
        uint32_t count; // points
        const uint8_t* buffer;
    };

    // The wait between Calibrate and its answer, for simulators made from
    // then on (at least 0).
    static std::chrono::milliseconds CalibrationDelay();
    static void SetCalibrationDelay(std::chrono::milliseconds delay);

    explicit K88S_Sim(VRXDeviceNX* device);
    ~K88S_Sim() override;

    bool ProcessCommand(VRXLoopOutMessage9Bit* command) override;
    void GenerateData() override;
    // A sweep of that many points (clamped to 0 to 1023) while started.
    void SweepStep(int32_t points);
    // A sweep pass (10 ms wait) while the device's configuration selects
    // sweep mode, else a data pass (1 ms wait).
    std::chrono::milliseconds WorkerPass() override;

    // Calibrate answers still due.
    unsigned pendingCalibrations() const;

    K88SCalibrations calibrations() const { return Copy(_calibrations); }
    K88SVariableConfiguration configuration() const { return Copy(_configuration); }
    K88SCompensation compensation() const { return Copy(_compensation); }

    // What ClearCalibration puts in place: F = the hardware configuration's
    // word 1 (not used by the K88S defaults).
    static K88SCalibrations DefaultCalibrations();

private:
    void Calibrate(VRXLoopOutMessage9Bit* command);
    void TimerLoop();

    K88SCalibrations _calibrations{};
    K88SHardwareConfiguration _hardware{};
    K88SVariableConfiguration _configuration{};
    K88SOutput _output{};
    K88SCompensation _compensation{};

    const std::chrono::milliseconds _delay;
    mutable std::mutex _timerLock;
    std::condition_variable _timerSignal;
    std::deque<std::chrono::steady_clock::time_point> _due;
    bool _closing = false;
    std::thread _timer;
};

} // namespace HwLink
