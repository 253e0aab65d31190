/*
 * Serves the R58 interlock and NVRAM procedures from a static table. The interlock and clear rows
 * go straight to the installed handler's virtuals, while the read row passes through
 * r58_readnvram_1_svc, which adapts the wire records to the device-level ReadNVRAM.
 */
#include "programs/R58Program.h"

#include <rpc/rpc.h>

#include "programs/ProgramHandlerSlot.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const R58_INTERFACE_VERSION_TEXT = "0.0.1.1";

R58ProgramHandler::~R58ProgramHandler() = default;

// The base version leaves the result untouched; false alone signals that nothing was read.
bool R58ProgramHandler::ReadNVRAM(VRXDeviceNX*, uint32_t, VRX_Return*)
{
    return false;
}

namespace {
using Slot = ProgramHandlerSlot<R58ProgramHandler>;
} // namespace

R58ProgramHandler* SetR58ProgramHandler(R58ProgramHandler* h)
{
    return Slot::Install(h);
}

bool r58_readnvram_1_svc(UnsignedRequest& request, NVRAMBuffer& result, const CallContext&)
{
    // The handler is resolved inside the lambda, so without an installed one the default ReadNVRAM
    // runs and returns false.
    return ServeReadNVRAM(request, result, [](VRXDeviceNX* device, uint32_t size, VRX_Return* read) {
        return Slot::Current().ReadNVRAM(device, size, read);
    });
}

const ProgramTable& R58ProgramTable()
{
    // A model record's operation joins as one row here, with its virtual in
    // R58ProgramHandler and its stub below.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
        Slot::Row<&R58ProgramHandler::SendInterlockCommand>(R58_SEND_INTERLOCK_COMMAND, &xdr_InterlockRequest, &xdr_RPCResult),
        Slot::Row<&R58ProgramHandler::ClearNVRAM>(R58_CLEAR_NVRAM, &xdr_RequestHeader, &xdr_RPCResult),
        MakeRow<UnsignedRequest, NVRAMBuffer, &r58_readnvram_1_svc>(R58_READ_NVRAM, &xdr_UnsignedRequest, &xdr_NVRAMBuffer),
    };
    // Points at the static rows above and counts four of them.
    static const ProgramTable table = {R58_PROGRAM, R58_VERSION, "R58", R58_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void r58_service_program_1(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(R58ProgramTable(), request, transport);
}

} // namespace HwLink
