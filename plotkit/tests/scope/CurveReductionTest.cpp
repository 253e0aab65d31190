// Curves reduced to the canvas's pixel columns: the runs break where the
// whole curve breaks, each column keeps its first, lowest, highest and last
// sample, and the picture is the one the whole curve gives.
#include "ScopeTestSupport.h"

#include "models/VRXSeriesData.h"
#include "plots/VRXDiscontinuousPlotCurve.h"
#include "plots/VRXReducedSeries.h"

#include <QPainter>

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

CurveReducer reduce(const std::vector<QPointF>& samples, const QwtScaleMap& map = pixelMap())
{
    ReductionAxis axis;
    axis.build(map, 0, int(samples.size()) - 1, [&](int i) { return samples[size_t(i)].x(); });
    CurveReducer reducer;
    for (int i = 0; i < axis.size(); ++i)
        reducer.add(axis, i, samples[size_t(i)].y());
    reducer.finish(samples.front().x(), samples.back().x());
    return reducer;
}

std::string runs(const CurveReducer& r)
{
    std::string out;
    for (const CurveReducer::Run& run : r.runs)
        out += (run.lines ? "L" : "D") + std::to_string(run.first) + "-" + std::to_string(run.last) + " ";
    return out;
}

} // namespace

TEST(CurveReduction, ColumnKeepsFirstLowestHighestLast)
{
    // Five samples in pixel column 0, then one in column 1.
    const CurveReducer r = reduce({{0.0, 3}, {0.1, 1}, {0.2, 5}, {0.3, 2}, {0.4, 4}, {0.5, 2}});
    ASSERT_EQ(r.points.size(), 5);
    EXPECT_EQ(r.points[0], QPointF(0.0, 3));
    EXPECT_EQ(r.points[1], QPointF(0.1, 1));
    EXPECT_EQ(r.points[2], QPointF(0.2, 5));
    EXPECT_EQ(r.points[3], QPointF(0.4, 4));
    EXPECT_EQ(r.points[4], QPointF(0.5, 2));
    EXPECT_EQ(runs(r), "L0-4 ");
    // The highest before the lowest keeps that order; extremes at the ends add nothing.
    const CurveReducer s = reduce({{0.0, 1}, {0.1, 9}, {0.2, 0}, {0.3, 5}, {0.5, 5}});
    ASSERT_EQ(s.points.size(), 5);
    EXPECT_EQ(s.points[1].y(), 9);
    EXPECT_EQ(s.points[2].y(), 0);
    const CurveReducer t = reduce({{0.0, 0}, {0.1, 1}, {0.2, 2}, {0.3, 3}});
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
    const CurveReducer r = reduce({{0, 2}, {1, std::nan("")}, {2, -3}, {3, HUGE_VAL}, {4, 7}});
    EXPECT_EQ(r.boundingRect, QRectF(0, -3, 4, 10));
    CurveReducer d = reduce({{0, 2}, {1, -4}});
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
