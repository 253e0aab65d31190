// Wire images of the NX model records: every record (and argument record)
// against the layout its fields have, on both the block and the
// word-by-word path, and back to the same payload image.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "rpc/K27Records.h"
#include "rpc/K88SRecords.h"
#include "rpc/Q77Records.h"
#include "rpc/Q99Records.h"
#include "rpc/R47Records.h"
#include "rpc/R58Records.h"
#include "rpc/T73Records.h"
#include "rpc/VRXXdr.h"
#include "model_images.h"
#include "wire.h"

using namespace HwLink;
using namespace ModelImages;
using Wire::Bytes;

namespace {

// Compares model records with an expected wire image worked out from spans, which say where in the
// struct the fields lie, how many there are and what kind they are. cases lists records and
// requests; the first test fills a struct with a pattern, sets the discriminants, derives the
// wire, then encodes and decodes through an aligned and an unaligned buffer. The later tests use
// literal words, so that a mistake shared by the spans and the routines still shows. Sweep data
// has its own test because its points lie behind a pointer, outside a plain payload image.
struct Case {
    std::string name;
    xdrproc_t proc;
    size_t size;             // payload bytes
    std::vector<Span> spans; // where the wire takes its fields from
    size_t wireSize;         // bytes on the wire
    std::vector<std::pair<size_t, int32_t>> words; // fields set after the pattern (discriminants)
};

// The struct size comes from the routine's type while the wire size is typed in by hand, so the
// two, together with the spans, check one another in the test.
template <class T>
Case record(const char* name, bool_t (*proc)(XDR*, T*), std::vector<Span> spans, size_t wireSize,
            std::vector<std::pair<size_t, int32_t>> words = {})
{
    return Case{name, reinterpret_cast<xdrproc_t>(proc), sizeof(T), std::move(spans), wireSize, std::move(words)};
}

// An argument record: the header, then the record at its offset.
template <class Request>
Case request(const char* name, bool_t (*proc)(XDR*, Request*), size_t recordOffset, const std::vector<Span>& spans,
             size_t recordWire, std::vector<std::pair<size_t, int32_t>> words = {})
{
    // Discriminant offsets are given relative to the record and move with it: 76 becomes 88 behind
    // a 12-byte header. words is a by-value copy, so shared constants such as kK88SModes3 stay
    // untouched.
    for (auto& w : words)
        w.first += recordOffset;
    // The header takes 12 bytes on the wire even where the record starts at offset 16 in memory;
    // the four bytes of fill are not sent. A Q77 configuration request is thus 12 + 164 = 176
    // bytes.
    return Case{name, reinterpret_cast<xdrproc_t>(proc), sizeof(Request), requestSpans(recordOffset, spans),
                12 + recordWire, std::move(words)};
}

// For records that are one run of four-byte fields without gaps: words(44) is 11 words from offset
// 0.
std::vector<Span> words(size_t bytes)
{
    return {{0, static_cast<unsigned>(bytes / 4), W}};
}

// Layouts of the records that are not one run of words, from their field tables.
const std::vector<Span> kT73Data = {{0, 2, W}, {8, 4, U}, {12, 11, W}};
// Characters take one byte in memory but a whole word on the wire: 6 + 22 characters are 28 bytes
// here and 112 there. With 10 words, 8 doubles, 2 words, a double and 8 words the sum is 264.
// Offsets 68 to 71 are fill that aligns the doubles.
const std::vector<Span> kK88SHardware = {{0, 6, U}, {6, 22, C}, {28, 10, W}, {72, 8, D},
                                         {136, 2, W}, {144, 1, D}, {152, 8, W}};
// Acquisition mode 3 sends no parameters; analog-output mode 2 one word.
const std::vector<Span> kK88SConfigMode3 = {{0, 19, W}, {76, 1, W}, {96, 18, W}, {168, 2, W}, {176, 5, W}};
// Pairs of offset and value: 76 is the acquisition mode, 168 the analog-output mode.
const std::vector<std::pair<size_t, int32_t>> kK88SModes3 = {{76, 3}, {168, 2}};
const std::vector<std::pair<size_t, int32_t>> kK88SModes6 = {{76, 6}, {168, 1}};
const std::vector<std::pair<size_t, int32_t>> kK88SModes7 = {{76, 7}, {168, 0}};
// Bytes 12 to 15, 116 to 119 and 140 to 143 are gaps that no span covers, so they stay off the
// wire. 3 words, 2 doubles, 16 words, 5 words, a double, 3 words and 8 words make 164 bytes.
const std::vector<Span> kQ77Config = {{0, 3, W}, {16, 2, D}, {32, 16, W}, {96, 5, W},
                                      {120, 1, D}, {128, 3, W}, {144, 8, W}};
// One gap, 148 to 151, is left out: the last span ends at 276, so 272 bytes travel.
const std::vector<Span> kQ99Config = {{0, 2, W}, {8, 2, D}, {24, 24, W}, {120, 7, W},
                                      {152, 1, D}, {160, 16, W}, {224, 13, W}};
// There are no gaps here; the doubles need spans of their own because they go out high word first,
// whatever their order in memory.
const std::vector<Span> kQ99Hardware = {{0, 2, W}, {8, 8, D}, {72, 2, W}, {80, 3, D}, {104, 8, W}};
const std::vector<Span> kDosimetry = {{0, 1, D}, {8, 1, W}};

// A record in this list needs a flat layout: the test fills and compares whole images, so a record
// with a pointer would not fit. K88SVariableConfiguration appears in three modes because its wire
// size depends on the acquisition mode, 196 bytes with parameters and 180 without.
std::vector<Case> cases()
{
    return {
        record("R58HardwareConfiguration", xdr_R58HardwareConfiguration, words(4), 4),
        record("R58AuxiliaryReadbacks", xdr_R58AuxiliaryReadbacks, words(4), 4),
        record("R47HardwareConfiguration", xdr_R47HardwareConfiguration, words(4), 4),

        record("T73Data", xdr_T73Data, kT73Data, 68),
        record("T73VariableConfiguration", xdr_T73VariableConfiguration, words(156), 156),
        record("T73EncoderConfiguration", xdr_T73EncoderConfiguration, words(20), 20),
        record("T73HardwareConfiguration", xdr_T73HardwareConfiguration, words(32), 32),
        record("T73AuxiliaryReadbacks", xdr_T73AuxiliaryReadbacks, words(36), 36),
        record("T73TestPulseConfiguration", xdr_T73TestPulseConfiguration, words(24), 24),
        record("T73Calibrations", xdr_T73Calibrations, words(180), 180),
        request("T73ConfigurationRequest", xdr_T73ConfigurationRequest, 12, words(156), 156),
        request("T73EncoderRequest", xdr_T73EncoderRequest, 12, words(20), 20),
        request("T73TestPulseRequest", xdr_T73TestPulseRequest, 12, words(24), 24),
        request("T73CalibrationRequest", xdr_T73CalibrationRequest, 12, words(180), 180),

        record("K88SOutput", xdr_K88SOutput, words(44), 44),
        record("K88SCompensation", xdr_K88SCompensation, words(260), 260),
        record("K88SEncoderConfiguration", xdr_K88SEncoderConfiguration, words(24), 24),
        record("K88SVariableConfiguration sweep", xdr_K88SVariableConfiguration, words(196), 196, kK88SModes6),
        record("K88SVariableConfiguration encoder", xdr_K88SVariableConfiguration, words(196), 196, kK88SModes7),
        record("K88SVariableConfiguration mode 3", xdr_K88SVariableConfiguration, kK88SConfigMode3, 180, kK88SModes3),
        record("K88SCalibrations", xdr_K88SCalibrations, words(1140), 1140),
        record("K88SHardwareConfiguration", xdr_K88SHardwareConfiguration, kK88SHardware, 264),
        record("K88SReadbacks", xdr_K88SReadbacks, words(68), 68),
        record("K88SAnalogOutputWaveform", xdr_K88SAnalogOutputWaveform, words(2056), 2056),
        request("K88SConfigurationRequest", xdr_K88SConfigurationRequest, 12, kK88SConfigMode3, 180, kK88SModes3),
        request("K88SEncoderRequest", xdr_K88SEncoderRequest, 12, words(24), 24),
        request("K88SWaveformRequest", xdr_K88SWaveformRequest, 12, words(2056), 2056),
        request("K88SCalibrationRequest", xdr_K88SCalibrationRequest, 12, words(1140), 1140),
        request("K88SOutputRequest", xdr_K88SOutputRequest, 12, words(44), 44),
        request("K88SCompensationRequest", xdr_K88SCompensationRequest, 12, words(260), 260),

        record("K27VariableConfiguration", xdr_K27VariableConfiguration, words(100), 100),
        record("K27Output", xdr_K27Output, words(48), 48),
        record("K27Calibrations", xdr_K27Calibrations, words(224), 224),
        record("K27Compensations", xdr_K27Compensations, words(36), 36),
        record("K27HardwareConfiguration", xdr_K27HardwareConfiguration, words(44), 44),
        record("K27AuxiliaryReadbacks", xdr_K27AuxiliaryReadbacks, words(20), 20),
        record("K27PidSetup", xdr_K27PidSetup, words(40), 40),
        record("K27PidArgs", xdr_K27PidArgs, words(20), 20),
        request("K27ConfigurationRequest", xdr_K27ConfigurationRequest, 12, words(100), 100),
        request("K27OutputRequest", xdr_K27OutputRequest, 12, words(48), 48),
        request("K27CalibrationRequest", xdr_K27CalibrationRequest, 12, words(224), 224),
        request("K27CompensationRequest", xdr_K27CompensationRequest, 12, words(36), 36),
        request("K27PidArgsRequest", xdr_K27PidArgsRequest, 12, words(20), 20),
        request("K27PidSetupRequest", xdr_K27PidSetupRequest, 12, words(40), 40),

        record("Q77ICReadbacks", xdr_Q77ICReadbacks, words(24), 24),
        record("Q77VariableConfiguration", xdr_Q77VariableConfiguration, kQ77Config, 164),
        record("Q77Calibrations", xdr_Q77Calibrations, words(1164), 1164),
        record("Q77HardwareConfiguration", xdr_Q77HardwareConfiguration, words(20), 20),
        record("Q77AuxiliaryReadbacks", xdr_Q77AuxiliaryReadbacks, words(24), 24),
        record("Q77Output", xdr_Q77Output, words(40), 40),
        record("Q77Compensation", xdr_Q77Compensation, words(1040), 1040),
        record("Q77DosimetrySettings", xdr_Q77DosimetrySettings, kDosimetry, 12),
        request("Q77ConfigurationRequest", xdr_Q77ConfigurationRequest, 16, kQ77Config, 164),
        request("Q77OutputRequest", xdr_Q77OutputRequest, 12, words(40), 40),
        request("Q77CalibrationRequest", xdr_Q77CalibrationRequest, 12, words(1164), 1164),
        request("Q77CompensationRequest", xdr_Q77CompensationRequest, 12, words(1040), 1040),
        request("Q77 DosimetryRequest", xdr_DosimetryRequest<Q77DosimetrySettings, xdr_Q77DosimetrySettings>, 16,
                kDosimetry, 12),

        record("Q99Readbacks", xdr_Q99Readbacks, words(64), 64),
        record("Q99VariableConfiguration", xdr_Q99VariableConfiguration, kQ99Config, 272),
        record("Q99Calibrations", xdr_Q99Calibrations, words(1204), 1204),
        record("Q99HardwareConfiguration", xdr_Q99HardwareConfiguration, kQ99Hardware, 136),
        record("Q99Output", xdr_Q99Output, words(40), 40),
        record("Q99Compensation", xdr_Q99Compensation, words(528), 528),
        record("Q99DosimetrySettings", xdr_Q99DosimetrySettings, kDosimetry, 12),
        request("Q99ConfigurationRequest", xdr_Q99ConfigurationRequest, 16, kQ99Config, 272),
        request("Q99OutputRequest", xdr_Q99OutputRequest, 12, words(40), 40),
        request("Q99CalibrationRequest", xdr_Q99CalibrationRequest, 12, words(1204), 1204),
        request("Q99CompensationRequest", xdr_Q99CompensationRequest, 12, words(528), 528),
        request("Q99 DosimetryRequest", xdr_DosimetryRequest<Q99DosimetrySettings, xdr_Q99DosimetrySettings>, 16,
                kDosimetry, 12),
    };
}

} // namespace

