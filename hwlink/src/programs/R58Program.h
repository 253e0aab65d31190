// R58 model program 20000006 version 1: interface
// version and the device-side handler its dispatcher calls (procedure
// numbers and client stubs: the client folder). Rows whose model records
// are not defined yet answer "procedure unavailable" until they are added
// to the table.
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "client/R58ProgramStubs.h"
#include "programs/VRXProgramTables.h"

struct svc_req;
struct __rpc_svcxprt;

namespace HwLink {

class VRXDeviceNX;

extern const char* const R58_INTERFACE_VERSION_TEXT; // "0.0.1.1"

// Device-side bodies of the R58 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class R58ProgramHandler {
public:
    virtual ~R58ProgramHandler();
    virtual bool SendInterlockCommand(InterlockRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ClearNVRAM(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    // The model's synchronous ReadNVRAM on the device found by the request's
    // id hash: fills the NVRAMBuffer that result->data points at, writing at
    // most its length (size is never larger) and setting the length to the
    // bytes written. The default reads nothing (false).
    virtual bool ReadNVRAM(VRXDeviceNX* device, uint32_t size, VRX_Return* result);
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the R58 service runs.
R58ProgramHandler* SetR58ProgramHandler(R58ProgramHandler* handler);

const ProgramTable& R58ProgramTable();

void r58_service_program_1(svc_req* request, __rpc_svcxprt* transport);

// Procedure 15: the buffer sized from the request, filled by the handler's
// ReadNVRAM; an empty buffer when no device has the id or the read failed.
bool r58_readnvram_1_svc(UnsignedRequest& request, NVRAMBuffer& result, const CallContext& context);

} // namespace HwLink
