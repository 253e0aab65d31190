/*
 * Checks both forms of ConvertSRecordFileToBinary, the one that takes S-record text in memory and
 * the one that takes a file path. SRecord builds well-formed records, and Convert passes text to
 * the in-memory form and gathers the length, bytes and error text into a Result. Good input has to
 * give the joined data bytes, with the first data address at offset 0. Bad input has to give
 * length 0 and an error naming the reason, and a short output buffer must not be overrun.
 */
#include "files/VRXFileSystem.h"
#include "FileTestSupport.h"

#include <cstdio>

using namespace HwLink;
using FileTest::ScratchDir;

namespace {

// One S-record with a correct count and checksum, CR LF ended.
std::string SRecord(char type, int addressBytes, uint32_t address, const std::vector<uint8_t>& data)
{
    char buf[16];
    // The count covers the address, the data and the checksum byte. It has to stay within 255,
    // because %02X would print a third digit beyond that and shift the rest of the record.
    const unsigned count = unsigned(addressBytes + data.size() + 1);
    unsigned sum = count;
    std::snprintf(buf, sizeof buf, "S%c%02X", type, count);
    std::string line = buf;
    // The address goes out with its highest byte first, and each byte joins the sum just as the
    // data bytes do.
    for (int i = addressBytes - 1; i >= 0; --i) {
        uint8_t b = uint8_t(address >> (8 * i));
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    // The checksum is the complement of the sum's low byte. For kEnd3 the count is 5 and the
    // address bytes are zero, so the sum is 5 and the record ends in FA.
    std::snprintf(buf, sizeof buf, "%02X\r\n", ~sum & 0xFF);
    return line + buf;
}

const std::string kHeader = SRecord('0', 2, 0, {'h', 'd', 'r'});
const std::string kEnd3 = SRecord('7', 4, 0, {});

struct Result {
    long length;
    std::vector<uint8_t> bytes;
    std::string error;
};

// A negative outLength means as many bytes as the text has characters, which is always enough
// since a data byte takes two hex digits. The returned length is kept as it came, while bytes is
// cut to it and is empty after a refusal.
Result Convert(const std::string& text, long outLength = -1)
{
    Result r;
    if (outLength < 0)
        outLength = long(text.size());
    r.bytes.assign(size_t(outLength), 0xEE);
    r.length = VRXFileSystem::ConvertSRecordFileToBinary(text.data(), long(text.size()), r.bytes.data(), outLength, &r.error);
    r.bytes.resize(size_t(r.length > 0 ? r.length : 0));
    return r;
}

// objcopy picks S1, S2 or S3 records by the highest address unless S3 is forced.
TEST(SRecordConvert, ObjcopyFilesRoundTrip)
{
    if (!FileTest::HaveObjcopy())
        GTEST_SKIP() << "objcopy not installed";
    ScratchDir dir;
    struct Case { size_t size; const char* extra; };
    // The last address of 70000 bytes is 69999, which no longer fits the two address bytes of an
    // S1 record, so the unforced case needs a wider one.
    const Case cases[] = {
        {1, "--srec-forceS3"}, {16, "--srec-forceS3"}, {1003, "--srec-forceS3"}, {70000, "--srec-forceS3"},
        {1003, ""}, {70000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes " + c.extra);
        // Seeding with the size gives each case the same bytes on every run.
        std::vector<uint8_t> bin = FileTest::RandomBytes(c.size, unsigned(c.size));
        std::string text = FileTest::Objcopy(dir, bin, "srec", c.extra);
        ASSERT_FALSE(text.empty());
        Result r = Convert(text);
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.bytes == bin);
        Result lf = Convert(FileTest::WithoutCarriageReturns(text));
        EXPECT_TRUE(lf.bytes == bin) << lf.error;

        const std::string path = dir.file("image.srec");
        FileTest::WriteFile(path, text);
        std::vector<uint8_t> buffer(text.size());
        ASSERT_EQ(VRXFileSystem::ConvertSRecordFileToBinary(path.c_str(), buffer.data(), long(buffer.size())), long(c.size));
        // The buffer is as long as the text, so just its first c.size bytes are compared.
        EXPECT_TRUE(std::equal(bin.begin(), bin.end(), buffer.begin()));
    }
}

// The data records start at 0x1000, 0x20000, 0x100 or 0, yet each case has to give the same five
// bytes from offset 0. The record after the end has address 5, which would continue the image
// without a gap, so only the end record can keep its 9 out.
TEST(SRecordConvert, OnlyDataRecordsContribute)
{
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        {"S3 with header and end", kHeader + SRecord('3', 4, 0x1000, {1, 2, 3}) + SRecord('3', 4, 0x1003, {4, 5}) + kEnd3},
        {"S2 with count record", SRecord('2', 3, 0x20000, {1, 2, 3, 4, 5}) + SRecord('5', 2, 1, {}) + SRecord('8', 3, 0, {})},
        {"S1 only", SRecord('1', 2, 0x100, {1, 2, 3, 4, 5}) + SRecord('9', 2, 0, {})},
        {"records after the end", SRecord('3', 4, 0, {1, 2, 3, 4, 5}) + kEnd3 + SRecord('3', 4, 5, {9})},
        {"lower-case digits and LF", "S30A000000000102030405e6\nS70500000000fa\n"},
    };
    for (const Case& c : cases) {
        Result r = Convert(c.text);
        EXPECT_EQ(r.bytes, data) << c.name << ": " << r.error;
    }
    // Length 0 with an empty error means valid text without data; a refusal has the same length
    // but sets the error.
    Result none = Convert(kHeader + kEnd3);
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.error, "");
}

