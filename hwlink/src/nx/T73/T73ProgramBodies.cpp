/*
 * Carries decoded T73 requests to the T73 that this process plays. Each body takes the header from
 * its request, wraps one device operation in a lambda and passes both to serve, which gives the
 * header's device hash and the lambda to ServeDeviceCall; the operation writes its outcome into
 * the VRX_Return it is handed. The bodies hold no state, so one shared instance can serve every
 * call once T73::InstallProgramHandler has registered it.
 */
#include "nx/T73/T73ProgramBodies.h"

#include "nx/T73/T73.h"
#include "nx/VRXDeviceNXProgram.h"

namespace HwLink {

namespace {

// Fixes the device class and the fourth argument in one place, so the procedures cannot differ in
// how a caller is treated. The operation gets the typed device and the answer to fill.
template <class Operation>
bool serve(const RequestHeader& header, RPCResult& result, const CallContext& context, Operation operation)
{
    return ServeDeviceCall<T73>(header.deviceIDHash, result, context, true, operation);
}

} // namespace

T73ProgramBodies& T73ProgramBodies::Instance()
{
    // Built on the first call; C++ guarantees a single construction even when threads arrive here
    // together.
    static T73ProgramBodies bodies;
    return bodies;
}

void T73::InstallProgramHandler()
{
    // The handler is a pointer to a static object, so nobody may delete it, and a repeated call
    // registers the same object again.
    SetT73ProgramHandler(&T73ProgramBodies::Instance());
}

bool T73ProgramBodies::SetConfiguration(T73ConfigurationRequest& request, RPCResult& result,
                                        const CallContext& context)
{
    return serve(request.header, result, context,
                 [&](T73* device, VRX_Return* answer) { device->SetConfiguration(request.record, answer); });
}

bool T73ProgramBodies::SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    // A procedure without arguments is sent as a bare RequestHeader, so here the request itself is
    // the header.
    return serve(request, result, context,
                 [&](T73* device, VRX_Return* answer) { device->SaveConfiguration(answer); });
}

bool T73ProgramBodies::SetEncoderConfiguration(T73EncoderRequest& request, RPCResult& result,
                                               const CallContext& context)
{
    return serve(request.header, result, context,
                 [&](T73* device, VRX_Return* answer) { device->SetEncoderConfiguration(request.record, answer); });
}

bool T73ProgramBodies::SetTestPulseConfiguration(T73TestPulseRequest& request, RPCResult& result,
                                                 const CallContext& context)
{
    return serve(request.header, result, context, [&](T73* device, VRX_Return* answer) {
        device->SetTestPulseConfiguration(request.record, answer);
    });
}

bool T73ProgramBodies::ZeroEncoder(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return serve(request, result, context, [&](T73* device, VRX_Return* answer) { device->ZeroEncoder(answer); });
}

bool T73ProgramBodies::CalibrateDiscriminators(IntRequest& request, RPCResult& result, const CallContext& context)
{
    // The integer goes through as received; this layer does not interpret it.
    return serve(request.header, result, context,
                 [&](T73* device, VRX_Return* answer) { device->CalibrateDiscriminators(request.value, answer); });
}

bool T73ProgramBodies::CalibrateHV(IntRequest& request, RPCResult& result, const CallContext& context)
{
    return serve(request.header, result, context,
                 [&](T73* device, VRX_Return* answer) { device->CalibrateHV(request.value, answer); });
}

bool T73ProgramBodies::SetCalibration(T73CalibrationRequest& request, RPCResult& result, const CallContext& context)
{
    return serve(request.header, result, context,
                 [&](T73* device, VRX_Return* answer) { device->SetCalibration(request.record, answer); });
}

bool T73ProgramBodies::ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return serve(request, result, context,
                 [&](T73* device, VRX_Return* answer) { device->ClearCalibration(answer); });
}

bool T73ProgramBodies::ClearOverflow(IntRequest& request, RPCResult& result, const CallContext& context)
{
    return serve(request.header, result, context,
                 [&](T73* device, VRX_Return* answer) { device->ClearOverflow(request.value, answer); });
}

} // namespace HwLink
