/*
 * Packs the typed arguments of each Q77 procedure into one request that starts with the request
 * header, then sends it through CallProcedure with the matching XDR routines. Whole records go
 * through CallWithRecord or CallWithDosimetry, single values fill a small request on the stack,
 * and procedures without arguments encode the header alone. The returned status covers only the
 * exchange itself; what the device answered is in the result record. Procedure number, argument
 * routine and reply routine must agree with each other, since the numbers are not tied to the
 * types by the compiler.
 */
#include "client/Q77ProgramStubs.h"

#include <rpc/rpc.h>

#include "client/ModelRequestCall.h"
#include "rpc/VRXXdr.h"

namespace HwLink {

int q77_set_configuration_3(RequestHeader header, const Q77VariableConfiguration& configuration, RPCResult* result,
                            CLIENT* client)
{
    return CallWithRecord(client, Q77_SET_CONFIGURATION, &xdr_Q77ConfigurationRequest, header, configuration, result);
}

int q77_set_output_3(RequestHeader header, const Q77Output& output, RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, Q77_SET_OUTPUT, &xdr_Q77OutputRequest, header, output, result);
}

int q77_set_calibration_3(RequestHeader header, const Q77Calibrations& calibrations, RPCResult* result, CLIENT* client)
{
    return CallWithRecord(client, Q77_SET_CALIBRATION, &xdr_Q77CalibrationRequest, header, calibrations, result);
}

int q77_set_dosimetry_3(RequestHeader header, const Q77DosimetrySettings& settings, RPCResult* result,
                        CLIENT* client)
{
    // The XDR routine is a template argument that cannot be deduced from the call, so both
    // arguments are spelled out. A routine for another settings type would not compile.
    return CallWithDosimetry<Q77DosimetrySettings, xdr_Q77DosimetrySettings>(client, Q77_SET_DOSIMETRY, header,
                                                                           settings, result);
}

int q77_set_compensation_3(RequestHeader header, const Q77Compensation& compensation, RPCResult* result,
                           CLIENT* client)
{
    return CallWithRecord(client, Q77_SET_COMPENSATION, &xdr_Q77CompensationRequest, header, compensation, result);
}

int q77_save_configuration_3(RequestHeader header, RPCResult* result, CLIENT* client)
{
    // The header is this function's own copy, and taking its address is fine because the call
    // returns only after the exchange has ended.
    return CallProcedure(client, Q77_SAVE_CONFIGURATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int q77_set_monitor_charge_3(RequestHeader header, float value, RPCResult* result, CLIENT* client)
{
    FloatRequest request{};
    request.header = header;
    // The value is passed on as given, with no range check or scaling.
    request.value = value;
    return CallProcedure(client, Q77_SET_MONITOR_CHARGE, &xdr_FloatRequest, &request, &xdr_RPCResult, result);
}

int q77_calibrate_3(RequestHeader header, int32_t channel, RPCResult* result, CLIENT* client)
{
    IntRequest request{};
    request.header = header;
    // The channel travels in the generic value field of IntRequest, signed and unchecked.
    request.value = channel;
    return CallProcedure(client, Q77_CALIBRATE, &xdr_IntRequest, &request, &xdr_RPCResult, result);
}

int q77_clear_calibration_3(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, Q77_CLEAR_CALIBRATION, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int q77_send_interlock_command_3(RequestHeader header, InterlockCommand command, RPCResult* result, CLIENT* client)
{
    InterlockRequest request{};
    request.header = header;
    request.command = command;
    return CallProcedure(client, Q77_SEND_INTERLOCK_COMMAND, &xdr_InterlockRequest, &request, &xdr_RPCResult, result);
}

int q77_set_beam_enable_3(RequestHeader header, int32_t enable, RPCResult* result, CLIENT* client)
{
    BoolRequest request{};
    request.header = header;
    // Copied without normalising; Q77_Client::SetBeamEnable has already reduced the flag to 1 or
    // 0.
    request.value = enable;
    return CallProcedure(client, Q77_SET_BEAM_ENABLE, &xdr_BoolRequest, &request, &xdr_RPCResult, result);
}

int q77_clear_nvram_3(RequestHeader header, RPCResult* result, CLIENT* client)
{
    return CallProcedure(client, Q77_CLEAR_NVRAM, &xdr_RequestHeader, &header, &xdr_RPCResult, result);
}

int q77_read_nvram_3(RequestHeader header, uint32_t value, NVRAMBuffer* result, CLIENT* client)
{
    UnsignedRequest request{};
    request.header = header;
    request.value = value;
    // The one stub here whose reply is not an RPCResult, so it brings no code or text from the
    // device. ModelReadNVRAM therefore derives the outcome from the buffer itself, for example
    // -401 when it is empty.
    return CallProcedure(client, Q77_READ_NVRAM, &xdr_UnsignedRequest, &request, &xdr_NVRAMBuffer, result);
}

} // namespace HwLink
