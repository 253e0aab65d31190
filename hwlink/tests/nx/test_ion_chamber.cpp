// What the Q77 and the Q99 share, run for both: the checks of the
// acquisition settings, the outputs, the compensation and the interlock
// command, the shape of queued commands, the interlock board behind the
// device, the model status byte with the flags it drives, and the
// availability of the data sample and the configuration.
#include "IonChamberTestSupport.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "nx/Q77/Q77Channel.h"
#include "nx/Q99/Q99Channel.h"
#include "system/VRXChannelFactory.h"

using namespace HwLink;
using namespace NXTest;
using namespace IonChamberTest;

namespace {

// Carries what differs between the two models as compile-time names, so that one test body reads
// TypeParam::Real, TypeParam::kType and so on. Q99Kind has to declare the same names, because each
// typed test is compiled once against either struct; a name added for a test has to be added to
// both.
struct Q77Kind {
    using Played = PlayedQ77;
    using Real = Q77;
    using Records = Q77RecordSet;
    static constexpr VRXDeviceTypes kType = Q77_DEVICE;
    static constexpr const char* kTypeText = "Q77";
    static constexpr const char* kDescription = "Q77 Electrometer";
    // The test of the registry compares this address with what VRXChannelFactory::GetCreator
    // returns, so it checks the registered function itself and not merely that some creator
    // exists.
    static constexpr VRXChannelFactory::Creator kChannel = &Q77Channel::Create;
    static Q77VariableConfiguration Configuration() { return ValidQ77Configuration(); }
    static Q77Calibrations Calibrations() { return ValidQ77Calibrations(); }
    // The expected configuration argument is built by running the record through this XDR
    // procedure, while the other records are compared as their bytes in memory. Expected and
    // received are therefore compared in encoded form.
    static constexpr bool_t (*kConfigurationProc)(XDR*, Q77VariableConfiguration*) = xdr_Q77VariableConfiguration;
    // First value that is refused, not the last one allowed: 0x41000 - 1 = 0x40FFF has to pass and
    // 0x41000 has to fail.
    static constexpr uint32_t kActuatorLimit = 0x41000;
};

struct Q99Kind {
    using Played = PlayedQ99;
    using Real = Q99;
    using Records = Q99RecordSet;
    static constexpr VRXDeviceTypes kType = Q99_DEVICE;
    static constexpr const char* kTypeText = "Q99";
    static constexpr const char* kDescription = "Q99 Electrometer";
    static constexpr VRXChannelFactory::Creator kChannel = &Q99Channel::Create;
    static Q99VariableConfiguration Configuration() { return ValidQ99Configuration(); }
    static Q99Calibrations Calibrations() { return ValidQ99Calibrations(); }
    static constexpr bool_t (*kConfigurationProc)(XDR*, Q99VariableConfiguration*) = xdr_Q99VariableConfiguration;
    // Again the first refused value: here 3 passes and 4 is refused.
    static constexpr uint32_t kActuatorLimit = 4;
};

// Adds table-driven checks to the loopback pair of a real device and a played one. The static
// builders below turn a changed valid record into a Case, and Run sends each case and compares
// what the caller got and what the played side received. The base class depends on Kind, so
// inherited members such as device and played need this-> in front of them.
template <class Kind>
class Electrometer : public Loopback<typename Kind::Played, typename Kind::Real> {
protected:
    using Real = typename Kind::Real;
    using Configuration = typename Real::Configuration;
    using Output = typename Real::Output;
    using Compensation = typename Real::Compensation;

    // A check case: the synchronous form with the case's record, and
    // either the refusal (code and text; nothing sent) or what arrives.
    struct Case {
        std::string name;
        // Holds its own copy of the record, since the builder's local is gone by the time Run
        // calls it.
        std::function<bool(Real&, VRX_Return*)> send;
        VRX_Error code; // 0: it passes
        // Compared only for a refusal. The passing cases give an empty text that is not looked at.
        std::string text;
        // Filled in by the builders for refusals as well, but Run reads it only when the case
        // passes.
        Received sent;
    };

