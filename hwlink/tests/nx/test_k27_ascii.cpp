// The K27's words of the ASCII command language, on a K27 connected to the
// K27 it talks to on loopback: queries, set words (which reach the device
// through the model's checks), the fetch lines at their longest values,
// the database rows, and the PID profile through the map operations.
#include "K27TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "hardware/VRXLoopInMessage9Bit.h"

using namespace HwLink;
using namespace NXTest;
using namespace K27Test;

namespace {

// Put in the length before each call. If it is still there afterwards, no reply was written, which
// the tests must tell apart from an empty reply of length 0.
constexpr unsigned kNoReply = 0xFFFFFFFFu;
// Negated, this is the widest a float prints in the replies: "-3.4028e+38", eleven characters.
constexpr float kMax = std::numeric_limits<float>::max();
// Together with -999999999 nanoseconds this gives the widest timestamp, printed as "-2.1475e+09
// S".
constexpr int32_t kEarliest = std::numeric_limits<int32_t>::min();

// Splits at each CR LF. A break at the very end adds no empty line, so "a\r\nb" and "a\r\nb\r\n"
// both give two lines. Tests that care about the final break have to look at the reply text
// itself.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // Keeps a last line that has no break after it, as in replies that end because the room ran
    // out.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The float's bit pattern as a word, copied with memcpy because a pointer cast would break the
// aliasing rules. 1.5f gives 0x3FC00000. Database rows carry floats this way, and the expected map
// uploads are written with it.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Fills the K27 under test with known records, so that each query has a predictable answer and
// each set word a known starting point. What the device receives through the loopback is read from
// played, while generic operations such as the map calls are read from FakeDeviceSide.
class K27Ascii : public K27Loopback {
protected:
    void SetUp() override
    {
        K27Loopback::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it is
        // checked here before real is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Kept in the fixture as well as in the object, because the set-word test builds its
        // expected records by changing these copies.
        configuration = AcceptedConfiguration();
        real->setVariableConfiguration(configuration);
        // The values differ from field to field so that a query reading the wrong one shows:
        // enable flag 1 at 500 V, monitor source 1, frequency mode 2, and -4.5 V on analog channel
        // 3.
        output = K27Output{{1, 500.0f, 1000.0f, 0.0f}, 1, {0.0f, 1.0f, 2.0f, -4.5f}, 2, 0, 0};
        real->setOutput(output);
        // The period is in microseconds, so 1500 is answered as "1.5000e-03 S". The last value,
        // 0x77, has no word in these tests, but a changed copy must still carry it through, since
        // whole records are compared byte for byte.
        setup = K27PidSetup{-10.0f, 10.0f, 0.5f, 0.01f, 1e-12f, 1e-9f, 3, 250, 1500, 0x77};
        real->setPidSetup(setup);
        K27Calibrations calibrations = ClearedCalibrations();
        // Each range and channel gets its own gain and each range its own offset, so swapped
        // indices show up. Range 2, channel 1 has gain 1 + 0.01 * 9 = 1.09 and offset -3e-12, the
        // third pair in the answer to "CALIB GAI? 1".
        for (unsigned r = 0; r < K27_RANGES; ++r) {
            for (unsigned c = 0; c < K27_CHANNELS; ++c) {
                calibrations.ranges[r].gain[c] = 1.0f + 0.01f * float(r * 4 + c);
                calibrations.ranges[r].offset[c] = -1e-12f * float(r + 1);
            }
        }
        real->setCalibrations(calibrations);
        K27HardwareConfiguration hardware{};
        hardware.highVoltageMaximum = 2000;
        // Only the first and last ranges are set, so the answer to "CALIB RAN?" also shows the
        // order: 2e-9, 0, 0, 2e-3.
        hardware.floats1[0] = 2e-9f;
        hardware.floats1[3] = 2e-3f;
        real->setHardwareConfiguration(hardware);
        K27AuxiliaryReadbacks readbacks{};
        // Differs from the 500 V that was set, so "FETCH HIVO?" must answer with the readback and
        // "OUT HIVO VOL?" with the setting.
        readbacks.float1 = 499.5f;
        real->setAuxiliaryReadbacks(readbacks);
    }

    // The reply, or "<none>" when none was written.
    std::string Ascii(const std::string& line, VRX_Error* code, unsigned capacity = 1024)
    {
        // The line goes in as a writable copy. The terminating zero is added behind it but is not
        // counted in the length passed.
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        // Filled with a visible character, so the check for a terminating zero below cannot pass
        // on a byte that was never written.
        std::vector<char> reply(capacity, '#');
        unsigned length = kNoReply;
        *code = real->ProcessAsciiMessage(text.data(), unsigned(line.size()), reply.data(), capacity, &length);
        if (length == kNoReply)
            return "<none>";
        // The length leaves out the terminator, which needs a byte of its own, so it has to stay
        // below the capacity.
        EXPECT_LT(length, capacity);
        EXPECT_EQ(reply[length], '\0');
        return std::string(reply.data(), length);
    }

    // Map and database configuration of the K27 object, and the samples
    // the device side hands it.
    void ConfigureDatabases(unsigned servoValues, unsigned rowValues)
    {
        // The first count sizes the servo (time slice) rows and the second the profile rows. Both
        // count values after the four header words, so they must match the number of values the
        // test later gives to Sample.
        std::ostringstream document;
        document << "<system><loopcontrollers><loopcontroller type='K27' name='k27' ip='127.0.0.1'/>"
                 << "</loopcontrollers><timeslicedatabase><channels count='" << servoValues
                 << "'/></timeslicedatabase><database><channels count='" << rowValues << "'/></database></system>";
        VRX_Return result;
        ASSERT_TRUE(real->ConfigureXML(document.str().c_str(), CONFIGURE_XML_KEEP_LOOPS, &result)) << result.message;
        ASSERT_EQ(real->timesliceChannelCount(), servoValues);
        ASSERT_EQ(real->rowChannelCount(), rowValues);
    }
    // Builds a row as the device side sends it: seconds, nanoseconds, a third word printed at the
    // end of the reply line, a zero word, then the values. Three values make 7 words, or 28 bytes.
    static std::vector<uint8_t> Sample(int32_t seconds, int32_t nanoseconds, uint32_t third,
                                       const std::vector<uint32_t>& values)
    {
        // The signed times are carried as their 32-bit patterns, so negative seconds and
        // nanoseconds survive the trip.
        std::vector<uint32_t> words = {uint32_t(seconds), uint32_t(nanoseconds), third, 0};
        words.insert(words.end(), values.begin(), values.end());
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    }
    // Profile rows enter here and are read back with "FET PROF?"; servo rows take the time slice
    // path in FeedServo and are read with "FET PID?".
    void FeedRow(const std::vector<uint8_t>& sample)
    {
        VRXLoopInMessage9Bit message(0, sample.data(), uint32_t(sample.size()), nullptr);
        real->ProcessRTDatabase(&message);
    }
    void FeedServo(const std::vector<uint8_t>& sample)
    {
        VRXLoopInMessage9Bit message(0, sample.data(), uint32_t(sample.size()), nullptr);
        real->ProcessRTTimesliceDatabase(&message);
    }

