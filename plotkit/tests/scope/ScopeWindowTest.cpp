// The strip and scope passes: which rows and which time window each pass
// draws, the scroll bar that moves the strip back, the scope's sweeps and how
// rows arriving and leaving move them.
#include "ScopeTestSupport.h"

#include "plots/VRXReducedSeries.h"

#include <QStandardItemModel>

#include <algorithm>
#include <climits>

using namespace PlotKit;

namespace {

// The rows the pass handed to the curves.
std::pair<int, int> drawnRows(const ScopeProbe& probe)
{
    for (QwtPlotCurve* curve : probe.attachedCurves())
        if (auto* series = dynamic_cast<const VRXReducedSeries*>(curve->data()))
            return {series->firstRow(), series->lastRow()};
    return {-1, -1};
}

auto flat = [](int, int c) { return double(c); };

} // namespace

TEST(ScopeWindow, StripWindows)
{
    struct Case
    {
        const char* what;
        int samples;
        double dt;
        double hintSeconds;
        double start;
        double end;
        int first;
        int last;
        bool scrollBar;
    };
    const Case cases[] = {
        // The data sits at the right; the window still spans 256 samples.
        {"2 samples", 2, 1.0, 0, -127, 1, 1, 2, false},
        {"1000 samples", 1000, 0.001, 0, 0.744, 0.999, 744, 1000, true},
        {"1000 samples, 0.1005 s wide", 1000, 0.001, 0.1005, 0.8985, 0.999, 899, 1000, true},
        {"10 samples, 1 s wide", 10, 0.001, 1.0, -0.991, 0.009, 1, 10, false},
    };
    for (const Case& k : cases) {
        Scope s(2, 5000);
        s.model.widthSeconds = k.hintSeconds;
        s.model.fill(k.samples, 0, k.dt, flat);
        s.show();
        s.probe.paint();
        EXPECT_EQ(s.view.plotWidthPoints(), 256) << k.what;
        EXPECT_NEAR(s.probe.xRange().minValue(), k.start, 1e-9) << k.what;
        EXPECT_NEAR(s.probe.xRange().maxValue(), k.end, 1e-9) << k.what;
        EXPECT_EQ(drawnRows(s.probe), std::make_pair(k.first, k.last)) << k.what;
        EXPECT_EQ(s.view.horizontalScrollBar()->isVisible(), k.scrollBar) << k.what;
        EXPECT_EQ(s.probe.attachedCurves().size(), 2u) << k.what;
    }
}

