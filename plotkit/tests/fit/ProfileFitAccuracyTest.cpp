// The fits against computations of their own: a weighted least-squares
// parabola solved here by elimination in long double, closed-form moments of
// sampled Gaussians, and the normal density of Boost.Math.
#include "fit/ProfileFits.h"

#include <boost/math/distributions/normal.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace PlotKit;

namespace {

// The true parameters of a synthetic Gaussian, with mean and sigma in channels and the amplitude
// as the height at the mean.
struct Beam
{
    double mean;
    double sigma;
    double amplitude;
};

// Evaluates the beam at channels 0 to n - 1 and adds normal noise of the given standard deviation.
// With noise 0 nothing is drawn, so rng keeps its state and the samples are exact.
std::vector<double> sampled(const Beam& b, int n, double noise, std::mt19937& rng)
{
    // The distribution requires a standard deviation above 0, so 1.0 fills in when there is no
    // noise to draw.
    std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
    std::vector<double> v(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        const double d = (i - b.mean) / b.sigma;
        v[size_t(i)] = b.amplitude * std::exp(-0.5 * d * d) + (noise > 0 ? gauss(rng) : 0.0);
    }
    return v;
}

// The weighted fit of ln y = a + b x + c x^2 over the peak region, solved
// from its normal equations by Gaussian elimination with pivoting.
struct Reference
{
    // Stays false when the equations are singular or the parabola has no maximum; the other fields
    // are then 0.
    bool ok = false;
    double mean = 0, sigma = 0, amplitude = 0;
};

// Finds the highest sample, widens the region from it while samples reach fraction x peak, then
// solves the weighted normal equations and converts the parabola's coefficients to a Gaussian.
// Expects at least one sample.
Reference referenceRegression(const std::vector<double>& y, double fraction)
{
    Reference r;
    const int n = int(y.size());
    int p = 0;
    for (int i = 1; i < n; ++i)
        if (y[size_t(i)] > y[size_t(p)])
            p = i;
    const double peak = y[size_t(p)];
    const double threshold = fraction * peak;
    int lo = p, hi = p;
    // Growth stops at the first sample below the threshold on each side, so a separate bump
    // further out stays excluded even if it exceeds the threshold.
    while (lo - 1 >= 0 && y[size_t(lo - 1)] >= threshold)
        --lo;
    while (hi + 1 < n && y[size_t(hi + 1)] >= threshold)
        ++hi;
    long double A[3][4] = {};
    for (int i = lo; i <= hi; ++i) {
        const long double v = y[size_t(i)];
        if (v <= 0)
            continue;
        // Constant noise on v becomes noise of about 1/v on ln v, so squared weights restore the
        // balance: a sample at 10 % of the peak counts 0.01. The same exponent, 2, is passed to
        // the fit under test.
        const long double w = (v / peak) * (v / peak);
        // Counting x from lo keeps the fourth powers in the matrix small; lo is added back when
        // the mean is formed.
        const long double x = i - lo;
        const long double basis[3] = {1, x, x * x};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                A[row][col] += w * basis[row] * basis[col];
            A[row][3] += w * basis[row] * std::log(v);
        }
    }
    for (int k = 0; k < 3; ++k) {
        int pivot = k;
        for (int row = k + 1; row < 3; ++row)
            if (std::fabs(A[row][k]) > std::fabs(A[pivot][k]))
                pivot = row;
        for (int col = 0; col < 4; ++col)
            std::swap(A[k][col], A[pivot][col]);
        if (A[k][k] == 0)
            return r;
        // Clearing the column above as well as below the pivot leaves a diagonal matrix, so each
        // unknown is a single quotient afterwards.
        for (int row = 0; row < 3; ++row) {
            if (row == k)
                continue;
            const long double f = A[row][k] / A[k][k];
            for (int col = k; col < 4; ++col)
                A[row][col] -= f * A[k][col];
        }
    }
    const long double a = A[0][3] / A[0][0], b = A[1][3] / A[1][1], c = A[2][3] / A[2][2];
    // A parabola that does not open downwards has no maximum, and sigma would be the root of a
    // negative number or a division by zero.
    if (c >= 0)
        return r;
    r.ok = true;
    // Since c = -1 / (2 sigma^2), a c of -0.125 gives sigma 2. The vertex lies at -b / (2c), and
    // its height in the logarithm is a - b^2 / (4c).
    r.sigma = double(std::sqrt(-1 / (2 * c)));
    r.mean = double(lo - b / (2 * c));
    r.amplitude = double(std::exp(a - b * b / (4 * c)));
    return r;
}

