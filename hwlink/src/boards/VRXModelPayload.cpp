/*
 * Builds a command payload by appending bytes to one vector, least significant first. Each adding
 * method returns the object, so calls chain and their order is the order on the wire. An empty
 * payload is replaced only when read, so data() and size() must apply the same test to agree.
 */
#include "boards/VRXModelPayload.h"

#include <cstring>

namespace HwLink {

namespace {
const uint8_t emptyPayload[2] = {0, 0};
}

VRXModelPayload& VRXModelPayload::Byte(uint8_t value)
{
    _bytes.push_back(value);
    _bytes.push_back(0);
    return *this;
}

VRXModelPayload& VRXModelPayload::Bool(bool value, bool inverted)
{
    // The comparison acts as an exclusive or: true with inverted set sends 0, false with it sends
    // 1.
    return Byte(value != inverted ? 1 : 0);
}

VRXModelPayload& VRXModelPayload::U16(uint16_t value)
{
    _bytes.push_back(uint8_t(value));
    _bytes.push_back(uint8_t(value >> 8));
    return *this;
}

VRXModelPayload& VRXModelPayload::U32(uint32_t value)
{
    // 0x12345678 is appended as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        _bytes.push_back(uint8_t(value >> shift));
    return *this;
}

VRXModelPayload& VRXModelPayload::Float(float value)
{
    uint32_t bits;
    static_assert(sizeof bits == sizeof value, "IEEE-754 single");
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
}

VRXModelPayload& VRXModelPayload::Raw(const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A null pointer or zero length adds nothing.
    if (p && length)
        _bytes.insert(_bytes.end(), p, p + length);
    return *this;
}

const uint8_t* VRXModelPayload::data() const
{
    return _bytes.empty() ? emptyPayload : _bytes.data();
}

uint32_t VRXModelPayload::size() const
{
    return _bytes.empty() ? uint32_t(sizeof emptyPayload) : uint32_t(_bytes.size());
}

} // namespace HwLink
