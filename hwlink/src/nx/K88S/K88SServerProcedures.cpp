/*
 * Answers the K88S program's calls by running the matching operation on a K88S object of this
 * process. Each body passes the request's device id hash and a small lambda to serve, which hands
 * them to ServeDeviceCall together with the result and the call context. The lambda receives the
 * device and a VRX_Return, and the operation writes its outcome there. Install must run before the
 * program's calls can reach these bodies. The one shared instance has no fields of its own.
 */
#include "nx/K88S/K88SServerProcedures.h"

#include "nx/K88S/K88S.h"
#include "nx/VRXDeviceNXProgram.h"

namespace HwLink {

namespace {

// Every K88S procedure changes the device.
template <class Operation>
bool serve(uint32_t idHash, RPCResult& result, const CallContext& context, Operation operation)
{
    // The true tells ServeDeviceCall that the operation changes the device. A procedure that only
    // reads would need its own call with false, not this helper.
    return ServeDeviceCall<K88S>(idHash, result, context, true, operation);
}

} // namespace

K88SServerProcedures& K88SServerProcedures::Instance()
{
    // Built on the first call and kept until the program ends, so the pointer given out by Install
    // does not dangle. The language makes this first construction safe across threads.
    static K88SServerProcedures procedures;
    return procedures;
}

void K88SServerProcedures::Install()
{
    // Registers the same object each time, so a repeated Install changes nothing here.
    SetK88SProgramHandler(&Instance());
}

bool K88SServerProcedures::SetConfiguration(K88SConfigurationRequest& request, RPCResult& result,
                                            const CallContext& context)
{
    // The device method's bool is dropped because the code and text in answer carry the outcome.
    // The lambda refers to request and does not copy it, so it must not outlive the request.
    return serve(request.header.deviceIDHash, result, context,
                 [&](K88S* device, VRX_Return* answer) { device->SetConfiguration(request.record, answer); });
}

bool K88SServerProcedures::SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    // This request is a bare header, so the hash is read from it directly; requests with a record
    // or arguments keep it under header.
    return serve(request.deviceIDHash, result, context,
                 [&](K88S* device, VRX_Return* answer) { device->SaveConfiguration(answer); });
}

bool K88SServerProcedures::SetEncoderConfiguration(K88SEncoderRequest& request, RPCResult& result,
                                                   const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context,
                 [&](K88S* device, VRX_Return* answer) { device->SetEncoderConfiguration(request.record, answer); });
}

bool K88SServerProcedures::SetOutputWaveform(K88SWaveformRequest& request, RPCResult& result,
                                             const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context,
                 [&](K88S* device, VRX_Return* answer) { device->SetOutputWaveform(request.record, answer); });
}

bool K88SServerProcedures::Calibrate(ChannelEnumRequest& request, RPCResult& result, const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context, [&](K88S* device, VRX_Return* answer) {
        // The range arrives as a plain number and the cast only changes its type. Checking channel
        // and range is left to Calibrate, as for a local caller.
        device->Calibrate(request.channel, K88SRange(request.choice), answer);
    });
}

bool K88SServerProcedures::ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return serve(request.deviceIDHash, result, context,
                 [&](K88S* device, VRX_Return* answer) { device->ClearCalibration(answer); });
}

bool K88SServerProcedures::ZeroEncoder(RequestHeader& request, RPCResult& result, const CallContext& context)
{
    return serve(request.deviceIDHash, result, context,
                 [&](K88S* device, VRX_Return* answer) { device->ZeroEncoder(answer); });
}

bool K88SServerProcedures::SetCalibration(K88SCalibrationRequest& request, RPCResult& result,
                                          const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context,
                 [&](K88S* device, VRX_Return* answer) { device->SetCalibration(request.record, answer); });
}

bool K88SServerProcedures::SetOutput(K88SOutputRequest& request, RPCResult& result, const CallContext& context)
{
    return serve(request.header.deviceIDHash, result, context,
                 [&](K88S* device, VRX_Return* answer) { device->SetOutput(request.record, answer); });
}

bool K88SServerProcedures::SetCompensation(K88SCompensationRequest& request, RPCResult& result,
                                           const CallContext& context)
{
    // SetCompensation has no direct form that returns a code, so the form that fills answer is the
    // one all ten bodies can share.
    return serve(request.header.deviceIDHash, result, context,
                 [&](K88S* device, VRX_Return* answer) { device->SetCompensation(request.record, answer); });
}

} // namespace HwLink
