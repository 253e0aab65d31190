#include "client/K88SProgramStubs.h"

#include <rpc/rpc.h>

#include "rpc/VRXXdr.h"

namespace HwLink {

int k88s_save_configuration_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, K88S_SAVE_CONFIGURATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int k88s_calibrate_4(RequestHeader header, int32_t channel, int32_t choice, RPCResult* result, CLIENT* client)
{
    ChannelEnumRequest request{};
    request.header = header;
    request.channel = channel;
    request.choice = choice;
    return CallProcedure(client, K88S_CALIBRATE, &xdr_ChannelEnumRequest, &request, &xdr_RPCResult, result);
}

int k88s_clear_calibration_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, K88S_CLEAR_CALIBRATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int k88s_zero_encoder_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, K88S_ZERO_ENCODER, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

} // namespace HwLink
