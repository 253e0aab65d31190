// The T73's words of the ASCII command language, as command lines through
// the device's interpreter: the queries and their replies, the set words
// and what they send (through the set-up's checks), their refusals, and
// fetching stored samples at their longest lines.
#include "T73TestSupport.h"

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace HwLink;
using namespace T73Test;

namespace {

constexpr const char* kUntouched = "untouched";
constexpr unsigned kUntouchedLength = 12345;

struct Answer {
    VRX_Error code;
    std::string reply; // kUntouched when nothing was written
    unsigned length;
};

// The stored set-up the words start from; it passes the checks unchanged.
T73VariableConfiguration Stored()
{
    T73VariableConfiguration c = ValidConfiguration();
    c.lowLimit[1] = -0.1f;
    c.highLimit[1] = -1.0f;
    c.analogOutput[0] = 0.5f;
    c.analogOutput[1] = -1.0f;
    c.analogOutput[2] = 2.25f;
    c.acquisitionMode = 3;
    c.startTriggerSource = 1;
    c.stopTriggerSource = 1;
    c.BNCStartGate = 1;
    c.burstBufferSize = 100;
    c.highVoltageEnable[0] = 1;
    c.highVoltageEnable[2] = 1;
    c.accumulationMode = 1;
    return c;
}

T73Data Current()
{
    T73Data d{};
    d.timestamp = TimeSpec{12, 250000000};
    d.triggerCount = 7;
    d.overrange = 5;
    d.time2 = TimeSpec{0, 500000000};
    const float lld[] = {0.1f, -0.2f, 0.3f, 0.4f};
    for (unsigned i = 0; i < T73_CHANNELS; ++i) {
        d.lld[i] = lld[i];
        d.counts[i] = 10 * (i + 1);
    }
    d.encoderCount = -123;
    return d;
}

class T73Ascii : public T73OnRecorder {
protected:
    void SetUp() override
    {
        T73OnRecorder::SetUp();
        t73->setVariableConfiguration(Stored());
        t73->setHardwareConfiguration(T73HardwareConfiguration{{1, 1, 0, 0}, {2000, -1500, 0, 500}});
        T73AuxiliaryReadbacks readbacks{};
        const float hv[] = {1999.5f, -1500.0f, 0.0f, 12.5f};
        std::copy(hv, hv + 4, readbacks.readbacks1);
        t73->setAuxiliaryReadbacks(readbacks);
        t73->setTestPulseConfiguration(T73TestPulseConfiguration{{1, 0, 0, 0}, 4000, 20});
        t73->setData(Current());
    }

    Answer Run(const std::string& text, unsigned capacity = 2048)
    {
        std::vector<char> line(text.begin(), text.end());
        line.push_back('\0');
        std::vector<char> reply(capacity + 1, '\0');
        std::snprintf(reply.data(), reply.size(), "%s", kUntouched);
        unsigned length = kUntouchedLength;
        const VRX_Error code =
            t73->ProcessAsciiMessage(line.data(), unsigned(text.size()), reply.data(), capacity, &length);
        return Answer{code, std::string(reply.data()), length};
    }
};

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...)
{
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

} // namespace

