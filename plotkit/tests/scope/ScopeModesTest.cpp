// The view's modes, Y scales, statistics items and histogram pass, and the
// models it must survive: none, empty, one row, all values not a number,
// more channels than curves.
#include "ScopeTestSupport.h"

#include "models/VRXAveragingProxyModel.h"
#include "models/VRXZeroingProxyModel.h"
#include "plots/ChannelNameDraw.h"
#include "plots/ChannelNumberDraw.h"
#include "plots/VRXPositionPlot.h"
#include "plots/VRXSpectrogram.h"
#include "plots/VRXSplitPlot.h"
#include "plots/VRX_HistogramItem.h"
#include "plots/VRX_HistogramItemAxisWidget.h"
#include "plots/VRX_PrecalculatedFitHistogramItem.h"
#include "widgets/VRXStatisticsSetupPage.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <qwt_picker_machine.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_histogram.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_widget.h>

using namespace PlotKit;

namespace {

// Every row of channel c (from 0) holds the value c, so the traces are constant and the checks
// depend only on counts and layout.
auto flat = [](int, int c) { return double(c); };

// Returns the first histogram attached to the plot, or null when there is none. itemList() filters
// by type, which makes the static cast valid, and it lists attached items only, so null also means
// that a histogram was taken off the plot.
QwtPlotHistogram* histogramOf(const ScopeProbe& probe)
{
    for (QwtPlotItem* item : probe.plot->itemList(QwtPlotItem::Rtti_PlotHistogram))
        return static_cast<QwtPlotHistogram*>(item);
    return nullptr;
}

} // namespace

// Pins down the state of a view that has had no model and has not been shown: its defaults, the
// order of its child widgets, the look of the plot and who owns the helpers.
TEST(ScopeModes, Construction)
{
    VRXScopePlotView view;
    ScopeProbe probe(view);
    EXPECT_EQ(view.plotMode(), VRXScopePlotView::StripMode);
    EXPECT_EQ(view.yScaleMode(), VRXScopePlotView::AutoScale);
    EXPECT_EQ(view.plotWidthPoints(), 256);
    EXPECT_EQ(view.viewport()->windowTitle(), "Plot");
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectColumns);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    // From the top: split, position, spectrogram, the strips of kinds 3 to 0, the plot.
    auto* layout = qobject_cast<QVBoxLayout*>(view.viewport()->layout());
    ASSERT_NE(layout, nullptr);
    // The count is asserted because itemAt() returns null past the end and the lines below
    // dereference its result.
    ASSERT_EQ(layout->count(), 8);
    EXPECT_EQ(layout->itemAt(0)->widget(), view.splitPlot());
    EXPECT_EQ(layout->itemAt(1)->widget(), view.positionPlot());
    EXPECT_EQ(layout->itemAt(2)->widget(), view.spectrogram());
    // The strips are stacked in reverse: layout place 3 holds kind 3 and place 6 holds kind 0,
    // which therefore sits directly on top of the plot at place 7.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(layout->itemAt(3 + k)->widget(), view.axisWidget(3 - k));
        EXPECT_TRUE(view.axisWidget(k)->isHidden());
    }
    EXPECT_EQ(layout->itemAt(7)->widget(), probe.plot);
    EXPECT_EQ(layout->spacing(), 0);
    for (QWidget* child : {static_cast<QWidget*>(view.splitPlot()), static_cast<QWidget*>(view.positionPlot()),
                           static_cast<QWidget*>(view.spectrogram())})
        EXPECT_TRUE(child->isHidden());
    EXPECT_TRUE(view.spectrogram()->findChild<QWidget*>("comboBox_scaling")->isHidden());

    EXPECT_EQ(probe.plot->canvasBackground().color(), QColor(Qt::black));
    EXPECT_TRUE(probe.canvas->testPaintAttribute(QwtPlotCanvas::BackingStore));
    EXPECT_FALSE(probe.canvas->testPaintAttribute(QwtPlotCanvas::ImmediatePaint));
    int start = 0, end = 0;
    // The bottom axis keeps at least 90 pixels free at its left end and 20 at its right.
    probe.plot->axisWidget(QwtPlot::xBottom)->getMinBorderDist(start, end);
    EXPECT_EQ(start, 90);
    EXPECT_EQ(end, 20);
    const auto grids = probe.plot->itemList(QwtPlotItem::Rtti_PlotGrid);
    ASSERT_EQ(grids.size(), 1);
    auto* grid = static_cast<QwtPlotGrid*>(grids[0]);
    EXPECT_EQ(grid->majorPen().color(), QColor(88, 88, 88));
    EXPECT_EQ(grid->minorPen().color(), QColor(48, 48, 48));
    // Minor grid lines are drawn for the Y axis only; the X axis has just its major lines.
    EXPECT_TRUE(grid->yMinEnabled());
    EXPECT_FALSE(grid->xMinEnabled());
    const auto pickers = probe.canvas->findChildren<QwtPlotPicker*>();
    // Asserted before pickers[0] is read. The cast below then checks that this picker selects by a
    // single click.
    ASSERT_EQ(pickers.size(), 2);
    EXPECT_NE(dynamic_cast<const QwtPickerClickPointMachine*>(pickers[0]->stateMachine()), nullptr);
    // The event filter belongs to the view's object tree but not to the canvas's, so it is not
    // destroyed along with the canvas.
    EXPECT_EQ(probe.canvas->findChildren<QObject*>("VRXScopePlotViewEventFilter").size(), 0);
    EXPECT_NE(view.findChild<QObject*>("VRXScopePlotViewEventFilter"), nullptr);
    // Without a model a mode is not taken.
    view.SetPlotMode(VRXScopePlotView::ScopeMode);
    EXPECT_EQ(view.plotMode(), VRXScopePlotView::StripMode);
}

