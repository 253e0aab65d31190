// Records come back from their encoding unchanged; the DeviceData registry
// lets later record types take over codes that were opaque.
#include <gtest/gtest.h>

#include <cstring>

#include "rpc/VRXXdr.h"
#include "alloc_probe.h"
#include "wire.h"

using namespace HwLink;
using Wire::Bytes;

// One entry for each kind of payload the test knows goes through encode, decode, field checks and
// a second encode. Comparing the two encodings also covers fields that no single expectation
// names.
TEST(XdrRoundTrip, HostUpdateMessageWithEveryArm)
{
    char statusText[] = "overrange";
    IPConfiguration ip{};
    ip.mode = IP_STATIC_IPV4;
    ip.ip = 0x0100007F;
    std::strcpy(ip.name, "probe");
    DeviceEvent event{DEVICE_EVENT_ERROR, "HV trip"};
    uint32_t mapValues[2] = {7, 8};
    RTMap map{2, mapValues};
    char dbBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    RTDatabase db{100, 200, 3, RTDB_TIMESLICE, 8, dbBytes};
    VRX_DeviceDiagnostics diag{0, 500000, 0, 0, 0, 2, 1u << 20, 1u << 24};
    RegisterPair pairs[3] = {{1, 10}, {2, 20}, {3, 30}};
    char image[3] = {'a', 'b', 'c'};

    DeviceData entries[12]{};
    // The last code is one that stays opaque whatever model records register.
    const int codes[12] = {1, 2, 4, 9, 112, 119, 120, 121, 124, 126, 127, 176};
    // Entry i takes codes[i], so the assignments below must keep the same order: index 3 has code
    // 9 and therefore fills floatValue, index 11 has code 176 and fills the opaque image.
    for (int i = 0; i < 12; ++i)
        entries[i].type = static_cast<VRX_DataTypes>(codes[i]);
    entries[0].boolValue = 1;
    entries[1].charValue = 'z';
    entries[2].shortValue = -300;
    entries[3].floatValue = -2.25f;
    entries[4].ipConfiguration = &ip;
    entries[5].twoWords = {0xAAAA, 0xBBBB};
    entries[6].registers = {3, pairs};
    entries[7].deviceEvent = &event;
    entries[8].map = &map;
    entries[9].database = &db;
    entries[10].diagnostics = &diag;
    entries[11].opaque = {3, image};

    DeviceMessage block{};
    block.header.deviceIDHash = 0x12345678;
    block.id = {K27_DEVICE, 2, 15};
    // The length is sizeof, not strlen, so the terminator is counted: "overrange" gives 10. That
    // is what lets the decoded text be compared as a C string.
    block.status = {0x101, 8, 5, -6, sizeof statusText, statusText};
    block.count = 12;
    block.updates = entries;
    HostUpdateRequest request{{0, 0, 0}, {1, &block}};

    Bytes wire;
    ASSERT_TRUE(XdrEncode(xdr_HostUpdateRequest, request, wire));
    HostUpdateRequest back;
    size_t used = 0;
    ASSERT_TRUE(XdrDecode(xdr_HostUpdateRequest, wire.data(), wire.size(), back, &used));
    // Success alone would not show unread bytes at the end; the decoder must have consumed exactly
    // what the encoder wrote.
    EXPECT_EQ(used, wire.size());

    // An ASSERT, because the next line indexes blocks[0] and must not run on an empty message. The
    // count of updates is guarded the same way below.
    ASSERT_EQ(back.message.count, 1u);
    const DeviceMessage& b = back.message.blocks[0];
    EXPECT_EQ(b.header.deviceIDHash, 0x12345678u);
    EXPECT_EQ(b.id.type, K27_DEVICE);
    EXPECT_EQ(b.id.loop, 2);
    EXPECT_EQ(b.id.address, 15);
    EXPECT_EQ(b.status.word3, -6);
    EXPECT_STREQ(b.status.text, "overrange");
    ASSERT_EQ(b.count, 12u);
    EXPECT_EQ(b.updates[1].charValue, 'z');
    EXPECT_EQ(b.updates[2].shortValue, -300);
    EXPECT_EQ(b.updates[3].floatValue, -2.25f);
    // This compares the whole struct, including the bytes of name after "probe". It relies on ip{}
    // having zeroed them before the strcpy.
    EXPECT_EQ(0, std::memcmp(b.updates[4].ipConfiguration, &ip, sizeof ip));
    EXPECT_EQ(b.updates[5].twoWords.word2, 0xBBBBu);
    EXPECT_EQ(b.updates[6].registers.pairs[2].value, 30u);
    EXPECT_STREQ(b.updates[7].deviceEvent->text, "HV trip");
    EXPECT_EQ(b.updates[8].map->values[1], 8u);
    EXPECT_EQ(0, std::memcmp(b.updates[9].database->values, dbBytes, 8));
    EXPECT_EQ(b.updates[10].diagnostics->rtpPollRateNs, 500000);
    // The image has no terminator, so the string is built with an explicit length of 3.
    EXPECT_EQ(std::string(b.updates[11].opaque.bytes, 3), "abc");

    Bytes again;
    ASSERT_TRUE(XdrEncode(xdr_HostUpdateRequest, back, again));
    EXPECT_EQ(again, wire);
    // Freeing must also reset the pointer, so that the record does not keep the address of
    // released blocks.
    XdrFree(xdr_HostUpdateRequest, back);
    EXPECT_EQ(back.message.blocks, nullptr);
}

