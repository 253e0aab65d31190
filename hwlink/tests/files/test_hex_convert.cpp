/*
 * Feeds Intel HEX text, written by hand, built by Record() or produced by objcopy, to the
 * converter and compares the binary it returns. Convert() calls the form that takes text in
 * memory; two tests also call the form that takes a path and reads the file into the output
 * buffer. The result is the number of bytes produced, 32 more when a firmware header is asked for,
 * while a refusal returns 0 with a reason in the error string. The data must form one unbroken run
 * of addresses, and bit reversal comes before the CRCs.
 */
#include "files/VRXCRC32.h"
#include "files/VRXFileSystem.h"
#include "files/VRXFirmwareImage.h"
#include "FileTestSupport.h"

#include <cstdio>
#include <cstring>

using namespace HwLink;
using FileTest::ScratchDir;

namespace {

// One Intel HEX record with a correct checksum, CR LF ended.
std::string Record(unsigned address, unsigned type, const std::vector<uint8_t>& data)
{
    char buf[16];
    // The checksum brings the sum of all record bytes to 0 modulo 256. For the data 1, 2, 3, 4 at
    // address 0 the sum is 4 + 10 = 14, or 0x0E, and the checksum is 0xF2.
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", unsigned(data.size()), address & 0xFFFF, type);
    std::string line = buf;
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    // The outer mask matters when the low byte of the sum is 0: 0x100 must become 00, not three
    // digits.
    std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + buf;
}

const std::string kEnd = ":00000001FF\r\n";

struct Result {
    long length;
    std::vector<uint8_t> bytes;
    std::string error;
};

Result Convert(const std::string& text, bool reverse, bool header, long outLength = -1)
{
    Result r;
    // Two digits of text give at most one data byte, so the length of the text plus the header is
    // enough room. Tests that need a fixed size pass their own.
    if (outLength < 0)
        outLength = long(text.size()) + 32;
    r.bytes.assign(size_t(outLength), 0xEE);
    r.length = VRXFileSystem::ConvertHexOutFileToBinary(text.data(), long(text.size()), r.bytes.data(), outLength,
                                                        reverse, header, &r.error);
    r.bytes.resize(size_t(r.length > 0 ? r.length : 0));
    return r;
}

TEST(HexToBin, Digits)
{
    struct Case { char hi, lo; uint8_t value; };
    // A character that is not a hex digit counts as 0 here, so 'G', '1' gives 0x01; refusing such
    // digits in a record is tested further down.
    const Case cases[] = {
        {'F', 'F', 255}, {'0', '0', 0}, {'A', '5', 0xA5}, {'9', 'C', 0x9C}, {'f', 'e', 0xFE}, {'G', '1', 0x01},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VRXFileSystem::HexToBin(c.hi, c.lo), c.value) << c.hi << c.lo;
}

TEST(ReverseWordHexOut, ReversesAllBitsAndFeedsTheCrc)
{
    uint8_t out[4] = {};
    uint32_t crc = 0xFFFFFFFFu;
    // Reversing all 32 bits of 0x01020304 gives 0x20C04080. Stored low byte first it reads 80 40
    // C0 20, so in memory each byte is reversed in its own place, and the CRC runs over those
    // stored bytes.
    EXPECT_EQ(VRXFileSystem::ReverseWordHexOut("01020304", out, &crc), 0x20C04080u);
    const uint8_t expected[] = {0x80, 0x40, 0xC0, 0x20};
    EXPECT_EQ(std::memcmp(out, expected, 4), 0);
    EXPECT_EQ(crc, CalculateCRC32(expected, 4));
}

TEST(HexConvert, SmallRecordWithHeader)
{
    Result r = Convert(":0400000001020304F2\r\n" + kEnd, false, true);
    ASSERT_EQ(r.length, 36) << r.error;
    const uint8_t data[] = {1, 2, 3, 4};
    VRXFirmwareImageHeader h = VRXFirmwareImageHeader::Read(r.bytes.data());
    EXPECT_EQ(h.magic, 0u);
    EXPECT_EQ(h.dataLength, 4u);
    EXPECT_EQ(h.dataCRC, CalculateCRC32(data, 4));
    EXPECT_EQ(h.headerCRC, CalculateCRC32(r.bytes.data(), 28));
    EXPECT_EQ(std::memcmp(r.bytes.data() + 32, data, 4), 0);
    EXPECT_EQ(CheckFirmwareImage(r.bytes.data(), r.bytes.size()), VRX_IMAGE_OK);
}

TEST(HexConvert, SmallRecordWithWordReversal)
{
    const std::vector<uint8_t> expected = {0x80, 0x40, 0xC0, 0x20};
    Result plain = Convert(":0400000001020304F2\r\n" + kEnd, true, false);
    EXPECT_EQ(plain.bytes, expected) << plain.error;
    Result withHeader = Convert(":0400000001020304F2\r\n" + kEnd, true, true);
    ASSERT_EQ(withHeader.length, 36);
    EXPECT_EQ(std::vector<uint8_t>(withHeader.bytes.begin() + 32, withHeader.bytes.end()), expected);
    // Passes only if the data CRC was taken over the reversed bytes, as those are what the image
    // holds.
    EXPECT_EQ(CheckFirmwareImage(withHeader.bytes.data(), 36), VRX_IMAGE_OK);
}

// Files written by objcopy, from one record up to images whose addresses
// need segment (02) and then linear (04) address records.
TEST(HexConvert, ObjcopyFilesRoundTrip)
{
    if (!FileTest::HaveObjcopy())
        GTEST_SKIP() << "objcopy not installed";
    ScratchDir dir;
    // 17 is one byte more than a 16-byte record; 1003 is not a whole number of 4-byte words; the
    // two largest pass 64 KiB, the reach of a plain 16-bit record address, and 1 MiB.
    for (size_t n : {size_t(1), size_t(16), size_t(17), size_t(1003), size_t(65536 + 100), size_t(0x100000 + 5000)}) {
        SCOPED_TRACE("image of " + std::to_string(n) + " bytes");
        std::vector<uint8_t> bin = FileTest::RandomBytes(n, unsigned(n));
        std::string hex = FileTest::Objcopy(dir, bin, "ihex");
        ASSERT_FALSE(hex.empty());

        Result plain = Convert(hex, false, false);
        EXPECT_EQ(plain.error, "");
        EXPECT_TRUE(plain.bytes == bin);

        Result lf = Convert(FileTest::WithoutCarriageReturns(hex), false, false);
        EXPECT_EQ(lf.error, "");
        EXPECT_TRUE(lf.bytes == bin);

        Result image = Convert(hex, false, true);
        ASSERT_EQ(image.length, long(n + 32)) << image.error;
        EXPECT_EQ(CheckFirmwareImage(image.bytes.data(), image.bytes.size()), VRX_IMAGE_OK);
        EXPECT_TRUE(std::equal(bin.begin(), bin.end(), image.bytes.begin() + 32));

        // The file form builds the image over the text it read.
        const std::string path = dir.file("image.hex");
        FileTest::WriteFile(path, hex);
        // (room for the header even when the text is shorter than it)
        std::vector<uint8_t> buffer(hex.size() + 32);
        ASSERT_EQ(VRXFileSystem::ConvertHexOutFileToBinary(path.c_str(), buffer.data(), long(buffer.size()), false, true),
                  long(n + 32));
        buffer.resize(n + 32);
        // The result must match the one made with separate input and output buffers, which shows
        // that no text was overwritten before it was used.
        EXPECT_TRUE(buffer == image.bytes);

        // Word reversal reverses the bit order of every byte, also in a last
        // record that holds no whole word.
        Result reversed = Convert(hex, true, true);
        ASSERT_EQ(reversed.length, long(n + 32)) << reversed.error;
        EXPECT_EQ(CheckFirmwareImage(reversed.bytes.data(), reversed.bytes.size()), VRX_IMAGE_OK);
        bool allReversed = true;
        for (size_t i = 0; i < n; ++i)
            allReversed = allReversed && reversed.bytes[32 + i] == FileTest::ReverseBits(bin[i]);
        EXPECT_TRUE(allReversed);
    }
}

TEST(HexConvert, RefusesMalformedOrDiscontiguousRecords)
{
    // This run ends at address 4, so the next data byte has to belong there. In the segment case
    // the address is 0x1000 * 16 + 4 = 0x10004, and in the linear case 0x0001 * 65536 + 4 is the
    // same; a converter that ignored those records would see 4 and miss the gap.
    const std::string r0 = Record(0x0000, 0, {1, 2, 3, 4});
    struct Case { const char* name; std::string text; const char* reason; };
    const Case cases[] = {
        {"bad checksum", ":0400000001020304F3\r\n" + kEnd, "checksum"},
        {"bad checksum on an address record", ":020000040001F8\r\n" + r0 + kEnd, "checksum"},
        {"count larger than the data", ":0500000001020304F1\r\n" + kEnd, "byte count"},
        {"count smaller than the data", ":0300000001020304F3\r\n" + kEnd, "byte count"},
        {"count far beyond the line", ":FF00000001020304F2\r\n" + kEnd, "byte count"},
        {"truncated line", r0 + ":1000100001020304\r\n" + kEnd, "byte count"},
        {"line cut inside the header", ":04000\r\n", "truncated"},
        {"digit that is not hexadecimal", ":04000000010G0304F2\r\n" + kEnd, "hexadecimal"},
        {"gap", r0 + Record(0x0008, 0, {5, 6, 7, 8}) + kEnd, "gap"},
        {"gap behind a segment record", r0 + Record(0, 2, {0x10, 0x00}) + Record(0x0004, 0, {5}) + kEnd, "gap"},
        {"gap behind a linear record", r0 + Record(0, 4, {0x00, 0x01}) + Record(0x0004, 0, {5}) + kEnd, "gap"},
        {"overlap", r0 + Record(0x0002, 0, {5, 6, 7, 8}) + kEnd, "overlaps"},
        {"records out of order", Record(0x0004, 0, {5}) + r0 + kEnd, "overlaps"},
        {"unknown record type", r0 + Record(0, 6, {}) + kEnd, "record type"},
        {"linear record of three bytes", Record(0, 4, {0, 1, 2}) + r0 + kEnd, "data bytes"},
        {"text that is no record", "hello\r\n", "not an Intel HEX record"},
    };
    for (const Case& c : cases) {
        Result r = Convert(c.text, false, true);
        EXPECT_EQ(r.length, 0) << c.name;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
    }
}

TEST(HexConvert, KeepsOnlyDataRecords)
{
    // Each text below must come down to these six bytes. In the segment case the first record ends
    // at 0xFFFC + 4 = 0x10000, which is 0x1000 * 16, so the run goes on without a gap. Its output
    // still starts at offset 0, not at 0xFFFC.
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        // Start addresses are not image data.
        {"start linear address", Record(0, 5, {0, 0, 0x12, 0x34}) + Record(0, 0, {1, 2, 3, 4}) + Record(4, 0, {5, 6}) + kEnd},
        {"start segment address", Record(0, 0, {1, 2, 3, 4}) + Record(0, 3, {0, 0, 0, 0}) + Record(4, 0, {5, 6}) + kEnd},
        {"segment record continuing the run",
         Record(0xFFFC, 0, {1, 2, 3, 4}) + Record(0, 2, {0x10, 0x00}) + Record(0, 0, {5, 6}) + kEnd},
        {"records after the end record", Record(0, 0, {1, 2, 3, 4, 5, 6}) + kEnd + Record(6, 0, {9, 9}) + "\x1A"},
        {"empty data record and blank lines", Record(0, 0, {1, 2, 3, 4, 5, 6}) + "\r\n" + Record(0x40, 0, {}) + "\n" + kEnd},
        {"lower-case digits", ":06000000010203040506e5\n:00000001ff\n"},
        {"no end record", Record(0, 0, {1, 2, 3, 4, 5, 6})},
    };
    for (const Case& c : cases) {
        Result r = Convert(c.text, false, false);
        EXPECT_EQ(r.bytes, data) << c.name << ": " << r.error;
    }
}

