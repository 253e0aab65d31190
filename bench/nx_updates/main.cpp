// Updates from N NX devices to one host, end to end: each device packs its
// subscriptions (PostUpdate at the 1 ms tier) and posts to its subscribed
// host, which carries the message to the local host on 127.0.0.1; the
// local host delivers it to the device object and on to its subscriber.
// Next to it, in alternating rounds, the raw posts of the same run: the
// same hosts post ready-made messages of the same shape, so the ratio is
// what packing and posting by the device cost on top of the host's post.
// Prints entries per second and post-to-callback p50/p99 for N = 1, 8, 32.
// The hosts post through host program 20000002 procedure 2 over TCP: the
// benchmark holds the datagram path's ports while the local host starts, so
// that the path is not offered; with --datagram it is.
// Usage: nx_updates_bench [--datagram] [posts per N] (default 6000).
#include <algorithm>
#include <cstring>
#include <string>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../common/HeldDatagramPorts.h"
#include "hosts/VRXRPCHost.h"
#include "nx/R47/R47.h"
#include "nx/R47/R47Application.h"
#include "system/VRXSystem.h"

using namespace HwLink;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;
constexpr uint32_t kFirstSerial = 7000;
const auto kRunLimit = std::chrono::seconds(20);

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Post-to-callback stamps by sequence number, shared by every device.
struct Stamps {
    std::vector<int64_t> sent;
    std::vector<std::atomic<int64_t>> received;
    std::atomic<uint32_t> next{0};
    explicit Stamps(size_t capacity) : sent(capacity, 0), received(capacity) {}
    void reset()
    {
        std::fill(sent.begin(), sent.end(), 0);
        for (auto& r : received)
            r.store(0);
        next.store(0);
    }
};

Stamps* gStamps = nullptr;

// The page of one device: the sequence number travels in the record.
class StampingApplication : public R47Application {
public:
    bool ProcessUpdates(VRX_Return* result) override
    {
        ++entries;
        return R47Application::ProcessUpdates(result);
    }
    bool ProcessHardwareConfiguration(R47HardwareConfiguration* configuration) override
    {
        if (gStamps && configuration->value < gStamps->received.size())
            gStamps->received[configuration->value].store(nowNs());
        return true;
    }
    std::atomic<uint64_t> entries{0};
};

// The shape both paths post: the device's block with five entries.
const struct {
    VRX_DataTypes type;
    int32_t rate;
} kSubscriptions[] = {{VRX_R47_HARDWARE_CONFIGURATION, UPDATE_ON_CHANGE},
                      {VRX_TWO_WORDS, 1},
                      {VRX_REGISTER_CONTENTS, 1},
                      {VRX_DEVICE_DIAGNOSTICS, 1},
                      {VRX_RT_MAP, 1}};
constexpr unsigned kEntries = sizeof kSubscriptions / sizeof kSubscriptions[0];

struct Device {
    std::unique_ptr<R47> r47;
    std::unique_ptr<VRXRPCHost> host;
    StampingApplication application;
    // The raw path's message.
    R47HardwareConfiguration record{};
    VRX_DeviceDiagnostics diagnostics{};
    RTMap map{};
    DeviceData entries[kEntries]{};
    DeviceMessage block{};
};

struct Figures {
    double entriesPerSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    int posted = 0;
    int delivered = 0;
};

