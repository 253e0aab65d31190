// Wire images of the shared records, checked byte for byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "rpc/VRXXdr.h"
#include "wire.h"

using namespace HwLink;
using Wire::Bytes;

namespace {

// Compares well with a literal in one expression. If encoding fails, the failure is recorded and
// the test goes on with whatever is in the buffer.
template <class T>
Bytes encode(bool_t (*proc)(XDR*, T*), const T& record)
{
    Bytes out;
    EXPECT_TRUE(XdrEncode(proc, record, out));
    return out;
}

IPConfiguration sampleIPConfiguration(const std::string& name)
{
    IPConfiguration cfg{};
    cfg.mode = IP_DHCPV4;
    cfg.ip = 0x0A01A8C0;
    cfg.netmask = 0x00FFFFFF;
    // 200 goes into the upper 16 bits and 40123 into the lower, giving 0x00C89CBB. The lower value
    // must stay below 65536 or it would change the upper one.
    cfg.portAndTimeout = (200u << 16) | 40123u;
    cfg.gateway = 0x0101A8C0;
    cfg.syslog = 0x0201A8C0;
    // The copy has no bound of its own, so the name must not be longer than the array. A shorter
    // one is terminated by the zeros from the initialisation.
    std::memcpy(cfg.name, name.data(), name.size());
    return cfg;
}

// Builds the expected bytes without the routine under test: six words, then one word for each of
// the 50 name characters, those beyond the name being zero.
Bytes ipConfigurationWire(const IPConfiguration& c, const std::string& name)
{
    Bytes b = Wire::words({static_cast<uint32_t>(c.mode), c.ip, c.netmask, c.portAndTimeout, c.gateway, c.syslog});
    Wire::chars(b, name, VRX_IP_NAME_LENGTH);
    return b;
}

// Shape of the models' dosimetry records: a double and an unsigned int.
struct DoseSettings {
    double targetDose;
    uint32_t value1;
};

bool_t xdr_DoseSettings(XDR* xdrs, DoseSettings* record)
{
    // The one routine serves encoding and decoding, as the stream's mode decides. It stops at the
    // first field that fails. The record takes 8 + 4 = 12 bytes on the wire.
    return xdr_double(xdrs, &record->targetDose) && xdr_u_int32_t(xdrs, &record->value1);
}

} // namespace

TEST(XdrGolden, IPConfigurationTakes224BytesAndComesBackAsTheSameImage)
{
    // With its NUL, a name of 49 characters fills the 50-character array exactly.
    const std::string name(49, 'n');
    const IPConfiguration cfg = sampleIPConfiguration(name);
    const Bytes out = encode(xdr_IPConfiguration, cfg);
    EXPECT_EQ(out.size(), 224u);
    EXPECT_EQ(out, ipConfigurationWire(cfg, name));

    IPConfiguration back;
    ASSERT_TRUE(XdrDecode(xdr_IPConfiguration, out, back));
    // The whole object is compared, not field by field, so the characters after the name and any
    // bytes between or behind the fields must match too.
    EXPECT_EQ(0, std::memcmp(&cfg, &back, sizeof cfg));
    EXPECT_EQ(std::strlen(back.name), 49u);
}

TEST(XdrGolden, DeviceStatusSendsItsTextWithTheTerminator)
{
    DeviceStatus none{};
    none.status = 0x00050101;
    none.state = 4;
    none.word2 = 0xDEADBEEF;
    none.word3 = -2;
    // With a length of 0 no text follows, and the null pointer is never an obstacle. The signed -2
    // travels as 0xFFFFFFFE.
    EXPECT_EQ(encode(xdr_DeviceStatus, none), Wire::words({0x00050101, 4, 0xDEADBEEF, 0xFFFFFFFE, 0}));

    char text[] = "E";
    DeviceStatus one = none;
    // The length counts the NUL: "E" is sent as 2, then 'E' and 0 in a word each.
    one.textLength = 2;
    one.text = text;
    EXPECT_EQ(encode(xdr_DeviceStatus, one), Wire::words({0x00050101, 4, 0xDEADBEEF, 0xFFFFFFFE, 2, 'E', 0}));

    DeviceStatus back;
    ASSERT_TRUE(XdrDecode(xdr_DeviceStatus, encode(xdr_DeviceStatus, one), back));
    EXPECT_EQ(back.textLength, 2u);
    EXPECT_STREQ(back.text, "E");
    XdrFree(xdr_DeviceStatus, back);
    // Freeing must also reset the pointer, so the record does not keep an address that is no
    // longer valid.
    EXPECT_EQ(back.text, nullptr);
}

