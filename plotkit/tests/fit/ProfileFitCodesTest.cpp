// Result codes of the profile fits for bad profiles, and the exact cases the
// algorithms are defined by.
#include "fit/ProfileFits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace PlotKit;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Selects which fit run() builds, so that one table can hold cases for all four.
enum class Algo { Regression, ThresholdCoG, WindowCoG, Gaussabola };

const char* name(Algo a)
{
    switch (a) {
    case Algo::Regression: return "regression";
    case Algo::ThresholdCoG: return "threshold CoG";
    case Algo::WindowCoG: return "window CoG";
    case Algo::Gaussabola: return "Gaussabola";
    }
    return "?";
}

// Runs one algorithm with the options every user of it passes, except the
// minimum peak and fraction that the case sets.
template <typename T>
int run(Algo algo, std::vector<T> samples, double minimumPeak = 0, double fraction = 0.1,
        double floorValue = 0, GaussianProfile<T>** keep = nullptr)
{
    // The third argument, 1, makes the profile own a copy. It has to, because samples is a
    // by-value parameter that ends with this call while a kept profile lives on.
    auto* p = new GaussianProfile<T>(samples.data(), int(samples.size()), 1, -1, -1, -1);
    const int n = int(samples.size());
    int code = 0;
    switch (algo) {
    case Algo::Regression: {
        GaussianRegression<T> r{p, 0, 0, {T(fraction), n, T(minimumPeak), T(0), 2}, n, n, 0};
        code = r.Fit();
        break;
    }
    case Algo::ThresholdCoG: {
        ThresholdCoG<T> c{p, 0, 0, T(fraction), 0, T(floorValue), n};
        code = c.Compute();
        break;
    }
    case Algo::WindowCoG: {
        WindowCoG<T> c{p, 0, 0, n, n};
        code = c.Compute();
        break;
    }
    case Algo::Gaussabola: {
        GaussabolaFit<T> g{p, 0, 0, T(minimumPeak)};
        code = g.Compute();
        break;
    }
    }
    // Checked for each failing case, so the table also proves that a failure code comes with a
    // profile not marked valid.
    if (code != FitSuccess)
        EXPECT_FALSE(p->valid);
    // With keep set, ownership passes to the caller, who must delete the profile.
    if (keep)
        *keep = p;
    else
        delete p;
    return code;
}

// Narrows the table's doubles to the sample type. NaN and infinity survive the conversion, but a
// finite value beyond T's range has no defined result.
template <typename T>
std::vector<T> cast(const std::vector<double>& v)
{
    return std::vector<T>(v.begin(), v.end());
}

// One row of the table. Not every algorithm reads every parameter: minimumPeak reaches the
// regression and the Gaussabola, fraction the regression and the threshold CoG, and floorValue the
// threshold CoG alone.
struct BadProfile
{
    const char* what;
    Algo algo;
    std::vector<double> samples;
    double minimumPeak;
    double fraction;
    double floorValue;
    int code;
    size_t onlyFor = 0; // sizeof the one sample type the case is for, or 0
};

// Two far-apart peaks whose second moment overflows T while the sum does not.
std::vector<double> farPeaks(double value)
{
    // The centre is 99.5, so the second moment is the sum times 99.5^2, about 9900. For double,
    // 5e305 gives a sum of 1e306 but a moment near 1e310; for float, 1e36 gives 2e36 and about
    // 2e40. Both moments exceed the type's largest value.
    std::vector<double> v(200, 0.0);
    v.front() = v.back() = value;
    return v;
}

const std::vector<double> kZeros(16, 0.0);
const std::vector<double> kNaNs(16, kNaN);

