// The histogram's statistics overlays: what each kind computes and draws,
// its label for every outcome, its options, the strip it labels, and the
// DRWB energy readout.
#include "../plots/PlotTestSupport.h"

#include "plots/VRX_CoGHistogramItem.h"
#include "plots/VRX_GaussabolaHistogramItem.h"
#include "plots/VRX_HistogramItemAxisWidget.h"
#include "plots/VRX_PrecalculatedFitHistogramItem.h"
#include "plots/VRX_RegressionHistogramItem.h"

#include <QLabel>
#include <QVBoxLayout>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace PlotKit;

namespace {

const QString kMu = QString(QChar(0x03BC));
const QString kSigma = QString(QChar(0x03C3));
const QString kChi = QString(QChar(0x03C7));

// The mean counts channels from 0, while channel j is drawn at j + 1, so a mean of 20 is expected
// at position 21. Values are rounded to float, which is why the tests allow small differences.
QVector<float> gaussian(int n, double mean, double sigma, double amplitude = 1e-9, double pedestal = 0)
{
    QVector<float> v(n);
    for (int j = 0; j < n; ++j)
        v[j] = float(pedestal + amplitude * std::exp(-(j - mean) * (j - mean) / (2 * sigma * sigma)));
    return v;
}

// A histogram plot of n channels with one strip under it.
struct Histogram
{
    explicit Histogram(int channels = 64) : channels(channels)
    {
        // Bars stand at 1 to n, so the axis reaches half a channel beyond them on both sides.
        // setAxisScale only stores the limits; updateAxes builds the scale division that the
        // items' own scales are compared with.
        plot.setAxisScale(QwtPlot::xBottom, 0.5, channels + 0.5);
        plot.updateAxes();
        strip = new VRX_HistogramItemAxisWidget(&plot);
    }
    // The strip has no parent here and refers to the plot, so it is deleted before the plot member
    // goes. Items declared after the Histogram are destroyed earlier still, while their strip
    // exists.
    ~Histogram() { delete strip; }
    // One calculation and attachment, as each histogram pass makes them.
    bool run(VRX_HistogramItem& item, int start, const QVector<float>& values,
             const QVector<float>& device = QVector<float>())
    {
        // The start is the segment's first channel, and the channel count is that of the whole
        // histogram even when the values cover only a segment. Calculation comes first, because an
        // item attached before it has nothing to show.
        const bool found = item.calculate(start, values, channels, device);
        item.attach(&plot);
        return found;
    }
    VRX_StatisticsHistogramItem::ScaleDraw* draw() const
    {
        // Null if the strip carries some other kind of scale draw, so tests check the pointer
        // before they use it.
        return dynamic_cast<VRX_StatisticsHistogramItem::ScaleDraw*>(strip->scaleWidget()->scaleDraw());
    }

    int channels;
    QwtPlot plot;
    VRX_HistogramItemAxisWidget* strip;
};

QList<double> ticks(const VRX_StatisticsHistogramItem& item, QwtScaleDiv::TickType type)
{
    return item.scaleDiv().ticks(type);
}

using MakeItem = std::function<std::unique_ptr<VRX_StatisticsHistogramItem>(VRX_HistogramItemAxisWidget*, bool)>;

// In order: fraction, window, minimum peak, sum threshold, exponent and the half window for chi
// squared, as the Options test reads them back.
const QVector<double> kRegression{0.1, 32, 1e-15, 1e-14, 2, 5};

MakeItem gaussabola(QVector<double> options = {})
{
    // Options are captured by value, since the case tables call the factory long after the
    // argument has gone. The caller supplies a fresh strip each time and owns the item it gets.
    return [options](VRX_HistogramItemAxisWidget* s, bool full) {
        return std::unique_ptr<VRX_StatisticsHistogramItem>(new VRX_GaussabolaHistogramItem(s, options, full));
    };
}
MakeItem regression(QVector<double> options = kRegression)
{
    return [options](VRX_HistogramItemAxisWidget* s, bool full) {
        return std::unique_ptr<VRX_StatisticsHistogramItem>(new VRX_RegressionHistogramItem(s, options, full));
    };
}
// The first option selects the mode. Mode 0 takes the second option as its threshold, mode 1 the
// third as its window.
MakeItem centreOfGravity(QVector<double> options)
{
    return [options](VRX_HistogramItemAxisWidget* s, bool full) {
        return std::unique_ptr<VRX_StatisticsHistogramItem>(new VRX_CoGHistogramItem(s, options, full));
    };
}
MakeItem deviceFit()
{
    return [](VRX_HistogramItemAxisWidget* s, bool full) {
        return std::unique_ptr<VRX_StatisticsHistogramItem>(new VRX_PrecalculatedFitHistogramItem(s, {}, full));
    };
}

// The item sees its residual as the goodness readout does.
class GoodnessProbe : public VRX_GaussabolaHistogramItem
{
public:
    using VRX_GaussabolaHistogramItem::VRX_GaussabolaHistogramItem;
    // Replaces the residual of the last calculation, so the percentage can be checked for chosen
    // values without finding data that would produce them.
    void setResidual(float r) { m_residual->residual = r; }
};

} // namespace