TEST_F(T73Ascii, QueriesAndTheirReplies)
{
    DeviceStatus status{};
    status.status = 0x00050000u;
    status.state = 2;
    t73->ProcessStatus(status);
    struct Case {
        const char* line;
        VRX_Error code;
        std::string reply;
    } const cases[] = {
        {"FETCH:COUNTS?", VRX_SUCCESS, "5.0000e-01 S,10,20,30,40,1.2250e+01 S,7,0.10 V,-0.20 V,0.30 V,0.40 V,5"},
        {"fet rate?", VRX_SUCCESS,
         "5.0000e-01 S,2.0000e+01 Hz,4.0000e+01 Hz,6.0000e+01 Hz,8.0000e+01 Hz,1.2250e+01 S,7,0.10 V,-0.20 V,0.30 V,"
         "0.40 V,5"},
        {"FET HIVO?", VRX_SUCCESS, "1.9995e+03 V,-1.5000e+03 V,0.0000e+00 V,1.2500e+01 V"},
        {"FETCH:HIVOLTAGE?", VRX_SUCCESS, "1.9995e+03 V,-1.5000e+03 V,0.0000e+00 V,1.2500e+01 V"},
        {"FET ENCODER?", VRX_SUCCESS, "-123"},
        {"FET DIG?", VRX_SUCCESS, std::to_string(int(t73->status()))},
        {"FET VOLT?", VRX_UNKNOWN_COMMAND, kUntouched},
        {"FET", VRX_UNKNOWN_COMMAND, kUntouched},
        {"FETCH?", VRX_NOT_SUPPORTED, kUntouched},
        {"*RCL", VRX_NOT_SUPPORTED, kUntouched},
        {"TRIG:MODE?", VRX_SUCCESS, "EXTERNAL_START_STOP"},
        {"TRIG SOUR STAR?", VRX_SUCCESS, "BNC"},
        {"TRIGGER:SOURCE:PAUSE?", VRX_SUCCESS, "INTernal"},
        {"TRIG SOUR STOP?", VRX_SUCCESS, "BNC"},
        {"TRIG SOUR LATER?", VRX_UNKNOWN_COMMAND, kUntouched},
        {"TRIG POL?", VRX_SUCCESS, "1"},
        {"TRIG BUFFER?", VRX_SUCCESS, "100"},
        {"TRIG BUR?", VRX_SUCCESS, "0"},
        {"TRIG", VRX_UNKNOWN_COMMAND, kUntouched},
        {"CONF DEADTIME?", VRX_SUCCESS, "50"},
        {"CONF DAC?", VRX_SUCCESS, "5.0000e-01 V,-1.0000e+00 V,2.2500e+00 V,0.0000e+00 V"},
        {"CONF POL?", VRX_SUCCESS, "P,N,P,P"},
        {"CONF DLO?", VRX_SUCCESS, "1.0000e-01 V,-1.0000e-01 V,1.0000e-01 V,1.0000e-01 V"},
        {"CONF DHI?", VRX_SUCCESS, "1.0000e+00 V,-1.0000e+00 V,1.0000e+00 V,1.0000e+00 V"},
        {"CONF HIVO VOL?", VRX_SUCCESS, "1.0000e+02 V,2.0000e+02 V,3.0000e+02 V,4.0000e+02 V"},
        {"CONF:HIVOLTAGE:ENABLE?", VRX_SUCCESS, "1,0,1,0"},
        {"CONF HIVO SUP?", VRX_SUCCESS, "2000 V,-1500 V,0 V,500 V"},
        {"CONF HIVO MAX?", VRX_NOT_SUPPORTED, kUntouched},
        {"CONF PER?", VRX_SUCCESS, "1.0000e-01 S"},
        {"CONF PULSER?", VRX_SUCCESS, "4000 ns,20 ns"},
        {"CONF ACCUM?", VRX_SUCCESS, "1"},
        {"CONF ENCO", VRX_NOT_SUPPORTED, kUntouched},
        {"CONF", VRX_UNKNOWN_COMMAND, kUntouched},
        {"CONF BOGUS?", VRX_UNKNOWN_COMMAND, kUntouched},
        {"BOGUS", VRX_UNKNOWN_COMMAND, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Answer answer = Run(c.line);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.reply, c.reply);
        EXPECT_EQ(answer.length, c.reply == kUntouched ? kUntouchedLength : unsigned(c.reply.size()));
    }
    EXPECT_TRUE(TakeCalls().empty()) << "queries send nothing";
}