// Which part of the view each mode shows.
TEST(ScopeModes, EachModeShowsItsPlot)
{
    Scope s(4, 5000);
    s.model.fill(50, 0, 0.01, flat);
    s.show();
    // The strip's scroll bar shows only once there is history to scroll to.
    struct Case { int mode; bool plot; bool spectrogram; bool position; bool split; bool scrollBar; };
    // The scroll bar column is false even for the strip: 50 samples are fewer than the 256 points
    // the plot is wide by default.
    const Case cases[] = {
        {0, true, false, false, false, false}, {1, true, false, false, false, false},
        {2, true, false, false, false, false}, {3, false, true, false, false, false},
        {4, false, false, true, false, false}, {5, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        s.view.SetPlotMode(c.mode);
        QApplication::processEvents();
        EXPECT_EQ(s.view.plotMode(), c.mode);
        EXPECT_EQ(s.probe.plot->isVisible(), c.plot) << c.mode;
        EXPECT_EQ(s.view.spectrogram()->isVisible(), c.spectrogram) << c.mode;
        EXPECT_EQ(s.view.positionPlot()->isVisible(), c.position) << c.mode;
        EXPECT_EQ(s.view.splitPlot()->isVisible(), c.split) << c.mode;
        // The policy is compared rather than the visibility, so this asks whether the bar is
        // forced on, not whether it happens to be on screen.
        EXPECT_EQ(s.view.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.scrollBar) << c.mode;
    }
    // One above and one below the valid modes 0 to 5. Both are ignored, so the view stays in mode
    // 5, the one the table ends with; a new last row would change the number expected here.
    for (int ignored : {6, -1}) {
        s.view.SetPlotMode(ignored);
        EXPECT_EQ(s.view.plotMode(), 5);
    }
    // Now there are 50 + 300 = 350 samples, more than the 256 points of the width.
    s.model.fill(300, 1, 0.01, flat);
    s.view.SetPlotMode(0);
    s.probe.paint();
    EXPECT_TRUE(s.view.horizontalScrollBar()->isVisible());
}

// Checks that the bottom axis gets a scale of its own in histogram mode, with letters for up to 8
// channels and numbers above that, and gives it up again on return to the strip.
TEST(ScopeModes, HistogramAxisNamesOrNumbersTheChannels)
{
    // 8 and 9 lie on either side of the switch from names to numbers; 128 is large enough for the
    // labels to be thinned out.
    for (int channels : {8, 9, 128}) {
        // Declared before the view, so that the view is destroyed first and never outlives its
        // model.
        ScopeModel model(channels, 100);
        model.fill(3, 0, 0.01, flat);
        VRXScopePlotView view;
        // The model has to be set before the mode, since a view without a model does not take one.
        view.setModel(&model);
        ScopeProbe probe(view);
        view.SetPlotMode(VRXScopePlotView::HistogramMode);
        const QwtScaleDraw* draw = probe.plot->axisScaleDraw(QwtPlot::xBottom);
        if (channels <= 8) {
            ASSERT_NE(dynamic_cast<const ChannelNameDraw*>(draw), nullptr);
            EXPECT_EQ(draw->label(1).text(), "A");
            // Axis positions count from 1, so position 1 is "A" and position 8 is "H".
            EXPECT_EQ(draw->label(8).text(), "H");
        } else {
            auto* numbers = dynamic_cast<const ChannelNumberDraw*>(draw);
            ASSERT_NE(numbers, nullptr) << channels;
            // For 9 channels 9 / 32 is 0 in integers and the lower bound makes it 1; for 128
            // channels the stride is 4.
            EXPECT_EQ(numbers->stride(), std::max(1, channels / 32));
        }
        // QwtPlot works out its scales from the limits it was given only when the axes are
        // updated, so without this call the range read below could be the old one.
        probe.plot->updateAxes();
        // Half a channel is added at each end, 0.5 to 8.5 for 8 channels, so the first and last
        // bars, one unit wide and centred on their channel number, fit in whole.
        EXPECT_DOUBLE_EQ(probe.xRange().minValue(), 0.5);
        EXPECT_DOUBLE_EQ(probe.xRange().maxValue(), channels + 0.5);
        EXPECT_EQ(probe.plot->axisMaxMajor(QwtPlot::xBottom), channels);
        EXPECT_EQ(probe.plot->axisMaxMinor(QwtPlot::xBottom), 0);
        EXPECT_EQ(probe.plot->axisTitle(QwtPlot::xBottom).text(), "Channel");
        // Back in strip mode the axis shows numbers again.
        view.SetPlotMode(VRXScopePlotView::StripMode);
        EXPECT_EQ(dynamic_cast<const ChannelNameDraw*>(probe.plot->axisScaleDraw(QwtPlot::xBottom)), nullptr);
        EXPECT_EQ(probe.plot->axisMaxMajor(QwtPlot::xBottom), 6);
    }
}

// Takes the Y axis through its scale modes: percentages of the range set, the normalised scale and
// automatic scaling, with and without positive-only.
TEST(ScopeModes, YScales)
{
    Scope s(1, 100);
    // The samples run from -5 to 4, uneven on purpose for the checks of the normalised and
    // automatic scales below.
    s.model.fill(10, 0, 0.01, [](int k, int) { return k - 5.0; });
    s.show();
    // False means nothing changed, which shows that a new view starts with the range -1 to 1.
    EXPECT_FALSE(s.view.SetRange(-1, 1)); // the stored range
    EXPECT_TRUE(s.view.SetRange(-10, 10));
    struct Case { int mode; bool positive; double low; double high; };
    // Modes 2 and up take a percentage of the range of 10: mode 2 is 100 %, mode 3 is 50 %, mode 5
    // is 10 %, mode 14 is 0.01 %. Positive-only keeps the upper limit and puts the lower one at a
    // tenth of it below zero: mode 9 is 0.5 %, so 0.05 and -0.005. Mode 1 ignores the range and
    // shows -1 to 1.
    const Case cases[] = {
        {5, false, -1, 1},        {5, true, -0.1, 1},       {2, false, -10, 10},      {2, true, -1, 10},
        {3, false, -5, 5},        {14, false, -0.001, 0.001}, {1, false, -1, 1},      {1, true, -0.1, 1},
        {9, true, -0.005, 0.05},
    };
    for (const Case& c : cases) {
        s.view.SetPositiveOnly(c.positive);
        s.view.SetYScaleMode(c.mode);
        s.probe.paint();
        EXPECT_EQ(s.view.yScaleMode(), c.mode);
        // A tolerance is used because percentages such as 0.01 % have no exact binary value.
        EXPECT_NEAR(s.probe.yRange().minValue(), c.low, 1e-12) << c.mode << c.positive;
        EXPECT_NEAR(s.probe.yRange().maxValue(), c.high, 1e-12) << c.mode << c.positive;
    }
    // Normalised: each curve divided by its own largest magnitude.
    s.view.SetYScaleMode(1);
    s.probe.paint();
    EXPECT_EQ(s.probe.plot->axisTitle(QwtPlot::yLeft).text(), "Relative Value");
    const QwtPlotCurve* curve = s.probe.attachedCurves().at(0);
    // The largest magnitude is 5, so -5 becomes -1 and 4 becomes 0.8. In a Qwt bounding rectangle
    // top() is the smallest Y value, not the largest.
    EXPECT_DOUBLE_EQ(curve->boundingRect().top(), -1.0);
    EXPECT_DOUBLE_EQ(curve->boundingRect().bottom(), 0.8);
    // Automatic for 0 and for modes out of range.
    s.view.SetPositiveOnly(false);
    // 15 is one past the last mode and -1 one before the first. 0 comes last so that the titles
    // below are read in the regular automatic mode.
    for (int mode : {15, -1, 0}) {
        s.view.SetYScaleMode(mode);
        s.probe.paint();
        EXPECT_TRUE(s.probe.plot->axisAutoScale(QwtPlot::yLeft)) << mode;
        // Only bounds are checked, because the automatic scale may round its limits outwards from
        // the data's -5 and 4.
        EXPECT_LE(s.probe.yRange().minValue(), -5) << mode;
        EXPECT_GE(s.probe.yRange().maxValue(), 4) << mode;
    }
    // Leaving the normalised scale has to bring back the title that "Relative Value" replaced.
    EXPECT_EQ(s.probe.plot->axisTitle(QwtPlot::yLeft).text(), "A");
    EXPECT_EQ(s.probe.plot->axisTitle(QwtPlot::xBottom).text(), "Time (seconds)");
}

// Hidden channels, the sample count and the curve table.
TEST(ScopeModes, CurvesFollowTheHeader)
{
    // 300 channels are 44 more than the curve table holds. The rows reach the view through two
    // proxies, averaging and then zeroing, so hiding a channel and adding rows must both pass
    // through the whole chain.
    ScopeModel base(300, 1000);
    base.fill(20, 0, 0.01, flat);
    VRXAveragingProxyModel averaging;
    averaging.setSourceModel(&base);
    VRXZeroingProxyModel zeroing;
    zeroing.setSourceModel(&averaging);
    VRXScopePlotView view;
    QLabel label;
    view.SetBufferSizeLabel(&label);
    view.setModel(&zeroing);
    ScopeProbe probe(view);
    showView(view);
    probe.paint();
    // No more curves than the table holds; the rest are not drawn.
    EXPECT_EQ(view.curveCount(), VRXScopePlotView::kMaxCurves);
    EXPECT_EQ(probe.attachedCurves().size(), 256u);
    EXPECT_EQ(label.text(), "20 Samples");
    base.hideChannel(3);
    probe.paint();
    // One curve fewer, not 256 again: the place of the hidden channel is not given to one of the
    // 44 that have no curve.
    EXPECT_EQ(probe.attachedCurves().size(), 255u);
    // hideChannel() counts from 1 and the curve titles from 0, so hiding 3 removes "Channel 2".
    for (QwtPlotCurve* curve : probe.attachedCurves())
        EXPECT_NE(curve->title().text(), "Channel 2");
    base.fill(980, 1, 0.01, flat);
    probe.paint();
    EXPECT_EQ(label.text(), "1000 Samples");
    // The histogram shows every channel.
    view.SetPlotMode(VRXScopePlotView::HistogramMode);
    probe.paint();
    ASSERT_NE(histogramOf(probe), nullptr);
    // The bars are not bound by the limit on curves, and the hidden channel keeps its place among
    // them, so all 300 are there.
    EXPECT_EQ(histogramOf(probe)->dataSize(), 300u);
    EXPECT_TRUE(probe.attachedCurves().empty());
}

// Models with nothing, or nothing usable, in them draw in every mode.
TEST(ScopeModes, EmptyOneRowAndNotANumberModels)
{
    // One unusable model: its channels, its rows and the value that fills every cell.
    struct Case { const char* what; int channels; int rows; double value; };
    const Case cases[] = {
        {"no channels", 0, 5, 1.0},
        {"no samples", 4, 0, 1.0},
        {"one sample", 4, 1, 1.0},
        {"two samples", 4, 2, 1.0},
        {"all not a number", 4, 300, std::nan("")},
        {"all infinite", 2, 50, HUGE_VAL},
    };
    for (const Case& k : cases) {
        ScopeModel model(k.channels, 1000);
        model.fill(k.rows, 0, 0.01, [&](int, int) { return k.value; });
        VRXScopePlotView view;
        view.setModel(&model);
        // Statistics items are switched on before the first paint, so that in histogram mode the
        // fits also have to cope with this data.
        view.enableHistogramItem(HistogramGaussianRegression, 2, {0.1, 16, 1e-15, 1e-14, 2, 5}, true);
        view.enableHistogramItem(HistogramPrecalculatedDeviceFit, 1, {}, true);
        ScopeProbe probe(view);
        showView(view);
        for (int mode = 0; mode <= 5; ++mode) {
            view.SetPlotMode(mode);
            probe.settle();
            // Grabbing renders the whole view with its children. The point is that every mode gets
            // through it; what is drawn is not compared.
            EXPECT_FALSE(view.grab().isNull()) << k.what << " mode " << mode;
        }
        // A line needs two samples. "no channels" has five rows and is therefore not covered here.
        if (k.rows < 2) {
            view.SetPlotMode(VRXScopePlotView::StripMode);
            probe.paint();
            EXPECT_TRUE(probe.attachedCurves().empty()) << k.what;
            EXPECT_FALSE(view.horizontalScrollBar()->isVisible()) << k.what;
        }
    }
}

// Follows one histogram pass from the model's newest row to the bars, and on to the slices and
// device results that the statistics items receive.
TEST(ScopeModes, HistogramPassFeedsTheItems)
{
    ScopeModel model(128, 100);
    // Channel c (from 1) holds c, channel 5 no number.
    model.fill(2, 0, 0.01, [](int k, int c) { return c == 4 ? std::nan("") : (c + 1) * (k + 1) * 0.5; });
    // Counted from 1, so this is the bar at index 6 below.
    model.hideChannel(7);
    // The second device fit of four reads columns 2005 to 2009.
    for (int j = 0; j < 5; ++j)
        model.deviceValues[2005 + j] = std::vector<double>{10, 2, 3e-12, 0, 42}[size_t(j)];
    VRXScopePlotView view;
    view.setModel(&model);
    view.enableHistogramItem(HistogramCenterOfGravity, 3, {0, 0.1, 0}, false);
    view.enableHistogramItem(HistogramPrecalculatedDeviceFit, 4, {}, true);
    ScopeProbe probe(view);
    showView(view);
    view.SetPlotMode(VRXScopePlotView::HistogramMode);
    probe.settle();
    QwtPlotHistogram* bars = histogramOf(probe);
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->dataSize(), 128u);
    // The bars show the newest row: there k is 1 and channel 1 holds 1 * 2 * 0.5 = 1, while the
    // older row would give 0.5.
    EXPECT_DOUBLE_EQ(bars->sample(0).value, 1.0);
    EXPECT_DOUBLE_EQ(bars->sample(0).interval.minValue(), 0.5);
    EXPECT_DOUBLE_EQ(bars->sample(0).interval.maxValue(), 1.5);
    EXPECT_DOUBLE_EQ(bars->sample(4).value, 0.0); // no number: no bar
    EXPECT_DOUBLE_EQ(bars->sample(6).value, 0.0); // hidden
    EXPECT_DOUBLE_EQ(bars->sample(127).value, 128.0);

    // Three items of 42 channels each; channels 127 and 128 go to none.
    const auto& cog = view.histogramItems(HistogramCenterOfGravity);
    ASSERT_EQ(cog.size(), 3);
    for (int k = 0; k < 3; ++k) {
        auto* item = static_cast<VRX_StatisticsHistogramItem*>(cog[k]);
        ASSERT_NE(item->profile(), nullptr);
        // 128 / 3 is 42 in integers, which leaves two channels over.
        EXPECT_EQ(item->profile()->count, 42);
    }
    // The last sample of the third item is at index 2 * 42 + 41 = 125, which is channel 126 and
    // holds 126.
    EXPECT_EQ(static_cast<VRX_StatisticsHistogramItem*>(cog[2])->profile()->samples[41], 126.0f);
    const auto& device = view.histogramItems(HistogramPrecalculatedDeviceFit);
    ASSERT_EQ(device.size(), 4);
    auto* second = static_cast<VRX_PrecalculatedFitHistogramItem*>(device[1]);
    // Each of the four items covers 128 / 4 = 32 channels, so the second starts at 32. The
    // device's position of 10 is relative to that, and 1 is added because the axis counts from 1:
    // 43 in all.
    EXPECT_FLOAT_EQ(second->position(), 32 + 10 + 1);
    EXPECT_FLOAT_EQ(second->deviceQuality(), 42);
    EXPECT_EQ(static_cast<VRX_PrecalculatedFitHistogramItem*>(device[0])->errorText(), "Fit failed.");
    EXPECT_TRUE(view.axisWidget(HistogramCenterOfGravity)->isVisible());
    EXPECT_TRUE(view.axisWidget(HistogramPrecalculatedDeviceFit)->isVisible());
    // This kind was never enabled, so its strip stays hidden even in histogram mode.
    EXPECT_FALSE(view.axisWidget(HistogramGaussabolaFit)->isVisible());
    EXPECT_EQ(probe.plot->axisTitle(QwtPlot::yLeft).text(), "A");

    // Leaving the histogram hides the strips and takes the items off the plot.
    view.SetPlotMode(VRXScopePlotView::StripMode);
    probe.paint();
    EXPECT_FALSE(view.axisWidget(HistogramCenterOfGravity)->isVisible());
    // The items are only detached, not deleted, when the mode changes, which is why the pointer
    // taken earlier can still be used here.
    EXPECT_EQ(second->marker()->plot(), nullptr);
    EXPECT_EQ(histogramOf(probe), nullptr);
}

