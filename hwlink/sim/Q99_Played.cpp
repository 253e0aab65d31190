/*
 * Enters the class for played Q99 devices during static initialization and sends their calibration
 * command.
 */
#include "sim/Q99_Played.h"

#include "client/Q99ProgramStubs.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = RegisterPlayed<Q99_Played, Q99>(Q99_DEVICE);

} // namespace

Q99_Played::Q99_Played(Q99* device) : IonChamberPlayed<Q99, AbstractQ99, Q99RecordSet>(device)
{
}

bool Q99_Played::Calibrate(int channel, Q99Capacitor capacitor, VRX_Return* result)
{
    // The simulator reads the channel first and the capacitor second, 8 bytes together.
    const int32_t words[2] = {int32_t(channel), int32_t(capacitor)};
    return Command(Q99_CALIBRATE, "Q99_Calibrate", words, result);
}

} // namespace HwLink
