// XDR routines of the R58 records; they become the DeviceData arms of their
// update codes when the library loads.
#include "rpc/R58Records.h"

#include "rpc/ModelRecordsCoding.h"

namespace HwLink {

using namespace XdrCoding;

bool_t xdr_R58HardwareConfiguration(XDR* xdrs, R58HardwareConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_R58AuxiliaryReadbacks(XDR* xdrs, R58AuxiliaryReadbacks* record)
{
    return codeWordRecord(xdrs, record);
}

namespace {

[[maybe_unused]] const bool registered = registerRecordArms("R58", {
    recordArm(VRX_R58_HARDWARE_CONFIGURATION, xdr_R58HardwareConfiguration),
    recordArm(VRX_R58_AUXILIARY_READBACKS, xdr_R58AuxiliaryReadbacks),
});

} // namespace
} // namespace HwLink
