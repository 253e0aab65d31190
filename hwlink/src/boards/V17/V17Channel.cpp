/*
 * Makes V17 channels known to the channel factory during static initialisation, and hands the
 * ramped channel base this model's label and wire limits.
 */
#include "boards/V17/V17Channel.h"

#include "system/VRXChannelFactory.h"

namespace HwLink {

namespace {

VRXChannel* CreateV17Channel(const char* name, const char* wire)
{
    return new V17Channel(name, wire);
}

const bool registered = VRXChannelFactory::Register(V17_BOARD, &CreateV17Channel);

} // namespace

V17Channel::V17Channel(const char* name, const char* wire)
    : VRXRampedIOChannel<V17>(name, wire, "V17", VRXWireLimits{2, 4, 1}, 17)
{
    (void)registered;
}

} // namespace HwLink
