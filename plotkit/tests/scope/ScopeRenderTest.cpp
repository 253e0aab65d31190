// Every mode of the view rendered offscreen with known data, saved under
// build/screenshots/plots/, and checked for what must be visible.
#include "ScopeTestSupport.h"

#include "models/VRXPlotColors.h"
#include "plots/VRXPositionPlot.h"
#include "plots/VRXSpectrogram.h"
#include "plots/VRXSplitPlot.h"
#include "plots/VRX_HistogramItem.h"
#include "plots/VRX_HistogramItemAxisWidget.h"

#include <QLabel>
#include <QtMath>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

using namespace PlotKit;

namespace {

// True when the colour shows anywhere in column x of the image.
bool colourInColumn(const QImage& image, int x, QColor colour, int tolerance = 10)
{
    for (int y = 0; y < image.height(); ++y)
        if (near(image.pixelColor(x, y), colour, tolerance))
            return true;
    return false;
}

double gaussian(double x, double mean, double sigma)
{
    return std::exp(-(x - mean) * (x - mean) / (2 * sigma * sigma));
}

} // namespace

TEST(ScopeRender, StripWithAPauseAndAGap)
{
    ScopeModel model(3, 5000);
    model.widthSeconds = 3.0;
    model.fill(1000, 0, 0.001, [](int k, int c) { return c == 1 && k > 400 && k < 500 ? std::nan("") : c + std::sin(k * 0.01 + c); });
    model.fill(1000, 1.5, 0.001, [](int k, int c) { return c + std::sin((k + 1000) * 0.01 + c); });
    VRXScopePlotView view;
    view.setModel(&model);
    ScopeProbe probe(view);
    showView(view, QSize(900, 450));
    probe.settle();
    ASSERT_TRUE(view.grab().save(screenshotPath("scope_strip.png")));
    const QImage canvas = canvasImage(probe.plot);
    // Channel 2 (green) has a gap at 0.45 s; none of the channels runs
    // through the pause between 1.0 and 1.5 s.
    const int gap = canvasPoint(probe.plot, 0.45, 0).x();
    EXPECT_FALSE(colourInColumn(canvas, gap, VRXPlotColors::color(1)));
    EXPECT_TRUE(colourInColumn(canvas, gap, VRXPlotColors::color(0)));
    const int pause = canvasPoint(probe.plot, 1.25, 0).x();
    for (int c = 0; c < 3; ++c)
        EXPECT_FALSE(colourInColumn(canvas, pause, VRXPlotColors::color(c))) << c;
    EXPECT_TRUE(colourInColumn(canvas, canvasPoint(probe.plot, 2.0, 0).x(), VRXPlotColors::color(2)));
}

TEST(ScopeRender, ScopeSweep)
{
    ScopeModel model(2, 5000);
    model.widthPoints = 500;
    model.fill(1200, 0, 0.0002, [](int k, int c) { return (c + 1) * std::sin(k * 2 * M_PI / 250.0); });
    VRXScopePlotView view;
    view.setModel(&model);
    view.SetPlotMode(VRXScopePlotView::ScopeMode);
    view.SetRange(-2, 2);
    view.SetYScaleMode(VRXScopePlotView::Scale100);
    ScopeProbe probe(view);
    showView(view, QSize(900, 450));
    probe.settle();
    ASSERT_TRUE(view.grab().save(screenshotPath("scope_sweep.png")));
    // The second sweep: rows 501 to 1000.
    EXPECT_NEAR(probe.xRange().minValue(), 0.1, 1e-9);
    EXPECT_NEAR(probe.xRange().maxValue(), 0.1998, 1e-9);
    const QImage canvas = canvasImage(probe.plot);
    // Channel 2 peaks at 2, the top of the 100 % scale.
    const QPoint top = canvasPoint(probe.plot, 0.1 + 62.5 * 0.0002, 2.0);
    EXPECT_TRUE(colourAround(canvas, top, VRXPlotColors::color(1), 2, 10));
}

