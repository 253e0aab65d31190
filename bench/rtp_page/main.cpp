// What the Real Time Processing page costs, each figure beside a reference
// measured in the same run:
// 1. the GUI thread's share of a core while an R58 page (a played R58 of
//    this process, a configuration of 256 time-slice channels) takes one
//    time-slice sample per millisecond from a feeding thread, as the
//    device library's thread would hand them over, plots them in the scope
//    and shows the Instant values; against a bare time-slice model fed the
//    same samples through the same queued signal and announced every
//    150 ms (AddData + SyncRows), without a page. Aim: at most 1.5 times;
// 2. reading and checking a 6 MiB firmware image (header, length, both
//    CRCs) against zlib's crc32 over the same bytes. Aim: at most 1.5.
// Timings come from the calling thread's CPU clock and the steady clock.
#include "../common/PagedDevices.h"

#include "framework/NXFirmwareArchive.h"
#include "framework/VRXDeviceNXManager.h"
#include "pages/nx/R58/R58Manager.h"
#include "shell/PageRegistry.h"
#include "tools/RTConfiguration.h"
#include "tools/RTDatabaseModel.h"

#include "files/VRXFirmwareImage.h"
#include "nx/VRXDeviceNX.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTabWidget>
#include <QTimer>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kChannels = 256;
constexpr int kWarmUpMs = 1000;
constexpr int kMeasureMs = 4000;
constexpr int kRefreshMs = 150;

using BenchCommon::RunFor;

QString Configuration(const QString& folder)
{
    QString channels, database;
    for (int i = 0; i < kChannels; ++i) {
        channels += QStringLiteral("<channel name='c%1' wire='analog_out_internal_%2'/>").arg(i).arg(i % 8 + 1);
        database += QStringLiteral("<channel name='c%1'/>").arg(i);
    }
    const QString text = QStringLiteral("<system><loopcontrollers><loopcontroller type='R58' name='bench' "
                                        "ip='127.0.0.1' timeslice='1000'><channels>%1</channels>"
                                        "</loopcontroller></loopcontrollers><timeslicedatabase updateRate='1'>%2"
                                        "</timeslicedatabase></system>")
                             .arg(channels, database);
    const QString path = folder + QStringLiteral("/rtp_bench.xml");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
    return path;
}

// Hands one sample per millisecond to a sink on a thread of its own.
class Feeder {
public:
    explicit Feeder(std::function<void(HwLink::RTDatabase*)> sink) : _sink(std::move(sink))
    {
        _thread = std::thread([this] { Run(); });
    }
    ~Feeder()
    {
        _on = false;
        _thread.join();
    }

private:
    void Run()
    {
        std::vector<uint32_t> values(kChannels);
        int32_t slice = 0;
        auto next = std::chrono::steady_clock::now();
        while (_on) {
            ++slice;
            for (int i = 0; i < kChannels; ++i) {
                const float value = float((slice + i) % 1000) * 0.01f;
                std::memcpy(&values[size_t(i)], &value, 4);
            }
            HwLink::RTDatabase record{slice / 1000, (slice % 1000) * 1000000, slice, HwLink::RTDB_TIMESLICE,
                                      uint32_t(kChannels * 4), reinterpret_cast<char*>(values.data())};
            _sink(&record);
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    }

    std::function<void(HwLink::RTDatabase*)> _sink;
    std::atomic<bool> _on{true};
    std::thread _thread;
};

double GuiShareWhile(const std::function<void(HwLink::RTDatabase*)>& sink)
{
    Feeder feeder(sink);
    RunFor(kWarmUpMs);
    const double cpu = BenchCommon::ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunFor(kMeasureMs);
    return (BenchCommon::ThreadCpuSeconds() - cpu) / (double(wall.elapsed()) / 1000.0);
}

// The reference: the same model alone, fed through a queued signal.
class BareSink : public QObject {
    Q_OBJECT
signals:
    void Added(Tracebench::RTDatabaseSample sample);
};

double Bare(const Tracebench::RTChannelTable& table)
{
    Tracebench::RTDatabaseModel model(table.Types(), table.Names(), table.MemoryChannels(), 1000);
    model.setAutoUpdate(false);
    BareSink sink;
    QObject::connect(&sink, &BareSink::Added, &model, &Tracebench::RTDatabaseModel::AddData, Qt::QueuedConnection);
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&model] { model.SyncRows(); });
    refresh.start(kRefreshMs);
    return GuiShareWhile([&sink](HwLink::RTDatabase* record) {
        Tracebench::RTDatabaseSample sample;
        sample.seconds = record->tv_sec;
        sample.nanoseconds = record->tv_nsec;
        sample.timeslice = record->timeslice;
        sample.flags = record->flags;
        sample.values.resize(int(record->length / 4));
        std::memcpy(sample.values.data(), record->values, record->length);
        emit sink.Added(sample);
    });
}

