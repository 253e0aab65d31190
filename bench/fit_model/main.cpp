// What one 150 ms refresh costs a page that shows the position fit model:
// the scope's pass over a 256-row window (every position of every row read
// once, as its paint cycle reads them) and a latest-values table of the
// positions, over a full ring of 100,000 Q77 samples. Each fit mode is
// measured beside a reference of the same run: the same fits called directly
// on profiles extracted from the same samples beforehand. Then the same with
// the window scrolled back to the ring's oldest rows.
//
// A second reference takes the profiles out of the source inside the timed
// refresh, as the model must: the two ratios part the cost of reading each
// profile through the data-model interface from the model's own overhead.
//
// Figures are the median over rounds that alternate model and references,
// so that a loaded machine slows all alike.

#include "tools/VRXFitDataModel.h"

#include "framework/Q77BufferedDataModel.h"

#include "fit/SpotAnalysis.h"
#include "models/VRXLatestPlotDataProxyModel.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using Tracebench::Q77BufferedDataModel;
using Tracebench::Q77Data;
using Tracebench::VRXFitDataModel;
using Clock = std::chrono::steady_clock;

namespace {

const int kWindow = 256;

// Beams that wander from sample to sample: a peak in channels 1-32 and one
// in 65-96 (the strip profiles of mode 0 and the planes of mode 1), and the
// pads of mode 2 read the same 128 channels.
Q77Data makeRecord(long k)
{
    Q77Data d{};
    d.timestamp.tv_sec = int32_t(1 + k / 1000);
    d.timestamp.tv_nsec = int32_t((k % 1000) * 1000000);
    d.status = uint32_t(k & 0xFF);
    const double x = 15.5 + 6 * std::sin(0.001 * double(k));
    const double y = 15.5 + 6 * std::cos(0.0013 * double(k));
    for (int i = 0; i < 32; ++i) {
        d.channels[i] = float(1e-9 * std::exp(-(i - x) * (i - x) / 18.0));
        d.channels[64 + i] = float(1e-9 * std::exp(-(i - y) * (i - y) / 18.0));
    }
    for (int i = 32; i < 64; ++i)
        d.channels[i] = float(1e-12 * (i % 3));
    for (int i = 96; i < 128; ++i)
        d.channels[i] = float(1e-12 * (i % 5));
    return d;
}

// One refresh through the model: the scope window and the table.
double refreshModel(const VRXFitDataModel& fit, const PlotKit::VRXLatestPlotDataProxyModel& table, int first)
{
    double sum = 0;
    const int count = fit.positionCount();
    for (int r = first; r < first + kWindow; ++r) {
        sum += fit.doubleData(r, 0);
        for (int c = 1; c <= count; ++c)
            sum += fit.doubleData(r, c);
    }
    for (int r = 0; r < table.rowCount(); ++r)
        sum += table.data(table.index(r, 1)).toString().size();
    return sum;
}

// The rows one refresh reads: the scope's window, then the newest row for
// the table.
template <class F>
void forEachRefreshRow(const Q77BufferedDataModel& source, int first, F f)
{
    for (int r = first; r < first + kWindow; ++r)
        f(r);
    f(source.rowCount() - 1);
}

// The source columns position column c of a mode fits: first and count.
std::pair<int, int> profileOf(int mode, int count, int c)
{
    if (mode == 0)
        return {(c - 1) * (128 / count) + 1, 128 / count};
    if (mode == 1)
        return {64 * c - 63, 32};
    return {1, 128};
}

void readProfile(const Q77BufferedDataModel& source, int row, std::pair<int, int> columns, std::vector<double>* v)
{
    v->resize(size_t(columns.second));
    for (int i = 0; i < columns.second; ++i)
        (*v)[size_t(i)] = source.doubleData(row, columns.first + i);
}

// The profiles a refresh fits, taken out of the model before the clock runs:
// one per position cell of the window, and one per table row.
struct Extracted
{
    std::vector<std::vector<double>> profiles;
    std::vector<double> times;
};

Extracted extract(const Q77BufferedDataModel& source, int mode, int count, int first)
{
    Extracted e;
    forEachRefreshRow(source, first, [&](int row) {
        e.times.push_back(source.doubleData(row, 0));
        for (int c = 1; c <= count; ++c) {
            e.profiles.emplace_back();
            readProfile(source, row, profileOf(mode, count, c), &e.profiles.back());
        }
    });
    return e;
}

// One fit, called directly, as the model does it for one position cell.
double fitOne(std::vector<double>& v, int mode, const PlotKit::RegressionSettings<double>& settings)
{
    const int n = int(v.size());
    if (mode == 2) {
        PlotKit::SpotAnalysis spot(v.data(), n, true);
        const int layout = 1;
        double grid[144];
        spot.Compute(&layout, 0.0, grid);
        return spot.XPositionMm(false);
    }
    PlotKit::GaussianProfile<double> profile(v.data(), n, 1, -1, -1, -1);
    PlotKit::GaussianRegression<double> fit{&profile, 0, n - 1, settings, settings.window, n, 0};
    return fit.Fit() == PlotKit::FitSuccess ? (profile.mean - (n - 1) / 2.0) * 2.0 : 0.0;
}

// The same fits, called directly on the extracted profiles.
double refreshDirect(Extracted& e, int mode, const PlotKit::RegressionSettings<double>& settings)
{
    double sum = 0;
    for (double t : e.times)
        sum += t;
    for (std::vector<double>& v : e.profiles)
        sum += fitOne(v, mode, settings);
    return sum;
}

// The same fits, each on a profile read out of the source just before it,
// into one reused array.
double refreshExtracting(const Q77BufferedDataModel& source, int mode, int count, int first,
                         const PlotKit::RegressionSettings<double>& settings)
{
    double sum = 0;
    std::vector<double> v;
    forEachRefreshRow(source, first, [&](int row) {
        sum += source.doubleData(row, 0);
        for (int c = 1; c <= count; ++c) {
            readProfile(source, row, profileOf(mode, count, c), &v);
            sum += fitOne(v, mode, settings);
        }
    });
    return sum;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double timeOnce(F f, volatile double* sink)
{
    const auto start = Clock::now();
    *sink = *sink + f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;

    Q77BufferedDataModel source;
    source.setAutoUpdate(false);
    for (long k = 0; k < PlotKit::VRXAbstractDeviceDataModel::maxBufferSize; ++k)
        source.AddData(makeRecord(k));
    source.SyncRows();
    const int rows = source.rowCount() - 1;
    std::printf("source: Q77 model, %d samples of 128 channels; window %d rows; %d rounds\n", rows, kWindow,
                rounds);
    std::printf("%-36s %11s %11s %7s %11s %7s %10s\n", "refresh", "model (us)", "fits (us)", "ratio",
                "+read (us)", "ratio", "of 150 ms");

    struct Mode
    {
        const char* name;
        int mode;
        int count;
    };
    const Mode modes[] = {{"mode 0, 2 x 64 strips", 0, 2},
                          {"mode 1, 2 x 32 strips", 1, 2},
                          {"mode 2, 120 pads", 2, 2}};
    volatile double sink = 0;
    for (const Mode& m : modes) {
        VRXFitDataModel fit(m.count);
        fit.setSourceModel(&source);
        fit.SetFitMode(m.mode);
        fit.on_checkBox_threshold_toggled(true);
        PlotKit::VRXLatestPlotDataProxyModel table;
        table.setSourceModel(&fit);
        const struct
        {
            const char* where;
            int first;
        } windows[] = {{"newest", rows - kWindow + 1}, {"scrolled back", 1}};
        for (const auto& w : windows) {
            Extracted e = extract(source, m.mode, m.count, w.first);
            const PlotKit::RegressionSettings<double> settings = fit.regressionSettings();
            std::vector<double> model, direct, reading, ratio, readingRatio;
            for (int i = 0; i < rounds; ++i) {
                const double a = timeOnce([&] { return refreshModel(fit, table, w.first); }, &sink);
                const double b = timeOnce([&] { return refreshDirect(e, m.mode, settings); }, &sink);
                const double c = timeOnce(
                    [&] { return refreshExtracting(source, m.mode, m.count, w.first, settings); }, &sink);
                model.push_back(a);
                direct.push_back(b);
                reading.push_back(c);
                ratio.push_back(a / b);
                readingRatio.push_back(a / c);
            }
            char label[80];
            std::snprintf(label, sizeof label, "%s, %s", m.name, w.where);
            const double a = median(model);
            std::printf("%-36s %11.1f %11.1f %6.2fx %11.1f %6.2fx %9.2f%%\n", label, a, median(direct),
                        median(ratio), median(reading), median(readingRatio), 100.0 * a / 150000.0);
        }
    }
    return 0;
}