// Tolerances for each sample type, since float rounding would fail the limits that double can
// meet.
template <typename T>
struct Precision;
template <>
struct Precision<double>
{
    static constexpr double reference = 1e-8; // agreement with the reference solution
    static constexpr double exact = 1e-9;     // on noiseless samples
};
template <>
struct Precision<float>
{
    static constexpr double reference = 2e-3;
    static constexpr double exact = 2e-4;
};

template <typename T>
class ProfileFitAccuracy : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ProfileFitAccuracy, SampleTypes);

double relative(double value, double expected)
{
    return std::fabs(value - expected) / std::fabs(expected);
}

} // namespace

// 1 % noise on beams of 32, 64 and 128 channels: the regression agrees with
// the reference fit of the same samples, and both find the beam.
TYPED_TEST(ProfileFitAccuracy, RegressionOfNoisyGaussians)
{
    using T = TypeParam;
    // The seed is fixed and the beams are drawn in double, so the float and double runs start from
    // the same profiles.
    std::mt19937 rng(20240611);
    for (int n : {32, 64, 128}) {
        // These ranges keep the peak region off the edges. The 10 % level lies about 2.15 sigma
        // out, at most 0.18 n, while the mean is at least 0.3 n from either end.
        std::uniform_real_distribution<double> where(n * 0.3, n * 0.7);
        std::uniform_real_distribution<double> width(1.5, n / 12.0);
        for (int k = 0; k < 20; ++k) {
            const Beam beam{where(rng), width(rng), 1000.0};
            const std::vector<double> y = sampled(beam, n, 10.0, rng);
            const Reference ref = referenceRegression(y, 0.1);
            ASSERT_TRUE(ref.ok);

            std::vector<T> samples(y.begin(), y.end());
            GaussianProfile<T> p(samples.data(), n, 0, -1, -1, -1);
            GaussianRegression<T> fit{&p, 0, 0, {T(0.1), n, T(1e-15), T(1e-14), 2}, n, n, 0};
            ASSERT_EQ(fit.Fit(), FitSuccess) << n << " " << beam.mean << " " << beam.sigma;
            ASSERT_TRUE(p.valid);

            SCOPED_TRACE(testing::Message() << n << " channels, mean " << beam.mean << ", sigma " << beam.sigma);
            // The mean's tolerance is in channels and grows with the profile: for float and 32
            // channels it is 0.064.
            EXPECT_NEAR(p.mean, ref.mean, Precision<T>::reference * n);
            EXPECT_LT(relative(p.sigma, ref.sigma), Precision<T>::reference);
            EXPECT_LT(relative(p.amplitude, ref.amplitude), Precision<T>::reference);
            // The beam itself, within what 1 % noise allows.
            EXPECT_NEAR(p.mean, beam.mean, 0.05 * beam.sigma);
            EXPECT_LT(relative(p.sigma, beam.sigma), 0.05);
            EXPECT_LT(relative(p.amplitude, beam.amplitude), 0.03);
            const boost::math::normal_distribution<double> normal(p.mean, p.sigma);
            // A Gaussian's height is its area times the normal density at the mean, which ties
            // area, sigma and amplitude together.
            EXPECT_LT(relative(p.area * boost::math::pdf(normal, p.mean), p.amplitude), 1e-5);
        }
    }
}

