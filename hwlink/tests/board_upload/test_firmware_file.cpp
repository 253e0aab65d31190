/*
 * Feeds firmware files, as text streams or as temporary files, to VRXBoardUpload and pins down
 * what is accepted and how the result is laid out. The tests follow a file's way through the code:
 * CheckHeader reads the two header lines, ReadImage turns the records into a byte image and its
 * highest used address, and BuildBlocks cuts both into the blocks for the board. Prepare takes a
 * path and gives the outcome of the whole way. The codes are 0 for success, 5 for an unreadable or
 * malformed file, 6 for a version the loaded filter does not list and 7 for another device type.
 */
#include "boards/VRXBoardUpload.h"
#include "core/VersionCompatibility.h"
#include "tests/support/FirmwareFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace HwLink;

namespace {

using FirmwareTest::Data;
using FirmwareTest::Record;
using FirmwareTest::TempFile;
using FirmwareTest::Upper;
// A record text without this is refused with 5, so a test that expects success, or a 5 for some
// other reason, has to append it.
const std::string kEnd = FirmwareTest::End();

std::string Header(int type = 13, const char* version = "2.1")
{
    return FirmwareTest::Header(type, version);
}

// Keeps a version table loaded for as long as the object lives. The table is reached through
// static calls and shared by the whole process, so one left loaded would change the outcome of
// later CheckHeader calls.
class VersionFilter {
public:
    // The member _file is built before this body runs, so the XML can already be read from its
    // path when the table is loaded.
    explicit VersionFilter(const char* listed)
        : _file(std::string("<tlxcompatibility><version><devicetype boardType=\"13\"><compatible>"
                            "<device>") + listed + "</device><fpga>1.0.0</fpga></compatible>"
                "</devicetype></version></tlxcompatibility>")
    {
        VersionCompatibility::LoadVersionFilter(_file.path());
    }
    ~VersionFilter() { VersionCompatibility::DestroyVersionTable(); }

private:
    TempFile _file;
};

} // namespace

TEST(BoardFirmwareHeader, ChecksBothLinesAndTheDeviceType)
{
    // A type that is no number counts as a wrong type (7), but a version that is no number counts
    // as a malformed header (5). With "2_1" the separator is not a point, yet the numbers must
    // still come out as 2 and 1.
    struct Case {
        const char* what;
        std::string text;
        VRX_Error code;
    } cases[] = {
        {"good", Header(), 0},
        {"CR LF line ends", "deviceType=13\r\nversion=2.1\r\n", 0},
        {"other separator", Header(13, "2_1"), 0},
        {"only one line", "deviceType=13\n", 5},
        {"empty", "", 5},
        {"misspelt key", "devicetype=13\nversion=2.1\n", 5},
        {"key with a blank", "deviceType =13\nversion=2.1\n", 5},
        {"version without minor", Header(13, "2"), 5},
        {"version not a number", Header(13, "x.1"), 5},
        {"lines swapped", "version=2.1\ndeviceType=13\n", 5},
        {"another board's file", Header(11), 7},
        {"type 0", Header(0), 7},
        {"type not a number", "deviceType=abc\nversion=2.1\n", 7},
        {"header line beyond what is read", "deviceType=13\nversion=            2.1\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        VRXBoardUpload::Header header;
        EXPECT_EQ(VRXBoardUpload::CheckHeader(in, J61_BOARD, &header), c.code);
        if (c.code == 0) {
            EXPECT_EQ(header.major, 2);
            EXPECT_EQ(header.minor, 1);
        }
    }
}

TEST(BoardFirmwareHeader, VersionFilterDecidesWithTheVersionCutToFourCharacters)
{
    // The file's version is cut, the listed one is not: "12.34" becomes "12.3" and matches a
    // listed "12.3", but for the same reason it can't match a listed "12.34", which gives 6.
    struct Case {
        const char* listed;
        const char* version;
        VRX_Error code;
    } cases[] = {
        {"12.3", "12.34", 0},
        {"2.1", "2.1", 0},
        {"2.1", "2.2", 6},
        {"12.34", "12.34", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listed) + " / " + c.version);
        // Lives for one pass of the loop, so each case sees its own table only and none is loaded
        // once the loop is done.
        VersionFilter filter(c.listed);
        std::istringstream in(Header(13, c.version));
        EXPECT_EQ(VRXBoardUpload::CheckHeader(in, J61_BOARD, nullptr), c.code);
    }
    std::istringstream in(Header(13, "9.9"));
    EXPECT_EQ(VRXBoardUpload::CheckHeader(in, J61_BOARD, nullptr), 0); // no filter loaded
}

