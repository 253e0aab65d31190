// Client stubs of the R58 program: the procedure numbers and one call per
// procedure. Lower than the program's dispatcher, so device clients can use
// them without reaching the device side.
#pragma once

#include <cstdint>

#include "client/ProgramStubs.h"
#include "core/VRXRecords.h"

struct __rpc_client;

namespace HwLink {

enum R58Procedure : uint32_t {
    R58_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE,
    R58_SEND_INTERLOCK_COMMAND = 10,
    R58_CLEAR_NVRAM = 14,
    R58_READ_NVRAM = 15
};

// Client stubs: the request's fields by value (header first), the caller's
// result record (zeroed before, freed by the caller after, in every case),
// the client handle. Each returns the RPC status (0 success).
int r58_send_interlock_command_1(RequestHeader header, InterlockCommand command, RPCResult* result, __rpc_client* client);
int r58_clear_nvram_1(RequestHeader header, RPCResult* result, __rpc_client* client);
int r58_read_nvram_1(RequestHeader header, uint32_t value, NVRAMBuffer* result, __rpc_client* client);

} // namespace HwLink
