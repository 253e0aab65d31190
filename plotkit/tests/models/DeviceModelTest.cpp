/*
 * Checks what device models share (cell decoration, header check boxes, units and sampling period)
 * together with the channel palette and the series that reads one column as plot points. A fake
 * model supplies the samples, and signal spies count what it announces. Its row 0 is the header
 * and column 0 the time, so channel n is column n + 1 and sample k is row k + 1. The series tests
 * change the model underneath a living series, whose size and bounding rectangle have to follow
 * the rows as they come, go and change.
 */
#include "FakeDeviceModel.h"

#include "models/VRXPlotColors.h"
#include "models/VRXSeriesData.h"
#include "units/Units.h"

#include <QBrush>
#include <QFont>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using PlotKit::VRXPlotColors;
using PlotKit::VRXSeriesData;

namespace {

// Opens up the sampling state of the base class for the period test.
class PeriodModel : public FakeDeviceModel
{
public:
    PeriodModel() : FakeDeviceModel(1) {}
    bool due() const { return sampleDue; }
    // Calls the slot by name through the meta object. Model and caller share a thread, so it runs
    // before invokeMethod returns and due() can be read straight away.
    void tick() { QMetaObject::invokeMethod(this, "collectSample"); }
};

} // namespace

TEST(PlotColors, PaletteWrapsEveryEightChannels)
{
    EXPECT_EQ(VRXPlotColors::color(0), QColor(0, 255, 255));
    EXPECT_EQ(VRXPlotColors::color(8), QColor(0, 255, 255));
    // Negative channels wrap as well, -1 to the last colour; a plain % would give a negative
    // index.
    EXPECT_EQ(VRXPlotColors::color(-1), QColor(179, 102, 255));
    EXPECT_EQ(VRXPlotColors::color(4), QColor(0, 85, 255));
    EXPECT_EQ(VRXPlotColors::color(6), QColor(255, 128, 0));
    for (unsigned i = 0; i < VRXPlotColors::NUM_SCOPE_COLORS; ++i)
        EXPECT_EQ(VRXPlotColors::colors[i].alpha(), 255);
    EXPECT_EQ(VRXPlotColors::labelTextColor(), QColor(255, 255, 200));
    EXPECT_EQ(VRXPlotColors::labelBackgroundColor(), QColor(40, 40, 40, 130));
}

