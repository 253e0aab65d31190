/*
 * Manages the bytes of one frame, together with their capacity, their ownership and a raw view
 * that is current while the built flag is set. WriteData clears that flag, and GetRawMessage then
 * calls the derived CreateMessage, which can end in FinishFrame to add the checksum and set the
 * view. Received frames enter already finished through the two raw setters. The field readers and
 * writers check no bounds, so their callers must.
 */
#include "hardware/VRXLoopMessage.h"

#include <cstring>

namespace HwLink {

// Capacity 0 still allocates one byte, so the pointer is never null, while the stored 0 makes the
// bounds checks fail.
VRXLoopMessage::VRXLoopMessage(uint32_t capacity, uint8_t messageType)
    : _capacity(capacity), _messageType(messageType), _ownsBuffer(true),
      _alwaysProcess(false), _built(false), _buffer(new uint8_t[capacity ? capacity : 1]())
{
}

VRXLoopMessage::VRXLoopMessage(uint8_t* bytes, uint32_t length)
    : _capacity(length), _messageType(0), _ownsBuffer(false),
      _alwaysProcess(false), _built(false), _buffer(bytes)
{
}

VRXLoopMessage::~VRXLoopMessage()
{
    if (_ownsBuffer)
        delete[] _buffer;
}

uint16_t VRXLoopMessage::CalculateChecksum(const uint8_t* bytes, uint32_t length) const
{
    // The 16-bit sum of the bytes, eight at a time: each word adds its byte
    // pairs into four 16-bit lanes (at most 510 each), which are folded
    // before 128 words could overflow them.
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    uint32_t sum = 0;
    uint32_t i = 0;
    while (length - i >= 8) {
        uint64_t lanes = 0;
        for (unsigned words = 0; words < 128 && length - i >= 8; ++words, i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            // At 510 per word a lane reaches at most 128 * 510 = 65280, just below 65536. Byte
            // order is irrelevant because every byte is summed.
            lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
        }
        sum += uint32_t(lanes & 0xFFFF) + uint32_t((lanes >> 16) & 0xFFFF) + uint32_t((lanes >> 32) & 0xFFFF) +
               uint32_t(lanes >> 48);
    }
    for (; i < length; ++i)
        sum += bytes[i];
    // Only the low 16 bits count: 300 bytes of 0xFF sum to 76500 and give 10964.
    return static_cast<uint16_t>(sum);
}

VRXLoopMessage::Message VRXLoopMessage::GetRawMessage()
{
    if (!_built)
        CreateMessage();
    return _raw;
}

void VRXLoopMessage::SetRawMessage(const uint8_t* bytes, uint32_t length)
{
    if (length > _capacity)
        return;
    if (bytes != _buffer && length)
        std::memmove(_buffer, bytes, length);
    _raw.data = _buffer;
    _raw.length = length;
    _built = true;
}

void VRXLoopMessage::SetRawMessageFast(uint8_t* bytes, uint32_t length)
{
    // The adopted bytes belong to the caller: an owned buffer is released now
    // rather than leaked, and the caller's bytes are never freed by us.
    if (_ownsBuffer && bytes != _buffer)
        delete[] _buffer;
    if (bytes != _buffer) {
        _ownsBuffer = false;
        _capacity = length;
    }
    _buffer = bytes;
    _raw.data = bytes;
    _raw.length = length;
    _built = true;
}

// Old bytes are copied before their buffer is freed, and the added bytes are zero. The view's
// pointer must follow or it would dangle; its length and the built flag stay. Wrapped bytes are
// left to their owner, and the message continues on its own copy.
void VRXLoopMessage::ReallocateRawMessage(uint32_t size)
{
    if (_capacity >= size)
        return;
    uint8_t* fresh = new uint8_t[size]();
    if (_buffer && _capacity)
        std::memcpy(fresh, _buffer, _capacity);
    if (_ownsBuffer)
        delete[] _buffer;
    _buffer = fresh;
    _ownsBuffer = true;
    _capacity = size;
    _raw.data = _buffer;
}

bool VRXLoopMessage::GetDataAsUnsigned(uint32_t* value) const
{
    const Message data = GetData();
    if (data.length != 4 || !data.data || !value || _capacity < DATA_OFFSET + 4)
        return false;
    std::memcpy(value, data.data, 4);
    return true;
}

uint32_t VRXLoopMessage::ReadU32(uint32_t offset) const
{
    // Each byte is widened first, so shifting the top one by 24 cannot overflow a signed int.
    const uint8_t* p = _buffer + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void VRXLoopMessage::WriteU32(uint32_t offset, uint32_t value)
{
    uint8_t* p = _buffer + offset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

uint16_t VRXLoopMessage::ReadU16(uint32_t offset) const
{
    const uint8_t* p = _buffer + offset;
    return uint16_t(p[0] | p[1] << 8);
}

void VRXLoopMessage::WriteU16(uint32_t offset, uint16_t value)
{
    _buffer[offset] = uint8_t(value);
    _buffer[offset + 1] = uint8_t(value >> 8);
}

uint32_t VRXLoopMessage::FrameDataLength() const
{
    return _capacity >= DATA_OFFSET ? ReadU32(8) : 0;
}

uint32_t VRXLoopMessage::ReadableDataLength() const
{
    // A built frame may be shorter than its buffer: 20 bytes received into 1500 leave room for 6,
    // so a declared 100 is cut to 6. An unbuilt frame is measured by the capacity.
    uint32_t frameLength = _capacity;
    if (_built && _raw.data == _buffer && _raw.length < frameLength)
        frameLength = _raw.length;
    const uint32_t room = frameLength >= HEADERS_SIZE ? frameLength - HEADERS_SIZE : 0;
    const uint32_t declared = FrameDataLength();
    return declared < room ? declared : room;
}

VRXLoopMessage::Message VRXLoopMessage::DataView() const
{
    Message view;
    if (_capacity < DATA_OFFSET)
        return view;
    view.length = ReadableDataLength();
    view.data = _buffer + DATA_OFFSET;
    return view;
}

void VRXLoopMessage::WriteData(const void* bytes, uint32_t length)
{
    if (length && bytes)
        std::memmove(_buffer + DATA_OFFSET, bytes, length);
    else if (length)
        std::memset(_buffer + DATA_OFFSET, 0, length);
    WriteU32(8, length);
    _built = false;
}

bool VRXLoopMessage::FrameChecksumMatches(const uint8_t* bytes, uint32_t length) const
{
    if (!bytes || length < HEADERS_SIZE)
        return false;
    // The checksum is found from the given length, not from the frame's length field, and is left
    // out of the sum.
    const uint16_t stored = uint16_t(bytes[length - 2] | bytes[length - 1] << 8);
    return stored == CalculateChecksum(bytes, length - 2);
}

void VRXLoopMessage::FinishFrame()
{
    const uint32_t n = FrameDataLength();
    // Subtracting from the capacity avoids the wrap that n + 14 could suffer with a huge length
    // field. On failure the frame stays unbuilt, so the next GetRawMessage tries again.
    if (_capacity < HEADERS_SIZE || n > _capacity - HEADERS_SIZE) {
        _raw.data = _buffer;
        _raw.length = 0;
        _built = false;
        return;
    }
    WriteU16(DATA_OFFSET + n, CalculateChecksum(_buffer, DATA_OFFSET + n));
    _raw.data = _buffer;
    _raw.length = n + HEADERS_SIZE;
    _built = true;
}

} // namespace HwLink
