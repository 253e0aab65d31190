/*
 * Turns wire names into channel settings and record bytes into channel values. A wire is split at
 * its underscores; the words before the last are searched for kind and direction, and the last is
 * parsed as a number counted from 1. ResolveBoardWire does all of this in one pass and throws on a
 * bad wire, while the smaller functions offer the same steps singly to models with other wire
 * words.
 */
#include "boards/VRXModelBoardChannel.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace HwLink {

namespace {

std::vector<std::string> Words(const char* wire)
{
    // Starting with one empty word keeps the result from ever being empty, so back() and size() -
    // 1 are valid for callers even with an empty wire. Doubled underscores give an empty word:
    // "a__1" becomes "a", "" and "1".
    std::vector<std::string> words(1);
    for (const char* p = wire; *p; ++p) {
        if (*p == '_')
            words.emplace_back();
        else
            words.back() += *p;
    }
    return words;
}

bool Has(const std::vector<std::string>& words, size_t end, const char* word)
{
    for (size_t i = 0; i < end; ++i)
        if (words[i] == word)
            return true;
    return false;
}

// A decimal number of digits only, from 1 to the limit.
bool PointNumber(const std::string& text, int limit, int* number)
{
    // Six digits at most keep the value at 999999 or below, so the int cannot overflow. Leading
    // zeros pass: "007" is 7.
    if (text.empty() || text.size() > 6)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > limit)
        return false;
    *number = value;
    return true;
}

[[noreturn]] void Refuse(const VRXChannel* channel, const char* model)
{
    char text[200];
    std::snprintf(text, sizeof text, "Invalid wire assignment in %s channel %s : %s", model,
                  channel->GetName(), channel->GetWireName());
    // The exception copies the text, so the local buffer may go; a longer text is cut to 199
    // characters.
    throw std::runtime_error(text);
}

} // namespace

bool WireHasWords(const char* wire, const char* words)
{
    const std::vector<std::string> all = Words(wire ? wire : "");
    const std::vector<std::string> wanted = Words(words ? words : "");
    const size_t named = all.size() - 1;
    // The bound keeps start + i inside the words before the number. For "encoder_in_3" named is 2,
    // so "encoder_in" is tried at start 0 only and matches.
    for (size_t start = 0; start + wanted.size() <= named; ++start) {
        size_t i = 0;
        while (i < wanted.size() && all[start + i] == wanted[i])
            ++i;
        if (i == wanted.size())
            return true;
    }
    return false;
}

int WirePoint(const char* wire, int limit)
{
    int number = 0;
    const std::vector<std::string> words = Words(wire ? wire : "");
    // A number alone is refused: at least one word must stand before it.
    if (words.size() < 2 || !PointNumber(words.back(), limit, &number))
        return 0;
    return number;
}

void RefuseBoardWire(const VRXChannel* channel, const char* model)
{
    Refuse(channel, model);
}

void FillChannelBit(VRXChannelData* data, uint8_t byte, unsigned bit)
{
    data->type = VRX_CHANNEL_DIGITAL;
    data->value.digital = (byte >> bit) & 1;
}

void FillChannelFloat(VRXChannelData* data, const uint8_t* at)
{
    data->type = VRX_CHANNEL_ANALOG;
    // Copying the bytes allows a float at an unaligned place in the record.
    std::memcpy(&data->value.analog, at, sizeof data->value.analog);
}

void ResolveBoardWire(VRXChannel* channel, const char* model, const VRXWireLimits& limits)
{
    const char* wire = channel->GetWireName();
    const std::vector<std::string> words = Words(wire ? wire : "");
    // The last word is the number; the others name kind and direction.
    const size_t named = words.size() - 1;

    VRXChannelDataType type = VRX_CHANNEL_TYPE_NONE;
    int limit = 0;
    // The first match wins: analog before digital before int, and below, in before out. A kind
    // whose limit is 0 is refused later, since no number from 1 up fits it.
    if (Has(words, named, "analog")) {
        type = VRX_CHANNEL_ANALOG;
        limit = limits.analog;
    } else if (Has(words, named, "digital")) {
        type = VRX_CHANNEL_DIGITAL;
        limit = limits.digital;
    } else if (Has(words, named, "int")) {
        type = VRX_CHANNEL_INTEGER;
        limit = limits.integer;
    }
    VRXChannelDataDirection direction = VRX_CHANNEL_DIRECTION_NONE;
    if (Has(words, named, "in"))
        direction = VRX_CHANNEL_IN;
    else if (Has(words, named, "out"))
        direction = VRX_CHANNEL_OUT;

    int number = 0;
    if (type == VRX_CHANNEL_TYPE_NONE || direction == VRX_CHANNEL_DIRECTION_NONE || named == 0
        || !PointNumber(words.back(), limit, &number))
        Refuse(channel, model);
    // Reached only after every check, so a refused wire leaves the channel's settings untouched.
    // "digital_in_3" with a digital limit of 8 gives a digital input with hardware channel 2.
    channel->setDataType(type);
    channel->setDataDirection(direction);
    channel->setHardwareChannelNumber(number - 1);
}

} // namespace HwLink
