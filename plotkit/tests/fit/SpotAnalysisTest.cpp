// Moments of spots on the 12 x 12 pad grid.
#include "fit/SpotAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

using namespace PlotKit;

namespace {

// The float constant widened to double, about 3.79999995. EXPECT_DOUBLE_EQ allows only a few units
// in the last place, so the double literal 3.8 would make the position checks fail or pass for the
// wrong reason.
const double kPitch = double(3.8f);

// Where the quadrant and strip rule puts a channel: strips of 6, 6, 6, 5, 4
// and 3 pads from the centre outwards.
bool padOf(int channel, int* row, int* column)
{
    // Each quadrant owns 32 consecutive channels. Channel 45 gives q = 1 and k = 13, hence strip s
    // = 2 and pad p = 1, which quadrant 1 places at column 3, row 4.
    const int q = channel / 32;
    const int k = channel % 32;
    // First k of each strip; the seventh entry is the end of the last strip. It lets k = 30 and 31
    // run on to s = 6, and the loop's s < 6 keeps the s + 1 lookup inside the array.
    const int starts[7] = {0, 6, 12, 18, 23, 27, 30};
    int s = 0;
    while (s < 6 && k >= starts[s + 1])
        ++s;
    // Two channels of each quadrant have no pad. On this path row and column stay unwritten, so a
    // caller must test the result before using them.
    if (k >= 30 || q > 3)
        return false;
    const int p = k - starts[s];
    // Each case is the one before it turned by a quarter turn about the grid centre, which lies
    // between indexes 5 and 6. Strips move outwards from there with s and pads sideways with p.
    switch (q) {
    case 0: *row = 5 - s; *column = 6 + p; break;
    case 1: *column = 5 - s; *row = 5 - p; break;
    case 2: *row = 6 + s; *column = 5 - p; break;
    default: *column = 6 + s; *row = 6 + p; break;
    }
    return true;
}

// An elliptical Gaussian spot drawn onto the pads: angle from +column
// towards +row, in radians.
std::vector<double> spot(double cx, double cy, double major, double minor, double angle)
{
    // Channels without a pad keep the value 0.
    std::vector<double> values(kSpotChannels, 0.0);
    for (int ch = 0; ch < kSpotChannels; ++ch) {
        int r, c;
        if (!padOf(ch, &r, &c))
            continue;
        // Positions are in pad units with pad centres at half integers, so a spot at 6.0 sits on
        // the corner shared by the four central pads.
        const double x = c + 0.5 - cx, y = r + 0.5 - cy;
        // Rotates the offset into the spot's own axes: u runs along the major axis and v across
        // it, so each is divided by its own width below.
        const double u = x * std::cos(angle) + y * std::sin(angle);
        const double v = -x * std::sin(angle) + y * std::cos(angle);
        values[size_t(ch)] = 1e-9 * std::exp(-0.5 * (u * u / (major * major) + v * v / (minor * minor)));
    }
    return values;
}

// Axes have no direction: compare angles modulo pi.
double axisDifference(double a, double b)
{
    // fmod keeps the sign of a - b, so the result lies between -pi and pi and one step of pi
    // brings it within a quarter turn. For 135 and -40 degrees, 175 becomes -5 and the difference
    // is 5 degrees.
    double d = std::fmod(a - b, M_PI);
    if (d > M_PI / 2)
        d -= M_PI;
    if (d < -M_PI / 2)
        d += M_PI;
    return std::fabs(d);
}

} // namespace

TEST(SpotAnalysis, PadMapFollowsTheQuadrantRule)
{
    std::set<int> seen;
    int previous = -1;
    for (size_t i = 0; i < 120; ++i) {
        const SpotPad& pad = kSpotPadMap[i];
        int row = -1, column = -1;
        ASSERT_TRUE(padOf(pad.channel, &row, &column)) << pad.channel;
        EXPECT_EQ(pad.row, row) << pad.channel;
        EXPECT_EQ(pad.column, column) << pad.channel;
        EXPECT_EQ(kSpotPadGrid[row][column], pad.channel);
        // A strictly rising row * 12 + column also rules out two entries for the same pad.
        EXPECT_GT(pad.row * 12 + pad.column, previous); // table order
        previous = pad.row * 12 + pad.column;
        seen.insert(pad.channel);
    }
    // The entry after the 120 pads is an end mark with channel -1.
    EXPECT_EQ(kSpotPadMap[120].channel, -1);
    EXPECT_EQ(seen.size(), 120u);
    for (int unused : {30, 31, 62, 63, 94, 95, 126, 127})
        EXPECT_EQ(seen.count(unused), 0u);
    // Corners are cut: 6, 8, 10 pads in the outer rows.
    for (int r : {0, 1, 2, 9, 10, 11}) {
        int pads = 0;
        for (int c = 0; c < 12; ++c)
            pads += kSpotPadGrid[r][c] >= 0;
        // Row 0 gets 3 pads from the last strip of quadrant 0 and 3 from quadrant 1, where only
        // the three strips of 6 pads reach that far.
        EXPECT_EQ(pads, r == 0 || r == 11 ? 6 : r == 1 || r == 10 ? 8 : 10) << r;
    }
}

