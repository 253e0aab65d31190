/*
 * Drives the averaging and zeroing proxies with small source models and compares the numbers they
 * show, row by row. Samples enter at the source, and the proxies derive their values from its row,
 * change and reset signals; Clear and SaveDataToFile travel the other way, from proxy to source.
 * Row 0 is the header and column 0 the time, so samples start at row 1, column 1. With depth n the
 * average is ((n - 1) * previous + sample) / n, seeded by the first finite sample. Zeroing instead
 * subtracts an offset captured from the newest row. Qt's model tester watches the models in many
 * of the tests.
 */
#include "FakeDeviceModel.h"

#include "models/VRXAveragingProxyModel.h"
#include "models/VRXSingleChannelDataModel.h"
#include "models/VRXZeroingProxyModel.h"
#include "units/Units.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using PlotKit::VRXAveragingProxyModel;
using PlotKit::VRXZeroingProxyModel;

namespace {

// Rows count from 1 because row 0 holds the header, not a sample.
std::vector<double> column(const PlotKit::VRXAbstractPlotDataModel& m, int rows, int c)
{
    std::vector<double> out;
    for (int r = 1; r <= rows; ++r)
        out.push_back(m.doubleData(r, c));
    return out;
}

} // namespace

TEST(AveragingProxy, RunningAverageByDepth)
{
    // Depth 1 passes samples through. At depth 4 the first sample seeds the average with 8, then
    // (3 * 8 + 0) / 4 = 6 and (3 * 6 + 0) / 4 = 4.5.
    const struct { int depth; std::vector<double> in, out; } cases[] = {
        {1, {8, 0, 0}, {8, 0, 0}},
        {4, {8, 0, 0}, {8, 6, 4.5}},
        {2, {2, 4, 8, 0}, {2, 3, 5.5, 2.75}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        FakeDeviceModel source(2);
        VRXAveragingProxyModel proxy;
        proxy.setSourceModel(&source);
        // Declared after the models so that it is destroyed first, while they still exist. It also
        // owns the global message handler, so each pass of the loop must end one before the next
        // begins.
        CheckedModels check{&proxy};
        proxy.setAveraging(c.depth);
        for (size_t i = 0; i < c.in.size(); ++i)
            source.append(double(i + 1), {c.in[i], 1.0});
        EXPECT_EQ(column(proxy, int(c.in.size()), 1), c.out);
        EXPECT_EQ(column(proxy, int(c.in.size()), 2), std::vector<double>(c.in.size(), 1.0));
        // Time column and header row pass through.
        EXPECT_EQ(proxy.doubleData(2, 0), 2.0);
        // The fake source answers its header row with the column number, hence 2.
        EXPECT_EQ(proxy.doubleData(0, 2), 2.0);
    }
}

TEST(AveragingProxy, RecomputesOnDepthChangeAndReset)
{
    FakeDeviceModel source(1);
    VRXAveragingProxyModel proxy;
    proxy.setSourceModel(&source);
    CheckedModels check{&source, &proxy};
    // rowCount includes the header, so the times come out as 1, 2 and 3.
    for (double v : {8.0, 0.0, 0.0})
        source.append(source.rowCount(), {v});
    EXPECT_EQ(column(proxy, 3, 1), (std::vector<double>{8, 0, 0}));

    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    proxy.setAveraging(4);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(column(proxy, 3, 1), (std::vector<double>{8, 6, 4.5}));
    // Depths below 1 are ignored: no further reset, and the checks below still see the average of
    // depth 4.
    proxy.setAveraging(0);
    proxy.setAveraging(-3);
    EXPECT_EQ(resets.count(), 1);

    EXPECT_EQ(proxy.data(proxy.index(2, 1)).toString(), "6.000e+00");
    EXPECT_EQ(proxy.data(proxy.index(2, 1), Qt::ToolTipRole).toString(), "6.000e+00 A");
    // This role gives the bare number, while the display text is rounded and the tool tip adds the
    // unit.
    EXPECT_EQ(proxy.data(proxy.index(2, 1), Qt::UserRole + 1).toDouble(), 6.0);
    EXPECT_EQ(proxy.data(proxy.index(0, 1)).toString(), "ch1");

    // A header change recomputes that channel from row 1.
    source.setRaw(1, 1, 4.0);
    source.emitChanged(0, 1, 0, 1);
    EXPECT_EQ(column(proxy, 3, 1), (std::vector<double>{4, 3, 2.25}));
}

TEST(AveragingProxy, AveragesRowsAnnouncedTogether)
{
    // A quiet model announces several rows in one step; each new row must
    // continue from the average of the one before it.
    PlotKit::VRXSingleChannelDataModel source;
    VRXAveragingProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setAveraging(4);
    CheckedModels check{&source, &proxy};
    // With automatic updates off, the samples are announced by UpdateView, two rows at a time. The
    // second block has to start from the 6 of the first one: 4.5, then (3 * 4.5 + 4) / 4 = 4.375.
    source.setAutoUpdate(false);
    source.AddData(1.0, 8.0);
    source.AddData(2.0, 0.0);
    source.UpdateView();
    source.AddData(3.0, 0.0);
    source.AddData(4.0, 4.0);
    source.UpdateView();
    EXPECT_EQ(column(proxy, 4, 1), (std::vector<double>{8, 6, 4.5, 4.375}));
}

TEST(AveragingProxy, DroppedOldestSampleKeepsHistory)
{
    // A ring of three rows, so the fourth sample pushes out the first.
    FakeDeviceModel source(1, 3);
    VRXAveragingProxyModel proxy;
    proxy.setSourceModel(&source);
    CheckedModels check{&source, &proxy};
    proxy.setAveraging(4);
    for (double v : {8.0, 0.0, 0.0, 4.0})
        source.append(source.rowCount(), {v});
    // 8, 6, 4.5, 4.375 -> the oldest is gone, the rest unchanged.
    EXPECT_EQ(column(proxy, 3, 1), (std::vector<double>{6, 4.5, 4.375}));
    // Setting the same depth again is not a no-op: it recomputes from the raw rows still held.
    // These are 0, 0 and 4, so the seed is now 0 and the last average (3 * 0 + 4) / 4 = 1.
    proxy.setAveraging(4);
    EXPECT_EQ(column(proxy, 3, 1), (std::vector<double>{0, 0, 1}));
}

// A missing value (NaN) or an infinite one shows in its own row only; the
// average goes on from the samples around it.
TEST(AveragingProxy, SampleThatIsNotANumberShowsOnlyInItsRow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A ring of `capacity` rows; out: the rows it still holds.
    const struct { const char* what; std::vector<double> in, out; int capacity; } cases[] = {
        {"NaN in the middle", {8, nan, 0, 0, 4}, {8, nan, 6, 4.5, 4.375}, 1000},
        {"NaN first", {nan, 8, 0}, {nan, 8, 6}, 1000},
        {"two NaN", {8, nan, nan, 0}, {8, nan, nan, 6}, 1000},
        {"infinity", {8, inf, 0, -inf, 0}, {8, inf, 6, -inf, 4.5}, 1000},
        // The last finite sample left the ring: the next one starts afresh.
        {"NaN outlasting the ring", {8, nan, nan, 0, 4}, {nan, 0, 1}, 3},
        {"NaN only", {nan, nan, nan, nan}, {nan, nan, nan}, 3},
    };
    // NaN never equals itself, so comparing the vectors with == would fail on every expected NaN.
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
                return false;
        return true;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDeviceModel source(1, c.capacity);
        VRXAveragingProxyModel proxy;
        proxy.setSourceModel(&source);
        proxy.setAveraging(4);
        // Rows arriving one by one, then the whole history recomputed.
        for (double v : c.in)
            source.append(source.rowCount(), {v});
        EXPECT_TRUE(same(column(proxy, int(c.out.size()), 1), c.out));
        // The recomputation sees only the rows left in the ring. In the ring of 3 these are NaN, 0
        // and 4, which give NaN, 0 and 1, the same as on arrival because the 8 had already gone
        // when the 0 came in.
        proxy.setAveraging(4);
        EXPECT_TRUE(same(column(proxy, int(c.out.size()), 1), c.out));
    }
}

