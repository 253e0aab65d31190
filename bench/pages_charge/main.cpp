// What the data CSV of a full ring costs on the Q91 and QZ5 pages: 100,000
// samples of 32 channels (Q91) and of one (QZ5) saved through the page's
// data model, against a bare loop that prints the same times and values
// with snprintf into a buffer and writes it out. The best of three runs.
// usage: pages_charge_bench [samples]
#include "framework/Q91BufferedDataModel.h"
#include "framework/QZ5BufferedDataModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

template <class Record>
Record Sample(long i, int channels, float* values)
{
    Record r{};
    r.seconds = uint32_t(i / 1000);
    r.nanoseconds = uint32_t((i % 1000) * 1000000);
    r.sampleCounter = uint32_t(i);
    r.triggerCount = uint32_t(i + 1);
    for (int c = 0; c < channels; ++c)
        values[c] = 1e-9f * float((i + c) % 977 + 1);
    return r;
}

double Seconds(const std::function<void()>& work)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// The reference: one line per sample, the time with 9 decimals and each
// value in %.9g, into one buffer, then one write.
double Bare(long samples, int channels, const QString& path)
{
    return Seconds([&] {
        std::string out;
        out.reserve(size_t(samples) * size_t(channels + 1) * 16);
        char cell[32];
        float values[32];
        for (long i = 0; i < samples; ++i) {
            Sample<HwLink::Q91::VRX_DataQ91>(i, channels, values);
            const int n = std::snprintf(cell, sizeof cell, "%.9f", double(i / 1000) + double(i % 1000) * 1e-3);
            out.append(cell, size_t(n));
            for (int c = 0; c < channels; ++c) {
                out += ',';
                const int m = std::snprintf(cell, sizeof cell, "%.9g", double(values[c]));
                out.append(cell, size_t(m));
            }
            out += '\n';
        }
        FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
        if (file) {
            std::fwrite(out.data(), 1, out.size(), file);
            std::fclose(file);
        }
    });
}

template <class Model, class Record, int Channels, class Fill>
void Compare(const char* name, long samples, const QString& dir, Fill fill)
{
    Model model;
    model.setAutoUpdate(false);
    float values[32];
    for (long i = 0; i < samples; ++i) {
        Record r = Sample<Record>(i, Channels, values);
        fill(&r, values);
        model.AddData(r);
    }
    // The page's refresh announces the rows.
    model.SyncRows();
    const QString file = dir + QStringLiteral("/page.csv");
    bool saved = false;
    const double page = Seconds([&] { saved = model.SaveDataToFile(file); });
    if (!saved || QFileInfo(file).size() == 0)
        std::printf("%s: the page wrote no CSV\n", name);
    const double bare = Bare(samples, Channels, dir + QStringLiteral("/bare.csv"));
    std::printf("%s data CSV, %ld x %d   page %8.1f ms   snprintf loop %8.1f ms   ratio %.2f\n", name, samples,
                Channels, page * 1e3, bare * 1e3, page / bare);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long samples = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 100000L;
    QTemporaryDir dir;
    Compare<Tracebench::Q91BufferedDataModel, HwLink::Q91::VRX_DataQ91, 32>(
        "Q91", samples, dir.path(), [](HwLink::Q91::VRX_DataQ91* r, const float* v) {
            r->sampleTime = 1.0f;
            std::copy(v, v + 32, r->charge);
        });
    Compare<Tracebench::QZ5BufferedDataModel, HwLink::QZ5::VRX_DataQZ5, 1>(
        "QZ5", samples, dir.path(), [](HwLink::QZ5::VRX_DataQZ5* r, const float* v) {
            r->status = 1u << 5; // a new sample
            r->value = v[0];
        });
    return 0;
}
