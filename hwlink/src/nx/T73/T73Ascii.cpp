// T73: its words of the ASCII command language. Reading words format from
// copies of the stored records; set words change a copy of the stored
// set-up (or test pulse configuration) and send it with the direct forms.
#include "nx/T73/T73.h"
#include "platform/NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace HwLink {

namespace {

const char* const kInvalidConfiguration = "Current configuration is invalid";
// Each limit must agree with the refusal text AsciiFetchStored picks for it.
constexpr unsigned kFetchCounts = 65535;
constexpr unsigned kFetchRates = 65536;
// A stored-samples reply stops once this little room is left.
constexpr size_t kFetchLeast = 65;
const char* const kLineBreak = "\r\n";
// What the set-up takes for its buffer and burst (see the set-up's checks).
constexpr unsigned long kBurstLimit = 65535;

// Counts the words from index from onwards and gives 0 when there are fewer, so the unsigned
// subtraction cannot wrap round.
size_t argumentCount(const AsciiWords& words, size_t from)
{
    return words.size() > from ? words.size() - from : 0;
}

// Gives null for a word that was not sent, which lets the number readers refuse a missing argument
// like a malformed one.
const char* wordAt(const AsciiWords& words, size_t i)
{
    return i < words.size() ? words[i] : nullptr;
}

// Numbers are read whole: a sign where the field may have one, digits,
// nothing behind them.
bool readUnsigned(const char* text, unsigned long limit, uint32_t* value)
{
    unsigned long read = 0;
    // The value is written only on success, so a caller may pass a field of its record copy
    // directly.
    if (!Platform::ParseDigits(text, limit, &read))
        return false;
    *value = uint32_t(read);
    return true;
}

bool readInt(const char* text, int32_t* value)
{
    if (!text || !*text)
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long read = std::strtol(text, &end, 10);
    // An end at the start means no digits, and an end before the terminator means trailing text,
    // so "12ns" is refused. The INT32 bounds matter where long has 64 bits.
    if (errno != 0 || end == text || *end != '\0' || read < INT32_MIN || read > INT32_MAX)
        return false;
    *value = int32_t(read);
    return true;
}

bool readDouble(const char* text, double* value)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const double read = Platform::CStrtod(text, &end);
    // Besides range errors and trailing text this refuses infinities and NaN, so callers can
    // compare and convert the value without testing for them.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(read))
        return false;
    *value = read;
    return true;
}

bool readVolts(const char* text, float* value)
{
    double read = 0;
    // The second test is on the float: 1e39 is finite as a double but not as a float, and would
    // otherwise be stored as infinity.
    if (!readDouble(text, &read) || !std::isfinite(float(read)))
        return false;
    *value = float(read);
    return true;
}

// Seconds into whole seconds and rounded nanoseconds; a period is never
// negative and its seconds fit the record.
bool readSeconds(const char* text, TimeSpec* time)
{
    double seconds = 0;
    // The upper bound comes before the conversion to int32_t below, which would be undefined for a
    // larger value.
    if (!readDouble(text, &seconds) || seconds < 0 || seconds >= 2147483647.0)
        return false;
    int32_t whole = int32_t(seconds);
    int64_t nanoseconds = int64_t((seconds - whole) * 1e9 + 0.5);
    // Rounding can reach a full second, which has to be carried. For 1.9999999999 the whole part
    // is 1 and the rest rounds to 1000000000 ns, giving 2 s and 0 ns.
    if (nanoseconds >= 1000000000) {
        ++whole;
        nanoseconds -= 1000000000;
    }
    time->tv_sec = whole;
    time->tv_nsec = int32_t(nanoseconds);
    return true;
}

// Reads four consecutive words beginning at index from; a missing word fails like a bad one. The
// values before the failing one have already been written by then, so callers pass a local array
// or a copy they drop on failure.
bool readFourVolts(const AsciiWords& words, size_t from, float values[T73_CHANNELS])
{
    for (unsigned i = 0; i < T73_CHANNELS; ++i) {
        if (!readVolts(wordAt(words, from + i), &values[i]))
            return false;
    }
    return true;
}

