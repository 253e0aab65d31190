/*
 * Checks the whole-buffer CRC against known values and zlib, then checks that byte steps and split
 * runs reach the same result. The value expected throughout is the CRC register before the final
 * inversion, so it is the complement of the usual CRC-32.
 */
#include "files/VRXCRC32.h"
#include "FileTestSupport.h"

#include <zlib.h>

using namespace HwLink;

namespace {

uint32_t ZlibComplement(const std::vector<uint8_t>& v)
{
    // zlib inverts its result at the end; inverting again gives the bare register, 0xFFFFFFFF for
    // no bytes.
    return ~uint32_t(crc32(0L, v.data(), uInt(v.size())));
}

TEST(CRC32, KnownValues)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(CalculateCRC32(abc, 3), 0xCADBBE3Du);
    EXPECT_EQ(CalculateCRC32(abc, 0), 0xFFFFFFFFu);
    EXPECT_EQ(CalculateCRC32(static_cast<const uint8_t*>(nullptr), 100), 0xFFFFFFFFu);
    const char check[] = "123456789";
    EXPECT_EQ(CalculateCRC32(check, 9), ~0xCBF43926u);
}

// Lengths around the 4096-byte blocks in which the checksum is computed.
TEST(CRC32, MatchesComplementOfZlibAcrossBlockBoundaries)
{
    for (size_t n : {size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(8192), size_t(100001)}) {
        std::vector<uint8_t> v = FileTest::RandomBytes(n, unsigned(n));
        EXPECT_EQ(CalculateCRC32(v.data(), v.size()), ZlibComplement(v)) << "length " << n;
    }
}

TEST(CRC32, ByteStepsAndRunsAgreeWithWholeBuffer)
{
    std::vector<uint8_t> v = FileTest::RandomBytes(5000, 7);
    uint32_t byteWise = 0xFFFFFFFFu;
    for (uint8_t b : v)
        byteWise = UpdateCRC32(byteWise, b);
    // The result for the first 1234 bytes is the starting value for the other 3766.
    uint32_t split = UpdateCRC32(UpdateCRC32(0xFFFFFFFFu, v.data(), 1234), v.data() + 1234, v.size() - 1234);
    EXPECT_EQ(byteWise, CalculateCRC32(v.data(), v.size()));
    EXPECT_EQ(split, byteWise);
}

} // namespace
