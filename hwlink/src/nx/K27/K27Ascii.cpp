// K27: the model's words of the ASCII command language. Set words change a
// copy of the stored record and send it through the synchronous form, so
// every change passes the model's checks; the words of the PID profile run
// the generic map operations.
#include "nx/K27/K27.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

namespace HwLink {

namespace {

// Longest reply of any word; the multi-line fetch replies fill up to it.
constexpr size_t kReplyRoom = 1020;
constexpr const char* kInvalidConfiguration = "Current configuration is invalid";
// The text spells out 0-3 while parseChannel tests against K27_CHANNELS, so the two have to change
// together.
constexpr const char* kChannelRange = "Channel must be 0-3.";
constexpr const char* kSampleCount = "Number of samples must be 0-65535";
// Bounds the count of both Samples and ServoRows; kSampleCount repeats the number in its text.
constexpr long long kMaxSamples = 65535;
// Points of a profile built from its limits.
constexpr long long kMaxProfilePoints = 200000;

// Takes a decimal integer that fills the whole word: "12" passes, while "12a", "0x10" and an empty
// or null word fail. On failure *value keeps what it had, so a caller's default survives.
bool parseInteger(const char* word, long long* value)
{
    if (!word || !*word)
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(word, &end, 10);
    // With no digits at all, end stays at the start of the word, so this one test also refuses
    // "abc".
    if (errno != 0 || *end != '\0')
        return false;
    *value = parsed;
    return true;
}

// An unsigned 32-bit field's value; a negative or wider one is no value.
bool parseUnsigned32(const char* word, uint32_t* value)
{
    // Parsed in the wider signed type first, so "-1" is seen as negative instead of wrapping to
    // 4294967295.
    long long parsed = 0;
    if (!parseInteger(word, &parsed) || parsed < 0 || parsed > std::numeric_limits<uint32_t>::max())
        return false;
    *value = uint32_t(parsed);
    return true;
}

// The limits are tested in 64 bits before narrowing: 2147483647 passes and 2147483648 is refused
// rather than turned into another number.
bool parseInt32(const char* word, int32_t* value)
{
    long long parsed = 0;
    if (!parseInteger(word, &parsed) || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max())
        return false;
    *value = int32_t(parsed);
    return true;
}

// A finite number.
bool parseDouble(const char* word, double* value)
{
    if (!word || !*word)
        return false;
    char* end = nullptr;
    const double parsed = Platform::CStrtod(word, &end);
    // Refusing NaN here matters to the callers' range tests: NaN compares false with both a lower
    // and an upper bound and would pass them.
    if (*end != '\0' || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

// The size is tested while the value is still a double, because converting one beyond the float
// range is undefined. 1e39 is refused, as the largest float is about 3.4e38.
bool parseFloat(const char* word, float* value)
{
    double parsed = 0;
    if (!parseDouble(word, &parsed) || std::fabs(parsed) > std::numeric_limits<float>::max())
        return false;
    *value = float(parsed);
    return true;
}

// Success guarantees an index below K27_CHANNELS, so callers use it on the per-channel arrays
// without another test.
bool parseChannel(const char* word, unsigned* channel)
{
    long long parsed = 0;
    if (!parseInteger(word, &parsed) || parsed < 0 || parsed >= K27_CHANNELS)
        return false;
    *channel = unsigned(parsed);
    return true;
}

// Reads a database word as the float whose bit pattern it holds: 0x3F800000 becomes 1.0. The copy
// avoids the aliasing rules that a pointer cast would break.
float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The inverse of floatOf, for putting float points into a map of 32-bit words: 1.0 becomes
// 0x3F800000.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Joins the two halves of a time stamp: 2 s and 500000000 ns give 2.5. Double keeps far more of
// the nanoseconds than a float could.
double secondsOf(int32_t seconds, int32_t nanoseconds)
{
    return double(seconds) + double(nanoseconds) * 1e-9;
}

// A row of one of the databases, copied out of the device.
struct Row {
    // The row's time stamp and timeslice are read from here; its values pointer is null, and the
    // data is in the vector.
    RTDatabase header{};
    std::vector<uint32_t> values;
};

// A null database gives a zeroed header and no values, so callers check the number of values
// before they index. The length counts bytes, and a trailing part of a word is dropped: 46 bytes
// make 11 values.
Row copyRow(const RTDatabase* database)
{
    Row row;
    if (!database)
        return row;
    row.header = *database;
    // The copied pointer would still lead into the device's memory, which the row is meant to be
    // independent of.
    row.header.values = nullptr;
    row.values.resize(database->length / 4);
    if (database->values && !row.values.empty())
        std::memcpy(row.values.data(), database->values, row.values.size() * 4);
    return row;
}

// A reply built line by line within the room of the longest reply.
class Lines {
public:
    // Add stays within this figure, but EndLine appends its two characters unconditionally.
    // Callers therefore look at the room before ending a line; past the limit the subtraction
    // would wrap to a huge number.
    size_t room() const { return kReplyRoom - _text.size(); }
    // The line, cut to the room left.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[kReplyRoom + 1];
        va_list arguments;
        va_start(arguments, format);
        // The return value is the length the whole line would have had, not what was stored, hence
        // the minimum below. With 10 characters of room and a line of 25, ten are stored and ten
        // appended.
        const int written = std::vsnprintf(line, room() + 1, format, arguments);
        va_end(arguments);
        if (written > 0)
            _text.append(line, std::min(size_t(written), room()));
    }
    void EndLine() { _text.append("\r\n"); }
    const std::string& text() const { return _text; }

private:
    std::string _text;
};

// One command line's model words on one K27.
class K27Words {
public:
    // Only references are kept, so the device, the words and the reply must outlive this object.
    K27Words(K27& device, const AsciiWords& words, VRXAsciiReply& reply)
        : _device(device), _words(words), _reply(reply)
    {
    }

    // Picks the handler by the first word. The order matters: *RCL and the one-word FETCH? are
    // answered before the test for a second word, which would otherwise call them unknown.
    VRX_Error Run()
    {
        const char* first = word(0);
        if (AsciiWordMatches(first, "*RCL"))
            return VRX_NOT_SUPPORTED;
        if (AsciiWordMatches(first, "FET?", "FETCH?"))
            return VRX_NOT_IN_MODE;
        if (!word(1))
            return VRX_UNKNOWN_COMMAND;
        if (AsciiWordMatches(first, "FET", "FETCH"))
            return Fetch();
        // TRIGGER and CONFIGURE work from the stored variable configuration, so an invalid one
        // stops them here, queries included. CALIBRATION is let through because just its SOURCE
        // word depends on that record, and it makes the same test itself.
        if (AsciiWordMatches(first, "TRIG", "TRIGGER"))
            return _device.configurationValid() ? Trigger() : Invalid();
        if (AsciiWordMatches(first, "OUT", "OUTPUT"))
            return Output();
        if (AsciiWordMatches(first, "CONF", "CONFIGURE"))
            return _device.configurationValid() ? Configure() : Invalid();
        if (AsciiWordMatches(first, "CALIB", "CALIBRATION"))
            return Calibration();
        if (AsciiWordMatches(first, "PID"))
            return Servo();
        return VRX_UNKNOWN_COMMAND;
    }

private:
    // Null past the end of the line, which is how the handlers recognise a missing argument.
    const char* word(size_t i) const { return i < _words.size() ? _words[i] : nullptr; }
    bool is(size_t i, const char* shortForm, const char* longForm = nullptr) const
    {
        return AsciiWordMatches(word(i), shortForm, longForm);
    }

    // ---- replies ----
    VRX_Error Reply(VRX_Error code, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        char text[kReplyRoom + 1];
        va_list arguments;
        va_start(arguments, format);
        // Formatted into a local buffer first, which cuts an overlong text to the longest reply.
        // The caller's code is returned only if the reply accepts the text; otherwise the answer
        // is NO_ROOM.
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        return _reply.Format("%s", text) ? code : VRXAsciiReply::NO_ROOM;
    }
    VRX_Error Invalid() { return Reply(VRX_REFUSED, "%s", kInvalidConfiguration); }
    // Without a text the bare code is returned and the reply is not touched.
    VRX_Error OutOfRange(const char* text = nullptr)
    {
        return text ? Reply(VRX_OUT_OF_RANGE, "%s", text) : VRX_OUT_OF_RANGE;
    }
    // What a command answered: its text is the reply (when one fits),
    // its code the answer; it ran either way.
    VRX_Error Answer(const VRX_Return& result)
    {
        // The precision limits the message to the longest reply. Whether Format succeeds is
        // deliberately not consulted: the command has already run, and its own code must reach the
        // caller.
        if (!result.message.empty())
            _reply.Format("%.*s", int(kReplyRoom), result.message.c_str());
        return result.error;
    }

    // ---- sends of a changed copy ----
    VRX_Error Send(const K27VariableConfiguration& configuration)
    {
        // The outcome is taken from the result record, not from the setter's return value, so that
        // the device's message and code both reach Answer. The other two overloads work the same
        // way with their own setters.
        VRX_Return result;
        _device.SetConfiguration(configuration, &result);
        return Answer(result);
    }
    VRX_Error Send(const K27Output& output)
    {
        VRX_Return result;
        _device.SetOutput(output, &result);
        return Answer(result);
    }
    VRX_Error Send(const K27PidSetup& setup)
    {
        VRX_Return result;
        _device.SetPidParameters(setup, &result);
        return Answer(result);
    }

    // ---- fetch ----
    enum class SampleLine { Sensor, Currents, AnalogIn };

    // Writes one sample as one line without a line end, so the caller decides whether another line
    // follows.
    void FormatSample(Lines& lines, const K27Data& s, SampleLine kind)
    {
        // The duration counts steps of 4 microseconds: 250 becomes 1000 microseconds and prints as
        // 1.0000e-03 S. The product is kept to 32 bits before it is scaled.
        const double duration = double(uint32_t(s.duration * 4u)) * 1e-6;
        const double time = secondsOf(s.timestamp.tv_sec, s.timestamp.tv_nsec);
        // Only the low byte of the status is printed as the count: 0x1234 gives 52.
        const unsigned count = s.status & 0xFF;
        if (kind == SampleLine::AnalogIn) {
            lines.Add("%.4e S,%.4e V,%.4e V,%.4e S,%u", duration, s.analogIn[0], s.analogIn[1], time, count);
            return;
        }
        const float* v = kind == SampleLine::Sensor ? s.channels : s.currents;
        lines.Add("%.4e S,%.4e A,%.4e A,%.4e A,%.4e A,%.4e S,%u", duration, v[0], v[1], v[2], v[3], time, count);
    }

    VRX_Error Fetch()
    {
        if (is(1, "SEN?", "SENSOR?"))
            return Samples(SampleLine::Sensor);
        if (is(1, "CUR?", "CURRENTS?"))
            return Samples(SampleLine::Currents);
        if (is(1, "ANA?", "ANALOGIN?"))
            return Samples(SampleLine::AnalogIn);
        if (is(1, "PROF?", "PROFILE?"))
            return ProfileRows();
        if (is(1, "PID?"))
            return ServoRows();
        if (is(1, "HIVO?", "HIVOLTAGE?"))
            return Reply(VRX_SUCCESS, "%.4e V", double(_device.auxiliaryReadbacks().float1));
        if (is(1, "DIG?", "DIGITAL?"))
            return Reply(VRX_SUCCESS, "%d", int(_device.status()));
        return VRX_UNKNOWN_COMMAND;
    }

    // Without a count, formats the device's data() record and takes nothing from the store. With a
    // count, cuts the store down to that many samples and then empties it into the reply as far as
    // the room allows.
    VRX_Error Samples(SampleLine kind)
    {
        if (!word(2)) {
            Lines line;
            FormatSample(line, _device.data(), kind);
            return Reply(VRX_SUCCESS, "%s", line.text().c_str());
        }
        long long wanted = 0;
        if (!parseInteger(word(2), &wanted) || wanted < 0 || wanted > kMaxSamples)
            return Reply(VRX_OUT_OF_RANGE, "%s", kSampleCount);
        // Samples taken out are gone: take none unless the longest reply fits.
        if (!_reply.Fits(kReplyRoom))
            return VRXAsciiReply::NO_ROOM;
        // Tested before discarding, so an empty store answers no data. A count of 0 on a filled
        // store instead throws everything away and succeeds with an empty text.
        if (_device.StoredSamples() == 0)
            return VRX_NO_DATA;
        K27Data sample;
        // Throws samples away until no more than the wanted number remain: with 500 stored and 20
        // wanted, the first 480 taken out are lost. The second condition ends the loop if the
        // store has nothing to give.
        while (_device.StoredSamples() > unsigned(wanted) && _device.TakeStoredSample(&sample)) {
        }
        // Room that must be left before another sample is taken. A line with four currents comes
        // to about 85 characters at its longest, so 100 covers it and its line end; the analog
        // line has fewer columns.
        const size_t lineRoom = kind == SampleLine::AnalogIn ? 90 : 100;
        Lines lines;
        // The room is tested before the sample is taken, since one taken and not printed would be
        // lost. When the room runs out, the remaining samples stay stored for a later fetch.
        while (lines.room() > lineRoom && _device.TakeStoredSample(&sample)) {
            FormatSample(lines, sample, kind);
            // A line end is written only while more samples wait, so a reply that empties the
            // store does not finish with a blank line.
            if (_device.StoredSamples() > 0 && lines.room() >= 2)
                lines.EndLine();
        }
        return Reply(VRX_SUCCESS, "%s", lines.text().c_str());
    }

    // One row of a database through the device's own supply; the answer
    // of the supply.
    VRX_Error ReadRow(VRX_DataTypes type, Row* row)
    {
        DeviceData entry{};
        entry.type = type;
        unsigned size = 0;
        // The loops that call this go on until the code changes, so they count on each read moving
        // the supply on to a further row.
        const VRX_Error code = _device.dataByType(&entry, &size);
        // These two codes come with a row; on any other, *row is left as the caller had it.
        if (code == VRX_SUCCESS || code == VRX_MORE_DATA)
            *row = copyRow(entry.database);
        return code;
    }

    // Gathers rows until a read answers anything but success or the room runs out. The code of
    // that last read is the answer even when rows were gathered before it, and those rows still go
    // into the reply.
    VRX_Error ProfileRows()
    {
        // Tested before the first read, because rows already read could not be put back if the
        // reply then refused them.
        if (!_reply.Fits(kReplyRoom))
            return VRXAsciiReply::NO_ROOM;
        Lines lines;
        VRX_Error code = VRX_SUCCESS;
        for (;;) {
            Row row;
            const VRX_Error read = ReadRow(VRX_RT_DATABASE, &row);
            if (read != VRX_SUCCESS) {
                code = read;
                break;
            }
            // The line uses the first three values, so a shorter row ends the reply with an error
            // instead of being read past its end.
            if (row.values.size() < 3) {
                code = VRX_CORRUPT_MESSAGE;
                break;
            }
            lines.Add("%.4e V,%.4e V,%.4e,%.4e S,%u", floatOf(row.values[0]), floatOf(row.values[1]),
                      floatOf(row.values[2]), secondsOf(row.header.tv_sec, row.header.tv_nsec),
                      unsigned(row.header.timeslice));
            // With a time that is not negative, a line takes at most 13 + 14 + 12 + 13 + 11 = 63
            // characters. These two tests let the loop read another row only if at least 63 are
            // still free after the line end.
            if (lines.room() < 64)
                break;
            lines.EndLine();
            if (lines.room() <= 62)
                break;
        }
        _reply.Format("%s", lines.text().c_str());
        return code;
    }

    // Reads everything the supply holds but prints only the last rows, one when no count is given.
    // A count of 0 therefore just empties the supply.
    VRX_Error ServoRows()
    {
        long long wanted = 1;
        if (word(2) && (!parseInteger(word(2), &wanted) || wanted < 0 || wanted > kMaxSamples))
            return Reply(VRX_OUT_OF_RANGE, "%s", kSampleCount);
        if (!_reply.Fits(kReplyRoom))
            return VRXAsciiReply::NO_ROOM;
        std::deque<Row> kept;
        VRX_Error last = VRX_SUCCESS;
        for (;;) {
            Row row;
            last = ReadRow(VRX_RT_TIMESLICE_DATABASE, &row);
            // More-data means a row with others behind it and success means the final row; any
            // other code brought no row.
            if (last != VRX_SUCCESS && last != VRX_MORE_DATA)
                break;
            if (wanted > 0) {
                // Dropping the front makes a sliding window: with 3 wanted and 5 rows read, rows
                // 3, 4 and 5 remain. The memory used is thus bounded by the count, not by the
                // supply.
                if (kept.size() == size_t(wanted))
                    kept.pop_front();
                kept.push_back(std::move(row));
            }
            if (last != VRX_MORE_DATA)
                break;
        }
        // Once a row is kept, the code that ended the reading no longer matters. With none kept,
        // that code is the answer, so an empty supply is reported as such.
        VRX_Error code = kept.empty() ? last : VRX_SUCCESS;
        Lines lines;
        for (const Row& row : kept) {
            // The line uses values 0 to 10, hence the minimum of eleven.
            if (row.values.size() < 11) {
                code = VRX_CORRUPT_MESSAGE;
                break;
            }
            const uint32_t* v = row.values.data();
            // The first and the ninth to eleventh values are plain signed integers; the seven
            // between are float bit patterns. The order of the columns is the order in the row.
            lines.Add("%d,%.4e V,%.4e V,%.4e V,%.4e,%.4e,%.4e,%.4e,%d,%d,%d,%.4e S,%u", int32_t(v[0]), floatOf(v[1]),
                      floatOf(v[2]), floatOf(v[3]), floatOf(v[4]), floatOf(v[5]), floatOf(v[6]), floatOf(v[7]),
                      int32_t(v[8]), int32_t(v[9]), int32_t(v[10]), secondsOf(row.header.tv_sec, row.header.tv_nsec),
                      unsigned(row.header.timeslice));
            // Another row is begun only if more than 90 characters remain after the line end. Add
            // cuts a line that is longer than the room.
            if (lines.room() < 92)
                break;
            lines.EndLine();
            if (lines.room() <= 90)
                break;
        }
        _reply.Format("%s", lines.text().c_str());
        return code;
    }

    // ---- trigger ----
    VRX_Error Trigger()
    {
        K27VariableConfiguration configuration = _device.variableConfiguration();
        if (is(1, "MODE")) {
            // The numbers here must agree with the positions in the names table of the MODE?
            // query, although the rows are in a different order: INTERNAL is 1 and CUSTOM is 0 in
            // both.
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
            for (const auto& m : modes) {
                if (is(2, m.shortForm, m.longForm)) {
                    configuration.acquisitionMode = m.mode;
                    return Send(configuration);
                }
            }
            return VRX_UNKNOWN_COMMAND;
        }
        if (is(1, "MODE?")) {
            // Indexed by the stored mode. The capitals in CUSTom and INTernal mark the short form
            // that the set word also accepts.
            static const char* const names[] = {"CUSTom",           "INTernal",           "EXTERNAL_START",
                                                "EXTERNAL_START_STOP", "EXTERNAL_START_HOLD", "EXTERNAL_WINDOWED"};
            const int32_t mode = configuration.acquisitionMode;
            // Guards the index: a stored mode outside the table is answered as an invalid
            // configuration.
            if (mode < 0 || mode > 5)
                return Invalid();
            return Reply(VRX_SUCCESS, "%s", names[mode]);
        }
        if (is(1, "SOUR", "SOURCE")) {
            // One of these two is set according to the word: source for a change, queried for a
            // question. Both point into the local copy, so writing through source alters nothing
            // on the device until Send.
            int32_t* source = nullptr;
            const int32_t* queried = nullptr;
            if (is(2, "STAR", "START"))
                source = &configuration.startTriggerSource;
            else if (is(2, "PAU", "PAUSE"))
                source = &configuration.pauseTriggerSource;
            else if (is(2, "STOP"))
                source = &configuration.stopTriggerSource;
            else if (is(2, "STAR?", "START?"))
                queried = &configuration.startTriggerSource;
            else if (is(2, "PAU?", "PAUSE?"))
                queried = &configuration.pauseTriggerSource;
            else if (is(2, "STOP?"))
                queried = &configuration.stopTriggerSource;
            // Queries are answered first, because they need no fourth word. A stored source other
            // than 0 or 1 has no name and counts as an invalid configuration.
            if (queried) {
                if (*queried == 0)
                    return Reply(VRX_SUCCESS, "INTernal");
                if (*queried == 1)
                    return Reply(VRX_SUCCESS, "BNC");
                return Invalid();
            }
            // Reached with source still null when the third word named no trigger; it has to
            // return before the assignments below write through it.
            if (!source)
                return VRX_UNKNOWN_COMMAND;
            if (is(3, "INT", "INTERNAL"))
                *source = 0;
            else if (is(3, "BNC"))
                *source = 1;
            else
                return VRX_UNKNOWN_COMMAND;
            return Send(configuration);
        }
        if (is(1, "POL", "POLARITY")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            long long polarity = 0;
            if (!parseInteger(word(2), &polarity) || (polarity != 0 && polarity != 1))
                return OutOfRange("POLarity must be 0 (rising edge) or 1 (falling edge)");
            configuration.BNCStartGate = int32_t(polarity);
            return Send(configuration);
        }
        if (is(1, "POL?", "POLARITY?"))
            return Reply(VRX_SUCCESS, "%d", configuration.BNCStartGate);
        if (is(1, "BUF", "BUFFER")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            // Above 65535 the configuration's own check answers.
            if (!parseUnsigned32(word(2), &configuration.stopCount))
                return OutOfRange("BUFfer size must be 0-65535.");
            // The size also switches buffering: BUF 100 sets the stop count to 100 and turns it
            // on, BUF 0 turns it off.
            configuration.bufferedAcquisition = configuration.stopCount != 0;
            return Send(configuration);
        }
        if (is(1, "BUF?", "BUFFER?"))
            return Reply(VRX_SUCCESS, "%u", configuration.stopCount);
        if (is(1, "BUR", "BURST")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            if (!parseUnsigned32(word(2), &configuration.burstCount))
                return OutOfRange("BURst count must be 0-65535.");
            return Send(configuration);
        }
        if (is(1, "BUR?", "BURST?"))
            return Reply(VRX_SUCCESS, "%u", configuration.burstCount);
        return VRX_UNKNOWN_COMMAND;
    }

    // ---- output ----
    VRX_Error Output()
    {
        K27Output output = _device.output();
        // Shared by the two words that take a mode of 0 to 3. The lambda captures the copy by
        // reference and sends all of it, so the field passed in must belong to that same copy.
        auto mode = [&](int32_t* field, const char* text) -> VRX_Error {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            long long value = 0;
            if (!parseInteger(word(2), &value) || value < 0 || value > 3)
                return OutOfRange(text);
            *field = int32_t(value);
            return Send(output);
        };
        if (is(1, "FREQ", "FREQUENCY"))
            return mode(&output.frequencyMode, "Frequency mode must be 0-3.");
        if (is(1, "FREQ?", "FREQUENCY?"))
            return Reply(VRX_SUCCESS, "%d", output.frequencyMode);
        if (is(1, "MON", "MONITOR"))
            return mode(&output.analogOutputSource, "Monitor output mode must be 0-3.");
        if (is(1, "MON?", "MONITOR?"))
            return Reply(VRX_SUCCESS, "%d", output.analogOutputSource);
        if (is(1, "HIVO", "HIVOLTAGE"))
            return HighVoltage(output);
        if (is(1, "ANA", "ANALOG")) {
            if (!word(2) || !word(3))
                return VRX_UNKNOWN_COMMAND;
            unsigned channel = 0;
            if (!parseChannel(word(2), &channel))
                return OutOfRange(kChannelRange);
            // The value is written straight into the copy. When parsing fails, the function
            // returns before Send and the copy is discarded.
            if (!parseFloat(word(3), &output.analogOut[channel]))
                return OutOfRange();
            return Send(output);
        }
        if (is(1, "ANA?", "ANALOG?")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            unsigned channel = 0;
            if (!parseChannel(word(2), &channel))
                return OutOfRange(kChannelRange);
            return Reply(VRX_SUCCESS, "%.4e V", double(output.analogOut[channel]));
        }
        return VRX_UNKNOWN_COMMAND;
    }

    // Works on the caller's copy of the output record, so a change of the voltage or the enable
    // bit is sent along with all the other output settings as they stood.
    VRX_Error HighVoltage(K27Output& output)
    {
        const char* kVolts = "HIVOltage must be 1 value in volts";
        if (is(2, "VOL", "VOLTS")) {
            if (!word(3))
                return VRX_UNKNOWN_COMMAND;
            if (!parseFloat(word(3), &output.highVoltage.voltage))
                return OutOfRange(kVolts);
            return Send(output);
        }
        if (is(2, "VOL?", "VOLTS?"))
            return Reply(VRX_SUCCESS, "%.4e V", double(output.highVoltage.voltage));
        if (is(2, "MAX", "MAXVALUE")) {
            if (!word(3))
                return VRX_UNKNOWN_COMMAND;
            // The maximum is not settable here: the number is parsed only to choose between the
            // two refusals, a range error for a malformed one and not-in-mode for a good one.
            float ignored = 0;
            return parseFloat(word(3), &ignored) ? VRX_NOT_IN_MODE : OutOfRange(kVolts);
        }
        if (is(2, "MAX?", "MAXVALUE?"))
            return VRX_NOT_IN_MODE;
        if (is(2, "EN", "ENABLE")) {
            if (!word(3))
                return VRX_UNKNOWN_COMMAND;
            long long enable = 0;
            if (!parseInteger(word(3), &enable) || (enable != 0 && enable != 1))
                return OutOfRange("HIVOltage:ENable must be 0 or 1.");
            // Replaces bit 0 and keeps the other flags: 6 with enable 1 becomes 7, and 7 with
            // enable 0 becomes 6. The test above limits the value to 0 or 1, so the OR cannot
            // reach another bit.
            output.highVoltage.flags = (output.highVoltage.flags & ~1u) | uint32_t(enable);
            return Send(output);
        }
        if (is(2, "EN?", "ENABLE?"))
            return Reply(VRX_SUCCESS, "%d", int(output.highVoltage.flags & 1u));
        if (is(2, "SUP?", "SUPPLY?"))
            return Reply(VRX_SUCCESS, "%d V", _device.hardwareConfiguration().highVoltageMaximum);
        return VRX_UNKNOWN_COMMAND;
    }

    // ---- configuration ----
    VRX_Error Configure()
    {
        K27VariableConfiguration configuration = _device.variableConfiguration();
        if (is(1, "PER", "PERIOD")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            double seconds = 0;
            // The bound keeps the conversion to a 32-bit whole second below defined.
            if (!parseDouble(word(2), &seconds) || std::fabs(seconds) >= double(std::numeric_limits<int32_t>::max()))
                return OutOfRange("PERiod must be a value in seconds");
            const int32_t whole = int32_t(seconds);
            configuration.integrationTime.tv_sec = whole;
            // The fraction becomes nanoseconds, and adding 0.5 makes the truncating cast round to
            // the nearest: 1.5 is stored as 1 s and 500000000 ns.
            configuration.integrationTime.tv_nsec = int32_t((seconds - whole) * 1e9 + 0.5);
            return Send(configuration);
        }
        if (is(1, "PER?", "PERIOD?")) {
            // Float carries about seven digits, enough for the five that are printed.
            const float seconds = float(configuration.integrationTime.tv_sec) +
                                  float(configuration.integrationTime.tv_nsec) * 1e-9f;
            return Reply(VRX_SUCCESS, "%.4e S", double(seconds));
        }
        if (is(1, "RAN", "RANGE")) {
            if (!word(2) || !word(3))
                return VRX_UNKNOWN_COMMAND;
            unsigned channel = 0;
            long long range = 0;
            // A bad channel and a bad range get the same answer, so the text about the range also
            // covers a wrong channel.
            if (!parseChannel(word(2), &channel) || !parseInteger(word(3), &range) || range < 0 || range > 3)
                return OutOfRange("RANge must be 0-3.");
            configuration.range[channel] = int32_t(range);
            return Send(configuration);
        }
        if (is(1, "RAN?", "RANGE?")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            unsigned channel = 0;
            if (!parseChannel(word(2), &channel))
                return OutOfRange(kChannelRange);
            return Reply(VRX_SUCCESS, "%d", configuration.range[channel]);
        }
        // A bare CONF PID without a further word falls through to the unknown command.
        if (is(1, "PID") && word(2))
            return PidSetup();
        return VRX_UNKNOWN_COMMAND;
    }

    VRX_Error PidSetup()
    {
        K27PidSetup setup = _device.pidSetup();
        // A value word after the PID word: a float into the field.
        auto setFloat = [&](float* field, const char* text) -> VRX_Error {
            if (!word(3))
                return VRX_UNKNOWN_COMMAND;
            if (!parseFloat(word(3), field))
                return OutOfRange(text);
            return Send(setup);
        };
        if (is(2, "MOD", "MODE")) {
            if (!word(3))
                return VRX_UNKNOWN_COMMAND;
            int32_t second = 0;
            // The second number is optional, but leaving it out is not neutral: second stays 0 and
            // overwrites value1. MODE 2 5 stores 2 and 5, while MODE 2 stores 2 and 0.
            if (!parseInt32(word(3), &setup.mode) || (word(4) && !parseInt32(word(4), &second)))
                return OutOfRange();
            setup.value1 = second;
            return Send(setup);
        }
        if (is(2, "MOD?", "MODE?")) {
            // The optional number picks which half of the mode is reported: 0 or nothing gives
            // mode, 1 gives value1, and anything else is out of range.
            long long which = 0;
            if (word(3) && !parseInteger(word(3), &which))
                return OutOfRange();
            if (which == 0)
                return Reply(VRX_SUCCESS, "%d", setup.mode);
            if (which == 1)
                return Reply(VRX_SUCCESS, "%d", setup.value1);
            return OutOfRange();
        }
        if (is(2, "RAT", "RATE")) {
            if (!word(3))
                return VRX_UNKNOWN_COMMAND;
            double seconds = 0;
            if (!parseDouble(word(3), &seconds) || seconds < 0.0005 || seconds > 10.0)
                return OutOfRange("Period must be 0.0005-10.0.");
            // The period is stored in microseconds, so the limits above allow 500 to 10000000.
            // Rounding keeps a product that falls just under a whole number from losing a
            // microsecond.
            setup.period = uint32_t(std::llround(seconds * 1e6));
            return Send(setup);
        }
        if (is(2, "RAT?", "RATE?"))
            return Reply(VRX_SUCCESS, "%.4e S", double(setup.period) / 1e6);
        if (is(2, "LIM", "LIMIT")) {
            if (!word(3) || !word(4))
                return VRX_UNKNOWN_COMMAND;
            // Both limits must parse before anything is sent, so a bad second value cannot leave
            // half a change on the device.
            if (!parseFloat(word(3), &setup.dacLowLimit) || !parseFloat(word(4), &setup.dacHighLimit))
                return OutOfRange("Invalid DAC limits.");
            return Send(setup);
        }
        if (is(2, "LIM?", "LIMIT?"))
            return Reply(VRX_SUCCESS, "%.2fV,%.2fV", double(setup.dacLowLimit), double(setup.dacHighLimit));
        if (is(2, "ILOW", "ILOWLIMIT"))
            return setFloat(&setup.currentLowLimit, "Invalid current limit.");
        if (is(2, "ILOW?", "ILOWLIMIT?"))
            return Reply(VRX_SUCCESS, "%.4e", double(setup.currentLowLimit));
        if (is(2, "KP"))
            return setFloat(&setup.kProp, nullptr);
        if (is(2, "KP?"))
            return Reply(VRX_SUCCESS, "%.4e", double(setup.kProp));
        if (is(2, "KI"))
            return setFloat(&setup.kInt, nullptr);
        if (is(2, "KI?"))
            return Reply(VRX_SUCCESS, "%.4e", double(setup.kInt));
        if (is(2, "REF", "REFERENCE"))
            return setFloat(&setup.reference, nullptr);
        if (is(2, "REF?", "REFERENCE?"))
            return Reply(VRX_SUCCESS, "%.4e", double(setup.reference));
        if (is(2, "PROF", "PROFILE"))
            return ProfileMap();
        return VRX_UNKNOWN_COMMAND;
    }

    // Builds the list of points, either as a ramp from LIMIT or from the numbers after MAP, and
    // uploads it. The map consists of 32-bit words, so each float is stored as its bit pattern.
    VRX_Error ProfileMap()
    {
        std::vector<uint32_t> values;
        if (is(3, "LIM", "LIMIT")) {
            if (!word(4) || !word(5) || !word(6))
                return VRX_UNKNOWN_COMMAND;
            float start = 0;
            float stop = 0;
            long long points = 0;
            if (!parseFloat(word(4), &start) || !parseFloat(word(5), &stop) || !parseInteger(word(6), &points) ||
                points < 1 || points > kMaxProfilePoints)
                return OutOfRange("Invalid profile limits.");
            values.reserve(size_t(points));
            // The ramp divides by the number of points, so it begins at start and ends one step
            // short of stop: 0 to 10 in 5 points gives 0, 2, 4, 6 and 8. At least one point is
            // required above, which also rules out a division by zero.
            for (long long i = 0; i < points; ++i)
                values.push_back(bitsOf((stop - start) * (float(i) / float(points)) + start));
        } else if (is(3, "MAP")) {
            // The first four words are the command itself. One bad number, or one beyond the
            // device's limit, refuses the whole list before anything is uploaded.
            for (size_t i = 4; i < _words.size(); ++i) {
                float value = 0;
                if (!parseFloat(word(i), &value) || values.size() >= VRXDeviceNX::MAX_MAP_VALUES)
                    return OutOfRange();
                values.push_back(bitsOf(value));
            }
        } else {
            return VRX_UNKNOWN_COMMAND;
        }
        VRX_Return result;
        // The upload runs only after the error was cleared, judged by both the return value and
        // the code. Otherwise the answer is that of the failed clearing and no map is sent.
        if (_device.ClearError(&result) && result.error == VRX_SUCCESS) {
            // The map only points into the vector, which must stay alive and unchanged until
            // UploadMap returns.
            RTMap map{uint32_t(values.size()), values.empty() ? nullptr : values.data()};
            // Starts from a fresh record, so that nothing left by ClearError shows up in the
            // answer to the upload.
            result = VRX_Return();
            _device.UploadMap(map, &result);
        }
        return Answer(result);
    }

    // ---- calibration ----
    VRX_Error Calibration()
    {
        if (is(1, "GAI?", "GAIN?")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            unsigned c = 0;
            if (!parseChannel(word(2), &c))
                return OutOfRange(kChannelRange);
            const K27Calibrations k = _device.calibrations();
            // Prints gain and offset in pairs, range 0 to range 3, all for the one channel asked
            // for.
            return Reply(VRX_SUCCESS, "%.4e,%.4e,%.4e,%.4e,%.4e,%.4e,%.4e,%.4e", double(k.ranges[0].gain[c]),
                         double(k.ranges[0].offset[c]), double(k.ranges[1].gain[c]), double(k.ranges[1].offset[c]),
                         double(k.ranges[2].gain[c]), double(k.ranges[2].offset[c]), double(k.ranges[3].gain[c]),
                         double(k.ranges[3].offset[c]));
        }
        if (is(1, "COMP", "COMPENSATION")) {
            // Two command words and then a gain and an offset for every channel, which makes ten
            // words with four channels. There is no form that changes a single channel.
            if (_words.size() < 2 + 2 * K27_CHANNELS)
                return VRX_UNKNOWN_COMMAND;
            K27Compensations compensations = _device.compensations();
            // Channel 1 finds its gain in word 4 and its offset in word 5. The copy is sent only
            // after the loop, so one bad number changes nothing.
            for (unsigned c = 0; c < K27_CHANNELS; ++c) {
                if (!parseFloat(word(2 + 2 * c), &compensations.gain[c]))
                    return OutOfRange("Gain must be between -2.0 and 2.0.");
                if (!parseFloat(word(3 + 2 * c), &compensations.offset[c]))
                    return OutOfRange("Offset invalid.");
            }
            // Called without a result record, so the answer is a code alone, with no message for
            // the reply.
            return VRX_Error(_device.SetCompensation(compensations));
        }
        if (is(1, "COMP?", "COMPENSATION?")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            unsigned c = 0;
            if (!parseChannel(word(2), &c))
                return OutOfRange(kChannelRange);
            const K27Compensations compensations = _device.compensations();
            return Reply(VRX_SUCCESS, "%.4e,%.4e", double(compensations.gain[c]), double(compensations.offset[c]));
        }
        if (is(1, "RAN?", "RANGES?")) {
            const K27HardwareConfiguration hardware = _device.hardwareConfiguration();
            return Reply(VRX_SUCCESS, "%.4e,%.4e,%.4e,%.4e", double(hardware.floats1[0]), double(hardware.floats1[1]),
                         double(hardware.floats1[2]), double(hardware.floats1[3]));
        }
        if (is(1, "SOUR", "SOURCE")) {
            // Run does not make this test for the calibration words, and this one changes the
            // variable configuration.
            if (!_device.configurationValid())
                return Invalid();
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            K27VariableConfiguration configuration = _device.variableConfiguration();
            long long channel = 0;
            // A word that is no number is not an error here: like a number outside the channels,
            // it switches the source off in the last branch.
            const bool number = parseInteger(word(2), &channel);
            if (number && channel >= 0 && channel < K27_CHANNELS) {
                configuration.calibrationCurrentChannel = uint32_t(channel);
                // The source follows the range the channel is set to: 0 and 1 select source 1, 2
                // and 3 select source 2. With channel 2 on range 3, the configuration sent holds
                // channel 2 and source 2. Any other range leaves the stored source as it was.
                const int32_t range = configuration.range[channel];
                if (range == 0 || range == 1)
                    configuration.calibrationSource = 1;
                else if (range == 2 || range == 3)
                    configuration.calibrationSource = 2;
            } else if (number && channel == K27_CHANNELS) {
                // Passed on for the configuration's own check to refuse.
                configuration.calibrationCurrentChannel = K27_CHANNELS;
            } else {
                // Off, on the channel it had.
                configuration.calibrationSource = 0;
            }
            return Send(configuration);
        }
        // Reports the channel alone. Switching the source off keeps the channel, so the number
        // does not tell whether the source is on.
        if (is(1, "SOUR?", "SOURCE?"))
            return Reply(VRX_SUCCESS, "%u", _device.variableConfiguration().calibrationCurrentChannel);
        return VRX_UNKNOWN_COMMAND;
    }

    // ---- servo ----
    VRX_Error Servo()
    {
        if (is(1, "SERV", "SERVO")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            K27PidArgs args{};
            // Any 32-bit number is passed on as it stands; the device judges it.
            if (!parseInt32(word(2), &args.enable))
                return OutOfRange();
            VRX_Return result;
            _device.EnablePid(args, &result);
            if (result.error == VRX_SUCCESS) {
                // Rows of the servo before this change are stale.
                Row row;
                // Runs until the code is no longer more-data, so the final row is read out too.
                // After a refused change the rows are left alone, as they still describe the
                // running servo.
                while (ReadRow(VRX_RT_TIMESLICE_DATABASE, &row) == VRX_MORE_DATA) {
                }
            }
            return Answer(result);
        }
        if (is(1, "SERV?", "SERVO?")) {
            Row row;
            const VRX_Error read = ReadRow(VRX_RT_TIMESLICE_DATABASE, &row);
            // Without a usable row the query still succeeds and reports 0. The first value of the
            // row is the number reported.
            const bool have = (read == VRX_SUCCESS || read == VRX_MORE_DATA) && row.values.size() >= 2;
            return Reply(VRX_SUCCESS, "%d", have ? int32_t(row.values[0]) : 0);
        }
        if (is(1, "PROF", "PROFILE")) {
            if (!word(2))
                return VRX_UNKNOWN_COMMAND;
            long long run = 0;
            if (!parseInteger(word(2), &run))
                return OutOfRange();
            // Every number except 0 starts the profile, negative ones included.
            return run ? StartProfile() : StopProfile();
        }
        if (is(1, "PROF?", "PROFILE?")) {
            const int32_t state = _device.state();
            return Reply(VRX_SUCCESS, "%d", state == CONTROLLER_MAP_INITIATED || state == 9 ? 1 : 0);
        }
        return VRX_UNKNOWN_COMMAND;
    }

    // Brings the controller from its present state to a running profile: clear the error, arm and
    // clear again unless already armed, then initiate. From any state but the four accepted ones
    // it is refused before a command is sent.
    VRX_Error StartProfile()
    {
        // Read once, so whether to arm is decided by the state before the first command, even if
        // the steps change it.
        const int32_t state = _device.state();
        if (state != CONTROLLER_MAP_ABORTED && state != 6 && state != CONTROLLER_MAP_ARMED &&
            state != CONTROLLER_MAP_FINISHED)
            return Reply(VRX_NVRAM_RECOVERY, "Profile configuration and map not ready.");
        // The first step runs only because a new record starts out as success.
        VRX_Return result;
        // Each step only after the one before ended with code 0.
        auto step = [&](auto operation) {
            // After a failure the remaining steps do nothing, so the record still holds the code
            // and message of the step that failed, and Answer reports those.
            if (result.error != VRX_SUCCESS)
                return;
            result = VRX_Return();
            operation(&result);
        };
        step([&](VRX_Return* r) { _device.ClearError(r); });
        // An armed map goes straight to the start; the other accepted states have to be armed
        // first.
        if (state != CONTROLLER_MAP_ARMED) {
            step([&](VRX_Return* r) { _device.ArmMap(r); });
            step([&](VRX_Return* r) { _device.ClearError(r); });
        }
        step([&](VRX_Return* r) { _device.InitiateMap(0, 0, r); });
        return Answer(result);
    }

    VRX_Error StopProfile()
    {
        // With no profile initiated there is nothing to abort, so a repeated stop succeeds without
        // sending a command.
        if (_device.state() != CONTROLLER_MAP_INITIATED)
            return VRX_SUCCESS;
        VRX_Return result;
        _device.AbortMap(&result);
        return Answer(result);
    }

    K27& _device;
    const AsciiWords& _words;
    VRXAsciiReply& _reply;
};

} // namespace

VRX_Error K27::ProcessDeviceSpecificAsciiMessage(const AsciiWords& words, VRXAsciiReply& reply)
{
    // Run matches the first word without testing that there is one, so an empty line has to end
    // here.
    if (words.empty())
        return VRX_UNKNOWN_COMMAND;
    // The temporary lives for this one call, within the lifetime of the words and the reply it
    // refers to. Nothing is remembered between command lines except in the device.
    return K27Words(*this, words, reply).Run();
}

} // namespace HwLink
