// The position plot (trail of 20, one redraw per timer tick) and the split
// plot's indicators, driven as a page drives them and rendered offscreen.
#include "PlotTestSupport.h"

#include "plots/Background.h"
#include "plots/VRXPositionPlot.h"
#include "plots/VRXSplitPlot.h"

#include <QHBoxLayout>
#include <QTest>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_div.h>
#include <qwt_text.h>

#include <memory>

using namespace PlotKit;

namespace {

// Drives the position plot and the split plot through their public setters and checks the Qwt
// items, axes, paint counts and rendered pixels that result. Tests that count paints stop the
// widget's own timer and tick it by hand, because a tick is what allows the next redraw. The plots
// expose their items only through Qwt's item list, so this helper picks out those of one type by
// dynamic_cast and keeps the list's order. Pixel checks convert plot coordinates to canvas
// positions first, so they do not depend on margins or fonts.
template <typename Item>
QList<Item*> itemsOf(QwtPlot* plot)
{
    QList<Item*> found;
    for (QwtPlotItem* i : plot->itemList())
        if (auto* item = dynamic_cast<Item*>(i))
            found.append(item);
    return found;
}

struct ShownPositionPlot
{
    ShownPositionPlot()
    {
        widget.resize(420, 420);
        widget.show();
        // Lets the first layout and paint happen before the counter is installed, so they are not
        // counted.
        QApplication::processEvents();
        plot = widget.findChild<PositionPlot*>();
        timer = holdTimer(&widget);
        counter = std::make_unique<PaintCounter>(plot->canvas());
        // value(0) gives a null pointer for an empty list, which a test can assert on, where
        // indexing would go out of range.
        curve = itemsOf<QwtPlotCurve>(plot).value(0);
        item = itemsOf<PlotItem>(plot).value(0);
    }
    VRXPositionPlot widget;
    PositionPlot* plot = nullptr;
    QTimer* timer = nullptr;
    // Declared after the widget and so destroyed before it; Qt drops a destroyed event filter from
    // the canvas by itself.
    std::unique_ptr<PaintCounter> counter;
    QwtPlotCurve* curve = nullptr;
    PlotItem* item = nullptr;
};

} // namespace

TEST(PositionPlot, FormAndItems)
{
    VRXPositionPlot w;
    EXPECT_EQ(w.objectName(), "VRXPositionPlot");
    EXPECT_EQ(w.windowTitle(), "Form");
    EXPECT_EQ(w.size(), QSize(663, 640));
    EXPECT_EQ(w.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    ASSERT_NE(w.findChild<QFrame*>("frame"), nullptr);
    EXPECT_EQ(w.findChild<QFrame*>("frame")->minimumSize(), QSize(200, 200));
    ASSERT_NE(w.findChild<QHBoxLayout*>("horizontalLayout_2"), nullptr);
    auto* plot = w.findChild<PositionPlot*>();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->axisTitle(QwtPlot::yLeft).text(), "Y Position");
    EXPECT_EQ(plot->axisTitle(QwtPlot::xBottom).text(), "X Position");
    // Background at the bottom, the cross above the trail.
    ASSERT_EQ(plot->itemList().size(), 4);
    ASSERT_EQ(itemsOf<Background>(plot).size(), 1);
    EXPECT_EQ(itemsOf<Background>(plot)[0]->z(), 0);
    ASSERT_EQ(itemsOf<QwtPlotGrid>(plot).size(), 1);
    EXPECT_FALSE(itemsOf<QwtPlotGrid>(plot)[0]->xMinEnabled());
    EXPECT_TRUE(itemsOf<QwtPlotGrid>(plot)[0]->yMinEnabled());
    EXPECT_EQ(itemsOf<QwtPlotGrid>(plot)[0]->majorPen().color(), QColor(88, 88, 88));
    ASSERT_EQ(itemsOf<QwtPlotCurve>(plot).size(), 1);
    QwtPlotCurve* curve = itemsOf<QwtPlotCurve>(plot)[0];
    EXPECT_EQ(curve->style(), QwtPlotCurve::Dots);
    EXPECT_EQ(curve->pen().color(), QColor(Qt::blue));
    EXPECT_EQ(curve->pen().width(), 2);
    ASSERT_EQ(itemsOf<PlotItem>(plot).size(), 1);
    PlotItem* cross = itemsOf<PlotItem>(plot)[0];
    EXPECT_EQ(cross->rtti(), 1000);
    EXPECT_EQ(cross->z(), 1);
    auto* timer = w.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    // The timer already runs although the widget was never shown.
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 100);
}

