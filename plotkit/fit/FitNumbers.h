#pragma once

// Number helpers of the profile fits: constants rounded to the sample type,
// the bad-number test of the solver, the 3 x 3 moment solver and the normal
// density. No Qt: tests, benchmarks and fuzz targets use these directly.

#include <cmath>
#include <limits>

namespace PlotKit {

template <typename T>
struct FitConstants
{
    static constexpr T kInvSqrt2Pi = T(0.3989422804014327);
    static constexpr T kSqrt2Pi = T(2.5066282746310007);
    // What the logarithm of a sample that is not positive is taken of.
    static constexpr T kLogFloor = T(1e-20);
};

// True for zero, subnormal, infinite and NaN values and for every value not
// strictly between the smallest normal and the largest finite number of T.
template <typename T>
bool IsBadNumber(T v)
{
    const T a = std::fabs(v);
    return !(a > std::numeric_limits<T>::min() && a < std::numeric_limits<T>::max());
}

// True when every argument is a finite number.
template <typename T, typename... Rest>
bool AllFinite(T first, Rest... rest)
{
    if constexpr (sizeof...(rest) == 0)
        return std::isfinite(first);
    else
        return std::isfinite(first) && AllFinite(rest...);
}

// The symmetric Hankel matrix of five moments S0..S4 of a weighted
// least-squares parabola, row-major:
//   [S0 S1 S2]
//   [S1 S2 S3]
//   [S2 S3 S4]
template <typename T>
struct MomentMatrix
{
    T m[9];

    // Replaces the matrix by its inverse and writes inverse x rhs to out.
    // Reads only S0, S1, S2 (row 0), S3 (row 1, column 2) and S4 (row 2,
    // column 2). A determinant (or its reciprocal) that is a bad number
    // leaves the matrix unchanged and returns false.
    bool Solve(const T rhs[3], T out[3])
    {
        const T s0 = m[0], s1 = m[1], s2 = m[2], s3 = m[5], s4 = m[8];
        const T c00 = s2 * s4 - s3 * s3;
        const T c01 = s2 * s3 - s1 * s4;
        const T c02 = s1 * s3 - s2 * s2;
        const T det = s0 * c00 + s1 * c01 + s2 * c02;
        if (IsBadNumber(det) || IsBadNumber(T(1) / det))
            return false;
        const T r = T(1) / det;
        m[0] = r * c00;
        m[1] = m[3] = r * c01;
        m[2] = m[6] = r * c02;
        m[4] = r * (s0 * s4 - s2 * s2);
        m[5] = m[7] = r * (s1 * s2 - s0 * s3);
        m[8] = r * (s0 * s2 - s1 * s1);
        for (int i = 0; i < 3; ++i)
            out[i] = m[3 * i] * rhs[0] + m[3 * i + 1] * rhs[1] + m[3 * i + 2] * rhs[2];
        return true;
    }
};

// Density at x of the normal distribution with this mean and standard
// deviation; NaN when it cannot be formed (sigma not positive and finite, or
// an argument not finite). Kept out of line so that the distribution library
// stays out of every file that includes the fits.
float NormalDensity(float x, float mean, float sigma);
double NormalDensity(double x, double mean, double sigma);

} // namespace PlotKit