// Enabling a kind sets its number of items instead of adding to it, and a count of 0 removes them.
TEST(ScopeModes, StatisticsItemsAreReplacedPerKind)
{
    Scope s(16, 100);
    // A bell with its peak of 1 at c = 8, which is channel 9; two channels away it has fallen to
    // exp(-1), about 0.37.
    s.model.fill(3, 0, 0.01, [](int, int c) { return std::exp(-(c - 8) * (c - 8) / 4.0); });
    s.show();
    s.view.SetPlotMode(VRXScopePlotView::HistogramMode);
    s.view.enableHistogramItem(HistogramGaussabolaFit, 2, {}, false);
    EXPECT_TRUE(s.view.axisWidget(0)->isVisible());
    s.probe.settle();
    EXPECT_EQ(s.view.histogramItems(0).size(), 2);
    s.view.enableHistogramItem(HistogramGaussabolaFit, 1, {}, true);
    // One item, not three: the two made before are gone.
    EXPECT_EQ(s.view.histogramItems(0).size(), 1);
    EXPECT_TRUE(s.view.histogramItems(0)[0]->fullStatistics());
    s.probe.settle();
    s.view.enableHistogramItem(HistogramGaussabolaFit, 0, {}, true);
    EXPECT_TRUE(s.view.histogramItems(0).isEmpty());
    EXPECT_FALSE(s.view.axisWidget(0)->isVisible());
    // Painting again after each change would bring out anything on the plot that still refers to a
    // removed item.
    s.probe.settle();
    // Kinds outside the four create nothing; counts are bounded.
    s.view.enableHistogramItem(HistogramItemTypes(7), 3, {}, true);
    s.view.enableHistogramItem(HistogramCenterOfGravity, 100000, {0, 0.1, 0}, false);
    // The request for 100000 items is cut down to the limit that also applies to curves.
    EXPECT_EQ(s.view.histogramItems(HistogramCenterOfGravity).size(), VRXScopePlotView::kMaxCurves);
    s.probe.settle();
}