TEST(XdrGolden, DeviceStatusWithoutTextCannotClaimOne)
{
    // Encoding has to refuse a length without a text; going by the length alone would read three
    // characters through a null pointer.
    DeviceStatus bad{};
    bad.textLength = 3; // but no text
    Bytes out;
    EXPECT_FALSE(XdrEncode(xdr_DeviceStatus, bad, out));
}

TEST(XdrGolden, DeviceDataArms)
{
    // The cases copy the entries but not what they point to, so these records have to live until
    // the loop at the end has encoded them.
    static uint8_t q77Data[608];
    for (size_t i = 0; i < sizeof q77Data; ++i)
        q77Data[i] = static_cast<uint8_t>(i * 7);
    static uint8_t board[5] = {1, 2, 3, 4, 5};
    static IPConfiguration ip = sampleIPConfiguration("host");
    static DeviceEvent event{};
    event.type = DEVICE_EVENT_INFORMATION;
    std::strcpy(event.text, "started");
    static uint32_t mapValues[3] = {10, 20, 0xFFFFFFFF};
    static RTMap map{3, mapValues};
    static uint8_t dbBytes[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    static RTDatabase db{5, 6, 7, RTDB_TIMESLICE | RTDB_MARKER, 8, reinterpret_cast<char*>(dbBytes)};
    static VRX_DeviceDiagnostics diag{1, 1000000, 3, 4, 5, 6, 7000, 8000};
    static RegisterPair pairs[2] = {{0x100, 1}, {0x104, 2}};

    struct Case {
        const char* name;
        DeviceData entry;
        Bytes wire;
    };
    // Starts each entry zeroed, with only the code set. Codes without a name in the enumeration
    // can be made this way too.
    auto entry = [](int code) {
        DeviceData d{};
        d.type = static_cast<VRX_DataTypes>(code);
        return d;
    };
    std::vector<Case> cases;
    // These four codes carry no value: the entry is the code word alone.
    cases.push_back({"code 0 alone", entry(0), Wire::words({0})});
    cases.push_back({"code 7 alone", entry(7), Wire::words({7})});
    cases.push_back({"code 42 alone", entry(42), Wire::words({42})});
    cases.push_back({"code 103 alone", entry(103), Wire::words({103})});
    {
        DeviceData d = entry(1);
        d.boolValue = 1;
        cases.push_back({"bool", d, Wire::words({1, 1})});
    }
    {
        DeviceData d = entry(2);
        d.charValue = 'A';
        cases.push_back({"char", d, Wire::words({2, 'A'})});
    }
    {
        DeviceData d = entry(3);
        // An unsigned short is widened with zeros, to 0x0000FFFF. The short below is widened with
        // its sign, so -2 becomes 0xFFFFFFFE.
        d.ushortValue = 0xFFFF;
        cases.push_back({"unsigned short", d, Wire::words({3, 0xFFFF})});
    }
    {
        DeviceData d = entry(4);
        d.shortValue = -2;
        cases.push_back({"short", d, Wire::words({4, 0xFFFFFFFE})});
        // Code 10 carries a short just like code 4, so the same value is used again.
        d.type = static_cast<VRX_DataTypes>(10);
        cases.push_back({"short (10)", d, Wire::words({10, 0xFFFFFFFE})});
    }
    {
        DeviceData d = entry(5);
        d.uintValue = 0x89ABCDEF;
        cases.push_back({"unsigned int", d, Wire::words({5, 0x89ABCDEF})});
    }
    {
        DeviceData d = entry(6);
        d.intValue = -7;
        cases.push_back({"int", d, Wire::words({6, 0xFFFFFFF9})});
    }
    {
        DeviceData d = entry(9);
        d.floatValue = 1.5f;
        cases.push_back({"float", d, Wire::words({9, Wire::floatBits(1.5f)})});
    }
    {
        DeviceData d = entry(112);
        d.ipConfiguration = &ip;
        // After the code comes a presence flag: 1 and then the record, or 0 and nothing more, as
        // in the absent case below.
        Bytes w = Wire::words({112, 1});
        Wire::append(w, ipConfigurationWire(ip, "host"));
        cases.push_back({"IP configuration", d, w});
        d.ipConfiguration = nullptr;
        cases.push_back({"IP configuration absent", d, Wire::words({112, 0})});
    }
    {
        DeviceData d = entry(119);
        // The two words sit in the entry itself, so neither a presence flag nor a count precedes
        // them.
        d.twoWords = {0x11111111, 0x22222222};
        cases.push_back({"two words", d, Wire::words({119, 0x11111111, 0x22222222})});
    }
    {
        DeviceData d = entry(120);
        d.registers = {2, pairs};
        // A count without a presence flag: 2, followed by the two pairs.
        cases.push_back({"registers", d, Wire::words({120, 2, 0x100, 1, 0x104, 2})});
    }
    {
        DeviceData d = entry(121);
        d.deviceEvent = &event;
        // The code, the presence flag and the event type, which is the first word of the 324-byte
        // event. The 80 text characters follow, so the entry takes 12 + 320 = 332 bytes.
        Bytes w = Wire::words({121, 1, 1});
        Wire::chars(w, "started", VRX_EVENT_TEXT_LENGTH);
        ASSERT_EQ(w.size(), 8u + 324u);
        cases.push_back({"device event", d, w});
    }
    {
        DeviceData d = entry(124);
        d.map = &map;
        // Two words come before the values: the presence flag 1 and the value count 3.
        cases.push_back({"map", d, Wire::words({124, 1, 3, 10, 20, 0xFFFFFFFF})});
    }
    {
        DeviceData d = entry(126);
        d.database = &db;
        // The two flags combined travel as 0x11. The data then follows as opaque bytes with their
        // length in front, so it keeps its order in memory and is not turned into words.
        Bytes w = Wire::words({126, 1, 5, 6, 7, 0x11});
        Wire::opaque(w, Bytes(dbBytes, dbBytes + 8));
        cases.push_back({"time-slice database", d, w});
    }
    {
        DeviceData d = entry(127);
        d.diagnostics = &diag;
        cases.push_back({"diagnostics", d, Wire::words({127, 1, 1, 1000000, 3, 4, 5, 6, 7000, 8000})});
    }
    {
        DeviceData d = entry(136);
        // 608 is a multiple of 4, so no fill is added: 4 bytes of code, 4 of length and 608 of
        // data.
        d.opaque = {sizeof q77Data, reinterpret_cast<char*>(q77Data)};
        Bytes w = Wire::words({136});
        Wire::opaque(w, Bytes(q77Data, q77Data + sizeof q77Data));
        ASSERT_EQ(w.size(), 8u + 608u);
        cases.push_back({"opaque model data", d, w});
    }
    {
        DeviceData d = entry(200);
        // Five bytes are filled up with three zeros to the next multiple of 4, but the length word
        // still says 5.
        d.opaque = {5, reinterpret_cast<char*>(board)};
        cases.push_back({"unnamed code, opaque with fill", d,
                         Bytes{0, 0, 0, 200, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0}});
        // As a 32-bit word -5 is 0xFFFFFFFB. A code below zero takes the opaque form as well.
        d.type = static_cast<VRX_DataTypes>(-5);
        cases.push_back({"negative code, opaque", d,
                         Bytes{0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0}});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = encode(xdr_DeviceData, c.entry);
        EXPECT_EQ(out, c.wire);

        DeviceData back;
        ASSERT_TRUE(XdrDecode(xdr_DeviceData, c.wire, back));
        EXPECT_EQ(back.type, c.entry.type);
        // Encoding the decoded entry again checks its contents without a comparison written for
        // each arm. It reads the memory the decoder allocated, so the free must come after it.
        EXPECT_EQ(encode(xdr_DeviceData, back), c.wire);
        XdrFree(xdr_DeviceData, back);
    }
}

TEST(XdrGolden, UpdateMessages)
{
    HostUpdateMessage empty{};
    // A message without blocks is just its count of 0.
    EXPECT_EQ(encode(xdr_HostUpdateMessage, empty), Wire::words({0}));

    HostUpdateRequest request{};
    EXPECT_EQ(encode(xdr_HostUpdateRequest, request), Wire::words({0, 0, 0, 0}));

    DeviceData entries[2]{};
    entries[0].type = static_cast<VRX_DataTypes>(7);
    entries[1].type = VRX_UINT32;
    entries[1].uintValue = 9;
    DeviceMessage block{};
    block.header.deviceIDHash = 0xCAFEF00D;
    block.id = {Q77_DEVICE, 1, 3};
    block.status.status = 1;
    block.status.state = 4;
    block.count = 2;
    block.updates = entries;
    HostUpdateMessage message{1, &block};
    // In order: one block; three header words; the id 247, 1, 3; the status 1, 4, 0, 0 with text
    // length 0; two entries. The first entry is code 7 alone, the second is code 5 with its value
    // 9.
    EXPECT_EQ(encode(xdr_HostUpdateMessage, message),
              Wire::words({1, 0xCAFEF00D, 0, 0, 247, 1, 3, 1, 4, 0, 0, 0, 2, 7, 5, 9}));
}

TEST(XdrGolden, TimeSpecIsTwoWords)
{
    TimeSpec t;
    t.tv_sec = 1700000000;
    t.tv_nsec = -1;
    EXPECT_EQ(encode(xdr_TimeSpec, t), Wire::words({1700000000, 0xFFFFFFFF}));
}

TEST(XdrGolden, ResultTextIsNeverNull)
{
    // Encoding accepts a null text and sends it as length 0. Decoding that gives an allocated
    // empty string, not null, so the result must be freed even when it has no text.
    RPCResult result{17, nullptr, 0};
    const Bytes out = encode(xdr_RPCResult, result);
    EXPECT_EQ(out, Wire::words({17, 0, 0}));

    RPCResult back;
    ASSERT_TRUE(XdrDecode(xdr_RPCResult, out, back));
    ASSERT_NE(back.text, nullptr);
    EXPECT_STREQ(back.text, "");
    XdrFree(xdr_RPCResult, back);

    char text[] = "abcde";
    result = {0, text, 0};
    // Unlike the status text, this one travels as packed bytes without its NUL: length 5, five
    // characters and three bytes of fill, then the last field.
    EXPECT_EQ(encode(xdr_RPCResult, result), (Bytes{0, 0, 0, 0, 0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0,
                                                   0, 0, 0, 0}));
}

TEST(XdrGolden, LoopFrameLimit)
{
    struct Case {
        size_t length;
        bool fits;
    };
    // 1500 bytes is the longest frame that passes, and 1501 must be refused in both directions.
    // The empty frame checks that a length of 0 is no error.
    for (const Case c : {Case{0, true}, Case{1500, true}, Case{1501, false}}) {
        SCOPED_TRACE(c.length);
        std::vector<char> bytes(c.length, 'f');
        LoopFrameRequest request{};
        request.header.deviceIDHash = 77;
        request.frame = {static_cast<uint32_t>(c.length), bytes.data()};
        Bytes out;
        EXPECT_EQ(XdrEncode(xdr_LoopFrameRequest, request, out), c.fits);

        // The wire is built by hand, so the decoder meets an oversized frame of its own even
        // though the encoder refuses to produce one.
        Bytes wire = Wire::words({77, 0, 0});
        Wire::opaque(wire, Bytes(bytes.begin(), bytes.end()));
        if (c.fits)
            EXPECT_EQ(out, wire);
        LoopFrameRequest back;
        EXPECT_EQ(XdrDecode(xdr_LoopFrameRequest, wire, back), c.fits);
        if (c.fits) {
            // Only a successful decode leaves a record to look at and free.
            EXPECT_EQ(back.frame.length, c.length);
            XdrFree(xdr_LoopFrameRequest, back);
        }
    }
}

TEST(XdrGolden, ArgumentRecordsPutTheHeaderFirst)
{
    MapInitiateRequest init{{5, 0, 0}, 12, 0};
    EXPECT_EQ(encode(xdr_MapInitiateRequest, init), Wire::words({5, 0, 0, 12, 0}));

    ChannelEnumRequest choice{{6, 0, 0}, 3, 2};
    EXPECT_EQ(encode(xdr_ChannelEnumRequest, choice), Wire::words({6, 0, 0, 3, 2}));

    MemChannelRequest mem{{7, 0, 0}, {4, -0.5f}};
    EXPECT_EQ(encode(xdr_MemChannelRequest, mem), Wire::words({7, 0, 0, 4, Wire::floatBits(-0.5f)}));

    InterlockRequest interlock{{8, 0, 0}, {1, 0x20}};
    EXPECT_EQ(encode(xdr_InterlockRequest, interlock), Wire::words({8, 0, 0, 1, 0x20}));

    BoolRequest flag{{9, 0, 0}, 1};
    EXPECT_EQ(encode(xdr_BoolRequest, flag), Wire::words({9, 0, 0, 1}));

    char xml[] = "<a/>";
    TextRequest text{{10, 0, 0}, xml};
    // Twelve header bytes, the length 4 and four characters. The NUL is not sent, and no fill is
    // needed because 4 is already a multiple of 4.
    EXPECT_EQ(encode(xdr_TextRequest, text), (Bytes{0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, '<', 'a', '/', '>'}));

    // The rate is either a named constant, with UPDATE_ON_CHANGE travelling as 0xFFFFFFFF, or a
    // plain number such as 1000 cast to the enumeration.
    DataUpdateSubscription items[2] = {{VRX_DEVICE_EVENT, UPDATE_ON_CHANGE}, {VRX_DEVICE_DIAGNOSTICS, static_cast<UpdateRates>(1000)}};
    DeviceUpdateSubscription device{{Q99_DEVICE, 0, 0}, 2, items};
    HostSubscriptionRequest subscribe{};
    subscribe.header.deviceIDHash = 11;
    subscribe.host = sampleIPConfiguration("pc");
    subscribe.subscriptions = {1, &device};
    Bytes wire = Wire::words({11, 0, 0});
    Wire::append(wire, ipConfigurationWire(subscribe.host, "pc"));
    // One device with the id 253, 0, 0 and two subscriptions, each a code followed by its rate.
    Wire::append(wire, Wire::words({1, 253, 0, 0, 2, 121, 0xFFFFFFFF, 127, 1000}));
    EXPECT_EQ(encode(xdr_HostSubscriptionRequest, subscribe), wire);

    // A record holding a double sits at offset 16 in memory; the wire has no fill.
    typedef DosimetryRequest<DoseSettings> DoseRequest;
    // The header takes 12 bytes and the double is aligned to 8, hence 16. The record is 8 + 4
    // bytes plus 4 of fill, which makes 32 in memory but only 12 + 12 = 24 on the wire.
    static_assert(offsetof(DoseRequest, settings) == 16, "dosimetry record after the fill");
    static_assert(sizeof(DoseRequest) == 32, "dosimetry request payload");
    DoseRequest dose{{12, 0, 0}, {2.5e-9, 7}};
    uint64_t doseBits;
    // Copying the bytes gives the exact bit pattern of the double, which is then sent as two
    // words, the high one first.
    std::memcpy(&doseBits, &dose.settings.targetDose, sizeof doseBits);
    const Bytes doseWire = Wire::words({12, 0, 0, uint32_t(doseBits >> 32), uint32_t(doseBits), 7});
    // The request template is given the record type and the routine for it, and handles the header
    // itself.
    const auto doseRoutine = xdr_DosimetryRequest<DoseSettings, xdr_DoseSettings>;
    EXPECT_EQ(encode(doseRoutine, dose), doseWire);
    DoseRequest doseBack;
    ASSERT_TRUE(XdrDecode(doseRoutine, doseWire, doseBack));
    // An exact comparison is right here, because the bits travel unchanged and nothing is rounded.
    EXPECT_EQ(doseBack.settings.targetDose, 2.5e-9);
    EXPECT_EQ(doseBack.settings.value1, 7u);
}
