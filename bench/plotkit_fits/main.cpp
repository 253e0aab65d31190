// Fits per second of the profile fits and of the spot moments, each next to
// a reference pass over the same data measured in the same run (one
// logarithm per sample: the least any fit on the logarithm must do), and the
// spectrogram panel's cost per displayed frame next to a bare Qwt
// spectrogram plot drawing the same image.

#include "fit/ProfileFits.h"
#include "fit/SpotAnalysis.h"
#include "plots/VRXSpectrogram.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QVBoxLayout>
#include <qwt_color_map.h>
#include <qwt_matrix_raster_data.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_widget.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

using namespace PlotKit;

namespace {

// The work bodies handed to rate() store their result here. A volatile write must take place, so
// the compiler cannot drop the computation that feeds it.
volatile double sink;

// Shortest wall time of one measurement. rate() looks at the clock only after a whole pass over
// the inputs, so slow work runs past it.
const double kMinSeconds = 0.3;

// Calls per second of work(i), i running over the prepared inputs.
double rate(const std::function<void(int)>& work, int inputs)
{
    using Clock = std::chrono::steady_clock;
    long long calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    // The body runs before the test, so at least one full pass is counted. Reading the clock once
    // per pass instead of once per call spreads its cost over all inputs, which matters for the
    // fastest fits.
    do {
        for (int i = 0; i < inputs; ++i)
            work(i);
        calls += inputs;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < kMinSeconds);
    // For example, 64 inputs passed over 1000 times in 0.32 s give 64000 / 0.32 = 200000 calls per
    // second.
    return calls / elapsed;
}

// CPU time used by the whole process so far, all threads together. Only the difference of two
// readings is of use; time spent asleep or waiting does not count, unlike with the steady clock in
// rate().
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Makes count Gaussian profiles of n samples, peak 1e-12 with noise of 1e-14. The fixed seed
// repeats the same profiles for the same n, so the float and double runs fit the same data.
std::vector<std::vector<double>> noisyProfiles(int n, int count)
{
    std::mt19937 rng(42);
    // Centres stay in the middle 40 % of the channels: 9.6 to 22.4 for n = 32, with widths from
    // 1.5 to 2.67. The width range needs its upper end at or above 1.5, so n must be at least 18.
    std::uniform_real_distribution<double> where(n * 0.3, n * 0.7), width(1.5, n / 12.0);
    std::normal_distribution<double> noise(0, 1e-14);
    std::vector<std::vector<double>> out;
    for (int k = 0; k < count; ++k) {
        const double mu = where(rng), s = width(rng);
        std::vector<double> v(static_cast<size_t>(n));
        // Far from the centre the Gaussian falls below the noise, so samples there can be
        // negative. The logarithms taken over this data have to allow for that.
        for (int i = 0; i < n; ++i)
            v[size_t(i)] = 1e-12 * std::exp(-0.5 * (i - mu) * (i - mu) / (s * s)) + noise(rng);
        out.push_back(v);
    }
    return out;
}

// Times each fit on n-channel profiles of type T. The samples are drawn in double and then
// converted to T.
template <typename T>
void profileFigures(int n)
{
    const int inputs = 64;
    std::vector<std::vector<T>> data;
    for (const std::vector<double>& v : noisyProfiles(n, inputs))
        data.emplace_back(v.begin(), v.end());
    const char* type = sizeof(T) == sizeof(float) ? "float " : "double";

    // Samples at or below zero are replaced by 1e-20 before the logarithm, which keeps the sum
    // finite. Every fit in the table below is divided by this one rate.
    const double reference = rate([&](int i) {
        T s = 0;
        for (T v : data[size_t(i)])
            s += std::log(v > 0 ? v : T(1e-20));
        sink = s;
    }, inputs);

    // The closures hold references to data and n, so they may run only while this function is
    // active.
    struct Fit { const char* name; std::function<void(int)> run; };
    // Each run builds its own profile over the shared samples, so no result carries over from one
    // call to the next, and the cost of construction is part of the rate.
    const Fit fits[] = {
        {"regression", [&](int i) {
             GaussianProfile<T> p(data[size_t(i)].data(), n, 0, -1, -1, -1);
             GaussianRegression<T> r{&p, 0, 0, {T(0.1), n, T(1e-15), T(1e-14), 2}, n, n, 0};
             sink = r.Fit() + p.mean;
         }},
        {"threshold CoG", [&](int i) {
             GaussianProfile<T> p(data[size_t(i)].data(), n, 0, -1, -1, -1);
             ThresholdCoG<T> c{&p, 0, 0, T(0.15), 0, T(0), n};
             sink = c.Compute() + p.mean;
         }},
        {"window CoG", [&](int i) {
             GaussianProfile<T> p(data[size_t(i)].data(), n, 0, -1, -1, -1);
             WindowCoG<T> c{&p, 0, 0, 5, n};
             sink = c.Compute() + p.mean;
         }},
        {"Gaussabola", [&](int i) {
             GaussianProfile<T> p(data[size_t(i)].data(), n, 0, -1, -1, -1);
             GaussabolaFit<T> g{&p, 0, 0, T(1e-15)};
             sink = g.Compute() + p.mean;
         }},
        {"regression + background + residual", [&](int i) {
             // All three steps work on the same profile object in this order, so the figure is for
             // the whole chain. The result of Fit() is not consulted: the later steps are timed
             // for every input.
             GaussianProfile<T> p(data[size_t(i)].data(), n, 0, -1, -1, -1);
             GaussianRegression<T> r{&p, 0, 0, {T(0.1), n, T(1e-15), T(1e-14), 2}, n, n, 0};
             r.Fit();
             BackgroundEstimate<T> b{&p, 3, 0, 0, 0, 0, 0, 1, 0, 0};
             b.Compute();
             FitResidual<T> res{&p, 0, 0, 5, n, 0};
             res.Compute();
             sink = b.significance + res.residual;
         }},
    };
    for (const Fit& f : fits) {
        // A ratio of 0.5 means the fit takes twice as long as one logarithm per sample.
        const double r = rate(f.run, inputs);
        std::printf("  %s %3d channels  %-36s %10.0f fits/s   reference %10.0f/s   ratio %.2f\n", type, n, f.name,
                    r, reference, r / reference);
    }
}

void spotFigures()
{
    const int inputs = 64;
    std::mt19937 rng(7);
    // Spot centres keep at least three pads away from each edge of the 12 x 12 grid.
    std::uniform_real_distribution<double> where(3, 9);
    std::vector<std::vector<double>> frames;
    for (int k = 0; k < inputs; ++k) {
        const double cx = where(rng), cy = where(rng);
        // Channels that no pad maps to keep the value 0.
        std::vector<double> v(kSpotChannels, 0.0);
        for (const SpotPad& pad : kSpotPadMap) {
            // A negative channel ends the pad list; entries after it are not read.
            if (pad.channel < 0)
                break;
            // Adding 0.5 measures from the middle of the pad: column 4 covers 4 to 5, so a spot at
            // cx = 4.5 gives dx = 0.
            const double dx = pad.column + 0.5 - cx, dy = pad.row + 0.5 - cy;
            // The dx * dy term tilts the ellipse, so its axes do not line up with the grid and
            // there is a rotation to find. It is small enough that the exponent never turns
            // positive, and the peak stays at 1e-12.
            v[size_t(pad.channel)] = 1e-12 * std::exp(-(dx * dx / 4 + dy * dy / 2 + dx * dy / 6));
        }
        frames.push_back(v);
    }
    const double reference = rate([&](int i) {
        double s = 0;
        for (double v : frames[size_t(i)])
            s += std::log(v > 0 ? v : 1e-20);
        sink = s;
    }, inputs);
    // Room for 12 x 12 = 144 values, reused by every call.
    double grid[144];
    const int layout = 1;
    const double r = rate([&](int i) {
        SpotAnalysis s(frames[size_t(i)].data(), kSpotChannels, true);
        s.Compute(&layout, 0, grid);
        sink = s.rotation;
    }, inputs);
    std::printf("  double 12 x 12 spot moments (copy, map, moments)   %10.0f fits/s   reference %10.0f/s   ratio %.2f\n",
                r, reference, r / reference);
}

// The 128 channel values of strip frame k: the X profile on channels 0 to
// 31, the Y profile on 64 to 95.
QVector<double> deviceFrame(int k)
{
    // Channels 32 to 63 and 96 to 127 stay zero.
    QVector<double> frame(128, 0.0);
    // The spot moves with k, X between 12 and 18 and Y between 14 and 18, and comes round after
    // about 63 frames, so successive frames differ and the peak keeps clear of the ends.
    const double cx = 15 + 3 * std::sin(k * 0.1), cy = 16 + 2 * std::cos(k * 0.1);
    for (int i = 0; i < 32; ++i) {
        frame[i] = 1e-12 * std::exp(-0.5 * (i - cx) * (i - cx) / 9);
        frame[64 + i] = 1e-12 * std::exp(-0.5 * (i - cy) * (i - cy) / 6);
    }
    return frame;
}

// One 32 x 32 strip frame: both profile fits, the image built from them.
QVector<double> stripFrame(int k, double* maximum)
{
    const QVector<double> frame = deviceFrame(k);
    std::vector<double> x(frame.begin(), frame.begin() + 32), y(frame.begin() + 64, frame.begin() + 96);
    // A fit that does not report success leaves mean 0 and sigma 1 for its axis. The image can
    // then still be computed without dividing by zero.
    double mean[2] = {0, 0}, sigma[2] = {1, 1};
    std::vector<double>* profiles[2] = {&x, &y};
    for (int a = 0; a < 2; ++a) {
        GaussianProfile<double> p(profiles[a]->data(), 32, 0, -1, -1, -1);
        GaussianRegression<double> r{&p, 0, 0, {0.1, 32, 1e-15, 1e-14, 2}, 32, 32, 0};
        if (r.Fit() == FitSuccess) {
            mean[a] = p.mean;
            sigma[a] = p.sigma;
        }
    }
    QVector<double> image(32 * 32);
    double sum = 0, top = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            // Index 1 is the Y profile and goes with row i, index 0 is the X profile and goes with
            // column j. The image is stored row by row, as display() hands it on with 32 columns.
            const double g = std::exp(-((i - mean[1]) * (i - mean[1]) / (2 * sigma[1] * sigma[1])
                                        + (j - mean[0]) * (j - mean[0]) / (2 * sigma[0] * sigma[0])));
            image[i * 32 + j] = g;
            sum += g;
            top = std::max(top, g);
        }
    *maximum = top / sum;
    // Scales the image to a sum of 1. The maximum was divided by the same sum, so it remains the
    // peak of the returned image: sigmas of 3 and 2.45 give a sum near 46 and a peak near 0.022.
    for (double& v : image)
        v /= sum;
    return image;
}

