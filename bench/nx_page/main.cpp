// What an R58 page costs at "1 kHz", with 1, 4 and 8 pages on as many
// played R58s of this process, each figure beside a reference measured in
// the same run on the same devices:
// 1. the page's status callback (the device library's thread: the rate
//    and the status copied into the page's mailbox), against a bare
//    subscriber copying the status under a lock. Aim: at most 1.3 times;
// 2. the GUI thread's share of a core while the pages refresh every
//    150 ms, against a bare refresh of the same records every 150 ms
//    without widgets. Aim: at most 3 times, and under 2 % of a core with
//    8 pages.
// Timings come from the calling thread's CPU clock and the steady clock.
// usage: nx_page_bench [pages]
#include "../common/PagedDevices.h"

#include "framework/VRXDeviceNXManager.h"
#include "pages/nx/R58/R58Manager.h"
#include "shell/PageRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kWarmUpMs = 1000;
constexpr int kMeasureMs = 4000;
constexpr int kRefreshMs = 150;

using BenchCommon::RunFor;

struct Figures {
    double callbackNs = 0;
    double statusesPerSecond = 0;
    double guiShare = 0;
};

// Averages over the subscribers, the GUI thread's share over the interval.
Figures Measure(const std::vector<std::unique_ptr<BenchCommon::TimedSubscriber>>& timed)
{
    RunFor(kWarmUpMs);
    for (const auto& subscriber : timed)
        subscriber->Reset();
    const double cpu = BenchCommon::ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunFor(kMeasureMs);
    Figures figures;
    figures.guiShare = (BenchCommon::ThreadCpuSeconds() - cpu) / (double(wall.elapsed()) / 1000.0);
    uint64_t statuses = 0;
    for (const auto& subscriber : timed) {
        figures.callbackNs += subscriber->nanosecondsPerStatus();
        statuses += subscriber->statuses();
    }
    figures.callbackNs /= double(timed.size());
    figures.statusesPerSecond = double(statuses) / (double(wall.elapsed()) / 1000.0) / double(timed.size());
    return figures;
}

// The reference: each device subscribed as the page subscribes, its
// statuses copied by a bare mailbox, refreshed every 150 ms.
bool Bare(const std::vector<HwLink::VRXDeviceNX*>& devices, Figures* figures)
{
    std::vector<std::unique_ptr<BenchCommon::BareStatusMailbox>> mailboxes;
    std::vector<std::unique_ptr<BenchCommon::TimedSubscriber>> timed;
    std::vector<std::unique_ptr<QTimer>> timers;
    for (HwLink::VRXDeviceNX* device : devices) {
        device->AddSubscription({HwLink::VRX_RT_MAP, HwLink::UPDATE_ON_CHANGE});
        for (HwLink::VRX_DataTypes type : {HwLink::VRX_R58_AUXILIARY_READBACKS, HwLink::VRX_DEVICE_DIAGNOSTICS,
                                           HwLink::VRX_RT_DATABASE, HwLink::VRX_RT_TIMESLICE_DATABASE})
            device->AddSubscription({type, HwLink::UpdateRates(1)});
        mailboxes.push_back(std::make_unique<BenchCommon::BareStatusMailbox>());
        timed.push_back(std::make_unique<BenchCommon::TimedSubscriber>(mailboxes.back().get()));
        device->setApplicationSubscriber(timed.back().get());
        HwLink::VRX_Return result;
        if (!device->AddHostToUpdateList(&result) || result.error) {
            std::fprintf(stderr, "AddHostToUpdateList: %d %s\n", int(result.error), result.message.c_str());
            return false;
        }
        timers.push_back(std::make_unique<QTimer>());
        BenchCommon::BareStatusMailbox* mailbox = mailboxes.back().get();
        QObject::connect(timers.back().get(), &QTimer::timeout, [mailbox] { mailbox->Refresh(); });
        timers.back()->start(kRefreshMs);
    }
    *figures = Measure(timed);
    for (HwLink::VRXDeviceNX* device : devices) {
        HwLink::VRX_Return ignored;
        device->RemoveHostFromUpdateList(&ignored);
        device->setApplicationSubscriber(nullptr);
        device->ClearSubscriptions(device);
    }
    return true;
}

// The pages, made by the registry at "1 kHz"; once they run, each page's
// callback interface is reached through a timing subscriber.
bool Pages(const std::vector<HwLink::VRXDeviceNX*>& devices, Figures* figures)
{
    std::vector<std::unique_ptr<Tracebench::DevicePage>> pages;
    for (HwLink::VRXDeviceNX* device : devices) {
        auto* page = qobject_cast<Tracebench::R58Manager*>(Tracebench::CreateDevicePage(device, false).page);
        if (!page) {
            std::fprintf(stderr, "no R58 page\n");
            return false;
        }
        pages.emplace_back(page);
        page->SetUpdateRate(2);
        page->resize(1100, 700);
        page->show();
        page->Start();
    }
    QElapsedTimer waited;
    waited.start();
    auto running = [&] {
        for (const auto& page : pages) {
            if (static_cast<Tracebench::R58Manager*>(page.get())->commsState() != Tracebench::Running)
                return false;
        }
        return true;
    };
    while (!running() && waited.elapsed() < 60000)
        RunFor(20);
    if (!running()) {
        std::fprintf(stderr, "the pages did not reach the running state\n");
        return false;
    }
    std::vector<std::unique_ptr<BenchCommon::TimedSubscriber>> timed;
    for (size_t i = 0; i < pages.size(); ++i) {
        auto* page = static_cast<Tracebench::R58Manager*>(pages[i].get());
        timed.push_back(std::make_unique<BenchCommon::TimedSubscriber>(page->callbackInterface()));
        devices[i]->setApplicationSubscriber(timed.back().get());
    }
    *figures = Measure(timed);
    for (size_t i = 0; i < pages.size(); ++i) {
        auto* page = static_cast<Tracebench::R58Manager*>(pages[i].get());
        // Given back, so that the page's stop takes it off.
        devices[i]->setApplicationSubscriber(page->callbackInterface());
        page->Stop();
    }
    pages.clear();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchCommon::ScratchDataFolder folder;
    QApplication app(argc, argv);
    std::printf("R58 pages at 1 kHz on played R58s (%d ms each, after %d ms)\n", kMeasureMs, kWarmUpMs);
    std::printf("%6s | %12s %12s %6s | %9s %9s %6s | %10s\n", "pages", "callback ns", "bare ns", "ratio",
                "GUI %", "bare %", "ratio", "statuses/s");
    // One count of pages given on the command line, else 1, 4 and 8.
    std::vector<int> counts{1, 4, 8};
    if (argc > 1 && std::atoi(argv[1]) > 0)
        counts = {std::atoi(argv[1])};
    int serial = 1000005900;
    for (int count : counts) {
        BenchCommon::PlayedDevices played("R58", count, uint32_t(serial), folder.path());
        serial += 100;
        if (!played.Start())
            return 1;
        Figures bare, page;
        if (!Bare(played.devices, &bare) || !Pages(played.devices, &page))
            return 1;
        std::printf("%6d | %12.0f %12.0f %6.2f | %9.3f %9.3f %6.2f | %10.0f\n", count, page.callbackNs,
                    bare.callbackNs, bare.callbackNs > 0 ? page.callbackNs / bare.callbackNs : 0.0,
                    page.guiShare * 100.0, bare.guiShare * 100.0,
                    bare.guiShare > 0 ? page.guiShare / bare.guiShare : 0.0, page.statusesPerSecond);
        std::fflush(stdout);
    }
    return 0;
}