TEST(XdrModelGolden, EveryRecordTravelsFieldByFieldAndComesBack)
{
    unsigned seed = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Image image(c.size);
        fillPattern(image.data(), c.size, ++seed);
        // Has to come after the fill and before the expected wire is derived, since the
        // discriminants are part of that wire and decide which fields the routine sends.
        for (const auto& w : c.words)
            setWord(image.data(), w.first, w.second);
        const Bytes wire = expectedWire(image.data(), c.spans);
        ASSERT_EQ(wire.size(), c.wireSize) << "the layout of the case disagrees with the wire size";

        Bytes out;
        ASSERT_TRUE(XdrEncode(c.proc, image.data(), out));
        EXPECT_EQ(out, wire);

        // An unaligned buffer takes the word-by-word path.
        Bytes unaligned(wire.size() + 1);
        size_t used = 0;
        // The room offered is exactly as long as the image, so a routine that asks for more than
        // it uses fails here.
        ASSERT_TRUE(XdrEncode(c.proc, image.data(), unaligned.data() + 1, wire.size(), &used));
        EXPECT_EQ(used, wire.size());
        EXPECT_EQ(Bytes(unaligned.begin() + 1, unaligned.end()), wire);

        // Decoding restores every field to its offset and leaves fill zero.
        const Bytes restored = restoredImage(image.data(), c.size, c.spans);
        // The cast gives both list elements one type, const uint8_t*, which the initialiser list
        // needs.
        for (const uint8_t* from : {wire.data(), static_cast<const uint8_t*>(unaligned.data() + 1)}) {
            Image back(c.size);
            size_t consumed = 0;
            ASSERT_TRUE(XdrDecode(c.proc, from, wire.size(), back.data(), c.size, &consumed));
            EXPECT_EQ(consumed, wire.size());
            // The whole image is compared, so a value written into fill, or into the unsent
            // parameters of mode 3, fails just as a wrong field does.
            EXPECT_EQ(Bytes(back.data(), back.data() + c.size), restored);
            XdrFree(c.proc, back.data(), c.size);
        }

        // One byte short never decodes.
        Image shortBack(c.size);
        EXPECT_FALSE(XdrDecode(c.proc, wire.data(), wire.size() - 1, shortBack.data(), c.size));
    }
}

