/*
 * Maps a channel's wire name to one of three board settings or to a measured value.
 * ResolveDataTypeAndDirection fixes the kind that GetRawUnits and SetValue later switch on. The
 * values read come from the board's latest records, whereas a write waits for the board's reply to
 * each command it sends.
 */
#include "boards/KSeries/KSeriesChannel.h"

#include <cmath>
#include <cstring>

namespace HwLink {

KSeriesChannel::KSeriesChannel(const char* name, const char* wire, const char* model, int channels)
    : VRXModelBoardChannel<KSeriesBoard>(name, wire), _model(model), _channels(channels)
{
}

void KSeriesChannel::ResolveDataTypeAndDirection()
{
    static const struct {
        const char* wire;
        Kind kind;
    } settings[] = {{"analog_out_range", RANGE}, {"analog_out_period", PERIOD}, {"analog_out_bias", BIAS}};
    for (const auto& setting : settings) {
        if (std::strcmp(GetWireName(), setting.wire) == 0) {
            _kind = setting.kind;
            setDataType(VRX_CHANNEL_ANALOG);
            setDataDirection(VRX_CHANNEL_OUT);
            return;
        }
    }
    // Set explicitly so that resolving again after a setting wire does not keep the old kind.
    _kind = VALUE;
    ResolveBoardWire(this, _model, VRXWireLimits{_channels, 0, 0});
}

VRXChannel::VRXChannelData KSeriesChannel::GetRawUnits()
{
    VRXChannelData data;
    KSeriesBoard* board = this->board();
    if (!CheckDeviceErrorState(&data) && board) {
        const KSeriesBoard::OutputSettings settings = board->GetOutputSettings();
        bool filled = true;
        float value = 0.0f;
        switch (_kind) {
        case RANGE:
            value = float(settings.rangeIndex);
            break;
        case PERIOD:
            value = settings.integrationPeriod;
            break;
        case BIAS:
            value = float(settings.externalBias);
            break;
        case VALUE:
            // Only an input point has a measured value; for another direction the data is returned
            // without one.
            filled = dataDirection() == VRX_CHANNEL_IN;
            if (filled)
                value = board->ChannelValue(unsigned(GetHardwareChannelNumber()));
            break;
        }
        if (filled) {
            data.type = VRX_CHANNEL_ANALOG;
            data.value.analog = value;
        }
    }
    // Reached on every path, also when the device is in error or there is no board.
    ClearNewValueAvailable();
    return data;
}

bool KSeriesChannel::SetValue(const VRXChannelData& value)
{
    KSeriesBoard* board = this->board();
    if (!board || _kind == VALUE)
        return false;
    const float v = value.value.analog;
    VRX_Return result;
    // Each step only after the one before was taken: a refused setting is
    // not reported as written.
    auto taken = [&result](bool answered) { return answered && result.error == VRX_SUCCESS; };
    switch (_kind) {
    case RANGE:
        // The cast drops the fraction, so the open limits accept whatever truncates into a byte:
        // 255.9 is sent as 255 and -0.5 as 0. The negated form also refuses NaN, for which both
        // comparisons are false.
        if (!(v > -1.0f && v < 256.0f))
            return false;
        return taken(board->SetRange(uint8_t(v), &result)) && taken(board->Initiate(0u, &result));
    case PERIOD:
        if (std::isnan(v))
            return false;
        return taken(board->SetPeriod(v, &result)) && taken(board->Initiate(0u, &result));
    case BIAS:
        // Same form as for the range: 32767.5 is sent as 32767, while 32768 is refused before the
        // password goes out.
        if (!(v > -32769.0f && v < 32768.0f))
            return false;
        return taken(board->SetPassword(board->writeUnlockValue(), &result))
               && taken(board->SetBias(int16_t(v), &result));
    case VALUE:
        break;
    }
    return false;
}

} // namespace HwLink
