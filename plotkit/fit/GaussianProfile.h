#pragma once

// One beam profile (a value per channel) and the statistics computed from it.
// The fits are request records in fit/ProfileFits.h. No Qt.

#include "fit/FitNumbers.h"

#include <memory>
#include <vector>

namespace PlotKit {

// Result codes of the profile algorithms.
enum FitResult {
    FitSuccess = 0,
    FitTooFewSamples = -1,
    FitPeakBelowMinimum = -2,
    FitPeakOnEdge = -3,        // or the centre outside the used range
    FitSumNotPositive = -4,
    FitPeakRegionTooSmall = -5,
    FitSingular = -7,          // or a solution that T cannot hold
    FitCurvatureNotNegative = -8, // or a variance that is not a positive finite number
};

template <typename T>
class GaussianProfile
{
public:
    // copyFlag 0 borrows the caller's array, which must outlive the profile.
    // Any other value makes an owned copy; with 1 the algorithms then work on
    // the copy, with any other value the copy stays untouched and the
    // algorithms work on the caller's array. Pass -1 for the mean, sigma and
    // amplitude that are not known.
    GaussianProfile(T* samples, int count, int copyFlag, T mean, T sigma, T amplitude)
        : samples(samples)
        , count(count)
        , mean(mean)
        , sigma(sigma)
        , amplitude(amplitude)
    {
        if (copyFlag != 0) {
            copy.reset(new std::vector<T>(samples, samples + (count > 0 ? count : 0)));
            if (copyFlag == 1)
                this->samples = copy->data();
        }
        inverseSigma = sigma == 0 ? T(-1) : T(1) / sigma;
        exponentFactor = sigma == 0 ? T(0) : -(T(1) / sigma) * (T(1) / sigma) / T(2);
        normFactor = sigma == 0 ? T(-1) : (T(1) / sigma) * FitConstants<T>::kInvSqrt2Pi;
        variance = sigma < 0 ? T(-1) : sigma * sigma;
    }

    GaussianProfile(const GaussianProfile&) = delete;
    GaussianProfile& operator=(const GaussianProfile&) = delete;

    // Largest strictly positive sample and the first index holding it; with
    // no positive sample peak is 0 and peakIndex keeps its value.
    void FindPeak()
    {
        peak = 0;
        for (int i = 0; i < count; ++i) {
            if (samples[i] > peak) {
                peak = samples[i];
                peakIndex = i;
            }
        }
    }

    // Sets sigma and the values derived from it; false when they are not
    // all finite numbers.
    bool SetSigma(T s)
    {
        sigma = s;
        inverseSigma = T(1) / s;
        exponentFactor = -(inverseSigma * inverseSigma) / T(2);
        normFactor = inverseSigma * FitConstants<T>::kInvSqrt2Pi;
        return AllFinite(sigma, inverseSigma, exponentFactor, normFactor);
    }

    T* samples;
    int count;
    std::unique_ptr<std::vector<T>> copy;
    T mean;
    T sigma;
    T inverseSigma;
    T exponentFactor;
    T normFactor;
    T variance;
    T skewness = T(-1);
    T kurtosis = T(0);
    T area = T(-1);
    T amplitude;
    T integral = T(0);
    T peak = T(-1);
    int peakIndex = -1;
    bool valid = false;
    T pedestals[4] = {T(0), T(0), T(0), T(0)};
};

} // namespace PlotKit