    // The operations seen by the fake device side in order, each with its detail after a space,
    // such as "InitiateMap 0 0". The two operations left out belong to connecting and configuring,
    // so a test can compare the list with just what its command caused.
    std::vector<std::string> GenericCalls()
    {
        std::vector<std::string> calls;
        for (const Call& call : FakeDeviceSide::Calls()) {
            if (call.operation != "AddHostToUpdateList" && call.operation != "ConfigureXML")
                calls.push_back(call.operation + (call.detail.empty() ? "" : " " + call.detail));
        }
        return calls;
    }

    // These three must stay equal to what the object holds: the set-word test takes a copy,
    // changes it and compares it with the bytes sent.
    K27VariableConfiguration configuration;
    K27Output output;
    K27PidSetup setup;
};

} // namespace

// Queries answer from the stored records and send nothing. The table also pins down which code a
// bad line gets: an unknown or incomplete word is VRX_UNKNOWN_COMMAND, while a value that cannot
// be used is VRX_OUT_OF_RANGE, with or without a text.
TEST_F(K27Ascii, QueriesAndRefusals)
{
    struct Case {
        const char* line;
        VRX_Error code;
        std::string reply;
    } const cases[] = {
        {"*RCL", VRX_NOT_SUPPORTED, "<none>"},
        {"FETCH?", VRX_NOT_IN_MODE, "<none>"},
        {"FET", VRX_UNKNOWN_COMMAND, "<none>"},
        {"FETCH HIVO?", VRX_SUCCESS, "4.9950e+02 V"},
        {"FET BOGUS?", VRX_UNKNOWN_COMMAND, "<none>"},
        {"BOGUS 1", VRX_UNKNOWN_COMMAND, "<none>"},
        {"trig mode?", VRX_SUCCESS, "CUSTom"},
        {"TRIG:SOUR:STAR?", VRX_SUCCESS, "INTernal"},
        {"TRIG SOURCE PAUSE?", VRX_SUCCESS, "INTernal"},
        {"TRIG SOUR", VRX_UNKNOWN_COMMAND, "<none>"},
        {"TRIG POL?", VRX_SUCCESS, "0"},
        {"TRIG BUF?", VRX_SUCCESS, "100"},
        {"TRIG BURST?", VRX_SUCCESS, "10"},
        {"TRIG BOGUS", VRX_UNKNOWN_COMMAND, "<none>"},
        {"OUT FREQ?", VRX_SUCCESS, "2"},
        {"OUTPUT MONITOR?", VRX_SUCCESS, "1"},
        {"OUT HIVO VOL?", VRX_SUCCESS, "5.0000e+02 V"},
        {"OUT HIVO EN?", VRX_SUCCESS, "1"},
        {"OUT HIVO SUP?", VRX_SUCCESS, "2000 V"},
        {"OUT HIVO MAX 5", VRX_NOT_IN_MODE, "<none>"},
        {"OUT HIVO MAX five", VRX_OUT_OF_RANGE, "HIVOltage must be 1 value in volts"},
        {"OUT HIVO MAX?", VRX_NOT_IN_MODE, "<none>"},
        {"OUT HIVO BOGUS", VRX_UNKNOWN_COMMAND, "<none>"},
        {"OUT HIVO", VRX_UNKNOWN_COMMAND, "<none>"},
        {"OUT ANA? 3", VRX_SUCCESS, "-4.5000e+00 V"},
        {"OUT ANALOG? 4", VRX_OUT_OF_RANGE, "Channel must be 0-3."},
        {"OUT ANA?", VRX_UNKNOWN_COMMAND, "<none>"},
        {"CONF PER?", VRX_SUCCESS, "1.0000e-04 S"},
        {"CONF RAN? 2", VRX_SUCCESS, "3"},
        {"CONF RANGE? 4", VRX_OUT_OF_RANGE, "Channel must be 0-3."},
        {"CONF BOGUS", VRX_UNKNOWN_COMMAND, "<none>"},
        {"CONF PID", VRX_UNKNOWN_COMMAND, "<none>"},
        {"CONF PID MOD?", VRX_SUCCESS, "3"},
        {"CONF PID MODE? 1", VRX_SUCCESS, "250"},
        {"CONF PID MOD? 2", VRX_OUT_OF_RANGE, "<none>"},
        {"CONF PID MOD? x", VRX_OUT_OF_RANGE, "<none>"},
        {"CONF PID RAT?", VRX_SUCCESS, "1.5000e-03 S"},
        {"CONF PID LIM?", VRX_SUCCESS, "-10.00V,10.00V"},
        {"CONF PID ILOW?", VRX_SUCCESS, "1.0000e-12"},
        {"CONF PID KP?", VRX_SUCCESS, "5.0000e-01"},
        {"CONF PID KI?", VRX_SUCCESS, "1.0000e-02"},
        {"CONF PID REFERENCE?", VRX_SUCCESS, "1.0000e-09"},
        {"CONF PID PROF LIM?", VRX_UNKNOWN_COMMAND, "<none>"},
        {"CONF PID PROF POINTS?", VRX_UNKNOWN_COMMAND, "<none>"},
        {"CONF PID BOGUS", VRX_UNKNOWN_COMMAND, "<none>"},
        {"CALIB GAI? 1", VRX_SUCCESS,
         "1.0100e+00,-1.0000e-12,1.0500e+00,-2.0000e-12,1.0900e+00,-3.0000e-12,1.1300e+00,-4.0000e-12"},
        // Past the records' channels: refused, not read.
        {"CALIB GAIN? 4", VRX_OUT_OF_RANGE, "Channel must be 0-3."},
        {"CALIB GAI? -1", VRX_OUT_OF_RANGE, "Channel must be 0-3."},
        {"CALIB GAI? 4000000000", VRX_OUT_OF_RANGE, "Channel must be 0-3."},
        {"CALIB COMP? 2", VRX_SUCCESS, "1.0000e+00,0.0000e+00"},
        {"CALIB COMPENSATION? 9", VRX_OUT_OF_RANGE, "Channel must be 0-3."},
        {"CALIB COMP?", VRX_UNKNOWN_COMMAND, "<none>"},
        {"CALIB RAN?", VRX_SUCCESS, "2.0000e-09,0.0000e+00,0.0000e+00,2.0000e-03"},
        {"CALIB SOUR?", VRX_SUCCESS, "3"},
        {"CALIB BOGUS", VRX_UNKNOWN_COMMAND, "<none>"},
        {"PID PROF?", VRX_SUCCESS, "0"},
        {"PID SERV?", VRX_SUCCESS, "0"},
        {"PID BOGUS", VRX_UNKNOWN_COMMAND, "<none>"},
        {"PID", VRX_UNKNOWN_COMMAND, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        VRX_Error code = 0;
        // The call has to come before the comparison of the code below, because Ascii fills in the
        // code.
        EXPECT_EQ(Ascii(c.line, &code), c.reply);
        EXPECT_EQ(code, c.code);
    }
    VRX_Error code = 0;
    // Kept out of the table because the status belongs to the running object, so the expected text
    // is made from it at the time of the call.
    EXPECT_EQ(Ascii("FET DIG?", &code), std::to_string(int(real->status())));
    EXPECT_TRUE(played->Take().empty()) << "no query sends anything";
    EXPECT_TRUE(GenericCalls().empty());

    // Words of the configuration need it valid, and values it can name.
    real->setVariableConfiguration(configuration, false);
    // Both queries and set words are refused while the configuration is marked invalid, each with
    // the same text, and that text takes the place of the value.
    for (const char* line : {"TRIG MODE?", "TRIG BUF 5", "CONF PER?", "CONF PID KP?", "CALIB SOUR 1"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Ascii(line, &code), "Current configuration is invalid");
        EXPECT_EQ(code, VRX_REFUSED);
    }
    // A bare group word is still an unknown command when the configuration is invalid.
    EXPECT_EQ(Ascii("TRIG", &code), "<none>");
    EXPECT_EQ(code, VRX_UNKNOWN_COMMAND);
    // The record is stored as valid this time, but the acquisition mode 9 and pause source 5 have
    // no name to answer with. The query is then refused with the same text as for an invalid
    // configuration.
    K27VariableConfiguration odd = configuration;
    odd.acquisitionMode = 9;
    odd.pauseTriggerSource = 5;
    real->setVariableConfiguration(odd);
    EXPECT_EQ(Ascii("TRIG MODE?", &code), "Current configuration is invalid");
    EXPECT_EQ(code, VRX_REFUSED);
    EXPECT_EQ(Ascii("TRIG SOUR PAU?", &code), "Current configuration is invalid");
    EXPECT_EQ(code, VRX_REFUSED);

    // "PID PROF?" answers 0 in the fixture's own state, as the table above shows, and 1 in this
    // state and in state 9 below.
    real->setControllerState(CONTROLLER_MAP_INITIATED);
    EXPECT_EQ(Ascii("PID PROFILE?", &code), "1");
    real->setControllerState(9);
    EXPECT_EQ(Ascii("PID PROF?", &code), "1");
    EXPECT_TRUE(played->Take().empty());
}

// Each accepted word must send exactly one record, equal to the stored one except for the fields
// it names; each refused word must send nothing. The device answers every case with "Applied.", so
// that text in a reply shows that the command reached the device.
TEST_F(K27Ascii, SetWordsSendAChangedCopyThroughTheChecks)
{
    typedef std::function<void(K27VariableConfiguration&)> ConfigurationChange;
    typedef std::function<void(K27Output&)> OutputChange;
    typedef std::function<void(K27PidSetup&)> SetupChange;
    // An accepted case has an operation and exactly one of the four change functions. The loop
    // picks the record to compare by which function is set and takes the last one, compensations,
    // when the other three are null.
    struct Case {
        const char* line;
        VRX_Error code;
        std::string reply;              // "<none>"; "Applied." is the device's answer
        const char* operation;          // what the device gets, or null
        ConfigurationChange configuration;
        OutputChange output;
        SetupChange setup;
        std::function<void(K27Compensations&)> compensations;
    };
    const char* kApplied = "Applied.";
    // These helpers fill in what accepted cases of one record share: success, the device's answer
    // as the reply, and the operation expected to carry the record.
    auto config = [&](const char* line, ConfigurationChange change) {
        return Case{line, VRX_SUCCESS, kApplied, "SetConfiguration", change, nullptr, nullptr, nullptr};
    };
    auto out = [&](const char* line, OutputChange change) {
        return Case{line, VRX_SUCCESS, kApplied, "SetOutput", nullptr, change, nullptr, nullptr};
    };
    auto pid = [&](const char* line, SetupChange change) {
        return Case{line, VRX_SUCCESS, kApplied, "SetPidParameters", nullptr, nullptr, change, nullptr};
    };
    // A null operation marks a case after which played must be empty.
    auto refused = [](const char* line, VRX_Error code, const char* reply) {
        return Case{line, code, reply, nullptr, nullptr, nullptr, nullptr, nullptr};
    };
    const Case cases[] = {
        config("TRIG MODE INT", [](auto& c) { c.acquisitionMode = 1; }),
        config("trig mode external_start_hold",
               [](auto& c) {
                   c.acquisitionMode = 4;
                   c.burstCount = 1; // the model's correction
               }),
        config("TRIG MODE EXTERNAL_WINDOWED", [](auto& c) { c.acquisitionMode = 5; }),
        refused("TRIG MODE SOMETIMES", VRX_UNKNOWN_COMMAND, "<none>"),
        refused("TRIG MODE", VRX_UNKNOWN_COMMAND, "<none>"),
        config("TRIG SOUR STAR BNC", [](auto& c) { c.startTriggerSource = 1; }),
        config("TRIG SOURCE STOP INTERNAL", [](auto& c) { c.stopTriggerSource = 0; }),
        refused("TRIG SOUR PAU OPTICAL", VRX_UNKNOWN_COMMAND, "<none>"),
        config("TRIG POL 1", [](auto& c) { c.BNCStartGate = 1; }),
        refused("TRIG POLARITY 2", VRX_OUT_OF_RANGE, "POLarity must be 0 (rising edge) or 1 (falling edge)"),
        config("TRIG BUF 500",
               [](auto& c) {
                   // The buffer size sets two fields: the count itself, and the buffered flag,
                   // which is on for any size but zero. A later case, 65536, gets past the word's
                   // own number check and is refused with the text about the burst or stop count
                   // instead.
                   c.stopCount = 500;
                   c.bufferedAcquisition = 1;
               }),
        config("TRIG BUFFER 0",
               [](auto& c) {
                   // Size zero switches buffering off, so the flag has to go to 0 together with
                   // the count.
                   c.stopCount = 0;
                   c.bufferedAcquisition = 0;
               }),
        refused("TRIG BUF many", VRX_OUT_OF_RANGE, "BUFfer size must be 0-65535."),
        refused("TRIG BUF -1", VRX_OUT_OF_RANGE, "BUFfer size must be 0-65535."),
        // Beyond 32 bits it does not wrap round to a small size.
        refused("TRIG BUF 4294967296", VRX_OUT_OF_RANGE, "BUFfer size must be 0-65535."),
        refused("TRIG BUF 65536", VRX_OUT_OF_RANGE, "Invalid burst or stop count."),
        config("TRIG BUR 7", [](auto& c) { c.burstCount = 7; }),
        refused("TRIG BURST x", VRX_OUT_OF_RANGE, "BURst count must be 0-65535."),
        out("OUT FREQ 3", [](auto& o) { o.frequencyMode = 3; }),
        refused("OUT FREQ 4", VRX_OUT_OF_RANGE, "Frequency mode must be 0-3."),
        out("OUT MON 0", [](auto& o) { o.analogOutputSource = 0; }),
        refused("OUT MONITOR -1", VRX_OUT_OF_RANGE, "Monitor output mode must be 0-3."),
        out("OUT HIVO VOL 750.5", [](auto& o) { o.highVoltage.voltage = 750.5f; }),
        refused("OUT HIVOLTAGE VOLTS high", VRX_OUT_OF_RANGE, "HIVOltage must be 1 value in volts"),
        out("OUT HIVO EN 0", [](auto& o) { o.highVoltage.flags = 0; }),
        refused("OUT HIVO ENABLE 2", VRX_OUT_OF_RANGE, "HIVOltage:ENable must be 0 or 1."),
        out("OUT ANA 1 -2.25", [](auto& o) { o.analogOut[1] = -2.25f; }),
        refused("OUT ANALOG 4 1", VRX_OUT_OF_RANGE, "Channel must be 0-3."),
        refused("OUT ANA 1 x", VRX_OUT_OF_RANGE, "<none>"),
        config("CONF PER 0.5", [](auto& c) { c.integrationTime = {0, 500000000}; }),
        config("CONF PERIOD 1", [](auto& c) { c.integrationTime = {1, 0}; }),
        config("CONF PER 0.000008", [](auto& c) { c.integrationTime = {0, 8000}; }),
        refused("CONF PER 0.0000041", VRX_OUT_OF_RANGE, "Integration time out of range."),
        refused("CONF PER soon", VRX_OUT_OF_RANGE, "PERiod must be a value in seconds"),
        config("CONF RAN 1 2", [](auto& c) { c.range[1] = 2; }),
        refused("CONF RAN 4 0", VRX_OUT_OF_RANGE, "RANge must be 0-3."),
        refused("CONF RANGE 0 4", VRX_OUT_OF_RANGE, "RANge must be 0-3."),
        pid("CONF PID MOD 6",
            [](auto& s) {
                // Without a second number the mode's value goes to 0 and does not keep the stored
                // 250. The next case gives both numbers, "3 251", and only the value changes
                // because the mode is already 3.
                s.mode = 6;
                s.value1 = 0;
            }),
        pid("CONF PID MODE 3 251", [](auto& s) { s.value1 = 251; }),
        refused("CONF PID MOD x", VRX_OUT_OF_RANGE, "<none>"),
        pid("CONF PID RAT 0.0015", [](auto& s) { s.period = 1500; }),
        pid("CONF PID RAT 0.0005", [](auto& s) { s.period = 500; }),
        pid("CONF PID RATE 10", [](auto& s) { s.period = 10000000; }),
        refused("CONF PID RAT 0.0004", VRX_OUT_OF_RANGE, "Period must be 0.0005-10.0."),
        refused("CONF PID RAT 10.5", VRX_OUT_OF_RANGE, "Period must be 0.0005-10.0."),
        refused("CONF PID RAT nan", VRX_OUT_OF_RANGE, "Period must be 0.0005-10.0."),
        pid("CONF PID LIM -5 5",
            [](auto& s) {
                // The low limit comes first in the line, and both limits go out in a single
                // record.
                s.dacLowLimit = -5.0f;
                s.dacHighLimit = 5.0f;
            }),
        refused("CONF PID LIMIT low 5", VRX_OUT_OF_RANGE, "Invalid DAC limits."),
        pid("CONF PID ILOW 2e-12", [](auto& s) { s.currentLowLimit = 2e-12f; }),
        refused("CONF PID ILOWLIMIT x", VRX_OUT_OF_RANGE, "Invalid current limit."),
        pid("CONF PID KP 0.25", [](auto& s) { s.kProp = 0.25f; }),
        pid("CONF PID KI 0.125", [](auto& s) { s.kInt = 0.125f; }),
        pid("CONF PID REF -1e-9", [](auto& s) { s.reference = -1e-9f; }),
        refused("CONF PID KP x", VRX_OUT_OF_RANGE, "<none>"),
        refused("CONF PID REF 1e39", VRX_OUT_OF_RANGE, "<none>"),
        // The calibration current follows its channel's range.
        config("CALIB SOUR 2",
               [](auto& c) {
                   // Channel 2 is on range 3 in the fixture, as "CONF RAN? 2" answers, and that
                   // range selects source 2. The channel and the source must change together.
                   c.calibrationCurrentChannel = 2;
                   c.calibrationSource = 2;
               }),
        config("CALIB SOURCE 0",
               [](auto& c) {
                   // Channel 0 selects source 1. In the switching-off cases further down, "9" and
                   // "off", only the source is cleared and the channel stays as stored; the number
                   // 4, in contrast, is refused.
                   c.calibrationCurrentChannel = 0;
                   c.calibrationSource = 1;
               }),
        refused("CALIB SOUR 4", VRX_OUT_OF_RANGE, "Invalid calibration current channel."),
        config("CALIB SOUR 9", [](auto& c) { c.calibrationSource = 0; }),
        config("CALIB SOUR off", [](auto& c) { c.calibrationSource = 0; }),
        Case{"CALIB COMP 1 0 0.5 1e-9 -2 0 2 -1e-9", VRX_SUCCESS, "<none>", "SetCompensation", nullptr, nullptr,
             nullptr,
             [](auto& k) {
                 // The eight numbers are gain and offset pairs for channels 0 to 3. Channel 0 gets
                 // 1 and 0 and channel 2 offset 0, which are already stored, so those are not
                 // listed. The gains -2 and 2 are the limits themselves and are accepted. The
                 // device's "Applied." is not passed on for this word.
                 k.gain[1] = 0.5f;
                 k.offset[1] = 1e-9f;
                 k.gain[2] = -2.0f;
                 k.gain[3] = 2.0f;
                 k.offset[3] = -1e-9f;
             }},
        refused("CALIB COMP x 0 1 0 1 0 1 0", VRX_OUT_OF_RANGE, "Gain must be between -2.0 and 2.0."),
        refused("CALIB COMP 1 0 1 y 1 0 1 0", VRX_OUT_OF_RANGE, "Offset invalid."),
        refused("CALIB COMP 1 0 1 0", VRX_UNKNOWN_COMMAND, "<none>"),
        // The direct form: the check's code, no text.
        refused("CALIB COMPENSATION 3 0 1 0 1 0 1 0", VRX_GAIN_OUT_OF_RANGE, "<none>"),
    };
    // Set once, this answer serves every case in the loop.
    played->Answer(VRX_SUCCESS, kApplied);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        VRX_Error code = 0;
        EXPECT_EQ(Ascii(c.line, &code), c.reply);
        EXPECT_EQ(code, c.code);
        // Taking the records also empties the list, so each case sees only what its own line sent.
        const std::vector<Received> received = played->Take();
        if (!c.operation) {
            // A refusal has to happen before anything goes out, not after the device has seen the
            // record.
            EXPECT_TRUE(received.empty()) << "nothing is sent";
            continue;
        }
        // Stops the test here if nothing arrived, since the lines below read the first entry.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].operation, c.operation);
        // A copy of the stored record with the named fields changed.
        if (c.configuration) {
            // Starts from the fixture's record for every case, not from the previous case's
            // result: an accepted set word leaves the stored configuration as it was, so changes
            // do not add up from line to line.
            K27VariableConfiguration expected = configuration;
            c.configuration(expected);
            EXPECT_EQ(received[0].bytes, BytesOf(expected));
        } else if (c.output) {
            K27Output expected = output;
            c.output(expected);
            EXPECT_EQ(received[0].bytes, BytesOf(expected));
        } else if (c.setup) {
            K27PidSetup expected = setup;
            c.setup(expected);
            EXPECT_EQ(received[0].bytes, BytesOf(expected));
        } else {
            // The fixture keeps no copy of the compensations, so the starting record comes from
            // the object.
            K27Compensations expected = real->compensations();
            c.compensations(expected);
            EXPECT_EQ(received[0].bytes, BytesOf(expected));
        }
    }

    // The servo: enabled with the value alone, and the device's refusal as
    // the reply.
    played->Answer(VRX_NOT_IN_MODE, "Servo busy.");
    VRX_Error code = 0;
    EXPECT_EQ(Ascii("PID SERVO 1", &code), "Servo busy.");
    EXPECT_EQ(code, VRX_NOT_IN_MODE);
    std::vector<Received> received = played->Take();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].operation, "EnablePid");
    // Only the enable value is taken from the line; the other arguments go out as zero.
    EXPECT_EQ(received[0].bytes, BytesOf(K27PidArgs{1, 0, 0.0f, 0.0f, 0}));
    // The servo word takes a number. "on" is refused without a text and without reaching the
    // device.
    EXPECT_EQ(Ascii("PID SERV on", &code), "<none>");
    EXPECT_EQ(code, VRX_OUT_OF_RANGE);
    EXPECT_TRUE(played->Take().empty());
}

