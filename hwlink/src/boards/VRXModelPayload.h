// The payload of a board model command: the arguments little-endian, packed
// in the order given. Byte and bool arguments travel as two bytes (the value,
// then 0); a command without arguments carries two zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HwLink {

class VRXModelPayload {
public:
    VRXModelPayload& Byte(uint8_t value);
    // One byte alone, for boards whose tables pack byte arguments tightly.
    VRXModelPayload& Octet(uint8_t value) { return Raw(&value, 1); }
    VRXModelPayload& SignedByte(int8_t value) { return Byte(uint8_t(value)); }
    // 1 or 0 (inverted: 0 for true), then 0.
    VRXModelPayload& Bool(bool value, bool inverted = false);
    VRXModelPayload& U16(uint16_t value);
    VRXModelPayload& I16(int16_t value) { return U16(uint16_t(value)); }
    VRXModelPayload& U32(uint32_t value);
    VRXModelPayload& I32(int32_t value) { return U32(uint32_t(value)); }
    VRXModelPayload& Float(float value);
    // Bytes as they are (records, serial numbers).
    VRXModelPayload& Raw(const void* bytes, size_t length);

    // Two zero bytes while nothing was added.
    const uint8_t* data() const;
    uint32_t size() const;

private:
    std::vector<uint8_t> _bytes;
};

} // namespace HwLink
