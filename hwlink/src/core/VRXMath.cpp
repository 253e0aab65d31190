/*
 * Converts angles and evaluates a normal density in single precision.
 */
#include "core/VRXMath.h"

#include <cmath>

namespace HwLink {

float VRXMath::GetRadians(float degrees)
{
    return degrees * 0.017453292f;
}

float VRXMath::GetDegrees(float radians)
{
    return radians * 57.295776f;
}

float VRXMath::AbsoluteValue(float x)
{
    return std::fabs(x);
}

float VRXMath::gaussAt(float mean, float sigma, float x)
{
    const float d = (x - mean) / sigma;
    // At x = mean with sigma 1 this gives the peak, about 0.399.
    return std::exp(-d * d / 2.0f) / (sigma * 2.5066283f);
}

} // namespace HwLink
