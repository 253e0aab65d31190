// The position fit model over the Q77, Q99 and K27 data models: beam
// positions of synthetic profiles of known centre in each detector layout,
// each checked against the fit library called directly; the cases that give
// no position; its settings, header row and shown columns.
#include "tools/ProfileFitInstances.h"
#include "tools/VRXFitDataModel.h"

#include "framework/K27BufferedDataModel.h"
#include "framework/Q77BufferedDataModel.h"
#include "framework/Q99BufferedDataModel.h"

#include "fit/SpotAnalysis.h"
#include "models/VRXLatestPlotDataProxyModel.h"
#include "models/VRXPlotColors.h"
#include "ToolsTestSupport.h"

#include <QBrush>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using ToolsTest::Checked;
using Tracebench::K27BufferedDataModel;
using Tracebench::K27Data;
using Tracebench::Q77BufferedDataModel;
using Tracebench::Q77Data;
using Tracebench::Q99BufferedDataModel;
using Tracebench::Q99Data;
using Tracebench::VRXFitDataModel;

namespace {

// Synthetic samples go into a device model, a fit model takes that model as its source, and the
// positions it returns are compared with the fit library run on the same channels and with the
// centre the beam was made from. Row 0 is the header and sample rows start at 1; column 0 is the
// time, and index k of a record's channel array is source column k + 1. Where a test has a source,
// it is declared before the fit model and so outlives it. A changed setting shows in the next
// doubleData call, with no need to add the samples again.
const int kDoubleRole = Qt::UserRole + 1;


// A Gaussian beam of the given centre (strips from the profile's first),
// written into count channels from first on.
void gaussian(float* channels, int first, int count, double mean, double sigma = 3.0, double amplitude = 2e-9)
{
    // The mean counts from first, not from the start of the record: with first 64 and mean 20 the
    // peak is at channels[84]. Channels outside the range keep their values, so two calls can fill
    // two profiles of one record.
    for (int k = 0; k < count; ++k)
        channels[first + k] = float(amplitude * std::exp(-(k - mean) * (k - mean) / (2 * sigma * sigma)));
}

// The record starts zeroed, so channels that a test does not fill read as 0. Sample k gets the
// time 100 + k, which is why row 1 shows 101 in column 0.
template <class Record>
Record sample(int k)
{
    Record d{};
    d.timestamp.tv_sec = 100 + k;
    d.status = uint32_t(k & 0xFF);
    return d;
}

// The profile as the model reads it, fitted by the regression directly with
// the model's settings; NaN when the fit fails.
double directMean(const PlotKit::VRXAbstractPlotDataModel& source, int row, int first, int n,
                  const PlotKit::RegressionSettings<double>& settings)
{
    // first is a source column, so it is 1 for the first channel. The values are copied to a
    // 0-based array, and the mean therefore counts strips from the profile's own start, as in
    // gaussian.
    std::vector<double> values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        values[size_t(i)] = source.doubleData(row, first + i);
    PlotKit::GaussianProfile<double> profile(values.data(), n, 1, -1, -1, -1);
    // The fit covers the whole profile, 0 to n - 1, and writes its mean into profile, which is
    // read only after a successful Fit.
    PlotKit::GaussianRegression<double> fit{&profile, 0, n - 1, settings, settings.window, n, 0};
    return fit.Fit() == PlotKit::FitSuccess ? profile.mean : std::nan("");
}

} // namespace

