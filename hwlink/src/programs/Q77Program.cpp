/*
 * Serves the Q77 procedures by way of a static table and a process-wide handler slot. Most rows
 * call a handler virtual directly with the decoded request and the result. Reading NVRAM takes a
 * detour through q77_readnvram_3_svc, because its virtual works on a device and a size instead of
 * the wire records.
 */
#include "programs/Q77Program.h"

#include <rpc/rpc.h>

#include "programs/ProgramHandlerSlot.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const Q77_INTERFACE_VERSION_TEXT = "0.0.3.9";

Q77ProgramHandler::~Q77ProgramHandler() = default;

// Not pure, so a handler without NVRAM support need not override it; false makes the procedure
// answer with an empty buffer.
bool Q77ProgramHandler::ReadNVRAM(VRXDeviceNX*, uint32_t, VRX_Return*)
{
    return false;
}

namespace {
using Slot = ProgramHandlerSlot<Q77ProgramHandler>;
} // namespace

Q77ProgramHandler* SetQ77ProgramHandler(Q77ProgramHandler* h)
{
    return Slot::Install(h);
}

bool q77_readnvram_3_svc(UnsignedRequest& request, NVRAMBuffer& result, const CallContext&)
{
    // The lambda captures nothing and asks the slot for the handler when it runs, so a newly
    // installed handler is used without rebuilding the table.
    return ServeReadNVRAM(request, result, [](VRXDeviceNX* device, uint32_t size, VRX_Return* read) {
        return Slot::Current().ReadNVRAM(device, size, read);
    });
}

const ProgramTable& Q77ProgramTable()
{
    // Slot::Row checks at compile time that a virtual takes exactly the records of its XDR
    // routines. ReadNVRAM has a different signature and would fail that check, hence MakeRow with
    // the free function in the last row.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        Slot::Row<&Q77ProgramHandler::SetConfiguration>(Q77_SET_CONFIGURATION, &xdr_Q77ConfigurationRequest, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::SaveConfiguration>(Q77_SAVE_CONFIGURATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::SetOutput>(Q77_SET_OUTPUT, &xdr_Q77OutputRequest, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::SetMonitorCharge>(Q77_SET_MONITOR_CHARGE, &xdr_FloatRequest, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::Calibrate>(Q77_CALIBRATE, &xdr_IntRequest, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::ClearCalibration>(Q77_CLEAR_CALIBRATION, &xdr_RequestHeader, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::SetCalibration>(Q77_SET_CALIBRATION, &xdr_Q77CalibrationRequest, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::SendInterlockCommand>(Q77_SEND_INTERLOCK_COMMAND, &xdr_InterlockRequest, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::SetDosimetry>(Q77_SET_DOSIMETRY, &xdr_DosimetryRequest<Q77DosimetrySettings, xdr_Q77DosimetrySettings>, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::SetBeamEnable>(Q77_SET_BEAM_ENABLE, &xdr_BoolRequest, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::SetCompensation>(Q77_SET_COMPENSATION, &xdr_Q77CompensationRequest, &xdr_RPCResult),
        Slot::Row<&Q77ProgramHandler::ClearNVRAM>(Q77_CLEAR_NVRAM, &xdr_RequestHeader, &xdr_RPCResult),
        MakeRow<UnsignedRequest, NVRAMBuffer, &q77_readnvram_3_svc>(Q77_READ_NVRAM, &xdr_UnsignedRequest, &xdr_NVRAMBuffer),
    };
    // Covers fourteen rows, the NVRAM one included, since the count is computed from the array.
    static const ProgramTable table = {Q77_PROGRAM, Q77_VERSION, "Q77", Q77_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void q77_service_program_3(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(Q77ProgramTable(), request, transport);
}

} // namespace HwLink
