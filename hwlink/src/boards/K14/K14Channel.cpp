/*
 * Registers a creator for K14 points with the channel factory during static initialisation;
 * K14Channel itself adds only its model name and channel count to the K-series channel.
 */
#include "boards/K14/K14Channel.h"

#include "system/VRXChannelFactory.h"

namespace HwLink {

namespace {

VRXChannel* CreateK14Channel(const char* name, const char* wire)
{
    return new K14Channel(name, wire);
}

const bool registered = VRXChannelFactory::Register(K14_BOARD, &CreateK14Channel);

} // namespace

K14Channel::K14Channel(const char* name, const char* wire)
    : KSeriesChannel(name, wire, "K14", int(K14::CHANNEL_COUNT))
{
    (void)registered;
}

} // namespace HwLink
