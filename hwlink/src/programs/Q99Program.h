// Q99 model program 20000004 version 1: interface
// version and the device-side handler its dispatcher calls (procedure
// numbers and client stubs: the client folder).
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "rpc/Q99Records.h"
#include "client/Q99ProgramStubs.h"
#include "programs/VRXProgramTables.h"

struct svc_req;
struct __rpc_svcxprt;

namespace HwLink {

class VRXDeviceNX;

extern const char* const Q99_INTERFACE_VERSION_TEXT; // "0.0.1.2"

// Device-side bodies of the Q99 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class Q99ProgramHandler {
public:
    virtual ~Q99ProgramHandler();
    virtual bool SetConfiguration(Q99ConfigurationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetOutput(Q99OutputRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool Calibrate(ChannelEnumRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetCalibration(Q99CalibrationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SendInterlockCommand(InterlockRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetDosimetry(DosimetryRequest<Q99DosimetrySettings>&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetBeamEnable(BoolRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetCompensation(Q99CompensationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the Q99 service runs.
Q99ProgramHandler* SetQ99ProgramHandler(Q99ProgramHandler* handler);

const ProgramTable& Q99ProgramTable();

void q99_service_program_1(svc_req* request, __rpc_svcxprt* transport);

} // namespace HwLink
