// Client stubs of the K27 program: the procedure numbers and one call per
// procedure. Lower than the program's dispatcher, so device clients can use
// them without reaching the device side.
#pragma once

#include <cstdint>

#include "client/ProgramStubs.h"
#include "core/VRXRecords.h"
#include "rpc/K27Records.h"

struct __rpc_client;

namespace HwLink {

enum K27Procedure : uint32_t {
    K27_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    K27_SET_CONFIGURATION = 2,
    K27_SAVE_CONFIGURATION = 3,
    K27_SET_OUTPUT = 4,
    K27_CALIBRATE = 6,
    K27_CLEAR_CALIBRATION = 8,
    K27_SET_CALIBRATION = 9,
    K27_SET_COMPENSATION = 10,
    K27_ENABLE_PID = 11,
    K27_SET_PID_PARAMETERS = 12
};

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int k27_set_configuration_1(RequestHeader header, const K27VariableConfiguration& configuration, RPCResult* result,
                             __rpc_client* client);
int k27_save_configuration_1(RequestHeader header, RPCResult* result, __rpc_client* client);
int k27_set_output_1(RequestHeader header, const K27Output& output, RPCResult* result, __rpc_client* client);
int k27_calibrate_1(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);
int k27_clear_calibration_1(RequestHeader header, RPCResult* result, __rpc_client* client);
int k27_set_calibration_1(RequestHeader header, const K27Calibrations& calibrations, RPCResult* result,
                          __rpc_client* client);
int k27_set_compensation_1(RequestHeader header, const K27Compensations& compensations, RPCResult* result,
                           __rpc_client* client);
int k27_enable_pid_1(RequestHeader header, const K27PidArgs& args, RPCResult* result, __rpc_client* client);
int k27_set_pid_parameters_1(RequestHeader header, const K27PidSetup& setup, RPCResult* result,
                             __rpc_client* client);

} // namespace HwLink
