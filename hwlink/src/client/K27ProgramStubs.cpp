#include "client/K27ProgramStubs.h"

#include <rpc/rpc.h>

#include "rpc/VRXXdr.h"

namespace HwLink {

int k27_save_configuration_1(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, K27_SAVE_CONFIGURATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int k27_calibrate_1(RequestHeader header, int32_t channel, RPCResult* result, CLIENT* client)
{
    IntRequest request{};
    request.header = header;
    request.value = channel;
    return CallProcedure(client, K27_CALIBRATE, &xdr_IntRequest, &request, &xdr_RPCResult, result);
}

int k27_clear_calibration_1(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, K27_CLEAR_CALIBRATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

} // namespace HwLink