// Borrowed pointers; the struct deletes nothing. An attached item belongs to its plot, and the
// raster belongs to the spectrogram item it was set on.
struct ImageTarget
{
    QwtPlot* plot = nullptr;
    QwtPlotSpectrogram* item = nullptr;
    QwtMatrixRasterData* raster = nullptr;
};

// Shows one frame: the image, the intensity range and its colour bar, a replot.
void display(const ImageTarget& t, const QVector<double>& image, double maximum, bool colourBar)
{
    t.raster->setValueMatrix(image, 32);
    // The peak changes from frame to frame, so the colour range has to follow it; otherwise the
    // new image would be coloured on the previous frame's scale.
    t.raster->setInterval(Qt::ZAxis, QwtInterval(0, maximum));
    if (colourBar) {
        // The scale widget takes ownership of the colour map and deletes the one before, so each
        // call needs a new object.
        t.plot->axisWidget(QwtPlot::yRight)->setColorMap(QwtInterval(0, maximum),
                                                         new QwtLinearColorMap(Qt::black, Qt::white));
        t.plot->setAxisScale(QwtPlot::yRight, 0, maximum);
    }
    t.plot->replot();
}

// Mean CPU milliseconds per frame. Making the frame and fitting it are inside the measured span,
// because the panel does its own fits inside panelFrameMs(). 0.5 s over 200 frames gives 2.5 ms.
double frameMs(const ImageTarget& t, bool colourBar, int frames)
{
    const double start = cpuSeconds();
    for (int k = 0; k < frames; ++k) {
        double maximum = 0;
        const QVector<double> image = stripFrame(k, &maximum);
        display(t, image, maximum, colourBar);
        // Runs pending events inside the measured span, so painting they cause is counted.
        QApplication::processEvents();
    }
    return (cpuSeconds() - start) * 1000.0 / frames;
}

