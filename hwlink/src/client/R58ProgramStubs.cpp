/*
 * Packs the arguments of each R58 procedure into one request record and sends it through
 * CallProcedure, which decodes the answer into the caller's result. The request lives on the stack
 * for the duration of the call; the result's contents stay the caller's to free.
 */
#include "client/R58ProgramStubs.h"

#include <rpc/rpc.h>

#include "rpc/VRXXdr.h"

namespace HwLink {

int r58_send_interlock_command_1(RequestHeader header, InterlockCommand command, RPCResult* result, CLIENT* client)
{
    InterlockRequest request{};
    request.header = header;
    request.command = command;
    return CallProcedure(client, R58_SEND_INTERLOCK_COMMAND, &xdr_InterlockRequest, &request, &xdr_RPCResult, result);
}

int r58_clear_nvram_1(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, R58_CLEAR_NVRAM, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

// The answer is an NVRAMBuffer, not an RPCResult, so it must be decoded and freed with
// xdr_NVRAMBuffer.
int r58_read_nvram_1(RequestHeader header, uint32_t value, NVRAMBuffer* result, CLIENT* client)
{
    UnsignedRequest request{};
    request.header = header;
    request.value = value;
    return CallProcedure(client, R58_READ_NVRAM, &xdr_UnsignedRequest, &request, &xdr_NVRAMBuffer, result);
}

} // namespace HwLink
