// HostUpdateMessage coding: 17 device blocks of 105 entries each, encoded
// into a reused buffer and decoded and freed again. Prints messages per
// second and heap allocations per message.
#include "sections.h"

#include "rpc/VRXXdr.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

// Heap calls are counted only while a measurement runs. The XDR routines
// allocate from the C heap, so the C entry points are what is counted.
std::atomic<bool> g_counting{false};
std::atomic<long> g_heapCalls{0};

inline void countCall()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_heapCalls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" void* malloc(size_t size)
{
    countCall();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    countCall();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    countCall();
    return __libc_realloc(p, size);
}

extern "C" void free(void* p)
{
    __libc_free(p);
}

namespace {

using namespace HwLink;
using Clock = std::chrono::steady_clock;

constexpr unsigned kBlocks = 17;
constexpr unsigned kEntries = 105;
constexpr unsigned kOpaqueBytes = 64;
constexpr int kMaxRounds = 20000;
constexpr double kMaxSeconds = 2.0;

struct Sample {
    std::vector<DeviceData> entries;
    std::vector<DeviceMessage> blocks;
    std::vector<char> payload;
    DeviceEvent event{};
    VRX_DeviceDiagnostics diagnostics{};
    char statusText[8] = "running";
    HostUpdateMessage message{};

    // A mix of what a device posts: values, small board records, an event
    // and the diagnostics of each block.
    Sample() : entries(kBlocks * kEntries), blocks(kBlocks), payload(kOpaqueBytes, 'p')
    {
        event.type = DEVICE_EVENT_INFORMATION;
        std::strcpy(event.text, "acquisition started");
        for (unsigned i = 0; i < entries.size(); ++i) {
            DeviceData& e = entries[i];
            e = DeviceData{};
            const unsigned slot = i % kEntries;
            if (slot == 0) {
                e.type = VRX_DEVICE_EVENT;
                e.deviceEvent = &event;
            } else if (slot == 1) {
                e.type = VRX_DEVICE_DIAGNOSTICS;
                e.diagnostics = &diagnostics;
            } else if (slot % 3 == 0) {
                e.type = VRX_UINT32;
                e.uintValue = i;
            } else if (slot % 3 == 1) {
                e.type = VRX_FLOAT;
                e.floatValue = 0.5f * static_cast<float>(i);
            } else {
                e.type = static_cast<VRX_DataTypes>(60);
                e.opaque = {kOpaqueBytes, payload.data()};
            }
        }
        for (unsigned b = 0; b < kBlocks; ++b) {
            DeviceMessage& m = blocks[b];
            m = DeviceMessage{};
            m.header.deviceIDHash = 0x5EED;
            m.id = {b == 0 ? Q77_DEVICE : Q91_BOARD, b == 0 ? 0 : 1, b == 0 ? 0 : static_cast<int32_t>(b - 1)};
            m.status = {1, 4, 0, 0, sizeof statusText, statusText};
            m.count = kEntries;
            m.updates = &entries[b * kEntries];
        }
        message = {kBlocks, blocks.data()};
    }
};

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

} // namespace

int runHostUpdateSection()
{
    std::printf("== HostUpdateMessage coding (%u blocks x %u entries) ==\n", kBlocks, kEntries);
    Sample sample;
    std::vector<uint8_t> reference;
    if (!XdrEncode(xdr_HostUpdateMessage, sample.message, reference)) {
        std::printf("encode failed\n");
        return 1;
    }
    std::vector<uint8_t> buffer(reference.size());
    const xdrproc_t proc = reinterpret_cast<xdrproc_t>(xdr_HostUpdateMessage);

    // Encoding into a reused buffer.
    int encodeRounds = 0;
    size_t used = 0;
    g_heapCalls = 0;
    g_counting = true;
    Clock::time_point start = Clock::now();
    while (encodeRounds < kMaxRounds && (encodeRounds < 10 || seconds(start) < kMaxSeconds)) {
        if (!XdrEncode(proc, &sample.message, buffer.data(), buffer.size(), &used)) {
            g_counting = false;
            std::printf("encode failed\n");
            return 1;
        }
        ++encodeRounds;
    }
    const double encodeSeconds = seconds(start);
    g_counting = false;
    const long encodeCalls = g_heapCalls;
    if (used != reference.size() || buffer != reference) {
        std::printf("encode differs from the reference\n");
        return 1;
    }

    // Decoding and freeing.
    int decodeRounds = 0;
    int failures = 0;
    g_heapCalls = 0;
    g_counting = true;
    start = Clock::now();
    while (decodeRounds < kMaxRounds && (decodeRounds < 10 || seconds(start) < kMaxSeconds)) {
        HostUpdateMessage decoded;
        if (!XdrDecode(xdr_HostUpdateMessage, reference.data(), reference.size(), decoded))
            ++failures;
        else
            XdrFree(xdr_HostUpdateMessage, decoded);
        ++decodeRounds;
    }
    const double decodeSeconds = seconds(start);
    g_counting = false;
    const long decodeCalls = g_heapCalls;

    HostUpdateMessage check;
    std::vector<uint8_t> again;
    const bool same = XdrDecode(xdr_HostUpdateMessage, reference, check)
        && XdrEncode(xdr_HostUpdateMessage, check, again) && again == reference;
    XdrFree(xdr_HostUpdateMessage, check);

    std::printf("message size on the wire: %zu bytes\n", reference.size());
    std::printf("encode: %.0f messages/s (%d rounds), %.1f allocations per message\n",
                encodeRounds / encodeSeconds, encodeRounds, static_cast<double>(encodeCalls) / encodeRounds);
    std::printf("decode+free: %.0f messages/s (%d rounds), %.1f allocations per message\n",
                decodeRounds / decodeSeconds, decodeRounds, static_cast<double>(decodeCalls) / decodeRounds);
    if (failures || !same) {
        std::printf("decode failed (%d) or did not round-trip\n", failures);
        return 1;
    }
    return 0;
}