TYPED_TEST(ProfileFitAccuracy, CentreOfGravityMomentsOfSampledGaussians)
{
    using T = TypeParam;
    // Amplitudes from 1e-12 to 3e5 show that the moments do not depend on the signal's scale.
    for (const Beam& beam : {Beam{15.3, 2.0, 200}, Beam{40.7, 5.5, 1e-12}, Beam{70.1, 9.0, 3e5}}) {
        std::mt19937 rng(1);
        const std::vector<double> y = sampled(beam, 128, 0, rng);
        std::vector<T> samples(y.begin(), y.end());
        GaussianProfile<T> p(samples.data(), 128, 0, -1, -1, -1);
        ThresholdCoG<T> cog{&p, 0, 0, T(0), 0, T(0), 128};
        ASSERT_EQ(cog.Compute(), FitSuccess);
        SCOPED_TRACE(testing::Message() << "mean " << beam.mean << ", sigma " << beam.sigma);
        // Unit sampling of a Gaussian this wide keeps its moments exactly.
        EXPECT_NEAR(p.mean, beam.mean, Precision<T>::exact * 128);
        EXPECT_LT(relative(p.sigma, beam.sigma), 10 * Precision<T>::exact);
        EXPECT_NEAR(p.skewness, 0.0, 100 * Precision<T>::exact);
        // The fourth moment feels the tails cut off at the profile's ends.
        EXPECT_NEAR(p.kurtosis, 3.0, 1e-6 + 100 * Precision<T>::exact);
        const boost::math::normal_distribution<double> normal(p.mean, p.sigma);
        // The expected area comes from the highest sample divided by the unit density at that
        // channel, so it needs no amplitude.
        EXPECT_LT(relative(p.area, p.peak / boost::math::pdf(normal, p.peakIndex)), 10 * Precision<T>::exact);
        EXPECT_EQ(cog.threshold, T(0));

        // The same beam through a window of 4 sigma either side.
        GaussianProfile<T> q(samples.data(), 128, 0, -1, -1, -1);
        // For sigma 2 the half window is 8 channels. Cutting at 4 sigma loses about 0.1 % of the
        // variance, hence the looser limits of 1 %.
        WindowCoG<T> window{&q, 0, 0, int(std::ceil(4 * beam.sigma)), 128};
        ASSERT_EQ(window.Compute(), FitSuccess);
        EXPECT_NEAR(q.mean, beam.mean, 0.01 * beam.sigma);
        EXPECT_LT(relative(q.sigma, beam.sigma), 0.01);
    }
}

TYPED_TEST(ProfileFitAccuracy, GaussabolaIsExactOnAGaussian)
{
    using T = TypeParam;
    for (const Beam& beam : {Beam{10.4, 1.2, 50}, Beam{33.0, 3.0, 1e-9}, Beam{100.8, 2.2, 7e3}}) {
        std::mt19937 rng(1);
        const std::vector<double> y = sampled(beam, 128, 0, rng);
        std::vector<T> samples(y.begin(), y.end());
        GaussianProfile<T> p(samples.data(), 128, 0, -1, -1, -1);
        // The logarithm of a noiseless Gaussian is exactly a parabola, so three points determine
        // it and only rounding separates result and beam.
        GaussabolaFit<T> fit{&p, 0, 0, T(0)};
        ASSERT_EQ(fit.Compute(), FitSuccess);
        SCOPED_TRACE(testing::Message() << "mean " << beam.mean << ", sigma " << beam.sigma);
        EXPECT_NEAR(p.mean, beam.mean, 100 * Precision<T>::exact * beam.mean);
        EXPECT_LT(relative(p.sigma, beam.sigma), 100 * Precision<T>::exact);
        const boost::math::normal_distribution<double> normal(p.mean, p.sigma);
        EXPECT_LT(relative(p.area, p.peak / boost::math::pdf(normal, p.peakIndex)), 1e-4);
        // area = amplitude x sigma x sqrt(2 pi) with the beam's own amplitude.
        EXPECT_LT(relative(p.area, beam.amplitude * beam.sigma * std::sqrt(2 * M_PI)), 1e-3);
    }
}