TEST(PositionPlot, TrailOfTwentyAndOneRedrawPerTick)
{
    ShownPositionPlot s;
    ASSERT_NE(s.curve, nullptr);
    ASSERT_NE(s.item, nullptr);
    // The trail keeps the newest 20 of these 25 positions, so 1 to 5 drop out: sample 0 is i = 6
    // with x = 0.06, and sample 19 is i = 25 with x = 0.25 and y = -0.5.
    for (int i = 1; i <= 25; ++i)
        s.widget.setData(i * 0.01, -i * 0.02);
    ASSERT_EQ(s.curve->dataSize(), size_t(20));
    EXPECT_DOUBLE_EQ(s.curve->sample(0).x(), 0.06);
    EXPECT_DOUBLE_EQ(s.curve->sample(19).x(), 0.25);
    EXPECT_DOUBLE_EQ(s.curve->sample(19).y(), -0.5);
    EXPECT_EQ(s.item->x, 0.25f);
    EXPECT_EQ(s.item->y, -0.5f);

    // No tick since the last redraw: stored, not drawn.
    s.counter->paints = 0;
    s.widget.setData(0.3, 0.3);
    EXPECT_EQ(s.counter->paints, 0);
    tick(s.timer);
    EXPECT_EQ(s.counter->paints, 0); // the tick alone draws nothing
    s.widget.setData(0.4, 0.4);
    // No events are processed in between, so the paint has to happen inside setData itself.
    EXPECT_EQ(s.counter->paints, 1);
    s.widget.setData(0.5, 0.5);
    s.widget.setData(0.6, 0.6);
    EXPECT_EQ(s.counter->paints, 1);
    // The position is taken over even when nothing is drawn. The item holds floats, so the
    // comparison needs 0.6f; the double 0.6 is a different number.
    EXPECT_EQ(s.item->x, 0.6f);
    // Two ticks without data in between allow one redraw, not two.
    tick(s.timer);
    tick(s.timer);
    s.widget.setData(0.7, 0.7);
    EXPECT_EQ(s.counter->paints, 2);
}

TEST(PositionPlot, ScaleModes)
{
    VRXPositionPlot w;
    auto* plot = w.findChild<PositionPlot*>();
    w.setXScale(-2, 2);
    w.setYScale(-4, 4);
    // Mode 5 shows a tenth of the set range: 2 becomes 0.2 on x and 4 becomes 0.4 on y. The major
    // step is a tenth of the visible width, 0.4 / 10 = 0.04.
    w.setScale(5);
    // Qwt works out the scale division only when the axes are updated, so reading it earlier would
    // give the old one.
    plot->updateAxes();
    EXPECT_FALSE(plot->axisAutoScale(QwtPlot::xBottom));
    const QwtScaleDiv x = plot->axisScaleDiv(QwtPlot::xBottom);
    EXPECT_DOUBLE_EQ(x.lowerBound(), -0.2);
    EXPECT_DOUBLE_EQ(x.upperBound(), 0.2);
    const QList<double> ticks = x.ticks(QwtScaleDiv::MajorTick);
    ASSERT_GE(ticks.size(), 2);
    EXPECT_NEAR(ticks[1] - ticks[0], 0.04, 1e-12);
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 0.4);

    w.setScale(0);
    EXPECT_TRUE(plot->axisAutoScale(QwtPlot::xBottom));
    EXPECT_TRUE(plot->axisAutoScale(QwtPlot::yLeft));

    struct Case { int mode; double upper; };
    // The set x range is still 2, so mode 3 is half of it and mode 14 a ten-thousandth. The modes
    // 15 and -1 fall back to the full range.
    for (const Case& c : {Case{1, 2}, Case{2, 2}, Case{3, 1}, Case{14, 2e-4}, Case{15, 2}, Case{-1, 2}}) {
        w.setScale(c.mode);
        plot->updateAxes();
        EXPECT_FALSE(plot->axisAutoScale(QwtPlot::xBottom)) << c.mode;
        EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), c.upper) << c.mode;
    }
}

