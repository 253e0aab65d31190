/*
 * Parses a controller channel's wire name into data type, direction and, for a numbered internal
 * wire, a memory channel number. ResolveDataTypeAndDirection splits the name with WireTokens, has
 * the first two tokens checked, then looks at the assignment. A token that does not fit ends the
 * parse through Fail, which throws. Reading a value gives no measurement, and writing is refused.
 */
#include "nx/NXControllerChannel.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace HwLink {

namespace {

// Characters of the wire name the grammar reads.
constexpr size_t kWireLength = 99;
// Type, direction, assignment and number; the split stops after these, so further tokens are
// ignored.
constexpr size_t kTokens = 4;

} // namespace

// Digits only: "12" passes, while an empty token, "-1" and "1a" do not.
bool NXControllerChannel::IsWireNumber(const std::string& token)
{
    return !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> NXControllerChannel::WireTokens(const char* wire)
{
    // A null wire is read as empty text and gives no tokens, which ResolveTypeAndDirection then
    // rejects as a bad type.
    const std::string text = std::string(wire ? wire : "").substr(0, kWireLength);
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= text.size() && tokens.size() < kTokens) {
        // Without another underscore find returns npos, and min turns that into the text's end;
        // start then moves past the end and the loop stops. For "int_in__internal_3" the empty
        // piece is skipped, leaving int, in, internal and 3.
        const size_t end = std::min(text.find('_', start), text.size());
        if (end > start)
            tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

NXControllerChannel::NXControllerChannel(const char* name, const char* wire, const char* model)
    : VRXChannel(name, wire), _model(model)
{
}

void NXControllerChannel::Fail(const char* what) const
{
    char text[200];
    std::snprintf(text, sizeof text, "Invalid wire %s in %s channel %s : %s", what, _model, GetName(),
                  GetWireName());
    // The exception copies the text, so the local buffer may go; snprintf cuts a longer message to
    // 199 characters.
    throw std::runtime_error(text);
}

void NXControllerChannel::ResolveTypeAndDirection(const std::vector<std::string>& tokens)
{
    // A missing token becomes empty text, which matches no choice and so fails like a wrong one.
    const std::string type = tokens.size() > 0 ? tokens[0] : "";
    if (type == "analog")
        setDataType(VRX_CHANNEL_ANALOG);
    else if (type == "digital")
        setDataType(VRX_CHANNEL_DIGITAL);
    else if (type == "int")
        setDataType(VRX_CHANNEL_INTEGER);
    else
        Fail("type");

    const std::string direction = tokens.size() > 1 ? tokens[1] : "";
    if (direction == "in")
        setDataDirection(VRX_CHANNEL_IN);
    else if (direction == "out")
        setDataDirection(VRX_CHANNEL_OUT);
    else
        Fail("direction");
}

void NXControllerChannel::ResolveDataTypeAndDirection()
{
    const std::vector<std::string> tokens = WireTokens(GetWireName());
    // Runs first, so a wire with several wrong tokens is reported by its type, then its direction,
    // then its assignment.
    ResolveTypeAndDirection(tokens);
    // No numbered hardware wire of any type.
    if (tokens.size() < 3 || IsWireNumber(tokens[2]))
        Fail("assignment");
    if (tokens[2] == "internal" && tokens.size() > 3 && IsWireNumber(tokens[3])) {
        // Wire numbers start at 1 and memory channels at 0, so "analog_in_internal_3" gives
        // channel 2. Nine digits at most, 999999999, keep stoi within a 32-bit int.
        setHardwareChannelNumber(std::stoi(tokens[3].substr(0, 9)) - 1);
        setMemoryChannel(true);
    }
}

void NXControllerChannel::SetVRXHardware(VRXHardware* hardware)
{
    _device = hardware;
    VRXChannel::SetVRXHardware(hardware);
}

VRXChannel::VRXChannelData NXControllerChannel::GetRawUnits()
{
    VRXChannelData data;
    CheckDeviceErrorState(&data);
    ClearNewValueAvailable();
    return data;
}

bool NXControllerChannel::SetValue(const VRXChannelData&)
{
    return false;
}

} // namespace HwLink