TEST(SpotAnalysis, SinglePadAndNoSpot)
{
    std::vector<double> values(kSpotChannels, 0.0);
    // Channel 0 is the pad at row 5, column 6, so its centre is x = 6.5, y = 5.5.
    values[0] = 5;
    SpotAnalysis one(values.data(), kSpotChannels, true);
    values[0] = 0; // the copy is worked on
    double grid[144];
    const int layout = 1;
    one.Compute(&layout, 0, grid);
    ASSERT_TRUE(one.valid);
    EXPECT_EQ(grid[5 * 12 + 6], 5);
    EXPECT_DOUBLE_EQ(one.meanX, 6.5);
    EXPECT_DOUBLE_EQ(one.meanY, 5.5);
    // A single pad has no spread: sigmaX is 0, yet both axes are expected at 0.25, which keeps the
    // elongation at 1 instead of 0 / 0.
    EXPECT_EQ(one.majorAxis, 0.25);
    EXPECT_EQ(one.minorAxis, 0.25);
    EXPECT_EQ(one.elongation, 1);
    EXPECT_EQ(one.rotation, 0);
    EXPECT_EQ(one.sigmaX, 0);
    // Millimetres count from the grid centre at 6, with y growing towards lower rows: 6.5 - 6 and
    // 6 - 5.5 both give half a pitch. Passing true reverses both signs.
    EXPECT_DOUBLE_EQ(one.XPositionMm(false), 0.5 * kPitch);
    EXPECT_DOUBLE_EQ(one.YPositionMm(false), 0.5 * kPitch);
    EXPECT_DOUBLE_EQ(one.XPositionMm(true), -0.5 * kPitch);
    EXPECT_DOUBLE_EQ(one.YPositionMm(true), -0.5 * kPitch);

    // Below the threshold, NaN, infinite, too short, or another layout.
    struct Case { const char* what; std::vector<double> values; double threshold; int layout; };
    std::vector<double> low(kSpotChannels, 1.0);
    std::vector<double> nan(kSpotChannels, 1.0);
    nan[7] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> inf(kSpotChannels, 1.0);
    inf[7] = std::numeric_limits<double>::infinity();
    // No value is infinite by itself, but 120 pads of 1e307 add up to 1.2e309, beyond the range of
    // a double.
    std::vector<double> huge(kSpotChannels, 1e307);
    for (const Case& c : {Case{"below threshold", low, 2.0, 1}, Case{"a NaN pad", nan, 0.0, 2},
                          Case{"an infinite pad", inf, 0.0, 1}, Case{"overflowing moments", huge, 0.0, 1},
                          Case{"no values", {}, 0.0, 1}}) {
        SpotAnalysis s(c.values.data(), int(c.values.size()), false);
        s.Compute(&c.layout, c.threshold, grid);
        EXPECT_FALSE(s.valid) << c.what;
        // A known layout with unusable values reports the grid centre as its mean, unlike the
        // unknown layout further down, which leaves it at 0.
        EXPECT_EQ(s.meanX, 6) << c.what;
        EXPECT_EQ(s.meanY, 6) << c.what;
    }
    // Fills the grid with a nonzero value first, so that zeros afterwards prove Compute cleared it
    // even for a layout it does not know.
    for (double& cell : grid)
        cell = 9;
    const int other = 3;
    SpotAnalysis s(low.data(), kSpotChannels, false);
    s.Compute(&other, 0, grid);
    for (double cell : grid)
        EXPECT_EQ(cell, 0);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.meanX, 0);
    EXPECT_EQ(s.integral, 0);
}

