// R58 model program 20000006 version 1: procedure numbers,
// interface version, the device-side handler its dispatcher calls and the
// client stubs. Rows whose model records are not defined yet answer
// "procedure unavailable" until they are added to the table.
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "programs/VRXProgramTables.h"

struct svc_req;
struct __rpc_svcxprt;
struct __rpc_client;

namespace HwLink {

class VRXDeviceNX;

enum R58Procedure : uint32_t {
    R58_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    R58_SEND_INTERLOCK_COMMAND = 10,
    R58_CLEAR_NVRAM = 14,
    R58_READ_NVRAM = 15
};

extern const char* const R58_INTERFACE_VERSION_TEXT; // "0.0.1.1"

// Device-side bodies of the R58 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class R58ProgramHandler {
public:
    virtual ~R58ProgramHandler();
    virtual bool SendInterlockCommand(InterlockRequest& request, RPCResult& result, const CallContext& context);
    virtual bool ClearNVRAM(RequestHeader& request, RPCResult& result, const CallContext& context);
    // The model's synchronous ReadNVRAM on the device found by the request's
    // id hash: fills the NVRAMBuffer that result->data points at, writing at
    // most its length (size is never larger) and setting the length to the
    // bytes written. The default reads nothing (false).
    virtual bool ReadNVRAM(VRXDeviceNX* device, uint32_t size, VRX_Return* result);

protected:
    static bool NotSupported(RPCResult& result);
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the R58 service runs.
R58ProgramHandler* SetR58ProgramHandler(R58ProgramHandler* handler);

const ProgramTable& R58ProgramTable();

void r58_service_program_1(svc_req* request, __rpc_svcxprt* transport);

// Procedure 15: the buffer sized from the request, filled by the handler's
// ReadNVRAM; an empty buffer when no device has the id or the read failed.
bool r58_readnvram_1_svc(UnsignedRequest& request, NVRAMBuffer& result, const CallContext& context);

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int r58_send_interlock_command_1(RequestHeader header, InterlockCommand command, RPCResult* result, __rpc_client* client);
int r58_clear_nvram_1(RequestHeader header, RPCResult* result, __rpc_client* client);
int r58_read_nvram_1(RequestHeader header, uint32_t value, NVRAMBuffer* result, __rpc_client* client);

} // namespace HwLink