TEST(PositionPlot, StaysSquare)
{
    struct Case { QSize given; QSize kept; };
    // The longer side is cut to the shorter one, but a difference of one pixel is left alone: 301
    // x 300 stays, 302 x 300 becomes 300 x 300.
    for (const Case& c : {Case{{500, 300}, {300, 300}}, Case{{301, 300}, {301, 300}}, Case{{300, 500}, {300, 300}},
                          Case{{302, 300}, {300, 300}}}) {
        PositionPlot plot;
        plot.resize(c.given);
        plot.show();
        // The resize reaches a hidden widget only once it is shown, so the size is read after
        // events have run.
        QApplication::processEvents();
        EXPECT_EQ(plot.size(), c.kept) << c.given.width() << "x" << c.given.height();
    }
}

TEST(PositionPlot, RenderShowsCrossTrailAndCentreLines)
{
    ShownPositionPlot s;
    s.widget.setXScale(-1, 1);
    s.widget.setYScale(-1, 1);
    s.widget.setScale(2);
    for (int i = 0; i < 20; ++i)
        s.widget.setData(-0.8 + i * 0.03, -0.6 + i * 0.02);
    // With the repeat after the tick, 22 positions are sent and the first two fall out of the
    // trail. The one for i = 5, looked up below, is still in it.
    s.widget.setData(0.5, 0.3);
    tick(s.timer);
    // Sent again because the tick draws nothing alone; this call makes the redraw.
    s.widget.setData(0.5, 0.3);
    QApplication::processEvents();

    ASSERT_TRUE(s.widget.grab().save(screenshotPath("position_plot.png")));
    const QImage canvas = canvasImage(s.plot);
    const QPoint cross = canvasPoint(s.plot, 0.5, 0.3);
    // The arms of the cross are probed halfway along this length, and 6 px beyond it no cyan may
    // be left.
    const int r = canvas.width() / 10;
    EXPECT_TRUE(colourAround(canvas, cross + QPoint(r / 2, 0), Qt::cyan));
    EXPECT_TRUE(colourAround(canvas, cross + QPoint(0, -r / 2), Qt::cyan));
    EXPECT_FALSE(colourAround(canvas, cross + QPoint(r + 6, 0), Qt::cyan, 2));
    // An older position of the trail is a blue dot on black.
    const QPoint dot = canvasPoint(s.plot, -0.8 + 5 * 0.03, -0.6 + 5 * 0.02);
    EXPECT_TRUE(colourAround(canvas, dot, Qt::blue, 2));
    // The white centre lines through (0, 0).
    const QPoint origin = canvasPoint(s.plot, 0, 0);
    EXPECT_TRUE(colourAround(canvas, QPoint(origin.x(), 5), Qt::white));
    EXPECT_TRUE(colourAround(canvas, QPoint(5, origin.y()), Qt::white));
    EXPECT_LT(qGray(canvas.pixelColor(canvas.width() - 13, 13).rgb()), 60); // black, or a dim grid line
}

TEST(SplitPlot, IndicatorsAreRebuiltAndDriven)
{
    VRXSplitPlot w;
    EXPECT_EQ(w.objectName(), "VRXSplitPlot");
    EXPECT_EQ(w.windowTitle(), "Form");
    EXPECT_EQ(w.size(), QSize(400, 300));
    EXPECT_EQ(w.numberPlots(), 0);
    // The integer 0 selects the overload taking an indicator index; the next line, with two
    // doubles, selects the paired one.
    w.setData(0.5, 0); // no indicator yet: ignored
    w.setData(0.1, 0.2);

    w.setNumberPlots(2);
    // A second call replaces the indicators instead of adding to them: two are found, not four,
    // and without the event loop running.
    w.setNumberPlots(2);
    const QList<SplitPlot*> plots = w.findChildren<SplitPlot*>();
    ASSERT_EQ(plots.size(), 2);
    for (SplitPlot* plot : plots) {
        plot->updateAxes();
        EXPECT_EQ(itemsOf<SplitItem>(plot).size(), 1);
        EXPECT_EQ(itemsOf<Background>(plot).size(), 1);
        EXPECT_FALSE(plot->axisEnabled(QwtPlot::yLeft));
        EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 0.2);
        EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), -1);
    }
    QTimer* timer = w.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 100);

    w.setAxisLabel("D to A", 0);
    w.setAxisLabel("C to B", 1);
    // Index 2 has no indicator; the titles of 0 and 1 must not change.
    w.setAxisLabel("none", 2);
    EXPECT_EQ(plots[0]->axisTitle(QwtPlot::xBottom).text(), "D to A");
    EXPECT_EQ(plots[1]->axisTitle(QwtPlot::xBottom).text(), "C to B");

    w.setXScale(-4, 4);
    w.setScale(4); // 20 %
    plots[1]->updateAxes();
    EXPECT_DOUBLE_EQ(plots[1]->axisScaleDiv(QwtPlot::xBottom).upperBound(), 0.8);
    w.setScale(0);
    // Mode 0 gives an upper bound of 1 here, not the 4 set above, unlike the position plot, where
    // it means autoscaling.
    plots[1]->updateAxes();
    EXPECT_DOUBLE_EQ(plots[1]->axisScaleDiv(QwtPlot::xBottom).upperBound(), 1);

    // From here on the pointers in plots must not be used, since shrinking removes indicators at
    // once.
    w.setNumberPlots(1);
    EXPECT_EQ(w.findChildren<SplitPlot*>().size(), 1);
    w.setData(0.3, 0.4); // needs two indicators: ignored
    w.setNumberPlots(0);
    EXPECT_EQ(w.numberPlots(), 0);
}

