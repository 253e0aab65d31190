#include "programs/R47Program.h"

#include <rpc/rpc.h>

#include "programs/ProgramHandlerSlot.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

const char* const R47_INTERFACE_VERSION_TEXT = "0.0.1.0";

R47ProgramHandler::~R47ProgramHandler() = default;

namespace {
using Slot = ProgramHandlerSlot<R47ProgramHandler>;
} // namespace

R47ProgramHandler* SetR47ProgramHandler(R47ProgramHandler* h)
{
    return Slot::Install(h);
}

const ProgramTable& R47ProgramTable()
{
    // A model record's operation joins as one row here, with its virtual in
    // R47ProgramHandler and its stub below.
    static const ProcedureRow rows[] = {
        InterfaceVersionRow(),
    };
    static const ProgramTable table = {R47_PROGRAM, R47_VERSION, "R47", R47_INTERFACE_VERSION_TEXT,
                                       rows, sizeof rows / sizeof rows[0]};
    return table;
}

void r47_service_program_1(svc_req* request, SVCXPRT* transport)
{
    ServeProgram(R47ProgramTable(), request, transport);
}

} // namespace HwLink
