// K88S model program 20000003 version 4: interface
// version and the device-side handler its dispatcher calls (procedure
// numbers and client stubs: the client folder).
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "client/K88SProgramStubs.h"
#include "rpc/K88SRecords.h"
#include "programs/VRXProgramTables.h"

struct svc_req;
struct __rpc_svcxprt;

namespace HwLink {

class VRXDeviceNX;

extern const char* const K88S_INTERFACE_VERSION_TEXT; // "0.0.4.1"

// Device-side bodies of the K88S program. Each receives the decoded request
// and the zeroed result and returns true when the result is to be sent;
// RPCResult texts are heap copies (SetRPCResult), freed after the reply.
// The defaults answer code 19 (not supported).
class K88SProgramHandler {
public:
    virtual ~K88SProgramHandler();
    virtual bool SetConfiguration(K88SConfigurationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SaveConfiguration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetEncoderConfiguration(K88SEncoderRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetOutputWaveform(K88SWaveformRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool Calibrate(ChannelEnumRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ClearCalibration(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ZeroEncoder(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetCalibration(K88SCalibrationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetOutput(K88SOutputRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetCompensation(K88SCompensationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the K88S service runs.
K88SProgramHandler* SetK88SProgramHandler(K88SProgramHandler* handler);

const ProgramTable& K88SProgramTable();

void k88s_service_program_4(svc_req* request, __rpc_svcxprt* transport);

} // namespace HwLink