// One segment of 64 channels with a Gaussian on channel 20: every kind marks
// the bar centre 21, ticks one and three sigmas either side, and the fit kinds
// draw the Gaussian every quarter channel over the segment.
TEST(HistogramOverlay, OneSegmentMarksTheCentreAndItsSigmas)
{
    // The curve flag must be true only for kinds derived from VRX_FitHistogramItem, because the
    // unchecked cast below relies on it.
    struct Case { const char* what; MakeItem make; bool curve; };
    const Case cases[] = {
        {"Gaussabola", gaussabola(), true},
        {"regression", regression(), true},
        {"centre of gravity, window", centreOfGravity({1, 0, 15}), false},
        {"centre of gravity, threshold", centreOfGravity({0, 0.01, 0}), false},
    };
    for (const Case& k : cases) {
        Histogram h;
        auto item = k.make(h.strip, false);
        ASSERT_TRUE(h.run(*item, 0, gaussian(64, 20, 3))) << k.what;
        const double s = item->profile()->sigma;
        // Single precision, and the threshold's cut tails, leave a little.
        EXPECT_NEAR(item->position(), 21, 0.01) << k.what;
        EXPECT_NEAR(s, 3, 0.05) << k.what;
        // The position is a float and ticks are doubles. Widening is exact, so equality can be
        // tested here, while the sigma ticks come from arithmetic and are compared with a
        // tolerance.
        EXPECT_EQ(ticks(*item, QwtScaleDiv::MajorTick), QList<double>{double(item->position())}) << k.what;
        const QList<double> medium = ticks(*item, QwtScaleDiv::MediumTick);
        const QList<double> minor = ticks(*item, QwtScaleDiv::MinorTick);
        ASSERT_EQ(medium.size(), 2);
        ASSERT_EQ(minor.size(), 2);
        EXPECT_DOUBLE_EQ(medium[0], item->position() - s);
        EXPECT_DOUBLE_EQ(medium[1], item->position() + s);
        EXPECT_DOUBLE_EQ(minor[0], item->position() - 3 * s);
        EXPECT_DOUBLE_EQ(minor[1], item->position() + 3 * s);
        EXPECT_DOUBLE_EQ(item->scaleDiv().lowerBound(), 0.5); // the plot's interval once attached
        EXPECT_DOUBLE_EQ(item->scaleDiv().upperBound(), 64.5);
        EXPECT_DOUBLE_EQ(item->marker()->xValue(), item->position());
        EXPECT_EQ(item->marker()->plot(), &h.plot);
        if (!k.curve)
            continue;
        EXPECT_NEAR(item->marker()->yValue(), 1e-9, 1e-11) << k.what; // the fitted peak
        const auto* curve = static_cast<VRX_FitHistogramItem*>(item.get())->curve();
        // Four points per channel without the two ends of the segment: 64 * 4 - 1 = 255. Point i
        // lies at (i + 1) / 4, from 0.25 to 63.75.
        ASSERT_EQ(curve->dataSize(), 255u) << k.what;
        EXPECT_DOUBLE_EQ(curve->sample(0).x(), 0.25);
        EXPECT_DOUBLE_EQ(curve->sample(254).x(), 63.75);
        EXPECT_DOUBLE_EQ(curve->sample(1).x() - curve->sample(0).x(), 0.25);
        // Point 83 is x = 21, the bar of channel 20.
        EXPECT_NEAR(curve->sample(83).y(), item->marker()->yValue(), 1e-13) << k.what;
        EXPECT_EQ(curve->plot(), &h.plot);
    }
}