// Switching on the readout and uploading its table reaches the items derived from the fit class;
// the centre of gravity items are not of that class and are passed over.
TEST(ScopeModes, DrwbReachesTheFitKindsOnly)
{
    ScopeModel model(4, 100);
    VRXScopePlotView view;
    view.setModel(&model);
    // Two items of each of the four kinds exist before the switch, since it acts on the items
    // present at that time.
    for (int type = 0; type < 4; ++type)
        view.enableHistogramItem(HistogramItemTypes(type), 2, {0, 0.1, 0}, false);
    std::vector<double> table(128, 1.0);
    view.toggleDRWB(true);
    view.upload_DRWB_calibration_table(&table);
    for (int type : {0, 2, 3}) {
        for (VRX_HistogramItem* item : view.histogramItems(type)) {
            auto* fit = dynamic_cast<VRX_FitHistogramItem*>(item);
            ASSERT_NE(fit, nullptr) << type;
            EXPECT_TRUE(fit->drwbEnabled()) << type;
            double e = 0;
            // Only the return value is checked, that is, whether the item can give an energy for
            // channel 5 at all.
            EXPECT_TRUE(fit->energyAt(5, &e)) << type;
        }
    }
    for (VRX_HistogramItem* item : view.histogramItems(HistogramCenterOfGravity))
        EXPECT_EQ(dynamic_cast<VRX_FitHistogramItem*>(item), nullptr);
    // Items made afterwards start with the readout off.
    view.enableHistogramItem(HistogramGaussabolaFit, 1, {}, false);
    // Enabling a kind again replaces its items, so the setting made above is lost for them and has
    // to be made again.
    EXPECT_FALSE(static_cast<VRX_FitHistogramItem*>(view.histogramItems(0)[0])->drwbEnabled());
}

