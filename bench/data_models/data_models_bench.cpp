// What the device data models cost where pages use them, each figure beside
// a reference measured in the same run:
// 1. the Q77 model fed 1,000 records a second through its queued signal,
//    ring full, announced and drawn by a scope panel every 150 ms: the GUI
//    thread's share of a core, against the bare 128-channel model of the
//    plotkit model benchmark fed the same records the same way;
// 2. AddData of one record into a full ring (auto update off, as the pages
//    run), against boost::circular_buffer::push_back of the same record,
//    with the allocations each makes;
// 3. the data CSV of 100,000 samples of 128 channels, against a bare
//    snprintf loop writing the same numbers.

#include "framework/Q77BufferedDataModel.h"
#include "framework/V17BufferedDataModel.h"

#include "plots/VRXScope.h"
#include "plots/VRXScopePlotView.h"

#include "../common/BareDeviceModel.h"
#include "../common/CountedAllocations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>

#include <boost/circular_buffer.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

using Tracebench::Q77BufferedDataModel;
using Tracebench::Q77Data;
using Clock = std::chrono::steady_clock;

// Times the Q77 data model in three separate parts, each against a plainer way of doing the same
// work. For streaming, a second thread emits records through this class's signal, and a queued
// connection hands them to the model in the GUI thread, where a timer announces the rows and
// repaints. The other two parts call the model directly from main, without a feeder. All of them
// start from a full ring and use records made by makeRecord, so both sides of a ratio handle like
// data.
class Feeder : public QObject
{
    Q_OBJECT
signals:
    void DataAdded(const Q77Data& sample);
};

namespace {

// Record k is stamped k milliseconds after second 1: k = 1234 gives 2 s and 234,000,000 ns. Equal
// k gives equal records, so both models get the same input.
Q77Data makeRecord(long k)
{
    Q77Data d{};
    d.timestamp.tv_sec = int32_t(1 + k / 1000);
    d.timestamp.tv_nsec = int32_t((k % 1000) * 1000000);
    d.status = uint32_t(k & 0xFF);
    // Amplitude grows with the channel number and the frequency repeats every seven channels, so
    // the curves differ in height and pace.
    for (int c = 0; c < 128; ++c)
        d.channels[c] = float(1e-9 * (c + 1) * std::sin(0.001 * double(k) * (1 + c % 7)));
    return d;
}

// Counts the calling thread alone, which keeps the cost of making records in the feeding thread
// out of the GUI thread's share.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Feeds `model` at 1 kHz for `runSeconds` through a queued signal while a
// 150 ms timer announces the new rows and repaints the scope's canvas.
// Returns the GUI thread's share of one core.
template <class Model, class Connect>
double guiShare(Model& model, Connect connectFeeder, double runSeconds, int* paints)
{
    PlotKit::VRXScope scope;
    scope.resize(1000, 600);
    scope.setModel(&model);
    scope.show();
    QApplication::processEvents();
    // The canvas alone is repainted; if none is found, the whole scope is.
    QWidget* canvas = scope.findChild<QwtPlotCanvas*>();
    if (!canvas)
        canvas = &scope;

    Feeder feeder;
    connectFeeder(feeder);
    QTimer refresh;
    refresh.setInterval(150);
    *paints = 0;
    // The models run with auto update off, so new rows reach the scope only here. SyncRows must
    // come before the repaint, or the drawing would lag one period. repaint() draws at once, where
    // update() could merge several requests into one, so each count is a drawing asked for and
    // done.
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        model.SyncRows();
        canvas->repaint();
        ++*paints;
    });

    std::atomic<bool> stop{false};
    std::thread library([&] {
        // The first streamed record is stamped 201 s, while the records of the fill start at 1 s.
        long k = 200000;
        auto next = Clock::now();
        while (!stop.load()) {
            // The deadline advances by a fixed step instead of being taken from the present time,
            // so delays do not add up: a thread that wakes 5 ms late sends the missed records
            // without sleeping and is back at 1 kHz.
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
            emit feeder.DataAdded(makeRecord(k++));
        }
    });
    const auto start = Clock::now();
    const double cpu0 = threadCpuSeconds();
    refresh.start();
    while (seconds(start) < runSeconds)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Taken before the feeder is stopped, so joining and draining do not count. 0.6 s of processor
    // time in 6 s gives 0.10, printed as 10 %.
    const double share = (threadCpuSeconds() - cpu0) / seconds(start);
    stop = true;
    // The thread uses feeder and stop by reference, so it must end before they go out of scope.
    // Records still queued are delivered after it.
    library.join();
    QApplication::processEvents();
    return share;
}

