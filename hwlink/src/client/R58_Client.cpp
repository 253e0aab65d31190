/*
 * Connects the R58 operations to their RPC stubs: each passes the owning model, the result and a
 * stub to a shared helper, which makes the call.
 */
#include "client/R58_Client.h"

#include "client/NXModelClientCall.h"
#include "client/R58ProgramStubs.h"

namespace HwLink {

R58_Client::R58_Client(INXModelClientOwner* model) : NXModelClient<AbstractR58>(model) {}

R58_Client::~R58_Client() = default;

bool R58_Client::SendInterlockCommand(const InterlockCommand& command, VRX_Return* result)
{
    return ModelCall(model(), result, &r58_send_interlock_command_1, command);
}

bool R58_Client::ClearNVRAM(VRX_Return* result)
{
    return ModelCall(model(), result, &r58_clear_nvram_1);
}

// Needs its own helper because the stub answers an NVRAMBuffer; size 256 travels as the request's
// value 256.
bool R58_Client::ReadNVRAM(uint32_t size, VRX_Return* result)
{
    return ModelReadNVRAM(model(), "HwLink::R58_Client::ReadNVRAM", result, &r58_read_nvram_1, size);
}

} // namespace HwLink
