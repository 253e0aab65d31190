#pragma once

// The algorithms over one GaussianProfile, each a request record that points
// at the profile, carries its options and receives its outputs. A fit
// (regression, centre of gravity, Gaussabola or GaussianSetup) comes first;
// BackgroundEstimate and FitResidual then read the fit's results.
//
// Every index a request reaches is kept inside the profile, whatever count or
// half window the caller passes, and a success never reports a number that
// is not finite.

#include "fit/GaussianProfile.h"

#include <algorithm>
#include <cmath>

namespace PlotKit {

namespace FitDetail {

// Samples a request may reach: its own count, never more than the profile holds.
template <typename T>
int reach(const GaussianProfile<T>& p, int requested)
{
    return std::max(0, std::min(requested, p.count));
}

// 2h + 1 samples around the peak, moved as a whole to stay inside [0, n - 1];
// the whole profile when the window does not fit.
inline void peakWindow(int peakIndex, int halfWindow, int n, int* first, int* last)
{
    const long long h = halfWindow;
    if (2 * h + 1 >= n) {
        *first = 0;
        *last = n - 1;
        return;
    }
    long long lo = peakIndex - h;
    long long hi = peakIndex + h;
    if (lo < 0) {
        lo = 0;
        hi = 2 * h;
    } else if (hi > n - 1) {
        hi = n - 1;
        lo = n - 1 - 2 * h;
    }
    // A negative half window leaves lo > hi: an empty range.
    *first = int(std::clamp<long long>(lo, 0, n));
    *last = int(std::clamp<long long>(hi, -1, n - 1));
}

// w = (y / peak)^exponent, as repeated multiplication for the small exponents
// in use; the power function keeps a large exponent from looping for long.
template <typename T>
T weight(T y, T peak, int exponent)
{
    if (!(y > 0))
        return T(0);
    if (exponent <= 0)
        return T(1);
    const T ratio = y / peak;
    if (exponent > 16)
        return std::pow(ratio, T(exponent));
    T w = T(1);
    for (int e = 0; e < exponent; ++e)
        w *= ratio;
    return w;
}

// What both centre-of-gravity methods do before they know their range:
// false when the profile is too short.
template <typename T>
bool startCentreOfGravity(GaussianProfile<T>& p)
{
    if (p.count <= 1)
        return false;
    p.integral = 0;
    p.valid = false;
    p.FindPeak();
    return true;
}

// Moments over [first, last] of the values value(i); the centre, spread and
// shape go into the profile. Shared by both centre-of-gravity methods.
template <typename T, typename Value>
int centreOfGravity(GaussianProfile<T>& p, int first, int last, Value value)
{
    T s1 = 0;
    for (int i = first; i <= last; ++i) {
        const T v = value(i);
        p.integral += v;
        s1 += v * T(i);
    }
    if (p.integral <= 0)
        return FitSumNotPositive;
    p.mean = s1 / p.integral;
    if (!(p.mean >= T(first) && p.mean <= T(last)))
        return FitPeakOnEdge;
    T s2 = 0, s3 = 0, s4 = 0;
    for (int i = first; i <= last; ++i) {
        const T v = value(i);
        const T d = T(i) - p.mean;
        const T d2 = d * d;
        s2 += v * d2;
        s3 += v * d2 * d;
        s4 += v * d2 * d2;
    }
    p.variance = s2 / p.integral;
    // An overflowed variance cannot give a density either.
    if (!(p.variance > 0) || !std::isfinite(p.variance))
        return FitCurvatureNotNegative;
    const T sigma = std::sqrt(p.variance);
    const T inverse = T(1) / sigma;
    const T skewness = (s3 / p.integral) * inverse * inverse * inverse;
    const T kurtosis = (s4 / p.integral) / p.variance / p.variance;
    const T area = p.peak / NormalDensity(T(p.peakIndex), p.mean, sigma);
    if (!AllFinite(inverse, skewness, kurtosis, area) || !(sigma > 0) || !p.SetSigma(sigma))
        return FitCurvatureNotNegative;
    p.skewness = skewness;
    p.kurtosis = kurtosis;
    p.area = area;
    p.valid = true;
    return FitSuccess;
}

} // namespace FitDetail

template <typename T>
struct RegressionSettings
{
    T fraction;      // of the peak; samples below it end the peak region (0: every non-negative one)
    int window;      // the half window as the user set it (the fit reads GaussianRegression::halfWindow)
    T minimumPeak;   // smallest peak that is fitted
    T sumThreshold;  // kept for the user's settings; no algorithm reads it
    int exponent;    // power of the weight y / peak (2 in use)
};

// Gaussian by weighted least squares on the logarithm of the peak region.
template <typename T>
struct GaussianRegression
{
    GaussianProfile<T>* profile;
    int first;
    int last;
    RegressionSettings<T> settings;
    int halfWindow;
    int count;
    T threshold;

