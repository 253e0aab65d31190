// Record of the R47 real-time controller (program 20000007 version 1) and
// its update code.
#pragma once

#include <cstdint>

#include "rpc/ModelRecords.h"

namespace HwLink {

constexpr VRX_DataTypes VRX_R47_HARDWARE_CONFIGURATION = static_cast<VRX_DataTypes>(115);

struct R47HardwareConfiguration {
    uint32_t value; // the device's; carried
};

static_assert(sizeof(R47HardwareConfiguration) == 4, "R47HardwareConfiguration payload");

XdrBool xdr_R47HardwareConfiguration(XdrStream* xdrs, R47HardwareConfiguration* record);

} // namespace HwLink