// Settings made on the view are handed on to the spectrogram, even while the view is not shown and
// is in strip mode.
TEST(ScopeModes, ChildPlotsFollowTheScale)
{
    ScopeModel model(2, 100);
    VRXScopePlotView view;
    view.setModel(&model);
    // The spy is set up after the model, so only the signal caused by the scale change is counted.
    QSignalSpy scale(view.spectrogram(), &VRXSpectrogram::changedYScale);
    view.SetYScaleMode(4);
    ASSERT_EQ(scale.count(), 1);
    EXPECT_EQ(scale.at(0).at(0).toInt(), 4);
    view.setPixelated(true);
    EXPECT_TRUE(view.pixelated());
    view.setPixelated(false);
    EXPECT_FALSE(view.pixelated());
    EXPECT_TRUE(view.spectrogram()->isEnabled()); // only its history is cleared
}

// The statistics page drives the view through the interface it knows.
TEST(ScopeModes, StatisticsPageAddsAndRemovesItems)
{
    Scope s(16, 100);
    s.model.fill(3, 0, 0.01, [](int, int c) { return std::exp(-(c - 8) * (c - 8) / 4.0); });
    s.show(VRXScopePlotView::HistogramMode);
    // Created after the view it drives, so it is destroyed before it.
    auto page = std::make_unique<VRXStatisticsSetupPage>();
    page->addPlotView(&s.view);
    // The signal from the box is handled at once, so the item is there without any events being
    // processed.
    page->findChild<QGroupBox*>("CoGCBox")->setChecked(true);
    ASSERT_EQ(s.view.histogramItems(HistogramCenterOfGravity).size(), 1);
    page->findChild<QComboBox*>("peaksEdit")->setCurrentIndex(1);
    // Entry 1 stands for two peaks, and choosing it also updates a kind that is already switched
    // on.
    EXPECT_EQ(s.view.histogramItems(HistogramCenterOfGravity).size(), 2);
    page->findChild<QGroupBox*>("regressionCBox")->setChecked(true);
    // A kind switched on later starts with the number of peaks already chosen.
    EXPECT_EQ(s.view.histogramItems(HistogramGaussianRegression).size(), 2);
    s.probe.settle();
    EXPECT_TRUE(s.view.axisWidget(HistogramGaussianRegression)->isVisible());
    page->findChild<QGroupBox*>("CoGCBox")->setChecked(false);
    EXPECT_TRUE(s.view.histogramItems(HistogramCenterOfGravity).isEmpty());
    EXPECT_FALSE(s.view.axisWidget(HistogramCenterOfGravity)->isVisible());
    s.probe.settle();
}
