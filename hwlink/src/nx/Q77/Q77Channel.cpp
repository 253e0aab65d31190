/*
 * Passes the Q77 text to the shared channel class and creates instances for callers.
 */
#include "nx/Q77/Q77Channel.h"

namespace HwLink {

Q77Channel::Q77Channel(const char* name, const char* wire) : IonChamberChannel(name, wire, "Q77", true) {}

VRXChannel* Q77Channel::Create(const char* name, const char* wire)
{
    return new Q77Channel(name, wire);
}

} // namespace HwLink
