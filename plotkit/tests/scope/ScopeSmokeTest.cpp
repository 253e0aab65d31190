/*
 * Renders the scope view in its three modes and saves a screenshot of each, then prints the
 * measurements of one histogram strip to stderr. The images are not compared with anything: the
 * tests fail only when a save fails or the strip has another kind of scale draw.
 */
#include "ScopeTestSupport.h"

using namespace PlotKit;

TEST(ScopeSmoke, StripRender)
{
    ScopeModel model(4, 5000);
    // 2000 rows in a ring of 5000, so none is dropped: time runs from 0 to 1.999 s and channel c
    // swings between c - 1 and c + 1.
    model.fill(2000, 0, 0.001, [](int k, int c) { return std::sin(k * 0.01 + c) + c; });
    VRXScopePlotView view;
    view.setModel(&model);
    ScopeProbe probe(view);
    showView(view);
    probe.paint();
    ASSERT_TRUE(view.grab().save(screenshotPath("smoke_strip.png")));
    view.SetPlotMode(1);
    probe.paint();
    ASSERT_TRUE(view.grab().save(screenshotPath("smoke_scope.png")));
    view.SetPlotMode(2);
    view.enableHistogramItem(HistogramGaussianRegression, 1, {0.1, 32, 1e-15, 1e-14, 2, 5}, true);
    // Enabling the overlay changes the layout, so one paint is not enough here.
    probe.settle();
    ASSERT_TRUE(view.grab().save(screenshotPath("smoke_hist.png")));
}
#include "plots/VRX_HistogramItemAxisWidget.h"
#include "plots/VRX_HistogramItem.h"
#include <qwt_scale_widget.h>
TEST(ScopeSmoke, StripDebug)
{
    ScopeModel model(4, 5000);
    model.fill(20, 0, 0.001, [](int k, int c) { return std::sin(k * 0.01 + c) + c; });
    VRXScopePlotView view;
    view.setModel(&model);
    ScopeProbe probe(view);
    showView(view);
    view.SetPlotMode(2);
    view.enableHistogramItem(HistogramGaussianRegression, 1, {0.1, 32, 1e-15, 1e-14, 2, 5}, true);
    probe.paint();
    probe.paint();
    auto* strip = view.axisWidget(2);
    // Gives null for any other scale draw class, so the assertion must come before draw is used.
    auto* draw = dynamic_cast<VRX_StatisticsHistogramItem::ScaleDraw*>(strip->scaleWidget()->scaleDraw());
    ASSERT_NE(draw, nullptr);
    std::cerr << "items " << draw->items.size() << " strip h " << strip->height() << " scale h " << strip->scaleWidget()->height()
              << " hint " << strip->scaleWidget()->sizeHint().height() << " label " << draw->label(2).text().toStdString()
              << " ticks " << draw->scaleDiv().ticks(QwtScaleDiv::MajorTick).size() << " extent " << draw->extent(strip->scaleWidget()->font()) << "\n";
}
