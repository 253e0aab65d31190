/*
 * Publishes the Q99 operations as a table of procedure rows and dispatches calls through it. The
 * handler is shared by the whole process and fetched anew for each handler row's call, while the
 * table stays fixed after its first use. With no handler installed, those rows reach a default
 * object that answers not supported.
 */
#include "programs/Q99Program.h"

#include <rpc/rpc.h>

#include "programs/ProgramHandlerSlot.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

// A namespace-scope const has internal linkage by default; the extern declaration in the header is
// what lets other sources link to this one.
const char* const Q99_INTERFACE_VERSION_TEXT = "0.0.1.2";

Q99ProgramHandler::~Q99ProgramHandler() = default;

namespace {
using Slot = ProgramHandlerSlot<Q99ProgramHandler>;
} // namespace

Q99ProgramHandler* SetQ99ProgramHandler(Q99ProgramHandler* h)
{
    return Slot::Install(h);
}

const ProgramTable& Q99ProgramTable()
{
    // Each row names its record types only through the XDR routines, so changing a virtual's
    // request type means changing the routine here too, or the row stops compiling.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        Slot::Row<&Q99ProgramHandler::SetConfiguration>(Q99_SET_CONFIGURATION, &xdr_Q99ConfigurationRequest, &xdr_RPCResult),
        Slot::Row<&Q99ProgramHandler::SaveConfiguration>(Q99_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&Q99ProgramHandler::SetOutput>(Q99_SET_OUTPUT, &xdr_Q99OutputRequest, &xdr_RPCResult),
        Slot::Row<&Q99ProgramHandler::Calibrate>(Q99_CALIBRATE, &xdr_ChannelEnumRequest, &xdr_RPCResult),
        Slot::Row<&Q99ProgramHandler::ClearCalibration>(Q99_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&Q99ProgramHandler::SetCalibration>(Q99_SET_CALIBRATION, &xdr_Q99CalibrationRequest, &xdr_RPCResult),
        Slot::Row<&Q99ProgramHandler::SendInterlockCommand>(Q99_SEND_INTERLOCK_COMMAND, &xdr_InterlockRequest, &xdr_RPCResult),
        Slot::Row<&Q99ProgramHandler::SetDosimetry>(Q99_SET_DOSIMETRY, &xdr_DosimetryRequest<Q99DosimetrySettings, xdr_Q99DosimetrySettings>, &xdr_RPCResult),
        Slot::Row<&Q99ProgramHandler::SetBeamEnable>(Q99_SET_BEAM_ENABLE, &xdr_BoolRequest, &xdr_RPCResult),
        Slot::Row<&Q99ProgramHandler::SetCompensation>(Q99_SET_COMPENSATION, &xdr_Q99CompensationRequest, &xdr_RPCResult),
    };
    // The count works out to eleven from the array size.
    static const ProgramTable table = {Q99_PROGRAM, Q99_VERSION, "Q99", Q99_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void q99_service_program_1(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(Q99ProgramTable(), request, transport);
}

} // namespace HwLink
