/*
 * Lets the channel factory build V43 channels by board type, and hands the ramped channel base
 * this model's label and wire limits.
 */
#include "boards/V43/V43Channel.h"

#include "system/VRXChannelFactory.h"

namespace HwLink {

namespace {

VRXChannel* CreateV43Channel(const char* name, const char* wire)
{
    return new V43Channel(name, wire);
}

const bool registered = VRXChannelFactory::Register(V43_BOARD, &CreateV43Channel);

} // namespace

V43Channel::V43Channel(const char* name, const char* wire)
    : VRXRampedIOChannel<V43>(name, wire, "V43", VRXWireLimits{8, 8, 1}, 18)
{
    (void)registered;
}

} // namespace HwLink