TEST(SRecordConvert, RefusesMalformedOrDiscontiguousRecords)
{
    // s0 fills addresses 0 to 3, so the next record has to start at 4: address 8 leaves a gap and
    // address 2 overlaps. The type 4 record has a correct count and checksum, which leaves its
    // type as the only ground for refusing it.
    const std::string s0 = SRecord('3', 4, 0, {1, 2, 3, 4});
    struct Case { const char* name; std::string text; const char* reason; };
    const Case cases[] = {
        {"bad checksum", "S30A000000000102030405FF\r\n" + kEnd3, "checksum"},
        {"bad checksum in the header record", "S0060000686472FF\r\n" + s0, "checksum"},
        {"count larger than the record", "S30B000000000102030405E6\r\n", "byte count"},
        {"count smaller than the record", "S309000000000102030405E6\r\n", "byte count"},
        {"count shorter than the address", "S3020000\r\n", "byte count"},
        {"truncated line", s0 + "S3150000000401020304\r\n" + kEnd3, "byte count"},
        {"line cut after the type", "S3\r\n", "truncated"},
        {"digit that is not hexadecimal", "S30A000000000102030X05E6\r\n", "hexadecimal"},
        {"gap", s0 + SRecord('3', 4, 8, {5}) + kEnd3, "gap"},
        {"overlap", s0 + SRecord('3', 4, 2, {5}) + kEnd3, "overlaps"},
        {"unknown record type", s0 + SRecord('4', 2, 0, {}) + kEnd3, "record type"},
        {"text that is no record", "hello\r\n", "not an S-record"},
    };
    for (const Case& c : cases) {
        Result r = Convert(c.text);
        // The length is 0 even where a good s0 came before the bad record, so a partial image is
        // never reported as a result.
        EXPECT_EQ(r.length, 0) << c.name;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
    }
}

TEST(SRecordConvert, OutputLengthBoundsEveryWrite)
{
    const std::string text = SRecord('3', 4, 0, std::vector<uint8_t>(16, 1)) + SRecord('3', 4, 16, std::vector<uint8_t>(16, 2)) + kEnd3;
    // The image needs 32 bytes. With 31 the second record misses by one byte, with 16 only the
    // first record fits, and with 0 none does; each of these has to return 0 rather than a partial
    // length.
    for (long outLength : {32L, 31L, 16L, 0L}) {
        // Sixteen guard bytes follow the permitted output. The records hold 1 and 2, so a stray
        // write would show against 0xEE.
        std::vector<uint8_t> out(size_t(outLength) + 16, 0xEE);
        std::string error;
        long n = VRXFileSystem::ConvertSRecordFileToBinary(text.data(), long(text.size()), out.data(), outLength, &error);
        EXPECT_EQ(n, outLength == 32 ? 32 : 0);
        for (size_t i = size_t(outLength); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << "byte " << i << " written beyond an output of " << outLength;
    }
}

TEST(SRecordConvert, FileFormReplacesTextWithImage)
{
    ScratchDir dir;
    const std::string text = kHeader + SRecord('3', 4, 0, {1, 2, 3, 4, 5}) + kEnd3;
    const std::string path = dir.file("fw.s3");
    FileTest::WriteFile(path, text);
    std::vector<uint8_t> buffer(text.size());
    ASSERT_EQ(VRXFileSystem::ConvertSRecordFileToBinary(path.c_str(), buffer.data(), long(buffer.size())), 5);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(VRXFileSystem::ConvertSRecordFileToBinary(dir.file("missing.s3").c_str(), buffer.data(), long(buffer.size())), 0);
}

} // namespace