// Some rows worked through. The lone spike has a threshold of 5, which only the 10 reaches. The
// valley keeps 10, 6, 6, 10, whose logarithms curve upwards. With fraction 0 the zeros around the
// peak pass the threshold but have no logarithm, leaving one usable point for three unknowns. The
// negative samples sum to 0.5 with a first moment of -4, which puts the centre at -8, outside the
// profile.
const std::vector<BadProfile> kBadProfiles = {
    // Too short.
    {"one channel", Algo::Regression, {5}, 0, 0.1, 0, FitTooFewSamples},
    {"two channels", Algo::Regression, {1, 5}, 0, 0.1, 0, FitTooFewSamples},
    {"one channel", Algo::ThresholdCoG, {5}, 0, 0.1, 0, FitTooFewSamples},
    {"one channel", Algo::WindowCoG, {5}, 0, 0.1, 0, FitTooFewSamples},
    {"two channels", Algo::Gaussabola, {1, 5}, 0, 0.1, 0, FitTooFewSamples},
    {"empty", Algo::Regression, {}, 0, 0.1, 0, FitTooFewSamples},
    {"empty", Algo::ThresholdCoG, {}, 0, 0.1, 0, FitTooFewSamples},
    // No peak at all: zeros, NaN, negative values.
    {"all zeros", Algo::Regression, kZeros, 0, 0.1, 0, FitPeakOnEdge},
    {"all NaN", Algo::Regression, kNaNs, 0, 0.1, 0, FitPeakOnEdge},
    {"all negative", Algo::Regression, {-1, -3, -2, -1}, 0, 0.1, 0, FitPeakOnEdge},
    {"all zeros", Algo::ThresholdCoG, kZeros, 0, 0.1, 0, FitSumNotPositive},
    {"all NaN", Algo::ThresholdCoG, kNaNs, 0, 0.1, 0, FitSumNotPositive},
    {"all zeros", Algo::WindowCoG, kZeros, 0, 0.1, 0, FitSumNotPositive},
    {"all NaN", Algo::WindowCoG, kNaNs, 0, 0.1, 0, FitPeakOnEdge}, // the centre is NaN
    {"negative sum", Algo::WindowCoG, {1, -2, -2, -2}, 0, 0.1, 0, FitSumNotPositive},
    {"all zeros", Algo::Gaussabola, kZeros, 0, 0.1, 0, FitPeakOnEdge},
    {"all zeros, minimum set", Algo::Gaussabola, kZeros, 1e-15, 0.1, 0, FitPeakBelowMinimum},
    {"all NaN", Algo::Gaussabola, kNaNs, 0, 0.1, 0, FitPeakOnEdge},
    // Peak on the edge: the regression looks before the minimum peak, the
    // Gaussabola after it.
    {"peak first", Algo::Regression, {9, 5, 3, 1}, 100, 0.1, 0, FitPeakOnEdge},
    {"peak last", Algo::Regression, {1, 3, 5, 9}, 0, 0.1, 0, FitPeakOnEdge},
    {"peak first", Algo::Gaussabola, {9, 5, 3, 1}, 0, 0.1, 0, FitPeakOnEdge},
    {"peak last, below minimum", Algo::Gaussabola, {1, 3, 5, 9}, 100, 0.1, 0, FitPeakBelowMinimum},
    // Peak below the minimum.
    {"small peak", Algo::Regression, {1, 3, 5, 3, 1}, 10, 0.1, 0, FitPeakBelowMinimum},
    {"small peak", Algo::Gaussabola, {1, 3, 5, 3, 1}, 10, 0.1, 0, FitPeakBelowMinimum},
    // Fewer than 3 samples reach the fraction of the peak.
    {"lone spike", Algo::Regression, {0, 0, 1, 10, 1, 0}, 0, 0.5, 0, FitPeakRegionTooSmall},
    {"infinite spike", Algo::Regression, {0, 1, kInf, 1, 0}, 0, 0.1, 0, FitPeakRegionTooSmall},
    // Weights that leave fewer than three points: singular equations.
    {"zeros around the peak", Algo::Regression, {0, 0, 10, 0, 0}, 0, 0, 0, FitSingular},
    // A profile that is a valley in the logarithm.
    {"valley", Algo::Regression, {1, 10, 6, 6, 10, 1}, 0, 0.5, 0, FitCurvatureNotNegative},
    // No spread: one channel above the threshold.
    {"single channel", Algo::ThresholdCoG, {0, 0, 0, 0, 0, 0, 0, 10, 0, 0}, 0, 0.5, 0,
     FitCurvatureNotNegative},
    {"single channel", Algo::WindowCoG, {0, 0, 0, 10, 0, 0}, 0, 0.5, 0, FitCurvatureNotNegative},
    // A centre outside the used range: negative floor values or samples.
    {"negative floor", Algo::ThresholdCoG, {0, 0, 0, 5}, 0, 0.5, -1, FitPeakOnEdge},
    {"negative samples", Algo::WindowCoG, {3, -1, -1, -1, 0.5}, 0, 0.1, 0, FitPeakOnEdge},
    // Overflowing moments cannot give a density.
    {"overflowing variance", Algo::WindowCoG, farPeaks(5e305), 0, 0.1, 0, FitCurvatureNotNegative,
     sizeof(double)},
    {"overflowing variance", Algo::WindowCoG, farPeaks(1e36), 0, 0.1, 0, FitCurvatureNotNegative,
     sizeof(float)},
};

