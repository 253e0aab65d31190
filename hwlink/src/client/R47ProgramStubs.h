// Client stubs of the R47 program: the procedure numbers and one call per
// procedure. Lower than the program's dispatcher, so device clients can use
// them without reaching the device side.
#pragma once

#include <cstdint>

#include "client/ProgramStubs.h"
#include "core/VRXRecords.h"

struct __rpc_client;

namespace HwLink {

enum R47Procedure : uint32_t {
    R47_INTERFACE_VERSION = MODEL_INTERFACE_VERSION_PROCEDURE
};

} // namespace HwLink
