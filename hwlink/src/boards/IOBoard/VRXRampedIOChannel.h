// The channels of the V17 and V43 boards, which read and write alike: the
// data record's digital inputs at one byte and analog inputs from byte 20,
// the output record's digital outputs in byte 0 and analog outputs from
// byte 1. Writing uses the board's synchronous commands (an analog write
// also stops a ramp of that output).
#pragma once

#include "boards/VRXModelBoardChannel.h"

namespace HwLink {

template <class Board>
class VRXRampedIOChannel : public VRXModelBoardChannel<Board> {
public:
    VRXRampedIOChannel(const char* name, const char* wire, const char* model,
                       const VRXWireLimits& limits, uint32_t digitalInputByte)
        : VRXModelBoardChannel<Board>(name, wire), _model(model), _limits(limits),
          _digitalInputByte(digitalInputByte)
    {
    }

    void ResolveDataTypeAndDirection() override { ResolveBoardWire(this, _model, _limits); }

    VRXChannel::VRXChannelData GetRawUnits() override
    {
        VRXChannel::VRXChannelData data;
        Board* board = this->board();
        if (!this->CheckDeviceErrorState(&data) && board) {
            const unsigned n = unsigned(this->point() - 1);
            const bool digital = this->dataType() == VRX_CHANNEL_DIGITAL;
            const bool analog = this->dataType() == VRX_CHANNEL_ANALOG;
            if (this->dataDirection() == VRX_CHANNEL_IN) {
                typename Board::DataRecord record;
                board->GetLatestData(&record);
                const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
                if (digital)
                    FillChannelBit(&data, bytes[_digitalInputByte], n);
                else if (analog)
                    FillChannelFloat(&data, bytes + 20 + 4 * n);
            } else {
                typename Board::OutputRecord record;
                board->GetLatestOutput(&record);
                const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
                if (digital)
                    FillChannelBit(&data, bytes[0], n);
                else if (analog)
                    FillChannelFloat(&data, bytes + 1 + 4 * n);
            }
        }
        this->ClearNewValueAvailable();
        return data;
    }

    bool SetValue(const VRXChannel::VRXChannelData& value) override
    {
        Board* board = this->board();
        if (!board || this->dataDirection() != VRX_CHANNEL_OUT)
            return false;
        const uint8_t output = uint8_t(this->point() - 1);
        VRX_Return result;
        bool done = false;
        if (this->dataType() == VRX_CHANNEL_DIGITAL)
            done = board->SetDigital(output, value.value.bytes[0], &result);
        else if (this->dataType() == VRX_CHANNEL_ANALOG)
            done = board->SetAnalog(output, value.value.analog, &result);
        return done && result.error == VRX_SUCCESS;
    }

private:
    const char* const _model;
    const VRXWireLimits _limits;
    const uint32_t _digitalInputByte;
};

} // namespace HwLink
