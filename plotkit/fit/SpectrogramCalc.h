#pragma once

// The statistics of one spectrogram frame. No Qt.

namespace PlotKit {

// What positions and widths read when a frame shows no beam; the sidebar's
// value boxes show it as "NaN".
const double kSpectrogramNoBeam = -10000.0;

// Lengths in millimetres, intensities in coulomb (ampere while current is
// shown), the rotation in degrees.
struct SpectrogramCalc
{
    double sigmaX = 0;
    double sigmaY = 0;
    double elongation = 0;
    double integral = 0;
    double sigmaMajor = 0;
    double sigmaMinor = 0;
    double max = 0;
    double rotation = 0;
    double meanX = 0;
    double meanY = 0;
    bool valid = false;
};

} // namespace PlotKit
