// The simulator of an X84 relay board: it samples from the start (ABORT
// does not stop it), four input words per sample, two of them following
// the relays that SWITCHRELAY sets.
#pragma once

#include "sim/VRXBoard_Sim.h"

namespace HwLink {

class X84_Sim : public VRXBoard_Sim {
public:
    static constexpr uint32_t RELAY_COUNT = 24;
    static constexpr uint16_t VALUE = 6144;

    explicit X84_Sim(VRXBoard* board);

    // Start and Stop are the base's: counter and time base only.
    void GenerateData() override;
    void ReplyConfiguration(VRXLoopOutMessage9Bit* out) override;
    void ReplyOutput(VRXLoopOutMessage9Bit* out) override;
    void ReplyCalibration(VRXLoopOutMessage9Bit* out) override;
    void ReplyValue(VRXLoopOutMessage9Bit* out) override;
    void ReplyIO(VRXLoopOutMessage9Bit* out) override;
    // SWITCHRELAY (relay, state); relays 24 and above are refused with -222.
    bool ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* out) override;

    uint32_t relays() const;

private:
    uint32_t _relays = 0; // under Lock()
};

} // namespace HwLink
