/*
 * Compares a channel's reading in user units with a strict upper or lower limit, and passes the
 * verdict through the inherited grace timer when that is enabled.
 */
#include "interlock/VRXAnalogInterlock.h"

#include "system/VRXChannel.h"

#include <limits>

namespace HwLink {

namespace {

float UserValue(const VRXChannelData& data)
{
    switch (data.type) {
    case VRX_CHANNEL_ANALOG:
        return data.value.analog;
    case VRX_CHANNEL_INTEGER:
        return static_cast<float>(data.value.integer);
    case VRX_CHANNEL_DIGITAL:
        return data.value.bytes[0] != 0 ? 1.0f : 0.0f;
    default:
        return std::numeric_limits<float>::quiet_NaN();
    }
}

} // namespace

// Starts as an upper limit of 0, so only negative readings are safe until SetThreshold changes it.
VRXAnalogInterlock::VRXAnalogInterlock(VRXChannel* channel)
    : VRXAnalogInterlock(true, 0.0f, channel)
{
}

VRXAnalogInterlock::VRXAnalogInterlock(bool below, float threshold, VRXChannel* channel)
    : VRXInterlock(channel), _below(below), _threshold(threshold)
{
}

VRXAnalogInterlock::~VRXAnalogInterlock() = default;

void VRXAnalogInterlock::SetThreshold(bool below, float threshold)
{
    _below = below;
    _threshold = threshold;
}

bool VRXAnalogInterlock::Safe()
{
    bool safe = true;
    // Inactive counts as safe but still feeds an enabled timer, which clears an earlier trip. A
    // missing channel returns false at once, without any grace time.
    if (_active) {
        if (!_channel)
            return false;
        const float value = UserValue(_channel->GetUserUnits());
        // Both comparisons are false for NaN, so NaN is unsafe either way.
        safe = _channel->GetDeviceHealth() && (_below ? value < _threshold : value > _threshold);
    }
    return _timerEnabled ? ProcessInterlockState(safe) : safe;
}

} // namespace HwLink