TEST_F(T73Ascii, SetWordsSendTheStoredSetUpWithOneFieldChanged)
{
    typedef std::function<void(T73VariableConfiguration&)> Change;
    struct Case {
        const char* line;
        Change change; // on the stored set-up: what the device receives
    } const cases[] = {
        {"TRIG MODE INT",
         [](T73VariableConfiguration& c) {
             c.acquisitionMode = 1;
             c.startTriggerSource = c.stopTriggerSource = 0;
             c.BNCStartGate = 0;
         }},
        {"trig:mode external_start_hold",
         [](T73VariableConfiguration& c) {
             c.acquisitionMode = 4;
             c.burstCount = 1;
             c.stopTriggerSource = 0;
         }},
        {"TRIG MODE CUSTOM", [](T73VariableConfiguration& c) { c.acquisitionMode = 0; }},
        {"TRIG MODE EXTERNAL_WINDOWED",
         [](T73VariableConfiguration& c) { c.acquisitionMode = 5, c.stopTriggerSource = 0; }},
        {"TRIG SOUR STAR INT", [](T73VariableConfiguration& c) { c.startTriggerSource = 0; }},
        {"TRIG SOURCE STOP INTERNAL", [](T73VariableConfiguration& c) { c.stopTriggerSource = 0; }},
        // Mode 3 has no pause source: the check takes it back to 0.
        {"TRIG SOUR PAUSE BNC", [](T73VariableConfiguration&) {}},
        {"TRIG POL 0", [](T73VariableConfiguration& c) { c.BNCStartGate = 0; }},
        {"TRIG BUF 65535", [](T73VariableConfiguration& c) { c.burstBufferSize = 65535; }},
        {"TRIG BURST 10", [](T73VariableConfiguration& c) { c.burstCount = 10; }},
        {"CONF DEAD 120", [](T73VariableConfiguration& c) { c.value1 = 120; }},
        {"CONF DAC 3 -4.5", [](T73VariableConfiguration& c) { c.analogOutput[2] = -4.5f; }},
        {"CONF POL N P P N",
         [](T73VariableConfiguration& c) {
             c.lowLimit[0] = -0.1f, c.highLimit[0] = -1.0f;
             c.lowLimit[1] = 0.1f, c.highLimit[1] = 1.0f;
             c.lowLimit[3] = -0.1f, c.highLimit[3] = -1.0f;
         }},
        {"CONF POLARITY pos neg Pos Neg",
         [](T73VariableConfiguration& c) { c.lowLimit[3] = -0.1f, c.highLimit[3] = -1.0f; }},
        // The sign is each channel's present polarity, whatever the value's.
        {"CONF DLO 0.2 0.3 -0.4 0.5",
         [](T73VariableConfiguration& c) {
             c.lowLimit[0] = 0.2f, c.lowLimit[1] = -0.3f, c.lowLimit[2] = 0.4f, c.lowLimit[3] = 0.5f;
         }},
        {"CONF DHI -2 3 4 5",
         [](T73VariableConfiguration& c) {
             c.highLimit[0] = 2, c.highLimit[1] = -3, c.highLimit[2] = 4, c.highLimit[3] = 5;
         }},
        {"CONF HIVO VOL 10 20 30 40.5",
         [](T73VariableConfiguration& c) {
             c.highVoltage[0] = 10, c.highVoltage[1] = 20, c.highVoltage[2] = 30, c.highVoltage[3] = 40.5f;
         }},
        {"CONF HIVOLTAGE:ENABLE 0 1 0 1",
         [](T73VariableConfiguration& c) {
             c.highVoltageEnable[0] = 0, c.highVoltageEnable[1] = 1, c.highVoltageEnable[2] = 0;
             c.highVoltageEnable[3] = 1;
         }},
        {"CONF PER 0.25", [](T73VariableConfiguration& c) { c.integrationTime = TimeSpec{0, 250000000}; }},
        {"CONF PERIOD 1.5", [](T73VariableConfiguration& c) { c.integrationTime = TimeSpec{1, 500000000}; }},
        {"CONF PER 0.9999999999", [](T73VariableConfiguration& c) { c.integrationTime = TimeSpec{1, 0}; }},
        {"CONF ACCUM 0", [](T73VariableConfiguration& c) { c.accumulationMode = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Answer answer = Run(c.line);
        EXPECT_EQ(answer.code, VRX_SUCCESS);
        EXPECT_EQ(answer.reply, kUntouched);
        EXPECT_EQ(answer.length, kUntouchedLength);
        const std::vector<ModelCall> calls = TakeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].operation, "SetConfiguration");
        T73VariableConfiguration expected = Stored();
        c.change(expected);
        EXPECT_TRUE(SameBytes(As<T73VariableConfiguration>(calls[0]), expected));
    }
    // The device's answer is the word's.
    t73->model()->Answer(VRX_SOFT_LIMITS, "refused by the device");
    EXPECT_EQ(Run("CONF DEAD 7").code, VRX_SOFT_LIMITS);
    EXPECT_EQ(TakeCalls().size(), 1u);
}

