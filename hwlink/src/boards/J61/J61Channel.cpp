/*
 * Gives a named point read access to one of the two J61 values. The factory creates the channel,
 * the wire text settles its point and direction, and each read copies the kept data record by type
 * number. Outputs never reach that copy.
 */
#include "boards/J61/J61Channel.h"

#include "system/VRXChannelFactory.h"

namespace HwLink {

namespace {

static_assert(sizeof(J61Channel::DataView) == 26, "the J61 data record has 26 bytes");

VRXChannel* CreateJ61Channel(const char* name, const char* wire)
{
    return new J61Channel(name, wire);
}

const bool registered = VRXChannelFactory::Register(J61_BOARD, &CreateJ61Channel);

} // namespace

J61Channel::J61Channel(const char* name, const char* wire)
    : VRXModelBoardChannel<VRXBoardModel>(name, wire)
{
    (void)registered;
}

void J61Channel::ResolveDataTypeAndDirection()
{
    ResolveBoardWire(this, "J61", VRXWireLimits{2, 0, 0});
}

VRXChannel::VRXChannelData J61Channel::GetRawUnits()
{
    VRXChannelData data;
    DataView record;
    if (!CheckDeviceErrorState(&data) && board() && dataDirection() == VRX_CHANNEL_IN
        && board()->CopyRecord(DATA_TYPE, &record, sizeof record)) {
        data.type = VRX_CHANNEL_ANALOG;
        // Point 2 takes index 1, the float at byte 18 + 4 = 22 of the record.
        data.value.analog = record.analogInputs[point() - 1];
    }
    ClearNewValueAvailable();
    return data;
}

} // namespace HwLink
