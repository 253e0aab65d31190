// The simulator of the T73 detector controller: it keeps no records, echoes
// the set-up it is sent, and produces one 124-byte data record per call
// while started.
#pragma once

#include "sim/NXModelSim.h"

namespace HwLink {

class T73_Sim : public NXModelSim {
public:
    static constexpr uint32_t RECORD_SIZE = 124;
    enum Command : uint8_t { SET_CONFIGURATION = 2, SAVE_CONFIGURATION = 3, CLEAR_CALIBRATION = 10 };

    explicit T73_Sim(VRXDeviceNX* device);

    bool ProcessCommand(VRXLoopOutMessage9Bit* command) override;
    void GenerateData() override;
};

} // namespace HwLink