TEST(ScopeWindow, ScrollingBackAndFollowingAgain)
{
    Scope s(1, 5000);
    s.model.fill(1000, 10.0, 0.001, flat);
    s.show();
    s.probe.paint();
    QScrollBar* bar = s.probe.bar();
    // (0.999 - 0.255) s of history before the window, in 1e-5 s steps.
    EXPECT_EQ(bar->maximum(), 74400);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_NEAR(bar->pageStep(), 25500, 1);
    EXPECT_EQ(bar->singleStep(), 100);

    bar->setValue(50000);
    s.probe.paint();
    EXPECT_NEAR(s.probe.xRange().minValue(), 10.5, 1e-9);
    EXPECT_NEAR(s.probe.xRange().maxValue(), 10.5 + 0.999 / 1000 * 256, 1e-9);
    EXPECT_TRUE(bar->isVisible());
    // New samples do not move a strip that was scrolled back.
    s.model.fill(10, 11.0, 0.001, flat);
    s.probe.paint();
    EXPECT_NEAR(s.probe.xRange().minValue(), 10.5, 1e-9);
    // At the end it follows the newest samples again.
    bar->setValue(bar->maximum());
    s.probe.paint();
    EXPECT_NEAR(s.probe.xRange().maxValue(), 11.009, 1e-9);
    s.model.fill(1, 11.010, 0.001, flat);
    s.probe.paint();
    EXPECT_NEAR(s.probe.xRange().maxValue(), 11.010, 1e-9);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(ScopeWindow, ScrollBarCoversLongHistories)
{
    // 1001 samples over the history, a window a tenth as wide.  The bar's
    // steps shrink once the history no longer fits an int at the finest steps.
    struct Case
    {
        const char* what;
        double history;
    };
    const Case cases[] = {
        {"10 s", 10.0},
        {"21474 s", 21474.0},
        {"21476 s", 21476.0},
        {"27.8 h", 27.8 * 3600},
        {"11.6 days", 11.6 * 86400},
    };
    for (const Case& k : cases) {
        Scope s(1, 5000);
        const double window = k.history / 10;
        s.model.widthSeconds = window;
        s.model.fill(1001, 0.0, k.history / 1000, flat);
        s.show();
        s.probe.paint();
        QScrollBar* bar = s.probe.bar();
        const double steps = std::min(VRXScopePlotView::SCROLLBAR_FACTOR, INT_MAX / k.history);
        const double back = k.history - window;
        EXPECT_NEAR(bar->maximum(), back * steps, 1) << k.what;
        EXPECT_NEAR(bar->pageStep(), window * steps, 1) << k.what;
        EXPECT_GT(bar->singleStep(), 0) << k.what;
        // One step of the bar, in seconds, plus rounding.
        const double step = 2 / steps;
        for (int value : {0, bar->maximum() / 2, bar->maximum() - 1}) {
            bar->setValue(value);
            s.probe.paint();
            const double start = double(value) / bar->maximum() * back;
            EXPECT_NEAR(s.probe.xRange().minValue(), start, step) << k.what << " at " << value;
            EXPECT_NEAR(s.probe.xRange().maxValue(), start + window, step) << k.what << " at " << value;
            EXPECT_EQ(bar->value(), value) << k.what;
        }
        bar->setValue(bar->maximum());
        s.probe.paint();
        EXPECT_NEAR(s.probe.xRange().maxValue(), k.history, 1e-9 * k.history) << k.what;
        // At the end it follows new samples.
        s.model.fill(1, k.history * 1.001, 1, flat);
        s.probe.paint();
        EXPECT_NEAR(s.probe.xRange().maxValue(), k.history * 1.001, 1e-9 * k.history) << k.what;
        EXPECT_EQ(bar->value(), bar->maximum()) << k.what;
    }
}

TEST(ScopeWindow, ScrollToARowBringsItsTimeIntoView)
{
    Scope s(1, 5000);
    s.model.fill(1000, 0.0, 0.001, flat);
    s.show();
    s.probe.paint();
    s.view.scrollTo(s.model.index(100, 1), QAbstractItemView::EnsureVisible);
    s.probe.paint();
    EXPECT_NEAR(s.probe.xRange().minValue(), 0.099, 1e-9);
    s.view.scrollTo(s.model.index(500, 1), QAbstractItemView::PositionAtCenter);
    s.probe.paint();
    EXPECT_NEAR((s.probe.xRange().minValue() + s.probe.xRange().maxValue()) / 2, 0.499, 1e-3);
    // Rows in view, the header row and rows past the end leave it alone.
    const double start = s.probe.xRange().minValue();
    for (int row : {500, 0, 5000}) {
        s.view.scrollTo(s.model.index(row, 1), QAbstractItemView::EnsureVisible);
        s.probe.paint();
        EXPECT_NEAR(s.probe.xRange().minValue(), start, 1e-9) << row;
    }
}

TEST(ScopeWindow, ScopeSweeps)
{
    Scope s(1, 5000);
    s.model.widthPoints = 100;
    s.model.fill(250, 0.0, 0.01, flat);
    s.show(VRXScopePlotView::ScopeMode);
    EXPECT_FALSE(s.view.horizontalScrollBar()->isVisible());
    s.probe.settle();
    // The first pass asked for another: 150 rows were waiting.
    EXPECT_EQ(drawnRows(s.probe), std::make_pair(101, 200));
    EXPECT_NEAR(s.probe.xRange().minValue(), 1.00, 1e-9);
    EXPECT_NEAR(s.probe.xRange().maxValue(), 1.99, 1e-9);
    EXPECT_EQ(s.view.scopeStart(), 201);
    // The incomplete sweep waits for the rest of its samples.
    s.probe.paint();
    EXPECT_EQ(drawnRows(s.probe), std::make_pair(101, 200));
    s.model.fill(50, 2.5, 0.01, flat);
    s.probe.paint();
    EXPECT_EQ(drawnRows(s.probe), std::make_pair(201, 300));
    // A refresh draws the sweep on screen again.
    QMetaObject::invokeMethod(&s.view, "RequestReplotRefresh");
    EXPECT_EQ(s.view.scopeStart(), 201);
    s.probe.paint();
    EXPECT_EQ(drawnRows(s.probe), std::make_pair(201, 300));
}

TEST(ScopeWindow, ScopeFollowsTheRing)
{
    // The ring holds 300 rows; each new row pushes one out at the head.
    Scope s(1, 300);
    s.model.widthPoints = 100;
    s.model.fill(300, 0.0, 0.01, flat);
    s.show(VRXScopePlotView::ScopeMode);
    s.probe.settle();
    ASSERT_EQ(s.view.scopeStart(), 301);
    s.model.fill(10, 3.0, 0.01, flat);
    EXPECT_EQ(s.view.scopeStart(), 291);
    // Dropped in one block and announced in one block, the same.
    s.model.appendBlock(20, 3.1, 0.01, flat);
    EXPECT_EQ(s.view.scopeStart(), 271);
    // Rows from the first row on start the sweeps over.
    s.model.Clear();
    s.model.fill(1, 0.0, 0.01, flat);
    EXPECT_EQ(s.view.scopeStart(), 1);
}

TEST(ScopeWindow, WidthOfAWindowFollowsTheRowsAnnounced)
{
    ScopeModel model(1, 5000);
    VRXScopePlotView view;
    view.setModel(&model);
    model.fill(10, 0.0, 0.01, flat);
    EXPECT_EQ(view.plotWidthPoints(), 256);
    model.appendBlock(500, 1.0, 0.01, flat);
    EXPECT_EQ(view.plotWidthPoints(), 500);
    model.appendBlock(5, 6.0, 0.01, flat);
    EXPECT_EQ(view.plotWidthPoints(), 256);
    model.widthPoints = 64;
    model.appendBlock(500, 7.0, 0.01, flat);
    EXPECT_EQ(view.plotWidthPoints(), 64);
}

TEST(ScopeWindow, HiddenViewsWaitExceptTheScope)
{
    ScopeModel model(1, 5000);
    model.widthPoints = 10;
    model.fill(30, 0.0, 0.01, flat);
    VRXScopePlotView view;
    view.setModel(&model);
    ScopeProbe probe(view);
    // Never shown: the strip keeps its request.
    QMetaObject::invokeMethod(&view, "Plot");
    EXPECT_TRUE(probe.attachedCurves().empty());
    view.SetPlotMode(VRXScopePlotView::ScopeMode);
    QMetaObject::invokeMethod(&view, "Plot");
    EXPECT_EQ(view.scopeStart(), 11);
    EXPECT_EQ(drawnRows(probe), std::make_pair(1, 10));
}

TEST(ScopeWindow, ModelsThatCannotBePlotted)
{
    QStandardItemModel plain(5, 3);
    VRXScopePlotView view;
    view.setModel(&plain);
    EXPECT_EQ(view.model(), nullptr);
    EXPECT_EQ(view.curveCount(), 0);
    view.SetPlotMode(VRXScopePlotView::HistogramMode);
    EXPECT_EQ(view.plotMode(), VRXScopePlotView::StripMode);
    ScopeProbe probe(view);
    showView(view);
    probe.paint();
    EXPECT_TRUE(probe.attachedCurves().empty());
}

// A model that goes away while the view shows it leaves nothing to read.
TEST(ScopeWindow, ModelDestroyedUnderTheView)
{
    VRXScopePlotView view;
    ScopeProbe probe(view);
    showView(view);
    {
        ScopeModel model(3, 5000);
        model.fill(500, 0.0, 0.01, flat);
        view.setModel(&model);
        probe.paint();
        ASSERT_EQ(probe.attachedCurves().size(), 3u);
    }
    probe.canvas->replot();
    probe.paint();
    EXPECT_TRUE(probe.attachedCurves().empty());
    view.resize(500, 300);
    probe.paint();
}
