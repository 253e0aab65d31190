/*
 * Ties a named point to a J31 board. The factory creates the channel by board type, and the wire
 * text settles its kind, direction and point, which decide what reads and writes do. Reads take
 * the board's latest data record, while a write succeeds only when the board's result is success.
 */
#include "boards/J31/J31Channel.h"

#include "system/VRXChannelFactory.h"

namespace HwLink {

namespace {

// The data record's analog inputs 1 to 6.
constexpr uint32_t kAnalogInputs = 36;
constexpr int kReadableInputs = 6;

VRXChannel* CreateJ31Channel(const char* name, const char* wire)
{
    return new J31Channel(name, wire);
}

const bool registered = VRXChannelFactory::Register(J31_BOARD, &CreateJ31Channel);

} // namespace

J31Channel::J31Channel(const char* name, const char* wire) : VRXModelBoardChannel<J31>(name, wire)
{
    (void)registered;
}

void J31Channel::ResolveDataTypeAndDirection()
{
    ResolveBoardWire(this, "J31", VRXWireLimits{8, 8, 1});
}

VRXChannel::VRXChannelData J31Channel::GetRawUnits()
{
    VRXChannelData data;
    if (!CheckDeviceErrorState(&data) && board() && dataType() != VRX_CHANNEL_INTEGER) {
        // Set before the value, so a digital point, an output or analog input 7 or 8 still reports
        // its kind.
        data.type = dataType();
        if (dataType() == VRX_CHANNEL_ANALOG && dataDirection() == VRX_CHANNEL_IN
            && point() <= kReadableInputs) {
            J31::VRX_DataJ31 record;
            board()->GetLatestData(&record);
            // Points count from 1 and floats are 4 bytes apart: point 3 is read at byte 36 + 4 * 2
            // = 44.
            FillChannelFloat(&data, reinterpret_cast<const uint8_t*>(&record) + kAnalogInputs
                                        + 4 * unsigned(point() - 1));
        }
    }
    ClearNewValueAvailable();
    return data;
}

bool J31Channel::SetValue(const VRXChannelData& value)
{
    if (!board() || dataType() != VRX_CHANNEL_ANALOG || dataDirection() != VRX_CHANNEL_OUT)
        return false;
    VRX_Return result;
    return board()->SetAnalog(uint8_t(point() - 1), value.value.analog, &result)
           && result.error == VRX_SUCCESS;
}

} // namespace HwLink
