// The model records as DeviceData arms: registered when the library loads,
// decoded as records inside a post, bounded, and freed to the last byte
// whatever breaks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "rpc/K27Records.h"
#include "rpc/K88SRecords.h"
#include "rpc/Q77Records.h"
#include "rpc/Q99Records.h"
#include "rpc/R47Records.h"
#include "rpc/R58Records.h"
#include "rpc/T73Records.h"
#include "rpc/VRXXdr.h"
#include "alloc_probe.h"
#include "model_images.h"
#include "truncation.h"
#include "wire.h"

using namespace HwLink;
using namespace ModelImages;
using Wire::Bytes;

namespace {

// Exercises the model records as arms of DeviceData: registration, a full post there and back,
// null records, truncated input and broken input. modelArms is the table the tests share; it pairs
// update codes with their routine and record size, and ModelPost turns it into one K88S message
// with an entry per arm, in table order, followed by four opaque data samples. The round trip
// relies on that order when it looks entries up by index. The broken-input test writes its posts
// by hand instead and watches the heap with AllocProbe, since a failed decode has to free what it
// allocated.
struct Arm {
    int32_t code;
    xdrproc_t routine;
    unsigned size;
};

// T is deduced from the routine, so the size belongs to the struct the routine works on. The cast
// drops the type, which lets routines of different records share one table.
template <class T>
Arm arm(VRX_DataTypes code, bool_t (*routine)(XDR*, T*))
{
    return Arm{code, reinterpret_cast<xdrproc_t>(routine), sizeof(T)};
}

// Every record arm the model records bring, by update code.
const std::vector<Arm>& modelArms()
{
    // Built on the first call and kept, so the reference stays valid. The order matters: the
    // round-trip test expects the K88S sweep data at index 9.
    static const std::vector<Arm> arms = {
        arm(VRX_R58_HARDWARE_CONFIGURATION, xdr_R58HardwareConfiguration),
        arm(VRX_R58_AUXILIARY_READBACKS, xdr_R58AuxiliaryReadbacks),
        arm(VRX_R47_HARDWARE_CONFIGURATION, xdr_R47HardwareConfiguration),
        arm(VRX_K88S_OUTPUT, xdr_K88SOutput),
        arm(VRX_K88S_COMPENSATION, xdr_K88SCompensation),
        arm(VRX_K88S_ENCODER_CONFIGURATION, xdr_K88SEncoderConfiguration),
        arm(VRX_K88S_VARIABLE_CONFIGURATION, xdr_K88SVariableConfiguration),
        arm(VRX_K88S_CALIBRATIONS, xdr_K88SCalibrations),
        arm(VRX_K88S_HARDWARE_CONFIGURATION, xdr_K88SHardwareConfiguration),
        arm(VRX_K88S_SWEEP_DATA, xdr_K88SSweepData),
        arm(VRX_K88S_READBACKS, xdr_K88SReadbacks),
        arm(VRX_K88S_ANALOG_OUTPUT_WAVEFORM, xdr_K88SAnalogOutputWaveform),
        arm(VRX_Q77_IC_READBACKS, xdr_Q77ICReadbacks),
        arm(VRX_Q77_VARIABLE_CONFIGURATION, xdr_Q77VariableConfiguration),
        arm(VRX_Q77_CALIBRATIONS, xdr_Q77Calibrations),
        arm(VRX_Q77_HARDWARE_CONFIGURATION, xdr_Q77HardwareConfiguration),
        arm(VRX_Q77_AUXILIARY_READBACKS, xdr_Q77AuxiliaryReadbacks),
        arm(VRX_Q77_OUTPUT, xdr_Q77Output),
        arm(VRX_Q77_COMPENSATION, xdr_Q77Compensation),
        arm(VRX_T73_DATA, xdr_T73Data),
        arm(VRX_T73_VARIABLE_CONFIGURATION, xdr_T73VariableConfiguration),
        arm(VRX_T73_ENCODER_CONFIGURATION, xdr_T73EncoderConfiguration),
        arm(VRX_T73_HARDWARE_CONFIGURATION, xdr_T73HardwareConfiguration),
        arm(VRX_T73_AUXILIARY_READBACKS, xdr_T73AuxiliaryReadbacks),
        arm(VRX_T73_TEST_PULSE_CONFIGURATION, xdr_T73TestPulseConfiguration),
        arm(VRX_T73_CALIBRATIONS, xdr_T73Calibrations),
        arm(VRX_K27_VARIABLE_CONFIGURATION, xdr_K27VariableConfiguration),
        arm(VRX_K27_CALIBRATIONS, xdr_K27Calibrations),
        arm(VRX_K27_HARDWARE_CONFIGURATION, xdr_K27HardwareConfiguration),
        arm(VRX_K27_AUXILIARY_READBACKS, xdr_K27AuxiliaryReadbacks),
        arm(VRX_K27_OUTPUT, xdr_K27Output),
        arm(VRX_K27_COMPENSATIONS, xdr_K27Compensations),
        arm(VRX_K27_PID_SETUP, xdr_K27PidSetup),
        arm(VRX_Q99_READBACKS, xdr_Q99Readbacks),
        arm(VRX_Q99_VARIABLE_CONFIGURATION, xdr_Q99VariableConfiguration),
        arm(VRX_Q99_CALIBRATIONS, xdr_Q99Calibrations),
        arm(VRX_Q99_HARDWARE_CONFIGURATION, xdr_Q99HardwareConfiguration),
        arm(VRX_Q99_OUTPUT, xdr_Q99Output),
        arm(VRX_Q99_COMPENSATION, xdr_Q99Compensation),
    };
    return arms;
}

// A post from a K88S with one entry of every model arm, each record filled
// with a pattern (valid discriminants, a sweep of three points), and the
// data samples that stay opaque.
struct ModelPost {
    // Each Image sits behind its own pointer, so growth of the vector leaves the record addresses
    // in entries unchanged.
    std::vector<std::unique_ptr<Image>> images;
    K88SSweepPoint points[3]{};
    std::vector<uint8_t> q77Data = std::vector<uint8_t>(sizeof(Q77Data), 0x77);
    std::vector<DeviceData> entries;
    char statusText[4] = "ok!";
    // message points to block, and block to entries and statusText, so a copy of this struct would
    // still refer to the original's members.
    DeviceMessage block{};
    HostUpdateMessage message{};

