// Spectrogram frames come from devices as they are: any double values, any
// length. The analysis of a frame must read nothing outside it, and a frame
// it calls valid must carry finite positions and widths.
//
// Input: 10 option bytes, then the frame as raw doubles (at most 128; the
// rest count as 0).
//   [0] bit 0: strip image (else pad map); bit 1: invert X; bit 2: invert Y
//   [1] sigma count   [2..9] discriminator (double)
#include "fit/SpectrogramFrame.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace PlotKit;

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "spectrogram frame: %s\n", what);
    std::abort();
}

void check(const SpectrogramFrame& f, size_t pixels)
{
    if (f.image.size() != pixels || f.columns * f.columns != int(pixels))
        fail("image size");
    const SpectrogramCalc& c = f.calc;
    if (c.valid) {
        if (!AllFinite(c.meanX, c.meanY, c.sigmaX, c.sigmaY, c.sigmaMajor, c.sigmaMinor, c.elongation, c.rotation))
            fail("valid frame with numbers that are not finite");
        if (!AllFinite(f.centreX, f.centreY, f.a, f.b))
            fail("overlay");
    } else if (c.sigmaMajor != kSpectrogramNoBeam || c.sigmaMinor != kSpectrogramNoBeam) {
        fail("no-beam widths");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    SpectrogramOptions options;
    options.invertX = data[0] & 2;
    options.invertY = data[0] & 4;
    options.sigmaCount = data[1];
    std::memcpy(&options.discriminator, data + 2, sizeof(double));
    double frame[kSpectrogramChannels] = {};
    const size_t n = std::min((size - 10) / sizeof(double), size_t(kSpectrogramChannels));
    std::memcpy(frame, data + 10, n * sizeof(double));
    if (data[0] & 1) {
        SpectrogramFrame f;
        if (AnalyseStripFrame(frame, options, &f)) {
            check(f, 32 * 32);
            if (std::isfinite(f.calc.integral) && std::fabs(f.calc.integral) < 1e300) {
                double sum = 0;
                for (double v : f.image)
                    sum += v;
                if (std::isfinite(sum) && std::fabs(sum - f.calc.integral) > 1e-6 * std::fabs(f.calc.integral) + 1e-300)
                    fail("image does not sum to the integral");
            }
        }
    } else {
        check(AnalysePadFrame(frame, options), 144);
    }
    return 0;
}
