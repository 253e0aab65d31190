#include "programs/K27Program.h"

#include <rpc/rpc.h>

#include <atomic>

#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const K27_INTERFACE_VERSION_TEXT = "0.0.1.2";

K27ProgramHandler::~K27ProgramHandler() = default;

bool K27ProgramHandler::NotSupported(RPCResult& result)
{
    SetRPCResult(&result, VRX_NOT_SUPPORTED, "");
    return true;
}

bool K27ProgramHandler::SetConfiguration(K27ConfigurationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K27ProgramHandler::SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K27ProgramHandler::SetOutput(K27OutputRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K27ProgramHandler::Calibrate(IntRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K27ProgramHandler::ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K27ProgramHandler::SetCalibration(K27CalibrationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K27ProgramHandler::SetCompensation(K27CompensationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K27ProgramHandler::EnablePid(K27PidArgsRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K27ProgramHandler::SetPidParameters(K27PidSetupRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

namespace {

K27ProgramHandler defaultHandler;
std::atomic<K27ProgramHandler*> installedHandler{nullptr};

K27ProgramHandler& handler()
{
    K27ProgramHandler* h = installedHandler.load();
    return h ? *h : defaultHandler;
}

template <class A, class R, bool (K27ProgramHandler::*Method)(A&, R&, const CallContext&)>
bool callHandler(A& request, R& result, const CallContext& context)
{
    return (handler().*Method)(request, result, context);
}

template <class A, class R, bool (K27ProgramHandler::*Method)(A&, R&, const CallContext&)>
ProcedureRow row(uint32_t procedure, bool_t (*argumentProc)(XDR*, A*), bool_t (*resultProc)(XDR*, R*))
{
    return MakeRow<A, R, &callHandler<A, R, Method>>(procedure, argumentProc, resultProc);
}

} // namespace

K27ProgramHandler* SetK27ProgramHandler(K27ProgramHandler* h)
{
    return installedHandler.exchange(h);
}

const ProgramTable& K27ProgramTable()
{
    // A model record's operation joins as one row here, with its virtual in
    // K27ProgramHandler and its stub below.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        row<K27ConfigurationRequest, RPCResult, &K27ProgramHandler::SetConfiguration>(K27_SET_CONFIGURATION, &xdr_K27ConfigurationRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &K27ProgramHandler::SaveConfiguration>(K27_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<K27OutputRequest, RPCResult, &K27ProgramHandler::SetOutput>(K27_SET_OUTPUT, &xdr_K27OutputRequest, &xdr_RPCResult),
        row<IntRequest, RPCResult, &K27ProgramHandler::Calibrate>(K27_CALIBRATE, &xdr_IntRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &K27ProgramHandler::ClearCalibration>(K27_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<K27CalibrationRequest, RPCResult, &K27ProgramHandler::SetCalibration>(K27_SET_CALIBRATION, &xdr_K27CalibrationRequest, &xdr_RPCResult),
        row<K27CompensationRequest, RPCResult, &K27ProgramHandler::SetCompensation>(K27_SET_COMPENSATION, &xdr_K27CompensationRequest, &xdr_RPCResult),
        row<K27PidArgsRequest, RPCResult, &K27ProgramHandler::EnablePid>(K27_ENABLE_PID, &xdr_K27PidArgsRequest, &xdr_RPCResult),
        row<K27PidSetupRequest, RPCResult, &K27ProgramHandler::SetPidParameters>(K27_SET_PID_PARAMETERS, &xdr_K27PidSetupRequest, &xdr_RPCResult),
    };
    static const ProgramTable table = {K27_PROGRAM, K27_VERSION, "K27", K27_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void k27_service_program_1(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(K27ProgramTable(), request, transport);
}

} // namespace HwLink
