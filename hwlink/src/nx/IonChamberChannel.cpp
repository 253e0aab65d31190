#include "nx/IonChamberChannel.h"

#include <string>
#include <vector>

namespace HwLink {

namespace {

// Enough digits for every numbered wire and memory channel.
constexpr size_t kDigits = 9;

// A number token's value; one longer than any wire reads as too large.
long numberOf(const std::string& token)
{
    return token.size() > kDigits ? 1000000000L : std::stol(token);
}

} // namespace

IonChamberChannel::IonChamberChannel(const char* name, const char* wire, const char* model, bool memoryChannels)
    : NXControllerChannel(name, wire, model), _memoryChannels(memoryChannels)
{
}

void IonChamberChannel::ResolveDataTypeAndDirection()
{
    const std::vector<std::string> tokens = WireTokens(GetWireName());
    ResolveTypeAndDirection(tokens);
    // The highest numbered wire of the type.
    const long highest = dataType() == VRX_CHANNEL_ANALOG ? 132 : dataType() == VRX_CHANNEL_DIGITAL ? 4 : 0;

    if (tokens.size() < 3)
        Fail("assignment");
    if (IsWireNumber(tokens[2])) {
        const long n = numberOf(tokens[2]);
        if (n < 1 || n > highest)
            Fail("assignment");
        setHardwareChannelNumber(int32_t(n - 1));
        return;
    }
    if (_memoryChannels && tokens[2] == "internal" && tokens.size() > 3 && IsWireNumber(tokens[3])) {
        setHardwareChannelNumber(int32_t(numberOf(tokens[3]) - 1));
        setMemoryChannel(true);
    }
}

} // namespace HwLink