// An unaligned buffer makes the stream refuse block access, so every field
// goes through the word-by-word path; the bytes must not change.
TEST(XdrRoundTrip, UnalignedBuffersGiveTheSameBytes)
{
    char text[] = "status";
    IPConfiguration ip{};
    ip.ip = 0x04030201;
    std::strcpy(ip.name, "unaligned");
    DeviceEvent event{DEVICE_EVENT_ERROR, "odd"};
    DeviceData entries[3]{};
    entries[0].type = VRX_IP_CONFIGURATION;
    entries[0].ipConfiguration = &ip;
    entries[1].type = VRX_DEVICE_EVENT;
    entries[1].deviceEvent = &event;
    entries[2].type = VRX_TWO_WORDS;
    entries[2].twoWords = {5, 6};
    DeviceMessage block{{1, 0, 0}, {T73_DEVICE, 0, 0}, {3, 4, 5, 6, sizeof text, text}, 3, entries};
    HostUpdateMessage message{1, &block};

    Bytes aligned;
    ASSERT_TRUE(XdrEncode(xdr_HostUpdateMessage, message, aligned));
    // The spare byte lets the encoding start at offset 1, an odd address, and still end exactly at
    // the end of the storage.
    std::vector<uint8_t> storage(aligned.size() + 1);
    size_t used = 0;
    // The capacity passed is exactly the aligned size, so an encoder that needed even one byte
    // more on this path would fail here.
    ASSERT_TRUE(XdrEncode(reinterpret_cast<xdrproc_t>(xdr_HostUpdateMessage), &message, storage.data() + 1,
                          aligned.size(), &used));
    EXPECT_EQ(Bytes(storage.begin() + 1, storage.end()), aligned);

    HostUpdateMessage back;
    // Decoding reads from the same odd address, so the unaligned path is covered in both
    // directions.
    ASSERT_TRUE(XdrDecode(xdr_HostUpdateMessage, storage.data() + 1, aligned.size(), back));
    EXPECT_STREQ(back.blocks[0].status.text, "status");
    EXPECT_STREQ(back.blocks[0].updates[0].ipConfiguration->name, "unaligned");
    EXPECT_STREQ(back.blocks[0].updates[1].deviceEvent->text, "odd");
    Bytes again;
    // The record decoded from unaligned bytes is encoded into an ordinary buffer again, which
    // would show any field the three text checks miss.
    ASSERT_TRUE(XdrEncode(xdr_HostUpdateMessage, back, again));
    EXPECT_EQ(again, aligned);
    XdrFree(xdr_HostUpdateMessage, back);
}

// The limit is tested at its edge: the event needs 324 bytes, so a capacity of 323 must be refused
// and 324 must succeed with nothing left over.
TEST(XdrRoundTrip, CallerBufferEncodeReportsShortSpace)
{
    DeviceEvent event{DEVICE_EVENT_INFORMATION, "x"};
    uint8_t buffer[324];
    size_t used = 0;
    EXPECT_FALSE(XdrEncode(reinterpret_cast<xdrproc_t>(xdr_DeviceEvent), &event, buffer, 323, &used));
    ASSERT_TRUE(XdrEncode(reinterpret_cast<xdrproc_t>(xdr_DeviceEvent), &event, buffer, sizeof buffer, &used));
    EXPECT_EQ(used, 324u);
}

namespace {

// A minimal record for the registry tests. Its two 32-bit fields become two words on the wire, and
// its sizeof is the size given at registration.
struct ProbeRecord {
    int32_t level;
    uint32_t flags;
};

// Field order here is the wire order, and && stops at the first field that fails.
bool_t xdr_ProbeRecord(XDR* xdrs, ProbeRecord* record)
{
    return xdr_int32_t(xdrs, &record->level) && xdr_u_int32_t(xdrs, &record->flags);
}

// Encodes exactly like xdr_ProbeRecord but is a different function, so the registry can be offered
// another routine for a code already taken.
bool_t xdr_OtherRecord(XDR* xdrs, ProbeRecord* record)
{
    return xdr_ProbeRecord(xdrs, record);
}

} // namespace

