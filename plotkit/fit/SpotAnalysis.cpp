/*
 * Turns the channel values of a pad detector into a 12 x 12 image and derives the spot's centroid,
 * widths, principal axes and rotation from its moments. Compute walks the pad map built at compile
 * time, fills the image, then takes first and second moments from it. The position methods read
 * the centroid that Compute stored, so they come after it. Compute adds to the maximum and
 * integral members, so each object serves one call.
 */
#include "fit/SpotAnalysis.h"

#include "fit/FitNumbers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace PlotKit {

// Four quadrants of 30 pads (channels 0-29 top right, 32-61 top left, 64-93
// bottom left, 96-125 bottom right), each wound in strips from the centre out.
constexpr int kSpotPadGrid[kSpotGridSize][kSpotGridSize] = {
    {-1, -1, -1, 49, 43, 37, 27, 28, 29, -1, -1, -1},
    {-1, -1, 54, 48, 42, 36, 23, 24, 25, 26, -1, -1},
    {-1, 58, 53, 47, 41, 35, 18, 19, 20, 21, 22, -1},
    {61, 57, 52, 46, 40, 34, 12, 13, 14, 15, 16, 17},
    {60, 56, 51, 45, 39, 33, 6, 7, 8, 9, 10, 11},
    {59, 55, 50, 44, 38, 32, 0, 1, 2, 3, 4, 5},
    {69, 68, 67, 66, 65, 64, 96, 102, 108, 114, 119, 123},
    {75, 74, 73, 72, 71, 70, 97, 103, 109, 115, 120, 124},
    {81, 80, 79, 78, 77, 76, 98, 104, 110, 116, 121, 125},
    {-1, 86, 85, 84, 83, 82, 99, 105, 111, 117, 122, -1},
    {-1, -1, 90, 89, 88, 87, 100, 106, 112, 118, -1, -1},
    {-1, -1, -1, 93, 92, 91, 101, 107, 113, -1, -1, -1},
};

namespace {

constexpr std::array<SpotPad, 121> padMapFromGrid()
{
    std::array<SpotPad, 121> map{};
    int n = 0;
    for (int r = 0; r < kSpotGridSize; ++r)
        for (int c = 0; c < kSpotGridSize; ++c)
            if (kSpotPadGrid[r][c] >= 0 && n < 120)
                map[size_t(n++)] = SpotPad{kSpotPadGrid[r][c], r, c};
    // The end marker on which Compute stops; the n < 120 test above keeps this slot free.
    map[120] = SpotPad{-1, 0, 0};
    return map;
}

double rootOrZero(double v)
{
    // Rounding can push f - g just below 0 for a line-shaped spot, which must give 0 rather than
    // NaN.
    return v > 0 ? std::sqrt(v) : 0.0;
}

} // namespace

constexpr std::array<SpotPad, 121> kSpotPadMap = padMapFromGrid();
const double kSpotPadPitchMm = double(3.8f);

SpotAnalysis::SpotAnalysis(const double* values, int count, bool copyValues)
    : values(values), count(count)
{
    if (copyValues) {
        // A negative count copies an empty range.
        copy.reset(new std::vector<double>(values, values + std::max(0, count)));
        this->values = copy->data();
    }
}

void SpotAnalysis::Compute(const int* layout, double threshold, double* grid)
{
    double scratch[kSpotGridSize * kSpotGridSize];
    double* cells = grid ? grid : scratch;
    std::fill(cells, cells + kSpotGridSize * kSpotGridSize, 0.0);
    if (!layout || (*layout != 1 && *layout != 2))
        return;

    for (const SpotPad& pad : kSpotPadMap) {
        if (pad.channel < 0)
            break;
        double v = values && pad.channel < count ? values[pad.channel] : 0.0;
        // NaN fails this comparison and stays in the sum, so the integral test below rejects the
        // frame.
        if (v < threshold)
            v = 0;
        cells[pad.row * kSpotGridSize + pad.column] = v;
        if (v > maximum)
            maximum = v;
        integral += v;
    }
    // Written as a negation so that NaN is caught too. The mean of 6 is the grid's centre, which
    // reads as 0 mm, and valid stays false.
    if (!(integral > 0) || !std::isfinite(integral)) {
        meanX = meanY = 6;
        return;
    }

    double sx = 0, sy = 0;
    for (int r = 0; r < kSpotGridSize; ++r) {
        for (int c = 0; c < kSpotGridSize; ++c) {
            const double v = cells[r * kSpotGridSize + c];
            sx += v * c;
            sy += v * r;
        }
    }
    const double mx = sx / integral;
    const double my = sy / integral;
    double sxx = 0, syy = 0, sxy = 0;
    for (int r = 0; r < kSpotGridSize; ++r) {
        for (int c = 0; c < kSpotGridSize; ++c) {
            const double v = cells[r * kSpotGridSize + c];
            const double dx = c - mx;
            const double dy = r - my;
            sxx += v * dx * dx;
            syy += v * dy * dy;
            sxy += v * dx * dy;
        }
    }
    const double e = sxx - syy;
    const double f = sxx + syy;
    // The major axis' angle in every quadrant, on the diagonals and along
    // the rows as well; a round spot gives 0.
    const double angle = 0.5 * std::atan2(2 * sxy, e);
    const double g = rootOrZero(4 * sxy * sxy + e * e);
    // (f + g) / 2 and (f - g) / 2 are the eigenvalues of the summed moment matrix. The floor of
    // 0.25 pad keeps the elongation finite: a single lit pad gives 0.25 / 0.25 = 1.
    const double major = std::max(0.25, rootOrZero((f + g) / integral) / std::sqrt(2.0));
    const double minor = std::max(0.25, rootOrZero((f - g) / integral) / std::sqrt(2.0));
    const double widthX = rootOrZero(sxx / integral);
    const double widthY = rootOrZero(syy / integral);
    // Values so large that their moments overflow give no spot.
    if (!AllFinite(mx, my, angle, major, minor, widthX, widthY)) {
        meanX = meanY = 6;
        return;
    }
    rotation = angle;
    majorAxis = major;
    minorAxis = minor;
    elongation = major / minor;
    sigmaX = widthX;
    sigmaY = widthY;
    valid = true;
    // Moments use cell indices, while the stored mean counts from the grid's edge, so a cell's
    // centre lies half a pad further. Equal values in columns 5 and 6 give mx = 5.5 and meanX = 6,
    // the middle.
    meanX = mx + 0.5;
    meanY = my + 0.5;
}

double SpotAnalysis::XPositionMm(bool invert) const
{
    return invert ? (6 - meanX) * kSpotPadPitchMm : (meanX - 6) * kSpotPadPitchMm;
}

double SpotAnalysis::YPositionMm(bool invert) const
{
    // Rows count downwards, so the sign is opposite to X: meanY = 5 gives +3.8 mm, inverted -3.8
    // mm.
    return invert ? (meanY - 6) * kSpotPadPitchMm : (6 - meanY) * kSpotPadPitchMm;
}

} // namespace PlotKit