// The major axis of a tilted spot, on the diagonals and along the rows and
// columns included.
TEST(SpotAnalysis, RotationOfTiltedSpots)
{
    const int layout = 1;
    double grid[144];
    for (double degrees : {0.0, 20.0, 45.0, 70.0, 90.0, 110.0, 135.0, -30.0, -45.0}) {
        const double angle = degrees * M_PI / 180;
        const std::vector<double> values = spot(6.0, 6.0, 2.0, 0.8, angle);
        SpotAnalysis s(values.data(), kSpotChannels, false);
        s.Compute(&layout, 0, grid);
        ASSERT_TRUE(s.valid) << degrees;
        EXPECT_LT(axisDifference(s.rotation, angle), 0.02) << degrees << " got " << s.rotation * 180 / M_PI;
        // The result stays within a quarter turn either way, so a spot drawn at 110 degrees comes
        // back as about -70. That is why the check above compares axes, not plain angles.
        EXPECT_LE(std::fabs(s.rotation), M_PI / 2 + 1e-12);
        EXPECT_NEAR(s.meanX, 6.0, 1e-6) << degrees;
        EXPECT_NEAR(s.meanY, 6.0, 1e-6) << degrees;
        EXPECT_NEAR(s.majorAxis, 2.0, 0.1) << degrees;
        EXPECT_NEAR(s.minorAxis, 0.8, 0.1) << degrees;
        EXPECT_GT(s.elongation, 2.0) << degrees;
    }
    // Lines of equal pads, whose moments are exact: on a diagonal Sxx = Syy,
    // along a column Sxy = 0.
    struct Line { const char* what; int dr; int dc; double angle; };
    for (const Line& line : {Line{"row", 0, 1, 0.0}, Line{"column", 1, 0, M_PI / 2},
                             Line{"diagonal", 1, 1, M_PI / 4}, Line{"anti-diagonal", 1, -1, -M_PI / 4}}) {
        std::vector<double> values(kSpotChannels, 0.0);
        // Five pads from index 4 to 8 around row 6, column 6. Both diagonals stay clear of the cut
        // corners there, so no lookup yields -1.
        for (int k = -2; k <= 2; ++k)
            values[size_t(kSpotPadGrid[6 + k * line.dr][6 + k * line.dc])] = 1.0;
        SpotAnalysis s(values.data(), kSpotChannels, false);
        s.Compute(&layout, 0, grid);
        ASSERT_TRUE(s.valid) << line.what;
        // Absolute values, because pi / 2 and -pi / 2 are the same axis. This alone would accept a
        // diagonal for an anti-diagonal; the next check tells them apart.
        EXPECT_NEAR(std::fabs(s.rotation), std::fabs(line.angle), 1e-12) << line.what;
        EXPECT_LT(axisDifference(s.rotation, line.angle), 1e-12) << line.what;
        EXPECT_GT(s.elongation, 3) << line.what;
    }
    // A spot along y has its widths the other way round.
    const std::vector<double> upright = spot(6.0, 6.0, 2.0, 0.8, M_PI / 2);
    SpotAnalysis s(upright.data(), kSpotChannels, false);
    s.Compute(&layout, 0, grid);
    EXPECT_GT(s.sigmaY, 2 * s.sigmaX);
    EXPECT_NEAR(std::fabs(s.rotation), M_PI / 2, 1e-9);
}

TEST(SpotAnalysis, MovedSpotAndPresetMaximum)
{
    const int layout = 2;
    double grid[144];
    const std::vector<double> values = spot(4.5, 7.5, 1.0, 1.0, 0);
    SpotAnalysis s(values.data(), kSpotChannels, false);
    // Set before Compute to show that a preset of 0 does not survive: the last check expects the
    // largest grid value.
    s.maximum = 0;
    s.Compute(&layout, 0, grid);
    ASSERT_TRUE(s.valid);
    EXPECT_NEAR(s.meanX, 4.5, 0.02);
    EXPECT_NEAR(s.meanY, 7.5, 0.02);
    // The mean is 1.5 pads left of the centre and 1.5 rows below it, so both positions are
    // negative.
    EXPECT_NEAR(s.XPositionMm(false), -1.5 * kPitch, 0.1);
    EXPECT_NEAR(s.YPositionMm(false), -1.5 * kPitch, 0.1);
    EXPECT_NEAR(s.elongation, 1.0, 0.02);
    EXPECT_NEAR(s.sigmaX, 1.0, 0.05);
    double sum = 0, top = 0;
    for (double v : grid) {
        sum += v;
        top = std::max(top, v);
    }
    EXPECT_DOUBLE_EQ(s.integral, sum);
    EXPECT_EQ(s.maximum, top);
}