    int Fit()
    {
        GaussianProfile<T>& p = *profile;
        const int n = p.count;
        const int q = n / 4;
        p.FindPeak();
        p.integral = 0;
        for (int j = 0; j < 4; ++j) {
            for (int i = j * q; i < (j + 1) * q; ++i) {
                p.samples[i] -= p.pedestals[j];
                p.integral += p.samples[i];
            }
        }
        if (n < 3)
            return FitTooFewSamples;
        p.valid = false;
        const int reachable = FitDetail::reach(p, count);
        const long long low = std::max<long long>(0, (long long)p.peakIndex - halfWindow);
        const long long high = std::min<long long>(reachable - 1, (long long)p.peakIndex + halfWindow);
        first = int(std::clamp<long long>(low, 0, n));
        last = int(std::clamp<long long>(high, -1, n - 1));
        threshold = settings.fraction * p.peak;
        if (p.peakIndex < 1 || p.peakIndex >= n - 1)
            return FitPeakOnEdge;
        if (settings.minimumPeak > p.peak)
            return FitPeakBelowMinimum;
        // A peak index left from earlier work with no positive sample now:
        // there is no peak to scale the weights by.
        if (!(p.peak > 0))
            return FitPeakBelowMinimum;

        int m = 1;
        int start = p.peakIndex;
        for (long long j = p.peakIndex - 1; j >= low && p.samples[j] >= threshold; --j) {
            ++m;
            start = int(j);
        }
        for (long long k = p.peakIndex + 1; k <= high && p.samples[k] >= threshold; ++k)
            ++m;
        first = start;
        last = start + m - 1;
        if (m < 3)
            return FitPeakRegionTooSmall;

        const T logFloor = std::log(FitConstants<T>::kLogFloor);
        T s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
        for (int l = 0; l < m; ++l) {
            const T y = p.samples[start + l];
            const T x = T(l);
            const T w = FitDetail::weight(y, p.peak, settings.exponent);
            const T wx = w * x;
            const T wx2 = wx * x;
            s0 += w;
            s1 += wx;
            s2 += wx2;
            s3 += wx2 * x;
            s4 += wx2 * x * x;
            const T L = y > 0 ? std::log(y) : logFloor;
            t0 += w * L;
            t1 += wx * L;
            t2 += wx2 * L;
        }
        MomentMatrix<T> matrix{{s0, s1, s2, s1, s2, s3, s2, s3, s4}};
        const T rhs[3] = {t0, t1, t2};
        T abc[3];
        if (!matrix.Solve(rhs, abc) || !AllFinite(abc[0], abc[1], abc[2]))
            return FitSingular;
        const T a = abc[0], b = abc[1], c = abc[2];
        if (!(c < 0))
            return FitCurvatureNotNegative;

        const T variance = T(-1) / (T(2) * c);
        const T sigma = std::sqrt(variance);
        const T inverse = T(1) / sigma;
        const T exponentFactor = -(inverse * inverse) / T(2);
        const T normFactor = inverse * FitConstants<T>::kInvSqrt2Pi;
        if (!(sigma > 0) || !AllFinite(variance, sigma, inverse, exponentFactor, normFactor))
            return FitCurvatureNotNegative;
        const T vertex = variance * b;
        const T amplitude = std::exp(vertex * b / T(2) + a);
        const T area = amplitude * sigma * FitConstants<T>::kSqrt2Pi;
        const T mean = vertex + T(start);
        if (!AllFinite(vertex, amplitude, area, mean))
            return FitSingular;

        p.variance = variance;
        p.sigma = sigma;
        p.inverseSigma = inverse;
        p.exponentFactor = exponentFactor;
        p.normFactor = normFactor;
        p.mean = mean;
        p.amplitude = amplitude;
        p.area = area;
        p.valid = true;
        return FitSuccess;
    }
};

// Centre of gravity of the samples above a fraction of the peak.
template <typename T>
struct ThresholdCoG
{
    GaussianProfile<T>* profile;
    int first;
    int last;
    T fraction;
    T threshold;
    T floorValue;  // replaces samples not above the threshold (callers pass 0)
    int count;