// Follows samples from the ring to reply lines. The order matters throughout: a fetch with a count
// empties the ring of older samples, or leaves the ones that did not fit, and each part starts
// from what the part before left behind.
TEST_F(K27Ascii, FetchLinesOfSamples)
{
    K27Data sample{};
    sample.timestamp = {5, 500000000};
    // Bit 18 must not show in the reply, which ends in 7.
    sample.status = 7 | (1u << 18);
    // Counted in units of 4 microseconds: 250 * 4 = 1000 microseconds, printed as "1.0000e-03 S".
    sample.duration = 250;
    // The currents and channels arrays hold different values because "FET CUR?" prints the first
    // and "FET SEN?" the second.
    sample.currents[0] = 1e-6f;
    sample.channels[0] = 1e-9f;
    sample.channels[1] = -2e-9f;
    sample.channels[3] = 3.5f;
    sample.analogIn[0] = 1.25f;
    sample.analogIn[1] = -10.0f;
    real->setData(sample);
    // The longest each value can be written.
    K27Data longest{};
    longest.timestamp = {kEarliest, -999999999};
    longest.status = 0xFF;
    // The product wraps to 4294967292 microseconds, which prints as "4.2950e+03 S".
    longest.duration = 0xFFFFFFFF; // times 4 modulo 2^32
    for (unsigned i = 0; i < 4; ++i)
        longest.currents[i] = longest.channels[i] = -kMax;
    longest.analogIn[0] = longest.analogIn[1] = -kMax;
    const std::string longestSensor =
        "4.2950e+03 S,-3.4028e+38 A,-3.4028e+38 A,-3.4028e+38 A,-3.4028e+38 A,-2.1475e+09 S,255";
    const std::string longestAnalog = "4.2950e+03 S,-3.4028e+38 V,-3.4028e+38 V,-2.1475e+09 S,255";

    struct Case {
        const char* line;
        std::string reply;
    } const current[] = {
        {"FET SEN?", "1.0000e-03 S,1.0000e-09 A,-2.0000e-09 A,0.0000e+00 A,3.5000e+00 A,5.5000e+00 S,7"},
        {"FETCH CURRENTS?", "1.0000e-03 S,1.0000e-06 A,0.0000e+00 A,0.0000e+00 A,0.0000e+00 A,5.5000e+00 S,7"},
        {"FET ANALOGIN?", "1.0000e-03 S,1.2500e+00 V,-1.0000e+01 V,5.5000e+00 S,7"},
    };
    VRX_Error code = 0;
    for (const Case& c : current) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Ascii(c.line, &code), c.reply);
        EXPECT_EQ(code, VRX_SUCCESS);
    }
    // Without a count the fetch shows the current data, so setting it is enough and no ring is
    // needed.
    real->setData(longest);
    EXPECT_EQ(Ascii("FET SEN?", &code), longestSensor);
    EXPECT_EQ(Ascii("FET ANA?", &code), longestAnalog);

    // Stored samples.
    EXPECT_EQ(Ascii("FET SEN? 3", &code), "<none>");
    EXPECT_EQ(code, VRX_NO_DATA) << "no ring";
    // Holds 64 samples, more than the 30 that the loops below push at a time.
    ASSERT_TRUE(real->CreateSampleRing(64));
    EXPECT_EQ(Ascii("FET SEN? 3", &code), "<none>");
    EXPECT_EQ(code, VRX_NO_DATA) << "an empty ring";
    for (const char* bad : {"FET SEN? 65536", "FET CUR? -1", "FET ANA? some"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Ascii(bad, &code), "Number of samples must be 0-65535");
        EXPECT_EQ(code, VRX_OUT_OF_RANGE);
    }
    // The stamps run from 1.5 to 5.5 seconds, so the time in a line tells which sample it came
    // from.
    for (int32_t s = 1; s <= 5; ++s) {
        K27Data stored = sample;
        stored.timestamp.tv_sec = s;
        real->PushSample(stored);
    }
    // The newest three, oldest first.
    std::vector<std::string> lines = Lines(Ascii("FET CUR? 3", &code));
    EXPECT_EQ(code, VRX_SUCCESS);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1.0000e-03 S,1.0000e-06 A,0.0000e+00 A,0.0000e+00 A,0.0000e+00 A,3.5000e+00 S,7");
    EXPECT_EQ(lines[2], "1.0000e-03 S,1.0000e-06 A,0.0000e+00 A,0.0000e+00 A,0.0000e+00 A,5.5000e+00 S,7");
    // Asking for three of five also removes the two older ones.
    EXPECT_EQ(real->StoredSamples(), 0u);
    real->PushSample(sample);
    EXPECT_EQ(Ascii("FET SEN? 0", &code), "");
    EXPECT_EQ(code, VRX_SUCCESS);
    EXPECT_EQ(real->StoredSamples(), 0u) << "zero samples asked: the ring is emptied";

    // At their longest, as many lines as the room holds; the rest wait.
    struct Bulk {
        const char* line;
        const std::string& text;
        size_t lines;
    } const bulk[] = {{"FET SEN? 65535", longestSensor, 11}, {"FET ANA? 30", longestAnalog, 16}};
    for (const Bulk& b : bulk) {
        SCOPED_TRACE(b.line);
        for (int i = 0; i < 30; ++i)
            real->PushSample(longest);
        const std::string reply = Ascii(b.line, &code);
        EXPECT_EQ(code, VRX_SUCCESS);
        EXPECT_LE(reply.size(), 1020u);
        lines = Lines(reply);
        ASSERT_EQ(lines.size(), b.lines);
        for (const std::string& line : lines)
            EXPECT_EQ(line, b.text);
        EXPECT_EQ(reply.size(), b.lines * (b.text.size() + 2)) << "a line break follows while samples wait";
        EXPECT_EQ(real->StoredSamples(), 30u - b.lines);
        Ascii("FET SEN? 0", &code);
    }

    // Where the room ends: no further line once 100 bytes (analog-input
    // lines 90) or fewer are left.
    K27Data narrow{};
    // Chosen for its length. With a two-digit status and no negative values, the sensor line is 80
    // characters.
    narrow.timestamp = {5, 500000000};
    narrow.status = 10;
    narrow.duration = 250;
    narrow.analogIn[0] = 1.25f;
    narrow.analogIn[1] = 1.0f;
    K27Data wider = narrow;
    wider.channels[0] = wider.channels[1] = wider.channels[2] = -1.0f;
    K27Data shortAnalog = narrow;
    // A one-digit status brings the analog line to 53 characters, or 55 with its break.
    shortAnalog.status = 7;
    struct Room {
        const char* line;
        std::vector<K27Data> cycle;
        std::vector<size_t> lengths;
        size_t lines;
        // Bytes left when the reply stops. Sensor: 5 * 167 + 85 = 920, leaving exactly 100.
        // Analog: 5 * (55 + 60 + 60) + 55 = 930, leaving exactly 90. A limit one byte lower would
        // let another line through.
        size_t roomLeft;
    } const rooms[] = {{"FET SEN? 100", {wider, narrow}, {83, 80}, 11, 100},
                       {"FET ANA? 100", {shortAnalog, longest, longest}, {53, 58, 58}, 16, 90}};
    for (const Room& r : rooms) {
        SCOPED_TRACE(r.line);
        for (int i = 0; i < 30; ++i)
            real->PushSample(r.cycle[i % r.cycle.size()]);
        const std::string reply = Ascii(r.line, &code);
        lines = Lines(reply);
        ASSERT_EQ(lines.size(), r.lines);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), r.lengths[i % r.lengths.size()]) << i;
        EXPECT_EQ(reply.size(), 1020u - r.roomLeft) << "the room left is the limit itself";
        Ascii("FET SEN? 0", &code);
    }

    // A buffer too small for the longest reply takes no sample.
    real->PushSample(sample);
    // Refused before the ring is touched, so the sample is still there for a later call with a
    // larger buffer.
    EXPECT_EQ(Ascii("FET SEN? 10", &code, 512), "<none>");
    EXPECT_EQ(code, VRXAsciiReply::NO_ROOM);
    EXPECT_EQ(real->StoredSamples(), 1u);
}

