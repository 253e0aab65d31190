/*
 * Carries out the K27 program's remote procedures on K27 objects. Each body passes the request's
 * device id hash to ServeDeviceCall, with a lambda that calls the matching K27 operation and lets
 * it report through the VRX_Return it is given. The bodies keep no state between calls, so one
 * shared object is enough. InstallK27ProgramBodies registers that object as the program's handler.
 */
#include "nx/K27/K27ProgramBodies.h"

#include "nx/K27/K27.h"
#include "nx/VRXDeviceNXProgram.h"

namespace HwLink {

// Every K27 procedure changes the device: all of them check the caller.
bool K27ProgramBodies::SetConfiguration(K27ConfigurationRequest& request, RPCResult& result,
                                        const CallContext& context)
{
    // The lambda captures the request by reference, so it has to run before this method returns.
    // The same holds for the other bodies that pass on a record or value.
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetConfiguration(request.record, a); });
}

bool K27ProgramBodies::SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    // This request is a bare header, so the hash is read from it directly and the operation gets
    // no argument but the result.
    return ServeDeviceCall<K27>(request.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SaveConfiguration(a); });
}

bool K27ProgramBodies::SetOutput(K27OutputRequest& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetOutput(request.record, a); });
}

bool K27ProgramBodies::Calibrate(IntRequest& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->Calibrate(request.value, a); });
}

bool K27ProgramBodies::ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<K27>(request.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->ClearCalibration(a); });
}

bool K27ProgramBodies::SetCalibration(K27CalibrationRequest& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetCalibration(request.record, a); });
}

bool K27ProgramBodies::SetCompensation(K27CompensationRequest& request, RPCResult& result,
                                       const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetCompensation(request.record, a); });
}

bool K27ProgramBodies::EnablePid(K27PidArgsRequest& request, RPCResult& result, const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->EnablePid(request.record, a); });
}

bool K27ProgramBodies::SetPidParameters(K27PidSetupRequest& request, RPCResult& result,
                                        const CallContext& context)
{
    return ServeDeviceCall<K27>(request.header.deviceIDHash, result, context, true,
                                [&](K27* d, VRX_Return* a) { d->SetPidParameters(request.record, a); });
}

void InstallK27ProgramBodies()
{
    // Being static, the object outlives this function and the registered pointer stays valid. A
    // second call registers the same object again.
    static K27ProgramBodies bodies;
    SetK27ProgramHandler(&bodies);
}

} // namespace HwLink
