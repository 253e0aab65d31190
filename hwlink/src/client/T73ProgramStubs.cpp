/*
 * Builds the requests of the T73 program and sends them over the given client handle. Three shapes
 * occur: a header alone, a header with a channel number in an IntRequest, and a header with a
 * configuration record that CallWithRecord combines. Every stub here answers an RPCResult, so
 * callers can handle all replies alike.
 */
#include "client/T73ProgramStubs.h"

#include <rpc/rpc.h>

#include "client/ModelRequestCall.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

// The encoding routine has to belong to the request type that wraps this record; each record type
// below has its own, so the two must be changed together.
int t73_set_configuration_2(RequestHeader header, const T73VariableConfiguration& configuration, RPCResult* result,
                            CLIENT* client)
{
    return CallWithRecord(client, T73_SET_CONFIGURATION, &xdr_T73ConfigurationRequest, header, configuration, result);
}

int t73_set_encoder_configuration_2(RequestHeader header, const T73EncoderConfiguration& configuration,
                                    RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, T73_SET_ENCODER_CONFIGURATION, &xdr_T73EncoderRequest, header, configuration, result);
}

int t73_set_test_pulse_configuration_2(RequestHeader header, const T73TestPulseConfiguration& configuration,
                                       RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, T73_SET_TEST_PULSE_CONFIGURATION, &xdr_T73TestPulseRequest, header, configuration,
                          result);
}

// The calibrations travel as one record in a single call; there is no stub here that sends them
// for one channel only.
int t73_set_calibration_2(RequestHeader header, const T73Calibrations& calibrations, RPCResult* result,
                          CLIENT* client)
{
    return CallWithRecord(client, T73_SET_CALIBRATION, &xdr_T73CalibrationRequest, header, calibrations, result);
}

// Sends the header alone, so the request record is the header itself and no wrapper is needed.
int t73_save_configuration_2(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, T73_SAVE_CONFIGURATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int t73_zero_encoder_2(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, T73_ZERO_ENCODER, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

// The channel goes out as given, with its sign and without a range check, so a value outside the
// device's channels is not stopped here.
int t73_calibrate_discriminators_2(RequestHeader header, int32_t channel, RPCResult* result, CLIENT* client)
{
    IntRequest request{};
    request.header = header;
    request.value = channel;
    return CallProcedure(client, T73_CALIBRATE_DISCRIMINATORS, &xdr_IntRequest, &request, &xdr_RPCResult, result);
}

// For channel 3 the request holds the caller's header and value 3, and goes out as procedure 8.
// The request has the same form as for the discriminators; only the procedure number tells them
// apart.
int t73_calibrate_hv_2(RequestHeader header, int32_t channel, RPCResult* result, CLIENT* client)
{
    IntRequest request{};
    request.header = header;
    request.value = channel;
    return CallProcedure(client, T73_CALIBRATE_HV, &xdr_IntRequest, &request, &xdr_RPCResult, result);
}

int t73_clear_calibration_2(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, T73_CLEAR_CALIBRATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

// Takes a channel, unlike t73_clear_calibration_2, which sends the header alone.
int t73_clear_overflow_2(RequestHeader header, int32_t channel, RPCResult* result, CLIENT* client)
{
    IntRequest request{};
    request.header = header;
    request.value = channel;
    return CallProcedure(client, T73_CLEAR_OVERFLOW, &xdr_IntRequest, &request, &xdr_RPCResult, result);
}

} // namespace HwLink