TEST_F(T73Ascii, PulserSweepAndOverflowWords)
{
    struct Case {
        const char* line;
        VRX_Error code;
        const char* operation;
        std::vector<uint8_t> bytes;
    };
    auto pulse = [](T73TestPulseConfiguration p) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
        return std::vector<uint8_t>(b, b + sizeof p);
    };
    const Case cases[] = {
        {"CONF PULS 5000 30", VRX_SUCCESS, "SetTestPulseConfiguration", pulse({{1, 0, 0, 0}, 5000, 30})},
        {"PULS 5", VRX_SUCCESS, "SetTestPulseConfiguration", pulse({{1, 0, 1, 0}, 4000, 20})},
        {"PULSE 0", VRX_SUCCESS, "SetTestPulseConfiguration", pulse({{0, 0, 0, 0}, 4000, 20})},
        {"COUNT OVER CLE", VRX_SUCCESS, "ClearOverflow", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"COUNTS:OVERFLOW:CLEAR 2", VRX_SUCCESS, "ClearOverflow", {1, 0, 0, 0}},
        {"count over cle 4", VRX_SUCCESS, "ClearOverflow", {3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Answer answer = Run(c.line);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.reply, kUntouched);
        const auto calls = TakeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].operation, c.operation);
        EXPECT_EQ(calls[0].bytes, c.bytes);
    }

    // SCAN: the sweep in mode 6 through the set-up's checks, then the
    // device's Initiate, whose code is the answer (here the generic
    // program's, which this device never reached).
    const Answer scan = Run("SCAN 1 4 0.5 0.01");
    EXPECT_EQ(scan.code, VRX_CLIENT_NOT_INITIALISED);
    const auto calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    T73VariableConfiguration expected = Stored();
    expected.acquisitionMode = 6;
    expected.sweepSettings.sweepStart = 1;
    expected.sweepSettings.sweepEnd = 4;
    expected.sweepSettings.sweepIncrement = 0.5f;
    expected.sweepSettings.integrationTime = TimeSpec{0, 10000000};
    expected.startTriggerSource = expected.pauseTriggerSource = expected.stopTriggerSource = 0;
    expected.BNCStartGate = 0;
    expected.accumulationMode = 0;
    EXPECT_TRUE(SameBytes(As<T73VariableConfiguration>(calls[0]), expected));
    // A sweep the checks refuse is not started.
    EXPECT_EQ(Run("SCAN 4.6 5 0.5 0.01").code, VRX_OUT_OF_RANGE);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(T73Ascii, RefusalsSendNothing)
{
    struct Case {
        const char* line;
        VRX_Error code;
        const char* reply;
    } const cases[] = {
        {"TRIG MODE SWEEP", VRX_UNKNOWN_COMMAND, kUntouched},
        {"TRIG MODE", VRX_UNKNOWN_COMMAND, kUntouched},
        {"TRIG SOUR STAR NONE", VRX_UNKNOWN_COMMAND, kUntouched},
        {"TRIG SOUR STAR", VRX_UNKNOWN_COMMAND, kUntouched},
        {"TRIG SOUR", VRX_UNKNOWN_COMMAND, kUntouched},
        {"TRIG POL 2", VRX_OUT_OF_RANGE, "POLarity must be 0 (rising edge) or 1 (falling edge)"},
        {"TRIG POL rising", VRX_OUT_OF_RANGE, "POLarity must be 0 (rising edge) or 1 (falling edge)"},
        {"TRIG BUF 65536", VRX_OUT_OF_RANGE, "BUFfer size must be 0-65535."},
        {"TRIG BUF -1", VRX_OUT_OF_RANGE, "BUFfer size must be 0-65535."},
        {"TRIG BUF ten", VRX_OUT_OF_RANGE, "BUFfer size must be 0-65535."},
        {"TRIG BUR 70000", VRX_OUT_OF_RANGE, "BURst count must be 0-65535."},
        {"TRIG BUR", VRX_UNKNOWN_COMMAND, kUntouched},
        {"TRIG DELAY 5", VRX_UNKNOWN_COMMAND, kUntouched},
        {"CONF DEAD 1.5", VRX_OUT_OF_RANGE, "DEADtime must be a whole number of ns"},
        {"CONF DAC 5 1.0", VRX_OUT_OF_RANGE, "DAC must select channel 1-4 and value in volts"},
        {"CONF DAC 0 1.0", VRX_OUT_OF_RANGE, "DAC must select channel 1-4 and value in volts"},
        {"CONF DAC 1 volts", VRX_OUT_OF_RANGE, "DAC must select channel 1-4 and value in volts"},
        {"CONF DAC 2", VRX_UNKNOWN_COMMAND, kUntouched},
        // Accepted by the word, refused by the set-up's check: its code, no reply.
        {"CONF DAC 1 6", VRX_OUT_OF_RANGE, kUntouched},
        {"CONF DLO 4 4 4 4", VRX_OUT_OF_RANGE, kUntouched},
        {"CONF POL P N X N", VRX_OUT_OF_RANGE, "POLarity must be P or N."},
        {"CONF POL P N P", VRX_UNKNOWN_COMMAND, kUntouched},
        {"CONF DLO 1 2 x 4", VRX_OUT_OF_RANGE, "DLO must be 4 values in volts"},
        {"CONF DHI 1 2 3 nan", VRX_OUT_OF_RANGE, "DHI must be 4 values in volts"},
        {"CONF DLO 1 2 3", VRX_UNKNOWN_COMMAND, kUntouched},
        {"CONF HIVO VOL 1 2 3 1e99", VRX_OUT_OF_RANGE, "HIVOltage must be 4 values in volts"},
        {"CONF HIVO MAX 1 2 3 4", VRX_NOT_SUPPORTED, kUntouched},
        {"CONF HIVO MAX 1 2 x 4", VRX_OUT_OF_RANGE, "HIVOltage must be 4 values in volts"},
        {"CONF HIVO EN 0 1 2 1", VRX_OUT_OF_RANGE, "HIVOltage:ENable must be 0 or 1 for 4 channels."},
        {"CONF HIVO EN 0 1", VRX_UNKNOWN_COMMAND, kUntouched},
        {"CONF HIVO FOO", VRX_UNKNOWN_COMMAND, kUntouched},
        {"CONF HIVO", VRX_UNKNOWN_COMMAND, kUntouched},
        {"CONF PER abc", VRX_OUT_OF_RANGE, "PERiod must be a value in seconds"},
        {"CONF PER -1", VRX_OUT_OF_RANGE, "PERiod must be a value in seconds"},
        {"CONF PULS 5000 3.5", VRX_OUT_OF_RANGE, "PULSer period and width must be whole numbers of ns"},
        {"CONF PULS 5000", VRX_UNKNOWN_COMMAND, kUntouched},
        {"CONF ACCUM 2", VRX_OUT_OF_RANGE, "ACCUMulate must be 0 or 1"},
        {"SCAN 1 4 x 0.01", VRX_OUT_OF_RANGE, "Usage: scan start_V stop_V window_V period_S"},
        {"SCAN 1 4 0.5 -1", VRX_OUT_OF_RANGE, "Usage: scan start_V stop_V window_V period_S"},
        {"SCAN 1 4 0.5", VRX_UNKNOWN_COMMAND, kUntouched},
        {"PULS 16", VRX_OUT_OF_RANGE, "Channels must be a bit mask, 0-15."},
        {"PULS all", VRX_OUT_OF_RANGE, "Channels must be a bit mask, 0-15."},
        {"PULS", VRX_UNKNOWN_COMMAND, kUntouched},
        {"COUNT OVER CLE 5", VRX_OUT_OF_RANGE, "Channel number must be 1-4"},
        {"COUNT OVER CLE one", VRX_OUT_OF_RANGE, "Channel number must be 1-4"},
        {"COUNT OVER CLE 1 2", VRX_UNKNOWN_COMMAND, kUntouched},
        {"COUNT OVER", VRX_UNKNOWN_COMMAND, kUntouched},
        {"COUNT UNDER CLE", VRX_UNKNOWN_COMMAND, kUntouched},
        {"COUNT", VRX_UNKNOWN_COMMAND, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Answer answer = Run(c.line);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.reply, c.reply);
        EXPECT_TRUE(TakeCalls().empty());
    }
}

