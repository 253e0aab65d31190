// Q99 model program 20000004 version 1: procedure numbers,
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

enum Q99Procedure : uint32_t {
    Q99_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    Q99_SET_CONFIGURATION = 2,
    Q99_SAVE_CONFIGURATION = 3,
    Q99_SET_OUTPUT = 4,
    Q99_CALIBRATE = 6,
    Q99_CLEAR_CALIBRATION = 8,
    Q99_SET_CALIBRATION = 9,
    Q99_SEND_INTERLOCK_COMMAND = 10,
    Q99_SET_DOSIMETRY = 11,
    Q99_SET_BEAM_ENABLE = 12,
    Q99_SET_COMPENSATION = 13
};

extern const char* const Q99_INTERFACE_VERSION_TEXT; // "0.0.1.2"

// Device-side bodies of the Q99 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class Q99ProgramHandler {
public:
    virtual ~Q99ProgramHandler();
    virtual bool SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool Calibrate(ChannelEnumRequest& request, RPCResult& result, const CallContext& context);
    virtual bool ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool SendInterlockCommand(InterlockRequest& request, RPCResult& result, const CallContext& context);
    virtual bool SetBeamEnable(BoolRequest& request, RPCResult& result, const CallContext& context);

protected:
    static bool NotSupported(RPCResult& result);
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the Q99 service runs.
Q99ProgramHandler* SetQ99ProgramHandler(Q99ProgramHandler* handler);

const ProgramTable& Q99ProgramTable();

void q99_service_program_1(svc_req* request, __rpc_svcxprt* transport);

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int q99_save_configuration_1(RequestHeader header, RPCResult* result, __rpc_client* client);
int q99_calibrate_1(RequestHeader header, int32_t channel, int32_t choice, RPCResult* result, __rpc_client* client);
int q99_clear_calibration_1(RequestHeader header, RPCResult* result, __rpc_client* client);
int q99_send_interlock_command_1(RequestHeader header, InterlockCommand command, RPCResult* result, __rpc_client* client);
int q99_set_beam_enable_1(RequestHeader header, int32_t enable, RPCResult* result, __rpc_client* client);

} // namespace HwLink
