// The spectrogram's frame analysis: what setData makes of pad and strip
// frames, the statistics it keeps, the position history, the refresh period,
// the threshold and the regression options.
#include "PlotTestSupport.h"

#include "fit/SpotAnalysis.h"
#include "plots/SpectrogramParts.h"
#include "plots/VRXSpectrogram.h"
#include "widgets/QScienceSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <qwt_matrix_raster_data.h>
#include <qwt_plot_spectrogram.h>

#include <cmath>
#include <numeric>

using namespace PlotKit;

namespace {

// Feeds frames to the spectrogram panel and reads back what it made of them: statistics, image
// matrix, overlay, trend and sidebar boxes. The Frames fixture holds the refresh timer, so a test
// decides which frames are displayed by ticking first; frames sent without a tick still enter the
// position history. Pad frames are built from a few channel values, strip frames from two Gaussian
// profiles whose mean and width the fit must recover. The pitch is a float widened to double
// because exact comparisons depend on its rounding.
const double kPitch = double(3.8f);

// The panel with its refresh timer held: frames are displayed only after a
// tick, as they are after each 100 ms period.
struct Frames
{
    explicit Frames(bool sidebar = true)
    {
        w.sidebarEnabled(sidebar);
        timer = holdTimer(&w);
        image = w.findChild<QwtPlot*>("imagePlot");
        trend = w.findChild<QwtPlot*>("trendPlot");
        for (QwtPlotItem* item : image->itemList()) {
            // The raster belongs to the spectrogram item and the overlay to the plot, so the
            // fixture only borrows these pointers and never deletes them.
            if (auto* s = dynamic_cast<QwtPlotSpectrogram*>(item))
                raster = dynamic_cast<QwtMatrixRasterData*>(s->data());
            if (auto* e = dynamic_cast<Ellipse*>(item))
                overlay = e;
        }
        // The curve is known by its title alone, and the static_cast is unchecked, so the item
        // titled "Mean X" has to be a curve.
        for (QwtPlotItem* item : trend->itemList())
            if (item->title().text() == "Mean X")
                meanX = static_cast<QwtPlotCurve*>(item);
    }
    // A displayed frame: the period ticks, then the frame arrives.
    void show(const QVector<double>& values, double t)
    {
        // The tick must come first: it lets the next frame be displayed, and a frame sent before
        // it would only be recorded.
        tick(timer);
        w.setData(values, t);
    }
    template <typename T>
    T* control(const char* name) const
    {
        return w.findChild<T*>(QLatin1String(name));
    }
    // The trend holds the whole history after a displayed frame.
    std::vector<double> historyTimes() const
    {
        std::vector<double> t;
        for (size_t i = 0; i < meanX->dataSize(); ++i)
            t.push_back(meanX->sample(i).x());
        return t;
    }

