// Small single-precision helpers.
#pragma once

namespace HwLink {

class VRXMath {
public:
    static float GetRadians(float degrees);
    static float GetDegrees(float radians);
    static float AbsoluteValue(float x);
    // Normal density at x.
    static float gaussAt(float mean, float sigma, float x);
};

} // namespace HwLink
