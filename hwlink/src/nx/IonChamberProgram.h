// The device-side bodies that the Q77 and Q99 programs share: each finds
// the played device of the request's id hash (ServeDeviceCall: played
// devices of the model only, callers that may change them only) and runs
// its synchronous operation. Handler is the program's handler class
// (Q77ProgramHandler), Device the model, Records its record set.
#pragma once

#include "nx/VRXDeviceNXProgram.h"
#include "rpc/ModelRecords.h"

namespace HwLink {

// Each override turns its request into a lambda holding the matching Device call and passes it to
// Serve, which sends it on to ServeDeviceCall. The bool of the Device operation is dropped inside
// the lambda, so its outcome travels only through the VRX_Return it is given, while the bool
// returned here is ServeDeviceCall's. The record types come from Records and the virtuals from
// Handler, so their signatures must agree for the overrides to compile.
template <class Device, class Handler, class Records>
class IonChamberProgram : public Handler {
public:
    using Configuration = typename Records::Configuration;
    using Output = typename Records::Output;
    using Calibrations = typename Records::Calibrations;
    using Compensation = typename Records::Compensation;
    using Dosimetry = typename Records::Dosimetry;

    bool SetConfiguration(ModelRequest<Configuration>& request, RPCResult& result, const CallContext& context) override
    {
        // The lambda holds the request by reference, so it is good only while this call is
        // running. Work kept for later would need its own copy of the record.
        return Serve(request.header, result, context,
                     [&](Device* d, VRX_Return* a) { d->SetConfiguration(request.record, a); });
    }
    bool SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context) override
    {
        // A bare RequestHeader has no record around it, so the request itself goes to Serve where
        // the others pass request.header.
        return Serve(request, result, context, [&](Device* d, VRX_Return* a) { d->SaveConfiguration(a); });
    }
    bool SetOutput(ModelRequest<Output>& request, RPCResult& result, const CallContext& context) override
    {
        return Serve(request.header, result, context,
                     [&](Device* d, VRX_Return* a) { d->SetOutput(request.record, a); });
    }
    bool ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context) override
    {
        return Serve(request, result, context, [&](Device* d, VRX_Return* a) { d->ClearCalibration(a); });
    }
    bool SetCalibration(ModelRequest<Calibrations>& request, RPCResult& result, const CallContext& context) override
    {
        return Serve(request.header, result, context,
                     [&](Device* d, VRX_Return* a) { d->SetCalibration(request.record, a); });
    }
    bool SendInterlockCommand(InterlockRequest& request, RPCResult& result, const CallContext& context) override
    {
        return Serve(request.header, result, context,
                     [&](Device* d, VRX_Return* a) { d->SendInterlockCommand(request.command, a); });
    }
    bool SetDosimetry(DosimetryRequest<Dosimetry>& request, RPCResult& result, const CallContext& context) override
    {
        return Serve(request.header, result, context,
                     [&](Device* d, VRX_Return* a) { d->SetDosimetry(request.settings, a); });
    }
    bool SetBeamEnable(BoolRequest& request, RPCResult& result, const CallContext& context) override
    {
        // The flag arrives as a number and any value but 0 enables: 1 and 2 both give true.
        return Serve(request.header, result, context,
                     [&](Device* d, VRX_Return* a) { d->SetBeamEnable(request.value != 0, a); });
    }
    bool SetCompensation(ModelRequest<Compensation>& request, RPCResult& result, const CallContext& context) override
    {
        return Serve(request.header, result, context,
                     [&](Device* d, VRX_Return* a) { d->SetCompensation(request.record, a); });
    }

protected:
    // Every procedure of these programs changes the device.
    template <class Operation>
    static bool Serve(const RequestHeader& header, RPCResult& result, const CallContext& context,
                      Operation operation)
    {
        // The fixed true declares the call a changing one, so a procedure that only reads should
        // not be routed through Serve.
        return ServeDeviceCall<Device>(header.deviceIDHash, result, context, true, operation);
    }
};

} // namespace HwLink
