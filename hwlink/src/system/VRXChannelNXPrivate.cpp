#include "system/VRXChannelNXPrivate.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace HwLink {
namespace detail {

const int32_t VRXChannelNXPrivate::numUpdates = 10;

VRXChannelNXPrivate::VRXChannelNXPrivate(const std::string& name, VRXChannelDataType type,
                                         VRXChannelDataDirection direction)
    : VRXChannelNXPrivate(name, std::string(), std::string(), std::string(), std::string(), type,
                          direction)
{
}

VRXChannelNXPrivate::VRXChannelNXPrivate(const std::string& name, const std::string& wireName,
                                         const std::string& parentName,
                                         const std::string& parentType,
                                         const std::string& unitString, VRXChannelDataType type,
                                         VRXChannelDataDirection direction)
    : _name(name), _parentName(parentName), _parentType(parentType), _wireName(wireName),
      _type(type), _direction(direction), _unitString(unitString),
      _limitHigh(std::numeric_limits<float>::max()), _limitLow(-std::numeric_limits<float>::max())
{
}

void VRXChannelNXPrivate::checkType(VRXChannelDataType type) const
{
    if (type != _type)
        throw std::runtime_error("Error - channel object is not the correct type");
}

void VRXChannelNXPrivate::checkDirection(VRXChannelDataDirection direction) const
{
    if (direction != _direction)
        throw std::runtime_error("Error - channel object is not the correct direction");
}

void VRXChannelNXPrivate::checkTypeAndDirection(VRXChannelDataType type,
                                                VRXChannelDataDirection direction) const
{
    checkType(type);
    checkDirection(direction);
}

void VRXChannelNXPrivate::scaleB(float b)
{
    if (b == 0.0f)
        throw std::runtime_error("error - scaleB cannot be zero");
    _scaleB = b;
}

float VRXChannelNXPrivate::scaleFloatValueOut(float x) const
{
    // The inverse of scaleFloatValueIn, the logarithm included.
    const float user = _scaleLog ? std::log10(x) : x;
    return (user - _scaleC) / _scaleB;
}

float VRXChannelNXPrivate::scaleFloatValueIn(float x) const
{
    const float scaled = _scaleB * x + _scaleC;
    return _scaleLog ? std::pow(10.0f, scaled) : scaled;
}

VRX_Return VRXChannelNXPrivate::checkFloatValueOut(float x) const
{
    checkTypeAndDirection(VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT);
    if (std::isnan(x) || x > _limitHigh || x < _limitLow) {
        std::cout << "Limit violation: " << x << " limitLow: " << _limitLow
                  << " limitHigh: " << _limitHigh << std::endl;
        return VRX_Return(VRX_SOFT_LIMITS, VRX_NO_DATA_TYPE, nullptr, nullptr,
                          "Data outside of soft limits");
    }
    return VRX_Return(VRX_SUCCESS);
}

void VRXChannelNXPrivate::update(const TimeSpec& timestamp)
{
    _timestamp = timestamp;
    _usingTimestamp = true;
}

void VRXChannelNXPrivate::setUpdateTimerExpiration(uint32_t milliseconds)
{
    _updateTimer.ResetTimerExpiration(milliseconds);
}

void VRXChannelNXPrivate::resetUpdateTimer()
{
    _updateTimer.ResetTimer();
}

bool VRXChannelNXPrivate::checkUpdateTimerExpired() const
{
    return _updateTimer.CheckTimerExpired();
}

bool VRXChannelNXPrivate::attribute(const std::string& key, std::string& value) const
{
    auto it = _attributes.find(key);
    if (it == _attributes.end())
        return false;
    value = it->second;
    return true;
}

void VRXChannelNXPrivate::attributeMap(const std::map<std::string, std::string>& attributes)
{
    _attributes = attributes;
}

void VRXChannelNXPrivate::simulatePercentError(int32_t percent)
{
    const int64_t level = static_cast<int64_t>(percent) * 10 / 100;
    _simulatedErrorLevel = static_cast<int32_t>(level < 0 ? 0 : (level > 10 ? 10 : level));
}

void VRXChannelNXPrivate::processSimulatedError()
{
    if (_simulatedErrorCounter >= 10)
        _simulatedErrorCounter = 0;
    const int32_t current = _simulatedErrorCounter++;
    if (current < _simulatedErrorLevel) {
        _error = true;
        _errorDescription = "Error: HARDWARE";
    } else {
        _error = false;
        _errorDescription.clear();
    }
}

} // namespace detail
} // namespace HwLink