    ModelPost()
    {
        unsigned seed = 0;
        for (const Arm& a : modelArms()) {
            images.emplace_back(new Image(a.size));
            Image& image = *images.back();
            fillPattern(image.data(), a.size, ++seed);
            DeviceData e{};
            e.type = static_cast<VRX_DataTypes>(a.code);
            e.record = image.data();
            // The two discriminants are set after the fill, because a value outside their tables
            // fails the encoding of the whole post. The sweep mode also makes the acquisition
            // carry its four parameter words.
            if (a.code == VRX_K88S_VARIABLE_CONFIGURATION) {
                auto* config = reinterpret_cast<K88SVariableConfiguration*>(image.data());
                config->acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP;
                config->analogOutput.mode = K88S_ANALOG_OUTPUT_WAVEFORM;
            } else if (a.code == VRX_K88S_SWEEP_DATA) {
                // count and points are overwritten after the fill, as a pattern left in them would
                // be taken for a length and an address. The points get a fill of their own and
                // stay owned by ModelPost.
                auto* sweep = reinterpret_cast<K88SSweepData*>(image.data());
                fillPattern(reinterpret_cast<uint8_t*>(points), sizeof points, 99);
                sweep->count = 3;
                sweep->points = points;
            }
            entries.push_back(e);
        }
        for (VRX_DataTypes opaqueCode : {VRX_Q77_DATA, VRX_K88S_DATA, VRX_K27_DATA, VRX_Q99_DATA}) {
            DeviceData e{};
            e.type = opaqueCode;
            e.opaque = {static_cast<uint32_t>(q77Data.size()), reinterpret_cast<char*>(q77Data.data())};
            entries.push_back(e);
        }
        block.header.deviceIDHash = 0x88;
        block.id = {K88S_DEVICE, 0, 0};
        block.status = {1, 4, 0, 0, sizeof statusText, statusText};
        // Taken only now that both loops are done: a later push_back could move the vector and
        // leave updates dangling.
        block.count = static_cast<uint32_t>(entries.size());
        block.updates = entries.data();
        message = {1, &block};
    }
};

} // namespace

