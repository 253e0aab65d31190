/*
 * Turns each generic device operation into one Sun RPC call. A stub gathers its by-value arguments
 * into a single request record, because a remote procedure takes one argument, and gives
 * CallProcedure the procedure number, the XDR filter that encodes the request and the filter that
 * decodes the reply. Operations that need nothing but a header send the header itself. The stubs
 * keep no state between calls. The RPC status returned is separate from what the reply record
 * says, so a caller has to look at both.
 */
#include "client/DeviceProgram4Stubs.h"

#include <rpc/rpc.h>

#include "rpc/VRXXdr.h"

namespace HwLink {

// The procedure number, the request filter and the record type belong together: the filter walks
// the fields of exactly this record, so a change to one needs the matching change in the others
// and on the device side.
int device_set_memory_channel_value_4(RequestHeader header, MemChannelArgs args, RPCResult* result, CLIENT* client)
{
    // Empty braces initialize the whole record, so a field added later and not assigned below
    // starts from zero or its default and not from leftover stack contents.
    MemChannelRequest request{};
    request.header = header;
    request.args = args;
    // The result must arrive zeroed because, when decoding, XDR filters allocate memory for a null
    // pointer but write through one that is already set.
    return CallProcedure(client, DEVICE_SET_MEMORY_CHANNEL_VALUE, &xdr_MemChannelRequest, &request,
                         &xdr_RPCResult, result);
}

// The four firmware uploads send the same FirmwareRequest, so the procedure number alone tells the
// device what the image is for: 240 here, then 261, 262 and 263 further down. A swapped constant
// would go unnoticed by the request filter.
int device_upload_secondary_fpga_firmware_4(RequestHeader header, FirmwareUpdate image, RPCResult* result, CLIENT* client)
{
    FirmwareRequest request{};
    request.header = header;
    request.image = image;
    return CallProcedure(client, DEVICE_UPLOAD_SECONDARY_FPGA_FIRMWARE, &xdr_FirmwareRequest, &request,
                         &xdr_RPCResult, result);
}

// The text is encoded during the call, so the caller keeps it valid until this returns.
int device_announce_4(RequestHeader header, char* text, RPCResult* result, CLIENT* client)
{
    TextRequest request{};
    request.header = header;
    request.text = text;
    return CallProcedure(client, DEVICE_ANNOUNCE, &xdr_TextRequest, &request,
                         &xdr_RPCResult, result);
}

int device_set_register_contents_4(RequestHeader header, RegisterContents registers, RPCResult* result, CLIENT* client)
{
    RegisterRequest request{};
    request.header = header;
    request.registers = registers;
    return CallProcedure(client, DEVICE_SET_REGISTER_CONTENTS, &xdr_RegisterRequest, &request,
                         &xdr_RPCResult, result);
}

// The request and the reply both carry a RegisterContents, which is why the reply filter is
// xdr_RegisterContents and not xdr_RPCResult. The caller passes a separate result record, since
// the registers argument is only a copy and never receives the answer.
int device_get_register_contents_4(RequestHeader header, RegisterContents registers, RegisterContents* result, CLIENT* client)
{
    RegisterRequest request{};
    request.header = header;
    request.registers = registers;
    return CallProcedure(client, DEVICE_GET_REGISTER_CONTENTS, &xdr_RegisterRequest, &request,
                         &xdr_RegisterContents, result);
}

int device_set_ip_configuration_4(RequestHeader header, IPConfiguration config, RPCResult* result, CLIENT* client)
{
    IPConfigurationRequest request{};
    request.header = header;
    request.config = config;
    return CallProcedure(client, DEVICE_SET_IP_CONFIGURATION, &xdr_IPConfigurationRequest, &request,
                         &xdr_RPCResult, result);
}

// With no fields beyond the header, no request record is built. The header parameter is this
// function's own copy, so its address stays valid until CallProcedure returns.
int device_abort_map_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, DEVICE_ABORT_MAP, &xdr_RequestHeader, &header,
                         &xdr_RPCResult, result);
}

int device_initiate_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, DEVICE_INITIATE, &xdr_RequestHeader, &header,
                         &xdr_RPCResult, result);
}

int device_abort_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, DEVICE_ABORT, &xdr_RequestHeader, &header,
                         &xdr_RPCResult, result);
}