// The second of two 32-channel segments: its curve covers its own channels,
// its marker sits on its own centre, and the strip shows both labels.
TEST(HistogramOverlay, SecondSegmentJoinsTheFirstInTheStrip)
{
    Histogram h;
    VRX_RegressionHistogramItem first(h.strip, kRegression, false);
    VRX_RegressionHistogramItem second(h.strip, kRegression, false);
    QVector<float> values = gaussian(64, 12, 2.5);
    // The second peak is on channel 46 of the histogram, which is channel 14 of its own segment.
    // Its position is therefore 32 + 1 + 14 = 47.
    const QVector<float> right = gaussian(64, 32 + 14, 2);
    // Both peaks are added before the split, so each segment also carries the faint tail of the
    // other.
    for (int j = 0; j < 64; ++j)
        values[j] += right[j];
    ASSERT_TRUE(h.run(first, 0, values.mid(0, 32)));
    ASSERT_TRUE(h.run(second, 32, values.mid(32, 32)));
    EXPECT_FALSE(second.firstSegment());
    EXPECT_NEAR(second.position(), 33 + second.profile()->mean, 1e-4);
    EXPECT_NEAR(second.position(), 47, 0.01);
    const QwtPlotCurve* curve = second.curve();
    // The quarter channel grid starts at the segment's first channel, so the first point is 32 +
    // 0.25.
    EXPECT_DOUBLE_EQ(curve->sample(0).x(), 32.25);
    EXPECT_DOUBLE_EQ(curve->sample(curve->dataSize() - 1).x(), 63.75);
    ASSERT_NE(h.draw(), nullptr);
    EXPECT_EQ(h.draw()->items.size(), 2);
    const QList<double> major = h.draw()->scaleDiv().ticks(QwtScaleDiv::MajorTick);
    ASSERT_EQ(major.size(), 2);
    // The strip finds a label by comparing the tick with the items' positions, so each major tick
    // must show the text of its own item.
    EXPECT_EQ(h.draw()->label(major[0]).text(), first.infoText().text());
    EXPECT_EQ(h.draw()->label(major[1]).text(), second.infoText().text());
    // Two sigma ticks from each of the two items.
    EXPECT_EQ(h.draw()->scaleDiv().ticks(QwtScaleDiv::MediumTick).size(), 4);
    // A tick that is no item's position reads as its number.
    EXPECT_EQ(h.draw()->label(17.25).text(), "17.25");
    // Deleting an item takes it out of the strip, which can still draw.
    {
        VRX_RegressionHistogramItem third(h.strip, kRegression, false);
        ASSERT_TRUE(h.run(third, 32, values.mid(32, 32)));
        EXPECT_EQ(h.draw()->items.size(), 3);
    }
    EXPECT_EQ(h.draw()->items.size(), 2);
    // grab paints the strip off screen, so the drawing code really runs after the third item has
    // been deleted.
    h.strip->resize(600, 200);
    EXPECT_FALSE(h.strip->grab().isNull());
    // Detaching removes the item from the strip and takes its curve and marker off the plot, but
    // the item itself lives on and can still be asked for them.
    second.detach();
    EXPECT_EQ(h.draw()->items.size(), 1);
    EXPECT_EQ(second.curve()->plot(), nullptr);
    EXPECT_EQ(second.marker()->plot(), nullptr);
}

