#include "programs/K88SProgram.h"

#include <rpc/rpc.h>

#include <atomic>

#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const K88S_INTERFACE_VERSION_TEXT = "0.0.4.1";

K88SProgramHandler::~K88SProgramHandler() = default;

bool K88SProgramHandler::NotSupported(RPCResult& result)
{
    SetRPCResult(&result, VRX_NOT_SUPPORTED, "");
    return true;
}

bool K88SProgramHandler::SetConfiguration(K88SConfigurationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K88SProgramHandler::SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K88SProgramHandler::SetEncoderConfiguration(K88SEncoderRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K88SProgramHandler::SetOutputWaveform(K88SWaveformRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K88SProgramHandler::Calibrate(ChannelEnumRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K88SProgramHandler::ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K88SProgramHandler::ZeroEncoder(RequestHeader&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K88SProgramHandler::SetCalibration(K88SCalibrationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K88SProgramHandler::SetOutput(K88SOutputRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

bool K88SProgramHandler::SetCompensation(K88SCompensationRequest&, RPCResult& result, const CallContext&)
{
    return NotSupported(result);
}

namespace {

K88SProgramHandler defaultHandler;
std::atomic<K88SProgramHandler*> installedHandler{nullptr};

K88SProgramHandler& handler()
{
    K88SProgramHandler* h = installedHandler.load();
    return h ? *h : defaultHandler;
}

template <class A, class R, bool (K88SProgramHandler::*Method)(A&, R&, const CallContext&)>
bool callHandler(A& request, R& result, const CallContext& context)
{
    return (handler().*Method)(request, result, context);
}

template <class A, class R, bool (K88SProgramHandler::*Method)(A&, R&, const CallContext&)>
ProcedureRow row(uint32_t procedure, bool_t (*argumentProc)(XDR*, A*), bool_t (*resultProc)(XDR*, R*))
{
    return MakeRow<A, R, &callHandler<A, R, Method>>(procedure, argumentProc, resultProc);
}

} // namespace

K88SProgramHandler* SetK88SProgramHandler(K88SProgramHandler* h)
{
    return installedHandler.exchange(h);
}

const ProgramTable& K88SProgramTable()
{
    // A model record's operation joins as one row here, with its virtual in
    // K88SProgramHandler and its stub below.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        row<K88SConfigurationRequest, RPCResult, &K88SProgramHandler::SetConfiguration>(K88S_SET_CONFIGURATION, &xdr_K88SConfigurationRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &K88SProgramHandler::SaveConfiguration>(K88S_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<K88SEncoderRequest, RPCResult, &K88SProgramHandler::SetEncoderConfiguration>(K88S_SET_ENCODER_CONFIGURATION, &xdr_K88SEncoderRequest, &xdr_RPCResult),
        row<K88SWaveformRequest, RPCResult, &K88SProgramHandler::SetOutputWaveform>(K88S_SET_OUTPUT_WAVEFORM, &xdr_K88SWaveformRequest, &xdr_RPCResult),
        row<ChannelEnumRequest, RPCResult, &K88SProgramHandler::Calibrate>(K88S_CALIBRATE, &xdr_ChannelEnumRequest, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &K88SProgramHandler::ClearCalibration>(K88S_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        row<RequestHeader, RPCResult, &K88SProgramHandler::ZeroEncoder>(K88S_ZERO_ENCODER, &xdr_RequestHeader, &xdr_RPCResult),
        row<K88SCalibrationRequest, RPCResult, &K88SProgramHandler::SetCalibration>(K88S_SET_CALIBRATION, &xdr_K88SCalibrationRequest, &xdr_RPCResult),
        row<K88SOutputRequest, RPCResult, &K88SProgramHandler::SetOutput>(K88S_SET_OUTPUT, &xdr_K88SOutputRequest, &xdr_RPCResult),
        row<K88SCompensationRequest, RPCResult, &K88SProgramHandler::SetCompensation>(K88S_SET_COMPENSATION, &xdr_K88SCompensationRequest, &xdr_RPCResult),
    };
    static const ProgramTable table = {K88S_PROGRAM, K88S_VERSION, "K88S", K88S_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void k88s_service_program_4(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(K88SProgramTable(), request, transport);
}

} // namespace HwLink
