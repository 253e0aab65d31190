// Generic device program 20000001 version 4: the server dispatcher a
// simulated device side is served through (the client stubs every NX
// device client calls are in client/DeviceProgram4Stubs.h). The dispatcher hands each decoded request to the
// registered DeviceProgramHandler; without one every operation answers
// code 19 (not supported).
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "client/DeviceProgram4Stubs.h"
#include "programs/VRXProgramTables.h"

struct svc_req;
struct __rpc_svcxprt;

namespace HwLink {

// Answer of procedure 258.
extern const char* const DEVICE_INTERFACE_VERSION_TEXT; // "0.0.4.7"

// Device-side bodies of the generic program. Each receives the decoded
// request and the zeroed result and returns true when the result is to be
// sent. RPCResult texts must be heap copies (SetRPCResult): the dispatcher
// frees the result after replying. Runs on the device service's reactor
// thread, one call at a time.
class DeviceProgramHandler {
public:
    virtual ~DeviceProgramHandler();

    virtual bool SetMemoryChannelValue(MemChannelRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool UploadSecondaryFPGAFirmware(FirmwareRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool Announce(TextRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool SetRegisterContents(RegisterRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    // The reply may borrow the request's pairs (the default sends them back
    // unchanged); the dispatcher frees only the request.
    virtual bool GetRegisterContents(RegisterRequest& request, RegisterContents& result, const CallContext& context);
    virtual bool SetIPConfiguration(IPConfigurationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool AbortMap(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool Initiate(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool Abort(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ConfigureXML(TextRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool UploadMap(MapRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ArmMap(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool InitiateMap(MapInitiateRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool ClearError(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    // Result: a heap frame of at most VRX_MAX_LOOP_FRAME bytes (freed after
    // the reply). The default replies with an empty frame.
    virtual bool ProcessOutMessage(LoopFrameRequest& request, LoopFrameBuffer& result, const CallContext& context);
    virtual bool Discover(RequestHeader&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool AddHostToUpdateList(HostSubscriptionRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool RemoveHostFromUpdateList(IPConfigurationRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool UploadFPGAFirmware(FirmwareRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool UploadOSFirmware(FirmwareRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
    virtual bool UploadRealtimeApplication(FirmwareRequest&, RPCResult& result, const CallContext&) { return AnswerNotSupported(result); }
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the device service runs.
DeviceProgramHandler* SetDeviceProgramHandler(DeviceProgramHandler* handler);

const ProgramTable& DeviceProgramTable();

void device_service_program_4(svc_req* request, __rpc_svcxprt* transport);

} // namespace HwLink
