// Client stubs of the T73 program: the procedure numbers and one call per
// procedure. Lower than the program's dispatcher, so device clients can use
// them without reaching the device side.
#pragma once

#include <cstdint>

#include "client/ProgramStubs.h"
#include "core/VRXRecords.h"
#include "rpc/T73Records.h"

struct __rpc_client;

namespace HwLink {

enum T73Procedure : uint32_t {
    T73_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    T73_SET_CONFIGURATION = 2,
    T73_SAVE_CONFIGURATION = 3,
    T73_SET_ENCODER_CONFIGURATION = 4,
    T73_SET_TEST_PULSE_CONFIGURATION = 5,
    T73_ZERO_ENCODER = 6,
    T73_CALIBRATE_DISCRIMINATORS = 7,
    T73_CALIBRATE_HV = 8,
    T73_SET_CALIBRATION = 9,
    T73_CLEAR_CALIBRATION = 10,
    T73_CLEAR_OVERFLOW = 11
};

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int t73_set_configuration_2(RequestHeader header, const T73VariableConfiguration& configuration, RPCResult* result,
                            __rpc_client* client);
int t73_save_configuration_2(RequestHeader header, RPCResult* result, __rpc_client* client);
int t73_set_encoder_configuration_2(RequestHeader header, const T73EncoderConfiguration& configuration,
                                    RPCResult* result, __rpc_client* client);
int t73_set_test_pulse_configuration_2(RequestHeader header, const T73TestPulseConfiguration& configuration,
                                       RPCResult* result, __rpc_client* client);
int t73_zero_encoder_2(RequestHeader header, RPCResult* result, __rpc_client* client);
int t73_calibrate_discriminators_2(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);
int t73_calibrate_hv_2(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);
int t73_set_calibration_2(RequestHeader header, const T73Calibrations& calibrations, RPCResult* result,
                          __rpc_client* client);
int t73_clear_calibration_2(RequestHeader header, RPCResult* result, __rpc_client* client);
int t73_clear_overflow_2(RequestHeader header, int32_t channel, RPCResult* result, __rpc_client* client);

} // namespace HwLink