// Every failure of every kind as its label shows it (full statistics off),
// marker and curve at the failure drawing.
TEST(HistogramOverlay, FailureLabels)
{
    // The peak is on the first channel, so it has no neighbour on its left to fit against.
    QVector<float> edge = gaussian(32, 0, 3);
    // A valley in the logarithm between two peaks.
    const QVector<float> valley{1, 10, 6, 6, 10, 1};
    // All weight is on one channel, which gives a centre but a spread of zero.
    QVector<float> single(10, 0.0f);
    single[7] = 10;
    QVector<float> lonePeak(32, 0.0f);
    lonePeak[16] = 1e-9f;
    struct Case
    {
        const char* what;
        MakeItem make;
        QVector<float> values;
        QVector<float> device;
        QString error;
    };
    // Fit kinds and centre of gravity word the error differently. Two line breaks follow it, as
    // many as in a short label with a result, so the label keeps its height when a calculation
    // fails.
    const QString fit = QStringLiteral("<pre>Fit error: %1\n\n</pre>");
    const QString cog = QStringLiteral("<pre>Error: %1\n\n</pre>");
    // The valley case needs the fraction of 0.5: the ones at its ends lie below half of the peak
    // of 10, and what remains bends upward in the logarithm, where a Gaussian bends downward. For
    // the device kind the last of five values decides: a negative code selects the text, while 0,
    // not a number and missing values all read as a failed fit.
    const Case cases[] = {
        {"regression, two channels", regression(), gaussian(2, 1, 1), {}, "Not enough channels."},
        {"regression, peak below minimum", regression(), gaussian(32, 16, 3, 1e-17), {}, "Peak below threshold."},
        {"regression, peak on edge", regression(), edge, {}, "Peak on edge."},
        {"regression, lone peak", regression({0.5, 32, 1e-15, 1e-14, 2, 5}), lonePeak, {}, "Not enough peak channels."},
        {"regression, valley", regression({0.5, 32, 1e-15, 1e-14, 2, 5}), valley, {}, "Regression failed."},
        {"Gaussabola, two channels", gaussabola(), gaussian(2, 1, 1), {}, "Not enough channels."},
        {"Gaussabola, peak below minimum", gaussabola(), gaussian(32, 16, 3, 1e-17), {}, "Peak below threshold."},
        {"Gaussabola, peak on edge", gaussabola(), edge, {}, "Peak on edge."},
        {"centre of gravity, one channel", centreOfGravity({0, 0.1, 0}), gaussian(1, 0, 1), {}, "Not enough channels."},
        {"centre of gravity, no signal", centreOfGravity({0, 0.1, 0}), QVector<float>(32, 0.0f), {}, "Signal below threshold."},
        {"centre of gravity, no spread", centreOfGravity({0, 0.5, 0}), single, {}, "Regression failed."},
        {"device, code -1", deviceFit(), edge, {0, 0, 0, 0, -1}, "Not enough channels."},
        {"device, code -2", deviceFit(), edge, {0, 0, 0, 0, -2}, "Peak below threshold."},
        {"device, code -3", deviceFit(), edge, {0, 0, 0, 0, -3}, "Peak on edge."},
        {"device, code -4", deviceFit(), edge, {0, 0, 0, 0, -4}, "Signal below threshold."},
        {"device, code -5", deviceFit(), edge, {0, 0, 0, 0, -5}, "Not enough peak channels."},
        {"device, code -6", deviceFit(), edge, {0, 0, 0, 0, -6}, "Noise above threshold."},
        {"device, code -7", deviceFit(), edge, {0, 0, 0, 0, -7}, "Regression failed."},
        {"device, code -8", deviceFit(), edge, {0, 0, 0, 0, -8}, "Regression failed."},
        {"device, quality 0", deviceFit(), edge, {0, 0, 0, 0, 0}, "Fit failed."},
        {"device, quality not a number", deviceFit(), edge, {0, 0, 0, 0, float(std::nan(""))}, "Fit failed."},
        {"device, no values", deviceFit(), edge, {}, "Fit failed."},
    };
    for (const Case& k : cases) {
        Histogram h;
        auto item = k.make(h.strip, false);
        // A start of 8 makes sure that the failure position includes the segment's offset.
        const bool found = h.run(*item, 8, k.values, k.device);
        // Only the device kind asks for five device values, so this count identifies it. Its
        // calculation returns true even when the device reports an error.
        EXPECT_EQ(found, item->deviceValueCount() == 5) << k.what; // the device kind always counts as found
        EXPECT_EQ(item->errorText(), k.error) << k.what;
        // Green is the colour of the centre of gravity kind and selects its wording.
        const QString format = item->colour() == QColor(Qt::green) ? cog : fit;
        EXPECT_EQ(item->infoText().text(), format.arg(k.error)) << k.what;
        // Without a result the marker goes to the middle of the segment, by whole number division:
        // 32 values from 8 give 24, and a single value gives 8.
        EXPECT_EQ(item->position(), float(8 + k.values.size() / 2)) << k.what;
        EXPECT_EQ(item->marker()->yValue(), 0.0) << k.what;
        EXPECT_EQ(ticks(*item, QwtScaleDiv::MajorTick), QList<double>{double(item->position())}) << k.what;
        // There is no sigma to mark after a failure, so only the major tick is left.
        EXPECT_TRUE(ticks(*item, QwtScaleDiv::MediumTick).isEmpty()) << k.what;
        if (auto* f = dynamic_cast<VRX_FitHistogramItem*>(item.get())) {
            // The fit kinds must flatten their curve to zero, or the curve of an earlier success
            // would stay on the plot.
            for (size_t i = 0; i < f->curve()->dataSize(); ++i)
                ASSERT_EQ(f->curve()->sample(i).y(), 0.0) << k.what;
        }
    }
    // With full statistics the label keeps its full height.
    Histogram h;
    VRX_RegressionHistogramItem full(h.strip, kRegression, true);
    h.run(full, 0, edge);
    // Seven line breaks, as many as a full fit label has with a result.
    EXPECT_EQ(full.infoText().text(), "<pre>Fit error: Peak on edge.\n\n\n\n\n\n\n</pre>");
}

