// The caller's reply buffer of one ASCII command line. A reply is formatted
// whole or not at all: a reply that does not fit is never cut, so that the
// caller can keep what the reply would have handed out (a sample, an event)
// for a line that fits.
#pragma once

#include <cstddef>

#include "core/VRXTypes.h"

namespace HwLink {

class VRXAsciiReply {
public:
    // What a command answers when its reply does not fit the buffer.
    static constexpr VRX_Error NO_ROOM = VRX_NOT_SERVICEABLE;

    // capacity counts the terminator; length receives the length written
    // (without terminator) and is left alone until a reply is written.
    VRXAsciiReply(char* buffer, size_t capacity, unsigned* length);

    // Formats the whole reply. When it does not fit (or there is no
    // buffer) nothing is written, the length stays untouched and the
    // answer is false.
    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Whether a reply of that many characters would fit.
    bool Fits(size_t characters) const;
    bool written() const { return _written; }

private:
    char* _buffer;
    size_t _capacity;
    unsigned* _length;
    bool _written = false;
};

} // namespace HwLink
