// The K27 records as update entries, literal wire images: the record arms
// (flag, then the fields in order), an arm without its record, and the data
// sample as the opaque arm of its little-endian image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rpc/K27Records.h"
#include "rpc/VRXXdr.h"
#include "wire.h"

using namespace HwLink;
using Wire::Bytes;
using Wire::floatBits;

namespace {

// Checks DeviceData entries for the K27 update codes against wire images built word by word, so
// that both the order and the encoding of the fields are pinned. One test puts records, a missing
// record and a data sample into a table of cases, then encodes, compares, decodes, compares again
// and frees each one through xdr_DeviceData. The entries hold pointers to the test's local
// structs, so those structs must outlive the table. The second test covers argument records, where
// the header comes straight before the record and no flag is sent.
struct Case {
    std::string name;
    DeviceData entry;
    size_t recordSize; // 0 for an opaque or empty arm
    Bytes wire;
};

// The entry stores the record's address, not a copy, and sizeof(Record) follows the argument's
// type, so the size compared after decoding cannot drift from the struct. The expected wire gets
// the update code and the flag 1 in front of the listed fields.
template <class Record>
Case recordCase(const char* name, VRX_DataTypes type, Record* record, std::initializer_list<uint32_t> fields)
{
    DeviceData entry{};
    entry.type = type;
    entry.record = record;
    Bytes wire = Wire::words({static_cast<uint32_t>(type), 1});
    Wire::append(wire, Wire::words(fields));
    return Case{name, entry, sizeof(Record), wire};
}

} // namespace