template <typename T>
class ProfileFitCodes : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
// Each test below runs once with float and once with double samples.
TYPED_TEST_SUITE(ProfileFitCodes, SampleTypes);

} // namespace

TYPED_TEST(ProfileFitCodes, EveryFailureCodeFromATableOfBadProfiles)
{
    using T = TypeParam;
    for (const BadProfile& c : kBadProfiles) {
        // The skip must come before the cast, because 5e305 does not fit in a float.
        if (c.onlyFor != 0 && c.onlyFor != sizeof(T))
            continue;
        EXPECT_EQ(run<T>(c.algo, cast<T>(c.samples), c.minimumPeak, c.fraction, c.floorValue), c.code)
            << name(c.algo) << ": " << c.what;
    }
}

TYPED_TEST(ProfileFitCodes, PeakSearchTakesTheFirstOfEqualMaxima)
{
    using T = TypeParam;
    // Channels 5 and 9 tie at 7, so the expected index of 5 pins down a strict comparison in an
    // ascending search.
    std::vector<T> s(16, T(1));
    s[5] = s[9] = T(7);
    GaussianProfile<T> p(s.data(), 16, 0, -1, -1, -1);
    p.FindPeak();
    EXPECT_EQ(p.peakIndex, 5);
    EXPECT_EQ(p.peak, T(7));

    // NaN is never the peak; no positive sample leaves the index alone.
    std::vector<T> n = {T(kNaN), T(2), T(kNaN)};
    GaussianProfile<T> q(n.data(), 3, 0, -1, -1, -1);
    q.FindPeak();
    EXPECT_EQ(q.peakIndex, 1);
    std::vector<T> z = {0, -1, 0};
    GaussianProfile<T> r(z.data(), 3, 0, -1, -1, -1);
    r.FindPeak();
    // The search sets the peak to 0 even without a positive sample, while the index keeps the -1
    // it had from construction.
    EXPECT_EQ(r.peak, T(0));
    EXPECT_EQ(r.peakIndex, -1);
}