    int Compute()
    {
        GaussianProfile<T>& p = *profile;
        if (!FitDetail::startCentreOfGravity(p))
            return FitTooFewSamples;
        threshold = p.peak * fraction;
        first = 0;
        last = FitDetail::reach(p, count) - 1;
        const T t = threshold;
        const T floor = floorValue;
        const T* s = p.samples;
        return FitDetail::centreOfGravity(p, first, last,
                                          [=](int i) { return t < s[i] ? s[i] : floor; });
    }
};

// Centre of gravity of the raw samples in a window around the peak.
template <typename T>
struct WindowCoG
{
    GaussianProfile<T>* profile;
    int first;
    int last;
    int halfWindow;
    int count;

    int Compute()
    {
        GaussianProfile<T>& p = *profile;
        if (!FitDetail::startCentreOfGravity(p))
            return FitTooFewSamples;
        FitDetail::peakWindow(p.peakIndex, halfWindow, FitDetail::reach(p, count), &first, &last);
        const T* s = p.samples;
        return FitDetail::centreOfGravity(p, first, last, [=](int i) { return s[i]; });
    }
};

// Parabola through the logarithms of the peak sample and its two neighbours.
template <typename T>
struct GaussabolaFit
{
    GaussianProfile<T>* profile;
    int first;
    int last;
    T minimumPeak;

    int Compute()
    {
        GaussianProfile<T>& p = *profile;
        const int n = p.count;
        if (n < 3)
            return FitTooFewSamples;
        p.integral = 0;
        p.valid = false;
        p.peak = 0;
        p.peakIndex = 0;
        for (int i = 0; i < n; ++i) {
            p.integral += p.samples[i];
            if (p.samples[i] > p.peak) {
                p.peak = p.samples[i];
                p.peakIndex = i;
            }
        }
        if (minimumPeak > p.peak)
            return FitPeakBelowMinimum;
        const int k = p.peakIndex;
        if (k <= 0 || k >= n - 1)
            return FitPeakOnEdge;
        // Only the two neighbours of the peak enter; the peak itself is 1.
        auto scaled = [&](int i) {
            const T y = p.samples[i] / p.peak;
            return y > 0 ? y : FitConstants<T>::kLogFloor;
        };
        first = k - 1;
        last = k + 1;
        const T l0 = std::log(scaled(k - 1));
        const T l2 = std::log(scaled(k + 1));
        const T A = (l0 + l2) / T(2);
        const T B = l2 - (T(2) * T(k) + T(1)) * A;
        if (!(A < 0))
            return FitCurvatureNotNegative;
        const T mean = -B / (T(2) * A);
        const T sigma = std::sqrt(T(-1) / (T(2) * A));
        const T area = p.peak / NormalDensity(T(k), mean, sigma);
        if (!(sigma > 0) || !AllFinite(mean, area))
            return FitCurvatureNotNegative;
        p.mean = mean;
        if (!p.SetSigma(sigma))
            return FitCurvatureNotNegative;
        p.variance = sigma * sigma;
        p.area = area;
        p.valid = true;
        return FitSuccess;
    }
};

// Background level and noise outside mean +- k sigma, and the significance
// of the signal inside. Reads the mean and sigma of a fit.
template <typename T>
struct BackgroundEstimate
{
    GaussianProfile<T>* profile;
    int sigmas;
    T mean;
    T sigma;
    T variance;
    T sumOutside;
    T sumInside;
    T significance = T(1);
    int low;
    int high;

