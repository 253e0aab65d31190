// Records of the R58 real-time controller (program 20000006 version 1) and
// their update codes. Its interlock commands and NVRAM reads use the shared
// InterlockRequest, UnsignedRequest and NVRAMBuffer.
#pragma once

#include <cstdint>

#include "rpc/ModelRecords.h"

namespace HwLink {

constexpr VRX_DataTypes VRX_R58_HARDWARE_CONFIGURATION = static_cast<VRX_DataTypes>(113);
constexpr VRX_DataTypes VRX_R58_AUXILIARY_READBACKS = static_cast<VRX_DataTypes>(114);

struct R58HardwareConfiguration {
    uint32_t value; // the device's; carried
};

struct R58AuxiliaryReadbacks {
    uint32_t interlockStatus; // status word of the interlock board the R58 carries
};

static_assert(sizeof(R58HardwareConfiguration) == 4, "R58HardwareConfiguration payload");
static_assert(sizeof(R58AuxiliaryReadbacks) == 4, "R58AuxiliaryReadbacks payload");

XdrBool xdr_R58HardwareConfiguration(XdrStream* xdrs, R58HardwareConfiguration* record);
XdrBool xdr_R58AuxiliaryReadbacks(XdrStream* xdrs, R58AuxiliaryReadbacks* record);

} // namespace HwLink
