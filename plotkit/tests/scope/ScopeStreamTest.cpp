// The view under streaming rows: the page's ring full, new rows announced in
// blocks, one page tick at a time, through the averaging and zeroing
// proxies, every model checked by Qt's model tester while the view switches
// between its modes.
#include "ScopeTestSupport.h"

#include "models/VRXAveragingProxyModel.h"
#include "models/VRXZeroingProxyModel.h"
#include "plots/VRX_HistogramItem.h"

#include <QLabel>
#include <QTest>
#include <qwt_plot_histogram.h>

using namespace PlotKit;

TEST(ScopeStream, RowsStreamAtThePageRateWithTheRingFull)
{
    const int capacity = 2000;
    const double dt = 0.001;
    auto wave = [](int k, int c) { return c + 0.3 * std::sin(k * 0.05 + c); };
    ScopeModel base(8, capacity);
    base.fill(capacity, 0.0, dt, wave);
    VRXAveragingProxyModel averaging;
    averaging.setSourceModel(&base);
    averaging.setAveraging(4);
    VRXZeroingProxyModel zeroing;
    zeroing.setSourceModel(&averaging);

    // The view inside a plain window, so that its layout changes stay inside.
    QWidget window;
    window.resize(800, 500);
    auto* view = new VRXScopePlotView(&window);
    view->setGeometry(0, 0, 800, 500);
    QLabel label;
    view->SetBufferSizeLabel(&label);
    view->enableHistogramItem(HistogramGaussianRegression, 2, {0.1, 16, 1e-15, 1e-14, 2, 5}, true);
    ScopeProbe probe(*view);
    window.show();
    QApplication::processEvents();

    CheckedModels checked{&base, &averaging, &zeroing};
    view->setModel(&zeroing);
    // The page's refresh timer, ticked by the test.
    QTimer page;
    int ticks = 0;
    double newest = (capacity - 1) * dt;
    std::vector<double> stripEnds;
    std::vector<int> scopeStarts;
    QObject::connect(&page, &QTimer::timeout, [&] {
        base.appendBlock(40, newest + dt, dt, [&](int k, int c) { return wave(int(newest / dt) + k + 1, c); });
        newest += 40 * dt;
        ++ticks;
        switch (ticks) {
        case 6:
            view->SetPlotMode(VRXScopePlotView::ScopeMode);
            break;
        case 11:
            view->SetPlotMode(VRXScopePlotView::HistogramMode);
            break;
        case 13:
            zeroing.zeroNow();
            break;
        case 14:
            averaging.setAveraging(8);
            break;
        default:
            break;
        }
    });
    // Each page tick by hand, the events it posted handled, then what the
    // pass left on the canvas: painted here and read at once.
    for (int k = 0; k < 16; ++k) {
        tick(&page);
        QApplication::processEvents();
        probe.canvas->repaint();
        if (view->plotMode() == VRXScopePlotView::StripMode)
            stripEnds.push_back(probe.xRange().maxValue() - newest);
        else if (view->plotMode() == VRXScopePlotView::ScopeMode)
            scopeStarts.push_back(view->scopeStart());
    }
    ASSERT_EQ(ticks, 16);

    EXPECT_EQ(base.rowCount(), capacity + 1);
    EXPECT_EQ(label.text(), QStringLiteral("%1 Samples").arg(capacity));
    // The strip followed the newest sample.
    ASSERT_FALSE(stripEnds.empty());
    for (double behind : stripEnds)
        EXPECT_NEAR(behind, 0.0, 1e-9);
    // The scope's next sweep stays inside the ring as its head moves.
    ASSERT_FALSE(scopeStarts.empty());
    for (int start : scopeStarts) {
        EXPECT_GE(start, 1);
        EXPECT_LE(start, capacity + 1);
    }
    // The histogram shows the newest row of every channel.
    QwtPlotHistogram* bars = nullptr;
    for (QwtPlotItem* item : probe.plot->itemList(QwtPlotItem::Rtti_PlotHistogram))
        bars = static_cast<QwtPlotHistogram*>(item);
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->dataSize(), 8u);
    for (int c = 0; c < 8; ++c)
        EXPECT_DOUBLE_EQ(bars->sample(size_t(c)).value, zeroing.doubleData(capacity, c + 1)) << c;
    EXPECT_NE(static_cast<VRX_StatisticsHistogramItem*>(view->histogramItems(HistogramGaussianRegression)[0])
                  ->profile(),
              nullptr);
}
