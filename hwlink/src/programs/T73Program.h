// T73 model program 20000005 version 2: procedure numbers,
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

enum T73Procedure : uint32_t {
    T73_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    T73_SET_CONFIGURATION = 2,
    T73_SAVE_CONFIGURATION = 3,
    T73_SET_ENCODER_CONFIGURATION = 4,
    T73_SET_TEST_PULSE_CONFIGURATION = 5,
    T73_ZERO_ENCODER = 6,
    T73_CALIBRATE_DISCRIMINATORS = 7,
    T73_CALIBRATE_HV = 8,
    T73_SET_CALIBRATION = 9,
    T73_CLEAR_CALIBRATION = 10,
    T73_CLEAR_OVERFLOW = 11
};

extern const char* const T73_INTERFACE_VERSION_TEXT; // "0.0.2.1"

// Device-side bodies of the T73 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class T73ProgramHandler {
public:
    virtual ~T73ProgramHandler();
    virtual bool SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool ZeroEncoder(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool CalibrateDiscriminators(IntRequest& request, RPCResult& result, const CallContext& context);
    virtual bool CalibrateHV(IntRequest& request, RPCResult& result, const CallContext& context);
    virtual bool ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool ClearOverflow(IntRequest& request, RPCResult& result, const CallContext& context);

protected:
    static bool NotSupported(RPCResult& result);
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the T73 service runs.
T73ProgramHandler* SetT73ProgramHandler(T73ProgramHandler* handler);

const ProgramTable& T73ProgramTable();

void t73_service_program_2(svc_req* request, __rpc_svcxprt* transport);

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int t73_save_configuration_2(RequestHeader header, RPCResult* result, __rpc_client* client);
int t73_zero_encoder_2(RequestHeader header, RPCResult* result, __rpc_client* client);
int t73_calibrate_discriminators_2(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);
int t73_calibrate_hv_2(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);
int t73_clear_calibration_2(RequestHeader header, RPCResult* result, __rpc_client* client);
int t73_clear_overflow_2(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);

} // namespace HwLink
