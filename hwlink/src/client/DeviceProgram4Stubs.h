// Client stubs of the generic device program: the procedure numbers and one call per
// procedure. Lower than the program's dispatcher, so device clients can use
// them without reaching the device side.
#pragma once

#include <cstdint>

#include "client/ProgramStubs.h"
#include "core/VRXRecords.h"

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
