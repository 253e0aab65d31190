/*
 * Builds sealed firmware images in memory and checks the header layout, the round trip through
 * Read and Write, and the verdicts of CheckFirmwareImage. An image is a 32-byte header followed by
 * the data; the header holds the data length, a CRC of the data and, in its last word, a CRC of
 * the 28 bytes before it. The damage tests alter a good image and expect the first failing check
 * to name the fault, in the order minimum size, header CRC, length, data CRC.
 */
#include "files/VRXCRC32.h"
#include "files/VRXFirmwareImage.h"
#include "FileTestSupport.h"

#include <cstring>

using namespace HwLink;

namespace {

std::vector<uint8_t> MakeImage(size_t dataLength, uint32_t magic)
{
    std::vector<uint8_t> image(32 + dataLength);
    std::vector<uint8_t> data = FileTest::RandomBytes(dataLength, 11);
    std::copy(data.begin(), data.end(), image.begin() + 32);
    // Sealing comes after the copy, since the data CRC is taken over the bytes already in place.
    SealFirmwareImage(image.data(), uint32_t(dataLength), magic);
    return image;
}

void PutWord(std::vector<uint8_t>& v, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(value >> (8 * i));
}

TEST(FirmwareImage, SealedHeaderIsLittleEndianAtItsOffsets)
{
    std::vector<uint8_t> image = MakeImage(100, VRXFirmwareImageHeader::BootLoaderMagic);
    const uint8_t expectMagic[] = {0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_EQ(std::memcmp(image.data(), expectMagic, 4), 0);
    EXPECT_EQ(image[12], 100);
    EXPECT_EQ(image[13] | image[14] | image[15], 0);
    for (size_t at : {size_t(4), size_t(8), size_t(20), size_t(24)})
        EXPECT_EQ(image[at] | image[at + 1] | image[at + 2] | image[at + 3], 0) << "reserved word " << at;

    VRXFirmwareImageHeader h = VRXFirmwareImageHeader::Read(image.data());
    EXPECT_EQ(h.magic, VRXFirmwareImageHeader::BootLoaderMagic);
    EXPECT_EQ(h.dataLength, 100u);
    EXPECT_EQ(h.dataCRC, CalculateCRC32(image.data() + 32, 100));
    // The header CRC cannot cover itself, so it stops at byte 28, where it is stored.
    EXPECT_EQ(h.headerCRC, CalculateCRC32(image.data(), 28));
    uint8_t again[32];
    h.Write(again);
    EXPECT_EQ(std::memcmp(again, image.data(), 32), 0);
}

TEST(FirmwareImage, EmptyDataPassesWithInitialCRC)
{
    std::vector<uint8_t> image = MakeImage(0, VRXFirmwareImageHeader::BootLoaderMagic);
    VRXFirmwareImageHeader h;
    EXPECT_EQ(CheckFirmwareImage(image.data(), image.size(), &h), VRX_IMAGE_OK);
    // With no data bytes the CRC keeps its starting value.
    EXPECT_EQ(h.dataCRC, 0xFFFFFFFFu);
}

// Each fault alone, and together, to show the order of the checks.
TEST(FirmwareImage, ChecksRunHeaderCrcThenLengthThenDataCrc)
{
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
        VRXFirmwareImageCheck expected;
    };
    const Case cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}, VRX_IMAGE_OK},
        {"header byte changed", [](std::vector<uint8_t>& v) { v[4] ^= 1; }, VRX_IMAGE_HEADER_CRC},
        {"header CRC changed", [](std::vector<uint8_t>& v) { v[28] ^= 1; }, VRX_IMAGE_HEADER_CRC},
        {"one byte too many", [](std::vector<uint8_t>& v) { v.push_back(0); }, VRX_IMAGE_LENGTH},
        {"one byte short", [](std::vector<uint8_t>& v) { v.pop_back(); }, VRX_IMAGE_LENGTH},
        {"data byte changed", [](std::vector<uint8_t>& v) { v[40] ^= 0x80; }, VRX_IMAGE_DATA_CRC},
        {"data and header both bad", [](std::vector<uint8_t>& v) { v[40] ^= 1; v[8] ^= 1; }, VRX_IMAGE_HEADER_CRC},
        {"data bad and too long", [](std::vector<uint8_t>& v) { v[40] ^= 1; v.push_back(0); }, VRX_IMAGE_LENGTH},
        {"header only, 31 bytes", [](std::vector<uint8_t>& v) { v.resize(31); }, VRX_IMAGE_TOO_SHORT},
        // A huge length with a valid header CRC must not lead to a read past the image.
        {"length near 4 GiB", [](std::vector<uint8_t>& v) {
             // The header CRC is made valid again so that the length check is reached. In 32 bits,
             // 0xFFFFFFF0 + 32 wraps to 16, so a sum of that width would pass for a small image.
             PutWord(v, 12, 0xFFFFFFF0u);
             PutWord(v, 28, CalculateCRC32(v.data(), 28));
         }, VRX_IMAGE_LENGTH},
    };
    for (const Case& c : cases) {
        // The intact image is 96 bytes long: offsets 4, 8 and 28 fall in the header and 40 in the
        // data.
        std::vector<uint8_t> image = MakeImage(64, 0);
        c.spoil(image);
        EXPECT_EQ(CheckFirmwareImage(image.data(), image.size()), c.expected) << c.name;
    }
}

TEST(FirmwareImage, CheckReportsCalculatedValues)
{
    std::vector<uint8_t> image = MakeImage(64, 0);
    image[50] ^= 0xFF;
    uint32_t headerCRC = 0, dataCRC = 0;
    // The header pointer may be null, and both calculated CRCs are handed out even though the
    // check fails.
    EXPECT_EQ(CheckFirmwareImage(image.data(), image.size(), nullptr, &headerCRC, &dataCRC), VRX_IMAGE_DATA_CRC);
    EXPECT_EQ(headerCRC, CalculateCRC32(image.data(), 28));
    EXPECT_EQ(dataCRC, CalculateCRC32(image.data() + 32, 64));
}

} // namespace