TEST_F(T73Ascii, WordsOnTheSetUpNeedAValidOne)
{
    t73->setVariableConfiguration(Stored(), false);
    struct Case {
        const char* line;
        VRX_Error code;
        const char* reply;
    } const cases[] = {
        {"TRIG MODE EXTERNAL_START", VRX_REFUSED, "Current configuration is invalid"},
        {"TRIG:MODE?", VRX_REFUSED, "Current configuration is invalid"},
        {"CONF DAC?", VRX_REFUSED, "Current configuration is invalid"},
        {"CONF PULS 1 2", VRX_REFUSED, "Current configuration is invalid"},
        {"SCAN 1 4 0.5 0.01", VRX_REFUSED, "Current configuration is invalid"},
        // Not under CONF, TRIG or SCAN.
        {"FET ENCO?", VRX_SUCCESS, "-123"},
        {"PULS 1", VRX_SUCCESS, kUntouched},
        {"COUNT OVER CLE", VRX_SUCCESS, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Answer answer = Run(c.line);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.reply, c.reply);
    }
    EXPECT_EQ(TakeCalls().size(), 2u) << "only the pulser and the overflow";

    // A valid set-up holding values the words have no name for.
    T73VariableConfiguration odd = Stored();
    odd.acquisitionMode = 9;
    odd.startTriggerSource = 3;
    t73->setVariableConfiguration(odd);
    EXPECT_EQ(Run("TRIG MODE?").reply, "Current configuration is invalid");
    EXPECT_EQ(Run("TRIG MODE?").code, VRX_REFUSED);
    EXPECT_EQ(Run("TRIG SOUR START?").code, VRX_REFUSED);
    EXPECT_EQ(Run("TRIG SOUR PAUSE?").reply, "INTernal");
}