// Leaves auto update off for the caller. Exactly maxBufferSize records fill the ring without
// overwriting any, and one SyncRows then announces them together.
template <class Model>
void fillQuietly(Model& model)
{
    model.setAutoUpdate(false);
    for (long k = 0; k < PlotKit::VRXAbstractDeviceDataModel::maxBufferSize; ++k)
        model.AddData(makeRecord(k));
    model.SyncRows();
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is made, which picks the platform then. A platform
    // chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Seconds for each of the two streaming runs; text that is not a number reads as 0.
    const double runSeconds = argc > 1 ? std::atof(argv[1]) : 6.0;

    // 1. Streaming beside a scope.
    {
        using Bare = BenchCommon::BareDeviceModel<128>;
        Bare bare;
        bare.setAutoUpdate(false);
        for (long k = 0; k < Bare::kCapacity; ++k) {
            const Q77Data d = makeRecord(k);
            bare.AddData(d.timestamp.tv_sec + d.timestamp.tv_nsec * 1e-9, d.channels);
        }
        bare.SyncRows();
        int barePaints = 0;
        const double bareShare = guiShare(
            bare,
            [&](Feeder& f) {
                // Naming bare as the context object makes the lambda run in its thread, so the
                // ring is not touched by the feeding thread.
                QObject::connect(
                    &f, &Feeder::DataAdded, &bare,
                    [&bare](const Q77Data& d) { bare.AddData(d.timestamp.tv_sec + d.timestamp.tv_nsec * 1e-9, d.channels); },
                    Qt::QueuedConnection);
            },
            runSeconds, &barePaints);

        Q77BufferedDataModel q77;
        fillQuietly(q77);
        int q77Paints = 0;
        const double q77Share = guiShare(
            q77,
            [&](Feeder& f) {
                QObject::connect(&f, &Feeder::DataAdded, &q77, &Q77BufferedDataModel::AddData, Qt::QueuedConnection);
            },
            runSeconds, &q77Paints);
        std::printf("1 kHz Q77 records, full ring, SyncRows + scope repaint every 150 ms (%.0f s each):\n", runSeconds);
        std::printf("  GUI thread: Q77 model %.2f %% of a core (%d repaints), bare model %.2f %% (%d repaints): "
                    "ratio %.2f\n",
                    100.0 * q77Share, q77Paints, 100.0 * bareShare, barePaints, q77Share / bareShare);
    }

    // 2. AddData into a full ring against push_back.
    {
        // Records are made beforehand and reused in turn, which keeps the sines of makeRecord out
        // of the timed loops.
        const int kRecords = 1024;
        std::vector<Q77Data> records;
        for (long k = 0; k < kRecords; ++k)
            records.push_back(makeRecord(k));
        const long kAdds = 2000000;

        Q77BufferedDataModel q77;
        fillQuietly(q77);
        boost::circular_buffer<Q77Data> ring(size_t(PlotKit::VRXAbstractDeviceDataModel::maxBufferSize));
        // Filled to capacity first, so that each timed push_back overwrites the oldest record, as
        // AddData does in the full model.
        for (long k = 0; k < long(ring.capacity()); ++k)
            ring.push_back(records[size_t(k % kRecords)]);

        // The fastest of three rounds counts, which drops rounds disturbed by other work; the
        // allocation counts are those of the last round.
        double modelBest = 1e9, ringBest = 1e9;
        long modelAllocations = 0, ringAllocations = 0;
        for (int round = 0; round < 3; ++round) {
            long a0 = g_allocations.load();
            auto t = Clock::now();
            for (long k = 0; k < kAdds; ++k)
                q77.AddData(records[size_t(k % kRecords)]);
            modelBest = std::min(modelBest, seconds(t));
            modelAllocations = g_allocations.load() - a0;

            a0 = g_allocations.load();
            t = Clock::now();
            for (long k = 0; k < kAdds; ++k)
                ring.push_back(records[size_t(k % kRecords)]);
            ringBest = std::min(ringBest, seconds(t));
            ringAllocations = g_allocations.load() - a0;
        }
        // Reading a result of each ring into a volatile keeps the compiler from discarding the
        // timed stores as unused.
        const volatile float sink = ring.back().channels[0] + q77.Sample(0)->channels[0];
        (void)sink;
        // Seconds for all adds become nanoseconds for one: 0.1 s over 2,000,000 adds is 50 ns.
        std::printf("AddData of a 608-byte record into the full ring: %.1f ns (%ld allocations in %ld adds), "
                    "circular_buffer::push_back %.1f ns (%ld allocations): ratio %.2f\n",
                    modelBest * 1e9 / kAdds, modelAllocations, kAdds, ringBest * 1e9 / kAdds, ringAllocations,
                    modelBest / ringBest);
    }

    // 3. The data CSV.
    {
        Q77BufferedDataModel q77;
        fillQuietly(q77);
        QTemporaryDir dir;
        const QString modelPath = dir.filePath("model.csv");
        const QByteArray barePath = QFile::encodeName(dir.filePath("bare.csv"));
        double modelBest = 1e9, bareBest = 1e9;
        for (int round = 0; round < 3; ++round) {
            auto t = Clock::now();
            if (!q77.SaveDataToFile(modelPath))
                std::printf("the model's CSV failed\n");
            modelBest = std::min(modelBest, seconds(t));

            // Opening, the line buffer and closing are timed too, since the model's save also
            // covers the whole way to a written file.
            t = Clock::now();
            FILE* out = std::fopen(barePath.constData(), "w");
            // A float printed with %.9g and its comma takes at most 16 characters, so 128 of them
            // need 2,048 and the line is not cut short. The running offset n relies on that.
            std::vector<char> line(16384);
            for (int s = 0; s < q77.SampleCount(); ++s) {
                const Q77Data& d = *q77.Sample(s);
                int n = std::snprintf(line.data(), line.size(), "%.9f,%u,0,",
                                      d.timestamp.tv_sec + d.timestamp.tv_nsec * 1e-9, d.status & 0xFF);
                for (int c = 0; c < 128; ++c)
                    n += std::snprintf(line.data() + n, line.size() - size_t(n), "%.9g,", double(d.channels[c]));
                // Overwrites the terminating zero, which fwrite does not need because it is given
                // the length.
                line[size_t(n++)] = '\n';
                std::fwrite(line.data(), 1, size_t(n), out);
            }
            std::fclose(out);
            bareBest = std::min(bareBest, seconds(t));
        }
        std::printf("data CSV of %d x 128 values: model %.0f ms (%.1f MB), snprintf loop %.0f ms (%.1f MB): "
                    "ratio %.2f\n",
                    q77.SampleCount(), modelBest * 1e3, QFileInfo(modelPath).size() / 1e6, bareBest * 1e3,
                    QFileInfo(QFile::decodeName(barePath)).size() / 1e6, modelBest / bareBest);
    }
    return 0;
}

#include "data_models_bench.moc"
