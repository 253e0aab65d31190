#pragma once

// The analysis of one spectrogram frame: the image it shows, its beam
// statistics and the sigma ellipse of the overlay. No Qt.

#include "fit/ProfileFits.h"
#include "fit/SpectrogramCalc.h"

#include <vector>

namespace PlotKit {

const int kSpectrogramChannels = 128;
const int kStripCount = 32;

struct SpectrogramFrame
{
    SpectrogramCalc calc;
    std::vector<double> image; // row-major, row 0 at the top
    int columns = 0;
    // The overlay, in image pixels: centre and half axes before rotation.
    double centreX = 0;
    double centreY = 0;
    double a = 0;
    double b = 0;
};

// The strip fits' settings until the user's options arrive, and what too
// short an options list falls back to: every sample above 0 in reach of the
// peak takes part.
constexpr RegressionSettings<double> kDefaultStripRegression{0.0, 1024, double(1e-15f), double(1e-14f), 2};

struct SpectrogramOptions
{
    bool invertX = false;
    bool invertY = false;
    int sigmaCount = 2;           // half axes of the ellipse in sigmas
    double discriminator = 0;     // pad values below it count as 0
    RegressionSettings<double> regression = kDefaultStripRegression;
};

// A frame of a pixel detector: channels 0 to 127 through the 12 x 12 pad map.
// values holds kSpectrogramChannels numbers.
SpectrogramFrame AnalysePadFrame(const double* values, const SpectrogramOptions& options);

// A frame of two 32-strip profiles (channels 0 to 31 along x, 64 to 95 along
// y) shown as the 32 x 32 Gaussian of the two fits, whose sum is the measured
// integral. False, with nothing computed, for a frame whose profiles sum to
// exactly 0. values holds kSpectrogramChannels numbers.
bool AnalyseStripFrame(const double* values, const SpectrogramOptions& options, SpectrogramFrame* frame);

} // namespace PlotKit
