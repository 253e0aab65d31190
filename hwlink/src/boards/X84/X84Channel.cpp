/*
 * Makes channels for X84 points, with the board's relay count as the limit for every kind of point
 * its wires can name.
 */
#include "boards/X84/X84Channel.h"

#include "system/VRXChannelFactory.h"

namespace HwLink {

namespace {

VRXChannel* CreateX84Channel(const char* name, const char* wire)
{
    return new X84Channel(name, wire);
}

const bool registered = VRXChannelFactory::Register(X84_BOARD, &CreateX84Channel);

} // namespace

X84Channel::X84Channel(const char* name, const char* wire) : VRXModelBoardChannel<X84>(name, wire)
{
    (void)registered;
}

void X84Channel::ResolveDataTypeAndDirection()
{
    const int points = int(X84::CHANNEL_COUNT);
    ResolveBoardWire(this, "X84", VRXWireLimits{points, points, points});
}

VRXChannel::VRXChannelData X84Channel::GetRawUnits()
{
    VRXChannelData data;
    // Only the type is filled in; the value stays as constructed. A channel whose direction was
    // never resolved does not even get the type.
    if (!CheckDeviceErrorState(&data) && board()
        && (dataDirection() == VRX_CHANNEL_IN || dataDirection() == VRX_CHANNEL_OUT))
        data.type = dataType();
    ClearNewValueAvailable();
    return data;
}

} // namespace HwLink
