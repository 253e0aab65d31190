// Builders of expected wire images for the XDR tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace Wire {

using Bytes = std::vector<uint8_t>;

inline void word(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline Bytes words(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t v : values)
        word(out, v);
    return out;
}

inline void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Characters one unit each, `count` of them taken from text (then zeros).
inline void chars(Bytes& out, const std::string& text, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        word(out, i < text.size() ? static_cast<uint32_t>(static_cast<int32_t>(text[i])) : 0u);
}

// Opaque data: length, bytes, zero fill.
inline void opaque(Bytes& out, const Bytes& bytes)
{
    word(out, static_cast<uint32_t>(bytes.size()));
    append(out, bytes);
    while (out.size() % 4)
        out.push_back(0);
}

inline uint32_t floatBits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

} // namespace Wire