TEST(HexConvert, EmptyTextGivesHeaderOnly)
{
    // No records and no header is an empty result, not a refusal: the length is 0 but the error
    // stays empty.
    Result none = Convert("", false, false, 64);
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.error, "");
    Result header = Convert(kEnd, false, true, 64);
    ASSERT_EQ(header.length, 32);
    EXPECT_EQ(CheckFirmwareImage(header.bytes.data(), 32), VRX_IMAGE_OK);
}

// Writes stop at the output length, whatever the records say.
TEST(HexConvert, OutputLengthBoundsEveryWrite)
{
    // These are 32 data bytes in two records. With 17 bytes of room the first record fits and the
    // second does not, and the whole conversion gives 0. With a header, 64 is an exact fit and 63
    // is one short.
    const std::string text = Record(0, 0, std::vector<uint8_t>(16, 0x11)) + Record(16, 0, std::vector<uint8_t>(16, 0x22)) + kEnd;
    struct Case { long outLength; bool header; long expected; };
    const Case cases[] = {
        {32, false, 32}, {31, false, 0}, {17, false, 0}, {64, true, 64}, {63, true, 0},
        {20, true, 0},   // too small for a header: no header, and the data do not fit either
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(size_t(c.outLength) + 16, 0xEE);
        std::string error;
        long n = VRXFileSystem::ConvertHexOutFileToBinary(text.data(), long(text.size()), out.data(), c.outLength,
                                                          false, c.header, &error);
        EXPECT_EQ(n, c.expected) << c.outLength;
        // A zero length and the "too small" reason must come together, and an output that fits
        // must not report it.
        EXPECT_EQ(n == 0, error.find("too small") != std::string::npos) << c.outLength << ": " << error;
        for (size_t i = size_t(c.outLength); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << "byte " << i << " written beyond an output of " << c.outLength;
    }
}

TEST(HexConvert, FileFormReplacesTextWithImage)
{
    ScratchDir dir;
    std::vector<uint8_t> bin = FileTest::RandomBytes(1000, 3);
    std::string text;
    for (size_t at = 0; at < bin.size(); at += 32)
        text += Record(unsigned(at), 0, std::vector<uint8_t>(bin.begin() + long(at), bin.begin() + long(std::min(at + 32, bin.size()))));
    text += kEnd;
    const std::string path = dir.file("app.hex");
    FileTest::WriteFile(path, text);

    // Exactly the size of the text is enough, because the 1032-byte image is shorter than the text
    // it comes from.
    std::vector<uint8_t> buffer(text.size());
    long n = VRXFileSystem::ConvertHexOutFileToBinary(path.c_str(), buffer.data(), long(buffer.size()), false, true);
    ASSERT_EQ(n, 1032);
    EXPECT_EQ(CheckFirmwareImage(buffer.data(), 1032), VRX_IMAGE_OK);
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), buffer.begin() + 32));

    std::string error;
    // One byte less than the text is refused, although the image itself would still fit: the file
    // has to go into the buffer whole first.
    EXPECT_EQ(VRXFileSystem::ConvertHexOutFileToBinary(path.c_str(), buffer.data(), long(buffer.size()) - 1, false, true, &error), 0);
    EXPECT_EQ(VRXFileSystem::ConvertHexOutFileToBinary(dir.file("missing.hex").c_str(), buffer.data(), long(buffer.size()), false, true), 0);
}

} // namespace