// N threads, one per device, share the posts; post(d, sequence) makes one.
template <class Post>
Figures run(std::vector<std::unique_ptr<Device>>& devices, int posts, Post post)
{
    gStamps->reset();
    uint64_t before = 0;
    for (auto& d : devices)
        before += d->application.entries.load();
    const int perDevice = std::max(1, posts / int(devices.size()));
    const auto deadline = Clock::now() + kRunLimit;
    std::atomic<int> posted{0};
    std::atomic<int> ready{0};
    std::atomic<int64_t> start{0};
    std::vector<std::thread> threads;
    for (size_t d = 0; d < devices.size(); ++d) {
        threads.emplace_back([&, d] {
            ++ready;
            while (ready.load() < int(devices.size()))
                std::this_thread::yield();
            int64_t expected = 0;
            start.compare_exchange_strong(expected, nowNs());
            for (int i = 0; i < perDevice && Clock::now() < deadline; ++i) {
                const uint32_t sequence = gStamps->next.fetch_add(1);
                if (sequence >= gStamps->sent.size())
                    break;
                gStamps->sent[sequence] = nowNs();
                if (post(*devices[d], sequence))
                    ++posted;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // The local host answers before it delivers: wait (bounded) for the tail.
    const auto tail = Clock::now() + std::chrono::seconds(5);
    auto delivered = [&] {
        int count = 0;
        for (uint32_t s = 0; s < gStamps->next.load() && s < gStamps->received.size(); ++s)
            count += gStamps->received[s].load() != 0;
        return count;
    };
    while (delivered() < posted.load() && Clock::now() < tail)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    Figures f;
    f.posted = posted.load();
    std::vector<double> latencies;
    int64_t last = start.load();
    for (uint32_t s = 0; s < gStamps->next.load() && s < gStamps->received.size(); ++s) {
        const int64_t got = gStamps->received[s].load();
        if (!got || !gStamps->sent[s])
            continue;
        latencies.push_back(double(got - gStamps->sent[s]) / 1000.0);
        last = std::max(last, got);
    }
    f.delivered = int(latencies.size());
    uint64_t after = 0;
    for (auto& d : devices)
        after += d->application.entries.load();
    if (latencies.empty() || last <= start.load())
        return f;
    f.entriesPerSecond = double(after - before) / (double(last - start.load()) / 1e9);
    std::sort(latencies.begin(), latencies.end());
    f.p50Us = latencies[latencies.size() / 2];
    f.p99Us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    return f;
}

Figures median(std::vector<Figures> rounds)
{
    std::sort(rounds.begin(), rounds.end(),
              [](const Figures& a, const Figures& b) { return a.entriesPerSecond < b.entriesPerSecond; });
    return rounds.empty() ? Figures{} : rounds[rounds.size() / 2];
}

bool prepare(Device& d, uint32_t serial, VRXSystem* system, const VRXRPCHost& local)
{
    char name[16];
    std::snprintf(name, sizeof name, "r47_%u", serial);
    d.r47.reset(new R47("127.0.0.1", name, R47_DEVICE, nullptr, system));
    char text[11];
    std::snprintf(text, sizeof text, "%010u", serial);
    d.r47->setSerialNumber(text);
    d.r47->setApplicationSubscriber(&d.application);
    for (const auto& s : kSubscriptions)
        d.r47->AddSubscription(DataUpdateSubscription{s.type, UpdateRates(s.rate)});
    // The host as a device keeps it: toward the PC, remote role.
    IPConfiguration configuration{};
    local.getIPConfiguration(d.r47->getIPConfiguration(), &configuration);
    d.host.reset(new VRXRPCHost(configuration, nullptr));
    d.host->setCreationSource(VRX_CREATION_APPLICATION);
    if (!d.host->StartUp())
        return false;
    d.r47->AddSubscribedHost(d.host.get());

    for (unsigned e = 0; e < kEntries; ++e)
        d.entries[e].type = kSubscriptions[e].type;
    d.entries[0].record = &d.record;
    d.entries[3].diagnostics = &d.diagnostics;
    d.entries[4].map = &d.map;
    d.block.header.deviceIDHash = d.r47->deviceIDHash();
    d.block.id = d.r47->deviceID();
    d.block.count = kEntries;
    d.block.updates = d.entries;
    return true;
}

void print(const char* path, size_t devices, const Figures& f)
{
    std::printf("%-12s N=%-3zu %10.0f entries/s  p50 %8.1f us  p99 %9.1f us  posted %6d  delivered %6d\n", path,
                devices, f.entriesPerSecond, f.p50Us, f.p99Us, f.posted, f.delivered);
}

} // namespace

int main(int argc, char** argv)
{
    // Whatever the shell says, the hosts stay on loopback.
    setenv("TRACEBENCH_NETWORKS", "127.0.0.1/8", 1);
    bool datagram = false;
    int posts = 6000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--datagram") == 0)
            datagram = true;
        else
            posts = std::max(kRounds * 32, std::min(1000000, std::atoi(argv[i])));
    }
    Stamps stamps(size_t(posts) + 64);
    gStamps = &stamps;

    VRXRPCHost local("127.0.0.1", "bench-pc", nullptr);
    local.setCreationSource(VRX_CREATION_APPLICATION);
    local.setThisDevice(true);
    {
        std::unique_ptr<Bench::HeldDatagramPorts> held(datagram ? nullptr : new Bench::HeldDatagramPorts);
        if (held && !held->all()) {
            std::fprintf(stderr, "the datagram ports are in use: run with --datagram\n");
            return 1;
        }
        if (!local.StartUp()) {
            std::fprintf(stderr, "the local host's service did not start\n");
            return 1;
        }
    }
    VRXSystem system;
    std::printf("updates of R47 devices at 127.0.0.1 to the local host at 127.0.0.1 through %s, %u entries per "
                "post, %d posts per N and path, median of %d alternating rounds\n",
                datagram ? "the datagram path" : "host program 20000002 procedure 2 over TCP", kEntries, posts,
                kRounds);
    uint32_t serial = kFirstSerial;
    for (size_t n : {size_t(1), size_t(8), size_t(32)}) {
        std::vector<std::unique_ptr<Device>> devices;
        for (size_t i = 0; i < n; ++i) {
            devices.emplace_back(new Device);
            if (!prepare(*devices.back(), serial++, &system, local)) {
                std::fprintf(stderr, "a device's host did not start\n");
                return 1;
            }
        }
        std::vector<Figures> ends, raws;
        for (int round = 0; round < kRounds; ++round) {
            const int perRound = std::max(int(n), posts / kRounds);
            ends.push_back(run(devices, perRound, [](Device& d, uint32_t sequence) {
                d.r47->setHardwareConfiguration(R47HardwareConfiguration{sequence});
                return d.r47->PostUpdate(UpdateRates(1));
            }));
            raws.push_back(run(devices, perRound, [](Device& d, uint32_t sequence) {
                d.record.value = sequence;
                d.block.status.status = d.r47->status();
                d.block.status.state = d.r47->state();
                HostUpdateMessage message{1, &d.block};
                VRX_Return result(VRX_SUCCESS);
                d.host->PostUpdate(message, d.r47->IPAddress(), &result);
                return result.error == VRX_SUCCESS;
            }));
        }
        const Figures end = median(ends);
        const Figures raw = median(raws);
        print("end to end", n, end);
        print("raw posts", n, raw);
        std::printf("%-12s N=%-3zu ratio end-to-end/raw %.2f\n", "", n,
                    raw.entriesPerSecond > 0 ? end.entriesPerSecond / raw.entriesPerSecond : 0.0);
        for (auto& d : devices) {
            d->r47->RemoveSubscribedHost(d->host.get());
            d->r47->setApplicationSubscriber(nullptr);
        }
    }
    return 0;
}
