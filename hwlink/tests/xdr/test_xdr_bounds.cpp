// Decoding hostile or broken input: counts from the wire are bounded before
// anything is allocated, failures free everything, texts end in a NUL.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "rpc/VRXXdr.h"
#include "alloc_probe.h"
#include "truncation.h"
#include "wire.h"

using namespace HwLink;
using Wire::Bytes;

namespace {

// Decodes, frees, and reports what the heap saw meanwhile.
template <class T>
std::function<bool(const Bytes&)> decoder(bool_t (*proc)(XDR*, T*))
{
    // A failed decode is not cleaned up here. The routine itself must have released what it took,
    // and a caller comparing allocations with frees sees whatever it left behind.
    return [proc](const Bytes& bytes) {
        T record;
        const bool ok = XdrDecode(proc, bytes.data(), bytes.size(), record);
        if (ok)
            XdrFree(proc, record);
        return ok;
    };
}

// One device block of a HostUpdateMessage whose status has no text; `tail`
// is what follows the status.
Bytes oneBlock(const Bytes& tail)
{
    // One block count, three header words, the device id 247, 0, 0 and the first four status
    // words. The next word on the wire is the status text length, so a tail starts with that
    // length (0 for no text), followed by the entry count and the entries.
    Bytes b = Wire::words({1, 0xABCD, 0, 0, 247, 0, 0, 1, 4, 0, 0});
    Wire::append(b, tail);
    return b;
}

// A post with one entry of each kind of arm, and a status text.
struct SampleMessage {
    // Five letters and the NUL, which the constructor sends as a length of 6.
    char statusText[6] = "fault";
    uint8_t image[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    IPConfiguration ip{};
    DeviceEvent event{};
    uint32_t mapValues[4] = {1, 2, 3, 4};
    RTMap map{4, mapValues};
    uint8_t dbBytes[4] = {1, 2, 3, 4};
    RTDatabase db{1, 2, 3, RTDB_ROW, 4, reinterpret_cast<char*>(dbBytes)};
    VRX_DeviceDiagnostics diag{1, 2, 3, 4, 5, 6, 7, 8};
    RegisterPair pairs[1] = {{4, 5}};
    DeviceData entries[10]{};
    DeviceMessage blocks[2]{};
    HostUpdateMessage message{2, blocks};

    // The message points at blocks, entries and records that are members of this same object. A
    // copied SampleMessage would still refer to the original's members, so build it in place and
    // keep it alive while the message is in use.
    SampleMessage()
    {
        std::strcpy(ip.name, "dev");
        std::strcpy(event.text, "boot");
        // The code at index i decides which member of entries[i] travels, so this list and the
        // assignments below must stay in step. Code 7 at index 9 carries no value and therefore
        // has no assignment.
        const int codes[10] = {121, 112, 124, 125, 127, 120, 119, 136, 5, 7};
        for (int i = 0; i < 10; ++i)
            entries[i].type = static_cast<VRX_DataTypes>(codes[i]);
        entries[0].deviceEvent = &event;
        entries[1].ipConfiguration = &ip;
        entries[2].map = &map;
        entries[3].database = &db;
        entries[4].diagnostics = &diag;
        entries[5].registers = {1, pairs};
        entries[6].twoWords = {1, 2};
        entries[7].opaque = {sizeof image, reinterpret_cast<char*>(image)};
        entries[8].uintValue = 42;
        blocks[0].id = {Q77_DEVICE, 0, 0};
        blocks[0].status = {1, 4, 0, 0, 6, statusText};
        // The ten entries are split between the blocks: indexes 0 to 7 here, 8 and 9 in the second
        // block, which starts at entries + 8.
        blocks[0].count = 8;
        blocks[0].updates = entries;
        blocks[1].id = {W53_BOARD, 1, 2};
        blocks[1].count = 2;
        blocks[1].updates = entries + 8;
    }
};

} // namespace

// Each input ends right after its oversized count, so a decoder without a bound would also fail,
// but only on running out of bytes. The heap figures tell the two apart: a count of 2^32-1 that
// was believed would show up as a huge request.
TEST(XdrBounds, OversizedCountsFailBeforeAllocating)
{
    struct Case {
        const char* name;
        Bytes input;
        std::function<bool(const Bytes&)> decode;
    };
    const auto message = decoder(xdr_HostUpdateMessage);
    const std::vector<Case> cases = {
        {"block count 2^32-1", Wire::words({0xFFFFFFFF}), message},
        {"block count one above the bound", Wire::words({VRX_MAX_DEVICE_BLOCKS + 1}), message},
        {"entry count one above the bound", oneBlock(Wire::words({0, VRX_MAX_UPDATE_ENTRIES + 1})), message},
        {"entry count 2^31", oneBlock(Wire::words({0, 0x80000000})), message},
        {"status text above the bound",
         Wire::words({1, 0, 0, 0, 247, 0, 0, 1, 4, 0, 0, VRX_MAX_TEXT_LENGTH + 1}), message},
        {"status text 2^32-1", Wire::words({1, 0, 0, 0, 247, 0, 0, 1, 4, 0, 0, 0xFFFFFFFF}), message},
        {"opaque entry above the bound", oneBlock(Wire::words({0, 1, 200, VRX_MAX_ENTRY_BYTES + 1})), message},
        {"unknown code with a 2 GB length", oneBlock(Wire::words({0, 1, 5000, 0x7FFFFFFF})), message},
        {"negative code with a 4 GB length", oneBlock(Wire::words({0, 1, 0xFFFFFFFF, 0xFFFFFFF0})), message},
        {"map above the bound", oneBlock(Wire::words({0, 1, 124, 1, VRX_MAX_MAP_VALUES + 1})), message},
        {"database above the bound",
         oneBlock(Wire::words({0, 1, 125, 1, 0, 0, 0, 2, VRX_MAX_ENTRY_BYTES + 1})), message},
        {"registers above the bound", oneBlock(Wire::words({0, 1, 120, VRX_MAX_REGISTER_PAIRS + 1})), message},
        {"result text above 65536", Wire::words({0, VRX_MAX_TEXT_LENGTH + 1}), decoder(xdr_RPCResult)},
        {"result text 2^32-1", Wire::words({0, 0xFFFFFFFF}), decoder(xdr_RPCResult)},
        {"firmware above the largest image", Wire::words({1, 0, 0, VRX_MAX_FIRMWARE_IMAGE + 1}),
         decoder(xdr_FirmwareRequest)},
        {"NVRAM above the bound", Wire::words({VRX_MAX_NVRAM_BYTES + 1}), decoder(xdr_NVRAMBuffer)},
        {"document above the bound", Wire::words({1, 0, 0, VRX_MAX_DOCUMENT_LENGTH + 1}),
         decoder(xdr_TextRequest)},
        {"subscribed devices above the bound", Wire::words({VRX_MAX_SUBSCRIBED_DEVICES + 1}),
         decoder(xdr_UpdateSubscriptionList)},
        {"subscriptions of one device above the bound",
         Wire::words({1, 247, 0, 0, VRX_MAX_SUBSCRIPTIONS_PER_DEVICE + 1}), decoder(xdr_UpdateSubscriptionList)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The input was built beforehand and the expectations come after stop(), so the figures
        // cover the decode and not the vectors or the test framework's own strings.
        AllocProbe::start();
        const bool ok = c.decode(c.input);
        const AllocProbe::Figures heap = AllocProbe::stop();
        EXPECT_FALSE(ok);
        EXPECT_LT(heap.largest, 64u * 1024u);
        // The probe does not count free(nullptr), so a routine may free an absent part without
        // upsetting the balance.
        EXPECT_EQ(heap.allocations, heap.frees);
    }
}

TEST(XdrBounds, CountsAtTheBoundStillDecode)
{
    // A device with ten full loops, each block at the entry limit.
    std::vector<DeviceData> entries(VRX_MAX_UPDATE_ENTRIES);
    for (DeviceData& e : entries) {
        e = DeviceData{};
        e.type = VRX_INT32;
        e.intValue = -1;
    }
    std::vector<DeviceMessage> blocks(VRX_MAX_DEVICE_BLOCKS);
    for (DeviceMessage& b : blocks) {
        b = DeviceMessage{};
        b.count = VRX_MAX_UPDATE_ENTRIES;
        // The blocks share one entry array, which is enough for encoding. Only the decoded message
        // goes to XdrFree, since this one points into vectors that own their memory.
        b.updates = entries.data();
    }
    HostUpdateMessage message{VRX_MAX_DEVICE_BLOCKS, blocks.data()};
    Bytes out;
    ASSERT_TRUE(XdrEncode(xdr_HostUpdateMessage, message, out));
    HostUpdateMessage back;
    ASSERT_TRUE(XdrDecode(xdr_HostUpdateMessage, out, back));
    EXPECT_EQ(back.count, VRX_MAX_DEVICE_BLOCKS);
    // The last entry of the last block shows that decoding went through to the very end.
    EXPECT_EQ(back.blocks[VRX_MAX_DEVICE_BLOCKS - 1].updates[VRX_MAX_UPDATE_ENTRIES - 1].intValue, -1);
    XdrFree(xdr_HostUpdateMessage, back);

    // One more of either no longer encodes.
    message.count = VRX_MAX_DEVICE_BLOCKS + 1;
    // Growing the vector may move its storage, so the message has to take the pointer again before
    // encoding.
    blocks.push_back(blocks.back());
    message.blocks = blocks.data();
    EXPECT_FALSE(XdrEncode(xdr_HostUpdateMessage, message, out));
    // Growing the entries below may leave the other blocks with stale pointers. With a count of 1
    // only blocks[0] is reached, and that one is pointed at the new storage.
    message.count = 1;
    entries.push_back(entries.back());
    blocks[0].count = VRX_MAX_UPDATE_ENTRIES + 1;
    blocks[0].updates = entries.data();
    EXPECT_FALSE(XdrEncode(xdr_HostUpdateMessage, message, out));
}

TEST(XdrBounds, EveryTruncationFailsAndFreesAll)
{
    SampleMessage sample;
    EXPECT_GT(ExpectEveryTruncationFailsAndFreesAll(sample.message), 0);
}

// A counted status text that leaves its NUL out still ends inside the
// decoded copy. (Fixed texts keep all their characters: test_xdr_fixed_texts.)
TEST(XdrBounds, StatusTextIsTerminatedWhateverThePeerSent)
{
    // Four status words, the length 3, then one word for each character and no NUL. The decoded
    // buffer therefore needs a byte more than the length says, while textLength stays 3.
    const Bytes wire = Wire::words({0, 0, 0, 0, 3, 'a', 'b', 'c'});
    DeviceStatus status;
    ASSERT_TRUE(XdrDecode(xdr_DeviceStatus, wire, status));
    EXPECT_EQ(status.textLength, 3u);
    EXPECT_STREQ(status.text, "abc");
    XdrFree(xdr_DeviceStatus, status);
}

TEST(XdrBounds, OptionalArmWithoutRecordDecodesToNull)
{
    // The word after the code is the presence flag: 0 means no record follows. These codes must
    // then give a null pointer, and freeing such an entry has to work too.
    for (uint32_t code : {112u, 121u, 124u, 125u, 126u, 127u}) {
        SCOPED_TRACE(code);
        DeviceData entry;
        ASSERT_TRUE(XdrDecode(xdr_DeviceData, Wire::words({code, 0}), entry));
        EXPECT_EQ(entry.record, nullptr);
        XdrFree(xdr_DeviceData, entry);
    }
}