namespace {

// The longest sample a counts or rates line can show.
T73Data Longest()
{
    T73Data d{};
    d.timestamp = TimeSpec{INT32_MIN, INT32_MIN};
    d.triggerCount = 255;
    d.overrange = 255;
    d.time2 = TimeSpec{INT32_MIN, INT32_MIN};
    for (unsigned i = 0; i < T73_CHANNELS; ++i) {
        d.lld[i] = -FLT_MAX;
        d.counts[i] = UINT32_MAX;
    }
    return d;
}

std::string CountsLine(const T73Data& d)
{
    const float interval = float(d.time2.tv_sec) + float(d.time2.tv_nsec) * 1e-9f;
    const float stamp = float(d.timestamp.tv_sec) + float(d.timestamp.tv_nsec) * 1e-9f;
    return Line("%.4e S,%u,%u,%u,%u,%.4e S,%u,%.2f V,%.2f V,%.2f V,%.2f V,%u", interval, d.counts[0], d.counts[1],
                d.counts[2], d.counts[3], stamp, unsigned(d.triggerCount), d.lld[0], d.lld[1], d.lld[2], d.lld[3],
                unsigned(d.overrange));
}

std::vector<std::string> Lines(const std::string& reply)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = reply.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(reply.substr(start, at - start));
    lines.push_back(reply.substr(start));
    return lines;
}

} // namespace

