/*
 * Registers R58_Played for R58_DEVICE during static initialisation; the interlock command is
 * passed on through Command, while the two NVRAM calls are answered on the spot and send nothing.
 */
#include "sim/R58_Played.h"

#include "nx/R58/R58.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = RegisterPlayed<R58_Played, R58>(R58_DEVICE);

} // namespace

R58_Played::R58_Played(R58* device) : NXModelPlayed<AbstractR58>(device)
{
}

bool R58_Played::SendInterlockCommand(const InterlockCommand& command, VRX_Return* result)
{
    return Command(R58::SEND_INTERLOCK_COMMAND, "R58_SendInterlockCommand", command, result);
}

bool R58_Played::ClearNVRAM(VRX_Return* result)
{
    result->error = VRX_SUCCESS;
    return true;
}

// size is ignored and result->data stays untouched; result must not be null.
bool R58_Played::ReadNVRAM(uint32_t size, VRX_Return* result)
{
    result->error = VRX_NOT_SUPPORTED;
    result->type = VRX_NO_DATA_TYPE;
    result->message = "Command not supported.";
    return false;
}

} // namespace HwLink
