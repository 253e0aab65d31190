// K88S model program 20000003 version 4: procedure numbers,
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

enum K88SProcedure : uint32_t {
    K88S_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    K88S_SET_CONFIGURATION = 2,
    K88S_SAVE_CONFIGURATION = 3,
    K88S_SET_ENCODER_CONFIGURATION = 4,
    K88S_SET_OUTPUT_WAVEFORM = 5,
    K88S_CALIBRATE = 6,
    K88S_CLEAR_CALIBRATION = 8,
    K88S_ZERO_ENCODER = 9,
    K88S_SET_CALIBRATION = 10,
    K88S_SET_OUTPUT = 11,
    K88S_SET_COMPENSATION = 12
};

extern const char* const K88S_INTERFACE_VERSION_TEXT; // "0.0.4.1"

// Device-side bodies of the K88S program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class K88SProgramHandler {
public:
    virtual ~K88SProgramHandler();
    virtual bool SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool Calibrate(ChannelEnumRequest& request, RPCResult& result, const CallContext& context);
    virtual bool ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool ZeroEncoder(RequestHeader& request, RPCResult& result, const CallContext& context);

protected:
    static bool NotSupported(RPCResult& result);
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the K88S service runs.
K88SProgramHandler* SetK88SProgramHandler(K88SProgramHandler* handler);

const ProgramTable& K88SProgramTable();

void k88s_service_program_4(svc_req* request, __rpc_svcxprt* transport);

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int k88s_save_configuration_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int k88s_calibrate_4(RequestHeader header, int32_t channel, int32_t choice, RPCResult* result, __rpc_client* client);
int k88s_clear_calibration_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int k88s_zero_encoder_4(RequestHeader header, RPCResult* result, __rpc_client* client);

} // namespace HwLink
