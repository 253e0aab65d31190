// Beam profiles come from devices as they are: any float values (NaN,
// infinities, subnormals), any length. Every fit over them must stay inside
// the profile, and a fit that reports success must report finite numbers.
//
// Input: 8 option bytes, then the profile as raw floats (at most 1024).
//   [0] half window (signed)   [1] weight exponent (low nibble)
//   [2] fraction in 1/100      [3] bit 0: pedestals from the first samples;
//                                  bits 1-7: signed offset of the request count
//   [4..7] minimum peak (float)
#include "fit/ProfileFits.h"
#include "fit/SpotAnalysis.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace PlotKit;

namespace {

const size_t kMaxChannels = 1024;

// The defaults stand when the input is shorter than 8 bytes. Such an input is then read whole as
// the profile, which gives one float at most.
struct Options
{
    int halfWindow = 5;
    int exponent = 2;
    float fraction = 0.1f;
    bool pedestals = false;
    int countOffset = 0;
    float minimumPeak = 1e-15f;
};

// A broken rule has to end the process, since that is how libFuzzer notices the input and keeps
// it.
void fail(const char* what)
{
    std::fprintf(stderr, "profile fit: %s\n", what);
    std::abort();
}

// Holds a fit's return code and its profile to one contract. Codes above 0, below -8 or equal to
// -6 abort. A failed fit must leave valid false, and a successful one must set it, with finite
// results and a sigma above 0.
template <typename T>
void checkFit(int code, const GaussianProfile<T>& p, const char* what)
{
    if (code > 0 || code < -8 || code == -6)
        fail(what);
    if (code != FitSuccess) {
        if (p.valid)
            fail(what);
        return;
    }
    if (!p.valid || !AllFinite(p.mean, p.sigma, p.inverseSigma, p.exponentFactor, p.normFactor, p.variance,
                               p.area) || !(p.sigma > 0))
        fail(what);
}

// Both ends are inclusive, so with n = 4 the highest last allowed is 3. T appears in no parameter
// and cannot be deduced, so callers have to name it.
template <typename T>
void checkRange(int first, int last, int n, const char* what)
{
    if (first < 0 || last > n - 1)
        fail(what);
}

// The follow-up requests on a fitted profile.
template <typename T>
void followUp(GaussianProfile<T>& p, const Options& o, int count)
{
    // When Compute declines, significance must still read 1, so a caller that ignores the return
    // value sees the preset and no half-finished number.
    BackgroundEstimate<T> bg{&p, 3, 0, 0, 0, 0, 0, 1, 0, 0};
    if (bg.Compute()) {
        if (!AllFinite(bg.significance, bg.sigma, bg.mean) || !(bg.sigma > 0))
            fail("background");
    } else if (bg.significance != T(1)) {
        fail("background preset");
    }
    FitResidual<T> res{&p, 0, 0, o.halfWindow, count, 0};
    if (res.Compute() && !std::isfinite(res.residual))
        fail("residual");
    // Tested whether or not Compute succeeded: the window must have been cut to the profile even
    // though the requested count may exceed it.
    if (res.first < 0 || res.last > p.count - 1)
        fail("residual window");
}

template <typename T>
void fitAll(const std::vector<T>& input, const Options& o)
{
    const int n = int(input.size());
    // The offset runs from -64 to 63, so the fits are asked for fewer or more samples than exist,
    // or for a negative count. With n = 10 and an offset of -64 the request is -54.
    const int count = n + o.countOffset;
    {
        // Each block builds its own profile object, so no fit starts from the results of another,
        // while the samples underneath are shared.
        GaussianProfile<T> p(const_cast<T*>(input.data()), n, 1, -1, -1, -1);
        if (o.pedestals)
            for (int j = 0; j < 4 && j < n; ++j)
                p.pedestals[j] = input[size_t(j)];
        GaussianRegression<T> r{&p, 0, 0, {T(o.fraction), o.halfWindow, T(o.minimumPeak), T(0), o.exponent},
                                o.halfWindow, count, 0};
        const int code = r.Fit();
        checkFit(code, p, "regression");
        if (code == FitSuccess) {
            checkRange<T>(r.first, r.last, n, "regression region");
            followUp(p, o, count);
        }
    }
    {
        GaussianProfile<T> p(const_cast<T*>(input.data()), n, 0, -1, -1, -1);
        ThresholdCoG<T> c{&p, 0, 0, T(o.fraction), 0, T(0), count};
        const int code = c.Compute();
        checkFit(code, p, "threshold centre of gravity");
        if (code == FitSuccess) {
            if (!AllFinite(p.skewness, p.kurtosis))
                fail("threshold centre of gravity shape");
            followUp(p, o, count);
        }
    }
    {
        GaussianProfile<T> p(const_cast<T*>(input.data()), n, 0, -1, -1, -1);
        WindowCoG<T> c{&p, 0, 0, o.halfWindow, count};
        const int code = c.Compute();
        checkFit(code, p, "window centre of gravity");
        if (code == FitSuccess) {
            checkRange<T>(c.first, c.last, n, "window");
            if (!AllFinite(p.skewness, p.kurtosis))
                fail("window centre of gravity shape");
            followUp(p, o, count);
        }
    }
    {
        GaussianProfile<T> p(const_cast<T*>(input.data()), n, 0, -1, -1, -1);
        GaussabolaFit<T> g{&p, 0, 0, T(o.minimumPeak)};
        const int code = g.Compute();
        checkFit(code, p, "Gaussabola");
        if (code == FitSuccess)
            followUp(p, o, count);
    }
    // The first three samples double as the setup parameters, hence the minimum length.
    if (n >= 3) {
        GaussianProfile<T> p(const_cast<T*>(input.data()), n, 0, -1, -1, -1);
        GaussianSetup<T> s{&p, input[0], input[1], input[2]};
        s.Apply();
        if (p.valid && !AllFinite(p.mean, p.sigma, p.area, p.normFactor, p.exponentFactor))
            fail("setup");
        // Runs even when the setup left the profile invalid, so the follow-up requests also meet a
        // profile without a usable fit.
        followUp(p, o, count);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Options o;
    if (size >= 8) {
        o.halfWindow = int8_t(data[0]);
        o.exponent = data[1] & 0x0f;
        // Gives 0 to 2.55, which includes fractions above 1.
        o.fraction = data[2] / 100.0f;
        o.pedestals = data[3] & 1;
        // The shift keeps the sign and drops the pedestal bit: 0x05 means pedestals on and an
        // offset of 2, 0xFF means pedestals on and an offset of -1.
        o.countOffset = int8_t(data[3]) >> 1;
        std::memcpy(&o.minimumPeak, data + 4, sizeof(float));
        data += 8;
        size -= 8;
    }
    const size_t n = std::min(size / sizeof(float), kMaxChannels);
    std::vector<float> profile(n);
    // An empty vector may return a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (n > 0)
        std::memcpy(profile.data(), data, n * sizeof(float));

    fitAll(profile, o);
    // Widening to double is exact, so both instantiations of the fits see the same values.
    fitAll(std::vector<double>(profile.begin(), profile.end()), o);

    const std::vector<double> values(profile.begin(), profile.end());
    SpotAnalysis spot(values.data(), int(values.size()), false);
    double grid[144];
    // Takes the low bit of the exponent option a second time: an even exponent gives layout 1, an
    // odd one layout 2.
    const int layout = 1 + (o.exponent & 1);
    spot.Compute(&layout, o.minimumPeak, grid);
    if (spot.valid && !AllFinite(spot.meanX, spot.meanY, spot.rotation, spot.majorAxis, spot.minorAxis,
                                 spot.elongation, spot.sigmaX, spot.sigmaY))
        fail("spot");
    return 0;
}