// Covers the two row databases. Profile rows can be read again and again while the map is not
// running, whereas servo rows are used up when read, so the two halves expect different things of
// the rows after a fetch.
TEST_F(K27Ascii, FetchProfileAndServoRows)
{
    VRX_Error code = 0;
    // With no database set up yet, both fetches write an empty reply together with VRX_NO_DATA.
    EXPECT_EQ(Ascii("FET PROF?", &code), "");
    EXPECT_EQ(code, VRX_NO_DATA);
    EXPECT_EQ(Ascii("FET PID?", &code), "");
    EXPECT_EQ(code, VRX_NO_DATA);

    // Eleven servo values and three profile values are what one full line of each kind prints.
    ConfigureDatabases(11, 3);
    real->SizeRowDatabase(2);
    FeedRow(Sample(3, 250000000, 42, {Bits(1.5f), Bits(-2.5f), Bits(0.125f)}));
    // The longest a row's line can be (a negative third word is no row).
    FeedRow(Sample(kEarliest, -999999999, 0x7FFFFFFF, {Bits(-kMax), Bits(-kMax), Bits(-kMax)}));
    // Both rows must be in before the fetch, or the alternating pattern below would not hold.
    ASSERT_EQ(real->rowsFilled(), 2u);
    const std::string row1 = "1.5000e+00 V,-2.5000e+00 V,1.2500e-01,3.2500e+00 S,42";
    const std::string row2 = "-3.4028e+38 V,-3.4028e+38 V,-3.4028e+38,-2.1475e+09 S,2147483647";

    // The rows in turn, over again while the map is not running, until the
    // room runs out.
    std::string reply = Ascii("FET PROFILE?", &code);
    EXPECT_EQ(code, VRX_SUCCESS);
    std::vector<std::string> lines = Lines(reply);
    // The rows' lines are 53 and 64 characters, so a pair takes 121 bytes with breaks. Eight pairs
    // without the last break make 966 bytes and leave 54, which is too little to go on.
    ASSERT_EQ(lines.size(), 16u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], i % 2 ? row2 : row1) << i;
    EXPECT_LE(reply.size(), 1020u);
    EXPECT_NE(reply.substr(reply.size() - 2), "\r\n");

    // While it runs, each row once.
    real->SizeRowDatabase(2);
    FeedRow(Sample(3, 250000000, 42, {Bits(1.5f), Bits(-2.5f), Bits(0.125f)}));
    FeedRow(Sample(kEarliest, -999999999, 0x7FFFFFFF, {Bits(-kMax), Bits(-kMax), Bits(-kMax)}));
    real->setControllerState(CONTROLLER_MAP_INITIATED);
    EXPECT_EQ(Ascii("FET PROF?", &code), row1 + "\r\n" + row2 + "\r\n");
    // The reply holds both rows and still comes with VRX_NO_DATA, because the rows ran out before
    // the room did.
    EXPECT_EQ(code, VRX_NO_DATA);
    // Leaves the running state, so that the fetches below repeat the rows and can fill the room.
    real->setControllerState(CONTROLLER_CONFIGURED);

    // Where the room ends: a line that leaves less than 64 bytes ends the
    // reply; after its line break, 62 bytes or fewer end it.
    struct Room {
        // A line is 51 characters plus the digits of this word. With 42 and 42000, 8 pairs of 113
        // bytes and a line of 53 make 957, leaving 63, so no break follows. With 4 and 420000 the
        // last line is 52, leaving 64; its break is written, and the 62 left then end the reply.
        uint32_t first, second; // third header words of the two rows: their lines' lengths
        size_t lines;
        bool trailingBreak;
    } const rooms[] = {{42, 42000, 17, false}, {4, 420000, 17, true}};
    for (const Room& r : rooms) {
        SCOPED_TRACE(r.second);
        real->SizeRowDatabase(2);
        FeedRow(Sample(3, 250000000, r.first, {Bits(1.5f), Bits(-2.5f), Bits(0.125f)}));
        FeedRow(Sample(3, 250000000, r.second, {Bits(1.5f), Bits(-2.5f), Bits(0.125f)}));
        reply = Ascii("FET PROF?", &code);
        EXPECT_EQ(code, VRX_SUCCESS);
        EXPECT_EQ(Lines(reply).size(), r.lines);
        EXPECT_EQ(reply.substr(reply.size() - 2) == "\r\n", r.trailingBreak);
        EXPECT_EQ(reply.size(), r.trailingBreak ? 1020u - 62 : 1020u - 63);
    }

    // Servo rows: the newest n, oldest first.
    auto servo = [](int32_t first, float volts, uint32_t third) {
        std::vector<uint32_t> v = {uint32_t(first), Bits(volts), Bits(-volts), Bits(volts * 2), Bits(0.5f),
                                   Bits(0.25f), Bits(-0.125f), Bits(1e-9f), 1, uint32_t(-2), 3};
        return Sample(7, 500000000, third, v);
    };
    for (int i = 1; i <= 3; ++i)
        FeedServo(servo(i, float(i), uint32_t(100 + i)));
    ASSERT_EQ(real->timeslicePending(), 3u);
    // Puts the integer in front of ".0000e+00", so it is right only while i and 2 * i have one
    // digit, that is for i from 1 to 4.
    const auto servoLine = [](int i) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "%d,%d.0000e+00 V,-%d.0000e+00 V,%d.0000e+00 V,5.0000e-01,2.5000e-01,-1.2500e-01,"
                      "1.0000e-09,1,-2,3,7.5000e+00 S,%d",
                      i, i, i, 2 * i, 100 + i);
        return std::string(line);
    };
    EXPECT_EQ(Ascii("FET PID? 2", &code), servoLine(2) + "\r\n" + servoLine(3) + "\r\n");
    EXPECT_EQ(code, VRX_SUCCESS);
    EXPECT_EQ(real->timeslicePending(), 0u) << "the older rows are read and dropped";
    // Without a count, the one waiting row is answered.
    FeedServo(servo(4, 4.0f, 104));
    EXPECT_EQ(Ascii("FET PID?", &code), servoLine(4) + "\r\n");
    for (const char* bad : {"FET PID? 65536", "FET PID? x"}) {
        EXPECT_EQ(Ascii(bad, &code), "Number of samples must be 0-65535");
        EXPECT_EQ(code, VRX_OUT_OF_RANGE);
    }

    // At their longest: six lines fill the room.
    std::vector<uint32_t> widest(11, 0x80000000u);
    for (unsigned i = 1; i <= 7; ++i)
        widest[i] = Bits(-kMax);
    // The servo line prints the third word unsigned, so all bits set gives 4294967295 and the row
    // still counts, unlike in the profile database.
    for (int i = 0; i < 10; ++i)
        FeedServo(Sample(kEarliest, -999999999, 0xFFFFFFFFu, widest));
    const std::string widestLine = "-2147483648,-3.4028e+38 V,-3.4028e+38 V,-3.4028e+38 V,-3.4028e+38,"
                                   "-3.4028e+38,-3.4028e+38,-3.4028e+38,-2147483648,-2147483648,-2147483648,"
                                   "-2.1475e+09 S,4294967295";
    reply = Ascii("FET PID? 65535", &code);
    EXPECT_EQ(code, VRX_SUCCESS);
    lines = Lines(reply);
    // A line is 162 characters. Five with their breaks take 820 bytes, and the sixth brings the
    // reply to 982, leaving 38, so it ends without a break.
    ASSERT_EQ(lines.size(), 6u);
    for (const std::string& line : lines)
        EXPECT_EQ(line, widestLine);
    EXPECT_EQ(reply.size(), 6 * widestLine.size() + 5 * 2);

    // Where the room ends: a line that leaves less than 92 bytes ends the
    // reply; after its line break, 90 bytes or fewer end it.
    struct ServoRoom {
        // Seven lines of 131 and six breaks make 929 bytes and leave 91, so the reply ends without
        // a break. Six lines of 153 and five breaks make 928 and leave 92, so a last break is
        // still written and leaves 90.
        size_t length;
        size_t lines;
        bool trailingBreak;
    } const servoRooms[] = {{131, 7, false}, {153, 6, true}};
    for (const ServoRoom& r : servoRooms) {
        SCOPED_TRACE(r.length);
        std::vector<uint32_t> values = widest;
        // One digit in place of ten shortens the widest line from 162 to 153 characters.
        uint32_t third = 1;
        if (r.length == 131) {
            // Two zeros in place of eleven-character integers save 20 characters, and two voltages
            // without a minus sign save 2 more: 153 - 22 = 131.
            values[8] = values[9] = 0;
            values[1] = values[2] = Bits(kMax);
        }
        for (int i = 0; i < 10; ++i)
            FeedServo(Sample(kEarliest, -999999999, third, values));
        reply = Ascii("FET PID? 10", &code);
        EXPECT_EQ(code, VRX_SUCCESS);
        lines = Lines(reply);
        ASSERT_EQ(lines.size(), r.lines);
        EXPECT_EQ(lines[0].size(), r.length);
        EXPECT_EQ(reply.substr(reply.size() - 2) == "\r\n", r.trailingBreak);
        EXPECT_EQ(reply.size(), r.trailingBreak ? 1020u - 90 : 1020u - 91);
    }

    // The servo's state, and its rows dropped when it is switched.
    FeedServo(servo(1, 1.0f, 1));
    FeedServo(servo(0, 1.0f, 2));
    EXPECT_EQ(Ascii("PID SERV?", &code), "1");
    played->Answer(VRX_SUCCESS, "");
    EXPECT_EQ(Ascii("PID SERV 0", &code), "<none>");
    EXPECT_EQ(code, VRX_SUCCESS);
    EXPECT_EQ(real->timeslicePending(), 0u);
    EXPECT_EQ(Ascii("PID SERV?", &code), "0");
}