    VRXSpectrogram w;
    QTimer* timer = nullptr;
    QwtPlot* image = nullptr;
    QwtPlot* trend = nullptr;
    QwtMatrixRasterData* raster = nullptr;
    Ellipse* overlay = nullptr;
    QwtPlotCurve* meanX = nullptr;
};

// Takes pairs of channel and value; other channels are zero and a repeated channel keeps its last
// value. Channels must lie in 0 to 127, as the index is used directly.
QVector<double> padFrame(std::initializer_list<std::pair<int, double>> values)
{
    QVector<double> frame(128, 0.0);
    for (const auto& v : values)
        frame[v.first] = v.second;
    return frame;
}

// Both strip profiles a Gaussian of this mean and sigma (in strips).
QVector<double> stripFrame(double meanX, double sigmaX, double meanY, double sigmaY, double amplitude = 1e-12)
{
    // The X profile fills channels 0 to 31 and the Y profile 64 to 95; the other channels stay
    // zero.
    QVector<double> frame(128, 0.0);
    for (int i = 0; i < 32; ++i) {
        frame[i] = amplitude * std::exp(-(i - meanX) * (i - meanX) / (2 * sigmaX * sigmaX));
        frame[64 + i] = amplitude * std::exp(-(i - meanY) * (i - meanY) / (2 * sigmaY * sigmaY));
    }
    return frame;
}

// In order: fraction, window, minimum peak, sum threshold and exponent, as the RegressionOptions
// test below reads them back.
const QVector<double> kStripOptions{0.1, 32, 1e-15, 1e-14, 2};

// Records the debug lines written while it lives.
class DebugLines
{
public:
    // Qt takes a plain function as message handler, so the lines and the previous handler are
    // static. Two objects alive together would share them, and the second would save this class's
    // own handler as the previous one.
    DebugLines() { s_lines.clear(); s_previous = qInstallMessageHandler(&DebugLines::handler); }
    ~DebugLines() { qInstallMessageHandler(s_previous); }
    bool contains(const QString& text) const
    {
        for (const QString& line : s_lines)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    // Stores messages of whatever type and does not pass them on, so nothing is printed while the
    // object lives.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg) { s_lines << msg; }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

double sum(const QVector<double>& v)
{
    // The start value has to be 0.0: with an integer 0 each partial sum would be cut to a whole
    // number, and these tiny values would add up to 0.
    return std::accumulate(v.begin(), v.end(), 0.0);
}

} // namespace

TEST(SpectrogramFrame, SinglePadGivesItsCellAndPitch)
{
    Frames f;
    f.show(padFrame({{0, 2e-12}}), 1.0);
    const SpectrogramCalc c = f.w.getCalc();
    EXPECT_TRUE(c.valid);
    // Column 6 of 12 has its centre at 6.5, half a pitch right of the middle at 6. Row 5 has its
    // centre at 5.5, half a pitch above the middle, and y counts upwards.
    EXPECT_DOUBLE_EQ(c.meanX, 0.5 * kPitch);
    EXPECT_DOUBLE_EQ(c.meanY, 0.5 * kPitch);
    // The exact value shows the float pitch: 3.8f is 3.799999952316284 as a double, and half of it
    // is this number, not 1.9.
    EXPECT_EQ(c.meanX, 1.899999976158142);
    EXPECT_EQ(c.sigmaX, 0.0);
    EXPECT_EQ(c.sigmaY, 0.0);
    EXPECT_EQ(c.elongation, 1.0);
    EXPECT_EQ(c.rotation, 0.0);
    // A single pad has no spread, so both sigmas are 0, yet the ellipse gets a quarter of the
    // pitch for each axis and an elongation of 1.
    EXPECT_DOUBLE_EQ(c.sigmaMajor, 0.25 * kPitch);
    EXPECT_DOUBLE_EQ(c.sigmaMinor, 0.25 * kPitch);
    EXPECT_DOUBLE_EQ(c.max, 2e-12);
    EXPECT_DOUBLE_EQ(c.integral, 2e-12);
    // Channel 0 is the pad at row 5, column 6; the overlay sits on its centre.
    const QVector<double> image = f.raster->valueMatrix();
    ASSERT_EQ(image.size(), 144);
    // The matrix is stored row by row with 12 columns, so this is element 66.
    EXPECT_EQ(image[5 * 12 + 6], 2e-12);
    EXPECT_DOUBLE_EQ(sum(image), 2e-12);
    EXPECT_DOUBLE_EQ(f.overlay->centreX, 6.5);
    EXPECT_DOUBLE_EQ(f.overlay->centreY, 5.5);
    EXPECT_DOUBLE_EQ(f.raster->interval(Qt::ZAxis).maxValue(), 2e-12);
    EXPECT_EQ(f.control<QLabel>("label_valid")->text(), "DATA VALID");
    EXPECT_DOUBLE_EQ(f.control<QScienceSpinBox>("max_QScienceSpinBox")->value(), 2e-12);
    // The sidebar's mean and elongation boxes show the beam too.
    EXPECT_EQ(f.control<QDoubleSpinBox>("doubleSpinBox_meanx")->text(), "1.90 mm");
    EXPECT_EQ(f.control<QDoubleSpinBox>("doubleSpinBox_meany")->text(), "1.90 mm");
    EXPECT_EQ(f.control<QDoubleSpinBox>("doubleSpinBox_elongation")->value(), 1.0);
    // The statistic is 0.25 x 3.8f, slightly under 0.95; the box rounds it to its decimals, which
    // is why 0.95 matches here.
    EXPECT_DOUBLE_EQ(f.control<QDoubleSpinBox>("doubleSpinBox_major")->value(), 0.95);
}

// Frames that show no beam: all zero, or every pad below the discriminator.
TEST(SpectrogramFrame, NoBeamReadsNoBeamValues)
{
    struct Case { const char* what; QVector<double> frame; double discriminator; };
    // In the second case 3e-12 is the largest pad and still under 5e-12. In the third, one NaN
    // spoils the frame although channel 1 holds a usable value.
    const Case cases[] = {
        {"zeros", padFrame({}), 0},
        {"below the discriminator", padFrame({{0, 1e-12}, {5, 3e-12}}), 5e-12},
        {"not a number", padFrame({{0, std::nan("")}, {1, 1e-12}}), 0},
    };
    for (const Case& k : cases) {
        Frames f;
        // Set before the frame arrives, because the statistics are those of the frame as analysed
        // at that moment.
        f.control<QScienceSpinBox>("discriminator_QScienceSpinBox")->setValue(k.discriminator);
        f.show(k.frame, 1.0);
        const SpectrogramCalc c = f.w.getCalc();
        EXPECT_FALSE(c.valid) << k.what;
        for (double v : {c.meanX, c.meanY, c.sigmaX, c.sigmaY, c.sigmaMajor, c.sigmaMinor})
            EXPECT_EQ(v, kSpectrogramNoBeam) << k.what;
        // Elongation and rotation read 0 without a beam; the no-beam constant is kept for
        // positions and widths.
        EXPECT_EQ(c.elongation, 0.0) << k.what;
        EXPECT_EQ(c.rotation, 0.0) << k.what;
        EXPECT_EQ(f.control<QLabel>("label_valid")->text(), "DATA NOT VALID") << k.what;
        EXPECT_EQ(f.control<QDoubleSpinBox>("doubleSpinBox_dx")->text(), "NaN") << k.what;
    }
    Frames f;
    f.show(padFrame({}), 1.0);
    EXPECT_EQ(f.w.getCalc().max, 0.0);
    EXPECT_EQ(f.w.getCalc().integral, 0.0);
    // Nothing to scale by: the colour scale keeps a range it can divide.
    EXPECT_GT(f.raster->interval(Qt::ZAxis).width(), 0.0);
}

TEST(SpectrogramFrame, FramesBelowTheThresholdAreMarkedNotShown)
{
    Frames f;
    f.show(padFrame({{0, 2e-12}}), 1.0);
    ASSERT_TRUE(f.w.getCalc().valid);
    f.control<QCheckBox>("checkBox_threshold")->setChecked(true);
    f.control<QScienceSpinBox>("threshold_QScienceSpinBox")->setValue(1e-12);
    // An all-zero frame stays under the threshold of 1e-12, so it marks the overlay and leaves the
    // rest alone; the 3e-12 frame further down clears the mark.
    f.show(padFrame({}), 2.0);
    // The statistics and image stay those of the last frame shown.
    EXPECT_TRUE(f.overlay->belowThreshold);
    EXPECT_TRUE(f.w.getCalc().valid);
    EXPECT_EQ(f.raster->valueMatrix()[5 * 12 + 6], 2e-12);
    f.show(padFrame({{1, 3e-12}}), 3.0);
    EXPECT_FALSE(f.overlay->belowThreshold);
    EXPECT_DOUBLE_EQ(f.w.getCalc().max, 3e-12);
}

TEST(SpectrogramFrame, StripFitsGivePositionsWidthsAndAnImageOfTheIntegral)
{
    struct Case { bool invertX; bool invertY; double meanX; double meanY; };
    // The expected positions come from strip 20: the middle of 32 strips is 15.5 and a strip is 2
    // wide, so (20 - 15.5) x 2 = 9. Inverting an axis only changes the sign.
    const Case cases[] = {{false, false, 9, 9}, {false, true, 9, -9}, {true, false, -9, 9}, {true, true, -9, -9}};
    for (const Case& k : cases) {
        Frames f;
        f.w.setQZ134(true);
        f.w.SetRegressionOptions(true, kStripOptions, 1);
        f.control<QCheckBox>("checkBox_invertX")->setChecked(k.invertX);
        f.control<QCheckBox>("checkBox_invertY")->setChecked(k.invertY);
        const QVector<double> frame = stripFrame(20, 3, 20, 3);
        f.show(frame, 1.0);
        const SpectrogramCalc c = f.w.getCalc();
        ASSERT_TRUE(c.valid) << k.invertX << k.invertY;
        EXPECT_NEAR(c.meanX, k.meanX, 1e-9) << k.invertX << k.invertY;
        EXPECT_NEAR(c.meanY, k.meanY, 1e-9) << k.invertX << k.invertY;
        // Three strips of sigma times a width of 2 per strip.
        EXPECT_NEAR(c.sigmaX, 6, 1e-9);
        EXPECT_NEAR(c.sigmaY, 6, 1e-9);
        EXPECT_NEAR(c.elongation, 1, 1e-12);
        EXPECT_EQ(c.rotation, 0.0);
        // The integral counts both profiles, so the same beam enters it twice, once from X and
        // once from Y.
        const double integral = sum(frame.mid(0, 32)) + sum(frame.mid(64, 32));
        EXPECT_NEAR(c.integral, integral, integral * 1e-12);
        const QVector<double> image = f.raster->valueMatrix();
        // 32 x 32 cells built from the two profiles and scaled so that their sum is the integral.
        ASSERT_EQ(image.size(), 1024);
        EXPECT_NEAR(sum(image), c.integral, integral * 1e-9);
        EXPECT_DOUBLE_EQ(c.max, *std::max_element(image.begin(), image.end()));
    }
}

// The image peaks under the overlay's centre, and the ellipse lies along
// the wider profile.
TEST(SpectrogramFrame, StripImageAndEllipseAgree)
{
    Frames f;
    f.w.setQZ134(true);
    f.w.SetRegressionOptions(true, kStripOptions, 1);
    f.control<QCheckBox>("checkBox_ellipse")->setChecked(true);
    f.show(stripFrame(10, 2, 22, 4), 1.0);
    ASSERT_TRUE(f.w.getCalc().valid);
    // Strip 10 along x is column 10; strip 22 along y counts from the bottom: row 9.
    const QVector<double> image = f.raster->valueMatrix();
    const int peak = int(std::max_element(image.begin(), image.end()) - image.begin());
    // Rows are stored from the top, so strip 22 from the bottom is row 31 - 22 = 9 and the peak is
    // element 9 x 32 + 10 = 298.
    EXPECT_EQ(peak % 32, 10);
    EXPECT_EQ(peak / 32, 9);
    // The overlay is placed in cells, where the centre of column 10 is 10.5.
    EXPECT_NEAR(f.overlay->centreX, 10.5, 1e-9);
    EXPECT_NEAR(f.overlay->centreY, 9.5, 1e-9);
    // Two sigmas of each profile, along its own axis.
    EXPECT_NEAR(f.overlay->a, 4, 1e-9);
    EXPECT_NEAR(f.overlay->b, 8, 1e-9);
    EXPECT_NEAR(f.w.getCalc().sigmaMajor, 8, 1e-9);
    EXPECT_NEAR(f.w.getCalc().sigmaMinor, 4, 1e-9);
    EXPECT_NEAR(f.w.getCalc().elongation, 2, 1e-9);
}

TEST(SpectrogramFrame, StripFramesFitBeforeAnyOptionsArrive)
{
    Frames f;
    f.w.setQZ134(true);
    // SetRegressionOptions is not called here, so the fit runs on the defaults and is held to a
    // looser tolerance than with the test's own options.
    f.show(stripFrame(20, 3, 12, 2), 1.0);
    const SpectrogramCalc c = f.w.getCalc();
    EXPECT_TRUE(c.valid);
    EXPECT_NEAR(c.meanX, 9, 1e-6);
    EXPECT_NEAR(c.meanY, (12 - 15.5) * 2, 1e-6);
}

TEST(SpectrogramFrame, ZeroStripFramesAreDropped)
{
    Frames f;
    f.w.setQZ134(true);
    DebugLines lines;
    // Amplitude 0 makes all 128 channels zero. In strip mode such a frame is dropped before its
    // time is noted, which the second frame at 5.0 relies on.
    f.show(stripFrame(20, 3, 20, 3, 0.0), 5.0);
    EXPECT_TRUE(lines.contains("2D incoming data is all 0"));
    EXPECT_EQ(f.control<QLabel>("label_valid")->text(), "No Data");
    // The timestamp was not taken: the same one is welcome with data.
    f.show(stripFrame(20, 3, 20, 3), 5.0);
    EXPECT_TRUE(f.w.getCalc().valid);
    EXPECT_EQ(f.historyTimes(), std::vector<double>{5.0});
}

// A failed fit on one axis still gives the other's position and an image
// that sums to the integral.
TEST(SpectrogramFrame, OneFailedStripFit)
{
    Frames f;
    f.w.setQZ134(true);
    f.w.SetRegressionOptions(true, kStripOptions, 1);
    // The X profile stays good while Y is replaced by a single value in its first strip, which
    // leaves the fit no flank on one side.
    QVector<double> frame = stripFrame(20, 3, 20, 3);
    for (int i = 64; i < 96; ++i)
        frame[i] = i == 64 ? 1e-12 : 0.0; // peak on the edge
    f.show(frame, 1.0);
    const SpectrogramCalc c = f.w.getCalc();
    EXPECT_FALSE(c.valid);
    EXPECT_NEAR(c.meanX, 9, 1e-9);
    EXPECT_EQ(c.meanY, kSpectrogramNoBeam);
    // The ellipse needs both widths, so one failed axis is enough for the no-beam value.
    EXPECT_EQ(c.sigmaMajor, kSpectrogramNoBeam);
    const QVector<double> image = f.raster->valueMatrix();
    // Checked before the sum, since one NaN in the image would hide where it came from.
    for (double v : image)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(sum(image), c.integral, c.integral * 1e-9);
}

TEST(SpectrogramFrame, RegressionOptions)
{
    VRXSpectrogram w;
    // The window is cut to a whole number, 16.9 to 16, while the exponent is rounded, 2.5 to 3.
    w.SetRegressionOptions(true, {0.2, 16.9, 1e-13, 1e-12, 2.5}, 1);
    EXPECT_DOUBLE_EQ(w.regressionSettings().fraction, 0.2);
    EXPECT_EQ(w.regressionSettings().window, 16);
    EXPECT_DOUBLE_EQ(w.regressionSettings().minimumPeak, 1e-13);
    EXPECT_DOUBLE_EQ(w.regressionSettings().sumThreshold, 1e-12);
    EXPECT_EQ(w.regressionSettings().exponent, 3);
    // Three values: the defaults again.
    w.SetRegressionOptions(false, {0.5, 3, 1}, 2);
    EXPECT_EQ(w.regressionSettings().fraction, 0.0);
    EXPECT_EQ(w.regressionSettings().window, 1024);
    // This and the sum threshold are 1e-15f and 1e-14f widened to double, so comparing with the
    // double literals would fail.
    EXPECT_EQ(w.regressionSettings().minimumPeak, 1.0000000036274937e-15);
    EXPECT_EQ(w.regressionSettings().sumThreshold, 9.9999998245167e-15);
    EXPECT_EQ(w.regressionSettings().exponent, 2);
    // Numbers that stand for no whole number leave the defaults.
    w.SetRegressionOptions(true, {0.1, std::nan(""), 1e-15, 1e-14, 1e300}, 1);
    EXPECT_EQ(w.regressionSettings().window, 1024);
    EXPECT_EQ(w.regressionSettings().exponent, 2);
}

TEST(SpectrogramFrame, RepeatedTimestampsAreIgnored)
{
    Frames f;
    f.show(padFrame({{0, 2e-12}}), 4.0);
    // Ticked, so it would be displayed; only the repeated time keeps it out of the statistics and
    // the history.
    f.show(padFrame({{1, 5e-12}}), 4.0);
    EXPECT_DOUBLE_EQ(f.w.getCalc().max, 2e-12);
    EXPECT_EQ(f.historyTimes(), std::vector<double>{4.0});
    // A first frame at time 0 is not a repeat of anything.
    Frames g;
    g.show(padFrame({{0, 2e-12}}), 0.0);
    EXPECT_TRUE(g.w.getCalc().valid);
}

TEST(SpectrogramFrame, HistoryKeepsTheLast3000Positions)
{
    Frames f;
    // These 3000 frames at 1.00, 1.01 and so on come without a tick and are recorded all the same.
    // The next one is number 3001 and pushes out the oldest, so the history starts at 1.01.
    for (int k = 0; k < 3000; ++k)
        f.w.setData(padFrame({{k % 30, 1e-12}}), 1.0 + k * 0.01);
    f.show(padFrame({{0, 1e-12}}), 100.0);
    const std::vector<double> times = f.historyTimes();
    ASSERT_EQ(times.size(), 3000u);
    EXPECT_DOUBLE_EQ(times.front(), 1.01); // the second frame's
    EXPECT_DOUBLE_EQ(times.back(), 100.0);
    // The trend shows the last five seconds.
    f.trend->updateAxes();
    // The newest time is 100, and 100 - 5 = 95.
    EXPECT_DOUBLE_EQ(f.trend->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 95.0);
    EXPECT_DOUBLE_EQ(f.trend->axisScaleDiv(QwtPlot::xBottom).upperBound(), 100.0);
    EXPECT_DOUBLE_EQ(f.meanX->sample(2999).y(), 0.5 * kPitch);
}

TEST(SpectrogramFrame, ClockGoingBackRestartsTheHistory)
{
    Frames f;
    for (int k = 0; k < 10; ++k)
        f.w.setData(padFrame({{0, 1e-12}}), 10.0 + k);
    DebugLines lines;
    // The last time was 19, so 3 is a step back: the old positions go, and this frame is recorded
    // as the first of the new history.
    f.show(padFrame({{0, 1e-12}}), 3.0);
    EXPECT_EQ(f.historyTimes(), std::vector<double>{3.0});
    EXPECT_TRUE(lines.contains("Incoming timestamp 3 is less than old timestamp 19 so the Pixelated X/Y plot "
                               "has been cleared."));
}

// Whatever changes the meaning of recorded positions empties the history.
TEST(SpectrogramFrame, HistoryClearedByModeInversionAndDisabling)
{
    struct Case { const char* what; std::function<void(Frames&)> act; };
    const Case cases[] = {
        {"strip-image mode", [](Frames& f) { f.w.setQZ134(true); f.w.setPixelated(true); }},
        {"pixel-map mode", [](Frames& f) { f.w.setPixelated(true); }},
        {"invert X", [](Frames& f) { f.control<QCheckBox>("checkBox_invertX")->setChecked(true); }},
        {"invert Y", [](Frames& f) { f.control<QCheckBox>("checkBox_invertY")->setChecked(true); }},
        {"setEnabled(false)", [](Frames& f) { f.w.setEnabled(false); }},
    };
    for (const Case& k : cases) {
        Frames f;
        for (int i = 0; i < 5; ++i)
            f.w.setData(padFrame({{0, 1e-12}}), 1.0 + i);
        k.act(f);
        // Time 10 is later than the last recorded 5, so it is the action and not a clock going
        // back that must have emptied the history.
        f.show(padFrame({{0, 1e-12}}), 10.0);
        EXPECT_EQ(f.historyTimes(), std::vector<double>{10.0}) << k.what;
    }
    // Enabling clears nothing.
    Frames f;
    f.w.setData(padFrame({{0, 1e-12}}), 1.0);
    f.w.setEnabled(true);
    f.show(padFrame({{0, 1e-12}}), 2.0);
    EXPECT_EQ(f.historyTimes(), (std::vector<double>{1.0, 2.0}));
}

TEST(SpectrogramFrame, SidebarOffSignalsOncePerDisplayedFrame)
{
    Frames f(false);
    QSignalSpy updates(&f.w, &VRXSpectrogram::calcUpdate);
    f.show(padFrame({{0, 1e-12}}), 1.0);
    // This frame and the next come without a tick, so they give no signal.
    f.w.setData(padFrame({{1, 1e-12}}), 1.05);
    f.w.setData(padFrame({{2, 1e-12}}), 1.1);
    EXPECT_EQ(updates.count(), 1);
    f.show(padFrame({{3, 4e-12}}), 1.2);
    EXPECT_EQ(updates.count(), 2);
    // The box shows two decimals, so it may differ from the statistic by half of the last one. It
    // is written even with the sidebar off.
    EXPECT_NEAR(f.control<QDoubleSpinBox>("doubleSpinBox_meanx")->value(), f.w.getCalc().meanX, 0.005);
    EXPECT_DOUBLE_EQ(f.control<QDoubleSpinBox>("doubleSpinBox_elongation")->value(), 1.0);
    EXPECT_EQ(f.control<QLabel>("label_valid")->text(), "No Data"); // the sidebar is not written
    // Without the sidebar no timestamps are kept: an equal one is a new frame.
    f.show(padFrame({{4, 1e-12}}), 1.2);
    EXPECT_EQ(updates.count(), 3);
}

TEST(SpectrogramFrame, CurrentNeedsASampleRateAboveZero)
{
    struct Case { int rate; double max; };
    // A rate of 1000 per second turns 2e-12 into 2e-9. With 0 or -1 the values stay as they are,
    // which keeps a meaningless rate from giving infinite or negative currents.
    for (const Case& k : {Case{1000, 2e-9}, Case{0, 2e-12}, Case{-1, 2e-12}}) {
        Frames f;
        f.w.setSampleRate(k.rate);
        f.w.currentEnabled(true);
        f.show(padFrame({{0, 2e-12}}), 1.0);
        EXPECT_DOUBLE_EQ(f.w.getCalc().max, k.max) << k.rate;
        EXPECT_TRUE(std::isfinite(f.w.getCalc().integral)) << k.rate;
    }
}

TEST(SpectrogramFrame, ShortFramesCountMissingChannelsAsZero)
{
    Frames f;
    f.show(QVector<double>{3e-12}, 1.0);
    EXPECT_TRUE(f.w.getCalc().valid);
    EXPECT_DOUBLE_EQ(f.w.getCalc().max, 3e-12);
    Frames g;
    g.w.setQZ134(true);
    // Channels 0 to 31 are flat and the Y profile from 64 on is missing, hence zero. The frame is
    // not valid, yet its time enters the history, unlike that of the empty frame after it.
    g.show(QVector<double>(40, 1e-12), 1.0); // an X profile without a peak, no Y profile
    EXPECT_FALSE(g.w.getCalc().valid);
    g.show(QVector<double>(), 2.0); // nothing at all: an all-zero frame
    EXPECT_EQ(g.historyTimes(), std::vector<double>{1.0});
}

TEST(SpectrogramFrame, InvertingOneAxisTurnsTheRotation)
{
    // An elongated spot turned by about 30 degrees.
    QVector<double> frame(128, 0.0);
    const double a = 30 * M_PI / 180;
    // The pad table ends at the first entry with a negative channel, so the loop stops there
    // instead of using it as an index.
    for (const SpotPad& pad : kSpotPadMap) {
        if (pad.channel < 0)
            break;
        const double dx = pad.column + 0.5 - 6.2, dy = pad.row + 0.5 - 5.7;
        // Turns the offset from the spot's centre into coordinates along its long axis (u) and
        // short axis (v). Dividing by 8 and 1.5 gives sigmas of 2 and about 0.87 pads.
        const double u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
        frame[pad.channel] = 1e-12 * std::exp(-(u * u / 8 + v * v / 1.5));
    }
    double rotation[4] = {};
    for (int k = 0; k < 4; ++k) {
        Frames f;
        // Bit 0 of k inverts X and bit 1 inverts Y, so k = 3 inverts both.
        f.control<QCheckBox>("checkBox_invertX")->setChecked(k & 1);
        f.control<QCheckBox>("checkBox_invertY")->setChecked(k & 2);
        f.show(frame, 1.0);
        ASSERT_TRUE(f.w.getCalc().valid);
        rotation[k] = f.w.getCalc().rotation;
        EXPECT_DOUBLE_EQ(f.overlay->rotation, rotation[k]);
    }
    // Without a clear rotation the sign checks below would pass on zeros.
    EXPECT_GT(std::fabs(rotation[0]), 10);
    EXPECT_DOUBLE_EQ(rotation[1], -rotation[0]); // X only
    EXPECT_DOUBLE_EQ(rotation[2], -rotation[0]); // Y only
    // Two mirrorings make a half turn, which leaves the direction of the long axis as it was.
    EXPECT_DOUBLE_EQ(rotation[3], rotation[0]);  // both
}

TEST(SpectrogramFrame, SimulatedFrames)
{
    VRXSpectrogram w;
    holdTimer(&w);
    std::vector<bool> valid;
    for (int k = 0; k < 10; ++k) {
        // Called by name through Qt's meta-object; the result is false if no such method can be
        // invoked, so a renamed slot fails here.
        ASSERT_TRUE(QMetaObject::invokeMethod(&w, "simulateThreshold"));
        valid.push_back(w.getCalc().valid);
    }
    // One frame in five is valid, the fifth and the tenth. The test itself never ticks.
    EXPECT_EQ(valid, (std::vector<bool>{false, false, false, false, true, false, false, false, false, true}));
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "simulateData"));
    EXPECT_TRUE(w.getCalc().valid);
    EXPECT_DOUBLE_EQ(w.getCalc().integral, 4.0);
}