TEST(FitModelStrips, PositionOfEachProfileFromItsOwnCentre)
{
    // 64 channels in one profile (the Q99), and 128 cut into two (the Q77).
    Q99BufferedDataModel q99;
    Q99Data d99 = sample<Q99Data>(1);
    gaussian(d99.channels, 0, 64, 40.0);
    q99.AddData(d99);
    Q77BufferedDataModel q77;
    Q77Data d77 = sample<Q77Data>(1);
    gaussian(d77.channels, 0, 64, 40.0);
    gaussian(d77.channels, 64, 64, 20.0);
    q77.AddData(d77);

    struct Case
    {
        const char* source;
        PlotKit::VRXAbstractDeviceDataModel* model;
        int count;
        int column;
        bool invert;
        double mmPerStrip;
        double position; // mm
        const char* text;
    };
    const Case cases[] = {
        {"Q99", &q99, 1, 1, false, 2.0, 17.0, "17 mm"},   // (40 - 31.5) x 2
        {"Q99", &q99, 1, 1, true, 2.0, -17.0, "-17 mm"},
        {"Q99", &q99, 1, 1, false, 0.5, 4.25, "4.25 mm"},
        {"Q77", &q77, 2, 1, false, 2.0, 17.0, "17 mm"},   // channels 1-64
        {"Q77", &q77, 2, 2, false, 2.0, -23.0, "-23 mm"}, // channels 65-128: (20 - 31.5) x 2
        {"Q77", &q77, 2, 2, true, 2.0, 23.0, "23 mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " count " << c.count << " column " << c.column
                                        << (c.invert ? " inverted" : ""));
        // A new fit model for each case starts from the default settings, so the inversion and
        // pitch of the case before cannot carry over.
        VRXFitDataModel fit(c.count);
        Checked checked(&fit);
        fit.setSourceModel(c.model);
        fit.on_checkBox_invert_toggled(c.invert);
        fit.on_mmPerStrip_valueChanged(c.mmPerStrip);
        // With 128 channels and a count of 2, n is 64, and column 2 begins at source column (2 -
        // 1) * 64 + 1 = 65.
        const int n = c.model->NumberOfChannels() / c.count;
        const double mean = directMean(*c.model, 1, (c.column - 1) * n + 1, n, fit.regressionSettings());
        // Strips run from 0 to n - 1, so the middle of 64 strips is 31.5, between two strips.
        // Inversion mirrors about that point and changes only the sign: a mean of 20 is -11.5
        // strips from it, or 11.5 when inverted.
        const double centre = (n - 1) / 2.0;
        // This ties the model to the library's result within rounding. The next check ties it to
        // the known centre, so an error shared by the model and the direct fit would still show.
        EXPECT_DOUBLE_EQ(fit.doubleData(1, c.column), (c.invert ? centre - mean : mean - centre) * c.mmPerStrip);
        EXPECT_NEAR(fit.doubleData(1, c.column), c.position, 1e-4);
        EXPECT_EQ(fit.data(fit.index(1, c.column)).toString(), c.text);
        // The display text is rounded, while the double role and the tooltip carry the full value,
        // so they are compared with doubleData and not with the text.
        EXPECT_DOUBLE_EQ(fit.data(fit.index(1, c.column), kDoubleRole).toDouble(), fit.doubleData(1, c.column));
        EXPECT_DOUBLE_EQ(fit.data(fit.index(1, c.column), Qt::ToolTipRole).toDouble(), fit.doubleData(1, c.column));
        EXPECT_EQ(fit.doubleData(1, 0), 101.0) << "the time";
        EXPECT_EQ(fit.data(fit.index(1, 0)).toString(), "1.010e+02");
    }
}