TEST(DeviceDataRegistry, RegisteredCodeTakesOverFromTheOpaqueArm)
{
    const int32_t code = 230;
    const xdrproc_t routine = reinterpret_cast<xdrproc_t>(xdr_ProbeRecord);
    EXPECT_EQ(DeviceDataArmFor(code).kind, DeviceDataArmKind::Opaque);

    // Until then the code carries its payload image through.
    char raw[4] = {1, 2, 3, 4};
    DeviceData opaque{};
    opaque.type = static_cast<VRX_DataTypes>(code);
    opaque.opaque = {4, raw};
    Bytes out;
    ASSERT_TRUE(XdrEncode(xdr_DeviceData, opaque, out));
    // Code 230, length 4, then the four bytes, with no fill because 4 is already a multiple of
    // four. The extra parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(out, (Bytes{0, 0, 0, 230, 0, 0, 0, 4, 1, 2, 3, 4}));

    ASSERT_TRUE(RegisterDeviceDataRecord(code, routine, sizeof(ProbeRecord)));
    // The registry is process-wide: the next test (or repeat) finds it as before.
    struct Restore {
        int32_t code;
        // A destructor does this because a failing ASSERT returns from the test at once, and the
        // code must be released on that path too.
        ~Restore() { UnregisterDeviceDataRecordForTesting(code); }
    } restore{code};
    // Repeating the same registration is accepted, while another size or another routine for the
    // same code is refused. After the refusals the code still has its record arm.
    EXPECT_TRUE(RegisterDeviceDataRecord(code, routine, sizeof(ProbeRecord)));
    EXPECT_FALSE(RegisterDeviceDataRecord(code, routine, sizeof(ProbeRecord) + 4));
    EXPECT_FALSE(RegisterDeviceDataRecord(code, reinterpret_cast<xdrproc_t>(xdr_OtherRecord), sizeof(ProbeRecord)));
    EXPECT_EQ(DeviceDataArmFor(code).kind, DeviceDataArmKind::Record);

    ProbeRecord probe{-3, 0x80};
    DeviceData entry{};
    entry.type = static_cast<VRX_DataTypes>(code);
    entry.record = &probe;
    ASSERT_TRUE(XdrEncode(xdr_DeviceData, entry, out));
    // The code comes first, then a 1 ahead of the record as for XDR optional data, then the
    // fields: -3 travels as 0xFFFFFFFD.
    EXPECT_EQ(out, Wire::words({230, 1, 0xFFFFFFFD, 0x80}));

    DeviceData back;
    // The probe spans both decode and free, so the figures below mean one heap block for the
    // record and its release.
    AllocProbe::start();
    ASSERT_TRUE(XdrDecode(xdr_DeviceData, out, back));
    ASSERT_NE(back.record, nullptr);
    EXPECT_EQ(static_cast<ProbeRecord*>(back.record)->level, -3);
    XdrFree(xdr_DeviceData, back);
    const AllocProbe::Figures heap = AllocProbe::stop();
    EXPECT_EQ(heap.allocations, 1);
    EXPECT_EQ(heap.frees, 1);
}

TEST(DeviceDataRegistry, RefusesFixedAndOutOfRangeCodes)
{
    const xdrproc_t routine = reinterpret_cast<xdrproc_t>(xdr_ProbeRecord);
    // The list mixes codes that already have an arm of their own, such as 112 and 121, with values
    // outside the accepted range, such as -1 and 256.
    for (int32_t code : {0, 1, 5, 9, 42, 112, 119, 120, 121, 124, 125, 126, 127, -1, 256, 1000}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(RegisterDeviceDataRecord(code, routine, sizeof(ProbeRecord)));
    }
    // The routine and size rules are checked with a code absent from the list above, so the
    // refusal comes from the null routine or the zero size.
    EXPECT_FALSE(RegisterDeviceDataRecord(231, nullptr, 8));
    EXPECT_FALSE(RegisterDeviceDataRecord(231, routine, 0));
    EXPECT_EQ(DeviceDataArmFor(121).kind, DeviceDataArmKind::Record);
    // Lookup has no failure result: a code that could never be registered, even a negative one, is
    // answered with the opaque arm.
    EXPECT_EQ(DeviceDataArmFor(5000).kind, DeviceDataArmKind::Opaque);
    EXPECT_EQ(DeviceDataArmFor(-7).kind, DeviceDataArmKind::Opaque);
}
