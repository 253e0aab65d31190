/*
 * Binds the K27 procedures to a replaceable device-side handler. The dispatcher gives each call
 * and the static table to ServeProgram, and a handler row looks up the current handler only when
 * it is called. The table therefore holds no handler pointer and can be built before one is
 * installed.
 */
#include "programs/K27Program.h"

#include <rpc/rpc.h>

#include "programs/ProgramHandlerSlot.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const K27_INTERFACE_VERSION_TEXT = "0.0.1.2";

K27ProgramHandler::~K27ProgramHandler() = default;

namespace {
using Slot = ProgramHandlerSlot<K27ProgramHandler>;
} // namespace

K27ProgramHandler* SetK27ProgramHandler(K27ProgramHandler* h)
{
    // The slot keeps a bare pointer and deletes nothing, so the new handler must stay alive for as
    // long as the service can call it.
    return Slot::Install(h);
}

const ProgramTable& K27ProgramTable()
{
    // A model record's operation joins as one row here, with its virtual in
    // K27ProgramHandler and its stub below.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        Slot::Row<&K27ProgramHandler::SetConfiguration>(K27_SET_CONFIGURATION, &xdr_K27ConfigurationRequest, &xdr_RPCResult),
        Slot::Row<&K27ProgramHandler::SaveConfiguration>(K27_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&K27ProgramHandler::SetOutput>(K27_SET_OUTPUT, &xdr_K27OutputRequest, &xdr_RPCResult),
        Slot::Row<&K27ProgramHandler::Calibrate>(K27_CALIBRATE, &xdr_IntRequest, &xdr_RPCResult),
        Slot::Row<&K27ProgramHandler::ClearCalibration>(K27_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&K27ProgramHandler::SetCalibration>(K27_SET_CALIBRATION, &xdr_K27CalibrationRequest, &xdr_RPCResult),
        Slot::Row<&K27ProgramHandler::SetCompensation>(K27_SET_COMPENSATION, &xdr_K27CompensationRequest, &xdr_RPCResult),
        Slot::Row<&K27ProgramHandler::EnablePid>(K27_ENABLE_PID, &xdr_K27PidArgsRequest, &xdr_RPCResult),
        Slot::Row<&K27ProgramHandler::SetPidParameters>(K27_SET_PID_PARAMETERS, &xdr_K27PidSetupRequest, &xdr_RPCResult),
    };
    // The row count is taken from the array, ten here, so an added row is counted without another
    // edit. The table points into rows, which must be static to outlive this call.
    static const ProgramTable table = {K27_PROGRAM, K27_VERSION, "K27", K27_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void k27_service_program_1(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(K27ProgramTable(), request, transport);
}

} // namespace HwLink