// The histogram of 64 channels with two beams, every kind of overlay on
// both, with full statistics and the energy readout.
TEST(ScopeRender, HistogramWithEveryOverlay)
{
    ScopeModel model(64, 100);
    auto beams = [](int, int c) {
        return 1e-9 * (gaussian(c, 12, 2.5) + 0.6 * gaussian(c, 45, 3.5)) + 2e-12 * std::sin(c * 1.7);
    };
    model.fill(3, 0, 0.01, beams);
    // The device's own fits of the two segments.
    const double device[2][5] = {{12.1, 2.4, 1e-9, 0, 96.5}, {13.0, 3.6, 6e-10, 0, 91.2}};
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 5; ++j)
            model.deviceValues[2000 + 5 * k + j] = device[k][j];
    std::vector<double> table(128);
    for (int k = 0; k < 128; ++k)
        table[size_t(k)] = 50 + 2.5 * k;
    VRXScopePlotView view;
    view.setModel(&model);
    view.enableHistogramItem(HistogramGaussabolaFit, 2, {1e-15, 1e-14, 0.98, 5}, true);
    view.enableHistogramItem(HistogramCenterOfGravity, 2, {0, 0.1, 8}, true);
    view.enableHistogramItem(HistogramGaussianRegression, 2, {0.1, 16, 1e-15, 1e-14, 2, 5}, true);
    view.enableHistogramItem(HistogramPrecalculatedDeviceFit, 2, {}, true);
    view.toggleDRWB(true);
    view.upload_DRWB_calibration_table(&table);
    view.SetPlotMode(VRXScopePlotView::HistogramMode);
    ScopeProbe probe(view);
    showView(view, QSize(1400, 1000));
    probe.settle();
    // Taller when the strips' font needs it, so that each strip can hold
    // its whole text above a histogram of 300 px.
    int strips = 0;
    for (int type = 0; type < 4; ++type)
        strips += view.axisWidget(type)->sizeHint().height();
    if (strips + 300 > view.height()) {
        view.resize(1400, strips + 300);
        probe.settle();
    }
    ASSERT_TRUE(view.grab().save(screenshotPath("scope_histogram_overlays.png")));
    const QImage canvas = canvasImage(probe.plot);
    // The bar of channel 13 (index 12) is yellow, probed in its left half
    // below the fitted curves: the dashed position lines of the fits stand
    // at 13 to 13.1, where the dash pattern, and so the pixel, depends on
    // the canvas height that the strips' fonts leave.
    EXPECT_TRUE(near(canvas.pixelColor(canvasPoint(probe.plot, 12.7, 0.3e-9)), Qt::yellow, 40));
    for (int type = 0; type < 4; ++type) {
        VRX_HistogramItemAxisWidget* strip = view.axisWidget(type);
        EXPECT_TRUE(strip->isVisible()) << type;
        EXPECT_EQ(strip->scaleWidget()->width(), probe.canvas->width()) << type;
        // Room for the full statistics in whatever font the strip has.
        const auto* item = static_cast<VRX_StatisticsHistogramItem*>(view.histogramItems(type)[0]);
        const int text = qCeil(item->infoText().textSize(strip->scaleWidget()->font()).height());
        EXPECT_GE(strip->scaleWidget()->height(), text) << type;
    }
    // The fit kinds drew their curves in their own colours (the centre of
    // gravity has a marker only, under the others').
    for (const QColor& colour : {QColor(Qt::cyan), QColor(Qt::magenta), QColor(123, 127, 255)}) {
        bool found = false;
        for (int x = 0; x < canvas.width() && !found; ++x)
            found = colourInColumn(canvas, x, colour, 12);
        EXPECT_TRUE(found) << colour.name().toStdString();
    }
}

TEST(ScopeRender, ChildPlots)
{
    ScopeModel model(2, 100);
    model.fill(5, 0, 0.01, [](int, int c) { return double(c); });
    VRXScopePlotView view;
    view.setModel(&model);
    ScopeProbe probe(view);
    showView(view, QSize(1130, 640));

    view.SetPlotMode(VRXScopePlotView::TwoDMode);
    VRXSpectrogram* spectrogram = view.spectrogram();
    spectrogram->sidebarEnabled(true);
    QVector<double> frame(128, 0.0);
    for (int k : {0, 1, 6, 7, 12, 32, 38})
        frame[k] = 1e-12 * (k == 0 ? 3 : 1);
    tick(holdTimer(spectrogram));
    spectrogram->setData(frame, 1.0);
    QApplication::processEvents();
    EXPECT_TRUE(spectrogram->getCalc().valid);
    ASSERT_TRUE(view.grab().save(screenshotPath("scope_2d.png")));

    view.SetPlotMode(VRXScopePlotView::PositionMode);
    view.positionPlot()->setXScale(-2, 2);
    view.positionPlot()->setYScale(-2, 2);
    QTimer* positionTimer = holdTimer(view.positionPlot());
    for (int k = 0; k < 25; ++k) {
        tick(positionTimer);
        view.positionPlot()->setData(std::cos(k * 0.25), std::sin(k * 0.25));
    }
    QApplication::processEvents();
    ASSERT_TRUE(view.grab().save(screenshotPath("scope_position.png")));

    view.SetPlotMode(VRXScopePlotView::SplitMode);
    view.splitPlot()->setNumberPlots(3);
    for (int k = 0; k < 3; ++k)
        view.splitPlot()->setData(-0.6 + 0.5 * k, k);
    QApplication::processEvents();
    ASSERT_TRUE(view.grab().save(screenshotPath("scope_split.png")));
    EXPECT_FALSE(probe.plot->isVisible());
    EXPECT_TRUE(view.splitPlot()->isVisible());
}