TYPED_TEST(ProfileFitCodes, ConstructionCopiesOnlyWhenAsked)
{
    using T = TypeParam;
    std::vector<T> s = {1, 2, 3};
    // The fifth argument is a sigma of 0, which has no inverse: inverseSigma and normFactor hold
    // -1 instead of a quotient, and the variance is 0.
    GaussianProfile<T> borrowed(s.data(), 3, 0, -1, 0, -1);
    EXPECT_EQ(borrowed.samples, s.data());
    EXPECT_EQ(borrowed.copy, nullptr);
    EXPECT_EQ(borrowed.inverseSigma, T(-1));
    EXPECT_EQ(borrowed.exponentFactor, T(0));
    EXPECT_EQ(borrowed.normFactor, T(-1));
    EXPECT_EQ(borrowed.variance, T(0));

    // With sigma 2 the derived values are 1 / 2 = 0.5, -1 / (2 x 4) = -0.125, 0.5 / sqrt(2 pi) and
    // 2 x 2 = 4. Parameters given at construction do not count as a fit, so valid stays false and
    // the area stays -1.
    GaussianProfile<T> own(s.data(), 3, 1, 2, 2, 5);
    ASSERT_NE(own.copy, nullptr);
    EXPECT_EQ(own.samples, own.copy->data());
    EXPECT_EQ(own.inverseSigma, T(0.5));
    EXPECT_EQ(own.exponentFactor, T(-0.125));
    EXPECT_EQ(own.normFactor, T(0.5) * T(0.3989422804014327));
    EXPECT_EQ(own.variance, T(4));
    EXPECT_EQ(own.skewness, T(-1));
    EXPECT_EQ(own.area, T(-1));
    EXPECT_EQ(own.peak, T(-1));
    EXPECT_FALSE(own.valid);

    // A kept copy that the algorithms do not work on.
    GaussianProfile<T> kept(s.data(), 3, 2, -1, -1, -1);
    ASSERT_NE(kept.copy, nullptr);
    EXPECT_EQ(kept.samples, s.data());
    // A sigma of -1 stands for none, and the variance repeats that marker rather than becoming the
    // square, 1.
    EXPECT_EQ(kept.variance, T(-1));
}

TYPED_TEST(ProfileFitCodes, RegressionOfAnExactGaussian)
{
    using T = TypeParam;
    std::vector<T> s(64);
    for (int i = 0; i < 64; ++i)
        s[size_t(i)] = T(100 * std::exp(-(i - 20.3) * (i - 20.3) / (2 * 2.5 * 2.5)));
    GaussianProfile<T> p(s.data(), 64, 1, -1, -1, -1);
    GaussianRegression<T> r{&p, 0, 0, {T(0.1), 64, T(0), T(0), 2}, 64, 64, 0};
    ASSERT_EQ(r.Fit(), FitSuccess);
    // The float solver loses about three digits to cancellation.
    const double tol = sizeof(T) == sizeof(float) ? 1e-3 : 1e-9;
    EXPECT_NEAR(p.mean, 20.3, 20.3 * tol);
    EXPECT_NEAR(p.sigma, 2.5, 2.5 * tol);
    EXPECT_NEAR(p.amplitude, 100.0, 100 * tol);
    // Exact equality holds only while the fit forms this product in T, in the same order and with
    // the same constant for sqrt(2 pi).
    EXPECT_EQ(p.area, p.amplitude * p.sigma * T(2.5066282746310007));
    EXPECT_EQ(r.threshold, T(0.1) * p.peak);
    EXPECT_TRUE(p.valid);
    // The region: every sample from the peak outwards at or above 10 % of it.
    EXPECT_EQ(r.first, 15);
    EXPECT_EQ(r.last, 25);
}

TYPED_TEST(ProfileFitCodes, RegressionSubtractsOnePedestalPerQuarter)
{
    using T = TypeParam;
    std::vector<T> s = {5, 5, 6, 8, 12, 8, 6, 5, 7, 7};
    // Subtraction rewrites the profile's samples, so the copy requested here keeps s as it was.
    GaussianProfile<T> p(s.data(), 10, 1, -1, -1, -1);
    // Ten samples make quarters of 10 / 4 = 2 channels. Channels 0 and 1 lose 1, channels 2 and 3
    // lose 2, channels 4 and 5 lose 3, and channels 6 and 7 lose 4.
    p.pedestals[0] = 1;
    p.pedestals[1] = 2;
    p.pedestals[2] = 3;
    p.pedestals[3] = 4;
    GaussianRegression<T> r{&p, 0, 0, {T(0.3), 10, T(0), T(0), 2}, 10, 10, 0};
    // The result code is left unchecked because only the corrected samples and their sum matter
    // here.
    r.Fit();
    // q = 2: the last two samples keep their values and are not summed.
    const std::vector<T> expected = {4, 4, 4, 6, 9, 5, 2, 1, 7, 7};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p.samples[i], expected[size_t(i)]) << i;
    // The sum is 4 + 4 + 4 + 6 + 9 + 5 + 2 + 1 = 35; the two trailing sevens would make it 49.
    EXPECT_EQ(p.integral, T(35));
}

