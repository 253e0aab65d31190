#include "programs/T73Program.h"

#include <rpc/rpc.h>

#include <atomic>

#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const T73_INTERFACE_VERSION_TEXT = "0.0.2.1";

T73ProgramHandler::~T73ProgramHandler() = default;

bool T73ProgramHandler::NotSupported(RPCResult& result)
{
    SetRPCResult(&result, VRX_NOT_SUPPORTED, "");
    return true;
}

bool T73ProgramHandler::SetConfiguration(T73ConfigurationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool T73ProgramHandler::SetEncoderConfiguration(T73EncoderRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool T73ProgramHandler::SetTestPulseConfiguration(T73TestPulseRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool T73ProgramHandler::SetCalibration(T73CalibrationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool T73ProgramHandler::SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool T73ProgramHandler::ZeroEncoder(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool T73ProgramHandler::CalibrateDiscriminators(IntRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool T73ProgramHandler::CalibrateHV(IntRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool T73ProgramHandler::ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool T73ProgramHandler::ClearOverflow(IntRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

namespace {

T73ProgramHandler defaultHandler;
std::atomic<T73ProgramHandler*> installedHandler{nullptr};

T73ProgramHandler& handler()
{
    T73ProgramHandler* h = installedHandler.load();
    return h ? *h : defaultHandler;
}

template <class A, class R, bool (T73ProgramHandler::*Method)(A&, R&, const CallContext&)>
bool callHandler(A& request, R& result, const CallContext& context)
{
    return (handler().*Method)(request, result, context);
}

template <class A, class R, bool (T73ProgramHandler::*Method)(A&, R&, const CallContext&)>
ProcedureRow row(uint32_t procedure, bool_t (*argumentProc)(XDR*, A*), bool_t (*resultProc)(XDR*, R*))
{
    return MakeRow<A, R, &callHandler<A, R, Method>>(procedure, argumentProc, resultProc);
}

} // namespace

T73ProgramHandler* SetT73ProgramHandler(T73ProgramHandler* h)
{
    return installedHandler.exchange(h);
}

const ProgramTable& T73ProgramTable()
{
    // A model record's operation joins as one row here, with its virtual in
    // T73ProgramHandler and its stub below.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        row<T73ConfigurationRequest, RPCResult, &T73ProgramHandler::SetConfiguration>(T73_SET_CONFIGURATION, &xdr_T73ConfigurationRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &T73ProgramHandler::SaveConfiguration>(T73_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<T73EncoderRequest, RPCResult, &T73ProgramHandler::SetEncoderConfiguration>(T73_SET_ENCODER_CONFIGURATION, &xdr_T73EncoderRequest, &xdr_RPCResult),
        row<T73TestPulseRequest, RPCResult, &T73ProgramHandler::SetTestPulseConfiguration>(T73_SET_TEST_PULSE_CONFIGURATION, &xdr_T73TestPulseRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &T73ProgramHandler::ZeroEncoder>(T73_ZERO_ENCODER, &xdr_RequestHeader, &xdr_RPCResult),
        row<IntRequest, RPCResult, &T73ProgramHandler::CalibrateDiscriminators>(T73_CALIBRATE_DISCRIMINATORS, &xdr_IntRequest, &xdr_RPCResult),
        row<IntRequest, RPCResult, &T73ProgramHandler::CalibrateHV>(T73_CALIBRATE_HV, &xdr_IntRequest, &xdr_RPCResult),
        row<T73CalibrationRequest, RPCResult, &T73ProgramHandler::SetCalibration>(T73_SET_CALIBRATION, &xdr_T73CalibrationRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &T73ProgramHandler::ClearCalibration>(T73_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<IntRequest, RPCResult, &T73ProgramHandler::ClearOverflow>(T73_CLEAR_OVERFLOW, &xdr_IntRequest, &xdr_RPCResult),
    };
    static const ProgramTable table = {T73_PROGRAM, T73_VERSION, "T73", T73_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void t73_service_program_2(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(T73ProgramTable(), request, transport);
}

} // namespace HwLink
