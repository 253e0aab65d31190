#include "interlock/VRXInterlock.h"

#include "system/VRXChannel.h"
#include "core/VRXTimer.h"

#include <cstring>

namespace HwLink {

namespace {

// The raw value as the board reports it: the first word of the value area.
// A text (the error marker) is no reading at all.
bool RawReading(const VRXChannelData& value, bool* nonZero)
{
    switch (value.type) {
    case VRX_CHANNEL_TEXT:
        return false;
    case VRX_CHANNEL_ANALOG:
        *nonZero = value.value.analog != 0.0f;
        return true;
    default: {
        uint32_t word = 0;
        std::memcpy(&word, value.value.bytes, sizeof(word));
        *nonZero = word != 0;
        return true;
    }
    }
}

} // namespace

VRXInterlock::VRXInterlock() : VRXInterlock(true, nullptr) {}

VRXInterlock::VRXInterlock(VRXChannel* channel) : VRXInterlock(true, channel) {}

VRXInterlock::VRXInterlock(bool safeLevel, VRXChannel* channel)
    : _channel(channel), _safeLevel(safeLevel), _timer(new VRXTimer(DEFAULT_GRACE_MS))
{
}

VRXInterlock::VRXInterlock(const VRXInterlock& other)
    : _channel(other._channel),
      _active(other._active),
      _safeLevel(other._safeLevel),
      _timer(new VRXTimer(*other._timer)),
      _timerState(other._timerState),
      _timerEnabled(other._timerEnabled),
      _xml(other._xml.deepCopy()),
      _unsafeMs(other._unsafeMs),
      _lastPollMs(other._lastPollMs),
      _lastPollSafe(other._lastPollSafe)
{
}

VRXInterlock& VRXInterlock::operator=(const VRXInterlock& other)
{
    if (this == &other)
        return *this;
    _channel = other._channel;
    _active = other._active;
    _safeLevel = other._safeLevel;
    *_timer = *other._timer;
    _timerState = other._timerState;
    _timerEnabled = other._timerEnabled;
    _xml = other._xml.deepCopy();
    _unsafeMs = other._unsafeMs;
    _lastPollMs = other._lastPollMs;
    _lastPollSafe = other._lastPollSafe;
    return *this;
}

VRXInterlock::~VRXInterlock()
{
    delete _timer;
}

bool VRXInterlock::Safe()
{
    if (!_active)
        return true;
    if (!_channel)
        return false;
    bool nonZero = false;
    const bool readable = RawReading(_channel->GetRawUnits(), &nonZero);
    const bool safe = _channel->GetDeviceHealth() && readable && nonZero == _safeLevel;
    return _timerEnabled ? ProcessInterlockState(safe) : safe;
}

void VRXInterlock::EnableInterlockTimer(bool enable)
{
    if (enable && !_timerEnabled)
        _timerState = TIMER_IDLE;
    _timerEnabled = enable;
}

void VRXInterlock::SetInterlockTimer(uint32_t milliseconds)
{
    _timer->ResetTimerExpiration(milliseconds);
}

void VRXInterlock::StartGrace()
{
    _timerState = TIMER_TIMING;
    _timer->ResetTimer();
    _unsafeMs = 0;
    _lastPollMs = 0;
    _lastPollSafe = false;
}

// The grace period opens at the first unsafe reading. Each poll books the
// time since the previous poll to what that poll saw. Once the grace time
// is over, the interlock trips on an unsafe reading if the condition was
// unsafe for most of the period; otherwise the period closes. Safe readings
// inside the period do not close it, so a noisy unsafe channel still trips.
bool VRXInterlock::ProcessInterlockState(bool safeNow)
{
    if (!_timerEnabled)
        return safeNow;

    switch (_timerState) {
    case TIMER_TIMING: {
        const uint32_t now = _timer->GetElapsedTimeMs();
        if (!_lastPollSafe)
            _unsafeMs += now - _lastPollMs;
        _lastPollMs = now;
        _lastPollSafe = safeNow;
        if (!_timer->CheckTimerExpired())
            return true;
        const bool mostlyUnsafe = static_cast<uint64_t>(_unsafeMs) * 2 > now;
        if (mostlyUnsafe) {
            if (safeNow)
                return true;
            _timerState = TIMER_TIMED_OUT;
            return false;
        }
        _timerState = TIMER_IDLE;
        if (!safeNow)
            StartGrace();
        return true;
    }
    case TIMER_TIMED_OUT:
        if (safeNow) {
            _timerState = TIMER_IDLE;
            return true;
        }
        return false;
    default:
        if (!safeNow)
            StartGrace();
        return true;
    }
}

} // namespace HwLink