    // False when the window leaves fewer than 2 samples outside it, when no
    // sample lies inside it or when the background has no spread: the
    // significance then stays 1, the value the users show for "none".
    bool Compute()
    {
        const GaussianProfile<T>& p = *profile;
        const T reachOut = p.sigma * T(sigmas);
        low = toIndex(std::ceil(p.mean - reachOut), p.count);
        high = toIndex(std::floor(p.mean + reachOut), p.count);
        significance = 1;
        sumOutside = 0;
        sumInside = 0;
        int inside = 0;
        for (int i = 0; i < p.count; ++i) {
            if (low <= i && i <= high) {
                sumInside += p.samples[i];
                ++inside;
            } else {
                sumOutside += p.samples[i];
            }
        }
        if (inside >= p.count - 1)
            return false;
        const int outside = p.count - inside;
        mean = sumOutside / T(outside);
        T squares = 0;
        for (int i = 0; i < p.count; ++i) {
            if (i < low || i > high) {
                const T d = p.samples[i] - mean;
                squares += d * d;
            }
        }
        variance = squares / T(outside - 1);
        sigma = std::sqrt(variance);
        if (!AllFinite(mean, variance, sigma)) {
            // A background with samples that are not numbers has no level.
            mean = variance = sigma = 0;
            return false;
        }
        if (inside == 0 || !(sigma > 0))
            return false;
        const T s = sumInside / (std::sqrt(T(inside)) * sigma);
        if (!std::isfinite(s))
            return false;
        significance = s;
        return true;
    }

private:
    // Window bounds beyond the profile only need to stay beyond it; NaN
    // gives an empty window.
    static int toIndex(T v, int count)
    {
        if (!(v > -1))
            return -1;
        if (!(v < T(count)))
            return count;
        return int(v);
    }
};

// Root of the summed squared differences between the samples and the fitted
// Gaussian around the peak, relative to the peak.
template <typename T>
struct FitResidual
{
    GaussianProfile<T>* profile;
    int first;
    int last;
    int halfWindow;
    int count;
    T residual;

    // False, with the residual 0, for a profile without a positive peak
    // (no scale to measure against) and for a window holding samples that
    // are not numbers.
    bool Compute()
    {
        const GaussianProfile<T>& p = *profile;
        FitDetail::peakWindow(p.peakIndex, halfWindow, FitDetail::reach(p, count), &first, &last);
        residual = 0;
        if (!(p.peak > 0))
            return false;
        T sum = 0;
        for (int i = first; i <= last; ++i) {
            const T d = T(i) - p.mean;
            const T model = p.valid ? p.area * p.normFactor * std::exp(p.exponentFactor * d * d) : T(0);
            const T r = (p.samples[i] - model) / p.peak;
            sum += r * r;
        }
        if (!std::isfinite(sum))
            return false;
        residual = std::sqrt(sum);
        return true;
    }
};

// Gaussian parameters that were computed elsewhere (by the device).
template <typename T>
struct GaussianSetup
{
    GaussianProfile<T>* profile;
    T mean;
    T sigma;
    T amplitude;

    void Apply()
    {
        GaussianProfile<T>& p = *profile;
        p.mean = mean;
        p.sigma = sigma;
        p.amplitude = amplitude;
        p.variance = sigma * sigma;
        if (!(mean >= 0) || !(sigma > 0) || !AllFinite(mean, sigma, amplitude, p.variance))
            return;
        const bool usable = p.SetSigma(sigma);
        p.FindPeak();
        const T area = amplitude * sigma * FitConstants<T>::kSqrt2Pi;
        if (!usable || !std::isfinite(area))
            return;
        p.area = area;
        p.valid = true;
    }
};

} // namespace PlotKit