TEST(XdrK27, UpdateEntriesAsTheyTravel)
{
    // Each of the 25 values is one word of the wire in the same order, 100 bytes in all. The four
    // floats are words 17 to 20 counted from 0, which is where the second test finds
    // outputScale[3].
    K27VariableConfiguration configuration{{0, 100000}, {0, 1, 2, 3}, 0, 4, 1, 0, 0, 1, 1, 65535, 1, 2, 3,
                                           {1.0f, 0.5f, 2.0f, 0.0f}, {0, 0, 0, 0xDEADBEEF}};
    K27Output output{{1, 500.0f, 1000.0f, -1.0f}, 3, {-10.0f, 0.0f, 2.5f, 10.0f}, 2, 7, 0xFFFFFFFF};
    K27Compensations compensations{0x5, {-2.0f, 1.0f, 0.5f, 2.0f}, {1e-9f, 0.0f, 0.0f, -1e-9f}};
    K27HardwareConfiguration hardware{-1, 2000, {2e-9f, 2e-7f, 2e-5f, 2e-3f}, 1.5f, -1.5f, {1, 2, 3}};
    K27AuxiliaryReadbacks readbacks{499.5f, 0.0f, {0, 0, 9}};
    K27PidSetup setup{-10.0f, 10.0f, 0.5f, 0.01f, 1e-12f, 1e-9f, 255, 1, 1500, 0x77};
    K27Calibrations calibrations{};
    calibrations.ranges[3] = {0xF, {1.0f, 1.01f, 0.99f, 1.1f}, {0.0f, -1e-12f, 1e-12f, 0.0f}};
    calibrations.highVoltageADC = {1, 0.95f, -0.5f};
    calibrations.analogOutput.gain[3] = 1.05f;

    // Built in pieces because most of the record is zero: three empty ranges of 9 words (108
    // bytes), the fourth range (36), an empty three-word group and highVoltageADC (24), 36 zero
    // bytes, then gain[3] and four zero words (20). That makes 224 bytes after the code and flag.
    Bytes calibrationWire = Wire::words({VRX_K27_CALIBRATIONS, 1});
    Wire::append(calibrationWire, Bytes(3 * 36, 0));
    Wire::append(calibrationWire, Wire::words({0xF, floatBits(1.0f), floatBits(1.01f), floatBits(0.99f),
                                               floatBits(1.1f), 0, floatBits(-1e-12f), floatBits(1e-12f), 0}));
    Wire::append(calibrationWire, Wire::words({0, 0, 0, 1, floatBits(0.95f), floatBits(-0.5f)}));
    Wire::append(calibrationWire, Bytes(20 + 16, 0));
    Wire::append(calibrationWire, Wire::words({floatBits(1.05f), 0, 0, 0, 0}));

    K27Data sample{};
    sample.timestamp = {5, 6};
    sample.status = 0x00020003;
    sample.duration = 250;
    sample.currents[0] = 1e-9f;
    sample.analogOut[3] = -2.5f;
    sample.value2 = 0x01020304;
    // The image is taken after the last field is set; a field assigned later would be in the
    // struct that the entry points to but not in the expected bytes.
    Bytes image(sizeof sample);
    std::memcpy(image.data(), &sample, sizeof sample);
    DeviceData sampleEntry{};
    sampleEntry.type = VRX_K27_DATA;
    sampleEntry.opaque = {sizeof sample, reinterpret_cast<char*>(&sample)};
    Bytes sampleWire = Wire::words({VRX_K27_DATA});
    Wire::opaque(sampleWire, image);

    DeviceData calibrationEntry{};
    calibrationEntry.type = VRX_K27_CALIBRATIONS;
    calibrationEntry.record = &calibrations;

    // record stays null from the empty braces, and the encoder turns that into a flag of 0 with
    // nothing after it.
    DeviceData absent{};
    absent.type = VRX_K27_PID_SETUP;

    const std::vector<Case> cases = {
        recordCase("variable configuration", VRX_K27_VARIABLE_CONFIGURATION, &configuration,
                   {0, 100000, 0, 1, 2, 3, 0, 4, 1, 0, 0, 1, 1, 65535, 1, 2, 3, floatBits(1.0f), floatBits(0.5f),
                    floatBits(2.0f), 0, 0, 0, 0, 0xDEADBEEF}),
        recordCase("output", VRX_K27_OUTPUT, &output,
                   {1, floatBits(500.0f), floatBits(1000.0f), floatBits(-1.0f), 3, floatBits(-10.0f), 0,
                    floatBits(2.5f), floatBits(10.0f), 2, 7, 0xFFFFFFFF}),
        recordCase("compensations", VRX_K27_COMPENSATIONS, &compensations,
                   {5, floatBits(-2.0f), floatBits(1.0f), floatBits(0.5f), floatBits(2.0f), floatBits(1e-9f), 0, 0,
                    floatBits(-1e-9f)}),
        recordCase("hardware configuration", VRX_K27_HARDWARE_CONFIGURATION, &hardware,
                   {0xFFFFFFFF, 2000, floatBits(2e-9f), floatBits(2e-7f), floatBits(2e-5f), floatBits(2e-3f),
                    floatBits(1.5f), floatBits(-1.5f), 1, 2, 3}),
        recordCase("auxiliary readbacks", VRX_K27_AUXILIARY_READBACKS, &readbacks,
                   {floatBits(499.5f), 0, 0, 0, 9}),
        recordCase("PID setup", VRX_K27_PID_SETUP, &setup,
                   {floatBits(-10.0f), floatBits(10.0f), floatBits(0.5f), floatBits(0.01f), floatBits(1e-12f),
                    floatBits(1e-9f), 255, 1, 1500, 0x77}),
        Case{"calibrations", calibrationEntry, sizeof calibrations, calibrationWire},
        Case{"a record arm without its record", absent, 0, Wire::words({VRX_K27_PID_SETUP, 0})},
        Case{"a data sample: the opaque arm of its image", sampleEntry, 0, sampleWire},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        ASSERT_TRUE(XdrEncode(xdr_DeviceData, c.entry, out));
        EXPECT_EQ(out, c.wire);

        DeviceData back;
        ASSERT_TRUE(XdrDecode(xdr_DeviceData, c.wire, back));
        EXPECT_EQ(back.type, c.entry.type);
        // A non-zero size marks a case with a record. Zero covers two cases, so the type tells the
        // data sample from the entry that has to come back with a null record.
        if (c.recordSize) {
            ASSERT_NE(back.record, nullptr);
            EXPECT_EQ(0, std::memcmp(back.record, c.entry.record, c.recordSize));
        } else if (c.entry.type == VRX_K27_DATA) {
            ASSERT_EQ(back.opaque.length, sizeof(K27Data));
            EXPECT_EQ(0, std::memcmp(back.opaque.bytes, &sample, sizeof sample));
        } else {
            EXPECT_EQ(back.record, nullptr);
        }
        XdrFree(xdr_DeviceData, back);
    }
}

TEST(XdrK27, ArgumentRecordsLeadWithTheHeader)
{
    K27PidArgsRequest enable{{0x2727, 0, 0}, {1, 0, 0.25f, -0.25f, 9}};
    Bytes out;
    ASSERT_TRUE(XdrEncode(xdr_K27PidArgsRequest, enable, out));
    EXPECT_EQ(out, Wire::words({0x2727, 0, 0, 1, 0, floatBits(0.25f), floatBits(-0.25f), 9}));

    K27ConfigurationRequest configure{};
    configure.header.deviceIDHash = 7;
    configure.record.integrationTime = {1, 0};
    configure.record.outputScale[3] = 2.0f;
    ASSERT_TRUE(XdrEncode(xdr_K27ConfigurationRequest, configure, out));
    // 12 header bytes plus the 100 of the record. out still held the 32 bytes of the first
    // request, so the exact size also shows that encoding replaces the buffer instead of
    // appending.
    ASSERT_EQ(out.size(), 112u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), Wire::words({7, 0, 0, 1, 0}));
    // outputScale[3] is word 20 of the record: 12 + 20 * 4 = 92.
    EXPECT_EQ(Bytes(out.begin() + 92, out.begin() + 96), Wire::words({floatBits(2.0f)}));
}
