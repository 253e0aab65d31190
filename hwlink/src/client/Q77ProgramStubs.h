// Client stubs of the Q77 program: the procedure numbers and one call per
// procedure. Lower than the program's dispatcher, so device clients can use
// them without reaching the device side.
#pragma once

#include <cstdint>

#include "client/ProgramStubs.h"
#include "core/VRXRecords.h"
#include "rpc/Q77Records.h"

struct __rpc_client;

namespace HwLink {

enum Q77Procedure : uint32_t {
    Q77_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    Q77_SET_CONFIGURATION = 2,
    Q77_SAVE_CONFIGURATION = 3,
    Q77_SET_OUTPUT = 4,
    Q77_SET_MONITOR_CHARGE = 5,
    Q77_CALIBRATE = 6,
    Q77_CLEAR_CALIBRATION = 8,
    Q77_SET_CALIBRATION = 9,
    Q77_SEND_INTERLOCK_COMMAND = 10,
    Q77_SET_DOSIMETRY = 11,
    Q77_SET_BEAM_ENABLE = 12,
    Q77_SET_COMPENSATION = 13,
    Q77_CLEAR_NVRAM = 14,
    Q77_READ_NVRAM = 15
};

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success). Records are
// passed by reference: the request copies them.
int q77_set_configuration_3(RequestHeader header, const Q77VariableConfiguration& configuration, RPCResult* result,
                            __rpc_client* client);
int q77_save_configuration_3(RequestHeader header, RPCResult* result, __rpc_client* client);
int q77_set_output_3(RequestHeader header, const Q77Output& output, RPCResult* result, __rpc_client* client);
int q77_set_monitor_charge_3(RequestHeader header, float value, RPCResult* result, __rpc_client* client);
int q77_calibrate_3(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);
int q77_clear_calibration_3(RequestHeader header, RPCResult* result, __rpc_client* client);
int q77_set_calibration_3(RequestHeader header, const Q77Calibrations& calibrations, RPCResult* result,
                          __rpc_client* client);
int q77_send_interlock_command_3(RequestHeader header, InterlockCommand command, RPCResult* result, __rpc_client* client);
int q77_set_dosimetry_3(RequestHeader header, const Q77DosimetrySettings& settings, RPCResult* result,
                        __rpc_client* client);
int q77_set_beam_enable_3(RequestHeader header, int32_t enable, RPCResult* result, __rpc_client* client);
int q77_set_compensation_3(RequestHeader header, const Q77Compensation& compensation, RPCResult* result,
                           __rpc_client* client);
int q77_clear_nvram_3(RequestHeader header, RPCResult* result, __rpc_client* client);
int q77_read_nvram_3(RequestHeader header, uint32_t value, NVRAMBuffer* result, __rpc_client* client);

} // namespace HwLink
