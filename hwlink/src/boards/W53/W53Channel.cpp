/*
 * Turns a wire name into a point of the W53 and moves values between the channel and its board.
 * ResolveDataTypeAndDirection has to run first: it sets the kind, direction and zero-based number
 * that the other methods choose by. Reads are taken from the records the board object keeps, while
 * writes send a command and wait for its result.
 */
#include "boards/W53/W53Channel.h"

#include "system/VRXChannelFactory.h"

#include <cstring>

namespace HwLink {

namespace {

VRXChannel* CreateW53Channel(const char* name, const char* wire)
{
    return new W53Channel(name, wire);
}

const bool registered = VRXChannelFactory::Register(W53_BOARD, &CreateW53Channel);

// Only the exact text "true" counts; a missing attribute, "True" or "1" reads as false.
bool IsTrue(const XMLNode& element, const char* attribute)
{
    const char* text = element.getAttribute(attribute);
    return text && std::strcmp(text, "true") == 0;
}

} // namespace

W53Channel::W53Channel(const char* name, const char* wire) : VRXModelBoardChannel<W53>(name, wire)
{
    (void)registered;
}

void W53Channel::ResolveDataTypeAndDirection()
{
    const char* wire = GetWireName();
    VRXChannelDataDirection direction = VRX_CHANNEL_DIRECTION_NONE;
    // "in" is tried first, so a name holding both words becomes an input.
    if (WireHasWords(wire, "in"))
        direction = VRX_CHANNEL_IN;
    else if (WireHasWords(wire, "out"))
        direction = VRX_CHANNEL_OUT;

    int limit = 0;
    if (WireHasWords(wire, "int_out_reset_encoder")) {
        _kind = ENCODER_RESET;
        limit = int(W53::ENCODERS);
    } else if (WireHasWords(wire, "encoder_in")) {
        _kind = ENCODER_COUNT;
        limit = int(W53::ENCODERS);
    } else if (WireHasWords(wire, "digital")) {
        _kind = DIGITAL;
        limit = int(W53::DIGITAL_POINTS);
    }
    // Wires count from 1 and the hardware from 0, so "digital_in_3" becomes channel 2, which is
    // bit 2 of the input byte. A point of 0 means no usable number.
    const int number = WirePoint(wire, limit);
    if (direction == VRX_CHANNEL_DIRECTION_NONE || number == 0)
        RefuseBoardWire(this, "W53");

    setDataType(_kind == DIGITAL ? VRX_CHANNEL_DIGITAL : VRX_CHANNEL_INTEGER);
    setDataDirection(direction);
    setHardwareChannelNumber(number - 1);
    if (_kind == ENCODER_COUNT && board()) {
        const XMLNode element = GetXMLRepresentation();
        board()->SetPresetEncoderConfiguration(unsigned(number - 1), IsTrue(element, "indexEnable"),
                                               IsTrue(element, "indexInvert"));
    }
}

bool W53Channel::GetNewValueAvailable()
{
    return _kind != ENCODER_RESET && VRXModelBoardChannel<W53>::GetNewValueAvailable();
}

VRXChannel::VRXChannelData W53Channel::GetRawUnits()
{
    VRXChannelData data;
    // On a device error, without a board, or for an encoder reset, no record is read; the
    // new-value flag is cleared all the same.
    if (!CheckDeviceErrorState(&data) && board()) {
        const unsigned n = unsigned(GetHardwareChannelNumber());
        if (_kind == DIGITAL && dataDirection() == VRX_CHANNEL_IN) {
            W53::VRX_DataW53 record;
            board()->GetLatestData(&record);
            FillChannelBit(&data, record.digitalInputs, n);
        } else if (_kind == DIGITAL) {
            W53::VRX_OutputW53 record;
            board()->GetLatestOutput(&record);
            FillChannelBit(&data, record.digitalOutputs, n);
        } else if (_kind == ENCODER_COUNT) {
            W53::VRX_DataW53 record;
            board()->GetLatestData(&record);
            data.type = VRX_CHANNEL_INTEGER;
            data.value.integer = record.encoders[n];
        }
    }
    ClearNewValueAvailable();
    return data;
}

bool W53Channel::SetValue(const VRXChannelData& value)
{
    W53* board = this->board();
    if (!board)
        return false;
    const uint8_t n = uint8_t(GetHardwareChannelNumber());
    VRX_Return result;
    bool done = false;
    // A reset ignores the value, so writing false resets the encoder too. Inputs and encoder
    // counts send nothing and leave done false.
    if (_kind == ENCODER_RESET)
        done = board->ResetEncoder(n, &result);
    else if (_kind == DIGITAL && dataDirection() == VRX_CHANNEL_OUT)
        done = board->SetDigital(n, value.value.digital, &result);
    return done && result.error == VRX_SUCCESS;
}

} // namespace HwLink
