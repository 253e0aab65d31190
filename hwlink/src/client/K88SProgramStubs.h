// Client stubs of the K88S program: the procedure numbers and one call per
// procedure. Lower than the program's dispatcher, so device clients can use
// them without reaching the device side.
#pragma once

#include <cstdint>

#include "client/ProgramStubs.h"
#include "core/VRXRecords.h"
#include "rpc/K88SRecords.h"

struct __rpc_client;

namespace HwLink {

enum K88SProcedure : uint32_t {
    K88S_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    K88S_SET_CONFIGURATION = 2,
    K88S_SAVE_CONFIGURATION = 3,
    K88S_SET_ENCODER_CONFIGURATION = 4,
    K88S_SET_OUTPUT_WAVEFORM = 5,
    K88S_CALIBRATE = 6,
    K88S_CLEAR_CALIBRATION = 8,
    K88S_ZERO_ENCODER = 9,
    K88S_SET_CALIBRATION = 10,
    K88S_SET_OUTPUT = 11,
    K88S_SET_COMPENSATION = 12
};

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success). A model
// record is taken by reference and copied into the request.
int k88s_set_configuration_4(RequestHeader header, const K88SVariableConfiguration& configuration, RPCResult* result,
                             __rpc_client* client);
int k88s_save_configuration_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int k88s_set_encoder_configuration_4(RequestHeader header, const K88SEncoderConfiguration& configuration,
                                     RPCResult* result, __rpc_client* client);
int k88s_set_output_waveform_4(RequestHeader header, const K88SAnalogOutputWaveform& waveform, RPCResult* result,
                               __rpc_client* client);
int k88s_calibrate_4(RequestHeader header, int32_t channel, int32_t choice, RPCResult* result, __rpc_client* client);
int k88s_clear_calibration_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int k88s_zero_encoder_4(RequestHeader header, RPCResult* result, __rpc_client* client);
int k88s_set_calibration_4(RequestHeader header, const K88SCalibrations& calibrations, RPCResult* result,
                           __rpc_client* client);
int k88s_set_output_4(RequestHeader header, const K88SOutput& output, RPCResult* result, __rpc_client* client);
int k88s_set_compensation_4(RequestHeader header, const K88SCompensation& compensation, RPCResult* result,
                            __rpc_client* client);

} // namespace HwLink
