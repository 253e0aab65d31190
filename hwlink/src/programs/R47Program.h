// R47 model program 20000007 version 1: interface
// version and the device-side handler its dispatcher calls (procedure
// numbers and client stubs: the client folder). Rows whose model records
// are not defined yet answer "procedure unavailable" until they are added
// to the table.
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "client/R47ProgramStubs.h"
#include "programs/VRXProgramTables.h"

struct svc_req;
struct __rpc_svcxprt;

namespace HwLink {

class VRXDeviceNX;

extern const char* const R47_INTERFACE_VERSION_TEXT; // "0.0.1.0"

// Device-side bodies of the R47 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class R47ProgramHandler {
public:
    virtual ~R47ProgramHandler();
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the R47 service runs.
R47ProgramHandler* SetR47ProgramHandler(R47ProgramHandler* handler);

const ProgramTable& R47ProgramTable();

void r47_service_program_1(svc_req* request, __rpc_svcxprt* transport);

} // namespace HwLink