TEST(AveragingProxy, ClearAndSaveReachTheSource)
{
    QTemporaryDir dir;
    FakeDeviceModel source(1);
    VRXAveragingProxyModel proxy;
    proxy.setSourceModel(&source);
    CheckedModels check{&source, &proxy};
    proxy.setAveraging(2);
    source.append(1.0, {2.0});
    source.append(2.0, {4.0});
    const QString file = dir.filePath("avg.csv");
    ASSERT_TRUE(proxy.SaveDataToFile(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The second average would be 3; the file holds the sample 4.
    EXPECT_EQ(f.readAll(), QByteArray("1,2\n2,4\n")); // raw, not averaged

    proxy.Clear();
    EXPECT_EQ(source.rowCount(), 1);
    EXPECT_EQ(proxy.rowCount(), 1);
    source.append(3.0, {5.0});
    // The first sample after a clear seeds a new average, so nothing of the old 2 and 4 remains in
    // it.
    EXPECT_EQ(proxy.doubleData(1, 1), 5.0);
}

TEST(ZeroingProxy, SubtractsCapturedOffsetInBaseUnit)
{
    // The model is given the addresses of these units, so they are declared before it and
    // destroyed after it.
    PlotKit::Units::mA milli(1.0);
    PlotKit::Units::uA micro(1.0);
    FakeDeviceModel source(2);
    source.SetUnits(&milli);
    VRXZeroingProxyModel proxy;
    proxy.setSourceModel(&source);
    CheckedModels check{&source, &proxy};

    QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
    proxy.zeroNow(); // no sample yet: nothing to capture
    EXPECT_EQ(resets.count(), 0);
    source.append(1.0, {0.006, 0.001});
    EXPECT_EQ(proxy.doubleData(1, 1), 6.0);

    source.append(2.0, {0.005, 0.002});
    // Captures the newest row, 5 mA and 2 mA. Row 1 then shows 6 - 5 = 1 and 1 - 2 = -1, and the
    // time column stays as it was.
    proxy.zeroNow();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_NEAR(proxy.doubleData(2, 1), 0.0, 1e-12);
    EXPECT_NEAR(proxy.doubleData(1, 1), 1.0, 1e-12);
    EXPECT_NEAR(proxy.doubleData(1, 2), -1.0, 1e-12);
    EXPECT_EQ(proxy.doubleData(1, 0), 1.0);
    EXPECT_EQ(proxy.data(proxy.index(1, 1)).toString(), "1.000e+00");
    EXPECT_EQ(proxy.data(proxy.index(1, 1), Qt::ToolTipRole).toString(), "1.000e+00 mA");

    // The offset is held in the base unit, so it follows the change of scale: (0.006 - 0.005) *
    // 1e6 = 1000. An offset stored as a displayed 5 would leave 5995.
    source.SetUnits(&micro);
    EXPECT_NEAR(proxy.doubleData(2, 1), 0.0, 1e-9);
    EXPECT_NEAR(proxy.doubleData(1, 1), 1000.0, 1e-9);

    // Same shape after a clear: stays zeroed with the old offsets.
    source.Clear();
    source.append(3.0, {0.007, 0.0});
    EXPECT_NEAR(proxy.doubleData(1, 1), 2000.0, 1e-9);

    proxy.zeroClear();
    EXPECT_NEAR(proxy.doubleData(1, 1), 7000.0, 1e-9);
    EXPECT_EQ(proxy.data(proxy.index(1, 1)).toString(), source.data(source.index(1, 1)).toString());
}

TEST(ZeroingProxy, NewShapeClearsZeroing)
{
    FakeDeviceModel two(2), three(3);
    VRXZeroingProxyModel proxy;
    proxy.setSourceModel(&two);
    two.append(1.0, {4.0, 4.0});
    proxy.zeroNow();
    EXPECT_EQ(proxy.doubleData(1, 1), 0.0);
    // The column count goes from two channels to three, so the offsets no longer fit. Had the old
    // offset of 4 survived, the new sample would read 0.
    proxy.setSourceModel(&three);
    three.append(1.0, {4.0, 4.0, 4.0});
    EXPECT_EQ(proxy.doubleData(1, 1), 4.0);
}

TEST(ProxyChain, StaysConsistentWhileDataFlows)
{
    // From the 51st sample on, each append removes a row before it inserts one. The capture at 60
    // and the depth change at 90 therefore both happen while rows are leaving the ring.
    FakeDeviceModel source(3, 50);
    VRXAveragingProxyModel averaging;
    VRXZeroingProxyModel zeroing;
    averaging.setSourceModel(&source);
    zeroing.setSourceModel(&averaging);
    CheckedModels check{&source, &averaging, &zeroing};
    averaging.setAveraging(3);
    for (int i = 1; i <= 120; ++i) {
        source.append(i, {double(i % 7), 1.0, -double(i)});
        if (i == 60)
            zeroing.zeroNow();
        if (i == 90)
            averaging.setAveraging(5);
    }
    // The 50 rows of the ring plus the header.
    EXPECT_EQ(zeroing.rowCount(), 51);
    // Passes through both proxies to the source, whose reset then has to come back up the chain.
    zeroing.Clear();
    EXPECT_EQ(zeroing.rowCount(), 1);
    source.append(1.0, {1.0, 1.0, 1.0});
    EXPECT_EQ(zeroing.rowCount(), 2);
}
