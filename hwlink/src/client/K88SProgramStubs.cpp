/*
 * Sends the K88S operations as remote calls, each answered with an RPCResult and returning the RPC
 * status. Model records go through CallWithRecord, calibration fills a ChannelEnumRequest, and
 * operations without arguments send the bare header. A procedure number has meaning only within
 * its program, so the client handle must be one opened for the K88S: number 9 zeroes the encoder
 * here but sets the calibration in the K27 program.
 */
#include "client/K88SProgramStubs.h"

#include <rpc/rpc.h>

#include "client/ModelRequestCall.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

int k88s_set_configuration_4(RequestHeader header, const K88SVariableConfiguration& configuration, RPCResult* result,
                             CLIENT* client)
{
    return CallWithRecord(client, K88S_SET_CONFIGURATION, &xdr_K88SConfigurationRequest, header, configuration,
                          result);
}

int k88s_save_configuration_4(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, K88S_SAVE_CONFIGURATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int k88s_set_encoder_configuration_4(RequestHeader header, const K88SEncoderConfiguration& configuration,
                                     RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, K88S_SET_ENCODER_CONFIGURATION, &xdr_K88SEncoderRequest, header, configuration,
                          result);
}

int k88s_set_output_waveform_4(RequestHeader header, const K88SAnalogOutputWaveform& waveform, RPCResult* result,
                               CLIENT* client)
{
    return CallWithRecord(client, K88S_SET_OUTPUT_WAVEFORM, &xdr_K88SWaveformRequest, header, waveform, result);
}

// Unlike the K27 call of the same number, 6, this one sends two integers, so the two request types
// cannot be exchanged.
int k88s_calibrate_4(RequestHeader header, int32_t channel, int32_t choice, RPCResult* result, CLIENT* client)
{
    ChannelEnumRequest request{};
    request.header = header;
    request.channel = channel;
    // The model interface takes a K88SRange, while the stub takes a plain int32_t, so the enum has
    // to be converted before it gets here.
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

int k88s_set_calibration_4(RequestHeader header, const K88SCalibrations& calibrations, RPCResult* result,
                           CLIENT* client)
{
    return CallWithRecord(client, K88S_SET_CALIBRATION, &xdr_K88SCalibrationRequest, header, calibrations, result);
}

int k88s_set_output_4(RequestHeader header, const K88SOutput& output, RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, K88S_SET_OUTPUT, &xdr_K88SOutputRequest, header, output, result);
}

// The record is only read through the reference and copied into the request, so the caller's
// compensation stays unchanged.
int k88s_set_compensation_4(RequestHeader header, const K88SCompensation& compensation, RPCResult* result,
                            CLIENT* client)
{
    return CallWithRecord(client, K88S_SET_COMPENSATION, &xdr_K88SCompensationRequest, header, compensation,
                          result);
}

} // namespace HwLink