TEST(XdrModelArms, EveryModelRecordIsRegisteredWhenTheLibraryLoads)
{
    for (const Arm& a : modelArms()) {
        SCOPED_TRACE(a.code);
        // Looked up before this loop registers anything for the code, so the arm has to come from
        // the library's own registration.
        const DeviceDataArm registered = DeviceDataArmFor(a.code);
        EXPECT_EQ(registered.kind, DeviceDataArmKind::Record);
        EXPECT_EQ(registered.proc, a.routine);
        EXPECT_EQ(registered.recordSize, a.size);
        // Registering again with the same routine is accepted, another is not.
        EXPECT_TRUE(RegisterDeviceDataRecord(a.code, a.routine, a.size));
        // Same code and same size, so the different routine alone causes the refusal.
        EXPECT_FALSE(RegisterDeviceDataRecord(a.code, reinterpret_cast<xdrproc_t>(xdr_RPCResult), a.size));
    }
    // Data samples, and the code between the model ranges, stay opaque.
    for (int32_t code : {116, 128, 136, 162, 176}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(DeviceDataArmFor(code).kind, DeviceDataArmKind::Opaque);
    }
}

TEST(XdrModelArms, APostWithEveryArmComesBackAsRecords)
{
    ModelPost post;
    Bytes wire;
    ASSERT_TRUE(XdrEncode(xdr_HostUpdateMessage, post.message, wire));

    HostUpdateMessage back;
    ASSERT_TRUE(XdrDecode(xdr_HostUpdateMessage, wire, back));
    ASSERT_EQ(back.count, 1u);
    const DeviceMessage& b = back.blocks[0];
    ASSERT_EQ(b.count, post.entries.size());
    // The arms were added in table order, so one index serves the table, the sent entries and the
    // decoded ones. Only the first word is compared because fill, pointers and unsent fields need
    // not match in memory; encoding the decoded message again covers the rest.
    for (size_t i = 0; i < modelArms().size(); ++i) {
        SCOPED_TRACE(modelArms()[i].code);
        const DeviceData& e = b.updates[i];
        EXPECT_EQ(e.type, modelArms()[i].code);
        ASSERT_NE(e.record, nullptr);
        // The first word of every model record is a carried field.
        EXPECT_EQ(0, std::memcmp(e.record, post.entries[i].record, 4));
    }
    // The type check on the next line guards the fixed index: if the table order changes, the test
    // stops before sweep is read as the wrong record.
    const auto* sweep = static_cast<const K88SSweepData*>(b.updates[9].record);
    ASSERT_EQ(b.updates[9].type, VRX_K88S_SWEEP_DATA);
    ASSERT_EQ(sweep->count, 3u);
    EXPECT_EQ(0, std::memcmp(sweep->points, post.points, sizeof post.points));
    const DeviceData& q77 = b.updates[modelArms().size()];
    EXPECT_EQ(q77.type, VRX_Q77_DATA);
    EXPECT_EQ(q77.opaque.length, sizeof(Q77Data));

    Bytes again;
    ASSERT_TRUE(XdrEncode(xdr_HostUpdateMessage, back, again));
    EXPECT_EQ(again, wire);
    XdrFree(xdr_HostUpdateMessage, back);
}

TEST(XdrModelArms, OptionalArmsWithoutRecordDecodeToNull)
{
    for (const Arm& a : modelArms()) {
        SCOPED_TRACE(a.code);
        DeviceData entry;
        // The code and a flag of 0 are the whole entry, and the null record has to encode to the
        // same two words.
        ASSERT_TRUE(XdrDecode(xdr_DeviceData, Wire::words({static_cast<uint32_t>(a.code), 0}), entry));
        EXPECT_EQ(entry.record, nullptr);
        Bytes out;
        ASSERT_TRUE(XdrEncode(xdr_DeviceData, entry, out));
        EXPECT_EQ(out, Wire::words({static_cast<uint32_t>(a.code), 0}));
    }
}

TEST(XdrModelArms, EveryTruncationFailsAndFreesAll)
{
    ModelPost post;
    EXPECT_GT(ExpectEveryTruncationFailsAndFreesAll(post.message), static_cast<long>(modelArms().size()));
}

