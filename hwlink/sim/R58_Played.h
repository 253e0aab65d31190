// A played R58's implementation object: its interlock command reaches the
// R58 simulator (which answers it as a command it does not have); it keeps
// no non-volatile memory.
#pragma once

#include "client/AbstractR58.h"
#include "sim/NXModelPlayed.h"

namespace HwLink {

class R58;

class R58_Played : public NXModelPlayed<AbstractR58> {
public:
    explicit R58_Played(R58* device);

    bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) override;
    // Nothing is kept there, so nothing is left to clear: code 0. The map
    // upload of the device side clears it after every map.
    bool ClearNVRAM(VRX_Return* result) override;
    // Nothing to read: 19.
    bool ReadNVRAM(uint32_t size, VRX_Return* result) override;
};

} // namespace HwLink
