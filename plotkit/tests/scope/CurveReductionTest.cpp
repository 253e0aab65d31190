// Curves reduced to the canvas's pixel columns: the runs break where the
// whole curve breaks, each column keeps its first, lowest, highest and last
// sample, and the picture is the one the whole curve gives.
#include "ScopeTestSupport.h"

#include "models/VRXSeriesData.h"
#include "plots/VRXDiscontinuousPlotCurve.h"
#include "plots/VRXReducedSeries.h"

#include <QPainter>

#include <cstdio>
#include <deque>

using namespace PlotKit;

namespace {

// One pixel per unit of x.
QwtScaleMap pixelMap(double width = 400)
{
    QwtScaleMap map;
    map.setScaleInterval(0, width);
    map.setPaintInterval(0, width);
    return map;
}

ReducedCurve reduce(const std::vector<QPointF>& samples, const QwtScaleMap& map = pixelMap())
{
    VRXIncrementalReduction reduction;
    reduction.update(
        map, {1}, 0, int(samples.size()) - 1, [&](int i) { return samples[size_t(i)].x(); },
        [&](int i, int) { return samples[size_t(i)].y(); });
    return ReducedCurve::fromCells(reduction.cells(0));
}

std::string runs(const ReducedCurve& r)
{
    std::string out;
    for (const ReducedCurve::Run& run : r.runs)
        out += (run.lines ? "L" : "D") + std::to_string(run.first) + "-" + std::to_string(run.last) + " ";
    return out;
}

} // namespace

TEST(CurveReduction, ColumnKeepsFirstLowestHighestLast)
{
    // Five samples in pixel column 0, then one in column 1.
    const ReducedCurve r = reduce({{0.0, 3}, {0.1, 1}, {0.2, 5}, {0.3, 2}, {0.4, 4}, {0.5, 2}});
    ASSERT_EQ(r.points.size(), 5);
    EXPECT_EQ(r.points[0], QPointF(0.0, 3));
    EXPECT_EQ(r.points[1], QPointF(0.1, 1));
    EXPECT_EQ(r.points[2], QPointF(0.2, 5));
    EXPECT_EQ(r.points[3], QPointF(0.4, 4));
    EXPECT_EQ(r.points[4], QPointF(0.5, 2));
    EXPECT_EQ(runs(r), "L0-4 ");
    // The highest before the lowest keeps that order; extremes at the ends add nothing.
    const ReducedCurve s = reduce({{0.0, 1}, {0.1, 9}, {0.2, 0}, {0.3, 5}, {0.5, 5}});
    ASSERT_EQ(s.points.size(), 5);
    EXPECT_EQ(s.points[1].y(), 9);
    EXPECT_EQ(s.points[2].y(), 0);
    const ReducedCurve t = reduce({{0.0, 0}, {0.1, 1}, {0.2, 2}, {0.3, 3}});
    ASSERT_EQ(t.points.size(), 2);
    EXPECT_EQ(runs(t), "L0-1 "); // still a line: four samples
}

