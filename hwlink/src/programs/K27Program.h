// K27 model program 20000008 version 1: interface
// version and the device-side handler its dispatcher calls (procedure
// numbers and client stubs: the client folder). Procedures 5 and 7 do not
// exist.
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "client/K27ProgramStubs.h"
#include "rpc/K27Records.h"
#include "programs/VRXProgramTables.h"

struct svc_req;
struct __rpc_svcxprt;

namespace HwLink {

class VRXDeviceNX;

extern const char* const K27_INTERFACE_VERSION_TEXT; // "0.0.1.2"

// Device-side bodies of the K27 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class K27ProgramHandler {
public:
    virtual ~K27ProgramHandler();
    virtual bool SetConfiguration(K27ConfigurationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetOutput(K27OutputRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool Calibrate(IntRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetCalibration(K27CalibrationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetCompensation(K27CompensationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool EnablePid(K27PidArgsRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetPidParameters(K27PidSetupRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the K27 service runs.
K27ProgramHandler* SetK27ProgramHandler(K27ProgramHandler* handler);

const ProgramTable& K27ProgramTable();

void k27_service_program_1(svc_req* request, __rpc_svcxprt* transport);

} // namespace HwLink