TYPED_TEST(ProfileFitCodes, CentreOfGravityWindowStaysInsideTheProfile)
{
    using T = TypeParam;
    struct Case { int peak; int halfWindow; int first; int last; };
    // Near an edge the window slides inwards and keeps its 2 x 3 + 1 = 7 channels: a peak at 1
    // gives 0 to 6 rather than 0 to 4. Half window 10 would need 21 channels, so it becomes the
    // whole profile.
    for (const Case& c : {Case{1, 3, 0, 6}, Case{18, 3, 13, 19}, Case{10, 10, 0, 19},
                          Case{10, 3, 7, 13}}) {
        std::vector<T> s(20, T(1));
        s[size_t(c.peak)] = T(9);
        GaussianProfile<T> p(s.data(), 20, 0, -1, -1, -1);
        WindowCoG<T> w{&p, 0, 0, c.halfWindow, 20};
        EXPECT_EQ(w.Compute(), FitSuccess);
        EXPECT_EQ(w.first, c.first) << c.peak << " " << c.halfWindow;
        EXPECT_EQ(w.last, c.last) << c.peak << " " << c.halfWindow;
    }
    // Counts and half windows beyond the profile read nothing outside it.
    std::vector<T> s(8, T(1));
    s[3] = T(5);
    GaussianProfile<T> p(s.data(), 8, 0, -1, -1, -1);
    // For the largest int, 2 x halfWindow + 1 does not fit in an int, and the count of 1000
    // overstates the 8 samples. Ending at channel 7 shows that both are limited to the profile.
    WindowCoG<T> wide{&p, 0, 0, std::numeric_limits<int>::max(), 1000};
    EXPECT_EQ(wide.Compute(), FitSuccess);
    EXPECT_EQ(wide.last, 7);
    ThresholdCoG<T> longer{&p, 0, 0, T(0), 0, T(0), 1000};
    EXPECT_EQ(longer.Compute(), FitSuccess);
    EXPECT_EQ(longer.last, 7);
    // A negative half window leaves nothing to sum, which is reported as a sum that is not
    // positive.
    WindowCoG<T> negative{&p, 0, 0, -5, 8};
    EXPECT_EQ(negative.Compute(), FitSumNotPositive);
}

TYPED_TEST(ProfileFitCodes, GaussabolaThroughThreePoints)
{
    using T = TypeParam;
    std::vector<T> s = {1, 4, 9, 4, 1};
    GaussianProfile<T> p(s.data(), 5, 0, -1, -1, -1);
    GaussabolaFit<T> g{&p, 0, 0, T(0)};
    ASSERT_EQ(g.Compute(), FitSuccess);
    // Half the second difference of ln 4, ln 9, ln 4 is ln(4 / 9), about -0.811. That is the
    // parabola's curvature coefficient, and it gives a sigma of about 0.785; the symmetry puts the
    // mean at 2.
    const double a = std::log(4.0 / 9.0);
    const double tol = sizeof(T) == sizeof(float) ? 1e-5 : 1e-12;
    EXPECT_NEAR(p.mean, 2.0, tol);
    EXPECT_NEAR(p.sigma, std::sqrt(-1 / (2 * a)), tol);
    EXPECT_EQ(g.first, 1);
    EXPECT_EQ(g.last, 3);
    // The integral covers all five samples, 1 + 4 + 9 + 4 + 1, although the parabola uses only
    // channels 1 to 3.
    EXPECT_EQ(p.integral, T(19));
    EXPECT_EQ(s[1], T(4)); // the samples are not changed
}