// Significance of a beam over a noisy flat background, and the residual of
// its fit, computed again here from their definitions.
TYPED_TEST(ProfileFitAccuracy, BackgroundAndResidualOfANoisyBeam)
{
    using T = TypeParam;
    std::mt19937 rng(7);
    const Beam beam{30.2, 3.1, 500};
    std::vector<double> y = sampled(beam, 64, 5.0, rng);
    for (double& v : y)
        v += 20.0;
    std::vector<T> samples(y.begin(), y.end());
    GaussianProfile<T> p(samples.data(), 64, 0, -1, -1, -1);
    WindowCoG<T> cog{&p, 0, 0, 10, 64};
    ASSERT_EQ(cog.Compute(), FitSuccess);
    BackgroundEstimate<T> bg{&p, 3, 0, 0, 0, 0, 0, 1, 0, 0};
    ASSERT_TRUE(bg.Compute());

    // The limits use the fitted mean and sigma, not the beam's: the pedestal of 20 inside the
    // window widens the computed sigma beyond 3.1. Rounding inwards keeps only channels within 3
    // sigma.
    const int low = int(std::ceil(double(p.mean) - 3 * double(p.sigma)));
    const int high = int(std::floor(double(p.mean) + 3 * double(p.sigma)));
    EXPECT_EQ(bg.low, low);
    EXPECT_EQ(bg.high, high);
    double inside = 0, outside = 0;
    int nIn = 0;
    for (int i = 0; i < 64; ++i) {
        if (i >= low && i <= high) {
            inside += y[size_t(i)];
            ++nIn;
        } else {
            outside += y[size_t(i)];
        }
    }
    const double mean = outside / (64 - nIn);
    double squares = 0;
    for (int i = 0; i < 64; ++i)
        if (i < low || i > high)
            squares += (y[size_t(i)] - mean) * (y[size_t(i)] - mean);
    // The mean was estimated from the same channels, so the variance divides by their number less
    // one.
    const double sigma = std::sqrt(squares / (64 - nIn - 1));
    EXPECT_LT(relative(bg.mean, mean), 1e-4);
    EXPECT_LT(relative(bg.sigma, sigma), 1e-4);
    // Summing nIn channels of independent noise gives a deviation of sqrt(nIn) x sigma, and the
    // significance is the inside sum in those units.
    EXPECT_LT(relative(bg.significance, inside / (std::sqrt(double(nIn)) * sigma)), 1e-4);
    // The background is 20 +- 5, which the estimate sees.
    EXPECT_NEAR(bg.mean, 20.0, 3.0);
    EXPECT_NEAR(bg.sigma, 5.0, 2.0);

    FitResidual<T> res{&p, 0, 0, 5, 64, 0};
    ASSERT_TRUE(res.Compute());
    double sum = 0;
    for (int i = res.first; i <= res.last; ++i) {
        const double d = i - double(p.mean);
        // area x normFactor is the model's height, and exponentFactor is -1 / (2 sigma^2).
        // Dividing the differences by the peak makes the residual independent of scale.
        const double model = double(p.area) * double(p.normFactor) * std::exp(double(p.exponentFactor) * d * d);
        const double r = (y[size_t(i)] - model) / double(p.peak);
        sum += r * r;
    }
    // A half window of 5 spans 11 channels, so the inclusive ends differ by 10.
    EXPECT_EQ(res.last - res.first, 10);
    EXPECT_LT(relative(res.residual, std::sqrt(sum)), 1e-4);
}
