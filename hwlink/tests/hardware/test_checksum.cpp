// The frame checksum: the 16-bit sum of every byte, whatever the length and
// however full the bytes are.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/VRXLoopInMessage9Bit.h"

using namespace HwLink;

TEST(FrameChecksum, IsTheSixteenBitSumOfEveryByte)
{
    VRXLoopInMessage9Bit message(16);
    // The lengths lie on and around multiples of 8 and 1024, where a sum taken in blocks would
    // have to handle a remainder.
    const uint32_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 700, 714, 1023, 1024, 1025, 1031, 1032, 2048, 65539, 150001};
    for (uint32_t length : lengths) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            SCOPED_TRACE(std::to_string(length) + " pattern " + std::to_string(pattern));
            std::vector<uint8_t> bytes(length);
            uint32_t state = 12345;
            for (uint8_t& b : bytes) {
                state = state * 1103515245u + 12345u;
                // Full bytes make the sum wrap early: 700 bytes of 0xFF add up to 178500, which
                // leaves 47428 in 16 bits. With 0x01, a length of 65539 leaves 3.
                b = pattern == 0 ? 0xFF : pattern == 1 ? uint8_t(state >> 24) : 0x01;
            }
            uint32_t sum = 0;
            for (uint8_t b : bytes)
                sum += b;
            EXPECT_EQ(message.CalculateChecksum(bytes.data(), length), uint16_t(sum));
        }
    }
}