void Firmware()
{
    const int data = 6 * 1024 * 1024 - 32;
    QByteArray image(data + 32, '\0');
    for (int i = 32; i < image.size(); ++i)
        image[i] = char(i * 31);
    HwLink::SealFirmwareImage(reinterpret_cast<uint8_t*>(image.data()), uint32_t(data));
    const int rounds = 20;
    QElapsedTimer timer;
    timer.start();
    int ok = 0;
    for (int i = 0; i < rounds; ++i) {
        Tracebench::NXFirmwareArchive::Image checked;
        checked.bytes = image;
        Tracebench::NXFirmwareArchive::Check(&checked);
        ok += checked.check == HwLink::VRX_IMAGE_OK;
    }
    const double checkMs = double(timer.nsecsElapsed()) / 1e6 / rounds;
    timer.restart();
    uLong sum = 0;
    for (int i = 0; i < rounds; ++i)
        sum += crc32(0, reinterpret_cast<const Bytef*>(image.constData()), uInt(image.size()));
    const double crcMs = double(timer.nsecsElapsed()) / 1e6 / rounds;
    std::printf("6 MiB image check %8.2f ms | zlib crc32 %8.2f ms | ratio %5.2f (%d/%d ok, %lu)\n", checkMs, crcMs,
                crcMs > 0 ? checkMs / crcMs : 0.0, ok, rounds, (unsigned long)(sum & 0xff));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchCommon::ScratchDataFolder folder;
    QApplication app(argc, argv);
    Firmware();

    BenchCommon::PlayedDevices played("R58", 1, 1000006900u, folder.path());
    if (!played.Start())
        return 1;
    std::unique_ptr<Tracebench::DevicePage> owner(Tracebench::CreateDevicePage(played.devices[0], false).page);
    auto* page = qobject_cast<Tracebench::R58Manager*>(owner.get());
    if (!page) {
        std::fprintf(stderr, "no R58 page\n");
        return 1;
    }
    page->resize(1100, 700);
    page->show();
    page->Start();
    QElapsedTimer waited;
    waited.start();
    while (page->commsState() != Tracebench::Running && waited.elapsed() < 60000)
        RunFor(20);
    if (page->commsState() != Tracebench::Running) {
        std::fprintf(stderr, "the page did not reach the running state\n");
        return 1;
    }
    const QString path = Configuration(folder.path());
    page->ConfigureXML(QFile::encodeName(path).constData(), true);
    RunFor(200);
    if (!page->timesliceDatabaseModel() || !page->rtpForm()) {
        std::fprintf(stderr, "the configuration gave no views\n");
        return 1;
    }
    page->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(0);
    page->findChild<QTabWidget*>(QStringLiteral("tabWidget_2"))->setCurrentIndex(0);
    const double pageShare = GuiShareWhile([page](HwLink::RTDatabase* record) { page->ProcessTimesliceDatabase(record); });
    const int samples = page->timesliceDatabaseModel()->SampleCount();
    page->Stop();

    Tracebench::RTChannelTable table;
    {
        Tracebench::RTConfiguration configuration;
        HwLink::VRX_Return result;
        configuration.LoadFile(path, played.devices[0], &result);
        table = *configuration.TimesliceDatabase();
    }
    const double bareShare = Bare(table);
    std::printf("%d time-slice channels at 1 kHz | page GUI %6.2f %% | bare AddData+SyncRows %6.2f %% | ratio %5.2f "
                "(%d samples held)\n",
                kChannels, pageShare * 100.0, bareShare * 100.0, bareShare > 0 ? pageShare / bareShare : 0.0, samples);
    return 0;
}

#include "main.moc"
