// Coding of the largest model records (the Q99 and K88S calibrations, a
// K88S sweep of the most points a sweep may bring) and of one full post of
// Q77 data samples, each in records per second and MB/s and as a ratio to
// the update-message figures measured just before in the same run.
#include "sections.h"

#include "rpc/K88SRecords.h"
#include "rpc/Q77Records.h"
#include "rpc/Q99Records.h"
#include "rpc/VRXXdr.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace HwLink;

constexpr int kMaxRounds = 200000;
constexpr double kMaxSeconds = 1.0;

// Distinct, non-zero bytes, so nothing is coded from a page of zeros.
template <class T>
void fill(T& record)
{
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
}

struct Q77Post {
    std::vector<Q77Data> samples = std::vector<Q77Data>(VRX_MAX_UPDATE_ENTRIES);
    std::vector<DeviceData> entries = std::vector<DeviceData>(VRX_MAX_UPDATE_ENTRIES);
    char statusText[8] = "running";
    DeviceMessage block{};
    HostUpdateMessage message{};

    Q77Post()
    {
        for (size_t i = 0; i < samples.size(); ++i) {
            fill(samples[i]);
            samples[i].timestamp.tv_nsec = static_cast<int32_t>(i);
            entries[i] = DeviceData{};
            entries[i].type = VRX_Q77_DATA;
            entries[i].opaque = {sizeof(Q77Data), reinterpret_cast<char*>(&samples[i])};
        }
        block.header.deviceIDHash = 0x77;
        block.id = {Q77_DEVICE, 0, 0};
        block.status = {1, 4, 0, 0, sizeof statusText, statusText};
        block.count = VRX_MAX_UPDATE_ENTRIES;
        block.updates = entries.data();
        message = {1, &block};
    }
};

// `records` is how many records one coded item holds (a post holds many).
bool report(const char* name, unsigned records, const XdrCodingFigures& f, const XdrCodingFigures& reference)
{
    std::printf("%s: %zu bytes on the wire\n", name, f.wireBytes);
    std::printf("  encode: %.0f records/s, %.1f MB/s (x%.2f of the update message's MB/s), %.1f allocations each\n",
                f.encodePerSecond() * records, f.encodeMBps(), f.encodeMBps() / reference.encodeMBps(),
                f.encodeAllocations());
    std::printf("  decode+free: %.0f records/s, %.1f MB/s (x%.2f of the update message's MB/s), %.1f allocations "
                "each\n",
                f.decodePerSecond() * records, f.decodeMBps(), f.decodeMBps() / reference.decodeMBps(),
                f.decodeAllocations());
    if (!f.ok)
        std::printf("  %s did not code or did not round-trip\n", name);
    return f.ok;
}

} // namespace

int runModelRecordsSection(const XdrCodingFigures& hostUpdate)
{
    std::printf("== Model record coding (ratios against the update message above) ==\n");
    if (!hostUpdate.ok) {
        std::printf("no update-message figures to compare with\n");
        return 1;
    }
    static Q99Calibrations q99;
    fill(q99);
    static K88SCalibrations k88s;
    fill(k88s);
    std::vector<K88SSweepPoint> points(K88S_MAX_SWEEP_POINTS);
    for (K88SSweepPoint& p : points)
        fill(p);
    K88SSweepData sweep{};
    fill(sweep);
    sweep.count = K88S_MAX_SWEEP_POINTS;
    sweep.points = points.data();
    Q77Post post;

    bool ok = true;
    ok = report("Q99Calibrations", 1, MeasureXdrCoding(xdr_Q99Calibrations, q99, kMaxRounds, kMaxSeconds), hostUpdate)
        && ok;
    ok = report("K88SCalibrations", 1, MeasureXdrCoding(xdr_K88SCalibrations, k88s, kMaxRounds, kMaxSeconds),
                hostUpdate)
        && ok;
    ok = report("K88SSweepData (1024 points)", 1, MeasureXdrCoding(xdr_K88SSweepData, sweep, kMaxRounds, kMaxSeconds),
                hostUpdate)
        && ok;
    ok = report("Q77 post (one block of 105 Q77Data entries; records = entries)", VRX_MAX_UPDATE_ENTRIES,
                MeasureXdrCoding(xdr_HostUpdateMessage, post.message, kMaxRounds, kMaxSeconds), hostUpdate)
        && ok;
    return ok ? 0 : 1;
}
