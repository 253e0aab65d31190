/*
 * Encodes, seals and checks the 32-byte header in front of firmware data. Fields pass through the
 * little-endian helpers in both directions, so the stored layout does not depend on the host.
 * Sealing expects the data to be in place already and works from the data CRC outwards to the
 * header CRC. Checking goes the other way, using the length field only after the header CRC has
 * matched, and its outcome can be turned into an error code or a text.
 */
#include "files/VRXFirmwareImage.h"

#include "files/VRXCRC32.h"

namespace HwLink {

namespace {

uint32_t GetLE32(const uint8_t* p)
{
    // Assembling single bytes also avoids an unaligned 32-bit read.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

VRXFirmwareImageHeader VRXFirmwareImageHeader::Read(const uint8_t* bytes)
{
    VRXFirmwareImageHeader h;
    h.magic = GetLE32(bytes + 0);
    h.reserved1 = GetLE32(bytes + 4);
    h.reserved2 = GetLE32(bytes + 8);
    h.dataLength = GetLE32(bytes + 12);
    h.dataCRC = GetLE32(bytes + 16);
    h.reserved3 = GetLE32(bytes + 20);
    h.reserved4 = GetLE32(bytes + 24);
    h.headerCRC = GetLE32(bytes + 28);
    return h;
}

void VRXFirmwareImageHeader::Write(uint8_t* bytes) const
{
    PutLE32(bytes + 0, magic);
    PutLE32(bytes + 4, reserved1);
    PutLE32(bytes + 8, reserved2);
    PutLE32(bytes + 12, dataLength);
    PutLE32(bytes + 16, dataCRC);
    PutLE32(bytes + 20, reserved3);
    PutLE32(bytes + 24, reserved4);
    PutLE32(bytes + 28, headerCRC);
}

uint32_t VRXFirmwareImageHeader::CalculateHeaderCRC() const
{
    // The fields are encoded first and the first 28 bytes summed. The stored headerCRC lies behind
    // them, so its current value has no influence.
    uint8_t bytes[Size];
    Write(bytes);
    return CalculateCRC32(bytes, 28);
}

VRXFirmwareImageCheck CheckFirmwareImage(const uint8_t* image, size_t size,
                                         VRXFirmwareImageHeader* header,
                                         uint32_t* calculatedHeaderCRC,
                                         uint32_t* calculatedDataCRC)
{
    // Zeroed before the first return, so an early failure leaves defined values. The header, in
    // contrast, stays untouched when the image is too short.
    if (calculatedHeaderCRC)
        *calculatedHeaderCRC = 0;
    if (calculatedDataCRC)
        *calculatedDataCRC = 0;
    if (!image || size < VRXFirmwareImageHeader::Size)
        return VRX_IMAGE_TOO_SHORT;

    VRXFirmwareImageHeader h = VRXFirmwareImageHeader::Read(image);
    if (header)
        *header = h;

    uint32_t headerCRC = CalculateCRC32(image, 28);
    if (calculatedHeaderCRC)
        *calculatedHeaderCRC = headerCRC;
    if (headerCRC != h.headerCRC)
        return VRX_IMAGE_HEADER_CRC;

    // Compared in 64 bits so that a length near 4 GiB cannot wrap to a match.
    if (uint64_t(h.dataLength) + VRXFirmwareImageHeader::Size != uint64_t(size))
        return VRX_IMAGE_LENGTH;

    // The length check has made image + 32 + dataLength the exact end of the image, so this read
    // stays inside it.
    uint32_t dataCRC = CalculateCRC32(image + VRXFirmwareImageHeader::Size, h.dataLength);
    if (calculatedDataCRC)
        *calculatedDataCRC = dataCRC;
    if (dataCRC != h.dataCRC)
        return VRX_IMAGE_DATA_CRC;
    return VRX_IMAGE_OK;
}

void SealFirmwareImage(uint8_t* image, uint32_t dataLength, uint32_t magic)
{
    VRXFirmwareImageHeader h;
    h.magic = magic;
    h.dataLength = dataLength;
    h.dataCRC = CalculateCRC32(image + VRXFirmwareImageHeader::Size, dataLength);
    // Must come after the other fields are set, since it covers them.
    h.headerCRC = h.CalculateHeaderCRC();
    h.Write(image);
}

VRX_Error FirmwareImageCheckCode(VRXFirmwareImageCheck check)
{
    switch (check) {
    case VRX_IMAGE_OK:
        return VRX_SUCCESS;
    case VRX_IMAGE_HEADER_CRC:
    case VRX_IMAGE_DATA_CRC:
        return VRX_IMAGE_CHECKSUM;
    case VRX_IMAGE_TOO_SHORT:
    case VRX_IMAGE_LENGTH:
        break;
    }
    // Both size outcomes share this code, as does a value outside the enumeration.
    return VRX_LENGTH_ERROR;
}

const char* FirmwareImageCheckText(VRXFirmwareImageCheck check)
{
    switch (check) {
    case VRX_IMAGE_OK:
        return nullptr;
    case VRX_IMAGE_HEADER_CRC:
        return "Invalid firmware update header checksum.";
    case VRX_IMAGE_DATA_CRC:
        return "Invalid firmware update data checksum.";
    case VRX_IMAGE_TOO_SHORT:
        return "Empty firmware update received.";
    case VRX_IMAGE_LENGTH:
        break;
    }
    // Unlike the code, the text separates a short image from a wrong length.
    return "Invalid firmware update length.";
}

} // namespace HwLink
