// K27 model program 20000008 version 1: procedure numbers,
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

enum K27Procedure : uint32_t {
    K27_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    K27_SET_CONFIGURATION = 2,
    K27_SAVE_CONFIGURATION = 3,
    K27_SET_OUTPUT = 4,
    K27_CALIBRATE = 6,
    K27_CLEAR_CALIBRATION = 8,
    K27_SET_CALIBRATION = 9,
    K27_SET_COMPENSATION = 10,
    K27_ENABLE_PID = 11,
    K27_SET_PID_PARAMETERS = 12
};

extern const char* const K27_INTERFACE_VERSION_TEXT; // "0.0.1.2"

// Device-side bodies of the K27 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class K27ProgramHandler {
public:
    virtual ~K27ProgramHandler();
    virtual bool SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool Calibrate(IntRequest& request, RPCResult& result, const CallContext& context);
    virtual bool ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context);

protected:
    static bool NotSupported(RPCResult& result);
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the K27 service runs.
K27ProgramHandler* SetK27ProgramHandler(K27ProgramHandler* handler);

const ProgramTable& K27ProgramTable();

void k27_service_program_1(svc_req* request, __rpc_svcxprt* transport);

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int k27_save_configuration_1(RequestHeader header, RPCResult* result, __rpc_client* client);
int k27_calibrate_1(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);
int k27_clear_calibration_1(RequestHeader header, RPCResult* result, __rpc_client* client);

} // namespace HwLink
