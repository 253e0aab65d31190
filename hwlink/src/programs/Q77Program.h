// Q77 model program 20000004 version 3: interface
// version and the device-side handler its dispatcher calls (procedure
// numbers and client stubs: the client folder).
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "rpc/Q77Records.h"
#include "client/Q77ProgramStubs.h"
#include "programs/VRXProgramTables.h"

struct svc_req;
struct __rpc_svcxprt;

namespace HwLink {

class VRXDeviceNX;

extern const char* const Q77_INTERFACE_VERSION_TEXT; // "0.0.3.9"

// Device-side bodies of the Q77 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class Q77ProgramHandler {
public:
    virtual ~Q77ProgramHandler();
    virtual bool SetConfiguration(Q77ConfigurationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetOutput(Q77OutputRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetMonitorCharge(FloatRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool Calibrate(IntRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetCalibration(Q77CalibrationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SendInterlockCommand(InterlockRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetDosimetry(DosimetryRequest<Q77DosimetrySettings>&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetBeamEnable(BoolRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetCompensation(Q77CompensationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ClearNVRAM(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    // The model's synchronous ReadNVRAM on the device found by the request's
    // id hash: fills the NVRAMBuffer that result->data points at, writing at
    // most its length (size is never larger) and setting the length to the
    // bytes written. The default reads nothing (false).
    virtual bool ReadNVRAM(VRXDeviceNX* device, uint32_t size, VRX_Return* result);
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the Q77 service runs.
Q77ProgramHandler* SetQ77ProgramHandler(Q77ProgramHandler* handler);

const ProgramTable& Q77ProgramTable();

void q77_service_program_3(svc_req* request, __rpc_svcxprt* transport);

// Procedure 15: the buffer sized from the request, filled by the handler's
// ReadNVRAM; an empty buffer when no device has the id or the read failed.
bool q77_readnvram_3_svc(UnsignedRequest& request, NVRAMBuffer& result, const CallContext& context);

} // namespace HwLink
