// T73 model program 20000005 version 2: interface
// version and the device-side handler its dispatcher calls (procedure
// numbers and client stubs: the client folder).
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "client/T73ProgramStubs.h"
#include "programs/VRXProgramTables.h"
#include "rpc/T73Records.h"

struct svc_req;
struct __rpc_svcxprt;

namespace HwLink {

class VRXDeviceNX;

extern const char* const T73_INTERFACE_VERSION_TEXT; // "0.0.2.1"

// Device-side bodies of the T73 program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class T73ProgramHandler {
public:
    virtual ~T73ProgramHandler();
    virtual bool SetConfiguration(T73ConfigurationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetEncoderConfiguration(T73EncoderRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetTestPulseConfiguration(T73TestPulseRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ZeroEncoder(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool CalibrateDiscriminators(IntRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool CalibrateHV(IntRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetCalibration(T73CalibrationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ClearOverflow(IntRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the T73 service runs.
T73ProgramHandler* SetT73ProgramHandler(T73ProgramHandler* handler);

const ProgramTable& T73ProgramTable();

void t73_service_program_2(svc_req* request, __rpc_svcxprt* transport);

} // namespace HwLink
