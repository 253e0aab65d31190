/*
 * Answers requests for R58 devices by calling the device's own synchronous operations, so a
 * requested interlock command meets the same board check as a local one. A read differs from the
 * other two in that its device is passed in and not looked up here.
 */
#include "nx/R58/R58ProgramService.h"

#include "nx/R58/R58.h"
#include "nx/VRXDeviceNXProgram.h"

namespace HwLink {

bool R58ProgramService::SendInterlockCommand(InterlockRequest& request, RPCResult& result,
                                             const CallContext& context)
{
    return ServeDeviceCall<R58>(request.header.deviceIDHash, result, context, true,
                                [&](R58* device, VRX_Return* answer) {
                                    device->SendInterlockCommand(request.command, answer);
                                });
}

bool R58ProgramService::ClearNVRAM(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<R58>(request.deviceIDHash, result, context, true,
                                [](R58* device, VRX_Return* answer) { device->ClearNVRAM(answer); });
}

bool R58ProgramService::ReadNVRAM(VRXDeviceNX* device, uint32_t size, VRX_Return* result)
{
    // The cast gives null for a null device as well as for another model, so one test covers both.
    R58* r58 = dynamic_cast<R58*>(device);
    if (!r58 || !r58->isThisDevice())
        return false;
    return r58->ReadNVRAM(size, result);
}

} // namespace HwLink