    // Builds the case from a valid configuration with one change, so a refusal can be traced to
    // that change. The optional correction describes fields that the device rewrites before
    // sending: for analog conversions 0 the call gets 0, while the expected argument holds 2.
    static Case ConfigurationCase(const std::string& name, const std::function<void(Configuration&)>& change,
                                  VRX_Error code, const std::string& text,
                                  const std::function<void(Configuration&)>& corrected = nullptr)
    {
        Configuration c = Kind::Configuration();
        change(c);
        // Copied after the change, so a correction needs to name only the fields that the device
        // rewrites itself.
        Configuration expected = c;
        // A defaulted nullptr makes an empty std::function, and calling an empty one throws
        // std::bad_function_call.
        if (corrected)
            corrected(expected);
        // Sends c, the uncorrected record, and expects the encoding of the corrected one. Mixing
        // the two up would let a missing correction go unnoticed.
        return {name, [c](Real& d, VRX_Return* r) { return d.SetConfiguration(c, r); }, code, text,
                {"SetConfiguration", Encoded(Kind::kConfigurationProc, expected)}};
    }
    // Outputs have no correction step: an accepted output must arrive byte for byte as it was
    // given.
    static Case OutputCase(const std::string& name, const std::function<void(Output&)>& change, VRX_Error code,
                           const std::string& text)
    {
        Output o = ValidOutput<Output>();
        change(o);
        return {name, [o](Real& d, VRX_Return* r) { return d.SetOutput(o, r); }, code, text, {"SetOutput", BytesOf(o)}};
    }
    // Works as OutputCase does: the valid compensation with one change, expected on the other side
    // unaltered.
    static Case CompensationCase(const std::string& name, const std::function<void(Compensation&)>& change,
                                 VRX_Error code, const std::string& text)
    {
        Compensation c = ValidCompensation<Compensation>();
        change(c);
        return {name, [c](Real& d, VRX_Return* r) { return d.SetCompensation(c, r); }, code, text,
                {"SetCompensation", BytesOf(c)}};
    }
    static Case InterlockCase(uint32_t board, VRX_Error code, const std::string& text)
    {
        // The command number stays at 81 and only the board varies, so the outcome depends on the
        // board alone. 81 is also what SetInterlock(true) sends in the interlock board test below.
        const InterlockCommand command{board, 81};
        return {"interlock board " + std::to_string(board),
                [command](Real& d, VRX_Return* r) { return d.SendInterlockCommand(command, r); }, code, text,
                {"SendInterlockCommand", BytesOf(command)}};
    }

    // Runs the cases one after another on the same device pair. A passing case must produce
    // exactly one call with the expected argument; a refused one must give its code and text and
    // produce no call.
    void Run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The received list is compared as a whole, so calls left over from the previous case
            // would make this one fail.
            this->played->forget();
            VRX_Return result;
            result.type = VRX_FLOAT; // a checked form clears it, a passing one is answered
            const bool through = c.send(*this->device, &result);
            if (c.code == VRX_SUCCESS) {
                EXPECT_TRUE(through);
                // The code is the one the played device answers with, which need not be success.
                // The true above only says that the call went through.
                EXPECT_EQ(result.error, this->played->answerCode);
                // Comparing with a list of one element catches a missing call, a repeated call and
                // a wrong argument together.
                EXPECT_EQ(this->played->received(), std::vector<Received>{c.sent});
            } else {
                EXPECT_FALSE(through);
                EXPECT_EQ(result.error, c.code);
                EXPECT_EQ(result.message, c.text);
                EXPECT_TRUE(this->played->received().empty()) << "a refused command is not sent";
            }
        }
    }
};

using Kinds = ::testing::Types<Q77Kind, Q99Kind>;
// Runs each Electrometer test once with Q77Kind and once with Q99Kind.
TYPED_TEST_SUITE(Electrometer, Kinds);

// An empty fixture for tests that make their own device and need no played partner. It is kept
// apart from Electrometer so that these tests do not set up a loopback.
template <class Kind>
class ElectrometerObject : public ::testing::Test {};
TYPED_TEST_SUITE(ElectrometerObject, Kinds);