TEST(FitModelPlanes, CrossedStripsAtTwoMillimetres)
{
    Q77BufferedDataModel q77;
    Q77Data d = sample<Q77Data>(1);
    gaussian(d.channels, 0, 32, 20.0, 2.0);  // X in columns 1-32
    // The Y plane begins at channel index 64, not 32, so a source needs at least 96 channels
    // before mode 1 can give both positions.
    gaussian(d.channels, 64, 32, 20.0, 2.0); // Y in columns 65-96
    q77.AddData(d);
    VRXFitDataModel fit(2);
    Checked checked(&fit);
    fit.setSourceModel(&q77);
    fit.SetFitMode(1);
    fit.on_mmPerStrip_valueChanged(5.0); // not used by the fixed pitch

    const double x = directMean(q77, 1, 1, 32, fit.regressionSettings());
    const double y = directMean(q77, 1, 65, 32, fit.regressionSettings());
    struct Case
    {
        bool invertX, invertY;
        double expectX, expectY;       // from the fitted means
        double roughlyX, roughlyY;     // from the beam's centres
    };
    // Thirty-two strips have their middle at 15.5, so a beam at 20 gives 2 * (20 - 15.5) = 9 mm. Y
    // is first mirrored to 31 - 20 = 11, and 2 * (15.5 - 11) is 9 again; the Y formulas of the
    // first two rows are one value written in two ways. Each flag turns the sign of its own axis
    // only.
    const Case cases[] = {
        {false, false, 2 * (x - 15.5), 2 * (15.5 - (31 - y)), 9.0, 9.0},
        {true, false, 2 * (15.5 - x), 2 * (y - 15.5), -9.0, 9.0},
        {false, true, 2 * (x - 15.5), 2 * ((31 - y) - 15.5), 9.0, -9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "invert X " << c.invertX << " invert Y " << c.invertY);
        // Both flags are set in each case, because one fit model serves them all and would keep
        // the flags of the case before.
        fit.on_checkBox_invertX_toggled(c.invertX);
        fit.on_checkBox_invertY_toggled(c.invertY);
        EXPECT_DOUBLE_EQ(fit.doubleData(1, 1), c.expectX);
        EXPECT_DOUBLE_EQ(fit.doubleData(1, 2), c.expectY);
        EXPECT_NEAR(fit.doubleData(1, 1), c.roughlyX, 1e-4);
        EXPECT_NEAR(fit.doubleData(1, 2), c.roughlyY, 1e-4);
    }
    EXPECT_EQ(fit.data(fit.index(0, 1)).toString(), "Mean X");
    EXPECT_EQ(fit.data(fit.index(0, 2)).toString(), "Mean Y");
}