// Rows of 10 and 2 values are one short of the 11 and 3 that a line prints. The fetch must report
// the row as corrupt with an empty reply and not print part of a line.
TEST_F(K27Ascii, RowsTooShortEndTheReply)
{
    ConfigureDatabases(10, 2);
    real->SizeRowDatabase(1);
    FeedRow(Sample(1, 0, 1, {Bits(1.0f), Bits(2.0f)}));
    FeedServo(Sample(1, 0, 1, std::vector<uint32_t>(10, 1)));
    VRX_Error code = 0;
    EXPECT_EQ(Ascii("FET PROF?", &code), "");
    EXPECT_EQ(code, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(Ascii("FET PID?", &code), "");
    EXPECT_EQ(code, VRX_CORRUPT_MESSAGE);
}

// Both forms end in the same two operations, ClearError and then UploadMap with the points. The
// limits form works the points out from a low value, a high value and a count, while the values
// form sends them as given.
TEST_F(K27Ascii, TheProfileMapFromLimitsOrValues)
{
    // The expected detail text: each float's bit pattern as a decimal number followed by a space,
    // so 0.25f appears as "1048576000 ". Comparing bits leaves no room for rounding.
    auto upload = [](std::initializer_list<float> values) {
        std::string detail = "UploadMap ";
        for (float v : values)
            detail += std::to_string(Bits(v)) + " ";
        return detail;
    };
    VRX_Error code = 0;
    EXPECT_EQ(Ascii("CONF PID PROF LIM 0 1 4", &code), "<none>");
    EXPECT_EQ(code, VRX_SUCCESS);
    // The step is (1 - 0) / 4 = 0.25 starting from the low limit, so four points end at 0.75 and
    // the high limit itself is not reached.
    EXPECT_EQ(GenericCalls(), (std::vector<std::string>{"ClearError", upload({0.0f, 0.25f, 0.5f, 0.75f})}));
    EXPECT_EQ(real->state(), CONTROLLER_MAP_ABORTED) << "an uploaded map";
    FakeDeviceSide::Reset();

    EXPECT_EQ(Ascii("CONF PID PROFILE MAP 1 -2 3.5", &code), "<none>");
    EXPECT_EQ(GenericCalls(), (std::vector<std::string>{"ClearError", upload({1.0f, -2.0f, 3.5f})}));
    FakeDeviceSide::Reset();

    // The count must be from 1 to 200000. A missing count makes the line an unknown command, while
    // a value that is no number is out of range.
    struct Refused {
        const char* line;
        VRX_Error code;
        const char* reply;
    } const refused[] = {
        {"CONF PID PROF LIM 0 1 0", VRX_OUT_OF_RANGE, "Invalid profile limits."},
        {"CONF PID PROF LIM 0 1 200001", VRX_OUT_OF_RANGE, "Invalid profile limits."},
        {"CONF PID PROF LIM 0 1 -4", VRX_OUT_OF_RANGE, "Invalid profile limits."},
        {"CONF PID PROF LIMIT zero 1 4", VRX_OUT_OF_RANGE, "Invalid profile limits."},
        {"CONF PID PROF LIM 0 1", VRX_UNKNOWN_COMMAND, "<none>"},
        {"CONF PID PROF MAP 1 x", VRX_OUT_OF_RANGE, "<none>"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(Ascii(r.line, &code), r.reply);
        EXPECT_EQ(code, r.code);
    }
    // A refused line must not even send ClearError, since the values are checked before the first
    // operation.
    EXPECT_TRUE(GenericCalls().empty());

    // The largest profile goes out whole.
    EXPECT_EQ(Ascii("CONF PID PROF LIM -1 1 200000", &code), "<none>");
    EXPECT_EQ(code, VRX_SUCCESS);
    const std::vector<Call> calls = FakeDeviceSide::Calls();
    ASSERT_EQ(calls.back().operation, "UploadMap");
    // Each value is followed by one space, so counting the spaces counts the points.
    EXPECT_EQ(std::count(calls.back().detail.begin(), calls.back().detail.end(), ' '), 200000);
    FakeDeviceSide::Reset();

    // A refused ClearError uploads nothing; its answer is the reply.
    Script script;
    script.code = VRX_XML_REJECTED;
    script.text = "Not cleared.";
    FakeDeviceSide::SetScript(script);
    EXPECT_EQ(Ascii("CONF PID PROF LIM 0 1 4", &code), "Not cleared.");
    EXPECT_EQ(code, VRX_XML_REJECTED);
    EXPECT_EQ(GenericCalls(), (std::vector<std::string>{"ClearError"}));
}

// A start goes through ArmMap and InitiateMap, each with a ClearError before it, and skips the
// arming when the map is already armed. A stop sends AbortMap only while the map is running.
TEST_F(K27Ascii, TheProfileStartsAndStopsThroughTheMapStates)
{
    struct Case {
        // The state set before the line, which decides the operations; after is the state expected
        // once they are done. Any number but zero starts, as the cases with 2 and -1 show, and a
        // word in place of the number changes nothing.
        int32_t state;
        const char* line;
        VRX_Error code;
        const char* reply;
        std::vector<std::string> calls;
        int32_t after;
    } const cases[] = {
        {CONTROLLER_STARTED, "PID PROF 1", VRX_NVRAM_RECOVERY, "Profile configuration and map not ready.", {},
         CONTROLLER_STARTED},
        {CONTROLLER_MAP_INITIATED, "PID PROF 1", VRX_NVRAM_RECOVERY, "Profile configuration and map not ready.", {},
         CONTROLLER_MAP_INITIATED},
        {CONTROLLER_MAP_ABORTED, "PID PROF 1", VRX_SUCCESS, "<none>",
         {"ClearError", "ArmMap", "ClearError", "InitiateMap 0 0"}, CONTROLLER_MAP_INITIATED},
        {6, "PID PROFILE 2", VRX_SUCCESS, "<none>", {"ClearError", "ArmMap", "ClearError", "InitiateMap 0 0"},
         CONTROLLER_MAP_INITIATED},
        {CONTROLLER_MAP_FINISHED, "PID PROF -1", VRX_SUCCESS, "<none>",
         {"ClearError", "ArmMap", "ClearError", "InitiateMap 0 0"}, CONTROLLER_MAP_INITIATED},
        {CONTROLLER_MAP_ARMED, "PID PROF 1", VRX_SUCCESS, "<none>", {"ClearError", "InitiateMap 0 0"},
         CONTROLLER_MAP_INITIATED},
        {CONTROLLER_MAP_INITIATED, "PID PROF 0", VRX_SUCCESS, "<none>", {"AbortMap"}, CONTROLLER_MAP_ABORTED},
        {CONTROLLER_MAP_ARMED, "PID PROF 0", VRX_SUCCESS, "<none>", {}, CONTROLLER_MAP_ARMED},
        {CONTROLLER_MAP_ABORTED, "PID PROF start", VRX_OUT_OF_RANGE, "<none>", {}, CONTROLLER_MAP_ABORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " in state " + std::to_string(c.state));
        // Clears the calls of the case before, so that each list holds only its own operations.
        FakeDeviceSide::Reset();
        real->setControllerState(c.state);
        VRX_Error code = 0;
        EXPECT_EQ(Ascii(c.line, &code), c.reply);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(GenericCalls(), c.calls);
        EXPECT_EQ(real->state(), c.after);
    }

    // A step that fails ends the start with its answer.
    FakeDeviceSide::Reset();
    Script script;
    script.code = VRX_NVRAM_RECOVERY;
    script.text = "Cannot arm.";
    FakeDeviceSide::SetScript(script);
    real->setControllerState(CONTROLLER_MAP_ABORTED);
    VRX_Error code = 0;
    EXPECT_EQ(Ascii("PID PROF 1", &code), "Cannot arm.");
    EXPECT_EQ(code, VRX_NVRAM_RECOVERY);
    // The first ClearError already fails, so neither ArmMap nor InitiateMap is tried.
    EXPECT_EQ(GenericCalls(), (std::vector<std::string>{"ClearError"}));
}