// NaN compares false with every number, so a check written as "refuse when above the maximum or
// below the minimum" would let it through. The cases that use it pin down that the checks refuse
// it.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TYPED_TEST(ElectrometerObject, WhatTheModelIs)
{
    using Real = typename TypeParam::Real;
    // Constructed but never started, which is what the refusals at the end of this test depend on.
    Real device("127.0.0.1", "model");
    EXPECT_EQ(device.deviceType(), TypeParam::kType);
    EXPECT_EQ(device.numberOfLoops(), 2u);
    EXPECT_STREQ(device.deviceDescription(), TypeParam::kDescription);
    // The registry must hand out this model's own Create, since a device known only by its type is
    // built through that function.
    EXPECT_EQ(VRXDeviceNX::GetModel(TypeParam::kType), &Real::Create);
    EXPECT_EQ(VRXChannelFactory::GetCreator(TypeParam::kType), TypeParam::kChannel);
    XMLNode element = XMLNode::createXMLTopNode("loopcontroller");
    device.toXML(&element, 0);
    EXPECT_STREQ(element.getAttribute("type"), TypeParam::kTypeText);
    // No model client exists before the device is started. The loopback test below finds one on a
    // running device.
    EXPECT_EQ(device.modelImplementation(), nullptr);

    // A stopped device sends nothing: -914 in every form.
    VRX_Return result;
    // The synchronous form reports twice: false as its return value and the reason in the result.
    // The direct forms below return the code itself.
    EXPECT_FALSE(device.SetConfiguration(TypeParam::Configuration(), &result));
    EXPECT_EQ(result.error, VRX_REFUSED);
    // An empty record is enough here, because the expected answer is the refusal of a stopped
    // device and not the outcome of a range check.
    EXPECT_EQ(device.SetOutput(typename Real::Output{}), VRX_REFUSED);
    EXPECT_EQ(device.SetCalibration(TypeParam::Calibrations()), VRX_REFUSED);
    EXPECT_EQ(device.ClearCalibration(), VRX_REFUSED);
    EXPECT_EQ(device.SaveConfiguration(), VRX_REFUSED);
    VRX_Return dose;
    EXPECT_FALSE(device.SetDosimetry(typename Real::Dosimetry{}, &dose));
    EXPECT_EQ(dose.error, VRX_REFUSED);
}

