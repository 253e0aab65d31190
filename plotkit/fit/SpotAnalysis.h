#pragma once

// Moments of a beam spot on the 12 x 12 pad grid of a pixel detector. No Qt.

#include <array>
#include <memory>
#include <vector>

namespace PlotKit {

// One pad: the channel it reads, its row (0 at the top) and its column.
struct SpotPad
{
    int channel;
    int row;
    int column;
};

const int kSpotGridSize = 12;
const int kSpotChannels = 128;
// The pad pitch in millimetres, as the detector's single-precision 3.8.
extern const double kSpotPadPitchMm;

// The channel of every grid cell, -1 where the cut corners have no pad.
extern const int kSpotPadGrid[kSpotGridSize][kSpotGridSize];

// The 120 pads in row order (and column order within a row), ended by an
// entry whose channel is -1.
extern const std::array<SpotPad, 121> kSpotPadMap;

struct SpotAnalysis
{
    // copyValues false borrows the caller's array, which must outlive the
    // analysis; true works on an owned copy.
    SpotAnalysis(const double* values, int count, bool copyValues);
    SpotAnalysis(const SpotAnalysis&) = delete;
    SpotAnalysis& operator=(const SpotAnalysis&) = delete;

    // Fills grid (144 doubles, row-major, owned by the caller) with the pad
    // values at or above threshold and computes the moments of that image.
    // layout 1 and 2 select the pad map; any other value only zeroes the grid.
    // Channels the values do not reach count as 0.
    void Compute(const int* layout, double threshold, double* grid);

    // Centroid in millimetres on the 3.8 mm pad pitch; y grows upwards.
    double XPositionMm(bool invert) const;
    double YPositionMm(bool invert) const;

    bool valid = false;
    double maximum = 0;
    double integral = 0;
    double meanX = 0;     // column centroid in pads from the grid's left edge
    double meanY = 0;     // row centroid in pads from the grid's top edge
    double rotation = 0;  // radians, of the major axis from +x towards +row
    double majorAxis = 0;
    double minorAxis = 0;
    double elongation = 0;
    double sigmaX = 0;
    double sigmaY = 0;
    const double* values;
    int count;
    std::unique_ptr<std::vector<double>> copy;
};

} // namespace PlotKit
