#include "files/VRXCRC32.h"

#include <thread>
#include <zlib.h>

namespace HwLink {

namespace {
const size_t kYieldBlock = 4096;
}

uint32_t UpdateCRC32(uint32_t crc, uint8_t byte)
{
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    return crc;
}

uint32_t UpdateCRC32(uint32_t crc, const uint8_t* bytes, size_t length)
{
    if (!bytes)
        return crc;
    // zlib keeps its register inverted on entry and exit; our value is the
    // register itself, hence the complements around the call.
    uLong reg = static_cast<uLong>(~crc & 0xFFFFFFFFu);
    while (length > 0) {
        // zlib takes a 32-bit length per call.
        size_t step = length > 0x40000000u ? 0x40000000u : length;
        reg = crc32(reg, bytes, static_cast<uInt>(step));
        bytes += step;
        length -= step;
    }
    return ~static_cast<uint32_t>(reg);
}

uint32_t CalculateCRC32(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (!bytes)
        return crc;
    for (size_t pos = 0; pos < length; pos += kYieldBlock) {
        std::this_thread::yield();
        size_t step = length - pos < kYieldBlock ? length - pos : kYieldBlock;
        crc = UpdateCRC32(crc, bytes + pos, step);
    }
    return crc;
}

} // namespace HwLink