// Uses the same TextRequest as the announce stub; procedure 251 in place of 241 is what makes the
// device take the text as configuration.
int device_configure_xml_4(RequestHeader header, char* text, RPCResult* result, CLIENT* client)
{
    TextRequest request{};
    request.header = header;
    request.text = text;
    return CallProcedure(client, DEVICE_CONFIGURE_XML, &xdr_TextRequest, &request,
                         &xdr_RPCResult, result);
}

int device_upload_map_4(RequestHeader header, RTMap map, RPCResult* result, CLIENT* client)
{
    MapRequest request{};
    request.header = header;
    request.map = map;
    return CallProcedure(client, DEVICE_UPLOAD_MAP, &xdr_MapRequest, &request,
                         &xdr_RPCResult, result);
}

int device_arm_map_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, DEVICE_ARM_MAP, &xdr_RequestHeader, &header,
                         &xdr_RPCResult, result);
}

// Both integers enter the request as given. The reserved value is not forced to zero here, so the
// caller decides what is sent.
int device_initiate_map_4(RequestHeader header, int32_t startRow, int32_t reserved, RPCResult* result, CLIENT* client)
{
    MapInitiateRequest request{};
    request.header = header;
    request.startRow = startRow;
    request.reserved = reserved;
    return CallProcedure(client, DEVICE_INITIATE_MAP, &xdr_MapInitiateRequest, &request,
                         &xdr_RPCResult, result);
}

int device_clear_error_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, DEVICE_CLEAR_ERROR, &xdr_RequestHeader, &header,
                         &xdr_RPCResult, result);
}

// A frame goes out and a frame comes back. As the reply is a LoopFrameBuffer, there is no
// RPCResult to inspect, and the returned status is what tells whether the exchange itself worked.
int device_process_out_message_4(RequestHeader header, LoopFrameBuffer frame, LoopFrameBuffer* result, CLIENT* client)
{
    LoopFrameRequest request{};
    request.header = header;
    request.frame = frame;
    return CallProcedure(client, DEVICE_PROCESS_OUT_MESSAGE, &xdr_LoopFrameRequest, &request,
                         &xdr_LoopFrameBuffer, result);
}

int device_discover_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, DEVICE_DISCOVER, &xdr_RequestHeader, &header,
                         &xdr_RPCResult, result);
}

// The host and its subscriptions travel in one request, so the device gets both together and never
// a host without its list.
int device_add_host_to_update_list_4(RequestHeader header, IPConfiguration host, UpdateSubscriptionList subscriptions, RPCResult* result, CLIENT* client)
{
    HostSubscriptionRequest request{};
    request.header = header;
    request.host = host;
    request.subscriptions = subscriptions;
    return CallProcedure(client, DEVICE_ADD_HOST_TO_UPDATE_LIST, &xdr_HostSubscriptionRequest, &request,
                         &xdr_RPCResult, result);
}

// Borrows IPConfigurationRequest, so the host to remove sits in the field named config. Procedure
// 244 sends the same kind of record to set an address configuration; only number 260 makes this
// one a removal.
int device_remove_host_from_update_list_4(RequestHeader header, IPConfiguration host, RPCResult* result, CLIENT* client)
{
    IPConfigurationRequest request{};
    request.header = header;
    request.config = host;
    return CallProcedure(client, DEVICE_REMOVE_HOST_FROM_UPDATE_LIST, &xdr_IPConfigurationRequest, &request,
                         &xdr_RPCResult, result);
}

int device_upload_fpga_firmware_4(RequestHeader header, FirmwareUpdate image, RPCResult* result, CLIENT* client)
{
    FirmwareRequest request{};
    request.header = header;
    request.image = image;
    return CallProcedure(client, DEVICE_UPLOAD_FPGA_FIRMWARE, &xdr_FirmwareRequest, &request,
                         &xdr_RPCResult, result);
}

int device_upload_os_firmware_4(RequestHeader header, FirmwareUpdate image, RPCResult* result, CLIENT* client)
{
    FirmwareRequest request{};
    request.header = header;
    request.image = image;
    return CallProcedure(client, DEVICE_UPLOAD_OS_FIRMWARE, &xdr_FirmwareRequest, &request,
                         &xdr_RPCResult, result);
}

int device_upload_realtime_application_4(RequestHeader header, FirmwareUpdate image, RPCResult* result, CLIENT* client)
{
    FirmwareRequest request{};
    request.header = header;
    request.image = image;
    return CallProcedure(client, DEVICE_UPLOAD_REALTIME_APPLICATION, &xdr_FirmwareRequest, &request,
                         &xdr_RPCResult, result);
}

} // namespace HwLink