TEST(HistogramOverlay, CodeTexts)
{
    // Codes -7 and -8 share a text. Codes without one, here 1, 0 and -9, give an empty string; a
    // device quality of 0 reads as a failed fit only through errorText.
    const std::pair<int, const char*> codes[] = {
        {1, ""}, {0, ""}, {-1, "Not enough channels."}, {-2, "Peak below threshold."}, {-3, "Peak on edge."},
        {-4, "Signal below threshold."}, {-5, "Not enough peak channels."}, {-6, "Noise above threshold."},
        {-7, "Regression failed."}, {-8, "Regression failed."}, {-9, ""},
    };
    for (const auto& c : codes)
        EXPECT_EQ(VRX_StatisticsHistogramItem::codeText(c.first), QString::fromLatin1(c.second)) << c.first;
    // A device code without a text shows the position and sigma fields.
    Histogram h;
    VRX_PrecalculatedFitHistogramItem item(h.strip, {}, false);
    // The peak on the edge does not matter here, as this kind takes its result from the five
    // device values.
    h.run(item, 0, gaussian(32, 0, 3), {0, 0, 0, 0, -20});
    EXPECT_TRUE(item.errorText().isEmpty());
    EXPECT_TRUE(item.infoText().text().startsWith("<pre>Position ("));
}

TEST(HistogramOverlay, ShortAndFullLabels)
{
    // Weights 1 : 6 : 1 five channels apart: centre 20, sigma 2.5.
    QVector<float> three(32, 0.0f);
    // The variance is (25 + 25) / 8 = 6.25, hence a sigma of 2.5. The weights are symmetric, so
    // the skewness in the full label is exactly 0. Channel 20 is shown as position 21.
    three[15] = 1;
    three[20] = 6;
    three[25] = 1;
    Histogram h;
    VRX_CoGHistogramItem shortLabel(h.strip, {0, 0.1, 0}, false);
    ASSERT_TRUE(h.run(shortLabel, 0, three));
    EXPECT_EQ(shortLabel.infoText().text(),
              QStringLiteral("<pre>Position (%1): <b>21</b>\nStd. Dev (%2): 2.5\n</pre>").arg(kMu, kSigma));

    VRX_CoGHistogramItem fullLabel(h.strip, {0, 0.1, 0}, true);
    ASSERT_TRUE(h.run(fullLabel, 0, three));
    EXPECT_EQ(fullLabel.infoText().text(),
              QStringLiteral("<pre>Position (%1): <b>21</b>\nStd. Dev (%2): 2.5\n    Skewness: 0\n"
                             "    Kurtosis: %3\n</pre>")
                  .arg(kMu, kSigma, QString::number(fullLabel.profile()->kurtosis, 'g', 6)));

    // An item that has never calculated shows N/A, padded to the same number of lines as its
    // results: four breaks for the full centre of gravity label, two for a short fit label.
    VRX_CoGHistogramItem none(h.strip, {0, 0.1, 0}, true);
    EXPECT_EQ(none.infoText().text(), "<pre>N/A\n\n\n\n</pre>");
    VRX_GaussabolaHistogramItem noneFit(h.strip, {}, false);
    EXPECT_EQ(noneFit.infoText().text(), "<pre>N/A\n\n</pre>");
}