TEST(CurveReduction, RunsBreakAsTheWholeCurveBreaks)
{
    const double nan = std::nan("");
    struct Case { const char* what; std::vector<QPointF> samples; const char* runs; };
    const Case cases[] = {
        {"steady", {{0, 1}, {1, 2}, {2, 1}, {3, 2}}, "L0-3 "},
        {"a value that is not a number", {{0, 1}, {1, 2}, {2, 1}, {3, nan}, {4, 2}, {5, 1}, {6, 3}}, "L0-2 L3-5 "},
        {"a pause", {{0, 1}, {1, 2}, {2, 1}, {3, 2}, {10, 1}, {11, 2}, {12, 1}}, "L0-3 L4-6 "},
        {"a pause of twice the step", {{0, 1}, {5, 2}, {15, 1}, {20, 2}}, "L0-3 "},
        {"wider than 100 pixels", {{0, 1}, {150, 2}, {151, 1}}, "D0-0 D1-2 "},
        {"a step back in time", {{0, 1}, {1, 2}, {2, 1}, {1.5, 2}, {2.5, 1}}, "L0-2 D3-4 "},
        {"one sample between gaps", {{0, 1}, {1, 1}, {2, 1}, {50, 3}, {200, 1}, {201, 1}, {202, 1}}, "L0-2 D3-3 L4-6 "},
        {"infinite values join", {{0, 1}, {1, HUGE_VAL}, {2, 1}}, "L0-2 "},
        {"nothing but not a number", {{0, nan}, {1, nan}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runs(reduce(c.samples)), c.runs) << c.what;
}

TEST(CurveReduction, BoundingRectangleOfTheFiniteValues)
{
    const ReducedCurve r = reduce({{0, 2}, {1, std::nan("")}, {2, -3}, {3, HUGE_VAL}, {4, 7}});
    EXPECT_EQ(r.boundingRect, QRectF(0, -3, 4, 10));
    ReducedCurve d = reduce({{0, 2}, {1, -4}});
    d.divide(4);
    EXPECT_EQ(d.boundingRect, QRectF(0, -1, 1, 1.5));
    EXPECT_EQ(d.points[1].y(), -1.0);
    EXPECT_FALSE(reduce({{0, std::nan("")}}).boundingRect.isValid());
}

// A series drawn with another map than it was reduced for reads its rows
// again for that map.
TEST(CurveReduction, ReducedAgainForAnotherCanvas)
{
    ScopeModel model(1, 5000);
    model.fill(4000, 0, 0.001, [](int k, int) { return std::sin(k * 0.3); });
    VRXReducedSeries series(&model, 1, 1, 4000, 1.0);
    const QwtScaleMap narrow = [] { QwtScaleMap m; m.setScaleInterval(0, 4); m.setPaintInterval(0, 100); return m; }();
    const QwtScaleMap wide = [] { QwtScaleMap m; m.setScaleInterval(0, 4); m.setPaintInterval(0, 1000); return m; }();
    series.reduceFor(narrow);
    EXPECT_TRUE(series.reducedFor(narrow));
    const size_t few = series.size();
    series.reduceFor(wide);
    EXPECT_TRUE(series.reducedFor(wide));
    EXPECT_GT(series.size(), few * 5);
    EXPECT_LE(series.size(), 4u * 1001u);
}

// The reduced curves draw the picture the whole curves draw, pauses and
// gaps included.
TEST(CurveReduction, SamePictureAsEverySample)
{
    ScopeModel model(3, 200000);
    model.fill(60000, 0, 1e-4, [](int k, int c) {
        if (c == 1 && k > 20000 && k < 21000)
            return std::nan("");
        return c + 0.4 * std::sin(k * 0.001 * (c + 1)) + 0.05 * std::sin(k * 1.7);
    });
    // A pause of 2 s, wide enough to show.
    model.fill(3000, 8.0, 1e-4, [](int k, int c) { return c + 0.3 * std::cos(k * 0.01); });
    model.fill(30, 8.3, 0.01, [](int k, int c) { return c + 0.5 + 0.01 * k; });

    QImage pictures[2];
    for (int reduced = 0; reduced < 2; ++reduced) {
        QwtPlot plot;
        plot.setAxisScale(QwtPlot::xBottom, 0, 8.6);
        plot.setAxisScale(QwtPlot::yLeft, -1, 4);
        plot.setCanvasBackground(Qt::black);
        plot.resize(900, 500);
        for (int c = 1; c <= 3; ++c) {
            auto* curve = new VRXDiscontinuousPlotCurve;
            curve->setPen(QPen(QBrush(QColor::fromHsv(c * 100, 255, 255)), 1, Qt::SolidLine, Qt::SquareCap,
                               Qt::BevelJoin));
            curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
            if (reduced)
                curve->setData(new VRXReducedSeries(&model, c, 1, model.rowCount() - 1, 1.0));
            else
                curve->setData(new VRXSeriesData(&model, c, 1, model.rowCount() - 1));
            curve->attach(&plot);
        }
        plot.show();
        QApplication::processEvents();
        plot.replot();
        pictures[reduced] = plot.canvas()->grab().toImage();
        if (reduced) {
            // A few points per pixel column and curve reach Qwt.
            for (QwtPlotItem* item : plot.itemList(QwtPlotItem::Rtti_PlotCurve))
                EXPECT_LT(static_cast<QwtPlotCurve*>(item)->dataSize(), 4u * 1000u);
        }
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    pictures[0].save(screenshotPath("reduction_every_sample.png"));
    pictures[1].save(screenshotPath("reduction_reduced.png"));
    long differing = 0;
    for (int y = 0; y < pictures[0].height(); ++y)
        for (int x = 0; x < pictures[0].width(); ++x)
            differing += pictures[0].pixel(x, y) != pictures[1].pixel(x, y);
    const double share = double(differing) / (pictures[0].width() * pictures[0].height());
    EXPECT_LT(share, 0.002) << differing << " pixels differ";
}

namespace {

QwtScaleMap windowMap(double start, double end, double pixels)
{
    QwtScaleMap map;
    map.setScaleInterval(start, end);
    map.setPaintInterval(0, pixels);
    return map;
}

// A channel's cells as the picture sees them (rows are counted differently
// by a reduction that let rows go).
std::string describe(const std::deque<ReducedCell>& cells)
{
    std::string out;
    char buffer[200];
    for (const ReducedCell& c : cells) {
        std::snprintf(buffer, sizeof buffer, "%s%.0f:%d (%g,%g) (%g,%g) (%g,%g) (%g,%g) %d %d\n",
                      c.runStart ? "|" : " ", c.bin, c.count, c.first.x(), c.first.y(), c.low.x(), c.low.y(),
                      c.high.x(), c.high.y(), c.last.x(), c.last.y(), c.lowAt, c.highAt);
        out += buffer;
    }
    return out;
}

} // namespace

// Rows arriving and leaving while the window slides: the kept bins are the
// ones a reduction of the same rows on the same grid makes, and the bins are
// made again once the window's width has drifted by a pixel or the canvas or
// the channels changed.
TEST(CurveReduction, IncrementalBinsMatchAFreshReduction)
{
    // Two channels, one with a stretch of values that are not numbers, and a
    // pause of 2 s.
    std::deque<QPointF> rows; // (time, value of the first channel)
    auto value = [&rows](int row, int column) {
        const QPointF& p = rows[size_t(row)];
        if (column == 2)
            return std::cos(p.x() * 3);
        return p.y();
    };
    auto time = [&rows](int row) { return rows[size_t(row)].x(); };
    double t = 0;
    auto add = [&](int count) {
        for (int k = 0; k < count; ++k) {
            const int n = int(std::lround(t / 0.01));
            const double y = n >= 300 && n < 310 ? std::nan("") : std::sin(t * 7) + 0.1 * std::sin(n * 1.9);
            rows.push_back(QPointF(t, y));
            t += k == 0 && n == 600 ? 2.0 : 0.01;
        }
    };
    add(1000);

    struct Step
    {
        const char* what;
        int arriving;
        int leaving;
        double start, end, pixels;
        std::vector<int> columns;
        bool kept;
    };
    const Step steps[] = {
        {"first pass", 0, 0, 0, 12, 400, {1, 2}, false},
        {"the window slides", 50, 0, 0.5, 12.5, 400, {1, 2}, true},
        {"rows leave at the head", 20, 100, 1.5, 13.5, 400, {1, 2}, true},
        {"half a pixel wider", 5, 0, 1.6, 13.615, 400, {1, 2}, true},
        {"a pixel wider", 5, 0, 1.6, 13.63, 400, {1, 2}, false},
        {"slides on the new bins", 30, 30, 2.0, 14.03, 400, {1, 2}, true},
        {"another canvas", 0, 0, 2.0, 14.03, 500, {1, 2}, false},
        {"another channel", 0, 0, 2.0, 14.03, 500, {2}, false},
    };
    VRXIncrementalReduction reduction;
    QwtScaleMap grid;
    for (const Step& s : steps) {
        add(s.arriving);
        for (int k = 0; k < s.leaving; ++k)
            rows.pop_front();
        reduction.dropHead(s.leaving);
        const QwtScaleMap map = windowMap(s.start, s.end, s.pixels);
        // The rows of the window, one before and one after it.
        int first = 0;
        while (first + 1 < int(rows.size()) && rows[size_t(first + 1)].x() < s.start)
            ++first;
        const int last = int(rows.size()) - 1;
        reduction.update(map, s.columns, first, last, time, value);
        EXPECT_EQ(reduction.extended(), s.kept) << s.what;
        if (!s.kept)
            grid = map;
        VRXIncrementalReduction fresh;
        fresh.update(grid, s.columns, first, last, time, value);
        ASSERT_EQ(reduction.columns(), s.columns);
        for (size_t i = 0; i < s.columns.size(); ++i) {
            EXPECT_FALSE(reduction.cells(i).empty()) << s.what;
            EXPECT_EQ(describe(reduction.cells(i)), describe(fresh.cells(i))) << s.what << " channel " << i;
        }
    }
}
