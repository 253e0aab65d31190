// XDR routine of the R47 record; it becomes the DeviceData arm of its update
// code when the library loads.
#include "rpc/R47Records.h"

#include "rpc/ModelRecordsCoding.h"

namespace HwLink {

using namespace XdrCoding;

bool_t xdr_R47HardwareConfiguration(XDR* xdrs, R47HardwareConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

namespace {

[[maybe_unused]] const bool registered = registerRecordArms("R47", {
    recordArm(VRX_R47_HARDWARE_CONFIGURATION, xdr_R47HardwareConfiguration),
});

} // namespace
} // namespace HwLink
