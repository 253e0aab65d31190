/*
 * Turns a K27 wire name into a data type, a direction and a zero-based hardware channel number.
 * The type and direction must be resolved first, because dataType() then picks the highest wire
 * number allowed. Memory channels come from the "internal" and "upid" assignments.
 */
#include "nx/K27/K27Channel.h"

#include <string>
#include <vector>

namespace HwLink {

namespace {

// Longest wire number that can name a channel.
constexpr size_t kNumberDigits = 9;

} // namespace

K27Channel::K27Channel(const char* name, const char* wire) : NXControllerChannel(name, wire, "K27") {}

VRXChannel* K27Channel::Create(const char* name, const char* wire)
{
    return new K27Channel(name, wire);
}

void K27Channel::ResolveDataTypeAndDirection()
{
    const std::vector<std::string> tokens = WireTokens(GetWireName());
    ResolveTypeAndDirection(tokens);
    unsigned highest = 0;
    if (dataType() == VRX_CHANNEL_ANALOG)
        highest = 10;
    else if (dataType() == VRX_CHANNEL_DIGITAL)
        highest = 4;

    if (tokens.size() < 3)
        Fail("assignment");
    const std::string& assignment = tokens[2];
    if (IsWireNumber(assignment)) {
        // More than nine digits counts as 0 and fails the range check, so std::stoul and int32_t
        // cannot overflow. "analog_in_10" stores 9, while "digital_in_5" fails because 5 exceeds
        // 4.
        const unsigned long n = assignment.size() <= kNumberDigits ? std::stoul(assignment) : 0;
        if (n < 1 || n > highest)
            Fail("assignment");
        setHardwareChannelNumber(int32_t(n) - 1);
        return;
    }
    // Any other assignment leaves the channel without a number.
    if (tokens.size() < 4)
        return;
    if (assignment == "internal") {
        if (IsWireNumber(tokens[3]) && tokens[3].size() <= kNumberDigits) {
            setHardwareChannelNumber(int32_t(std::stoul(tokens[3])) - 1);
            setMemoryChannel(true);
        }
    } else if (assignment == "upid") {
        setHardwareChannelNumber(0);
        setMemoryChannel(true);
    }
}

} // namespace HwLink
