#include "programs/Q99Program.h"

#include <rpc/rpc.h>

#include <atomic>

#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const Q99_INTERFACE_VERSION_TEXT = "0.0.1.2";

Q99ProgramHandler::~Q99ProgramHandler() = default;

bool Q99ProgramHandler::NotSupported(RPCResult& result)
{
    SetRPCResult(&result, VRX_NOT_SUPPORTED, "");
    return true;
}

bool Q99ProgramHandler::SetConfiguration(Q99ConfigurationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q99ProgramHandler::SetOutput(Q99OutputRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q99ProgramHandler::SetCalibration(Q99CalibrationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q99ProgramHandler::SetDosimetry(DosimetryRequest<Q99DosimetrySettings>&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q99ProgramHandler::SetCompensation(Q99CompensationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q99ProgramHandler::SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q99ProgramHandler::Calibrate(ChannelEnumRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q99ProgramHandler::ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q99ProgramHandler::SendInterlockCommand(InterlockRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool Q99ProgramHandler::SetBeamEnable(BoolRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

namespace {

Q99ProgramHandler defaultHandler;
std::atomic<Q99ProgramHandler*> installedHandler{nullptr};

Q99ProgramHandler& handler()
{
    Q99ProgramHandler* h = installedHandler.load();
    return h ? *h : defaultHandler;
}

template <class A, class R, bool (Q99ProgramHandler::*Method)(A&, R&, const CallContext&)>
bool callHandler(A& request, R& result, const CallContext& context)
{
    return (handler().*Method)(request, result, context);
}

template <class A, class R, bool (Q99ProgramHandler::*Method)(A&, R&, const CallContext&)>
ProcedureRow row(uint32_t procedure, bool_t (*argumentProc)(XDR*, A*), bool_t (*resultProc)(XDR*, R*))
{
    return MakeRow<A, R, &callHandler<A, R, Method>>(procedure, argumentProc, resultProc);
}

} // namespace

Q99ProgramHandler* SetQ99ProgramHandler(Q99ProgramHandler* h)
{
    return installedHandler.exchange(h);
}

const ProgramTable& Q99ProgramTable()
{
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        row<Q99ConfigurationRequest, RPCResult, &Q99ProgramHandler::SetConfiguration>(Q99_SET_CONFIGURATION, &xdr_Q99ConfigurationRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &Q99ProgramHandler::SaveConfiguration>(Q99_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<Q99OutputRequest, RPCResult, &Q99ProgramHandler::SetOutput>(Q99_SET_OUTPUT, &xdr_Q99OutputRequest, &xdr_RPCResult),
        row<ChannelEnumRequest, RPCResult, &Q99ProgramHandler::Calibrate>(Q99_CALIBRATE, &xdr_ChannelEnumRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &Q99ProgramHandler::ClearCalibration>(Q99_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<Q99CalibrationRequest, RPCResult, &Q99ProgramHandler::SetCalibration>(Q99_SET_CALIBRATION, &xdr_Q99CalibrationRequest, &xdr_RPCResult),
        row<InterlockRequest, RPCResult, &Q99ProgramHandler::SendInterlockCommand>(Q99_SEND_INTERLOCK_COMMAND, &xdr_InterlockRequest, &xdr_RPCResult),
        row<DosimetryRequest<Q99DosimetrySettings>, RPCResult, &Q99ProgramHandler::SetDosimetry>(Q99_SET_DOSIMETRY, &xdr_DosimetryRequest<Q99DosimetrySettings, xdr_Q99DosimetrySettings>, &xdr_RPCResult),
        row<BoolRequest, RPCResult, &Q99ProgramHandler::SetBeamEnable>(Q99_SET_BEAM_ENABLE, &xdr_BoolRequest, &xdr_RPCResult),
        row<Q99CompensationRequest, RPCResult, &Q99ProgramHandler::SetCompensation>(Q99_SET_COMPENSATION, &xdr_Q99CompensationRequest, &xdr_RPCResult),
    };
    static const ProgramTable table = {Q99_PROGRAM, Q99_VERSION, "Q99", Q99_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void q99_service_program_1(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(Q99ProgramTable(), request, transport);
}

} // namespace HwLink
