// Numbers in the texts the library reads (system files, XML attributes):
// one rule for each form, whatever locale the process runs in.
#pragma once

namespace HwLink {
namespace Platform {

// A float at the start of the text, '.' as the decimal point (leading
// blanks skipped, whatever follows ignored, out-of-range values saturate
// to infinity); false when the text does not start with a number.
bool ParseLeadingFloat(const char* text, float* out);

// A float that is the whole text ('.' as the decimal point; blanks around
// it allowed); false for anything else, for NaN and for a value out of
// range.
bool ParseFloat(const char* text, float* out);

// std::strtod with '.' as the decimal point whatever the process locale;
// for readers with rules of their own about what may follow the number.
double CStrtod(const char* text, char** end);

// A decimal number of digits only: no sign, blank, prefix or empty text;
// false when the value is above max.
bool ParseDigits(const char* text, unsigned long max, unsigned long* out);

} // namespace Platform
} // namespace HwLink