TEST(FitModelPads, SpotOnThePadGrid)
{
    // A round spot centred on grid column 7.4, row 4.2 (pad units).
    Q77BufferedDataModel q77;
    Q77Data d = sample<Q77Data>(1);
    for (int r = 0; r < PlotKit::kSpotGridSize; ++r) {
        for (int c = 0; c < PlotKit::kSpotGridSize; ++c) {
            const int channel = PlotKit::kSpotPadGrid[r][c];
            // A negative entry marks a grid cell without a pad. It must be skipped, or the write
            // below would land before the start of the channel array.
            if (channel >= 0) {
                // Cell c covers c to c + 1, so its centre is c + 0.5: column 7 lies 7.5 - 7.4 =
                // 0.1 pads from the spot's centre.
                const double dx = c + 0.5 - 7.4, dy = r + 0.5 - 4.2;
                d.channels[channel] = float(1e-9 * std::exp(-(dx * dx + dy * dy) / 2.0));
            }
        }
    }
    q77.AddData(d);
    // The channels are read back through the source model, so the direct analysis below works on
    // the same doubles as the fit model.
    std::vector<double> values(128);
    for (int k = 0; k < 128; ++k)
        values[size_t(k)] = q77.doubleData(1, k + 1);

    VRXFitDataModel fit(2);
    Checked checked(&fit);
    fit.setSourceModel(&q77);
    fit.SetFitMode(2);
    EXPECT_EQ(fit.data(fit.index(0, 1)).toString(), "Mean X");

    struct Case
    {
        bool thresholdEnabled;
        double threshold;
        double discriminator;
        bool invertX, invertY;
        bool reported;
    };
    // No pad can exceed the spot's amplitude of 1e-9. A threshold of 0.5e-9 is therefore passed by
    // the pads near the centre, one of 2e-9 is out of reach, and a discriminator of 5e-9 removes
    // every pad.
    const Case cases[] = {
        {false, 0.0, 0.0, false, false, false}, // no threshold test asked: nothing reported
        {true, 0.0, 0.0, false, false, true},
        {true, 0.5e-9, 0.0, true, false, true},
        {true, 0.5e-9, 1e-10, false, true, true},  // pads below the discriminator count as 0
        {true, 2e-9, 0.0, false, false, false},    // spot maximum below the threshold
        {true, 0.0, 5e-9, false, false, false},    // every pad discriminated away: no spot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.thresholdEnabled << " " << c.threshold
                                        << " discriminator " << c.discriminator);
        // All five settings are written for each case, since the model is shared and a leftover
        // threshold or discriminator would change the next result.
        fit.on_checkBox_threshold_toggled(c.thresholdEnabled);
        fit.on_threshold_QScienceSpinBox_valueChanged(c.threshold);
        fit.on_discriminator_QScienceSpinBox_valueChanged(c.discriminator);
        fit.on_checkBox_invertX_toggled(c.invertX);
        fit.on_checkBox_invertY_toggled(c.invertY);
        if (!c.reported) {
            EXPECT_TRUE(std::isnan(fit.doubleData(1, 1)));
            EXPECT_TRUE(std::isnan(fit.doubleData(1, 2)));
            continue;
        }
        PlotKit::SpotAnalysis direct(values.data(), 128, true);
        const int layout = 1;
        double grid[144];
        direct.Compute(&layout, c.discriminator, grid);
        // Without a valid spot the positions have no meaning, so the test stops here instead of
        // comparing them.
        ASSERT_TRUE(direct.valid);
        EXPECT_DOUBLE_EQ(fit.doubleData(1, 1), direct.XPositionMm(c.invertX));
        EXPECT_DOUBLE_EQ(fit.doubleData(1, 2), direct.YPositionMm(c.invertY));
        // The spot's centre, 3.8 mm per pad from the grid's middle; y grows upwards.
        EXPECT_NEAR(fit.doubleData(1, 1), (c.invertX ? -1 : 1) * (7.4 - 6) * 3.8, 0.2);
        // The expected sizes are 1.4 * 3.8 = 5.32 mm in X and 1.8 * 3.8 = 6.84 mm in Y. Rows are
        // numbered downwards, so Y subtracts the row from the middle where X subtracts the middle
        // from the column.
        EXPECT_NEAR(fit.doubleData(1, 2), (c.invertY ? -1 : 1) * (6 - 4.2) * 3.8, 0.2);
    }
    // The count given to the constructor sets the columns, but the mode decides how many of them
    // can hold a position: here column 2 has a value and column 3 stays NaN.
    VRXFitDataModel three(3);
    three.setSourceModel(&q77);
    three.SetFitMode(2);
    three.on_checkBox_threshold_toggled(true);
    EXPECT_FALSE(std::isnan(three.doubleData(1, 2)));
    EXPECT_TRUE(std::isnan(three.doubleData(1, 3))) << "mode 2 has two positions only";
}

namespace {

// A K27 model (4 channels) that notes the highest column read from it.
class WatchedK27 : public K27BufferedDataModel
{
public:
    double doubleData(int row, int column) const override
    {
        // The column is noted before the base class is asked, so a read past the last channel is
        // recorded whatever the base returns for it.
        highest = std::max(highest, column);
        return K27BufferedDataModel::doubleData(row, column);
    }
    // Mutable because doubleData is const. It only grows, so a test must set it back to 0 before
    // each case it wants to measure.
    mutable int highest = 0;
};

} // namespace