// Sends the same records through the synchronous, direct and queued forms and expects each form to
// produce one call with the same operation and argument. The table lists a direct form only for
// the configuration, save, output and calibration commands.
TYPED_TEST(Electrometer, EveryCommonCommandFormReachesItsProcedure)
{
    using Real = typename TypeParam::Real;
    using Output = typename Real::Output;
    using Calibrations = typename Real::Calibrations;
    using Compensation = typename Real::Compensation;
    using Dosimetry = typename Real::Dosimetry;
    EXPECT_NE(this->device->modelImplementation(), nullptr);
    Real& q = *this->device;
    const typename Real::Configuration configuration = TypeParam::Configuration();
    const Output output = ValidOutput<Output>();
    const Calibrations calibrations = TypeParam::Calibrations();
    const Compensation compensation = ValidCompensation<Compensation>();
    const InterlockCommand interlock{1, 225};
    const Dosimetry dose{2.5e-9, 0xFFFFFFFF};
    Bytes doseWire = BytesOf(dose);
    // The argument is expected to be exactly 12 bytes whatever sizeof(Dosimetry) is, so padding at
    // the end of the struct in memory does not enter the comparison.
    doseWire.resize(12);

    const Received config{"SetConfiguration", Encoded(TypeParam::kConfigurationProc, configuration)};
    const Received save{"SaveConfiguration", {}};
    const Received out{"SetOutput", BytesOf(output)};
    const Received clear{"ClearCalibration", {}};
    const Received table{"SetCalibration", BytesOf(calibrations)};
    const Received relay{"SendInterlockCommand", BytesOf(interlock)};
    const Received dosimetry{"SetDosimetry", doseWire};
    // The flag travels as a single byte, 1 for true. The end of this test checks the 0 for false.
    const Received beam{"SetBeamEnable", {1}};
    const Received compensate{"SetCompensation", BytesOf(compensation)};

    typedef VRXMessagePriority P;
    typedef VRXCompletionFunction F;
    // Gives the synchronous forms the common shape of the table, a call without arguments that
    // returns the code. The inner lambda captures form by value because it outlives the parameter.
    auto sync = [](const std::function<bool(VRX_Return*)>& form) {
        return [form] { return TestFixture::Sync(form); };
    };
    // Does the same for the queued forms, with the priority and completion function supplied by
    // TestFixture::Queued, so that the loop below need not know which form it is running.
    auto queued = [](const std::function<bool(P, F)>& form) { return [form] { return TestFixture::Queued(form); }; };
    // The lambdas in the table refer to q and to the records above by reference, so the table must
    // not outlive this test's locals.
    const struct Case {
        const char* form;
        std::function<VRX_Error()> send;
        Received expected;
    } cases[] = {
        {"SetConfiguration", sync([&](VRX_Return* r) { return q.SetConfiguration(configuration, r); }), config},
        {"SetConfiguration direct", [&] { return VRX_Error(q.SetConfiguration(configuration)); }, config},
        {"SetConfiguration queued", queued([&](P p, F f) { return q.SetConfiguration(configuration, p, f); }),
         config},
        {"SaveConfiguration", sync([&](VRX_Return* r) { return q.SaveConfiguration(r); }), save},
        {"SaveConfiguration direct", [&] { return VRX_Error(q.SaveConfiguration()); }, save},
        {"SaveConfiguration queued", queued([&](P p, F f) { return q.SaveConfiguration(p, f); }), save},
        {"SetOutput", sync([&](VRX_Return* r) { return q.SetOutput(output, r); }), out},
        {"SetOutput direct", [&] { return VRX_Error(q.SetOutput(output)); }, out},
        {"SetOutput queued", queued([&](P p, F f) { return q.SetOutput(output, p, f); }), out},
        {"ClearCalibration", sync([&](VRX_Return* r) { return q.ClearCalibration(r); }), clear},
        {"ClearCalibration direct", [&] { return VRX_Error(q.ClearCalibration()); }, clear},
        {"ClearCalibration queued", queued([&](P p, F f) { return q.ClearCalibration(p, f); }), clear},
        {"SetCalibration", sync([&](VRX_Return* r) { return q.SetCalibration(calibrations, r); }), table},
        {"SetCalibration direct", [&] { return VRX_Error(q.SetCalibration(calibrations)); }, table},
        {"SetCalibration queued", queued([&](P p, F f) { return q.SetCalibration(calibrations, p, f); }), table},
        {"SendInterlockCommand", sync([&](VRX_Return* r) { return q.SendInterlockCommand(interlock, r); }), relay},
        {"SendInterlockCommand queued", queued([&](P p, F f) { return q.SendInterlockCommand(interlock, p, f); }),
         relay},
        {"SetDosimetry", sync([&](VRX_Return* r) { return q.SetDosimetry(dose, r); }), dosimetry},
        {"SetDosimetry queued", queued([&](P p, F f) { return q.SetDosimetry(dose, p, f); }), dosimetry},
        {"SetBeamEnable", sync([&](VRX_Return* r) { return q.SetBeamEnable(true, r); }), beam},
        {"SetBeamEnable queued", queued([&](P p, F f) { return q.SetBeamEnable(true, p, f); }), beam},
        {"SetCompensation", sync([&](VRX_Return* r) { return q.SetCompensation(compensation, r); }), compensate},
        {"SetCompensation queued", queued([&](P p, F f) { return q.SetCompensation(compensation, p, f); }),
         compensate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        this->played->forget();
        // The same answer code is expected from the three kinds of form, so a form that replaced
        // it with a plain success or failure would show up here.
        EXPECT_EQ(c.send(), this->played->answerCode) << "the device's code comes back as it is";
        EXPECT_EQ(this->played->received(), std::vector<Received>{c.expected});
    }
    VRX_Return result;
    EXPECT_TRUE(q.SetBeamEnable(false, &result));
    EXPECT_EQ(result.message, "played") << "and so does its text";
    // Nothing was forgotten since the last case of the loop, so the list still holds that case's
    // call. The beam command is therefore looked up at the end of the list.
    EXPECT_EQ(this->played->received().back().argument, Bytes{0});
}

// Checks limits, refusals and silent corrections of the acquisition settings. Cases that leave the
// mode alone run in the mode of the valid configuration, where the sources, the polarity and the
// counts are judged. A stop source of -1 passes because sources are compared as signed numbers; as
// an unsigned number it would be 4294967295 and be refused.
TYPED_TEST(Electrometer, AcquisitionChecksAndCorrections)
{
    using C = typename TestFixture::Configuration;
    const VRX_Error R = VRX_OUT_OF_RANGE;
    // Limits are tested on both sides: 16777215 is 2 to the power of 24 minus 1 and passes, one
    // more is refused. Values of 0 and 1 are not errors but are raised to 2. A trigger mode
    // outside 0 to 5 is refused with an empty text, unlike the other refusals.
    this->Run({
        TestFixture::ConfigurationCase("analog conversions 16777215",
                                       [](C& c) { c.analogInConversionsPerSample = 16777215; }, VRX_SUCCESS, ""),
        TestFixture::ConfigurationCase("analog conversions 16777216",
                                       [](C& c) { c.analogInConversionsPerSample = 16777216; }, R,
                                       "Up to 16777215 conversions per sample allowed for analog."),
        TestFixture::ConfigurationCase("analog conversions 0 is sent as 2",
                                       [](C& c) { c.analogInConversionsPerSample = 0; }, VRX_SUCCESS, "",
                                       [](C& c) { c.analogInConversionsPerSample = 2; }),
        TestFixture::ConfigurationCase("analog conversions 1 is sent as 2",
                                       [](C& c) { c.analogInConversionsPerSample = 1; }, VRX_SUCCESS, "",
                                       [](C& c) { c.analogInConversionsPerSample = 2; }),
        TestFixture::ConfigurationCase("analog input mode 2", [](C& c) { c.analogInMode = 2; }, R,
                                       "Invalid analog input mode."),
        TestFixture::ConfigurationCase("analog input mode -1", [](C& c) { c.analogInMode = -1; }, R,
                                       "Invalid analog input mode."),
        TestFixture::ConfigurationCase("trigger mode 6", [](C& c) { c.acquisitionMode = 6; }, R, ""),
        TestFixture::ConfigurationCase("trigger mode -1", [](C& c) { c.acquisitionMode = -1; }, R, ""),
        TestFixture::ConfigurationCase(
            "mode 1 zeroes sources and polarity, unchecked",
            [](C& c) {
                c.acquisitionMode = 1;
                // A source of 2 is already refused where sources are judged, so 7 can pass only if
                // the device zeroes the fields before checking them.
                c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = 7;
                c.BNCStartGate = 9;
            },
            VRX_SUCCESS, "",
            [](C& c) { c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = c.BNCStartGate = 0; }),
        TestFixture::ConfigurationCase(
            "mode 2 zeroes pause and stop",
            [](C& c) {
                c.acquisitionMode = 2;
                // The start source is left as it is, because this mode still uses and sends it.
                // Only pause and stop are dropped.
                c.pauseTriggerSource = c.stopTriggerSource = 7;
            },
            VRX_SUCCESS, "", [](C& c) { c.pauseTriggerSource = c.stopTriggerSource = 0; }),
        TestFixture::ConfigurationCase(
            "mode 2 checks the start source",
            [](C& c) {
                c.acquisitionMode = 2;
                // 2 is the lowest refused source. Together with the case before, it shows that
                // mode 2 judges the start source but not the other two.
                c.startTriggerSource = 2;
            },
            R, "Invalid trigger source."),
        TestFixture::ConfigurationCase(
            "mode 3 zeroes pause, checks stop",
            [](C& c) {
                c.acquisitionMode = 3;
                // A pause source of 7 would give the same text as the bad stop source, so this
                // case alone does not tell which one was refused. The next case keeps the 7 and
                // passes, which leaves the stop source as the reason.
                c.pauseTriggerSource = 7;
                c.stopTriggerSource = 2;
            },
            R, "Invalid trigger source."),
        TestFixture::ConfigurationCase(
            "mode 3 zeroes pause",
            [](C& c) {
                c.acquisitionMode = 3;
                c.pauseTriggerSource = 7;
                // A valid stop source must survive. The correction names only the pause source, so
                // the 1 is expected on the other side.
                c.stopTriggerSource = 1;
            },
            VRX_SUCCESS, "", [](C& c) { c.pauseTriggerSource = 0; }),
        TestFixture::ConfigurationCase(
            "mode 4 sends burst count 1",
            [](C& c) {
                c.acquisitionMode = 4;
                // Above the 65535 allowed for a burst count. It passes only because mode 4 puts 1
                // in its place before the count is checked.
                c.burstCount = 99999;
                c.pauseTriggerSource = c.stopTriggerSource = 7;
            },
            VRX_SUCCESS, "",
            [](C& c) {
                c.burstCount = 1;
                c.pauseTriggerSource = c.stopTriggerSource = 0;
            }),
        TestFixture::ConfigurationCase(
            "mode 5 zeroes stop",
            [](C& c) {
                c.acquisitionMode = 5;
                // Only the stop source is dropped in this mode. The pause source is not corrected
                // and has to arrive as given.
                c.stopTriggerSource = 7;
            },
            VRX_SUCCESS, "", [](C& c) { c.stopTriggerSource = 0; }),
        TestFixture::ConfigurationCase("mode 0 start source 2", [](C& c) { c.startTriggerSource = 2; }, R,
                                       "Invalid trigger source."),
        TestFixture::ConfigurationCase("sources compare signed", [](C& c) { c.stopTriggerSource = -1; }, VRX_SUCCESS,
                                       ""),
        TestFixture::ConfigurationCase("polarity 2", [](C& c) { c.BNCStartGate = 2; }, R, "Invalid trigger polarity."),
        TestFixture::ConfigurationCase("burst count 65536", [](C& c) { c.burstCount = 65536; }, R,
                                       "Invalid burst or stop count."),
        TestFixture::ConfigurationCase("stop count 65536", [](C& c) { c.stopCount = 65536; }, R,
                                       "Invalid burst or stop count."),
        TestFixture::ConfigurationCase("filter 16", [](C& c) { c.filter = 16; }, R, "Invalid filter setting."),
    });
}

TYPED_TEST(Electrometer, OutputCompensationAndInterlockChecks)
{
    using O = typename TestFixture::Output;
    using P = typename TestFixture::Compensation;
    const uint32_t limit = TypeParam::kActuatorLimit;
    const VRX_Error R = VRX_OUT_OF_RANGE;
    const VRX_Error G = VRX_GAIN_OUT_OF_RANGE;
    // Index of the last channel, taken from the record's own array so that it fits either model. A
    // check that stopped one channel early would miss the bad offset placed there.
    const unsigned last = unsigned(std::size(P{}.gain)) - 1;
    this->Run({
        TestFixture::OutputCase("actuator below the limit", [=](O& o) { o.actuatorDigitals = limit - 1; }, VRX_SUCCESS,
                                ""),
        TestFixture::OutputCase("actuator at the limit", [=](O& o) { o.actuatorDigitals = limit; }, R,
                                "Invalid actuator digitals."),
        TestFixture::OutputCase("digitals 16", [](O& o) { o.digitals = 16; }, R, "Invalid digitals."),
        TestFixture::OutputCase("analog output 1 at 10.5", [](O& o) { o.analogOut[1] = 10.5f; }, R,
                                "Analog output 1 value 10.5 out of range."),
        TestFixture::OutputCase("analog output 0 first", [](O& o) { o.analogOut[0] = o.analogOut[1] = -10.25f; }, R,
                                "Analog output 0 value -10.25 out of range."),
        TestFixture::OutputCase("six significant digits", [](O& o) { o.analogOut[0] = 12.3456789f; }, R,
                                "Analog output 0 value 12.3457 out of range."),
        TestFixture::OutputCase("no number is out of range", [](O& o) { o.analogOut[0] = kNaN; }, R,
                                "Analog output 0 value nan out of range."),

        TestFixture::CompensationCase("bounds pass", [](P&) {}, VRX_SUCCESS, ""),
        TestFixture::CompensationCase("HCC offset", [](P& c) { c.hccOffset = 1.1e-6f; }, G,
                                      "Compensation HCC offset is out of range."),
        TestFixture::CompensationCase("HCC gain", [](P& c) { c.hccGain = 0.09f; }, G,
                                      "Compensation HCC gain is out of range."),
        TestFixture::CompensationCase("HCC offset before HCC gain",
                                      [](P& c) {
                                          // The gain is assigned first but the offset must be the
                                          // one reported, so the order of the checks is fixed and
                                          // does not follow the order of assignment.
                                          c.hccGain = 3.0f;
                                          c.hccOffset = -2e-6f;
                                      },
                                      G, "Compensation HCC offset is out of range."),
        TestFixture::CompensationCase("last channel offset", [=](P& c) { c.offset[last] = -2e-6f; }, G,
                                      "Compensation offset is out of range."),
        TestFixture::CompensationCase("channel gain", [](P& c) { c.gain[3] = 2.5f; }, G,
                                      "Compensation gain is out of range."),
        TestFixture::CompensationCase("a channel's offset before its gain",
                                      [](P& c) {
                                          // A gain of 2.5 is refused on its own in the case
                                          // before. With a bad offset on the same channel the
                                          // offset's text wins, so each channel has its offset
                                          // judged before its gain.
                                          c.gain[3] = 2.5f;
                                          c.offset[3] = 5e-6f;
                                      },
                                      G, "Compensation offset is out of range."),
        TestFixture::CompensationCase("channel gain of no number", [](P& c) { c.gain[0] = kNaN; }, G,
                                      "Compensation gain is out of range."),

        TestFixture::InterlockCase(2, VRX_SUCCESS, ""),
        TestFixture::InterlockCase(3, VRX_INVALID_LOOP, "Invalid loop number."),
    });
}

// Puts raw command numbers and lengths into the queue, which the typed queued forms cannot do
// because they take the length from the record. A known command of the wrong length and an unknown
// command must end in different codes.
TYPED_TEST(Electrometer, QueuedCommandsOfTheWrongLengthOrUnknownAreRefused)
{
    struct Case {
        uint8_t command;
        size_t length;
        VRX_Error code;
    };
    using R = typename TestFixture::Real;
    // The record sizes are taken from the model, one byte short or one byte over, so the table
    // holds for both models. Commands 6, 7 and 99 get the unsupported code whether or not they
    // carry a payload.
    const std::vector<Case> cases = {
        {2, sizeof(typename R::Configuration) - 1, VRX_LENGTH_ERROR},
        {4, sizeof(typename R::Output) + 1, VRX_LENGTH_ERROR},
        {9, 0, VRX_LENGTH_ERROR},
        {10, 4, VRX_LENGTH_ERROR},
        {11, 12, VRX_LENGTH_ERROR},
        {12, 4, VRX_LENGTH_ERROR},
        {13, sizeof(typename R::Compensation) - 1, VRX_LENGTH_ERROR},
        {6, 8, VRX_NOT_SUPPORTED},
        {7, 0, VRX_NOT_SUPPORTED},
        {99, 0, VRX_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        // Parentheses matter here: Bytes(c.length, 1) is c.length bytes of value 1, whereas braces
        // would make a list of two bytes.
        EXPECT_EQ(this->QueueRaw(c.command, Bytes(c.length, 1)), c.code);
    }
    // Checked once after the loop. Nothing is forgotten between the cases, so a call made by any
    // one of them would still be in the list.
    EXPECT_TRUE(this->played->received().empty()) << "nothing was sent";
}

// Commands given to the board object must come out as the device's SendInterlockCommand, carrying
// the board's own number 0. Both a synchronous and a queued board command are followed through.
TYPED_TEST(Electrometer, TheInterlockBoardCommandsTravelAsModelCommandTen)
{
    VRXInterlockBoard* board = this->device->interlockBoard();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->loopNumber(), 0u);
    // The cast picks out the interface part of the device, whose address can differ from that of
    // the device object itself.
    EXPECT_EQ(board->parent(), static_cast<IInterlockBoardParent*>(this->device));

    VRX_Return result;
    EXPECT_TRUE(board->SetInterlock(true, &result));
    EXPECT_EQ(result.error, this->played->answerCode);
    EXPECT_TRUE(board->TestA(VRX_PRIORITY_NORMAL, &Completions::Record));
    // The queued command is completed later, so the received list is complete only after this
    // wait.
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, this->played->answerCode);
    // The order is certain because the synchronous call has returned before the queued one is
    // issued. SetInterlock(true) becomes command 81 and TestA becomes 114.
    const std::vector<Received> expected = {{"SendInterlockCommand", BytesOf(InterlockCommand{0, 81})},
                                            {"SendInterlockCommand", BytesOf(InterlockCommand{0, 114})}};
    EXPECT_EQ(this->played->received(), expected);
}

