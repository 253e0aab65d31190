/*
 * Enters the class for played Q77 devices during static initialization and turns the Q77's own
 * operations into simulator commands, or into a fixed result where no command is sent.
 */
#include "sim/Q77_Played.h"

#include "client/Q77ProgramStubs.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = RegisterPlayed<Q77_Played, Q77>(Q77_DEVICE);

// Returns false because nothing was sent, unlike an answered command, which returns true even with
// an error code.
bool notSupported(VRX_Return* result)
{
    result->error = VRX_NOT_SUPPORTED;
    result->type = VRX_NO_DATA_TYPE;
    result->message = "Command not supported.";
    return false;
}

} // namespace

Q77_Played::Q77_Played(Q77* device) : IonChamberPlayed<Q77, AbstractQ77, Q77RecordSet>(device)
{
}

bool Q77_Played::SetMonitorCharge(float charge, VRX_Return* result)
{
    return Command(Q77::SET_MONITOR_CHARGE, "Q77_SetMonitorCharge", charge, result);
}

bool Q77_Played::Calibrate(int channel, VRX_Return* result)
{
    // The simulator reads the channel as one 32-bit word.
    const int32_t word = channel;
    return Command(Q77_CALIBRATE, "Q77_Calibrate", word, result);
}

bool Q77_Played::UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    return notSupported(result);
}

bool Q77_Played::ClearNVRAM(VRX_Return* result)
{
    result->error = VRX_SUCCESS;
    return true;
}

bool Q77_Played::ReadNVRAM(uint32_t size, VRX_Return* result)
{
    return notSupported(result);
}

} // namespace HwLink