TEST(FitModelFailures, NoPositionWithoutAFitOrWithoutTheChannels)
{
    WatchedK27 k27;
    K27Data d = sample<K27Data>(1);
    for (int i = 0; i < 4; ++i)
        d.channels[i] = float(1 + (i == 1)); // a peak in channel 2 of 4
    k27.AddData(d);
    Q77BufferedDataModel q77;
    Q77Data edge = sample<Q77Data>(1);
    gaussian(edge.channels, 0, 128, 0.0); // the peak on the first strip
    q77.AddData(edge);

    struct Case
    {
        const char* what;
        PlotKit::VRXAbstractDeviceDataModel* source;
        int count;
        int mode;
        int column;
    };
    // Integer division leaves 4 / 8 = 0 channels per profile in the second case and 4 / 2 = 2 in
    // the third, too few to fit. In mode 1 the planes begin 64 columns apart, so a third would
    // start at source column 129 of 128. The last case falls back to the strip fit and fails on
    // the same edge peak as the first.
    const Case cases[] = {
        {"peak on the profile's edge", &q77, 1, 0, 1},
        {"more positions than channels: profiles of none", &k27, 8, 0, 3},
        {"two profiles of two channels", &k27, 2, 0, 1},
        {"planes need 96 channels", &k27, 2, 1, 2},
        {"a third plane column reads past 128 channels", &q77, 3, 1, 3},
        {"pads need 128 channels", &k27, 2, 2, 1},
        {"any other mode fits strips", &q77, 1, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VRXFitDataModel fit(c.count);
        fit.setSourceModel(c.source);
        fit.SetFitMode(c.mode);
        // Mode 2 reports nothing while the threshold test is off. Turning it on makes sure the pad
        // case gives NaN for want of channels and not for that reason.
        fit.on_checkBox_threshold_toggled(true);
        k27.highest = 0;
        EXPECT_TRUE(std::isnan(fit.doubleData(1, c.column)));
        EXPECT_EQ(fit.data(fit.index(1, c.column)).toString(), "nan mm");
        EXPECT_LE(k27.highest, 4) << "read past the source's channels";
    }

    // No source, and no positions at all.
    VRXFitDataModel lonely(1);
    // With no source a position is NaN, but the time column reads 0.0.
    EXPECT_TRUE(std::isnan(lonely.doubleData(1, 1)));
    EXPECT_EQ(lonely.doubleData(1, 0), 0.0);
    VRXFitDataModel none(0);
    Checked checked(&none);
    none.setSourceModel(&q77);
    EXPECT_EQ(none.columnCount(), 1);
    // Column 1 does not exist in a model of no positions and reads 0.0. NaN is kept for a position
    // that the model has but cannot work out.
    EXPECT_EQ(none.doubleData(1, 1), 0.0);
}

TEST(FitModelCells, HeaderRowColumnsAndPassThrough)
{
    Q77BufferedDataModel q77;
    VRXFitDataModel fit(3);
    Checked checked(&fit);
    fit.setSourceModel(&q77);
    EXPECT_EQ(fit.columnCount(), 4);
    // The header row is there before any sample, so the sample added as number k is found in row
    // k.
    EXPECT_EQ(fit.rowCount(), 1);
    // Samples reach the views through the fit model.
    QSignalSpy inserted(&fit, &QAbstractItemModel::rowsInserted);
    for (int k = 1; k <= 3; ++k) {
        Q77Data d = sample<Q77Data>(k);
        gaussian(d.channels, 0, 128, 60.0 + k, 4.0);
        q77.AddData(d);
    }
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(fit.rowCount(), 4);

    // Positions are in columns 1 to 3, but their names and colours count from 0: column 1 takes
    // the name ending in 0 and colors[0]. In the header row doubleData gives the column number
    // itself.
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        const QModelIndex header = fit.index(0, c);
        EXPECT_EQ(fit.data(header).toString(), QString("Postion %1").arg(c - 1));
        EXPECT_EQ(fit.data(header, Qt::BackgroundRole).value<QBrush>(), QBrush(PlotKit::VRXPlotColors::colors[c - 1]));
        EXPECT_EQ(fit.data(header, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        EXPECT_FALSE(fit.data(header, Qt::ToolTipRole).isValid());
        EXPECT_EQ(fit.doubleData(0, c), double(c));
        EXPECT_EQ(fit.data(fit.index(2, c), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        EXPECT_FALSE(fit.data(fit.index(2, c), Qt::FontRole).isValid());
    }
    EXPECT_FALSE(fit.data(fit.index(0, 0)).isValid());
    EXPECT_EQ(fit.doubleData(2, 4), 0.0) << "past the positions";

    // The page's table of the newest positions.
    PlotKit::VRXLatestPlotDataProxyModel table;
    Checked tableChecked(&table);
    table.setSourceModel(&fit);
    // The table is turned on its side: one row per position, with the name in column 0 and the
    // newest value in column 1. Table row 1 is thus fit column 2, and its value comes from fit row
    // 3, the last sample so far.
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.data(table.index(1, 0)).toString(), "Postion 1");
    EXPECT_EQ(table.data(table.index(1, 1)).toString(), fit.data(fit.index(3, 2)).toString());
    EXPECT_TRUE(table.data(table.index(1, 1)).toString().endsWith(" mm"));
    Q77Data newest = sample<Q77Data>(4);
    gaussian(newest.channels, 0, 128, 60.0, 4.0);
    q77.AddData(newest);
    // A fourth sample adds no row here; the same table cell now reads from fit row 4.
    EXPECT_EQ(table.data(table.index(0, 1)).toString(), fit.data(fit.index(4, 1)).toString());
    fit.SetFitMode(1);
    EXPECT_FALSE(fit.data(fit.index(0, 3)).isValid()) << "the planes have Mean X and Mean Y only";

    // Output column c is source column c; the source's column 0 is the time.
    EXPECT_EQ(fit.mapToSource(fit.index(2, 3)), q77.index(2, 3));
    EXPECT_EQ(fit.mapFromSource(q77.index(2, 3)).column(), 3);
    // Source column 4 exists, but a model of three positions has no column to map it to, so the
    // index is invalid.
    EXPECT_FALSE(fit.mapFromSource(q77.index(2, 4)).isValid());
    EXPECT_EQ(fit.mapFromSource(q77.index(2, 0)), fit.index(2, 0));

    // A channel change of a row names that row's positions; the source's
    // header check boxes are not the fit model's.
    QSignalSpy changed(&fit, &QAbstractItemModel::dataChanged);
    // The assertion proves that the source did change, so the count of 0 below means that the fit
    // model held the signal back.
    ASSERT_TRUE(q77.setData(q77.index(0, 50), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(fit.data(fit.index(0, 1), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Rows 2 to 3 pass through as they are, but columns 7 to 9 widen to positions 1 to 3, because
    // a channel column does not correspond to the position column of the same number. The time
    // column is left out.
    emit q77.dataChanged(q77.index(2, 7), q77.index(3, 9));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), fit.index(2, 1));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), fit.index(3, 3));
}

TEST(FitModelCells, ShownColumns)
{
    Q77BufferedDataModel q77;
    VRXFitDataModel fit(2);
    Checked checked(&fit);
    fit.setSourceModel(&q77);
    QSignalSpy changed(&fit, &QAbstractItemModel::dataChanged);
    const QModelIndex second = fit.index(0, 2);
    struct Step
    {
        Qt::CheckState state;
        bool shown;
        int announced;
    };
    // Hiding and showing again announce one change each. Setting the state it already has
    // announces none, though setData still returns true.
    const Step steps[] = {{Qt::Unchecked, false, 1}, {Qt::Checked, true, 1}, {Qt::Checked, true, 0}};
    for (const Step& s : steps) {
        // Clearing the spy makes each count belong to its own step.
        changed.clear();
        EXPECT_TRUE(fit.setData(second, s.state, Qt::CheckStateRole));
        EXPECT_EQ(fit.data(second, Qt::CheckStateRole).toInt(), s.shown ? int(Qt::Checked) : int(Qt::Unchecked));
        EXPECT_EQ(changed.count(), s.announced);
    }
    EXPECT_EQ(fit.data(fit.index(0, 1), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The time column has no check box to change, and on a position's header the edit role is
    // refused, so the names cannot be edited.
    EXPECT_FALSE(fit.setData(fit.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(fit.setData(second, "x", Qt::EditRole));
}

TEST(FitModelSettings, ConstructionAndRegressionOptions)
{
    VRXFitDataModel fit(1);
    const PlotKit::RegressionSettings<double> start = fit.regressionSettings();
    EXPECT_EQ(start.fraction, 0.0);
    EXPECT_EQ(start.window, 6);
    // EXPECT_EQ compares doubles exactly, so this default and the next must keep all their digits;
    // 1e-15 would not match.
    EXPECT_EQ(start.minimumPeak, 1.0000000036274937e-15);
    EXPECT_EQ(start.sumThreshold, 9.9999998245167e-15);
    EXPECT_EQ(start.exponent, 2);
    EXPECT_FALSE(fit.thresholdEnabled());
    EXPECT_EQ(fit.mmPerStrip(), 2.0);
    EXPECT_EQ(fit.fitMode(), 0);

    struct Case
    {
        QVector<double> options;
        double fraction;
        int window;
        double minimumPeak, sumThreshold;
        int exponent;
    };
    const double nan = std::nan("");
    // Fewer than four values are ignored as a whole and give the defaults, whose window of 1024 is
    // not the 6 set at construction. The window is cut towards zero, 7.9 to 7 and -3.7 to -3,
    // while the exponent is rounded, 2.5 to 3 and 3.49 to 3. The fifth value may be left out, and
    // a sixth is ignored.
    const Case cases[] = {
        {{0.1, 0.2, 0.3}, 0.0, 1024, 1.0000000036274937e-15, 9.9999998245167e-15, 2},
        {{}, 0.0, 1024, 1.0000000036274937e-15, 9.9999998245167e-15, 2},
        {{0.25, 7.9, 1e-12, 1e-11}, 0.25, 7, 1e-12, 1e-11, 2},
        {{0.25, 7.9, 1e-12, 1e-11, 2.5}, 0.25, 7, 1e-12, 1e-11, 3},
        {{0.25, -3.7, 1e-12, 1e-11, 3.49, 99}, 0.25, -3, 1e-12, 1e-11, 3},
        {{0.25, nan, 1e-12, 1e-11, 1e300}, 0.25, 1024, 1e-12, 1e-11, 2}, // no integer: the defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options.size() << " values");
        // One model takes all the cases in turn, so an unusable value must bring back the default
        // and not keep the old one: the last case returns to 1024 and 2 after -3 and 3.
        fit.SetRegressionOptions(true, c.options, 1);
        const PlotKit::RegressionSettings<double> s = fit.regressionSettings();
        EXPECT_EQ(s.fraction, c.fraction);
        EXPECT_EQ(s.window, c.window);
        EXPECT_EQ(s.minimumPeak, c.minimumPeak);
        EXPECT_EQ(s.sumThreshold, c.sumThreshold);
        EXPECT_EQ(s.exponent, c.exponent);
    }
}

TEST(FitModelSettings, NewRegressionOptionsKeepTheSamples)
{
    // The positions follow the new options at the next read; the samples
    // the user has recorded stay in the page's model.
    Q77BufferedDataModel q77;
    Q77Data d = sample<Q77Data>(1);
    gaussian(d.channels, 0, 128, 70.3, 5.0);
    q77.AddData(d);
    VRXFitDataModel fit(1);
    Checked checked(&fit);
    fit.setSourceModel(&q77);
    const double before = fit.doubleData(1, 1);
    // If this were NaN, the comparison at the end could not show that the position came back.
    ASSERT_FALSE(std::isnan(before));

    QSignalSpy changed(&fit, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&fit, &QAbstractItemModel::modelReset);
    // A fraction of 0.99 of the peak leaves fewer than three samples to fit.
    fit.SetRegressionOptions(true, {0.99, 6, 1e-15, 1e-14, 2}, 1);
    EXPECT_EQ(q77.SampleCount(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed.count(), 1) << "views read the positions again";
    EXPECT_TRUE(std::isnan(fit.doubleData(1, 1)));
    // These limits differ from the construction defaults only in their last digits and lie far
    // below the peak of 2e-9, so the fit finds the same mean again.
    fit.SetRegressionOptions(true, {0.0, 6, 1e-15, 1e-14, 2}, 1);
    EXPECT_DOUBLE_EQ(fit.doubleData(1, 1), before);
}

TEST(FitModelSettings, UnitsWidthHintAndSaving)
{
    Q77BufferedDataModel q77;
    Q77Data d = sample<Q77Data>(1);
    q77.AddData(d);
    VRXFitDataModel fit(1);
    fit.setSourceModel(&q77);
    ASSERT_NE(fit.units(), nullptr);
    EXPECT_EQ(fit.units(), fit.units()) << "one instance for the model's life";
    EXPECT_EQ(fit.units()->name(), "mm");
    EXPECT_EQ(fit.units()->description(), "Position (mm)");
    EXPECT_EQ(fit.PlotWidthHint(), q77.PlotWidthHint());
    fit.set_buffered_interval(true, 2.5);
    EXPECT_EQ(fit.PlotWidthHint(), 2.5);
    // With the flag off the interval is ignored, although 2.5 is passed again, and the hint comes
    // from the source once more.
    fit.set_buffered_interval(false, 2.5);
    EXPECT_EQ(fit.PlotWidthHint(), q77.PlotWidthHint());

    // The source's samples are saved, not the positions.
    QTemporaryDir dir;
    const QString file = dir.filePath("data.csv");
    EXPECT_EQ(fit.SaveDataToFile(file), q77.SaveDataToFile(dir.filePath("direct.csv")));
    EXPECT_TRUE(QFile::exists(file));
}

TEST(ProfileFits, DoublePrecisionCentresOfGravity)
{
    // A sampled Gaussian of sigma 2 around 20.123456789: its centre of
    // gravity is the centre to far below single precision.
    const double centre = 20.123456789;
    // The samples reach about 20 strips, or 10 sigma, to each side of the centre, so the cut-off
    // tails add nothing that matters at 1e-9. The divisor 8 is 2 * sigma * sigma for sigma 2.
    std::vector<double> values(41);
    for (int k = 0; k < 41; ++k)
        values[size_t(k)] = std::exp(-(k - centre) * (k - centre) / 8.0);
    PlotKit::GaussianProfile<double> p1(values.data(), 41, 1, -1, -1, -1);
    PlotKit::ThresholdCoG<double> threshold{&p1, 0, 0, 0.0, 0.0, 0.0, 41};
    ASSERT_EQ(threshold.Compute(), PlotKit::FitSuccess);
    // Compute writes its results into the profile, so the second method gets a profile of its own
    // over the same values.
    PlotKit::GaussianProfile<double> p2(values.data(), 41, 1, -1, -1, -1);
    PlotKit::WindowCoG<double> window{&p2, 0, 0, 20, 41};
    ASSERT_EQ(window.Compute(), PlotKit::FitSuccess);
    // Single precision near 20 has steps of about 2e-6, so one float in the calculation would
    // already break the 1e-9 limit.
    EXPECT_NEAR(p1.mean, centre, 1e-9);
    EXPECT_NEAR(p2.mean, centre, 1e-9);
    // The factor is checked against the sigma that Compute found, not against the 2 used to make
    // the samples.
    EXPECT_DOUBLE_EQ(p1.normFactor, 0.3989422804014327 / p1.sigma);
}