TEST(HistogramOverlay, FullStatisticsOfTheFits)
{
    Histogram h;
    const QVector<float> values = gaussian(64, 20, 3, 1e-9, 0);
    VRX_RegressionHistogramItem fit(h.strip, kRegression, true);
    ASSERT_TRUE(h.run(fit, 0, values));
    const QStringList lines = fit.infoText().text().split('\n');
    // Seven lines of text, and the closing tag as the eighth part.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("<pre>      Position (%1): <b>%2</b>").arg(kMu).arg(double(fit.position())));
    EXPECT_EQ(lines[1], QStringLiteral("      Std. Dev (%1): %2").arg(kSigma).arg(double(fit.profile()->sigma)));
    EXPECT_EQ(lines[2], QStringLiteral("              Peak: %1").arg(fit.marker()->yValue(), 0, 'e', 3));
    EXPECT_EQ(lines[3], QStringLiteral("          Integral: %1").arg(double(fit.profile()->integral), 0, 'e', 3));
    // The area of a Gaussian is peak * sigma * sqrt(2 * pi), here 1e-9 * 3 * 2.5066 = 7.52e-9.
    EXPECT_TRUE(lines[3].startsWith("          Integral: 7.52"));
    EXPECT_TRUE(lines[4].startsWith("               SNR: "));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Noise Std. Dev (%1): ").arg(kSigma)));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("                %1%2: 9").arg(kChi, QChar(0x00B2))));
    EXPECT_TRUE(lines[6].endsWith("%"));
    EXPECT_EQ(lines[7], "</pre>");

    GoodnessProbe probe(h.strip, {}, true);
    ASSERT_TRUE(h.run(probe, 0, values));
    // Unlike the regression and device labels, the full Gaussabola label does not indent its
    // position line.
    EXPECT_TRUE(probe.infoText().text().startsWith(QStringLiteral("<pre>Position (%1): <b>2").arg(kMu)));
    EXPECT_EQ(probe.infoText().text().count('\n'), 7);
    struct Case { float residual; const char* shown; };
    // The percentage is 100 * (1 - residual) and stops at 0: a residual of 0.05 gives 95.0%, and
    // 1.2 gives 0.0% instead of a negative number.
    for (const Case& c : {Case{1.2f, "0.0%"}, Case{0.05f, "95.0%"}, Case{0.0f, "100.0%"}}) {
        probe.setResidual(c.residual);
        EXPECT_TRUE(probe.infoText().text().contains(QStringLiteral("          %1%2: %3\n</pre>")
                                                         .arg(kChi, QChar(0x00B2), QLatin1String(c.shown))))
            << c.residual;
    }

    VRX_PrecalculatedFitHistogramItem device(h.strip, {}, true);
    // The device values start with the centre, sigma and peak height, and end with the quality in
    // percent. The centre counts from 0, so 20 becomes position 21.
    ASSERT_TRUE(h.run(device, 0, values, {20, 3, 1e-9f, 0, 87.26f}));
    EXPECT_EQ(device.position(), 21.0f);
    EXPECT_NEAR(device.marker()->yValue(), 1e-9, 1e-13);
    EXPECT_TRUE(device.errorText().isEmpty());
    const QStringList deviceLines = device.infoText().text().split('\n');
    // Two lines fewer than the regression label, as peak and integral are left out. The quality
    // 87.26 is rounded to one decimal.
    ASSERT_EQ(deviceLines.size(), 6);
    EXPECT_EQ(deviceLines[0], QStringLiteral("<pre>      Position (%1): <b>21</b>").arg(kMu));
    EXPECT_EQ(deviceLines[1], QStringLiteral("      Std. Dev (%1): 3").arg(kSigma));
    EXPECT_EQ(deviceLines[4], QStringLiteral("                %1%2: 87.3%").arg(kChi, QChar(0x00B2)));
}

// Without samples outside the peak the background has no estimate: the
// label shows significance 1 and a noise of 0.
TEST(HistogramOverlay, BackgroundWithoutOutsideSamples)
{
    Histogram h;
    VRX_PrecalculatedFitHistogramItem device(h.strip, {}, true);
    // With the centre on channel 4 and a sigma of 3, even the farthest of the 8 channels is only 4
    // / 3 sigma away, so none is left to measure the background.
    ASSERT_TRUE(h.run(device, 0, gaussian(8, 4, 3), {4, 3, 1e-9f, 0, 50}));
    const QStringList lines = device.infoText().text().split('\n');
    EXPECT_EQ(lines[2], "               SNR: 1");
    EXPECT_EQ(lines[3], QStringLiteral("Noise Std. Dev (%1): 0.000e+00").arg(kSigma));
}

