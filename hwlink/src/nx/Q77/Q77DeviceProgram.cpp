/*
 * Serves Q77 program requests by passing each one to the matching Q77 method, with Serve supplying
 * the device and the VRX_Return. ReadNVRAM gets its device directly and so does its own checks.
 */
#include "nx/Q77/Q77DeviceProgram.h"

namespace HwLink {

bool Q77DeviceProgram::SetMonitorCharge(FloatRequest& request, RPCResult& result, const CallContext& context)
{
    return Serve(request.header, result, context,
                 [&](Q77* d, VRX_Return* a) { d->SetMonitorCharge(request.value, a); });
}

bool Q77DeviceProgram::Calibrate(IntRequest& request, RPCResult& result, const CallContext& context)
{
    return Serve(request.header, result, context, [&](Q77* d, VRX_Return* a) { d->Calibrate(request.value, a); });
}

bool Q77DeviceProgram::ClearNVRAM(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return Serve(request, result, context, [&](Q77* d, VRX_Return* a) { d->ClearNVRAM(a); });
}

bool Q77DeviceProgram::ReadNVRAM(VRXDeviceNX* device, uint32_t size, VRX_Return* result)
{
    // The id map may name a real Q77 too: its memory is not this side's to read.
    Q77* q77 = dynamic_cast<Q77*>(device);
    // The cast gives null for a null device or another model, so those return false before
    // isThisDevice is called.
    return q77 && q77->isThisDevice() && q77->ReadNVRAM(size, result);
}

void Q77DeviceProgram::Install()
{
    static Q77DeviceProgram program;
    SetQ77ProgramHandler(&program);
}

} // namespace HwLink
