// The board simulators that sample only between INITIATE and ABORT (all
// but the X84's): Start sets the running bits, Stop clears them, and each
// sample opens with the same 17 bytes.
#pragma once

#include "sim/VRXBoard_Sim.h"

namespace HwLink {

class VRXSampledBoard_Sim : public VRXBoard_Sim {
public:
    using VRXBoard_Sim::VRXBoard_Sim;

    void Start() override;
    void Stop() override;

protected:
    // Under Lock(): false while not running; else writes the time since
    // Start (u32 seconds, u32 nanoseconds), the sample number and the
    // trigger count (both the counter, as u32) and the state byte into the
    // first 17 bytes of record, and moves the counter on (it wraps after
    // 255).
    bool StampSampleLocked(void* record);
};

} // namespace HwLink
