// The value record of one channel of an NX device: names, type and
// direction, soft limits, scaling, error state, time stamp, free attributes,
// an update timer and the simulated errors of simulated devices.
#pragma once

#include "system/VRXChannelData.h"
#include "core/VRXTimer.h"
#include "core/VRXTypes.h"

#include <cstdint>
#include <map>
#include <string>

namespace HwLink {
namespace detail {

class VRXChannelNXPrivate {
public:
    static const int32_t numUpdates;

    VRXChannelNXPrivate(const std::string& name, VRXChannelDataType type,
                        VRXChannelDataDirection direction);
    VRXChannelNXPrivate(const std::string& name, const std::string& wireName,
                        const std::string& parentName, const std::string& parentType,
                        const std::string& unitString, VRXChannelDataType type,
                        VRXChannelDataDirection direction);

    const std::string& name() const { return _name; }
    const std::string& wireName() const { return _wireName; }
    const std::string& parentName() const { return _parentName; }
    const std::string& parentType() const { return _parentType; }
    const std::string& unitString() const { return _unitString; }
    void unitString(const std::string& unit) { _unitString = unit; }
    const std::string& errorDescription() const { return _errorDescription; }
    void errorDescription(const std::string& text) { _errorDescription = text; }

    VRXChannelDataType type() const { return _type; }
    VRXChannelDataDirection direction() const { return _direction; }

    // Throw std::runtime_error when the channel is of another kind; the type
    // is compared first.
    void checkType(VRXChannelDataType type) const;
    void checkDirection(VRXChannelDataDirection direction) const;
    void checkTypeAndDirection(VRXChannelDataType type, VRXChannelDataDirection direction) const;

    float limitHigh() const { return _limitHigh; }
    void limitHigh(float limit) { _limitHigh = limit; }
    float limitLow() const { return _limitLow; }
    void limitLow(float limit) { _limitLow = limit; }
    float scaleB() const { return _scaleB; }
    // Throws std::runtime_error for 0 and keeps the factor it had.
    void scaleB(float b);
    float scaleC() const { return _scaleC; }
    void scaleC(float c) { _scaleC = c; }
    bool scaleLog() const { return _scaleLog; }
    void scaleLog(bool on) { _scaleLog = on; }

    // User value to device value: (x - C) / B, of log10(x) with scale log.
    float scaleFloatValueOut(float x) const;
    // Device value to user value: B * x + C, 10 to the power of that with
    // scale log.
    float scaleFloatValueIn(float x) const;
    // An analog output value against the soft limits (the limits themselves
    // pass, a value that is not a number does not): error 13 "Data outside
    // of soft limits", else 0. Throws for another type or direction.
    VRX_Return checkFloatValueOut(float x) const;

    bool newValueAvailable() const { return _newValueAvailable; }
    void newValueAvailable(bool on) { _newValueAvailable = on; }
    bool error() const { return _error; }
    void error(bool on) { _error = on; }
    int32_t arraySize() const { return _arraySize; }
    void arraySize(int32_t size) { _arraySize = size; }

    void update(const TimeSpec& timestamp);
    const TimeSpec& timestamp() const { return _timestamp; }
    bool usingTimestamp() const { return _usingTimestamp; }

    void setUpdateTimerExpiration(uint32_t milliseconds);
    void resetUpdateTimer();
    bool checkUpdateTimerExpired() const;

    // False when the key is absent (value untouched).
    bool attribute(const std::string& key, std::string& value) const;
    void attributeMap(const std::map<std::string, std::string>& attributes);

    // Sets the level to whole tens of per cent (35 gives 3), 0 to 10.
    void simulatePercentError(int32_t percent);
    // Out of every ten calls the first <level> report the error "Error:
    // HARDWARE"; the others clear it.
    void processSimulatedError();

private:
    std::string _name;
    std::string _parentName;
    std::string _parentType;
    std::string _wireName;
    VRXChannelDataType _type;
    VRXChannelDataDirection _direction;
    bool _newValueAvailable = false;
    bool _error = false;
    int32_t _arraySize = 0;
    std::string _errorDescription;
    std::string _unitString;
    int32_t _simulatedErrorLevel = 0;
    int32_t _simulatedErrorCounter = 0;
    float _limitHigh;
    float _limitLow;
    float _scaleB = 1.0f;
    float _scaleC = 0.0f;
    bool _scaleLog = false;
    TimeSpec _timestamp;
    bool _usingTimestamp = false;
    std::map<std::string, std::string> _attributes;
    // A copy gets its own timer with the same interval and start.
    VRXTimer _updateTimer{1};
};

} // namespace detail
} // namespace HwLink
