// CRC-32 of firmware images and configuration uploads: reflected polynomial
// 0xEDB88320, initial value 0xFFFFFFFF and no final inversion, so the value is
// the bitwise complement of the common CRC-32 of the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace HwLink {

// CRC of a whole buffer. The calling thread yields the processor before every
// 4096-byte block so that a checksum over a large image does not starve the
// other threads. No bytes (or a null pointer) give 0xFFFFFFFF.
uint32_t CalculateCRC32(const uint8_t* bytes, size_t length);

inline uint32_t CalculateCRC32(const char* bytes, size_t length)
{
    return CalculateCRC32(reinterpret_cast<const uint8_t*>(bytes), length);
}

// One byte added to a running value (start from 0xFFFFFFFF); returns the new value.
uint32_t UpdateCRC32(uint32_t crc, uint8_t byte);

// A run of bytes added to a running value, without yielding.
uint32_t UpdateCRC32(uint32_t crc, const uint8_t* bytes, size_t length);

} // namespace HwLink
