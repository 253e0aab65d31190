// VRXDeviceNX: the generic words of the ASCII command language
// (identification, error queue, initiate and abort, the communication
// settings); every other line goes to the model.
#include "nx/VRXDeviceNX.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace HwLink {

namespace {

// One byte of an image's first version word: 2 is the most significant
// byte shown.
int versionByte(const FirmwareVersion& version, int byte)
{
    // With word1 0x00010203, byte 2 gives 1, byte 1 gives 2 and byte 0 gives 3, shown as 1.2.3.
    return int((version.word1 >> (8 * byte)) & 0xFF);
}

bool parseAddress(const char* text, uint32_t* address)
{
    // Parsed into a local first, so a bad or missing text leaves the caller's address as it was.
    // The word stored is in network order.
    in_addr parsed{};
    if (!text || inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    *address = parsed.s_addr;
    return true;
}

// The address word a communication word names, or null.
uint32_t* addressField(IPConfiguration* configuration, const char* word)
{
    // The pointer leads into the caller's structure: writing through it changes that
    // configuration.
    if (AsciiWordMatches(word, "IP", "IPADDRESS"))
        return &configuration->ip;
    if (AsciiWordMatches(word, "NET", "NETMASK"))
        return &configuration->netmask;
    if (AsciiWordMatches(word, "GATE", "GATEWAY"))
        return &configuration->gateway;
    if (AsciiWordMatches(word, "LOG", "LOGIPADDRESS"))
        return &configuration->syslog;
    return nullptr;
}

// The query form of a communication word: the same word ending in '?'.
const uint32_t* queriedAddressField(const IPConfiguration& configuration, const char* word)
{
    if (AsciiWordMatches(word, "IP?", "IPADDRESS?"))
        return &configuration.ip;
    if (AsciiWordMatches(word, "NET?", "NETMASK?"))
        return &configuration.netmask;
    if (AsciiWordMatches(word, "GATE?", "GATEWAY?"))
        return &configuration.gateway;
    if (AsciiWordMatches(word, "LOG?", "LOGIPADDRESS?"))
        return &configuration.syslog;
    return nullptr;
}

} // namespace

// Words starting with '*' or '&', ABORT, INITIATE and SYSTEM with a second word are settled here;
// what remains goes to ProcessDeviceSpecificAsciiMessage with the same words and reply. A command
// without a reply text answers with its code alone.
VRX_Error VRXDeviceNX::ProcessAsciiMessage(char* line, unsigned, char* reply, unsigned replyCapacity,
                                           unsigned* replyLength)
{
    VRXAsciiReply answer(reply, replyCapacity, replyLength);
    VRXAsciiWordSplitter splitter = VRXAsciiWordSplitter::CommandLanguage();
    const AsciiWords words = splitter.Split(line);
    if (words.empty())
        return VRX_UNKNOWN_COMMAND;
    const char* first = words[0];
    // Null for a missing word, so optional words can be tested without a length check.
    auto word = [&](size_t i) { return i < words.size() ? words[i] : nullptr; };

    // The oldest event, removed only once its reply is written.
    auto nextError = [&]() -> VRX_Error {
        // Held until the count is lowered, so no other holder of the lock can change the ring
        // between reading an event and removing it.
        std::lock_guard<std::mutex> guard(_eventLock);
        if (_eventCount == 0)
            return answer.Format("0,\"No error\"") ? VRX_SUCCESS : VRXAsciiReply::NO_ROOM;
        // Adding the ring size keeps the unsigned subtraction from going below zero. In a ring of
        // 16 with the write index at 2 and 5 events, the oldest is (2 + 16 - 5) % 16 = 13.
        const unsigned oldest = (_eventWrite + EVENT_RING_SIZE - _eventCount) % EVENT_RING_SIZE;
        const DeviceEvent& event = _events[oldest];
        // The text may fill its array without a terminator, so its length is bounded by the array.
        if (!answer.Format("%.*s", int(strnlen(event.text, sizeof event.text)), event.text))
            return VRXAsciiReply::NO_ROOM;
        --_eventCount;
        return VRX_SUCCESS;
    };
    // A reply that does not fit hides the given code: NO_ROOM is returned even for a setting that
    // was out of range.
    auto replied = [&](bool fits, VRX_Error code = VRX_SUCCESS) { return fits ? code : VRXAsciiReply::NO_ROOM; };

    if (first[0] == '*') {
        if (AsciiWordMatches(first, "*IDN?")) {
            const FirmwareVersion images[] = {_osVersion, _rtpVersion, _fpgaVersion, _secondaryFPGAVersion};
            int sums[3] = {0, 0, 0};
            for (const FirmwareVersion& image : images) {
                // Sums each position over the four images without carry; sums[0] takes the most
                // significant byte. Images 1.2.3, 1.0.4, 2.1.0 and 0.0.1 give 4.3.8.
                for (int byte = 0; byte < 3; ++byte)
                    sums[byte] += versionByte(image, 2 - byte);
            }
            auto b = [&](int image, int byte) { return versionByte(images[image], byte); };
            return replied(answer.Format(
                "ORRELIN,%s-REV%d,%-10.10s,%d.%d.%d(%d.%d.%d/%d.%d.%d/%d.%d.%d/%d.%d.%d)", deviceName(),
                int(_hardwareVersion), _serialNumber, sums[0], sums[1], sums[2], b(0, 2), b(0, 1), b(0, 0), b(1, 2),
                b(1, 1), b(1, 0), b(2, 2), b(2, 1), b(2, 0), b(3, 2), b(3, 1), b(3, 0)));
        }
        if (AsciiWordMatches(first, "*CLS")) {
            ClearError();
            return VRX_SUCCESS;
        }
        if (AsciiWordMatches(first, "*ERR?"))
            return nextError();
        if (AsciiWordMatches(first, "*RST"))
            return VRX_NOT_SUPPORTED;
        if (AsciiWordMatches(first, "*SAV"))
            return VRX_Error(SaveConfiguration());
        // The one '*' word left to the model.
        if (AsciiWordMatches(first, "*RCL"))
            return ProcessDeviceSpecificAsciiMessage(words, answer);
        // The other common commands (*ESE, *OPC, *STB? and so on) are not kept.
        return VRX_UNKNOWN_COMMAND;
    }
    if (first[0] == '&')
        return VRX_UNKNOWN_COMMAND;
    if (AsciiWordMatches(first, "ABOR", "ABORT"))
        return VRX_Error(Abort());
    if (AsciiWordMatches(first, "INIT", "INITIATE"))
        return VRX_Error(Initiate());
    // SYSTEM alone is also left to the model: the words below need a second one.
    if (!AsciiWordMatches(first, "SYST", "SYSTEM") || words.size() < 2)
        return ProcessDeviceSpecificAsciiMessage(words, answer);

    const char* second = words[1];
    // With no third word the test fails and the command ends as unknown.
    if (AsciiWordMatches(second, "COMM", "COMMUNICATION") && word(2)) {
        const char* setting = word(2);
        const char* value = word(3);
        if (AsciiWordMatches(setting, "TIME", "TIMEOUT") || AsciiWordMatches(setting, "TIME?", "TIMEOUT?"))
            return VRX_NOT_SUPPORTED;
        const IPConfiguration current = getIPConfiguration();
        if (AsciiWordMatches(setting, "IPMODE?")) {
            if (current.mode == IP_STATIC_IPV4)
                return replied(answer.Format("Static"));
            if (current.mode == IP_DHCPV4)
                return replied(answer.Format("DHCP"));
            // The caller gets both an explaining text and an error code.
            return replied(answer.Format("Current IP configuration is invalid."), VRX_REFUSED);
        }
        if (const uint32_t* field = queriedAddressField(current, setting)) {
            char dotted[INET_ADDRSTRLEN] = "";
            in_addr address{};
            // Stored in network order already, as inet_ntop expects, so no conversion is made.
            address.s_addr = *field;
            inet_ntop(AF_INET, &address, dotted, sizeof dotted);
            return replied(answer.Format("%s", dotted));
        }
        // Changes go to a copy of the whole configuration, which is then sent complete, so the
        // settings not named keep their values.
        IPConfiguration changed = current;
        if (AsciiWordMatches(setting, "IPMODE")) {
            if (!value)
                return VRX_UNKNOWN_COMMAND;
            if (AsciiWordMatches(value, "DHCP"))
                changed.mode = IP_DHCPV4;
            else if (AsciiWordMatches(value, "Static", "StaticIPv4"))
                changed.mode = IP_STATIC_IPV4;
            else
                return replied(answer.Format("IPMODE must be DHCP or Static."), VRX_OUT_OF_RANGE);
            return VRX_Error(SetIPConfiguration(changed));
        }
        // parseAddress writes through field straight into changed. Nothing is sent unless the text
        // parses.
        if (uint32_t* field = addressField(&changed, setting)) {
            if (!value)
                return VRX_UNKNOWN_COMMAND;
            if (!parseAddress(value, field))
                return replied(answer.Format("Invalid IP address."), VRX_OUT_OF_RANGE);
            return VRX_Error(SetIPConfiguration(changed));
        }
        return VRX_UNKNOWN_COMMAND;
    }
    if (AsciiWordMatches(second, "SERIAL?", "SERIALNUMBER?")) {
        char serial[SERIAL_LENGTH + 1];
        for (size_t i = 0; i < SERIAL_LENGTH; ++i) {
            // Unsigned, because a plain char holding 0xFF may compare as -1. Bytes of 0 or 0xFF
            // are shown as the digit 0: 'A', '7', 0, 0xFF reads A700.
            const unsigned char c = static_cast<unsigned char>(_serialNumber[i]);
            serial[i] = (c == 0 || c == 0xFF) ? '0' : char(c);
        }
        serial[SERIAL_LENGTH] = '\0';
        return replied(answer.Format("%-10.10s", serial));
    }
    if (AsciiWordMatches(second, "VERS?", "VERSION?"))
        return replied(answer.Format("1999.0"));
    if (AsciiWordMatches(second, "ERR?", "ERROR?"))
        return nextError();
    if (AsciiWordMatches(second, "ERR", "ERROR")) {
        // Does the same as SYSTEM ERROR? and *ERR?: each of them takes one event off the queue.
        if (AsciiWordMatches(word(2), "NEXT?"))
            return nextError();
        if (AsciiWordMatches(word(2), "COUN?", "COUNT?")) {
            unsigned count = 0;
            {
                // Only the copy needs the lock; counting removes nothing.
                std::lock_guard<std::mutex> guard(_eventLock);
                count = _eventCount;
            }
            return replied(answer.Format("%d", int(count)));
        }
    }
    return VRX_UNKNOWN_COMMAND;
}

} // namespace HwLink
