/*
 * Times how fast a record is encoded and decoded by an XDR routine and counts the heap requests
 * made meanwhile. The allocation functions are replaced for the whole program and pass each call
 * on to glibc, adding to a counter only while a flag is set. A measurement encodes once for a
 * reference, then runs a timed encode loop and a timed decode loop, and finally checks the round
 * trip.
 */
#include "xdr_timing.h"

#include "rpc/VRXXdr.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

extern "C" {
// glibc's own entry points; calling malloc from its replacement would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

// Heap calls are counted only while a measurement runs.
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

// Not counted, so the figures cover requests for memory only.
extern "C" void free(void* p)
{
    __libc_free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs at least 10 rounds even past the time limit, unless maxRounds is lower, so slow records
// still give a usable average.
bool goOn(int rounds, int maxRounds, Clock::time_point start, double maxSeconds)
{
    return rounds < maxRounds && (rounds < 10 || seconds(start) < maxSeconds);
}

} // namespace

XdrCodingFigures MeasureXdrCoding(xdrproc_t proc, const void* record, size_t recordSize, int maxRounds,
                                  double maxSeconds)
{
    XdrCodingFigures f;
    std::vector<uint8_t> reference;
    if (!HwLink::XdrEncode(proc, record, reference))
        return f;
    f.wireBytes = reference.size();
    std::vector<uint8_t> buffer(reference.size());

    bool same = true;
    size_t used = 0;
    // Reset just before counting starts; the reference and the output buffer are allocated earlier
    // and stay out of the figure.
    g_heapCalls = 0;
    g_counting = true;
    Clock::time_point start = Clock::now();
    while (goOn(f.encodeRounds, maxRounds, start, maxSeconds)) {
        // The call stands left of &&, so a failed round does not stop later ones from encoding.
        same = HwLink::XdrEncode(proc, record, buffer.data(), buffer.size(), &used) && same;
        ++f.encodeRounds;
    }
    f.encodeSeconds = seconds(start);
    g_counting = false;
    f.encodeHeapCalls = g_heapCalls;
    same = same && used == reference.size() && buffer == reference;

    // Decoded into 8-byte aligned storage, as records holding doubles need.
    std::vector<uint64_t> decoded((recordSize + 7) / 8);
    g_heapCalls = 0;
    g_counting = true;
    start = Clock::now();
    while (goOn(f.decodeRounds, maxRounds, start, maxSeconds)) {
        if (HwLink::XdrDecode(proc, reference.data(), reference.size(), decoded.data(), recordSize))
            HwLink::XdrFree(proc, decoded.data(), recordSize);
        else
            same = false;
        ++f.decodeRounds;
    }
    f.decodeSeconds = seconds(start);
    g_counting = false;
    f.decodeHeapCalls = g_heapCalls;

    std::vector<uint8_t> again;
    // Compares encoded bytes, not structures, because pointers inside a decoded record differ from
    // the source's.
    same = same && HwLink::XdrDecode(proc, reference.data(), reference.size(), decoded.data(), recordSize)
        && HwLink::XdrEncode(proc, decoded.data(), again) && again == reference;
    HwLink::XdrFree(proc, decoded.data(), recordSize);
    f.ok = same;
    return f;
}
