// Two figures of the real-time map support, each next to a reference of
// the same run:
//
// 1. A map file of 200 000 values (50 000 rows of 4 channels) read, parsed
//    and uploaded by a real-role device to the generic device program that
//    a played device serves on 127.0.0.1: the time and the peak of the heap
//    in use that the call adds, next to the upload of the same values already in memory.
//    The two alternate in rounds; the figures are medians.
// 2. Time-slice samples (64 values each) handed to the device side's
//    database: how many per second it takes until "Timeslice database
//    overflow." when no host takes them, next to copying the same samples
//    into a plain ring; and how many per second stream through it to a
//    subscriber on 127.0.0.1 (PostUpdate at the 100 ms tier whenever the
//    ring fills, to the local host over TCP), next to the host posting
//    ready-made messages of the same shape.
//
// Needs the port mapper on 127.0.0.1. Usage: nx_maps_bench [samples]
// (streamed samples per round, default 100000).
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rpc/rpc.h>

#include "../common/HeldDatagramPorts.h"
#include "../common/PlayedDevicePair.h"
#include "core/VRXApplication.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hosts/VRXRPCHost.h"
#include "nx/VRXDeviceNX.h"
#include "system/VRXSystem.h"

using namespace HwLink;

// Every allocation of the process goes through these, so that the
// benchmark sees the heap in use exactly (the library and the RPC library
// included).
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}
namespace {
void account(long bytes);
void* counted(void* pointer)
{
    if (pointer)
        account(long(malloc_usable_size(pointer)));
    return pointer;
}
} // namespace
extern "C" {
void* malloc(size_t size)
{
    return counted(__libc_malloc(size));
}
void* calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}
void* realloc(void* pointer, size_t size)
{
    const long old = pointer ? long(malloc_usable_size(pointer)) : 0;
    void* moved = __libc_realloc(pointer, size);
    if (moved || size == 0)
        account(-old);
    return counted(moved);
}
void* memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* pointer = counted(__libc_memalign(alignment, size));
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}
void free(void* pointer)
{
    if (pointer)
        account(-long(malloc_usable_size(pointer)));
    __libc_free(pointer);
}
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
constexpr uint32_t kPlayedSerial = 5151;
constexpr unsigned kChannels = 64;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// ---- memory: the peak of the heap in use while a call runs ----

std::atomic<long> gHeapInUse{0};
std::atomic<long> gHeapPeak{0};

void account(long bytes)
{
    const long now = gHeapInUse.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long peak = gHeapPeak.load(std::memory_order_relaxed);
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// The peak of the heap in use above what was in use before, in kB; both
// ends of the upload live in this process and count.
template <class Call>
long heapPeakKb(Call call)
{
    // The played side frees a request after its reply is out: let the
    // last call's buffers go first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long before = gHeapInUse.load();
    gHeapPeak.store(before);
    call();
    return (gHeapPeak.load() - before) / 1024;
}

template <class T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

// ---- 1. map file parse and upload ----

bool mapBenchmark()
{
    Bench::PlayedDevicePair pair(kPlayedSerial);
    if (!pair.Start())
        return false;
    VRXDeviceNX& device = pair.device;
    const char* document = "<system><map><channel name='a' type='analog'/><channel name='b' type='integer'/>"
                           "<channel name='c' type='integer'/><channel name='d' type='digital'/></map>"
                           "<loopcontrollers><loopcontroller type='R58' name='device' ip='127.0.0.1'/>"
                           "</loopcontrollers></system>";
    VRX_Return configured;
    if (!device.ConfigureXML(XMLNode::parseString(document, "system"), CONFIGURE_XML_REBUILD, &configured) ||
        configured.error != VRX_SUCCESS) {
        std::fprintf(stderr, "configuration failed: %s\n", configured.message.c_str());
        return false;
    }

    char path[] = "/tmp/tb-map-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    close(fd);
    std::vector<uint32_t> values;
    {
        std::ofstream file(path);
        file << "a,b,c,d\n";
        for (int i = 0; i < 50000; ++i) {
            file << i << ".125," << -i << "," << i * 7 << "," << (i & 1) << "\n";
            float a = float(i) + 0.125f;
            uint32_t bits;
            std::memcpy(&bits, &a, 4);
            values.insert(values.end(), {bits, uint32_t(-i), uint32_t(i * 7), uint32_t(i & 1)});
        }
    }
    const RTMap prepared{uint32_t(values.size()), values.data()};

    std::vector<double> fileTimes, mapTimes;
    std::vector<long> filePeaks, mapPeaks;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        VRX_Return result;
        auto start = Clock::now();
        filePeaks.push_back(heapPeakKb([&] {
            start = Clock::now();
            ok = device.UploadMap(path, &result) && result.error == VRX_SUCCESS &&
                 Bench::ReadyDeviceSide::uploaded == values.size();
            fileTimes.push_back(seconds(start));
        }));
        Bench::ReadyDeviceSide::uploaded = 0;
        mapPeaks.push_back(heapPeakKb([&] {
            start = Clock::now();
            ok = ok && device.UploadMap(prepared, &result) && result.error == VRX_SUCCESS &&
                 Bench::ReadyDeviceSide::uploaded == values.size();
            mapTimes.push_back(seconds(start));
        }));
        Bench::ReadyDeviceSide::uploaded = 0;
    }
    std::remove(path);
    if (!ok) {
        std::fprintf(stderr, "an upload failed\n");
        return false;
    }
    const double fileTime = median(fileTimes), mapTime = median(mapTimes);
    const long filePeak = median(filePeaks), mapPeak = median(mapPeaks);
    std::printf("map of %zu values (50000 rows x 4 channels) to the device program on 127.0.0.1, median of %d "
                "rounds\n",
                values.size(), kRounds);
    std::printf("  file parsed and uploaded  %8.1f ms   peak heap +%6ld kB\n", fileTime * 1e3, filePeak);
    std::printf("  same values uploaded      %8.1f ms   peak heap +%6ld kB   (the values: %zu kB)\n",
                mapTime * 1e3, mapPeak, values.size() * 4 / 1024);
    std::printf("  ratio file/values         time %.2f   memory %.2f\n", mapTime > 0 ? fileTime / mapTime : 0.0,
                mapPeak > 0 ? double(filePeak) / double(mapPeak) : 0.0);
    device.Shutdown();
    pair.played.Shutdown();
    return true;
}