TEST(SplitPlot, IndexedDataRedrawsAtOncePairedDataOncePerTick)
{
    VRXSplitPlot w;
    w.setNumberPlots(2);
    w.setAxisLabel("D to A", 0);
    w.setAxisLabel("C to B", 1);
    w.resize(400, 300);
    w.show();
    QApplication::processEvents();
    QTimer* timer = holdTimer(&w);
    const QList<SplitPlot*> plots = w.findChildren<SplitPlot*>();
    ASSERT_EQ(plots.size(), 2);
    PaintCounter first(plots[0]->canvas()), second(plots[1]->canvas());
    SplitItem* item0 = itemsOf<SplitItem>(plots[0]).value(0);
    SplitItem* item1 = itemsOf<SplitItem>(plots[1]).value(0);

    // The indicators' canvases paint when the event loop runs.
    w.setData(0.25, 1);
    QApplication::processEvents();
    EXPECT_EQ(item1->x, 0.25);
    EXPECT_EQ(second.paints, 1);
    EXPECT_EQ(first.paints, 0);

    w.setData(0.5, -0.25); // no tick yet
    QApplication::processEvents();
    // Unlike the position plot, paired data that arrives without a tick is not stored either: the
    // item keeps its old value.
    EXPECT_EQ(item0->x, 0.0);
    EXPECT_EQ(first.paints, 0);
    tick(timer);
    // The tick before this call lets one pair through to both items; the 0.9 pair further down
    // finds it used up.
    w.setData(0.5, -0.25);
    QApplication::processEvents();
    EXPECT_EQ(item0->x, 0.5);
    EXPECT_EQ(item1->x, -0.25);
    EXPECT_EQ(first.paints, 1);
    EXPECT_EQ(second.paints, 2);
    w.setData(0.9, 0.9);
    EXPECT_EQ(item0->x, 0.5);

    ASSERT_TRUE(w.grab().save(screenshotPath("split_plot.png")));
    for (int i = 0; i < 2; ++i) {
        const QImage canvas = canvasImage(plots[i]);
        const double value = i == 0 ? 0.5 : -0.25;
        const QPoint p = canvasPoint(plots[i], value, 0);
        // The arms are probed at half of this length, and a point 6 px beyond it and 6 px up must
        // be plain black.
        const int r = canvas.width() / 20;
        EXPECT_TRUE(colourAround(canvas, p + QPoint(r / 2, 0), Qt::cyan)) << i;
        EXPECT_TRUE(colourAround(canvas, p + QPoint(0, -r / 2), Qt::cyan)) << i;
        const QPoint origin = canvasPoint(plots[i], 0, 0);
        EXPECT_TRUE(colourAround(canvas, QPoint(origin.x(), 2), Qt::gray)) << i;
        EXPECT_TRUE(near(canvas.pixelColor(canvas.width() - 4, 2), Qt::black, 0)) << i;
        EXPECT_TRUE(near(canvas.pixelColor(p + QPoint(r + 6, -6)), Qt::black, 0)) << i;
    }
}
