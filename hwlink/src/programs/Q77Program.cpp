#include "programs/Q77Program.h"

#include <rpc/rpc.h>

#include <atomic>

#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const Q77_INTERFACE_VERSION_TEXT = "0.0.3.9";

Q77ProgramHandler::~Q77ProgramHandler() = default;

bool Q77ProgramHandler::NotSupported(RPCResult& result)
{
    SetRPCResult(&result, VRX_NOT_SUPPORTED, "");
    return true;
}

bool Q77ProgramHandler::SetConfiguration(Q77ConfigurationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::SetOutput(Q77OutputRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::SetCalibration(Q77CalibrationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::SetDosimetry(DosimetryRequest<Q77DosimetrySettings>&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::SetCompensation(Q77CompensationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::SetMonitorCharge(FloatRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::Calibrate(IntRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::SendInterlockCommand(InterlockRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::SetBeamEnable(BoolRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::ClearNVRAM(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q77ProgramHandler::ReadNVRAM(VRXDeviceNX*, uint32_t, VRX_Return*)
{
    return false;
}

namespace {

Q77ProgramHandler defaultHandler;
std::atomic<Q77ProgramHandler*> installedHandler{nullptr};

Q77ProgramHandler& handler()
{
    Q77ProgramHandler* h = installedHandler.load();
    return h ? *h : defaultHandler;
}

template <class A, class R, bool (Q77ProgramHandler::*Method)(A&, R&, const CallContext&)>
bool callHandler(A& request, R& result, const CallContext& context)
{
    return (handler().*Method)(request, result, context);
}

template <class A, class R, bool (Q77ProgramHandler::*Method)(A&, R&, const CallContext&)>
ProcedureRow row(uint32_t procedure, bool_t (*argumentProc)(XDR*, A*), bool_t (*resultProc)(XDR*, R*))
{
    return MakeRow<A, R, &callHandler<A, R, Method>>(procedure, argumentProc, resultProc);
}

} // namespace

Q77ProgramHandler* SetQ77ProgramHandler(Q77ProgramHandler* h)
{
    return installedHandler.exchange(h);
}

bool q77_readnvram_3_svc(UnsignedRequest& request, NVRAMBuffer& result, const CallContext&)
{
    return ServeReadNVRAM(request, result, [](VRXDeviceNX* device, uint32_t size, VRX_Return* read) {
        return handler().ReadNVRAM(device, size, read);
    });
}

const ProgramTable& Q77ProgramTable()
{
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        row<Q77ConfigurationRequest, RPCResult, &Q77ProgramHandler::SetConfiguration>(Q77_SET_CONFIGURATION, &xdr_Q77ConfigurationRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &Q77ProgramHandler::SaveConfiguration>(Q77_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<Q77OutputRequest, RPCResult, &Q77ProgramHandler::SetOutput>(Q77_SET_OUTPUT, &xdr_Q77OutputRequest, &xdr_RPCResult),
        row<FloatRequest, RPCResult, &Q77ProgramHandler::SetMonitorCharge>(Q77_SET_MONITOR_CHARGE, &xdr_FloatRequest, &xdr_RPCResult),
        row<IntRequest, RPCResult, &Q77ProgramHandler::Calibrate>(Q77_CALIBRATE, &xdr_IntRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &Q77ProgramHandler::ClearCalibration>(Q77_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<Q77CalibrationRequest, RPCResult, &Q77ProgramHandler::SetCalibration>(Q77_SET_CALIBRATION, &xdr_Q77CalibrationRequest, &xdr_RPCResult),
        row<InterlockRequest, RPCResult, &Q77ProgramHandler::SendInterlockCommand>(Q77_SEND_INTERLOCK_COMMAND, &xdr_InterlockRequest, &xdr_RPCResult),
        row<DosimetryRequest<Q77DosimetrySettings>, RPCResult, &Q77ProgramHandler::SetDosimetry>(Q77_SET_DOSIMETRY, &xdr_DosimetryRequest<Q77DosimetrySettings, xdr_Q77DosimetrySettings>, &xdr_RPCResult),
        row<BoolRequest, RPCResult, &Q77ProgramHandler::SetBeamEnable>(Q77_SET_BEAM_ENABLE, &xdr_BoolRequest, &xdr_RPCResult),
        row<Q77CompensationRequest, RPCResult, &Q77ProgramHandler::SetCompensation>(Q77_SET_COMPENSATION, &xdr_Q77CompensationRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &Q77ProgramHandler::ClearNVRAM>(Q77_CLEAR_NVRAM, &xdr_RequestHeader, &xdr_RPCResult),
        MakeRow<UnsignedRequest, NVRAMBuffer, &q77_readnvram_3_svc>(Q77_READ_NVRAM, &xdr_UnsignedRequest, &xdr_NVRAMBuffer),
    };
    static const ProgramTable table = {Q77_PROGRAM, Q77_VERSION, "Q77", Q77_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void q77_service_program_3(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(Q77ProgramTable(), request, transport);
}

} // namespace HwLink