// Feeds update blocks to a device that is not connected and checks what it derives from them. The
// status byte and the acquisition flag come from the current block; the buffer mode comes from the
// last configuration received.
TYPED_TEST(ElectrometerObject, StatusByteAndTheFlagsItDrives)
{
    using Real = typename TypeParam::Real;
    using Configuration = typename Real::Configuration;
    Real device("127.0.0.1", "status");
    EXPECT_EQ(device.numberOfLoops(), 2u);
    EXPECT_EQ(device.status() & 0x00FF0000u, 0u);

    Configuration buffered = TypeParam::Configuration();
    Configuration unbuffered = buffered;
    unbuffered.bufferedAcquisition = 0;
    DeviceData entries[2]{};
    entries[0].type = TypeParam::Records::kConfigurationType;
    // This entry has no record attached. It travels next to the configuration so that the block
    // holds a second type, and the block must still be processed successfully.
    entries[1].type = VRX_IP_CONFIGURATION;

    struct Case {
        const char* name;
        // Bits 16 to 23 form the model status byte, so 0x00A10000 gives 0xA1. Bit 18 of the word
        // is bit 2 of that byte: it is clear in 0xA1 and 0xFB, where the acquisition runs, and set
        // in 0xA5, where it does not.
        uint32_t word;
        const Configuration* posted; // the configuration the block carries, if any
        bool acquisition;
        bool bufferMode;
    } const cases[] = {
        {"no configuration yet", 0x00A10000, nullptr, true, false},
        {"bit 18 set", 0x00A50000, nullptr, false, false},
        {"buffered configuration", 0x00000000, &buffered, true, true},
        {"the kept configuration holds", 0x00040000, nullptr, false, true},
        {"unbuffered configuration", 0x00FB0000, &unbuffered, true, false},
    };
    // The order of the cases matters, since they share one device. The fourth block carries no
    // configuration and expects buffer mode from the third; run alone it would find none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceMessage block{};
        block.status.status = c.word;
        block.status.state = 4;
        // The record pointer is not const, hence the cast. The configurations are locals that
        // outlive the loop.
        entries[0].record = const_cast<Configuration*>(c.posted);
        block.count = c.posted ? 2 : 0;
        block.updates = c.posted ? entries : nullptr;
        EXPECT_TRUE(device.ProcessRPCUpdateMessage(&block));
        EXPECT_EQ(device.modelStatus(), uint8_t(c.word >> 16));
        EXPECT_EQ(device.status() & 0x00FF0000u, c.word & 0x00FF0000u);
        EXPECT_EQ(device.acquisitionRunning(), c.acquisition);
        EXPECT_EQ(device.bufferMode(), c.bufferMode);
        EXPECT_EQ(device.state(), 4);
    }
}

