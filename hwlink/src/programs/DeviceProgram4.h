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

    virtual bool SetMemoryChannelValue(MemChannelRequest& request, RPCResult& result, const CallContext& context);
    virtual bool UploadSecondaryFPGAFirmware(FirmwareRequest& request, RPCResult& result, const CallContext& context);
    virtual bool Announce(TextRequest& request, RPCResult& result, const CallContext& context);
    virtual bool SetRegisterContents(RegisterRequest& request, RPCResult& result, const CallContext& context);
    // The reply may borrow the request's pairs (the default sends them back
    // unchanged); the dispatcher frees only the request.
    virtual bool GetRegisterContents(RegisterRequest& request, RegisterContents& result, const CallContext& context);
    virtual bool SetIPConfiguration(IPConfigurationRequest& request, RPCResult& result, const CallContext& context);
    virtual bool AbortMap(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool Initiate(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool Abort(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool ConfigureXML(TextRequest& request, RPCResult& result, const CallContext& context);
    virtual bool UploadMap(MapRequest& request, RPCResult& result, const CallContext& context);
    virtual bool ArmMap(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool InitiateMap(MapInitiateRequest& request, RPCResult& result, const CallContext& context);
    virtual bool ClearError(RequestHeader& request, RPCResult& result, const CallContext& context);
    // Result: a heap frame of at most VRX_MAX_LOOP_FRAME bytes (freed after
    // the reply). The default replies with an empty frame.
    virtual bool ProcessOutMessage(LoopFrameRequest& request, LoopFrameBuffer& result, const CallContext& context);
    virtual bool Discover(RequestHeader& request, RPCResult& result, const CallContext& context);
    virtual bool AddHostToUpdateList(HostSubscriptionRequest& request, RPCResult& result, const CallContext& context);
    virtual bool RemoveHostFromUpdateList(IPConfigurationRequest& request, RPCResult& result, const CallContext& context);
    virtual bool UploadFPGAFirmware(FirmwareRequest& request, RPCResult& result, const CallContext& context);
    virtual bool UploadOSFirmware(FirmwareRequest& request, RPCResult& result, const CallContext& context);
    virtual bool UploadRealtimeApplication(FirmwareRequest& request, RPCResult& result, const CallContext& context);

protected:
    // Code 19 with an empty text; true.
    static bool NotSupported(RPCResult& result);
};

// Installs the process-wide handler (null: the code-19 default); returns
// the one it replaces. Set it before the device service runs.
DeviceProgramHandler* SetDeviceProgramHandler(DeviceProgramHandler* handler);

const ProgramTable& DeviceProgramTable();

void device_service_program_4(svc_req* request, __rpc_svcxprt* transport);

} // namespace HwLink