TEST(HistogramOverlay, Options)
{
    Histogram h;
    // The window is cut to a whole number, 16.7 to 16, while the exponent and the half window are
    // rounded, 2.6 to 3 and 7.4 to 7.
    VRX_RegressionHistogramItem r(h.strip, {0.2, 16.7, 1e-13, 1e-12, 2.6, 7.4}, false);
    EXPECT_FLOAT_EQ(r.settings().fraction, 0.2f);
    EXPECT_EQ(r.settings().window, 16);
    EXPECT_FLOAT_EQ(r.settings().minimumPeak, 1e-13f);
    EXPECT_FLOAT_EQ(r.settings().sumThreshold, 1e-12f);
    EXPECT_EQ(r.settings().exponent, 3);
    EXPECT_EQ(r.chi2HalfWindow(), 7);
    // Four options are enough; the last two then take their defaults, 2 and 5.
    VRX_RegressionHistogramItem four(h.strip, {0.2, 16, 1e-13, 1e-12}, false);
    EXPECT_EQ(four.settings().exponent, 2);
    EXPECT_EQ(four.chi2HalfWindow(), 5);
    // With fewer than four options the ones given are ignored as well: the minimum peak is the
    // default 1e-15 and not 1e-13.
    VRX_RegressionHistogramItem three(h.strip, {0.2, 16, 1e-13}, false);
    EXPECT_EQ(three.settings().fraction, 0.0f);
    EXPECT_EQ(three.settings().window, 1024);
    EXPECT_FLOAT_EQ(three.settings().minimumPeak, 1e-15f);
    // Neither not a number nor 1e300 fits into an int, and converting them would be undefined
    // behaviour, so these fields must fall back to their defaults.
    VRX_RegressionHistogramItem bad(h.strip, {0.2, std::nan(""), 1e-13, 1e-12, 1e300}, false);
    EXPECT_EQ(bad.settings().window, 1024);
    EXPECT_EQ(bad.settings().exponent, 2);

    // Here the first option is the minimum peak and the fourth the half window, rounded from 6.6
    // to 7. Two options are too few, so the minimum peak below is the default.
    VRX_GaussabolaHistogramItem g(h.strip, {1e-12, 1, 2, 6.6}, false);
    EXPECT_FLOAT_EQ(g.minimumPeak(), 1e-12f);
    EXPECT_EQ(g.chi2HalfWindow(), 7);
    VRX_GaussabolaHistogramItem g2(h.strip, {1e-12, 1}, false);
    EXPECT_FLOAT_EQ(g2.minimumPeak(), 1e-15f);

    struct CoG { QVector<double> options; int mode; double parameter; };
    // The mode changes over at 0.5: 0.4 still means threshold and 0.5 means window. The parameter
    // then comes from the second or the third option. With only two options both mode and
    // parameter are 0.
    for (const CoG& c : {CoG{{1, 0.3, 4.4}, 1, 4.4}, CoG{{0, 0.3, 4}, 0, 0.3}, CoG{{0.4, 0.3, 4}, 0, 0.3},
                         CoG{{0.5, 0.3, 4}, 1, 4}, CoG{{1, 0.3}, 0, 0}}) {
        VRX_CoGHistogramItem item(h.strip, c.options, false);
        EXPECT_EQ(item.mode(), c.mode) << c.options.size();
        EXPECT_DOUBLE_EQ(item.parameter(), c.parameter) << c.options.size();
    }
}

// The energy of the fitted position between the table entries of its two
// neighbouring channels (entry k belongs to position k + 1).
TEST(HistogramOverlay, DrwbEnergy)
{
    // The table is quadratic, so each step between entries differs from the others and a wrong
    // pair of neighbours changes the result. For position 21.25 the entries are 210 and 230.5,
    // which gives 215.125.
    std::vector<double> table(128);
    for (int k = 0; k < 128; ++k)
        table[size_t(k)] = 10 + 0.5 * k * k;
    auto t = [&](int k) { return table[size_t(k)]; };
    Histogram h;
    VRX_GaussabolaHistogramItem g(h.strip, {}, false);
    VRX_RegressionHistogramItem r(h.strip, kRegression, false);
    g.upload_DRWB_calibration_table(&table);
    r.upload_DRWB_calibration_table(&table);
    struct Case { VRX_FitHistogramItem* item; double position; double energy; };
    // Beyond the table the last usable pair is extended in a straight line. For the Gaussabola
    // that pair starts at entry 126, position 127, so 200 lies 73 steps on. The regression kind
    // stops one pair earlier, at position 126, so the same 200 lies 74 steps on.
    const Case cases[] = {
        {&g, 21.25, t(20) + 0.25 * (t(21) - t(20))},
        {&g, 22.0, t(21)},
        {&g, 21.0, t(20)},
        {&g, 1.5, t(0) + 0.5 * (t(1) - t(0))},
        {&g, 200, t(126) + 73 * (t(127) - t(126))}, // the last entry is in reach
        {&r, 200, t(125) + 74 * (t(126) - t(125))}, // one before the last
        {&r, 127.5, t(125) + 1.5 * (t(126) - t(125))},
    };
    for (const Case& c : cases) {
        double e = 0;
        ASSERT_TRUE(c.item->energyAt(c.position, &e)) << c.position;
        EXPECT_DOUBLE_EQ(e, c.energy) << c.position;
    }
    // Positions before the second entry read nothing outside the table.
    double e = 0;
    // Position 1 is refused although entry 0 belongs to it; 1.5 above is accepted. Not a number
    // must be refused too, before it can be turned into an index.
    for (double p : {1.0, 0.5, -3.0, std::nan("")})
        EXPECT_FALSE(g.energyAt(p, &e)) << p;
    // A single entry has no neighbour to interpolate with, so there is no energy at any position.
    std::vector<double> one{5.0};
    g.upload_DRWB_calibration_table(&one);
    EXPECT_FALSE(g.energyAt(21, &e));
    g.upload_DRWB_calibration_table(&table);

    // The label shows it only with the readout on and a table present.
    VRX_PrecalculatedFitHistogramItem device(h.strip, {}, false);
    // The device centre 20.25 becomes position 21.25, the first case of the table above, so the
    // same energy is expected in the label.
    h.run(device, 0, gaussian(64, 20.25, 3), {20.25f, 3, 1e-9f, 0, 50});
    EXPECT_FALSE(device.infoText().text().contains("Energy"));
    device.toggleDRWB(true);
    EXPECT_FALSE(device.infoText().text().contains("Energy")); // no table yet
    device.upload_DRWB_calibration_table(&table);
    EXPECT_TRUE(device.infoText().text().endsWith(
        "</pre>\nEnergy (MeV): " + QString::number(t(20) + 0.25 * (t(21) - t(20)), 'g', 6)));
    // A failed fit still has a position, the middle of the segment at 32, so an energy follows the
    // error text.
    h.run(device, 0, gaussian(64, 0, 3), {0, 0, 0, 0, -3});
    EXPECT_TRUE(device.infoText().text().startsWith("<pre>Fit error: Peak on edge."));
    EXPECT_TRUE(device.infoText().text().contains("Energy (MeV): "));
    // A centre of -0.5 becomes position 0.5, which lies before the table. The line stays in the
    // label and says N/A.
    h.run(device, 0, gaussian(64, 0, 3), {-0.5f, 3, 1e-9f, 0, 50});
    EXPECT_TRUE(device.infoText().text().endsWith("Energy (MeV): N/A"));
    device.toggleDRWB(false);
    EXPECT_FALSE(device.infoText().text().contains("Energy"));
}

