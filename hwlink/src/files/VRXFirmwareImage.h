// The 32-byte header in front of every firmware image with checksums.
// All fields are little-endian 32-bit words:
//   0 magic, 4 and 8 reserved, 12 data length, 16 data CRC-32,
//   20 and 24 reserved, 28 CRC-32 of header bytes 0 to 27.
// The image file is exactly the data length plus 32 bytes.
#pragma once

#include "core/VRXTypes.h"

#include <cstddef>
#include <cstdint>

namespace HwLink {

struct VRXFirmwareImageHeader {
    static constexpr size_t Size = 32;
    // Images for the boot loader carry this magic; converted HEX images carry 0.
    static constexpr uint32_t BootLoaderMagic = 0xA5A5A5A5u;

    uint32_t magic = 0;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint32_t dataLength = 0;
    uint32_t dataCRC = 0;
    uint32_t reserved3 = 0;
    uint32_t reserved4 = 0;
    uint32_t headerCRC = 0;

    // Reads the fields from (at least) 32 bytes.
    static VRXFirmwareImageHeader Read(const uint8_t* bytes);
    // Writes the 32 header bytes as they stand.
    void Write(uint8_t* bytes) const;
    // The CRC-32 of header bytes 0 to 27 as these fields would encode them.
    uint32_t CalculateHeaderCRC() const;
};

// Outcome of checking a whole image, in the order the checks run.
enum VRXFirmwareImageCheck {
    VRX_IMAGE_OK = 0,
    VRX_IMAGE_TOO_SHORT,   // fewer than 32 bytes
    VRX_IMAGE_HEADER_CRC,  // header CRC differs from the word at byte 28
    VRX_IMAGE_LENGTH,      // size differs from the data length plus 32
    VRX_IMAGE_DATA_CRC     // data CRC differs from the word at byte 16
};

// Checks an image: the header CRC, then the length, then the data CRC. The
// header read and the calculated CRCs are returned when asked for (a CRC
// that was not reached stays 0).
VRXFirmwareImageCheck CheckFirmwareImage(const uint8_t* image, size_t size,
                                         VRXFirmwareImageHeader* header = nullptr,
                                         uint32_t* calculatedHeaderCRC = nullptr,
                                         uint32_t* calculatedDataCRC = nullptr);

// What a failed check is reported as: -904 for a short image or a wrong
// length, -906 for a wrong CRC, with the matching text; 0 and null for an
// image that passed.
VRX_Error FirmwareImageCheckCode(VRXFirmwareImageCheck check);
const char* FirmwareImageCheckText(VRXFirmwareImageCheck check);

// Fills the header in front of data already placed at image + 32: the given
// magic, the data length, the data CRC and the header CRC; reserved words 0.
void SealFirmwareImage(uint8_t* image, uint32_t dataLength, uint32_t magic = 0);

} // namespace HwLink
