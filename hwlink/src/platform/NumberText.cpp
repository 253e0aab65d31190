#include "platform/NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <locale.h>

namespace HwLink {
namespace Platform {

namespace {

// The files always use a decimal point, and a GUI sets the user's locale at
// start-up, so the numbers are read in the C locale.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

float strtofC(const char* text, char** end)
{
    return cLocale() ? strtof_l(text, end, cLocale()) : std::strtof(text, end);
}

} // namespace

double CStrtod(const char* text, char** end)
{
    return cLocale() ? strtod_l(text, end, cLocale()) : std::strtod(text, end);
}

bool ParseLeadingFloat(const char* text, float* out)
{
    if (!text)
        return false;
    char* end = nullptr;
    const float value = strtofC(text, &end);
    if (end == text)
        return false;
    *out = value;
    return true;
}

bool ParseFloat(const char* text, float* out)
{
    if (!text)
        return false;
    char* end = nullptr;
    errno = 0;
    const float value = strtofC(text, &end);
    if (end == text || errno == ERANGE || std::isnan(value))
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    if (*end)
        return false;
    *out = value;
    return true;
}

bool ParseDigits(const char* text, unsigned long max, unsigned long* out)
{
    if (!text || !*text)
        return false;
    unsigned long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const unsigned long digit = static_cast<unsigned long>(*p - '0');
        // Checked before the step, so that no value can wrap past max.
        if (digit > max || value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

} // namespace Platform
} // namespace HwLink