// The panel on screen with a strip frame, its ellipse and the trend, and
// with a pad frame in colour.
TEST(SpectrogramFrame, RendersAnalysedFrames)
{
    for (bool strips : {true, false}) {
        Frames f;
        // Widened by what the sidebar needs over 350 px, so the plots get the same room whatever
        // the fonts.
        f.w.resize(widthForPlots(f.w, 1130), 637);
        f.w.show();
        QApplication::processEvents();
        f.control<QCheckBox>("checkBox_ellipse")->setChecked(true);
        f.control<QComboBox>("comboBox_color")->setCurrentIndex(strips ? 0 : 1);
        if (strips) {
            f.w.setQZ134(true);
            f.w.SetRegressionOptions(true, kStripOptions, 1);
        }
        // Forty frames from 1.0 to 4.9 s fit into the five seconds the trend shows. The strip beam
        // drifts by 2 strips around 18 in X and by 1 around 12 in Y, so the trend has some shape.
        for (int k = 0; k < 40; ++k) {
            const double t = 1.0 + k * 0.1;
            if (strips)
                f.show(stripFrame(18 + 2 * std::sin(k * 0.2), 2.5, 12 + std::cos(k * 0.2), 4), t);
            else
                f.show(padFrame({{0, 3e-12}, {1, 2e-12}, {6, 2e-12}, {7, 1e-12}, {12, 1e-12}, {32, 1e-12}}), t);
        }
        QApplication::processEvents();
        ASSERT_TRUE(f.w.getCalc().valid);
        // Saved before the colour check, so the picture exists even if that check fails.
        ASSERT_TRUE(f.w.grab().save(screenshotPath(strips ? "spectrogram_strip_frame.png" : "spectrogram_pad_frame.png")));
        // The beam centre is drawn where the statistics put it.
        const QImage canvas = canvasImage(f.image);
        // The overlay's centre is in image cells, the same coordinates as the plot's axes, so it
        // maps straight to a canvas pixel.
        EXPECT_TRUE(near(canvas.pixelColor(canvasPoint(f.image, f.overlay->centreX, f.overlay->centreY)), Qt::blue, 8));
    }
}