TYPED_TEST(ProfileFitCodes, BackgroundWindowAndNoSignificance)
{
    using T = TypeParam;
    std::vector<T> s(32);
    for (int i = 0; i < 32; ++i)
        s[size_t(i)] = T(1 + (i % 3));
    // Mean 10 and sigma 1.5 put the 3 sigma limits at 5.5 and 14.5, so channels 6 to 14 are
    // inside: 9 of the 32.
    GaussianProfile<T> p(s.data(), 32, 0, 10, 1.5, 5);
    BackgroundEstimate<T> b{&p, 3, 0, 0, 0, 0, 0, 1, 0, 0};
    ASSERT_TRUE(b.Compute());
    EXPECT_EQ(b.low, 6);
    EXPECT_EQ(b.high, 14);
    // 23 samples outside, variance divided by 22.
    double sum = 0, inside = 0;
    // Here sum collects the background outside the window, and inside the 9 channels within it.
    for (int i = 0; i < 32; ++i)
        (i >= 6 && i <= 14 ? inside : sum) += s[size_t(i)];
    const double mean = sum / 23;
    double squares = 0;
    for (int i = 0; i < 32; ++i)
        if (i < 6 || i > 14)
            squares += (s[size_t(i)] - mean) * (s[size_t(i)] - mean);
    const double tol = sizeof(T) == sizeof(float) ? 1e-5 : 1e-12;
    EXPECT_NEAR(b.mean, mean, tol);
    EXPECT_NEAR(b.variance, squares / 22, tol);
    // The factor 3 is the square root of the 9 channels inside.
    EXPECT_NEAR(b.significance, inside / (3 * std::sqrt(squares / 22)), 1e-4);

    struct NoSignificance { const char* what; T mean; T sigma; std::vector<T> samples; };
    // Each row defeats the estimate differently. Mean and sigma of -1 give limits of 2 and -4, an
    // empty window. Mean 100 puts the window at 97 to 103, past channel 31. Sigma 100 covers every
    // channel and leaves no background. In the last row the window is channels 4 to 6, so the NaN
    // at channel 1 falls into the background.
    const std::vector<NoSignificance> cases = {
        {"flat background (sigma 0)", 10, 1.5, std::vector<T>(32, T(2))},
        {"nothing inside (never fitted)", -1, -1, s},
        {"window beyond the profile", 100, 1, s},
        {"window NaN", T(kNaN), 1, s},
        {"fewer than two outside", 16, 100, s},
        {"NaN in the background", 5, 0.5, {1, T(kNaN), 1, 1, 5, 5, 5, 1, 1, 1}},
    };
    for (const NoSignificance& c : cases) {
        std::vector<T> samples = c.samples;
        GaussianProfile<T> q(samples.data(), int(samples.size()), 0, c.mean, c.sigma, 1);
        BackgroundEstimate<T> e{&q, 3, 0, 0, 0, 0, 0, 1, 0, 0};
        EXPECT_FALSE(e.Compute()) << c.what;
        // A failed estimate must still leave the defined value 1, so code that shows the
        // significance without testing the result does not display NaN or infinity.
        EXPECT_EQ(e.significance, T(1)) << c.what;
    }
}

