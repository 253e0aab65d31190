/*
 * Builds and sends the Q99 requests, each led by the request header, and decodes every reply into
 * an RPCResult. Q99 shares program number 20000004 with Q77 and differs by version, yet no stub
 * names either one: both are fixed in the client handle. The handle must therefore be bound to
 * version 1, because equal procedure numbers can carry different arguments. Procedure 6, for
 * instance, takes a channel and a choice here but only a channel for Q77.
 */
#include "client/Q99ProgramStubs.h"

#include <rpc/rpc.h>

#include "client/ModelRequestCall.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

int q99_set_configuration_1(RequestHeader header, const Q99VariableConfiguration& configuration, RPCResult* result,
                            CLIENT* client)
{
    // CallWithRecord deduces the record type from both the XDR routine and the configuration, so a
    // mismatched pair fails to compile.
    return CallWithRecord(client, Q99_SET_CONFIGURATION, &xdr_Q99ConfigurationRequest, header, configuration, result);
}

int q99_set_output_1(RequestHeader header, const Q99Output& output, RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, Q99_SET_OUTPUT, &xdr_Q99OutputRequest, header, output, result);
}

int q99_set_calibration_1(RequestHeader header, const Q99Calibrations& calibrations, RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, Q99_SET_CALIBRATION, &xdr_Q99CalibrationRequest, header, calibrations, result);
}

int q99_set_dosimetry_1(RequestHeader header, const Q99DosimetrySettings& settings, RPCResult* result,
                        CLIENT* client)
{
    // Dosimetry needs its own helper because its request names the field settings, not record.
    return CallWithDosimetry<Q99DosimetrySettings, xdr_Q99DosimetrySettings>(client, Q99_SET_DOSIMETRY, header,
                                                                           settings, result);
}

int q99_set_compensation_1(RequestHeader header, const Q99Compensation& compensation, RPCResult* result,
                           CLIENT* client)
{
    return CallWithRecord(client, Q99_SET_COMPENSATION, &xdr_Q99CompensationRequest, header, compensation, result);
}

int q99_save_configuration_1(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, Q99_SAVE_CONFIGURATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int q99_calibrate_1(RequestHeader header, int32_t channel, int32_t choice, RPCResult* result, CLIENT* client)
{
    ChannelEnumRequest request{};
    request.header = header;
    request.channel = channel;
    // The choice is the numeric value of the Q99Capacitor given to Q99_Client::Calibrate; it is
    // not checked against the enum.
    request.choice = choice;
    return CallProcedure(client, Q99_CALIBRATE, &xdr_ChannelEnumRequest, &request, &xdr_RPCResult, result);
}

int q99_clear_calibration_1(RequestHeader header, RPCResult* result, CLIENT* client)
{
    // With no arguments besides the header, no request struct is needed and the header is encoded
    // directly.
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
    // Expected to be 1 or 0 already, as Q99_Client::SetBeamEnable passes it.
    request.value = enable;
    return CallProcedure(client, Q99_SET_BEAM_ENABLE, &xdr_BoolRequest, &request, &xdr_RPCResult, result);
}

} // namespace HwLink
