/*
 * Runs K27 program requests against the K27 objects of this process. Every method has the same
 * shape: the id hash selects the device, ServeDeviceCall is told to check the caller, and a lambda
 * runs the device's synchronous operation. The outcome travels back through the VRX_Return that
 * the lambda receives, while the method's own bool is whatever ServeDeviceCall returns. No method
 * checks its record here or keeps anything for a later call.
 */
#include "nx/K27/K27ProgramService.h"

#include "nx/K27/K27.h"
#include "nx/VRXDeviceNXProgram.h"

namespace HwLink {

// Every K27 procedure changes the device: all of them check the caller.
bool K27ProgramService::SetConfiguration(K27ConfigurationRequest& request, RPCResult& result,
                                         const CallContext& context)
{
    // The record is passed on from the request itself, not from a copy made here, so the request
    // must stay alive until ServeDeviceCall returns.
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetConfiguration(request.record, a); });
}

bool K27ProgramService::SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    // With only a header in the request, the hash sits one level higher than in the requests that
    // carry a record.
    return ServeDeviceCall<K27>(request.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SaveConfiguration(a); });
}

bool K27ProgramService::SetOutput(K27OutputRequest& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetOutput(request.record, a); });
}

bool K27ProgramService::Calibrate(IntRequest& request, RPCResult& result, const CallContext& context)
{
    // The request holds a single integer, which goes to the device unchanged and without a range
    // check at this level.
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->Calibrate(request.value, a); });
}

bool K27ProgramService::ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<K27>(request.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->ClearCalibration(a); });
}

bool K27ProgramService::SetCalibration(K27CalibrationRequest& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetCalibration(request.record, a); });
}

bool K27ProgramService::SetCompensation(K27CompensationRequest& request, RPCResult& result,
                                        const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetCompensation(request.record, a); });
}

bool K27ProgramService::EnablePid(K27PidArgsRequest& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->EnablePid(request.record, a); });
}

bool K27ProgramService::SetPidParameters(K27PidSetupRequest& request, RPCResult& result,
                                         const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetPidParameters(request.record, a); });
}

} // namespace HwLink
