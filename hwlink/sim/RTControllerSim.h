// What the simulators of the real-time controllers (R58, R47) share: they
// keep one 32-bit hardware configuration word (model command 20) and send
// an all-zero data record on every pass, whether started or not. Start only
// resets the sample counter and the time base; Stop does nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "sim/Device_Sim.h"

namespace HwLink {

class RTControllerSim : public Device_Sim {
public:
    static constexpr uint8_t HARDWARE_CONFIGURATION = 20;
    static constexpr uint32_t RECORD_SIZE = 36;

    explicit RTControllerSim(VRXDeviceNX* device);

    bool ProcessCommand(VRXLoopOutMessage9Bit* command) override;
    void GenerateData() override;
    void Start() override;
    void Stop() override;

    uint32_t hardwareConfiguration() const { return _hardwareConfiguration.load(); }

private:
    std::atomic<uint32_t> _hardwareConfiguration{0};
};

} // namespace HwLink
