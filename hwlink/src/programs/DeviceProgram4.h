// Generic device program 20000001 version 4: the client stubs every NX
// device client calls, and the server dispatcher a simulated device side
// is served through. The dispatcher hands each decoded request to the
// registered DeviceProgramHandler; without one every operation answers
// code 19 (not supported).
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "programs/VRXProgramTables.h"

struct svc_req;
struct __rpc_svcxprt;
struct __rpc_client;

namespace HwLink {

// Procedures of the generic device program.
enum DeviceProcedure : uint32_t {
    DEVICE_SET_MEMORY_CHANNEL_VALUE = 239,
    DEVICE_UPLOAD_SECONDARY_FPGA_FIRMWARE = 240,
    DEVICE_ANNOUNCE = 241,
    DEVICE_SET_REGISTER_CONTENTS = 242,
    DEVICE_GET_REGISTER_CONTENTS = 243,
    DEVICE_SET_IP_CONFIGURATION = 244,
    DEVICE_ABORT_MAP = 245,
    DEVICE_INITIATE = 249,
    DEVICE_ABORT = 250,
    DEVICE_CONFIGURE_XML = 251,
    DEVICE_UPLOAD_MAP = 252,
    DEVICE_ARM_MAP = 253,
    DEVICE_INITIATE_MAP = 254,
    DEVICE_CLEAR_ERROR = 255,
    DEVICE_PROCESS_OUT_MESSAGE = 256,
    DEVICE_DISCOVER = 257,
    DEVICE_INTERFACE_VERSION = 258,
    DEVICE_ADD_HOST_TO_UPDATE_LIST = 259,
    DEVICE_REMOVE_HOST_FROM_UPDATE_LIST = 260,
    DEVICE_UPLOAD_FPGA_FIRMWARE = 261,
    DEVICE_UPLOAD_OS_FIRMWARE = 262,
    DEVICE_UPLOAD_REALTIME_APPLICATION = 263
};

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

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int device_set_memory_channel_value_4(RequestHeader header, MemChannelArgs args, RPCResult* result, __rpc_client* client);
int device_upload_secondary_fpga_firmware_4(RequestHeader header, FirmwareUpdate image, RPCResult* result, __rpc_client* client);
int device_announce_4(RequestHeader header, char* text, RPCResult* result, __rpc_client* client);
int device_set_register_contents_4(RequestHeader header, RegisterContents registers, RPCResult* result, __rpc_client* client);
int device_get_register_contents_4(RequestHeader header, RegisterContents registers, RegisterContents* result, __rpc_client* client);
int device_set_ip_configuration_4(RequestHeader header, IPConfiguration config, RPCResult* result, __rpc_client* client);
int device_abort_map_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int device_initiate_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int device_abort_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int device_configure_xml_4(RequestHeader header, char* text, RPCResult* result, __rpc_client* client);
int device_upload_map_4(RequestHeader header, RTMap map, RPCResult* result, __rpc_client* client);
int device_arm_map_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int device_initiate_map_4(RequestHeader header, int32_t startRow, int32_t reserved, RPCResult* result, __rpc_client* client);
int device_clear_error_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int device_process_out_message_4(RequestHeader header, LoopFrameBuffer frame, LoopFrameBuffer* result, __rpc_client* client);
int device_discover_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int device_add_host_to_update_list_4(RequestHeader header, IPConfiguration host, UpdateSubscriptionList subscriptions, RPCResult* result, __rpc_client* client);
int device_remove_host_from_update_list_4(RequestHeader header, IPConfiguration host, RPCResult* result, __rpc_client* client);
int device_upload_fpga_firmware_4(RequestHeader header, FirmwareUpdate image, RPCResult* result, __rpc_client* client);
int device_upload_os_firmware_4(RequestHeader header, FirmwareUpdate image, RPCResult* result, __rpc_client* client);
int device_upload_realtime_application_4(RequestHeader header, FirmwareUpdate image, RPCResult* result, __rpc_client* client);

} // namespace HwLink
