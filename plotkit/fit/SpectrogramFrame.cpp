#include "fit/SpectrogramFrame.h"

#include "fit/SpotAnalysis.h"

#include <algorithm>
#include <cmath>

namespace PlotKit {

namespace {

const double kStripPitchMm = 2.0;
const double kStripCentre = 15.5;
// The factor the readouts have always used, not 180 / pi.
const double kRadiansToDegrees = 57.2958;

void markNoBeam(SpectrogramCalc& c)
{
    c.rotation = 0;
    c.elongation = 0;
    c.sigmaMajor = kSpectrogramNoBeam;
    c.sigmaMinor = kSpectrogramNoBeam;
}

struct StripFit
{
    bool ok = false;
    double mean = 0;   // strips from strip 0
    double sigma = 0;  // strips
    double integral = 0;
};

StripFit fitStrips(const double* values, const RegressionSettings<double>& settings)
{
    double samples[kStripCount];
    std::copy(values, values + kStripCount, samples);
    GaussianProfile<double> profile(samples, kStripCount, 0, -1, -1, -1);
    GaussianRegression<double> fit{&profile, 0, kStripCount - 1, settings, settings.window, kStripCount, 0};
    StripFit result;
    result.ok = fit.Fit() == FitSuccess;
    result.mean = profile.mean;
    result.sigma = profile.sigma;
    result.integral = profile.integral;
    return result;
}

// The Gaussian of one fitted axis over the 32 pixels, pixel k centred on k;
// an axis without a fit is flat.
void axisWeights(const StripFit& fit, double centre, double* weights)
{
    for (int k = 0; k < kStripCount; ++k) {
        const double d = k - centre;
        weights[k] = fit.ok ? std::exp(-d * d / (2 * fit.sigma * fit.sigma)) : 1.0;
    }
}

} // namespace

SpectrogramFrame AnalysePadFrame(const double* values, const SpectrogramOptions& options)
{
    SpectrogramFrame frame;
    frame.columns = kSpotGridSize;
    frame.image.assign(size_t(kSpotGridSize * kSpotGridSize), 0.0);
    const int layout = 1;
    SpotAnalysis spot(values, kSpectrogramChannels, true);
    spot.Compute(&layout, options.discriminator, frame.image.data());

    SpectrogramCalc& c = frame.calc;
    c.max = spot.maximum;
    c.integral = spot.integral;
    c.valid = spot.valid;
    if (!c.valid) {
        c.meanX = c.meanY = c.sigmaX = c.sigmaY = kSpectrogramNoBeam;
        markNoBeam(c);
        return frame;
    }
    const double pitch = kSpotPadPitchMm;
    c.meanX = spot.XPositionMm(options.invertX);
    c.meanY = spot.YPositionMm(options.invertY);
    c.sigmaX = spot.sigmaX * pitch;
    c.sigmaY = spot.sigmaY * pitch;
    c.elongation = spot.elongation;
    c.sigmaMajor = spot.majorAxis * pitch;
    c.sigmaMinor = spot.minorAxis * pitch;
    // One inverted axis mirrors the image, which turns the angle's sense.
    const bool mirrored = options.invertX != options.invertY;
    c.rotation = spot.rotation * (mirrored ? kRadiansToDegrees : -kRadiansToDegrees);
    frame.a = spot.majorAxis * options.sigmaCount;
    frame.b = spot.minorAxis * options.sigmaCount;
    frame.centreX = spot.meanX;
    frame.centreY = spot.meanY;
    return frame;
}

bool AnalyseStripFrame(const double* values, const SpectrogramOptions& options, SpectrogramFrame* frame)
{
    const double* xValues = values;
    const double* yValues = values + 2 * kStripCount;
    double sum = 0;
    for (int k = 0; k < kStripCount; ++k)
        sum += xValues[k] + yValues[k];
    if (sum * 0.5 == 0)
        return false;

    *frame = SpectrogramFrame();
    SpectrogramCalc& c = frame->calc;
    const StripFit x = fitStrips(xValues, options.regression);
    const StripFit y = fitStrips(yValues, options.regression);
    c.valid = x.ok && y.ok;
    // The Y strips count from the image's bottom row.
    const double xc = x.ok ? x.mean : 0.0;
    const double yc = y.ok ? (kStripCount - 1) - y.mean : 0.0;
    if (x.ok) {
        c.meanX = (options.invertX ? kStripCentre - xc : xc - kStripCentre) * kStripPitchMm;
        c.sigmaX = x.sigma * kStripPitchMm;
    } else {
        c.meanX = c.sigmaX = kSpectrogramNoBeam;
    }
    if (y.ok) {
        c.meanY = (options.invertY ? yc - kStripCentre : kStripCentre - yc) * kStripPitchMm;
        c.sigmaY = y.sigma * kStripPitchMm;
    } else {
        c.meanY = c.sigmaY = kSpectrogramNoBeam;
    }
    c.integral = x.integral + y.integral;
    if (c.valid) {
        c.elongation = c.sigmaY / c.sigmaX;
        c.rotation = 0;
        c.sigmaMajor = std::max(x.sigma, y.sigma) * kStripPitchMm;
        c.sigmaMinor = std::min(x.sigma, y.sigma) * kStripPitchMm;
        // Unrotated, so each half axis lies along its own profile's axis.
        frame->a = x.sigma * options.sigmaCount;
        frame->b = y.sigma * options.sigmaCount;
        // Pixel k spans k to k + 1 on the plot.
        frame->centreX = xc + 0.5;
        frame->centreY = yc + 0.5;
    } else {
        markNoBeam(c);
    }

    // The image peaks in the pixel of each fitted centre (under the overlay's
    // centre) and sums to the measured integral.
    double gx[kStripCount], gy[kStripCount];
    axisWeights(x, xc, gx);
    axisWeights(y, yc, gy);
    frame->columns = kStripCount;
    frame->image.assign(size_t(kStripCount * kStripCount), 0.0);
    double total = 0, top = 0;
    for (int i = 0; i < kStripCount; ++i) {
        for (int j = 0; j < kStripCount; ++j) {
            const double g = gy[i] * gx[j];
            frame->image[size_t(i * kStripCount + j)] = g;
            total += g;
            top = std::max(top, g);
        }
    }
    if (total > 0 && std::isfinite(total)) {
        const double scale = c.integral / total;
        for (double& v : frame->image)
            v *= scale;
        c.max = top * scale;
    } else {
        // A width far below one pixel leaves nothing on the grid: the whole
        // integral goes to the pixel of the centre.
        std::fill(frame->image.begin(), frame->image.end(), 0.0);
        const int i = std::clamp(int(std::lround(std::clamp(yc, 0.0, 31.0))), 0, kStripCount - 1);
        const int j = std::clamp(int(std::lround(std::clamp(xc, 0.0, 31.0))), 0, kStripCount - 1);
        frame->image[size_t(i * kStripCount + j)] = c.integral;
        c.max = c.integral;
    }
    return true;
}

} // namespace PlotKit
