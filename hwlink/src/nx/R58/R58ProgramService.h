// The device-side bodies of the R58 program for the R58s this process
// plays: each finds its device by the request's id hash and runs the
// device's synchronous operation. Interlock commands and clearing the
// memory change the device and are taken only from a known caller.
#pragma once

#include "programs/R58Program.h"

namespace HwLink {

class R58ProgramService : public R58ProgramHandler {
public:
    bool SendInterlockCommand(InterlockRequest& request, RPCResult& result, const CallContext& context) override;
    bool ClearNVRAM(RequestHeader& request, RPCResult& result, const CallContext& context) override;
    // Played R58s only: a request for another device's id reads nothing.
    bool ReadNVRAM(VRXDeviceNX* device, uint32_t size, VRX_Return* result) override;
};

} // namespace HwLink
