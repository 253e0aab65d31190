/*
 * Measures a formatted reply first and writes it into the caller's buffer only when it fits whole,
 * so a refused reply leaves the buffer, the length and the written flag as they were.
 */
#include "nx/VRXAsciiReply.h"

#include <cstdarg>
#include <cstdio>

namespace HwLink {

VRXAsciiReply::VRXAsciiReply(char* buffer, size_t capacity, unsigned* length)
    : _buffer(buffer), _capacity(buffer ? capacity : 0), _length(length)
{
}

bool VRXAsciiReply::Fits(size_t characters) const
{
    // Strictly less, because the terminator needs a place: a capacity of 8 takes 7 characters.
    return _buffer && characters < _capacity;
}

bool VRXAsciiReply::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The measuring pass uses up its va_list, so the writing pass needs a copy of its own.
    va_copy(again, arguments);
    const int needed = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (needed < 0 || !Fits(size_t(needed))) {
        va_end(again);
        return false;
    }
    std::vsnprintf(_buffer, _capacity, format, again);
    va_end(again);
    if (_length)
        *_length = unsigned(needed);
    _written = true;
    return true;
}

} // namespace HwLink
