// Client stubs of the Q99 program: the procedure numbers and one call per
// procedure. Lower than the program's dispatcher, so device clients can use
// them without reaching the device side.
#pragma once

#include <cstdint>

#include "client/ProgramStubs.h"
#include "core/VRXRecords.h"
#include "rpc/Q99Records.h"

struct __rpc_client;

namespace HwLink {

enum Q99Procedure : uint32_t {
    Q99_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    Q99_SET_CONFIGURATION = 2,
    Q99_SAVE_CONFIGURATION = 3,
    Q99_SET_OUTPUT = 4,
    Q99_CALIBRATE = 6,
    Q99_CLEAR_CALIBRATION = 8,
    Q99_SET_CALIBRATION = 9,
    Q99_SEND_INTERLOCK_COMMAND = 10,
    Q99_SET_DOSIMETRY = 11,
    Q99_SET_BEAM_ENABLE = 12,
    Q99_SET_COMPENSATION = 13
};

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success). Records are
// passed by reference: the request copies them.
int q99_set_configuration_1(RequestHeader header, const Q99VariableConfiguration& configuration, RPCResult* result,
                            __rpc_client* client);
int q99_save_configuration_1(RequestHeader header, RPCResult* result, __rpc_client* client);
int q99_set_output_1(RequestHeader header, const Q99Output& output, RPCResult* result, __rpc_client* client);
int q99_calibrate_1(RequestHeader header, int32_t channel, int32_t choice, RPCResult* result, __rpc_client* client);
int q99_clear_calibration_1(RequestHeader header, RPCResult* result, __rpc_client* client);
int q99_set_calibration_1(RequestHeader header, const Q99Calibrations& calibrations, RPCResult* result,
                          __rpc_client* client);
int q99_send_interlock_command_1(RequestHeader header, InterlockCommand command, RPCResult* result, __rpc_client* client);
int q99_set_dosimetry_1(RequestHeader header, const Q99DosimetrySettings& settings, RPCResult* result,
                        __rpc_client* client);
int q99_set_beam_enable_1(RequestHeader header, int32_t enable, RPCResult* result, __rpc_client* client);
int q99_set_compensation_1(RequestHeader header, const Q99Compensation& compensation, RPCResult* result,
                           __rpc_client* client);

} // namespace HwLink
