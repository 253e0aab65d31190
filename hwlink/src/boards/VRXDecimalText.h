// Reads the decimal numbers of the loop and board elements of the system
// file: digits only, so that "5x", "-1" or "" is refused rather than read
// as some number.
#pragma once

#include <cerrno>
#include <cstdlib>

namespace HwLink {

// False for anything but 1 or more digits, or for a value above max.
inline bool ParseDecimalText(const char* text, unsigned long max, unsigned long* value)
{
    if (!text || !*text)
        return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    errno = 0;
    const unsigned long parsed = std::strtoul(text, nullptr, 10);
    if (errno == ERANGE || parsed > max)
        return false;
    *value = parsed;
    return true;
}

} // namespace HwLink