TEST_F(T73Ascii, StoredSamplesOldestFirstAndTheNewestOnesAskedFor)
{
    EXPECT_EQ(Run("FETCH COUNTS? 10").code, VRX_NO_DATA) << "no ring";
    ASSERT_TRUE(t73->CreateSampleRing(100));
    EXPECT_EQ(Run("FETCH COUNTS? 10").code, VRX_NO_DATA) << "an empty ring";

    std::vector<T73Data> samples;
    for (uint32_t i = 1; i <= 5; ++i) {
        T73Data d = Current();
        d.counts[0] = i;
        d.triggerCount = uint8_t(i);
        samples.push_back(d);
    }
    for (int i = 0; i < 3; ++i)
        t73->setData(samples[i]);
    Answer answer = Run("FETCH COUNTS? 10");
    EXPECT_EQ(answer.code, VRX_SUCCESS);
    EXPECT_EQ(Lines(answer.reply),
              (std::vector<std::string>{CountsLine(samples[0]), CountsLine(samples[1]), CountsLine(samples[2])}));
    EXPECT_EQ(answer.length, unsigned(answer.reply.size()));
    EXPECT_EQ(t73->storedSamples(), 0u);

    // Of five, the newest two; the older ones are dropped.
    for (const T73Data& d : samples)
        t73->setData(d);
    answer = Run("FET COUN? 2");
    EXPECT_EQ(Lines(answer.reply), (std::vector<std::string>{CountsLine(samples[3]), CountsLine(samples[4])}));
    EXPECT_EQ(t73->storedSamples(), 0u);

    // Rates of the stored ones; none asked for empties the ring.
    t73->setData(samples[0]);
    answer = Run("FET RATE? 65536");
    EXPECT_EQ(answer.code, VRX_SUCCESS);
    EXPECT_EQ(answer.reply, "5.0000e-01 S,2.0000e+00 Hz,4.0000e+01 Hz,6.0000e+01 Hz,8.0000e+01 Hz,1.2250e+01 S,1,"
                            "0.10 V,-0.20 V,0.30 V,0.40 V,5");
    t73->setData(samples[1]);
    answer = Run("FET COUN? 0");
    EXPECT_EQ(answer.code, VRX_SUCCESS);
    EXPECT_EQ(answer.reply, "");
    EXPECT_EQ(answer.length, 0u);
    EXPECT_EQ(t73->storedSamples(), 0u);

    struct Refused {
        const char* line;
        const char* reply;
    } const refusals[] = {
        {"FET COUN? 65536", "Number of samples must be 0-65535"},
        {"FET COUN? many", "Number of samples must be 0-65535"},
        {"FET COUN? -1", "Number of samples must be 0-65535"},
        {"FET RATE? 65537", "Number of samples must be 0-65536"},
    };
    t73->setData(samples[2]);
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.line);
        answer = Run(r.line);
        EXPECT_EQ(answer.code, VRX_OUT_OF_RANGE);
        EXPECT_EQ(answer.reply, r.reply);
    }
    EXPECT_EQ(t73->storedSamples(), 1u) << "a refused fetch takes nothing";
}

TEST_F(T73Ascii, LongestLinesAreNeverCutAndTheirSamplesNeverLost)
{
    ASSERT_TRUE(t73->CreateSampleRing(100));
    const T73Data longest = Longest();
    const std::string line = CountsLine(longest);
    ASSERT_GT(line.size(), 200u) << line;
    // As many whole lines as fit 1020 bytes with their breaks.
    size_t fitting = 0;
    while ((fitting + 1) * line.size() + fitting * 2 <= T73::FETCH_ROOM)
        ++fitting;
    ASSERT_GE(fitting, 2u);
    const size_t stored = fitting + 2;
    for (size_t i = 0; i < stored; ++i) {
        T73Data d = longest;
        d.triggerCount = uint8_t(200 + i); // as long as the others, and told apart
        t73->setData(d);
    }
    size_t delivered = 0;
    while (t73->storedSamples() > 0) {
        SCOPED_TRACE(delivered);
        const Answer answer = Run("FETCH COUNTS? 65535");
        ASSERT_EQ(answer.code, VRX_SUCCESS);
        EXPECT_LE(answer.reply.size(), T73::FETCH_ROOM);
        for (const std::string& got : Lines(answer.reply)) {
            T73Data d = longest;
            d.triggerCount = uint8_t(200 + delivered++);
            EXPECT_EQ(got, CountsLine(d));
        }
        ASSERT_LE(delivered, stored);
    }
    EXPECT_EQ(delivered, stored) << "every sample came out once, whole";

    // Rates over an interval of zero are infinite.
    T73Data zero = longest;
    zero.time2 = TimeSpec{};
    t73->setData(zero);
    const Answer rates = Run("FETCH RATE? 1");
    EXPECT_EQ(rates.code, VRX_SUCCESS);
    EXPECT_EQ(rates.reply.find("0.0000e+00 S,inf Hz,inf Hz,inf Hz,inf Hz,"), 0u) << rates.reply;

    // A caller's buffer that holds no whole line: nothing written, nothing taken.
    t73->setData(longest);
    const Answer tight = Run("FETCH COUNTS? 5", 100);
    EXPECT_EQ(tight.code, VRXAsciiReply::NO_ROOM);
    EXPECT_EQ(tight.reply, kUntouched);
    EXPECT_EQ(t73->storedSamples(), 1u);
    const Answer single = Run("FETCH COUNTS?", 100);
    EXPECT_EQ(single.code, VRXAsciiReply::NO_ROOM);
}