// The panel's own path: each frame arrives through setData just after the
// refresh period ticked, so that every one is analysed and displayed.
double panelFrameMs(VRXSpectrogram& panel, QTimer* refresh, int frames, int first)
{
    const double start = cpuSeconds();
    // Starting at first lets the warm-up and the measured run form one sequence, 1 to 20 and then
    // 21 to 220, so the times given to setData keep rising.
    for (int k = first; k < first + frames; ++k) {
        // Emits the timer's signal at once, so whatever is connected directly has run before
        // setData is called.
        QMetaObject::invokeMethod(refresh, "timeout", Qt::DirectConnection);
        panel.setData(deviceFrame(k), k * 0.1);
        QApplication::processEvents();
    }
    return (cpuSeconds() - start) * 1000.0 / frames;
}

void spectrogramFigures()
{
    VRXSpectrogram panel;
    panel.sidebarEnabled(true);
    panel.setQZ134(true);
    panel.resize(1130, 637);
    panel.show();
    QApplication::processEvents();
    ImageTarget onPanel;
    // Found by object name, so renaming the plot inside the panel breaks this lookup.
    onPanel.plot = panel.findChild<QwtPlot*>("imagePlot");
    for (QwtPlotItem* i : onPanel.plot->itemList())
        if (auto* s = dynamic_cast<QwtPlotSpectrogram*>(i))
            onPanel.item = s;
    onPanel.raster = dynamic_cast<QwtMatrixRasterData*>(onPanel.item->data());

    // The same image in a bare plot of the same canvas size.
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    auto* plot = new QwtPlot(&holder);
    layout->addWidget(plot);
    ImageTarget bare{plot, new QwtPlotSpectrogram, new QwtMatrixRasterData};
    // The excluded upper end divides 0 to 32 into 32 cells of width 1: 31.9 lies in the last
    // column and 32 lies outside.
    bare.raster->setInterval(Qt::XAxis, QwtInterval(0, 32, QwtInterval::ExcludeMaximum));
    bare.raster->setInterval(Qt::YAxis, QwtInterval(0, 32, QwtInterval::ExcludeMaximum));
    bare.item->setData(bare.raster);
    bare.item->setColorMap(new QwtLinearColorMap(Qt::black, Qt::white));
    bare.item->attach(plot);
    // With immediate painting, replot() draws at once instead of scheduling an update that could
    // merge with others, so each frame is really drawn.
    qobject_cast<QwtPlotCanvas*>(plot->canvas())->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
    holder.resize(onPanel.plot->size());
    holder.show();
    QApplication::processEvents();

    const int frames = 200;
    // Only direct children are searched, which leaves out timers owned by widgets further down. It
    // is stopped so that ticks come only from panelFrameMs().
    QTimer* refresh = panel.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    refresh->stop();
    // The same fit options as in stripFrame(), so that both sides do the same regression.
    panel.SetRegressionOptions(true, {0.1, 32, 1e-15, 1e-14, 2}, 1);
    panelFrameMs(panel, refresh, 20, 1); // warm up
    const double panelMs = panelFrameMs(panel, refresh, frames, 21);
    const double bareMs = frameMs(bare, false, frames);
    std::printf("  spectrogram, 32 x 32 strip frames (two 32-channel fits, image, colour bar, replot of a %dx%d plot;\n"
                "  the panel through its setData with sidebar and trend, the bare plot with the same fits done here)\n",
                onPanel.plot->width(), onPanel.plot->height());
    // Ten frames a second of a core's 1000 ms.
    auto share = [](double ms) { return ms * 10 / 1000 * 100; };
    // At this frame rate the percentage equals the milliseconds in number: 2.5 ms x 10 / 1000 x
    // 100 = 2.5 %.
    std::printf("  panel  %.3f ms CPU per displayed frame -> %.2f %% of one core at 10 frames/s\n", panelMs,
                share(panelMs));
    std::printf("  bare Qwt spectrogram, same frames and size: %.3f ms -> %.2f %%   ratio panel/bare %.2f\n", bareMs,
                share(bareMs), panelMs / bareMs);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which picks the platform plugin when constructed.
    // A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("profile fits (a fresh profile per fit, as the overlays make them; 1 %% noise)\n");
    for (int n : {32, 64, 128})
        profileFigures<float>(n);
    for (int n : {32, 64, 128})
        profileFigures<double>(n);
    spotFigures();
    spectrogramFigures();
    return 0;
}
