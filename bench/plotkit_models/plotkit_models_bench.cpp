// Measures what a device page costs on the GUI thread: a 128-channel device
// model holding its full 100,000 rows, chained through the averaging and
// zeroing proxies, refreshed as the page's 150 ms timer does (samples are
// collected quietly, then announced in one step) and read back the way a
// strip chart and a table view read it.

#include "models/VRXAbstractDeviceDataModel.h"
#include "models/VRXAveragingProxyModel.h"
#include "models/VRXZeroingProxyModel.h"

#include "../common/BareDeviceModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kChannels = 128;
// Taken from the model class, so the fill loops below reach exactly a full ring if the limit
// changes.
const int kCapacity = PlotKit::VRXAbstractDeviceDataModel::maxBufferSize;
using BenchDeviceModel = BenchCommon::BareDeviceModel<kChannels>;

// Keeps every timing of one kind in milliseconds. With no timings, mean and maximum are both 0.
struct Stats
{
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double mean() const
    {
        double s = 0;
        for (double v : ms)
            s += v;
        return ms.empty() ? 0 : s / ms.size();
    }
    // On an empty vector max_element returns the end iterator, which must not be dereferenced.
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

double elapsedMs(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The high-water mark of resident memory, in KiB on Linux. It never falls, so a later reading also
// covers memory that has since been freed.
long maxRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::printf("plotkit models: %d channels, %d rows, averaging depth 8, zeroed\n", kChannels, kCapacity);
    std::printf("peak RSS at start: %ld KiB\n", maxRssKiB());

    // Declared before the proxies, so it is destroyed after them and they never outlive their
    // source.
    BenchDeviceModel model;
    PlotKit::VRXAveragingProxyModel averaging;
    PlotKit::VRXZeroingProxyModel zeroing;
    // Reads from the zeroing proxy pass through the averaging proxy to the model, and
    // announcements travel the other way.
    averaging.setSourceModel(&model);
    zeroing.setSourceModel(&averaging);

    std::vector<float> sample(kChannels);
    double time = 0.0;
    // Advances time by 1 ms and overwrites the one shared buffer: channel c holds a sine of
    // angular frequency c + 1 and amplitude 1e-6. The returned pointer shows the new values after
    // the next call.
    auto nextSample = [&]() {
        time += 0.001;
        for (int c = 0; c < kChannels; ++c)
            sample[size_t(c)] = float(std::sin(time * (c + 1)) * 1e-6);
        return sample.data();
    };

    // Fill quietly, as a page with auto update off does between refreshes.
    model.setAutoUpdate(false);
    QElapsedTimer t;
    t.start();
    // The time per row includes making the sample, one sine per channel.
    for (int i = 0; i < kCapacity; ++i)
        model.AddData(time, nextSample());
    const double fillMs = elapsedMs(t);
    t.restart();
    // Announces all the collected rows in one step, timed apart from adding them.
    model.SyncRows();
    const double firstSyncMs = elapsedMs(t);
    t.restart();
    averaging.setAveraging(8);
    const double depthMs = elapsedMs(t);
    t.restart();
    // Going to 4 first makes the return to 8 a real change of depth. That is two recomputations,
    // hence the division by 2.
    averaging.setAveraging(4);
    averaging.setAveraging(8);
    const double againMs = elapsedMs(t) / 2;
    // Done outside the timed spans and before the refresh loop, so the reads there go through a
    // proxy that has been zeroed.
    zeroing.zeroNow();
    // For example, 200 ms for 100,000 rows is 200 x 1000 / 100000 = 2 us per row.
    std::printf("quiet add: %.3f us per row (%d rows)\n", fillMs * 1000.0 / kCapacity, kCapacity);
    std::printf("first announce of %d rows through both proxies: %.1f ms\n", kCapacity, firstSyncMs);
    std::printf("setAveraging (recompute %d x %d): %.1f ms the first time (its buffers new), %.1f ms again\n",
                kChannels, kCapacity, depthMs, againMs);

    // Steady state: per refresh, k new samples arrive, then one announce,
    // then a strip chart reads 256 points of every channel and a table view
    // formats 30 visible rows.
    for (int perRefresh : {150, 1500}) {
        // New for each rate, so the two printed lines do not mix. At 1 ms per sample, 150 samples
        // fill one 150 ms tick; 1500 stand for ten times that rate.
        Stats announce, plot, table, total;
        const int refreshes = 40;
        for (int r = 0; r < refreshes; ++r) {
            // The samples are added before the clock starts, so the total covers the announcement
            // and the two reads only.
            for (int i = 0; i < perRefresh; ++i)
                model.AddData(time, nextSample());
            QElapsedTimer whole;
            whole.start();
            t.restart();
            model.SyncRows();
            announce.add(elapsedMs(t));

            t.restart();
            // Read after the announcement, so the window ends at the newest row.
            const int rows = zeroing.rowCount();
            double sink = 0.0;
            // Column 0 is the time and channels start at column 1. The lower bound of 1 keeps row
            // 0 out of the samples. Each point takes two reads, so a full window makes 256 x 128 x
            // 2 = 65,536 calls.
            for (int c = 1; c <= kChannels; ++c)
                for (int row = std::max(1, rows - 256); row < rows; ++row)
                    sink += zeroing.doubleData(row, 0) + zeroing.doubleData(row, c);
            plot.add(elapsedMs(t));

            t.restart();
            // 30 rows of 129 columns make 3,870 values turned into text per refresh.
            int chars = 0;
            for (int row = rows - 30; row < rows; ++row)
                for (int c = 0; c <= kChannels; ++c)
                    chars += zeroing.data(zeroing.index(row, c)).toString().size();
            table.add(elapsedMs(t));
            total.add(elapsedMs(whole));
            // Makes the output depend on both sums, so the compiler cannot remove the loops that
            // were timed.
            if (sink == 42.0 && chars == 0)
                std::printf(" ");
        }
        std::printf("refresh with %4d new rows: announce %.2f ms (max %.2f), plot read %.2f ms, "
                    "table read %.2f ms, total %.2f ms (max %.2f) of a 150 ms tick\n",
                    perRefresh, announce.mean(), announce.max(), plot.mean(), table.mean(),
                    total.mean(), total.max());
    }

    // Auto update on: every sample is announced at once (remove oldest, insert newest).
    model.setAutoUpdate(true);
    // The ring is already full here, so each of these additions also drops a row.
    const int announced = 20000;
    t.restart();
    for (int i = 0; i < announced; ++i)
        model.AddData(time, nextSample());
    std::printf("announced add (full ring, remove + insert through both proxies): %.2f us per row\n",
                elapsedMs(t) * 1000.0 / announced);

    // Channels whose samples are not numbers cost what finite ones cost:
    // each new sample on a full ring, averaged 8 deep, announced at once.
    {
        std::printf("announced add with channels that are not numbers (full ring, averaging 8 set before the\n"
                    "first announce):\n");
        // Set by the case with 0 such channels, which must therefore stay first in the list: the
        // other cases divide by it.
        double finiteUs = 0;
        for (int nanChannels : {0, 1, kChannels}) {
            // Every case gets its own model and proxy, so no running averages carry over from the
            // case before.
            auto ring = std::make_unique<BenchDeviceModel>();
            PlotKit::VRXAveragingProxyModel averaged;
            averaged.setSourceModel(ring.get());
            ring->setAutoUpdate(false);
            double at = 0.0;
            std::vector<float> values(kChannels);
            // The first nanChannels channels get a value that is not a number, the rest the same
            // sines as above.
            auto next = [&]() {
                at += 0.001;
                for (int c = 0; c < kChannels; ++c)
                    values[size_t(c)] = c < nanChannels ? std::nanf("") : float(std::sin(at * (c + 1)) * 1e-6);
                return values.data();
            };
            for (int i = 0; i < kCapacity; ++i)
                ring->AddData(at, next());
            // Set before anything is announced, so the first announcement already runs at depth 8.
            // In the main run above the depth was set after it.
            averaged.setAveraging(8);
            t.restart();
            ring->SyncRows();
            const double firstMs = elapsedMs(t);
            // Switched on only after the rows are announced, so the loop below times single
            // announcements on a full ring.
            ring->setAutoUpdate(true);
            const int added = 2000;
            t.restart();
            for (int i = 0; i < added; ++i)
                ring->AddData(at, next());
            // For example, 50 ms for 2000 samples is 25 us each; a case at 30 us would then print
            // as 1.20 x.
            const double us = elapsedMs(t) * 1000.0 / added;
            if (nanChannels == 0) {
                finiteUs = us;
                std::printf("  every channel finite:         %8.2f us per sample   (first announce %.1f ms)\n", us,
                            firstMs);
            } else {
                std::printf("  %3d channel(s) not a number:  %8.2f us per sample   %.2f x the finite case "
                            "(first announce %.1f ms)\n",
                            nanChannels, us, us / finiteUs, firstMs);
            }
        }
    }

    // The caller owns the returned series. Being declared after the proxies, it is freed before
    // the zeroing proxy it came from.
    std::unique_ptr<QwtSeriesData<QPointF>> series(zeroing.seriesData(1, 1, -1));
    t.restart();
    const QRectF r = series->boundingRect();
    std::printf("bounding rectangle of one %zu-point series: %.2f ms (height %.3g)\n", series->size(),
                elapsedMs(t), r.height());

    // As a high-water mark, this includes the separate rings of the cases above, although they are
    // gone by now.
    std::printf("peak RSS: %ld KiB\n", maxRssKiB());
    return 0;
}