// ---- 2. time-slice samples ----

class Counter : public VRXApplication {
public:
    bool ProcessTimesliceDatabase(RTDatabase*) override
    {
        samples.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    bool ProcessDeviceEvent(DeviceEvent* event) override
    {
        if (std::strcmp(event->text, "Timeslice database overflow.") == 0)
            overflow.store(true);
        return true;
    }
    std::atomic<uint64_t> samples{0};
    std::atomic<bool> overflow{false};
};

std::vector<uint8_t> sampleBytes(uint32_t sequence, uint32_t flags)
{
    std::vector<uint8_t> bytes(16 + kChannels * 4, 0);
    const uint32_t header[4] = {sequence, 0, 0, flags};
    std::memcpy(bytes.data(), header, sizeof header);
    for (unsigned c = 0; c < kChannels; ++c)
        std::memcpy(bytes.data() + 16 + c * 4, &c, 4);
    return bytes;
}

bool timesliceBenchmark(uint32_t streamed)
{
    VRXRPCHost local("127.0.0.1", "bench-pc", nullptr);
    local.setCreationSource(VRX_CREATION_APPLICATION);
    local.setThisDevice(true);
    bool started = false;
    {
        // The posts go through host program 20000002 over TCP.
        Bench::HeldDatagramPorts held;
        started = held.all() && local.StartUp();
    }
    if (!started) {
        std::fprintf(stderr, "the local host's service did not start, or the datagram ports are in use\n");
        return false;
    }
    VRXSystem system;
    VRXDeviceNX device("127.0.0.1", "engine", R58_DEVICE, 10, nullptr, &system);
    device.setSerialNumber("0000006464");
    Counter counter;
    device.setApplicationSubscriber(&counter);
    device.AddSubscription(DataUpdateSubscription{VRX_RT_TIMESLICE_DATABASE, UpdateRates(100)});
    IPConfiguration toward{};
    local.getIPConfiguration(device.getIPConfiguration(), &toward);
    VRXRPCHost host(toward, nullptr);
    host.setCreationSource(VRX_CREATION_APPLICATION);
    if (!host.StartUp()) {
        std::fprintf(stderr, "the host toward the PC did not start\n");
        return false;
    }
    if (!device.AllocateTimesliceDatabase(kChannels))
        return false;
    device.setControllerState(CONTROLLER_MAP_INITIATED);
    std::vector<uint8_t> bytes = sampleBytes(0, 0);
    VRXLoopInMessage9Bit message(0, 0, true, false, false, false, bytes.data(), uint32_t(bytes.size()));

    // Until overflow, nobody taking them; next to a plain ring of the same samples.
    std::vector<double> ringRates, plainRates;
    uint64_t taken = 0;
    for (int round = 0; round < kRounds; ++round) {
        device.ClearTimesliceDatabase();
        counter.overflow = false;
        const auto start = Clock::now();
        uint64_t n = 0;
        while (!counter.overflow.load() && n < 10 * VRXDeviceNX::MAX_DATABASE_DATA_BUFFER) {
            device.ProcessRTTimesliceDatabase(&message);
            ++n;
        }
        ringRates.push_back(double(n) / seconds(start));
        taken = n - 1;

        std::vector<char> plain(size_t(VRXDeviceNX::MAX_DATABASE_DATA_BUFFER) * bytes.size());
        const auto plainStart = Clock::now();
        for (uint64_t i = 0; i < n; ++i)
            std::memcpy(plain.data() + (i % VRXDeviceNX::MAX_DATABASE_DATA_BUFFER) * bytes.size(), bytes.data(),
                        bytes.size());
        volatile char sink = plain[size_t(n % 7)];
        (void)sink;
        plainRates.push_back(double(n) / seconds(plainStart));
    }
    std::printf("time-slice samples of %u values into the device side's database (%u samples), median of %d "
                "rounds\n",
                kChannels, VRXDeviceNX::MAX_DATABASE_DATA_BUFFER, kRounds);
    std::printf("  no host: %llu samples taken before \"Timeslice database overflow.\"\n",
                static_cast<unsigned long long>(taken));
    const double ring = median(ringRates), plain = median(plainRates);
    std::printf("  into the database        %12.0f samples/s\n", ring);
    std::printf("  copied into a plain ring %12.0f samples/s\n", plain);
    std::printf("  ratio database/plain     %.3f\n", plain > 0 ? ring / plain : 0.0);

    // Streamed to the subscriber; next to posts of ready-made messages of
    // the same shape (93 samples each, as one post of the database carries).
    device.AddSubscribedHost(&host);
    std::vector<double> streamRates, rawRates;
    bool overflowed = false;
    const auto bound = std::chrono::seconds(60);
    std::vector<RTDatabase> records(93);
    std::vector<DeviceData> entries(93);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i] = RTDatabase{0, 0, 0, 0, kChannels * 4, reinterpret_cast<char*>(bytes.data() + 16)};
        entries[i].type = VRX_RT_TIMESLICE_DATABASE;
        entries[i].database = &records[i];
    }
    DeviceMessage block{};
    block.header.deviceIDHash = device.deviceIDHash();
    block.id = device.deviceID();
    block.count = uint32_t(entries.size());
    block.updates = entries.data();
    for (int round = 0; round < kRounds; ++round) {
        device.ClearTimesliceDatabase();
        counter.overflow = false;
        uint64_t before = counter.samples.load();
        auto start = Clock::now();
        for (uint32_t i = 0; i < streamed && !counter.overflow.load(); ++i)
            device.ProcessRTTimesliceDatabase(&message);
        while (device.timeslicePending() > 0 && seconds(start) < bound.count())
            device.PostUpdate(UpdateRates(100));
        while (counter.samples.load() - before < streamed && seconds(start) < bound.count())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        overflowed = overflowed || counter.overflow.load();
        streamRates.push_back(double(counter.samples.load() - before) / seconds(start));

        before = counter.samples.load();
        start = Clock::now();
        const uint32_t posts = (streamed + 92) / 93;
        for (uint32_t p = 0; p < posts; ++p) {
            block.status.status = device.status();
            block.status.state = device.state();
            HostUpdateMessage post{1, &block};
            VRX_Return result(VRX_SUCCESS);
            host.PostUpdate(post, device.IPAddress(), &result);
        }
        while (counter.samples.load() - before < uint64_t(posts) * 93 && seconds(start) < bound.count())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        rawRates.push_back(double(counter.samples.load() - before) / seconds(start));
    }
    device.RemoveSubscribedHost(&host);
    device.setApplicationSubscriber(nullptr);
    const double stream = median(streamRates), raw = median(rawRates);
    std::printf("  %u samples per round streamed to a subscriber on 127.0.0.1 (host program over TCP)%s\n", streamed,
                overflowed ? " (OVERFLOW reported)" : ", no overflow");
    std::printf("  through the database      %12.0f samples/s\n", stream);
    std::printf("  ready-made posts          %12.0f samples/s\n", raw);
    std::printf("  ratio database/posts      %.3f\n", raw > 0 ? stream / raw : 0.0);
    return !overflowed;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("TRACEBENCH_NETWORKS", "127.0.0.1/8", 1);
    const uint32_t streamed = argc > 1 ? uint32_t(std::max(1000, std::min(2000000, std::atoi(argv[1])))) : 100000;
    if (!Bench::PortmapperAnswers())
        return 2;
    // The stages print their events; the figures are what matters here.
    if (!mapBenchmark())
        return 1;
    return timesliceBenchmark(streamed) ? 0 : 1;
}