TEST(XdrModelGolden, LiteralImages)
{
    // Uses EXPECT because ASSERT returns from the function without a value, which a lambda that
    // returns the bytes does not allow.
    auto encode = [](auto proc, const auto& value) {
        Bytes out;
        EXPECT_TRUE(XdrEncode(proc, value, out));
        return out;
    };

    EXPECT_EQ(encode(xdr_R58HardwareConfiguration, R58HardwareConfiguration{0x01020304}), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(encode(xdr_R58AuxiliaryReadbacks, R58AuxiliaryReadbacks{0x80000001}), Wire::words({0x80000001}));
    EXPECT_EQ(encode(xdr_R47HardwareConfiguration, R47HardwareConfiguration{7}), Wire::words({7}));

    // Signed counting and both inversions are carried as they are.
    const T73EncoderConfiguration encoder{0, 1, 1, 1, 0};
    const Bytes encoderWire = encode(xdr_T73EncoderConfiguration, encoder);
    EXPECT_EQ(encoderWire, Wire::words({0, 1, 1, 1, 0}));
    T73EncoderConfiguration encoderBack;
    ASSERT_TRUE(XdrDecode(xdr_T73EncoderConfiguration, encoderWire, encoderBack));
    EXPECT_EQ(0, std::memcmp(&encoderBack, &encoder, sizeof encoder));

    // Unsigned characters travel as 0 to 255, signed ones sign-extended.
    T73Data data{};
    data.timestamp.tv_sec = 3;
    // triggerCount is the first of four characters and overrange the third, so they land in words
    // 2 and 4 of the wire, counted from 0; counts[3] is the last of the 17 words.
    data.triggerCount = 200;
    data.overrange = 0x0F;
    data.counts[3] = 9;
    Bytes dataWire = Wire::words({3, 0, 200, 0, 0x0F, 0});
    Wire::append(dataWire, Wire::words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
    EXPECT_EQ(encode(xdr_T73Data, data), dataWire);

    K88SHardwareConfiguration hardware{};
    // The same byte goes into an unsigned and a signed field: 0xC8 travels as 200, or 0x000000C8,
    // in one and as -56, or 0xFFFFFFC8, in the other.
    hardware.bytes1[0] = 0xC8;
    hardware.text1[0] = static_cast<char>(0xC8);
    hardware.highVoltageMaximum = 1000;
    hardware.doubles1[0] = 1.0;
    const Bytes hardwareWire = encode(xdr_K88SHardwareConfiguration, hardware);
    ASSERT_EQ(hardwareWire.size(), 264u);
    EXPECT_EQ(Bytes(hardwareWire.begin(), hardwareWire.begin() + 4), Wire::words({0xC8}));
    EXPECT_EQ(Bytes(hardwareWire.begin() + 24, hardwareWire.begin() + 28), Wire::words({0xFFFFFFC8}));
    // 28 characters take 112 bytes and the ten words after them 40, so highVoltageMaximum, the
    // tenth, is at 148 and the first double at 152. 1.0 is 0x3FF00000 followed by 0.
    EXPECT_EQ(Bytes(hardwareWire.begin() + 144, hardwareWire.begin() + 160), Wire::words({0, 1000, 0x3FF00000, 0}));

    // The host-program view: a record arm is its flag, then the record.
    R58HardwareConfiguration value{0xABCD};
    DeviceData entry{};
    entry.type = VRX_R58_HARDWARE_CONFIGURATION;
    entry.record = &value;
    EXPECT_EQ(encode(xdr_DeviceData, entry), Wire::words({113, 1, 0xABCD}));

    // Double-bearing records sit at offset 16; the wire has the header
    // followed at once by the double, high word first.
    DosimetryRequest<Q77DosimetrySettings> dose{{5, 0, 0}, {1.0, 7}};
    EXPECT_EQ(encode(xdr_DosimetryRequest<Q77DosimetrySettings, xdr_Q77DosimetrySettings>, dose),
              Wire::words({5, 0, 0, 0x3FF00000, 0, 7}));

    Q99ConfigurationRequest q99{};
    q99.header.deviceIDHash = 0x99;
    q99.record.integrationTime = {1, 2};
    q99.record.currentRange = -2.0;
    q99.record.capacitor = Q99_CAPACITOR_LARGE;
    q99.record.values1[3] = 0x44;
    const Bytes q99Wire = encode(xdr_Q99ConfigurationRequest, q99);
    ASSERT_EQ(q99Wire.size(), 284u);
    // Header, integrationTime, then two doubles: -2.0 is 0xC0000000 with a zero low word, and the
    // second is zero.
    EXPECT_EQ(Bytes(q99Wire.begin(), q99Wire.begin() + 36), Wire::words({0x99, 0, 0, 1, 2, 0xC0000000, 0, 0, 0}));
    // The record's fields end at 276 in memory, which is not a multiple of 8, so the last word
    // sent has to be values1[3] and not the fill after it.
    EXPECT_EQ(Bytes(q99Wire.end() - 4, q99Wire.end()), Wire::words({0x44}));

    Q77ConfigurationRequest q77{};
    q77.record.conversionsPerSample = 255;
    q77.record.currentRange = 1.0;
    const Bytes q77Wire = encode(xdr_Q77ConfigurationRequest, q77);
    ASSERT_EQ(q77Wire.size(), 176u);
    // 28 bytes stop in the middle of currentRange, so only the high word of the double is checked.
    EXPECT_EQ(Bytes(q77Wire.begin(), q77Wire.begin() + 28), Wire::words({0, 0, 0, 0, 0, 255, 0x3FF00000}));
}

TEST(XdrModelGolden, UnionArmsFollowTheirDiscriminant)
{
    struct Case {
        const char* name;
        K88SAcquisition acquisition;
        Bytes wire;
    };
    K88SAcquisition sweep{};
    sweep.acquisitionMode = K88S_ACQUISITION_SWEEP;
    sweep.sweep = {1023, 65535, 7, 8};
    K88SAcquisition encoderMode{};
    encoderMode.acquisitionMode = K88S_ACQUISITION_ENCODER;
    encoderMode.encoder = {0, 131074000, 0, 0};
    K88SAcquisition triggered{};
    triggered.acquisitionMode = 3;
    triggered.sweep = {1, 2, 3, 4}; // ignored in this mode
    const Case acquisitions[] = {
        {"sweep", sweep, Wire::words({6, 1023, 65535, 7, 8})},
        {"encoder", encoderMode, Wire::words({7, 0, 131074000, 0, 0})},
        {"mode 3 sends no parameters", triggered, Wire::words({3})},
    };
    for (const Case& c : acquisitions) {
        SCOPED_TRACE(c.name);
        Bytes out;
        ASSERT_TRUE(XdrEncode(xdr_K88SAcquisition, c.acquisition, out));
        EXPECT_EQ(out, c.wire);
        K88SAcquisition back;
        ASSERT_TRUE(XdrDecode(xdr_K88SAcquisition, out, back));
        EXPECT_EQ(back.acquisitionMode, c.acquisition.acquisitionMode);
        // More than four bytes means that parameters were sent, and then the whole struct has to
        // match. In mode 3 only the discriminant travels, so the sender's 1 in sweepLength has to
        // come back as 0.
        if (c.wire.size() > 4)
            EXPECT_EQ(0, std::memcmp(&back, &c.acquisition, sizeof back));
        else
            EXPECT_EQ(back.sweep.sweepLength, 0); // not sent, not restored
    }

    // Unlike the acquisition, each of the three modes carries one value, mode 0 included, so each
    // image is two words.
    const K88SAnalogOutputMode outputs[] = {{0, {5}}, {1, {0xFFFFFFFF}}, {2, {1}}};
    for (const K88SAnalogOutputMode& m : outputs) {
        SCOPED_TRACE(m.mode);
        Bytes out;
        ASSERT_TRUE(XdrEncode(xdr_K88SAnalogOutputMode, m, out));
        EXPECT_EQ(out, Wire::words({static_cast<uint32_t>(m.mode), m.value}));
    }

    // A discriminant outside its table fails the record, both ways.
    K88SVariableConfiguration config{};
    config.acquisition.acquisitionMode = 3;
    Bytes out;
    ASSERT_TRUE(XdrEncode(xdr_K88SVariableConfiguration, config, out));
    EXPECT_EQ(out.size(), 180u);
    config.acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP;
    Bytes sweepOut;
    ASSERT_TRUE(XdrEncode(xdr_K88SVariableConfiguration, config, sweepOut));
    EXPECT_EQ(sweepOut.size(), out.size() + 16);
    for (int32_t bad : {8, -1}) {
        config.acquisition.acquisitionMode = bad;
        EXPECT_FALSE(XdrEncode(xdr_K88SVariableConfiguration, config, out));
    }
    // Put back to a valid mode, so that the failure can only come from the analog-output mode.
    config.acquisition.acquisitionMode = 0;
    config.analogOutput.mode = 3;
    EXPECT_FALSE(XdrEncode(xdr_K88SVariableConfiguration, config, out));

    // Five words would be enough for a mode with parameters, so the input is not short and the
    // value 8 alone makes the decode fail.
    Bytes badMode = Wire::words({8, 0, 0, 0, 0});
    K88SAcquisition back;
    EXPECT_FALSE(XdrDecode(xdr_K88SAcquisition, badMode, back));
    Bytes badOutput = Wire::words({3, 0});
    K88SAnalogOutputMode outputBack;
    EXPECT_FALSE(XdrDecode(xdr_K88SAnalogOutputMode, badOutput, outputBack));
}

TEST(XdrModelGolden, SweepDataCarriesItsPoints)
{
    K88SSweepData sweep{};
    sweep.timestamp = {10, 20};
    sweep.sweepNumber = 4;
    sweep.overrange = 0x80000000;
    sweep.value1 = 6;
    // Twelve words stand in front of the count: timestamp, sweepNumber, overrange, seven zero
    // words and value1.
    Bytes header = Wire::words({10, 20, 4, 0x80000000, 0, 0, 0, 0, 0, 0, 0, 6});

    // A count of 0 with a null pointer is valid and still sends the count, 48 + 4 = 52 bytes.
    Bytes empty = header;
    Wire::word(empty, 0);
    Bytes out;
    ASSERT_TRUE(XdrEncode(xdr_K88SSweepData, sweep, out));
    EXPECT_EQ(out, empty);
    EXPECT_EQ(out.size(), 52u);

    K88SSweepPoint points[2]{};
    points[0].channels[0] = 1.5f;
    points[1].channels[31] = -2.0f;
    sweep.count = 2;
    sweep.points = points;
    Bytes two = header;
    Wire::word(two, 2);
    // A point is 32 floats in channel order, 128 bytes. The non-zero values sit in the first
    // channel of the first point and the last channel of the second, so a shift or a lost end
    // shows.
    for (const K88SSweepPoint& p : points)
        for (float f : p.channels)
            Wire::word(two, Wire::floatBits(f));
    ASSERT_TRUE(XdrEncode(xdr_K88SSweepData, sweep, out));
    EXPECT_EQ(out, two);
    EXPECT_EQ(out.size(), 52u + 2 * 128u);

    K88SSweepData back;
    ASSERT_TRUE(XdrDecode(xdr_K88SSweepData, out, back));
    ASSERT_EQ(back.count, 2u);
    EXPECT_EQ(back.points[1].channels[31], -2.0f);
    EXPECT_EQ(back.sweepNumber, 4u);
    // The decode allocated the points, so back has to be freed; points becomes null, which keeps
    // the struct from holding a dead pointer.
    XdrFree(xdr_K88SSweepData, back);
    EXPECT_EQ(back.points, nullptr);
}

TEST(XdrModelGolden, DataStatusWord)
{
    // Q99Data travels as its little-endian payload image.
    uint8_t image[sizeof(Q99Data)] = {};
    // Read as little-endian, these bytes are 0x0100FF05: the count is in the low byte, the sample
    // size starts at bit 8 and the over-range flag lies in the top byte.
    const uint8_t status[4] = {5, 0xFF, 0x00, 0x01}; // count 5, sample size 255, HCC over range
    std::memcpy(image + 16, status, 4);
    Q99Data data;
    std::memcpy(&data, image, sizeof data);
    EXPECT_EQ(DataStatusTriggerCount(data.status), 5u);
    EXPECT_EQ(DataStatusHccSampleSize(data.status), 255u);
    EXPECT_TRUE(DataStatusHccOverrange(data.status));
    // All lower bits are set and the top byte is clear, so the count and the sample size must not
    // leak into the flag.
    EXPECT_FALSE(DataStatusHccOverrange(0x00FFFFFFu));
    // A data sample travels as a raw image, so a shifted member would change its meaning without
    // any decode failing; these checks stop the build instead.
    static_assert(offsetof(Q77Data, status) == 8 && offsetof(Q77Data, digitals) == 604, "Q77Data layout");
    static_assert(offsetof(Q99Data, status) == 16 && offsetof(Q99Data, digitals) == 352, "Q99Data layout");
    static_assert(offsetof(K88SData, triggerCount) == 10 && offsetof(K88SData, channels) == 48, "K88SData layout");
    static_assert(offsetof(K27Data, duration) == 16 && offsetof(K27Data, analogOut) == 68, "K27Data layout");
}
