// A software interlock: watches one channel and tells whether the condition
// is safe, optionally only after an unsafe condition has lasted a grace time.
//
// No locking: the owner polls Safe from one thread, and the state changes
// only inside Safe and ProcessInterlockState.
#pragma once

#include "platform/XMLNode.h"

#include <cstdint>

namespace HwLink {

class VRXChannel;
class VRXTimer;

class VRXInterlock {
public:
    static constexpr uint32_t DEFAULT_GRACE_MS = 2000;

    enum TimerState : int32_t {
        // No unsafe condition pending.
        TIMER_IDLE = 0,
        // Unsafe condition seen, grace time running.
        TIMER_TIMING = 1,
        // Tripped: reported unsafe until a safe reading.
        TIMER_TIMED_OUT = 2
    };

    VRXInterlock();
    explicit VRXInterlock(VRXChannel* channel);
    VRXInterlock(bool safeLevel, VRXChannel* channel);

    // A copy gets its own timer (running from the same start) and its own
    // copy of the XML representation.
    VRXInterlock(const VRXInterlock& other);
    VRXInterlock& operator=(const VRXInterlock& other);

    virtual ~VRXInterlock();
    // An active interlock without a channel has nothing to read and is
    // never safe.
    virtual bool Safe();

    bool GetActive() const { return _active; }
    void SetActive(bool active) { _active = active; }
    int GetActiveValue() const { return _active ? 1 : 0; }

    // Enabling starts from no pending condition: time spent disabled never
    // counts towards the grace time.
    void EnableInterlockTimer(bool enable);
    bool InterlockTimerEnabled() const { return _timerEnabled; }
    void SetInterlockTimer(uint32_t milliseconds);
    int32_t GetTimerState() const { return _timerState; }

    // Feeds one reading through the grace timer. An unsafe condition is
    // reported once the grace time has passed and the condition was unsafe
    // for most of it; a trip is reported until a safe reading.
    bool ProcessInterlockState(bool safeNow);

    // A handle to the same tree.
    XMLNode GetXMLRepresentation() const { return _xml; }
    void SetXMLRepresentation(const XMLNode& node) { _xml = node; }

    VRXChannel* GetChannel() const { return _channel; }
    bool GetSafeLevel() const { return _safeLevel; }

protected:
    VRXChannel* _channel;
    bool _active = true;
    bool _safeLevel;
    VRXTimer* _timer;
    int32_t _timerState = TIMER_IDLE;
    bool _timerEnabled = false;
    XMLNode _xml;

private:
    void StartGrace();

    // Of the running grace period: milliseconds spent unsafe, the timer's
    // reading at the last poll and what that poll saw.
    uint32_t _unsafeMs = 0;
    uint32_t _lastPollMs = 0;
    bool _lastPollSafe = true;
};

} // namespace HwLink
