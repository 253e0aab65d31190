/*
 * Makes K88 points available by registering their creator at static initialisation; the
 * constructor gives the K-series channel its model name and a limit of 32.
 */
#include "boards/K88/K88Channel.h"

#include "system/VRXChannelFactory.h"

namespace HwLink {

namespace {

VRXChannel* CreateK88Channel(const char* name, const char* wire)
{
    return new K88Channel(name, wire);
}

const bool registered = VRXChannelFactory::Register(K88_BOARD, &CreateK88Channel);

} // namespace

K88Channel::K88Channel(const char* name, const char* wire)
    : KSeriesChannel(name, wire, "K88", int(K88::CHANNEL_COUNT))
{
    (void)registered;
}

} // namespace HwLink