// Failed statistics as the strips show them: the regression of a segment
// whose peak sits on its edge, and the device's own failure codes.
TEST(ScopeRender, HistogramWithFailedOverlays)
{
    Scope s(48, 100);
    s.model.fill(2, 0, 0.01, [](int, int c) {
        return c < 16 ? 1e-9 * gaussian(c, 0, 3) : 1e-9 * gaussian(c, c < 32 ? 24 : 40, 2);
    });
    const double quality[3] = {-3, -5, 0};
    for (int k = 0; k < 3; ++k)
        s.model.deviceValues[2000 + 5 * k + 4] = quality[k];
    s.view.enableHistogramItem(HistogramGaussianRegression, 3, {0.1, 16, 1e-15, 1e-14, 2, 5}, false);
    s.view.enableHistogramItem(HistogramPrecalculatedDeviceFit, 3, {}, false);
    s.show(VRXScopePlotView::HistogramMode, QSize(1100, 600));
    s.probe.settle();
    ASSERT_TRUE(s.view.grab().save(screenshotPath("scope_histogram_failures.png")));
    const auto& regression = s.view.histogramItems(HistogramGaussianRegression);
    EXPECT_EQ(static_cast<VRX_StatisticsHistogramItem*>(regression[0])->errorText(), "Peak on edge.");
    EXPECT_TRUE(static_cast<VRX_StatisticsHistogramItem*>(regression[1])->errorText().isEmpty());
    const auto& device = s.view.histogramItems(HistogramPrecalculatedDeviceFit);
    EXPECT_EQ(static_cast<VRX_StatisticsHistogramItem*>(device[0])->errorText(), "Peak on edge.");
    EXPECT_EQ(static_cast<VRX_StatisticsHistogramItem*>(device[1])->errorText(), "Not enough peak channels.");
    EXPECT_EQ(static_cast<VRX_StatisticsHistogramItem*>(device[2])->errorText(), "Fit failed.");
}

// The strip titles wrap between their words and never cut one, however
// narrow the plot's left axis labels leave the room beside the strips.
TEST(ScopeRender, StripTitlesShowWhole)
{
    struct Case
    {
        const char* what;
        double scale;
        QSize size;
        const char* render;
    };
    const Case cases[] = {
        {"short axis labels", 5, QSize(1100, 1000), "scope_histogram_titles_short_labels.png"},
        {"long axis labels", 1e-9, QSize(1100, 1000), "scope_histogram_titles_long_labels.png"},
        {"short axis labels, narrow", 5, QSize(760, 1000), "scope_histogram_titles_narrow.png"},
    };
    for (const Case& c : cases) {
        Scope s(32, 100);
        s.model.fill(3, 0, 0.01, [&c](int, int ch) { return c.scale * gaussian(ch, 12, 2.5); });
        s.view.enableHistogramItem(HistogramGaussabolaFit, 1, {1e-15, 1e-14, 0.98, 5}, true);
        s.view.enableHistogramItem(HistogramCenterOfGravity, 1, {0, 0.1, 8}, true);
        s.view.enableHistogramItem(HistogramGaussianRegression, 1, {0.1, 16, 1e-15, 1e-14, 2, 5}, true);
        s.view.enableHistogramItem(HistogramPrecalculatedDeviceFit, 1, {}, true);
        s.show(VRXScopePlotView::HistogramMode, c.size);
        s.probe.settle();
        ASSERT_TRUE(s.view.grab().save(screenshotPath(c.render)));
        for (int type = 0; type < 4; ++type) {
            VRX_HistogramItemAxisWidget* strip = s.view.axisWidget(type);
            ASSERT_TRUE(strip->isVisible()) << c.what << " " << type;
            const QLabel* title = strip->findChild<QLabel*>();
            ASSERT_NE(title, nullptr);
            ASSERT_FALSE(title->text().isEmpty()) << type;
            for (const QString& word : title->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                EXPECT_LE(title->fontMetrics().horizontalAdvance(word), title->contentsRect().width())
                    << c.what << " '" << word.toStdString() << "'";
            // All its lines in the strip's height.
            EXPECT_LE(title->heightForWidth(title->width()), title->height())
                << c.what << " '" << title->text().toStdString() << "'";
            // The strip's scale still lines up with the canvas.
            EXPECT_EQ(strip->scaleWidget()->width(), s.probe.canvas->width()) << c.what << " " << type;
        }
        // The strip chart gets its axis back as its own labels want it.
        s.view.SetPlotMode(VRXScopePlotView::StripMode);
        s.probe.settle();
        EXPECT_EQ(s.probe.plot->axisScaleDraw(QwtPlot::yLeft)->minimumExtent(), 0) << c.what;
    }
}