TEST(XdrModelArms, BrokenRecordsInsideAPostFailAndFreeAll)
{
    // A post of one block: a K88S output (decoded and allocated first), then
    // the entry under test.
    auto post = [](const Bytes& entry) {
        // One block: header 0x88, 0, 0; id 246, 0, 0; status 1, 4, 0, 0 with an empty text; then a
        // count of two entries. The K88S output comes first, with its flag and 44 zero bytes, so
        // something is already allocated when the entry under test is reached.
        Bytes b = Wire::words({1, 0x88, 0, 0, 246, 0, 0, 1, 4, 0, 0, 0, 2, VRX_K88S_OUTPUT, 1});
        Wire::append(b, Bytes(44, 0));
        Wire::append(b, entry);
        return b;
    };
    auto config = [](uint32_t acquisitionMode, uint32_t analogMode) {
        Bytes b = Wire::words({VRX_K88S_VARIABLE_CONFIGURATION, 1});
        // The lengths follow the record: 76 bytes, the acquisition mode, 16 bytes of parameters
        // for modes 6 and 7 only, 72 bytes, the analog-output mode with its value, 20 bytes. Mode
        // 6 gives 196 bytes, mode 8 gives 180.
        Wire::append(b, Bytes(76, 0));
        Wire::word(b, acquisitionMode);
        if (acquisitionMode == 6 || acquisitionMode == 7)
            Wire::append(b, Bytes(16, 0));
        Wire::append(b, Bytes(72, 0));
        Wire::append(b, Wire::words({analogMode, 0}));
        Wire::append(b, Bytes(20, 0));
        return b;
    };
    // The count and the points really sent are separate arguments, so a case can claim more points
    // than it carries. A point is 128 bytes on the wire.
    auto sweep = [](uint32_t count, size_t pointsSent) {
        Bytes b = Wire::words({VRX_K88S_SWEEP_DATA, 1});
        Wire::append(b, Bytes(48, 0));
        Wire::word(b, count);
        Wire::append(b, Bytes(pointsSent * 128, 0));
        return b;
    };
    struct Case {
        const char* name;
        Bytes input;
        bool decodes;
    };
    // The two cases that decode show that the hand-built layout itself is right. 2^25 points of
    // 128 bytes are 2^32 bytes, which wraps to 0 in 32 bits, so a length check done in that width
    // would let the count through.
    const Case cases[] = {
        {"configuration as sent", post(config(6, 1)), true},
        {"acquisition mode 8", post(config(8, 0)), false},
        {"acquisition mode -1", post(config(0xFFFFFFFF, 0)), false},
        {"analog-output mode 3", post(config(0, 3)), false},
        {"sweep at the bound", post(sweep(K88S_MAX_SWEEP_POINTS, K88S_MAX_SWEEP_POINTS)), true},
        {"sweep one point above the bound", post(sweep(K88S_MAX_SWEEP_POINTS + 1, K88S_MAX_SWEEP_POINTS + 1)), false},
        {"sweep count 2^32-1", post(sweep(0xFFFFFFFF, 1)), false},
        {"sweep count 2^25, two points sent", post(sweep(1u << 25, 2)), false},
        {"sweep missing its last point", post(sweep(3, 2)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostUpdateMessage back;
        // Only decoding and freeing run between start and stop; the checks come after, so that
        // what the test framework allocates is not counted. A failed decode is not freed here, as
        // it has to clean up by itself.
        AllocProbe::start();
        const bool ok = XdrDecode(xdr_HostUpdateMessage, c.input, back);
        if (ok)
            XdrFree(xdr_HostUpdateMessage, back);
        const AllocProbe::Figures heap = AllocProbe::stop();
        EXPECT_EQ(ok, c.decodes);
        EXPECT_EQ(heap.allocations, heap.frees);
        // Nothing is allocated for points that are not there beyond the bound.
        EXPECT_LE(heap.largest, K88S_MAX_SWEEP_POINTS * sizeof(K88SSweepPoint));
    }
}

TEST(XdrModelArms, SweepWithoutPointsCannotClaimAny)
{
    K88SSweepData sweep{};
    sweep.count = 2; // but no points
    Bytes out;
    EXPECT_FALSE(XdrEncode(xdr_K88SSweepData, sweep, out));
    // Real points are supplied this time, one above the bound, so only the limit can cause the
    // failure.
    sweep.count = K88S_MAX_SWEEP_POINTS + 1;
    std::vector<K88SSweepPoint> points(sweep.count);
    sweep.points = points.data();
    EXPECT_FALSE(XdrEncode(xdr_K88SSweepData, sweep, out));
}
