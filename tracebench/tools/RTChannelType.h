// The type of a real-time engine channel or numeric literal, and how a
// database sample's 32-bit word reads for it.
#pragma once

#include <QString>

namespace Tracebench {

enum RTChannelType : int {
    RT_CHANNEL_UNTYPED = 0, // named, type not yet known
    RT_CHANNEL_ANALOG = 1,  // the word read as a float
    RT_CHANNEL_INTEGER = 2, // the word read as a signed integer
    RT_CHANNEL_DIGITAL = 3  // the word's low byte
};

// The type a "type" attribute names; empty or any other text gives the
// caller's default.
inline int RTChannelTypeFromText(const QString& text, int defaultType)
{
    if (text == QLatin1String("analog"))
        return RT_CHANNEL_ANALOG;
    if (text == QLatin1String("integer"))
        return RT_CHANNEL_INTEGER;
    if (text == QLatin1String("digital"))
        return RT_CHANNEL_DIGITAL;
    return defaultType;
}

} // namespace Tracebench