TEST(BoardFirmwareRecords, RefusesWhatIsNoSoundRecord)
{
    std::string badSum = Data(0x1000, {1, 2, 3});
    // Replaces the last checksum digit, the one before the line end. Choosing between '1' and '0'
    // makes sure that the digit really changes.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    // The count case announces 0x10 = 16 data bytes but carries three. An extended address record
    // needs two bytes, so one is refused.
    struct Case {
        const char* what;
        std::string records;
    } cases[] = {
        {"checksum mismatch", badSum},
        {"line too long", ":" + std::string(300, '0') + "\n"},
        {"not a record", "1000000000\n"},
        {"count beyond the line", ":10100000010203F0\n"},
        {"not a hexadecimal digit", ":0310000001G203E9\n"},
        {"extended address of one byte", Record(4, 0, {1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The end record is present, so the refusal has to come from the record under test: a
        // missing end gives the same code 5.
        std::istringstream in(c.records + kEnd);
        std::vector<uint8_t> image;
        long highest = 0;
        std::string why;
        EXPECT_EQ(VRXBoardUpload::ReadImage(in, VRXBoardUpload::APPLICATION, &image, &highest, &why), 5);
        EXPECT_FALSE(why.empty());
    }
}

// A file cut short (an interrupted copy ends at a line boundary as often
// as not) or with records after its end record is refused, naming the line:
// flashed, it would leave a partial application on the board.
TEST(BoardFirmwareRecords, TheEndRecordMustCloseTheFile)
{
    const std::string records = Data(0x1000, {1}) + Data(0x1040, {2}) + Data(0x1080, {3});
    struct Case {
        const char* what;
        std::string text;
        VRX_Error code;
        const char* line; // named in the reason
    } cases[] = {
        {"whole", records + kEnd, 0, nullptr},
        {"blank lines after the end record", records + kEnd + "\n  \n", 0, nullptr},
        {"cut after a record", records, 5, "line 5"},
        {"cut before any record", "", 5, "line 2"},
        {"a record after the end record", records + kEnd + Data(0x2000, {7}), 5, "line 7"},
        {"a second end record", records + kEnd + kEnd, 5, "line 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        std::vector<uint8_t> image;
        long highest = 0;
        std::string why;
        EXPECT_EQ(VRXBoardUpload::ReadImage(in, VRXBoardUpload::APPLICATION, &image, &highest, &why), c.code);
        if (c.line)
            EXPECT_NE(why.find(c.line), std::string::npos) << why;
    }
}

TEST(BoardFirmwareRecords, ImagesTakeTheirRecordsByAddress)
{
    // An image without data has highest -1 and no blocks. Application blocks count from 0x1000 in
    // steps of 64: (0x1FFFF - 0x1000) / 64 + 1 = 1984. FPGA blocks count from 0 in steps of 128:
    // 0x801 / 128 + 1 = 17.
    struct Case {
        const char* what;
        VRXBoardUpload::Kind kind;
        std::string records;
        long highest;
        unsigned blocks;
    } cases[] = {
        {"record below 0x1000 is the boot loader's", VRXBoardUpload::APPLICATION,
         Data(0x0800, {1, 2}), -1, 0},
        {"the same record is FPGA data", VRXBoardUpload::FPGA, Data(0x0800, {1, 2}), 0x801, 17},
        {"last byte at 0x1040 gives two blocks", VRXBoardUpload::APPLICATION,
         Data(0x1000, {1}) + Data(0x1040, {9}), 0x1040, 2},
        {"trailing 0xFF bytes count for nothing", VRXBoardUpload::APPLICATION,
         Data(0x1000, {1, 0xFF, 0xFF}) + Data(0x1100, {0xFF}), 0x1000, 1},
        {"FPGA bytes up to 0x17F give three blocks", VRXBoardUpload::FPGA,
         Data(0x0000, {1}) + Data(0x017F, {2}), 0x17F, 3},
        {"extended address places the data", VRXBoardUpload::FPGA,
         Upper(0x0002) + Data(0x0010, {5}), 0x20010, 0x20010 / 128 + 1},
        {"bytes beyond the image are dropped", VRXBoardUpload::APPLICATION,
         Upper(0x0001) + Data(0xFFFE, {1, 2, 3, 4}), 0x1FFFF, 1984},
        {"other record types are passed over", VRXBoardUpload::APPLICATION,
         Record(2, 0, {0x10, 0}) + Record(5, 0, {0, 0, 0x10, 0}) + Data(0x1000, {3}), 0x1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.records + kEnd);
        std::vector<uint8_t> image;
        long highest = 0;
        ASSERT_EQ(VRXBoardUpload::ReadImage(in, c.kind, &image, &highest), 0);
        EXPECT_EQ(highest, c.highest);
        const auto blocks = VRXBoardUpload::BuildBlocks(c.kind, image, highest);
        // An FPGA block is 5 leading bytes and 128 data bytes; an application block is 4 leading
        // bytes and 64 data bytes.
        const unsigned size = c.kind == VRXBoardUpload::FPGA ? 133 : 68;
        EXPECT_EQ(blocks.size(), size_t(c.blocks) * size);
    }
}

TEST(BoardFirmwareRecords, BlocksCarryAddressLengthAndImageBytes)
{
    std::istringstream in(Data(0x0080, {0xAB, 0xCD}) + kEnd);
    std::vector<uint8_t> image;
    long highest = 0;
    ASSERT_EQ(VRXBoardUpload::ReadImage(in, VRXBoardUpload::FPGA, &image, &highest), 0);
    const auto fpga = VRXBoardUpload::BuildBlocks(VRXBoardUpload::FPGA, image, highest);
    ASSERT_EQ(fpga.size(), 2u * 133);
    // The data starts at 0x80, so the first block holds nothing from the file. It is built all the
    // same, because blocks run without gaps from the start of the image.
    const uint8_t* second = fpga.data() + 133;
    EXPECT_EQ(second[0], 0x80);
    EXPECT_EQ(second[1], 0);
    EXPECT_EQ(second[4], 128);
    EXPECT_EQ(second[5], 0xAB);
    EXPECT_EQ(second[6], 0xCD);
    // Image bytes that no record sets read as 0xFF.
    EXPECT_EQ(second[7], 0xFF);

    // Reuses image and highest from the FPGA read. Address 0x1044 lies in the second block, which
    // starts at 0x1040, at offset 4 behind the 4 leading bytes.
    std::istringstream app(Data(0x1044, {0x11}) + kEnd);
    ASSERT_EQ(VRXBoardUpload::ReadImage(app, VRXBoardUpload::APPLICATION, &image, &highest), 0);
    const auto blocks = VRXBoardUpload::BuildBlocks(VRXBoardUpload::APPLICATION, image, highest);
    ASSERT_EQ(blocks.size(), 2u * 68);
    const uint8_t* b = blocks.data() + 68;
    EXPECT_EQ(b[0] | (b[1] << 8), 0x1040);
    EXPECT_EQ(b[4 + 4], 0x11);
}

TEST(BoardFirmwarePrepare, FailuresLeaveNothingBehind)
{
    // One object goes through every attempt, so the good file at the end also shows that earlier
    // failures don't get in its way.
    VRXBoardUpload upload;
    EXPECT_EQ(upload.Prepare(VRXBoardUpload::APPLICATION, "/nonexistent/fw.hex", J61_BOARD), 5);
    TempFile wrongBoard(Header(11) + Data(0x1000, {1}) + kEnd);
    EXPECT_EQ(upload.Prepare(VRXBoardUpload::APPLICATION, wrongBoard.path(), J61_BOARD), 7);
    EXPECT_EQ(upload.BlockCount(), 0u);
    // A file cut short is refused with its name and the line it ends at.
    TempFile cut(Header(13, "3.4") + Data(0x1000, {1}));
    std::string why;
    EXPECT_EQ(upload.Prepare(VRXBoardUpload::APPLICATION, cut.path(), J61_BOARD, &why), 5);
    EXPECT_NE(why.find(cut.path()), std::string::npos) << why;
    EXPECT_NE(why.find("line 3"), std::string::npos) << why;
    EXPECT_EQ(upload.BlockCount(), 0u);
    TempFile good(Header(13, "3.4") + Data(0x1000, {1}) + kEnd);
    ASSERT_EQ(upload.Prepare(VRXBoardUpload::APPLICATION, good.path(), J61_BOARD), 0);
    EXPECT_EQ(upload.BlockCount(), 1u);
    EXPECT_EQ(upload.FirmwareMajor(), 3);
    EXPECT_EQ(upload.FirmwareMinor(), 4);
    // Preparing only fills in the blocks and the version; it does not start the upload.
    EXPECT_FALSE(upload.Active());
}
