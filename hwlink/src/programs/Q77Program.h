// Q77 model program 20000004 version 3: procedure numbers,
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

enum Q77Procedure : uint32_t {
    Q77_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    Q77_SET_CONFIGURATION = 2,
    Q77_SAVE_CONFIGURATION = 3,
    Q77_SET_OUTPUT = 4,
    Q77_SET_MONITOR_CHARGE = 5,
    Q77_CALIBRATE = 6,
    Q77_CLEAR_CALIBRATION = 8,
    Q77_SET_CALIBRATION = 9,
    Q77_SEND_INTERLOCK_COMMAND = 10,
    Q77_SET_DOSIMETRY = 11,
    Q77_SET_BEAM_ENABLE = 12,
    Q77_SET_COMPENSATION = 13,
    Q77_CLEAR_NVRAM = 14,
    Q77_READ_NVRAM = 15
};

extern const char* const Q77_INTERFACE_VERSION_TEXT; // "0.0.3.9"

// Device-side bodies of the Q77 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class Q77ProgramHandler {
public:
    virtual ~Q77ProgramHandler();
    virtual bool SaveConfiguration(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool SetMonitorCharge(FloatRequest& request, RPCResult& result, const CallContext& context);
    virtual bool Calibrate(IntRequest& request, RPCResult& result, const CallContext& context);
    virtual bool ClearCalibration(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool SendInterlockCommand(InterlockRequest& request, RPCResult& result, const CallContext& context);
    virtual bool SetBeamEnable(BoolRequest& request, RPCResult& result, const CallContext& context);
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
// the one it replaces. Set it before the Q77 service runs.
Q77ProgramHandler* SetQ77ProgramHandler(Q77ProgramHandler* handler);

const ProgramTable& Q77ProgramTable();

void q77_service_program_3(svc_req* request, __rpc_svcxprt* transport);

// Procedure 15: the buffer sized from the request, filled by the handler's
// ReadNVRAM; an empty buffer when no device has the id or the read failed.
bool q77_readnvram_3_svc(UnsignedRequest& request, NVRAMBuffer& result, const CallContext& context);

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int q77_save_configuration_3(RequestHeader header, RPCResult* result, __rpc_client* client);
int q77_set_monitor_charge_3(RequestHeader header, float value, RPCResult* result, __rpc_client* client);
int q77_calibrate_3(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);
int q77_clear_calibration_3(RequestHeader header, RPCResult* result, __rpc_client* client);
int q77_send_interlock_command_3(RequestHeader header, InterlockCommand command, RPCResult* result, __rpc_client* client);
int q77_set_beam_enable_3(RequestHeader header, int32_t enable, RPCResult* result, __rpc_client* client);
int q77_clear_nvram_3(RequestHeader header, RPCResult* result, __rpc_client* client);
int q77_read_nvram_3(RequestHeader header, uint32_t value, NVRAMBuffer* result, __rpc_client* client);

} // namespace HwLink
