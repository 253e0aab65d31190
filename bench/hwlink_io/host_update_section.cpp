// HostUpdateMessage coding: 17 device blocks of 105 entries each, encoded
// into a reused buffer and decoded and freed again. Prints messages per
// second, MB/s and heap allocations per message.
#include "sections.h"

#include "rpc/VRXXdr.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace HwLink;

constexpr unsigned kBlocks = 17;
constexpr unsigned kEntries = 105;
constexpr unsigned kOpaqueBytes = 64;
constexpr int kMaxRounds = 20000;
constexpr double kMaxSeconds = 2.0;

// One complete message with its backing storage. The message points at blocks, these at entries,
// and entries at event, diagnostics and payload, so the object must stay in place while the
// message is used: a copy's pointers would still lead into the original.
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
            // Position within the block, so each block gets the same mix: 1 event, 1 diagnostics,
            // 34 integers, 34 floats and 35 opaque entries, 105 together. Slot 2 is opaque, slot 3
            // an integer, slot 4 a float.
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
                // The opaque entries share a single payload, which must keep its size and address
                // from here on.
                e.opaque = {kOpaqueBytes, payload.data()};
            }
        }
        for (unsigned b = 0; b < kBlocks; ++b) {
            DeviceMessage& m = blocks[b];
            m = DeviceMessage{};
            m.header.deviceIDHash = 0x5EED;
            // Block 0 is the device itself; the others are boards numbered from 0, so b = 1 gives
            // {Q91_BOARD, 1, 0} and b = 16 gives {Q91_BOARD, 1, 15}.
            m.id = {b == 0 ? Q77_DEVICE : Q91_BOARD, b == 0 ? 0 : 1, b == 0 ? 0 : static_cast<int32_t>(b - 1)};
            m.status = {1, 4, 0, 0, sizeof statusText, statusText};
            m.count = kEntries;
            // Each block takes its own run of 105 entries; block 2 starts at entry 210.
            m.updates = &entries[b * kEntries];
        }
        message = {kBlocks, blocks.data()};
    }
};

} // namespace

int runHostUpdateSection(XdrCodingFigures* figures)
{
    std::printf("== HostUpdateMessage coding (%u blocks x %u entries) ==\n", kBlocks, kEntries);
    Sample sample;
    const XdrCodingFigures f = MeasureXdrCoding(xdr_HostUpdateMessage, sample.message, kMaxRounds, kMaxSeconds);
    // Copied before the checks, so the caller gets the figures of a failed run too and has to look
    // at ok.
    if (figures)
        *figures = f;
    // The size is set only after a first successful encode. Zero therefore means no round was run
    // and there are no rates to print.
    if (f.wireBytes == 0) {
        std::printf("encode failed\n");
        return 1;
    }
    std::printf("message size on the wire: %zu bytes\n", f.wireBytes);
    std::printf("encode: %.0f messages/s, %.1f MB/s (%d rounds), %.1f allocations per message\n",
                f.encodePerSecond(), f.encodeMBps(), f.encodeRounds, f.encodeAllocations());
    std::printf("decode+free: %.0f messages/s, %.1f MB/s (%d rounds), %.1f allocations per message\n",
                f.decodePerSecond(), f.decodeMBps(), f.decodeRounds, f.decodeAllocations());
    // Tested after printing, so the timings stay visible when the results were wrong.
    if (!f.ok) {
        std::printf("encode differed from the reference, or decode failed or did not round-trip\n");
        return 1;
    }
    return 0;
}