TEST(HistogramOverlay, StripOfEachKind)
{
    struct Case { MakeItem make; QColor colour; const char* title; const char* style; };
    const Case cases[] = {
        {gaussabola(), Qt::cyan, "Gaussabola Fit",
         "background-color: rgb(112,255,255);margin: 0px;padding: 0px;border: none;"},
        {centreOfGravity({0, 0.1, 0}), Qt::green, "Center of Gravity",
         "background-color: rgb(113,255,113);margin: 0px;padding: 0px;border: none;"},
        {regression(), Qt::magenta, "Gaussian Fit",
         "background-color: rgb(255,171,251);margin: 0px;padding: 0px;border: none;"},
        {deviceFit(), QColor(123, 127, 255), "Gaussian Fit (Device)",
         "background-color: rgb(123,167,255);margin: 0px;padding: 0px;border: none;"},
    };
    for (const Case& c : cases) {
        // Creating an item sets the title and style of its strip, so each kind needs a strip of
        // its own.
        Histogram h;
        auto item = c.make(h.strip, false);
        EXPECT_EQ(item->colour(), c.colour);
        EXPECT_EQ(h.strip->text(), c.title);
        EXPECT_EQ(h.strip->styleSheet(), c.style);
        EXPECT_EQ(item->marker()->linePen().color(), c.colour);
        EXPECT_EQ(item->marker()->linePen().style(), Qt::DashDotLine);
        EXPECT_EQ(item->marker()->lineStyle(), QwtPlotMarker::VLine);
        if (auto* f = dynamic_cast<VRX_FitHistogramItem*>(item.get())) {
            EXPECT_EQ(f->curve()->pen().color(), c.colour);
            EXPECT_EQ(f->curve()->pen().width(), 2);
        }
        // Nothing shows before the first calculation.
        item->attach(&h.plot);
        EXPECT_EQ(item->marker()->plot(), nullptr);
        EXPECT_TRUE(h.strip->isHidden());
    }
    // The strip's title stands beside the left axis, its scale under the canvas.
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    auto* plot = new QwtPlot(&holder);
    plot->setAxisScale(QwtPlot::xBottom, 0.5, 32.5);
    // The strip is told its plot separately from its parent. The holder owns both, so neither is
    // deleted here.
    auto* strip = new VRX_HistogramItemAxisWidget(plot, &holder);
    layout->addWidget(strip);
    layout->addWidget(plot);
    holder.resize(700, 400);
    // Widgets get their real geometry only once they are shown and events have run. The second
    // resize then checks that the strip follows a plot already on screen.
    holder.show();
    QApplication::processEvents();
    holder.resize(500, 400);
    // Layout changes arrive as posted events and can post more of their own, so one pass may not
    // be enough for the widths to settle.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // The title fills the space left of the canvas and the scale is as wide as the canvas, so a
    // tick stands at the same x as its marker in the plot.
    EXPECT_EQ(strip->findChild<QLabel*>()->width(), plot->canvas()->geometry().left());
    EXPECT_EQ(strip->scaleWidget()->width(), plot->canvas()->width());
}
