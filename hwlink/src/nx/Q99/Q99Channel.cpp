/*
 * Passes the Q99 text to the shared channel class and creates instances for callers.
 */
#include "nx/Q99/Q99Channel.h"

namespace HwLink {

Q99Channel::Q99Channel(const char* name, const char* wire) : IonChamberChannel(name, wire, "Q99", false) {}

VRXChannel* Q99Channel::Create(const char* name, const char* wire)
{
    return new Q99Channel(name, wire);
}

} // namespace HwLink
