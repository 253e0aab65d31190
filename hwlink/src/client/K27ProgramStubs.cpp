/*
 * Sends the K27 operations as remote calls in three forms, chosen by what follows the header.
 * Operations with a model record go through CallWithRecord, which pairs header and record in the
 * request its filter encodes; a lone integer goes in an IntRequest; the rest send the bare header.
 * All of them get an RPCResult back and return the RPC status.
 */
#include "client/K27ProgramStubs.h"

#include <rpc/rpc.h>

#include "client/ModelRequestCall.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

// The filter has to be the one for the request that holds this record type, as it decides which
// fields are encoded and in what order.
int k27_set_configuration_1(RequestHeader header, const K27VariableConfiguration& configuration, RPCResult* result,
                             CLIENT* client)
{
    return CallWithRecord(client, K27_SET_CONFIGURATION, &xdr_K27ConfigurationRequest, header, configuration, result);
}

int k27_set_output_1(RequestHeader header, const K27Output& output, RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, K27_SET_OUTPUT, &xdr_K27OutputRequest, header, output, result);
}

int k27_set_calibration_1(RequestHeader header, const K27Calibrations& calibrations, RPCResult* result,
                          CLIENT* client)
{
    return CallWithRecord(client, K27_SET_CALIBRATION, &xdr_K27CalibrationRequest, header, calibrations, result);
}

int k27_set_compensation_1(RequestHeader header, const K27Compensations& compensations, RPCResult* result,
                           CLIENT* client)
{
    return CallWithRecord(client, K27_SET_COMPENSATION, &xdr_K27CompensationRequest, header, compensations,
                          result);
}

int k27_enable_pid_1(RequestHeader header, const K27PidArgs& args, RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, K27_ENABLE_PID, &xdr_K27PidArgsRequest, header, args, result);
}

int k27_set_pid_parameters_1(RequestHeader header, const K27PidSetup& setup, RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, K27_SET_PID_PARAMETERS, &xdr_K27PidSetupRequest, header, setup, result);
}

int k27_save_configuration_1(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, K27_SAVE_CONFIGURATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

// A channel is a plain integer, so the shared IntRequest serves and no K27 request type is needed.
// Channel 3, for example, goes out as value 3 under procedure 6.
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
