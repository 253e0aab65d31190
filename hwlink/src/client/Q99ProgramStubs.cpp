#include "client/Q99ProgramStubs.h"

#include <rpc/rpc.h>

#include "rpc/VRXXdr.h"

namespace HwLink {

int q99_save_configuration_1(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, Q99_SAVE_CONFIGURATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int q99_calibrate_1(RequestHeader header, int32_t channel, int32_t choice, RPCResult* result, CLIENT* client)
{
    ChannelEnumRequest request{};
    request.header = header;
    request.channel = channel;
    request.choice = choice;
    return CallProcedure(client, Q99_CALIBRATE, &xdr_ChannelEnumRequest, &request, &xdr_RPCResult, result);
}

int q99_clear_calibration_1(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, Q99_CLEAR_CALIBRATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int q99_send_interlock_command_1(RequestHeader header, InterlockCommand command, RPCResult* result, CLIENT* client)
{
    InterlockRequest request{};
    request.header = header;
    request.command = command;
    return CallProcedure(client, Q99_SEND_INTERLOCK_COMMAND, &xdr_InterlockRequest, &request, &xdr_RPCResult, result);
}

int q99_set_beam_enable_1(RequestHeader header, int32_t enable, RPCResult* result, CLIENT* client)
{
    BoolRequest request{};
    request.header = header;
    request.value = enable;
    return CallProcedure(client, Q99_SET_BEAM_ENABLE, &xdr_BoolRequest, &request, &xdr_RPCResult, result);
}

} // namespace HwLink
