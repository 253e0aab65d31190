// Payload images of the model records and the wire images they must give,
// built from a description of where each field sits and how it travels
// (independent of the routines under test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "wire.h"

namespace ModelImages {

using Wire::Bytes;

// How the fields of a span travel: 4-byte words, doubles (two words, high
// first), characters or unsigned characters (one word each).
enum Unit { W, D, C, U };

// `count` fields of one unit starting at a payload offset. Bytes no span
// covers are fill (or an arm the discriminant leaves out): never sent.
struct Span {
    size_t offset;
    unsigned count;
    Unit unit;
};

// Every byte different, no word zero: a lost or misplaced field shows.
inline void fillPattern(uint8_t* image, size_t size, unsigned seed)
{
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>((i * 131 + seed * 17 + 0x5B) & 0xFF);
}

inline void setWord(uint8_t* image, size_t offset, int32_t value)
{
    std::memcpy(image + offset, &value, 4);
}

inline Bytes expectedWire(const uint8_t* image, const std::vector<Span>& spans)
{
    Bytes out;
    for (const Span& s : spans) {
        for (unsigned i = 0; i < s.count; ++i) {
            switch (s.unit) {
            case W: {
                uint32_t v;
                std::memcpy(&v, image + s.offset + 4 * i, 4);
                Wire::word(out, v);
                break;
            }
            case D: {
                uint64_t v;
                std::memcpy(&v, image + s.offset + 8 * i, 8);
                Wire::word(out, static_cast<uint32_t>(v >> 32));
                Wire::word(out, static_cast<uint32_t>(v));
                break;
            }
            case C:
                Wire::word(out, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(image[s.offset + i]))));
                break;
            case U:
                Wire::word(out, image[s.offset + i]);
                break;
            }
        }
    }
    return out;
}

inline size_t unitBytes(Unit unit)
{
    return unit == W ? 4 : unit == D ? 8 : 1;
}

// The image decoding must give: the covered bytes, zero elsewhere.
inline Bytes restoredImage(const uint8_t* image, size_t size, const std::vector<Span>& spans)
{
    Bytes out(size, 0);
    for (const Span& s : spans) {
        const size_t bytes = s.count * unitBytes(s.unit);
        std::memcpy(out.data() + s.offset, image + s.offset, bytes);
    }
    return out;
}

// The spans of an argument record: the header, then the record's spans at
// the record's offset (16 when it holds a double).
inline std::vector<Span> requestSpans(size_t recordOffset, const std::vector<Span>& record)
{
    std::vector<Span> out{{0, 3, W}};
    for (Span s : record) {
        s.offset += recordOffset;
        out.push_back(s);
    }
    return out;
}

// Suitably aligned storage for a payload image.
class Image {
public:
    explicit Image(size_t size) : _words((size + 7) / 8 + 1, 0), _size(size) {}
    uint8_t* data() { return reinterpret_cast<uint8_t*>(_words.data()); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(_words.data()); }
    size_t size() const { return _size; }

private:
    std::vector<uint64_t> _words;
    size_t _size;
};

} // namespace ModelImages