TEST(DeviceDataModel, CellDecoration)
{
    // Nine channels, so that column 9 is channel 8 and falls back to the first colour.
    FakeDeviceModel model(9);
    model.append(1.0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Marks only channel 0 of sample 0 as overrange, which is the cell at row 1, column 1.
    model.m_overrangeFirst = true;
    CheckedModels check{&model};

    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "Time (s)");
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::FontRole).isValid());
    EXPECT_EQ(model.data(model.index(0, 9), Qt::BackgroundRole).value<QBrush>().color(),
              VRXPlotColors::color(0));
    EXPECT_EQ(model.data(model.index(0, 3), Qt::BackgroundRole).value<QBrush>().color(),
              VRXPlotColors::color(2));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::black));
    // Overrange cells are white on red, others green on black.
    EXPECT_EQ(model.data(model.index(1, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_EQ(model.data(model.index(1, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::white));
    EXPECT_EQ(model.data(model.index(1, 2), Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 255, 0));
    EXPECT_EQ(model.data(model.index(0, 2), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));

    const QFont header = model.data(model.index(0, 1), Qt::FontRole).value<QFont>();
    EXPECT_EQ(header.pointSize(), 10);
    EXPECT_EQ(header.weight(), 63);
    EXPECT_EQ(model.data(model.index(1, 1), Qt::FontRole).value<QFont>().pointSize(), 13);
    EXPECT_EQ(model.data(model.index(1, 1), Qt::TextAlignmentRole).toInt(), 130);
    EXPECT_FALSE(model.data(model.index(1, 1), Qt::DecorationRole).isValid());

    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    // Cast to int to compare the whole set of flags. A channel header has one bit more than a
    // sample cell or the time header, neither of which can be checked.
    EXPECT_EQ(int(model.flags(model.index(0, 1))), 49);
    EXPECT_EQ(int(model.flags(model.index(1, 1))), 33);
    EXPECT_EQ(int(model.flags(model.index(0, 0))), 33);

    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "ch2");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Time (s)");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
    EXPECT_FALSE(model.headerData(1, Qt::Vertical).isValid());

    // The table is flat: cells have no children, only the root does.
    EXPECT_EQ(model.columnCount(model.index(1, 1)), 0);
    EXPECT_FALSE(model.hasChildren(model.index(1, 1)));
    EXPECT_TRUE(model.hasChildren());
    EXPECT_FALSE(model.parent(model.index(1, 1)).isValid());
}

TEST(DeviceDataModel, HeaderCheckBoxes)
{
    FakeDeviceModel model(3);
    model.append(1.0, {1, 2, 3});
    CheckedModels check{&model};
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    const QModelIndex header = model.index(0, 2);
    EXPECT_EQ(model.data(header, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(model.setData(header, int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(header, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Setting the state it already has succeeds but announces nothing, so the count stays at 1.
    EXPECT_TRUE(model.setData(header, int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(changed.count(), 1);
    // There is no third state: a partial check is stored as checked.
    EXPECT_TRUE(model.setData(header, int(Qt::PartiallyChecked), Qt::CheckStateRole));
    EXPECT_EQ(model.data(header, Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Sample cells, the time header and other roles are refused.
    EXPECT_FALSE(model.setData(model.index(1, 2), int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(model.index(0, 0), int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(header, "x", Qt::DisplayRole));
    EXPECT_FALSE(model.data(model.index(1, 2), Qt::CheckStateRole).isValid());
}

TEST(DeviceDataModel, SetUnitsRedrawsSampleCellsOnly)
{
    PlotKit::Units::mA milli(1.0);
    FakeDeviceModel model(2);
    QSignalSpy units(&model, &PlotKit::VRXAbstractDeviceDataModel::unitsChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Without samples there is no cell to redraw, so only unitsChanged is emitted.
    model.SetUnits(&milli);
    EXPECT_EQ(units.count(), 1);
    EXPECT_EQ(changed.count(), 0);

    model.append(1.0, {0.002, 0.003});
    model.append(2.0, {0.004, 0.005});
    // Setting the same unit again still announces a redraw. The range runs from (1, 1) to (2, 2),
    // which leaves out the header row and the time column, as neither depends on the unit.
    model.SetUnits(&milli);
    // An ASSERT, because the lines below index into the first recorded signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 1));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(2, 2));
    EXPECT_DOUBLE_EQ(model.doubleData(1, 1), 2.0);
}

TEST(DeviceDataModel, SamplingPeriod)
{
    PeriodModel model;
    EXPECT_TRUE(model.due());
    model.setPeriod(50);
    // No event loop has run since setPeriod, so the timer cannot have fired yet, however slow the
    // machine.
    EXPECT_FALSE(model.due());
    model.tick();
    EXPECT_TRUE(model.due());
    // The period's own timer makes the next sample due.
    model.setPeriod(20);
    EXPECT_FALSE(model.due());
    // Runs the event loop so that the timer can fire, and returns as soon as the sample is due;
    // 5000 ms is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.due(); }, 5000));
    for (int p : {0, -5}) {
        // A valid period first makes the sample not due, so the check shows that 0 and -5 each
        // make it due again.
        model.setPeriod(100);
        model.setPeriod(p);
        EXPECT_TRUE(model.due());
    }
    EXPECT_TRUE(model.autoUpdate());
    model.setAutoUpdate(false);
    EXPECT_FALSE(model.autoUpdate());
    EXPECT_EQ(model.MaxBufferSize(), 100000);
    EXPECT_EQ(model.PlotWidthHintPoints(), 256);
    EXPECT_EQ(model.units(), &PlotKit::VRXAbstractDeviceDataModel::defaultUnits);
    EXPECT_EQ(model.units()->type(), 0);
    EXPECT_EQ(model.xUnits()->type(), 96);
}

TEST(SeriesData, SizeFollowsRowRange)
{
    FakeDeviceModel model(1);
    for (int i = 1; i <= 5; ++i)
        model.append(i, {i * 10.0});
    // rows 0..5; sample rows 1..5
    const struct { int start, end; size_t size; } cases[] = {
        {1, -1, 5}, {1, 0, 5}, {1, 5, 5}, {1, 99, 5}, {2, 3, 2}, {5, 5, 1},
        {6, -1, 0}, {9, -1, 0}, {9, 20, 0}, // past the end: empty, never negative
    };
    for (const auto& c : cases) {
        // Packs both bounds into one number for the failure message: 2 and 3 show as 203.
        SCOPED_TRACE(c.start * 100 + c.end);
        VRXSeriesData series(&model, 1, c.start, c.end);
        EXPECT_EQ(series.size(), c.size);
    }
    VRXSeriesData series(&model, 1, 2, -1);
    // Sample 0 is the first row of the range, here row 2, not the first row of the model.
    EXPECT_EQ(series.sample(0), QPointF(2.0, 20.0));
    series.setScale(2.0);
    EXPECT_EQ(series.sample(0), QPointF(2.0, 10.0));
    // The scale divides y, so 20 became 10 above. Zero, negative and NaN scales are ignored and
    // the 2 stays in force.
    series.setScale(0.0);
    series.setScale(-1.0);
    series.setScale(std::nan(""));
    EXPECT_EQ(series.sample(0), QPointF(2.0, 10.0));
}

TEST(SeriesData, BoundingRectFollowsNewData)
{
    FakeDeviceModel model(1, 4);
    // The caller owns the series that seriesData returns.
    std::unique_ptr<QwtSeriesData<QPointF>> series(model.seriesData(1, 1, -1));
    EXPECT_LT(series->boundingRect().width(), 0.0); // nothing yet: the invalid rectangle

    model.append(1.0, {5.0});
    model.append(2.0, {7.0});
    EXPECT_EQ(series->boundingRect(), QRectF(1.0, 5.0, 1.0, 2.0));

    model.append(3.0, {-1.0}); // appended: the rectangle grows
    EXPECT_EQ(series->boundingRect(), QRectF(1.0, -1.0, 2.0, 8.0));

    model.append(4.0, {6.0});
    // With (1, 5) gone, x starts at 2, while y still spans -1 to 7.
    model.append(5.0, {6.5}); // ring of 4 drops (1, 5)
    EXPECT_EQ(series->boundingRect(), QRectF(2.0, -1.0, 3.0, 8.0));

    // After the drop, row 2 holds the sample of time 3. Replacing its -1 raises the lower edge to
    // 6, so the rectangle has to be worked out anew; growing the old one would keep -1.
    model.setRaw(2, 1, 20.0); // (3, -1) becomes (3, 20)
    model.emitChanged(2, 1, 2, 1);
    EXPECT_EQ(series->boundingRect(), QRectF(2.0, 6.0, 3.0, 14.0));

    model.Clear();
    EXPECT_LT(series->boundingRect().width(), 0.0);
}

TEST(SeriesData, BoundingRectSkipsNonFiniteSamples)
{
    const double inf = std::numeric_limits<double>::infinity();
    FakeDeviceModel model(1);
    model.append(std::nan(""), {inf});
    model.append(2.0, {3.0});
    model.append(4.0, {std::nan("")});
    model.append(5.0, {-2.0});
    VRXSeriesData series(&model, 1, 1, -1);
    // Sample 0 is not finite: its corner counts as (0, 0).
    EXPECT_EQ(series.boundingRect(), QRectF(0.0, -2.0, 5.0, 5.0));
    // A new scale must also reach a rectangle already worked out: y from -2 to 3 becomes -1 to
    // 1.5, a height of 2.5.
    series.setScale(2.0);
    EXPECT_EQ(series.boundingRect(), QRectF(0.0, -1.0, 5.0, 2.5));

    // Equal values give a height of 0, which is still a real rectangle and not the invalid one
    // with negative width.
    FakeDeviceModel flat(1);
    flat.append(1.0, {4.0});
    flat.append(2.0, {4.0});
    VRXSeriesData flatSeries(&flat, 1, 1, -1);
    EXPECT_EQ(flatSeries.boundingRect(), QRectF(1.0, 4.0, 1.0, 0.0));
}

TEST(SeriesData, HeaderOnlyModelKeepsCachedRectangle)
{
    FakeDeviceModel model(1);
    VRXSeriesData series(&model, 1, 1, -1);
    EXPECT_EQ(series.size(), 0u);
    // With only the header row there is nothing to span, so the rectangle keeps its invalid
    // starting value.
    EXPECT_EQ(series.boundingRect(), QRectF(0.0, 0.0, -1.0, -1.0));
    EXPECT_EQ(model.NumberOfChannels(), 1);
}