TYPED_TEST(ProfileFitCodes, ResidualOfAFitAndOfNoPeak)
{
    using T = TypeParam;
    std::vector<T> s(32);
    // The divisor 8 equals 2 sigma^2, so sigma is 2. With the centre at 15, a half window of 5
    // gives the channels 10 to 20 expected below.
    for (int i = 0; i < 32; ++i)
        s[size_t(i)] = T(50 * std::exp(-(i - 15.0) * (i - 15.0) / 8.0));
    GaussianProfile<T> p(s.data(), 32, 1, -1, -1, -1);
    GaussabolaFit<T> g{&p, 0, 0, T(0)};
    ASSERT_EQ(g.Compute(), FitSuccess);
    FitResidual<T> r{&p, 0, 0, 5, 32, 0};
    EXPECT_TRUE(r.Compute());
    EXPECT_EQ(r.first, 10);
    EXPECT_EQ(r.last, 20);
    EXPECT_LT(r.residual, T(1e-3));

    // Without a fit the model is 0: the residual is the profile's own size.
    GaussianProfile<T> unfitted(s.data(), 32, 0, -1, -1, -1);
    unfitted.FindPeak();
    // A half window of 0 leaves only the peak channel, so the residual is (50 - 0) / 50 = 1.
    FitResidual<T> u{&unfitted, 0, 0, 0, 32, 0};
    EXPECT_TRUE(u.Compute());
    EXPECT_NEAR(u.residual, T(1), T(1e-6));

    std::vector<T> zeros(8, T(0));
    GaussianProfile<T> z(zeros.data(), 8, 0, -1, -1, -1);
    z.FindPeak();
    FitResidual<T> none{&z, 0, 0, 2, 8, 0};
    // The residual is relative to the peak, and a peak of 0 allows no division; the result is
    // false with a residual of 0.
    EXPECT_FALSE(none.Compute());
    EXPECT_EQ(none.residual, T(0));
}

TYPED_TEST(ProfileFitCodes, SetupTakesOnlyUsableParameters)
{
    using T = TypeParam;
    std::vector<T> s = {1, 5, 2};
    struct Case { T mean; T sigma; bool valid; };
    // Only the first pair is usable. The others fail through a negative mean, a zero sigma, a NaN
    // in either place or an infinite sigma, and each must leave the profile invalid.
    for (const Case& c : {Case{1, 2, true}, Case{-1, 2, false}, Case{1, 0, false},
                          Case{T(kNaN), 2, false}, Case{1, T(kNaN), false}, Case{1, T(kInf), false}}) {
        GaussianProfile<T> p(s.data(), 3, 0, -1, -1, -1);
        GaussianSetup<T> setup{&p, c.mean, c.sigma, 4};
        setup.Apply();
        EXPECT_EQ(p.valid, c.valid) << c.mean << " " << c.sigma;
        if (c.valid) {
            EXPECT_EQ(p.peakIndex, 1);
            // Area is amplitude x sigma x sqrt(2 pi), here 4 x 2 x 2.5066, about 20.05.
            EXPECT_EQ(p.area, T(4) * T(2) * T(2.5066282746310007));
            EXPECT_EQ(p.exponentFactor, T(-0.125));
        }
    }
}

TYPED_TEST(ProfileFitCodes, BadNumbersAndTheSolver)
{
    using T = TypeParam;
    using L = std::numeric_limits<T>;
    // The limits themselves count as bad: the smallest normal number and the largest finite one
    // are rejected along with zero, subnormals, infinity and NaN, while twice the smallest normal
    // passes.
    for (T bad : {T(0), -T(0), L::denorm_min(), L::min(), -L::min(), L::infinity(), L::quiet_NaN(), L::max(),
                  -L::max()})
        EXPECT_TRUE(IsBadNumber(bad)) << bad;
    for (T good : {T(1), T(-1), T(1e-30), L::min() * 2})
        EXPECT_FALSE(IsBadNumber(good)) << good;

    // Moments of the points 0..3 with weight 1: S = 4, 6, 14, 36, 98.
    MomentMatrix<T> m{{4, 6, 14, 6, 14, 36, 14, 36, 98}};
    // y = 1 + x + x^2 at the same points: sum y, sum x y, sum x^2 y.
    const T exact[3] = {T(24), T(56), T(148)};
    T out[3];
    ASSERT_TRUE(m.Solve(exact, out));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], 1.0, 1e-4);
    // The inverse is written back symmetrically.
    EXPECT_EQ(m.m[1], m.m[3]);
    EXPECT_EQ(m.m[5], m.m[7]);

    // Three equal rows have no inverse. The solver must report that and leave the matrix as it
    // was, which the centre element checks.
    MomentMatrix<T> singular{{1, 1, 1, 1, 1, 1, 1, 1, 1}};
    EXPECT_FALSE(singular.Solve(exact, out));
    EXPECT_EQ(singular.m[4], T(1));
}