// A float keeps about seven digits, enough for the %.4e replies but not for sending a time back to
// the device.
float seconds(const TimeSpec& time)
{
    return float(time.tv_sec) + float(time.tv_nsec) * 1e-9f;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    // The first vsnprintf call uses up its argument list, so the second pass needs a copy of its
    // own.
    va_list again;
    va_copy(again, arguments);
    const int needed = std::vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string text(needed > 0 ? size_t(needed) : 0, '\0');
    if (needed > 0)
        std::vsnprintf(&text[0], text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

// One sample as a counts line, or as a rates line (each count over the
// counting interval).
std::string sampleLine(const T73Data& sample, bool rates)
{
    const float interval = seconds(sample.time2);
    if (rates)
        return format("%.4e S,%.4e Hz,%.4e Hz,%.4e Hz,%.4e Hz,%.4e S,%u,%.2f V,%.2f V,%.2f V,%.2f V,%u", interval,
                      float(sample.counts[0]) / interval, float(sample.counts[1]) / interval,
                      float(sample.counts[2]) / interval, float(sample.counts[3]) / interval,
                      seconds(sample.timestamp), unsigned(sample.triggerCount), sample.lld[0], sample.lld[1],
                      sample.lld[2], sample.lld[3], unsigned(sample.overrange));
    return format("%.4e S,%u,%u,%u,%u,%.4e S,%u,%.2f V,%.2f V,%.2f V,%.2f V,%u", interval, sample.counts[0],
                  sample.counts[1], sample.counts[2], sample.counts[3], seconds(sample.timestamp),
                  unsigned(sample.triggerCount), sample.lld[0], sample.lld[1], sample.lld[2], sample.lld[3],
                  unsigned(sample.overrange));
}

// Turns the outcome of a Format call into the handler's result. Lack of room takes precedence over
// the given code, so a refusal whose text does not fit is returned as NO_ROOM.
VRX_Error replied(bool fits, VRX_Error code = VRX_SUCCESS)
{
    return fits ? code : VRXAsciiReply::NO_ROOM;
}

VRX_Error refused(VRXAsciiReply& reply, VRX_Error code, const char* text)
{
    // The text goes through "%s" so that a percent sign in it would not be read as a format.
    return replied(reply.Format("%s", text), code);
}

VRX_Error fourVolts(VRXAsciiReply& reply, const float values[T73_CHANNELS])
{
    return replied(reply.Format("%.4e V,%.4e V,%.4e V,%.4e V", values[0], values[1], values[2], values[3]));
}

// The trigger sources' names: "INT"/"INTERNAL" 0, "BNC" 1; -1 for another word.
int32_t sourceOf(const char* word)
{
    if (AsciiWordMatches(word, "INT", "INTERNAL"))
        return 0;
    if (AsciiWordMatches(word, "BNC"))
        return 1;
    return -1;
}

} // namespace

// Picks the word group from the first word and passes the whole list on. The word counts tested
// here are preconditions of the handlers, which index words[1] (AsciiScan up to words[4]) without
// a check of their own. A known word with too few arguments ends as an unknown command.
VRX_Error T73::ProcessDeviceSpecificAsciiMessage(const AsciiWords& words, VRXAsciiReply& reply)
{
    const char* first = wordAt(words, 0);
    const bool second = words.size() >= 2;
    if (AsciiWordMatches(first, "*RCL") || AsciiWordMatches(first, "FET?", "FETCH?"))
        return VRX_NOT_SUPPORTED;
    if (AsciiWordMatches(first, "FET", "FETCH") && second)
        return AsciiFetch(words, reply);
    if (AsciiWordMatches(first, "TRIG", "TRIGGER") && second)
        return AsciiTrigger(words, reply);
    if (AsciiWordMatches(first, "CONF", "CONFIGURE") && second)
        return AsciiConfigure(words, reply);
    if (AsciiWordMatches(first, "SCAN") && argumentCount(words, 1) >= 4)
        return AsciiScan(words, reply);
    if (AsciiWordMatches(first, "PULS", "PULSE") && second)
        return AsciiPulse(words, reply);
    // No second word is demanded here because AsciiCount checks the number of words itself.
    if (AsciiWordMatches(first, "COUNT", "COUNTS"))
        return AsciiCount(words, reply);
    return VRX_UNKNOWN_COMMAND;
}

// ---- FETCH ----

VRX_Error T73::AsciiFetch(const AsciiWords& words, VRXAsciiReply& reply)
{
    const char* word = words[1];
    const bool counts = AsciiWordMatches(word, "COUN?", "COUNTS?");
    // From here on a false counts means that rates were asked for, which is why !counts is passed
    // as the rates flag.
    if (counts || AsciiWordMatches(word, "RATE?")) {
        // A third word asks for stored samples and takes them out of the ring; without it the
        // current sample is formatted and the ring is left as it is.
        if (words.size() >= 3)
            return AsciiFetchStored(words[2], !counts, reply);
        return replied(reply.Format("%s", sampleLine(currentData(), !counts).c_str()));
    }
    if (AsciiWordMatches(word, "HIVO?", "HIVOLTAGE?"))
        return fourVolts(reply, auxiliaryReadbacks().readbacks1);
    if (AsciiWordMatches(word, "ENCO?", "ENCODER?"))
        return replied(reply.Format("%d", currentData().encoderCount));
    if (AsciiWordMatches(word, "DIG?", "DIGital?"))
        return replied(reply.Format("%d", int(status())));
    return VRX_UNKNOWN_COMMAND;
}

// Replies with up to count of the newest stored samples, one line each. It first discards the
// surplus of older samples, then moves samples from the ring into the text until the ring is empty
// or the room is used up. Samples taken are gone from the ring, so a further fetch continues with
// those left.
VRX_Error T73::AsciiFetchStored(const char* count, bool rates, VRXAsciiReply& reply)
{
    const unsigned limit = rates ? kFetchRates : kFetchCounts;
    uint32_t wanted = 0;
    if (!readUnsigned(count, limit, &wanted))
        return refused(reply, VRX_OUT_OF_RANGE,
                       rates ? "Number of samples must be 0-65536" : "Number of samples must be 0-65535");
    // Holding the shared pointer keeps this ring alive for the whole reply, even if the device's
    // ring is removed or replaced meanwhile.
    std::shared_ptr<SampleRing> samples = ring();
    if (!samples || samples->Pending() == 0)
        return VRX_NO_DATA;
    // The newest samples are the ones asked for.
    T73Data sample{};
    // With 10 samples pending and 3 wanted, seven are taken and dropped. A count of 0 empties the
    // ring and leads to an empty, successful reply.
    while (samples->Pending() > wanted && samples->Take(&sample)) {
    }
    // Each line goes whole or not at all: a sample is taken out only once
    // its line (and the break before it) fits; the others stay stored.
    std::string text;
    bool keptBack = false;
    // The text is never longer than FETCH_ROOM, as longer ones are turned away below, so this
    // unsigned subtraction cannot wrap.
    while (FETCH_ROOM - text.size() > kFetchLeast && samples->Take(&sample)) {
        const std::string line = (text.empty() ? std::string() : std::string(kLineBreak)) + sampleLine(sample, rates);
        const size_t length = text.size() + line.size();
        // Two limits apply: the fixed room of the reply and whatever the caller's buffer can hold.
        // The line break is already counted in the length.
        if (length > FETCH_ROOM || !reply.Fits(length)) {
            // The sample has already left the ring at this point, so without giving it back it
            // would be lost to the next fetch.
            samples->GiveBack();
            keptBack = true;
            break;
        }
        text += line;
    }
    // Not even one line fits the caller's buffer.
    if (text.empty() && keptBack)
        return VRXAsciiReply::NO_ROOM;
    return replied(reply.Format("%s", text.c_str()));
}

// ---- TRIG ----

VRX_Error T73::AsciiTrigger(const AsciiWords& words, VRXAsciiReply& reply)
{
    // The queries need a valid set-up as well as the set words: they print from it, and a set word
    // sends the whole record with just one field changed.
    if (!configurationValid())
        return refused(reply, VRX_REFUSED, kInvalidConfiguration);
    // All edits go to this copy, so a refused argument can simply return and leaves the stored
    // set-up as it was.
    T73VariableConfiguration c = variableConfiguration();
    const char* word = words[1];
    const char* value = wordAt(words, 2);
    // Captures the copy by reference, so it sends whatever has been changed in it by the time of
    // the call.
    auto send = [&]() { return VRX_Error(SetConfiguration(c)); };

    if (AsciiWordMatches(word, "MODE") && value) {
        // Mode 6, the discriminator sweep, has no word here because it needs sweep settings as
        // well; SCAN sets both together.
        static const struct {
            const char* shortForm;
            const char* longForm;
            int32_t mode;
        } modes[] = {{"INT", "INTERNAL", 1},
                     {"CUST", "CUSTOM", 0},
                     {"EXTERNAL_START", nullptr, 2},
                     {"EXTERNAL_START_STOP", nullptr, 3},
                     {"EXTERNAL_START_HOLD", nullptr, 4},
                     {"EXTERNAL_WINDOWED", nullptr, 5}};
        for (const auto& mode : modes) {
            if (AsciiWordMatches(value, mode.shortForm, mode.longForm)) {
                c.acquisitionMode = mode.mode;
                return send();
            }
        }
        return VRX_UNKNOWN_COMMAND;
    }
    if (AsciiWordMatches(word, "MODE?")) {
        // Indexed by the mode number, so the order must follow the numbers and not that of the
        // table above; the capitals show the short form of a word.
        static const char* const names[] = {"CUSTom",
                                            "INTernal",
                                            "EXTERNAL_START",
                                            "EXTERNAL_START_STOP",
                                            "EXTERNAL_START_HOLD",
                                            "EXTERNAL_WINDOWED",
                                            "DISCRIMINATOR_SWEEP"};
        // Guards the array index; the bound must grow with the table of names.
        if (c.acquisitionMode < 0 || c.acquisitionMode > 6)
            return refused(reply, VRX_REFUSED, kInvalidConfiguration);
        return replied(reply.Format("%s", names[c.acquisitionMode]));
    }
    if (AsciiWordMatches(word, "SOUR", "SOURCE") && value) {
        // At most one of the two pointers is set: source for a word that changes a trigger source,
        // queried for one with a question mark. If both stay null the word is unknown.
        int32_t* source = nullptr;
        const int32_t* queried = nullptr;
        if (AsciiWordMatches(value, "STAR", "START"))
            source = &c.startTriggerSource;
        else if (AsciiWordMatches(value, "PAU", "PAUSE"))
            source = &c.pauseTriggerSource;
        else if (AsciiWordMatches(value, "STOP"))
            source = &c.stopTriggerSource;
        else if (AsciiWordMatches(value, "STAR?", "START?"))
            queried = &c.startTriggerSource;
        else if (AsciiWordMatches(value, "PAU?", "PAUSE?"))
            queried = &c.pauseTriggerSource;
        else if (AsciiWordMatches(value, "STOP?"))
            queried = &c.stopTriggerSource;
        if (queried) {
            if (*queried == 0)
                return replied(reply.Format("INTernal"));
            if (*queried == 1)
                return replied(reply.Format("BNC"));
            return refused(reply, VRX_REFUSED, kInvalidConfiguration);
        }
        const int32_t chosen = sourceOf(wordAt(words, 3));
        // Nothing is written until both the trigger and the source name are known.
        if (!source || chosen < 0)
            return VRX_UNKNOWN_COMMAND;
        *source = chosen;
        return send();
    }
    if (AsciiWordMatches(word, "POL", "POLARITY") && value) {
        uint32_t polarity = 0;
        if (!readUnsigned(value, 1, &polarity))
            return refused(reply, VRX_OUT_OF_RANGE, "POLarity must be 0 (rising edge) or 1 (falling edge)");
        // The polarity of the BNC input is kept in BNCStartGate: 0 for the rising edge, 1 for the
        // falling edge.
        c.BNCStartGate = int32_t(polarity);
        return send();
    }
    if (AsciiWordMatches(word, "POL?", "POLARITY?"))
        return replied(reply.Format("%d", c.BNCStartGate));
    if (AsciiWordMatches(word, "BUF", "BUFFER") && value) {
        // Reads straight into the copy, which is dropped if the number is refused.
        if (!readUnsigned(value, kBurstLimit, &c.burstBufferSize))
            return refused(reply, VRX_OUT_OF_RANGE, "BUFfer size must be 0-65535.");
        return send();
    }
    if (AsciiWordMatches(word, "BUF?", "BUFFER?"))
        return replied(reply.Format("%u", c.burstBufferSize));
    if (AsciiWordMatches(word, "BUR", "BURST") && value) {
        if (!readUnsigned(value, kBurstLimit, &c.burstCount))
            return refused(reply, VRX_OUT_OF_RANGE, "BURst count must be 0-65535.");
        return send();
    }
    if (AsciiWordMatches(word, "BUR?", "BURST?"))
        return replied(reply.Format("%u", c.burstCount));
    return VRX_UNKNOWN_COMMAND;
}

// ---- CONF ----

VRX_Error T73::AsciiConfigure(const AsciiWords& words, VRXAsciiReply& reply)
{
    // This test covers the whole group, so the PULSER words are refused too while the set-up is
    // invalid, although they use another record.
    if (!configurationValid())
        return refused(reply, VRX_REFUSED, kInvalidConfiguration);
    T73VariableConfiguration c = variableConfiguration();
    const char* word = words[1];
    // Counts what follows the second word. Each branch tests it before indexing words[2] and
    // beyond, and a set word with too few arguments falls through to the unknown command at the
    // end.
    const size_t arguments = argumentCount(words, 2);
    auto send = [&]() { return VRX_Error(SetConfiguration(c)); };

    if (AsciiWordMatches(word, "DEAD", "DEADTIME") && arguments >= 1) {
        if (!readInt(words[2], &c.value1))
            return refused(reply, VRX_OUT_OF_RANGE, "DEADtime must be a whole number of ns");
        return send();
    }
    if (AsciiWordMatches(word, "DEAD?", "DEADTIME?"))
        return replied(reply.Format("%d", c.value1));
    if (AsciiWordMatches(word, "DAC") && arguments >= 2) {
        uint32_t channel = 0;
        float volts = 0;
        // The reader's limit admits 0, hence the extra test; the channels are 1 to 4 in the
        // command and 0 to 3 in the record, so channel 3 sets analogOutput[2].
        if (!readUnsigned(words[2], T73_CHANNELS, &channel) || channel < 1 || !readVolts(words[3], &volts))
            return refused(reply, VRX_OUT_OF_RANGE, "DAC must select channel 1-4 and value in volts");
        c.analogOutput[channel - 1] = volts;
        return send();
    }
    if (AsciiWordMatches(word, "DAC?"))
        return fourVolts(reply, c.analogOutput);
    if (AsciiWordMatches(word, "POL", "POLARITY") && arguments >= T73_CHANNELS) {
        for (unsigned i = 0; i < T73_CHANNELS; ++i) {
            // Just the first letter counts, so "P" and "pos" mean the same.
            const char polarity = words[2 + i][0];
            float sign = 0;
            if (polarity == 'P' || polarity == 'p')
                sign = 1;
            else if (polarity == 'N' || polarity == 'n')
                sign = -1;
            else
                return refused(reply, VRX_OUT_OF_RANGE, "POLarity must be P or N.");
            // The magnitudes stay and both limits get the same sign, which keeps the window on one
            // side of zero: limits of 0.5 and 2.0 become -0.5 and -2.0 for N. A bad letter in a
            // later channel returns before sending, so no channel changes.
            c.lowLimit[i] = sign * std::fabs(c.lowLimit[i]);
            c.highLimit[i] = sign * std::fabs(c.highLimit[i]);
        }
        return send();
    }
    if (AsciiWordMatches(word, "POL?", "POLARITY?")) {
        auto p = [&](unsigned i) { return c.highLimit[i] > 0 ? 'P' : 'N'; };
        return replied(reply.Format("%c,%c,%c,%c", p(0), p(1), p(2), p(3)));
    }
    const bool low = AsciiWordMatches(word, "DLO");
    if ((low || AsciiWordMatches(word, "DHI")) && arguments >= T73_CHANNELS) {
        float values[T73_CHANNELS];
        if (!readFourVolts(words, 2, values))
            return refused(reply, VRX_OUT_OF_RANGE, low ? "DLO must be 4 values in volts" : "DHI must be 4 values in volts");
        // The channel's polarity is the sign of its present high limit.
        float* limits = low ? c.lowLimit : c.highLimit;
        // The sign typed by the user is ignored: with a high limit of -2.0, a DLO value of 0.5 is
        // stored as -0.5. For DHI the old sign is read before the same element is overwritten.
        // Changing the side takes the POLARITY word.
        for (unsigned i = 0; i < T73_CHANNELS; ++i)
            limits[i] = c.highLimit[i] < 0 ? -std::fabs(values[i]) : std::fabs(values[i]);
        return send();
    }
    if (AsciiWordMatches(word, "DLO?"))
        return fourVolts(reply, c.lowLimit);
    if (AsciiWordMatches(word, "DHI?"))
        return fourVolts(reply, c.highLimit);
    if (AsciiWordMatches(word, "ENCO", "ENCODER"))
        return VRX_NOT_SUPPORTED;
    if (AsciiWordMatches(word, "HIVO", "HIVOLTAGE") && arguments >= 1) {
        const char* setting = words[2];
        // Five arguments are needed: the setting word itself and one value per channel, which is
        // why the values start at words[3].
        const bool four = arguments >= 1 + T73_CHANNELS;
        const char* const voltsText = "HIVOltage must be 4 values in volts";
        if (AsciiWordMatches(setting, "VOL", "VOLTS") && four) {
            if (!readFourVolts(words, 3, c.highVoltage))
                return refused(reply, VRX_OUT_OF_RANGE, voltsText);
            return send();
        }
        if (AsciiWordMatches(setting, "VOL?", "VOLTS?"))
            return fourVolts(reply, c.highVoltage);
        if (AsciiWordMatches(setting, "MAX", "MAXVALUE") && four) {
            // Read, but the maximum is the hardware's.
            float values[T73_CHANNELS];
            if (!readFourVolts(words, 3, values))
                return refused(reply, VRX_OUT_OF_RANGE, voltsText);
            return VRX_NOT_SUPPORTED;
        }
        if (AsciiWordMatches(setting, "MAX?", "MAXVALUE?"))
            return VRX_NOT_SUPPORTED;
        if (AsciiWordMatches(setting, "EN", "ENABLE") && four) {
            for (unsigned i = 0; i < T73_CHANNELS; ++i) {
                uint32_t enable = 0;
                if (!readUnsigned(words[3 + i], 1, &enable))
                    return refused(reply, VRX_OUT_OF_RANGE, "HIVOltage:ENable must be 0 or 1 for 4 channels.");
                c.highVoltageEnable[i] = int32_t(enable);
            }
            return send();
        }
        if (AsciiWordMatches(setting, "EN?", "ENABLE?"))
            return replied(reply.Format("%d,%d,%d,%d", c.highVoltageEnable[0], c.highVoltageEnable[1],
                                        c.highVoltageEnable[2], c.highVoltageEnable[3]));
        if (AsciiWordMatches(setting, "SUP?", "SUPPLY?")) {
            const T73HardwareConfiguration hardware = hardwareConfiguration();
            // Points into the local copy, which therefore has to stay in scope until the reply is
            // formatted.
            const int32_t* m = hardware.highVoltageMaximum;
            return replied(reply.Format("%d V,%d V,%d V,%d V", m[0], m[1], m[2], m[3]));
        }
        return VRX_UNKNOWN_COMMAND;
    }
    if (AsciiWordMatches(word, "PER", "PERiod") && arguments >= 1) {
        if (!readSeconds(words[2], &c.integrationTime))
            return refused(reply, VRX_OUT_OF_RANGE, "PERiod must be a value in seconds");
        return send();
    }
    if (AsciiWordMatches(word, "PER?", "PERIOD?"))
        return replied(reply.Format("%.4e S", seconds(c.integrationTime)));
    if (AsciiWordMatches(word, "PULS", "PULSER") && arguments >= 2) {
        // The test pulse has its own record and command. Starting from the stored one keeps the
        // channel enables that PULSE sets, as just the period and width are replaced here.
        T73TestPulseConfiguration pulse = testPulseConfiguration();
        if (!readInt(words[2], &pulse.period) || !readInt(words[3], &pulse.width))
            return refused(reply, VRX_OUT_OF_RANGE, "PULSer period and width must be whole numbers of ns");
        return VRX_Error(SetTestPulseConfiguration(pulse));
    }
    if (AsciiWordMatches(word, "PULS?", "PULSER?")) {
        const T73TestPulseConfiguration pulse = testPulseConfiguration();
        return replied(reply.Format("%u ns,%u ns", unsigned(pulse.period), unsigned(pulse.width)));
    }
    if (AsciiWordMatches(word, "ACCUM", "ACCUMulate") && arguments >= 1) {
        uint32_t accumulate = 0;
        if (!readUnsigned(words[2], 1, &accumulate))
            return refused(reply, VRX_OUT_OF_RANGE, "ACCUMulate must be 0 or 1");
        c.accumulationMode = int32_t(accumulate);
        return send();
    }
    if (AsciiWordMatches(word, "ACCUM?", "ACCUMulate?"))
        return replied(reply.Format("%d", c.accumulationMode));
    return VRX_UNKNOWN_COMMAND;
}

// ---- SCAN, PULS, COUNT ----

VRX_Error T73::AsciiScan(const AsciiWords& words, VRXAsciiReply& reply)
{
    if (!configurationValid())
        return refused(reply, VRX_REFUSED, kInvalidConfiguration);
    T73VariableConfiguration c = variableConfiguration();
    // A reference into the copy, so that the values read below travel with the set-up when it is
    // sent.
    T73SweepSettings& sweep = c.sweepSettings;
    if (!readVolts(words[1], &sweep.sweepStart) || !readVolts(words[2], &sweep.sweepEnd) ||
        !readVolts(words[3], &sweep.sweepIncrement) || !readSeconds(words[4], &sweep.integrationTime))
        return refused(reply, VRX_OUT_OF_RANGE, "Usage: scan start_V stop_V window_V period_S");
    c.acquisitionMode = 6;
    const VRX_Error code = VRX_Error(SetConfiguration(c));
    // Starting after a refused set-up would run the device with its earlier settings, so the code
    // is returned instead.
    if (code != VRX_SUCCESS)
        return code;
    return VRX_Error(Initiate());
}

// Sets which channels the test pulser drives from a bit mask, with bit 0 for the first channel.
// The mask states all four: 5 enables the first and third and turns the other two off. Period and
// width are kept, and a valid set-up is not required.
VRX_Error T73::AsciiPulse(const AsciiWords& words, VRXAsciiReply& reply)
{
    uint32_t mask = 0;
    if (!readUnsigned(words[1], 15, &mask))
        return refused(reply, VRX_OUT_OF_RANGE, "Channels must be a bit mask, 0-15.");
    T73TestPulseConfiguration pulse = testPulseConfiguration();
    for (unsigned i = 0; i < T73_CHANNELS; ++i)
        pulse.enable[i] = (mask >> i) & 1u;
    return VRX_Error(SetTestPulseConfiguration(pulse));
}

VRX_Error T73::AsciiCount(const AsciiWords& words, VRXAsciiReply& reply)
{
    // The size test comes first so that words[1] and words[2] exist when they are compared.
    if (words.size() < 3 || words.size() > 4 || !AsciiWordMatches(words[1], "OVER", "OVERFLOW") ||
        !AsciiWordMatches(words[2], "CLE", "CLEAR"))
        return VRX_UNKNOWN_COMMAND;
    if (words.size() == 3)
        return VRX_Error(ClearOverflow(-1));
    uint32_t channel = 0;
    if (!readUnsigned(words[3], T73_CHANNELS, &channel) || channel < 1)
        return refused(reply, VRX_OUT_OF_RANGE, "Channel number must be 1-4");
    // Channel 1 to 4 in the command becomes 0 to 3 here. Rejecting 0 above matters, because it
    // would turn into -1 and clear them all.
    return VRX_Error(ClearOverflow(int32_t(channel) - 1));
}

} // namespace HwLink