// Follows each record through three questions: whether it can be offered, whether it counts as
// changed, and what giving it back after a failed post does. The sample and the configuration can
// be absent; the other records cannot.
TYPED_TEST(ElectrometerObject, TheSampleAndTheConfigurationAreOfferedOnlyWhenThere)
{
    using Real = typename TypeParam::Real;
    using Records = typename TypeParam::Records;
    using Data = typename Records::Data;
    Real device("127.0.0.1", "records");
    DeviceData entry{};
    unsigned size = 0;
    auto offer = [&](VRX_DataTypes type) {
        // Cleared before each offer, so that a length, pointer or size from an earlier call cannot
        // satisfy a later check.
        entry = DeviceData{};
        entry.type = type;
        size = 0;
        return device.dataByType(&entry, &size);
    };

    // The sample: there once its time or status bit 30 says so.
    struct Sample {
        const char* name;
        // Byte position of the one 32-bit word that is set in an otherwise zero sample: 0 for the
        // seconds, 4 for the nanoseconds, or the place of the status field.
        size_t offset;
        uint32_t word;
        VRX_Error code;
    } const samples[] = {
        {"all zero", 0, 0, VRX_NO_DATA},
        {"seconds", 0, 1, VRX_SUCCESS},
        {"nanoseconds", 4, 1, VRX_SUCCESS},
        {"status bit 30", offsetof(Data, status), 1u << 30, VRX_SUCCESS},
        {"other status bits", offsetof(Data, status), ~(1u << 30), VRX_NO_DATA},
    };
    for (const Sample& c : samples) {
        SCOPED_TRACE(c.name);
        Data data{};
        // Writes exactly one word, so each case shows the effect of that word alone. The last case
        // sets every status bit except bit 30 (0xBFFFFFFF) and must still count as no sample.
        std::memcpy(reinterpret_cast<char*>(&data) + c.offset, &c.word, 4);
        device.setData(data);
        ASSERT_EQ(offer(Records::kDataType), c.code);
        if (c.code != VRX_SUCCESS)
            continue;
        EXPECT_EQ(size, sizeof(Data));
        ASSERT_EQ(entry.opaque.length, sizeof(Data));
        EXPECT_EQ(0, std::memcmp(entry.opaque.bytes, &data, sizeof data));
    }
    // Asking clears the flag, which is why the second call gives false. The samples set in the
    // loop add up to a single change.
    EXPECT_TRUE(device.dataTypeChanged(Records::kDataType));
    EXPECT_FALSE(device.dataTypeChanged(Records::kDataType));
    EXPECT_EQ(device.returnDataByType(&entry), VRX_SUCCESS);
    EXPECT_TRUE(device.dataTypeChanged(Records::kDataType)) << "offered again after a failed post";
    // A new acquisition starts without a sample.
    device.ProcessInitiate(nullptr);
    EXPECT_EQ(offer(Records::kDataType), VRX_NO_DATA);
    EXPECT_FALSE(device.dataTypeChanged(Records::kDataType));

    // The configuration: nothing and never changed until the device has one.
    EXPECT_EQ(offer(Records::kConfigurationType), VRX_NO_DATA);
    // Giving back succeeds even with no configuration there, but it must not mark one as changed,
    // as the next line checks.
    EXPECT_EQ(device.returnDataByType(&entry), VRX_SUCCESS);
    EXPECT_FALSE(device.dataTypeChanged(Records::kConfigurationType));
    const typename Real::Configuration configuration = TypeParam::Configuration();
    device.setVariableConfiguration(configuration);
    ASSERT_EQ(offer(Records::kConfigurationType), VRX_SUCCESS);
    // This is the size of the record in memory, not the length of its encoding, which the next
    // comparison uses.
    EXPECT_EQ(size, sizeof configuration);
    EXPECT_EQ(Encoded(TypeParam::kConfigurationProc, *static_cast<typename Real::Configuration*>(entry.record)),
              Encoded(TypeParam::kConfigurationProc, configuration));
    EXPECT_TRUE(device.dataTypeChanged(Records::kConfigurationType));
    EXPECT_FALSE(device.dataTypeChanged(Records::kConfigurationType));

    // The other records are always there.
    for (VRX_DataTypes type : {Records::kCalibrationsType, Records::kHardwareConfigurationType,
                               Records::kOutputType, Records::kCompensationType}) {
        SCOPED_TRACE(int(type));
        EXPECT_EQ(offer(type), VRX_SUCCESS);
        EXPECT_NE(entry.record, nullptr);
        // Being available and being changed are separate: these records can be offered from the
        // start but are not marked as changed until something sets them.
        EXPECT_FALSE(device.dataTypeChanged(type));
    }
}
