// The K88S against its program on loopback: a real-role K88S made from a
// system file, connected to the K88S a second system of the process plays.
// What reaches the program is taken from its procedure bodies: every
// command form, every check (a refused command sends nothing; a passing one
// sends the checked copy), queued commands of the wrong shape, and the
// updates of the played device reaching a subscriber of the test's own.
#include "NXTestSupport.h"

#include <rpc/rpc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/K88S_Client.h"
#include "client/VRXRPCClient.h"
#include "nx/K88S/K88S.h"
#include "nx/K88S/K88SApplication.h"
#include "nx/K88S/K88SServerProcedures.h"
#include "rpc/VRXXdr.h"

using namespace HwLink;
using namespace NXTest;

namespace {

constexpr const char* kSerial = "0000008888";
// The id expected in the request headers. It is the serial's digits read as a number, 0000008888
// giving 8888, so the two constants have to change together.
constexpr uint32_t kIdHash = 8888;

// What one procedure body received: the header's id and the argument's
// bytes (the record, or channel and range).
struct Received {
    uint32_t procedure;
    uint32_t idHash;
    std::vector<uint8_t> argument;
};

// Rebuilds a record from the received bytes; T must be trivially copyable. A wrong size is
// reported as a failure, but the copy stops at the shorter of the two lengths, so nothing is read
// or written out of bounds and the rest of the record keeps its initial value.
template <class T>
T recordOf(const Received& received)
{
    T record{};
    EXPECT_EQ(received.argument.size(), sizeof record);
    std::memcpy(&record, received.argument.data(), std::min(sizeof record, received.argument.size()));
    return record;
}

// The played device's bodies, with a note of every call.
class RecordingProcedures : public K88SServerProcedures {
public:
    // Returns a copy made under the lock, because the procedure bodies add to the list while the
    // test reads it. The other readers go through this method and so never hold a reference into
    // the live list.
    std::vector<Received> taken() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _taken;
    }
    size_t count() const { return taken().size(); }
    bool WaitForCount(size_t n) const
    {
        return WaitFor([&] { return count() >= n; });
    }
    // Without any call it gives an empty entry instead of reading the back of an empty list, so a
    // missing call fails the comparisons of the caller.
    Received last() const
    {
        std::vector<Received> all = taken();
        return all.empty() ? Received{0, 0, {}} : all.back();
    }

    // Each override notes the request first and then runs the inherited body. The order matters:
    // the note exists before the reply leaves, so a synchronous caller can check the count as soon
    // as its call returns, and a request that the inherited body rejects is noted too.
    bool SetConfiguration(K88SConfigurationRequest& r, RPCResult& result, const CallContext& c) override
    {
        keep(K88S_SET_CONFIGURATION, r.header, BytesOf(r.record));
        return K88SServerProcedures::SetConfiguration(r, result, c);
    }
    bool SaveConfiguration(RequestHeader& r, RPCResult& result, const CallContext& c) override
    {
        keep(K88S_SAVE_CONFIGURATION, r, {});
        return K88SServerProcedures::SaveConfiguration(r, result, c);
    }
    bool SetEncoderConfiguration(K88SEncoderRequest& r, RPCResult& result, const CallContext& c) override
    {
        keep(K88S_SET_ENCODER_CONFIGURATION, r.header, BytesOf(r.record));
        return K88SServerProcedures::SetEncoderConfiguration(r, result, c);
    }
    bool SetOutputWaveform(K88SWaveformRequest& r, RPCResult& result, const CallContext& c) override
    {
        keep(K88S_SET_OUTPUT_WAVEFORM, r.header, BytesOf(r.record));
        return K88SServerProcedures::SetOutputWaveform(r, result, c);
    }
    bool Calibrate(ChannelEnumRequest& r, RPCResult& result, const CallContext& c) override
    {
        // This request has no record of its own. Channel and choice are put side by side as two
        // 32-bit integers, the layout in which the expected argument {129, K88S_RANGE_10UA} is
        // built.
        const int32_t words[2] = {r.channel, r.choice};
        keep(K88S_CALIBRATE, r.header, BytesOf(words));
        return K88SServerProcedures::Calibrate(r, result, c);
    }
    bool ClearCalibration(RequestHeader& r, RPCResult& result, const CallContext& c) override
    {
        keep(K88S_CLEAR_CALIBRATION, r, {});
        return K88SServerProcedures::ClearCalibration(r, result, c);
    }
    bool ZeroEncoder(RequestHeader& r, RPCResult& result, const CallContext& c) override
    {
        keep(K88S_ZERO_ENCODER, r, {});
        return K88SServerProcedures::ZeroEncoder(r, result, c);
    }
    bool SetCalibration(K88SCalibrationRequest& r, RPCResult& result, const CallContext& c) override
    {
        keep(K88S_SET_CALIBRATION, r.header, BytesOf(r.record));
        return K88SServerProcedures::SetCalibration(r, result, c);
    }
    bool SetOutput(K88SOutputRequest& r, RPCResult& result, const CallContext& c) override
    {
        keep(K88S_SET_OUTPUT, r.header, BytesOf(r.record));
        return K88SServerProcedures::SetOutput(r, result, c);
    }
    bool SetCompensation(K88SCompensationRequest& r, RPCResult& result, const CallContext& c) override
    {
        keep(K88S_SET_COMPENSATION, r.header, BytesOf(r.record));
        return K88SServerProcedures::SetCompensation(r, result, c);
    }

private:
    void keep(uint32_t procedure, const RequestHeader& header, std::vector<uint8_t> argument)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _taken.push_back(Received{procedure, header.deviceIDHash, std::move(argument)});
    }
    mutable std::mutex _lock;
    std::vector<Received> _taken;
};

// Settings every check passes; carried fields are non-zero so that they
// are seen to travel.
K88SVariableConfiguration validConfiguration()
{
    K88SVariableConfiguration c{};
    c.adcRate = 100000;
    c.conversionsPerSample = 10;
    c.channelEnableMask = 0xFFFFFFFF;
    for (K88SRange& range : c.range)
        range = K88S_RANGE_100UA;
    c.acquisition.acquisitionMode = 0;
    // Mode 0 keeps all three trigger sources, and 1, 2 and 3 differ from each other and from the
    // cleared value 0. The mode cases can therefore tell which source was cleared and which was
    // kept.
    c.startTriggerSource = 1;
    c.pauseTriggerSource = 2;
    c.stopTriggerSource = 3;
    c.BNCStartGate = 1;
    c.opticalStartGate = 0;
    c.stopCount = 100;
    c.burstCount = 20;
    c.calibrationSource = 3;
    c.calibrationCurrentChannel = 5;
    c.block1 = {1.5f, -2.5f, -3, {4, 5}};
    c.filter = 3;
    c.value2 = 0x22;
    c.analogInMode = 1;
    c.analogOutput.mode = K88S_ANALOG_OUTPUT_CHANNELS;
    // The mask 0xF0F0 and the 0x33 of value3 are compared after every passing configuration case,
    // so changing them here means changing them there.
    c.analogOutput.channelMask = 0xF0F0;
    c.value3 = 0x33;
    c.values1[3] = 0x44;
    return c;
}

K88SEncoderConfiguration validEncoder()
{
    // The fields are source, index source, maximum, the two invert flags and value1. The index
    // source has to differ from the source, here 2 against 1, and the maximum of 1000 stays under
    // 65535.
    return K88SEncoderConfiguration{1, 2, 1000, 1, 0, 7};
}

K88SAnalogOutputWaveform rampWaveform(uint32_t count)
{
    K88SAnalogOutputWaveform w{};
    w.frequency = 5000;
    w.count = count;
    // Neighbouring samples differ by 0.05, half of the step limit of 0.1, so the ramp passes
    // although sample 511 reaches 25.55: the steps are checked, not the level. All samples are
    // filled whatever the count, which lets a comparison cover the whole record.
    for (uint32_t i = 0; i < K88S_WAVEFORM_SAMPLES; ++i)
        w.samples[i] = 0.05f * float(i);
    return w;
}

K88SCalibrations validCalibrations()
{
    K88SCalibrations c{};
    for (unsigned r = 0; r < K88S_RANGES; ++r) {
        c.ranges[r].validMask = 0xFFFFFFFF;
        for (unsigned i = 0; i < K88S_CHANNELS; ++i) {
            // 1.05 lies inside the accepted 0.9 to 1.1, and the offsets rise with the channel,
            // from 0 to 31e-9, so that a shifted channel would show.
            c.ranges[r].gain[i] = 1.05f;
            c.ranges[r].offset[i] = float(i) * 1e-9f;
        }
    }
    c.highVoltageDAC = {1, 0.95f, 2.0f};
    c.highVoltageADC = {1, 1.0f, -1.0f};
    // Marked as not valid, but the gain still has to be in range, because it is tested without
    // regard to that flag: 1.5 in this place is refused.
    c.highVoltageExtADC = {0, 1.0f, 0.0f};
    c.analogIn.validMask = 0xF;
    for (unsigned i = 0; i < K88S_ANALOG_INPUTS; ++i)
        c.analogIn.gain[i] = 1.0f;
    // The mask does not protect an output: a gain left at 0 is refused even with an empty mask, so
    // every output gets 1.0.
    c.analogOut.validMask = 0x7;
    for (unsigned i = 0; i < K88S_ANALOG_OUTPUTS; ++i)
        c.analogOut.gain[i] = 1.0f;
    return c;
}

K88SOutput validOutput()
{
    K88SOutput o{};
    o.highVoltage = {1, 500.0f, 1000.0f, 0.0f};
    // 5 and 9 lie under the limits of 7 for the actuators and 15 for the digitals; the analog
    // outputs below stay within -10 to 10, the last one at 9.99 just inside.
    o.actuatorDigitals = 5;
    o.digitals = 9;
    o.analogOut[0] = 1.5f;
    o.analogOut[1] = -2.5f;
    o.analogOut[2] = 9.99f;
    o.value1 = 11;
    o.value2 = 12;
    return o;
}

K88SCompensation validCompensation()
{
    K88SCompensation c{};
    // The mask is carried and not consulted: the gains and offsets of all channels are checked
    // even with bit 0 alone set. 1.5 lies within 0.1 to 2.0 and 1e-7 within plus or minus 1e-6.
    c.validMask = 1;
    for (unsigned i = 0; i < K88S_CHANNELS; ++i) {
        c.gain[i] = 1.5f;
        c.offset[i] = 1e-7f;
    }
    return c;
}

// Holds a pair of devices in one process: real sends the commands, played answers them, and
// procedures sits in front of the program's normal bodies to record what came in. Passes, Refused
// and RunChecks compare the number of recorded calls before and after, so a test must not let
// other commands run beside them.
class K88SLoopback : public SystemFilePair<K88S> {
protected:
    const char* serial() const override { return kSerial; }
    std::string realChildren() const override { return ""; }
    void SetUp() override
    {
        SystemFilePair::SetUp();
        // A skip or fatal failure in the base leaves only the base's SetUp, so it has to be asked
        // for here; going on would use a pair that was not brought up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The played device's service installed the K88S bodies; ours take
        // note and then do the same.
        _previousProcedures = SetK88SProgramHandler(&procedures);
        // Set only after the exchange, so that TearDown after an early return does not put back a
        // handler that was never taken away.
        _installed = true;
        ASSERT_TRUE(real->isConnected());
    }
    void TearDown() override
    {
        // The pair goes down first and the handler is put back afterwards. That has to happen
        // before the fixture ends, because procedures is a member and the program would otherwise
        // keep a pointer to a destroyed object.
        SystemFilePair::TearDown();
        if (_installed)
            SetK88SProgramHandler(_previousProcedures);
    }

    // Runs a synchronous form that must pass its checks: true, code 0, and
    // the procedure's argument as the body received it.
    Received Passes(uint32_t procedure, const std::function<bool(VRX_Return*)>& form)
    {
        const size_t before = procedures.count();
        VRX_Return result;
        EXPECT_TRUE(form(&result)) << result.message;
        EXPECT_EQ(result.error, VRX_SUCCESS) << result.message;
        // Exactly one call more: a repeated request would fail here as well as a missing one. No
        // wait is needed, since the body notes the request before it replies.
        EXPECT_EQ(procedures.count(), before + 1);
        const Received received = procedures.last();
        EXPECT_EQ(received.procedure, procedure);
        EXPECT_EQ(received.idHash, kIdHash);
        return received;
    }
    // A form that a check refuses: false, the code and text, nothing sent.
    void Refused(const std::function<bool(VRX_Return*)>& form, VRX_Error code, const std::string& text)
    {
        // A synchronous form has finished when it returns, so an unchanged count right afterwards
        // is enough to show that the check came before the sending.
        const size_t before = procedures.count();
        VRX_Return result;
        result.type = VRX_TEXT;
        EXPECT_FALSE(form(&result));
        EXPECT_EQ(result.error, code);
        EXPECT_EQ(result.message, text);
        EXPECT_EQ(procedures.count(), before) << "nothing is sent";
    }
    // Each case through the synchronous form `send` on a changed copy of
    // `valid`: a refused one answers `code` with its text and sends nothing;
    // a passing one reaches `procedure` as it is (corrected where given).
    template <class Record>
    void RunChecks(uint32_t procedure, const Record& valid, VRX_Error code, const std::vector<CheckCase<Record>>& cases,
                   const std::function<bool(const Record&, VRX_Return*)>& send)
    {
        for (const CheckCase<Record>& c : cases) {
            SCOPED_TRACE(c.name);
            Record record = valid;
            c.change(record);
            auto form = [&](VRX_Return* r) { return send(record, r); };
            // The text decides the kind of the case: null means that the form has to pass,
            // otherwise it is the exact message of the refusal.
            if (c.text) {
                Refused(form, code, c.text);
                continue;
            }
            const std::vector<uint8_t> arrived = Passes(procedure, form).argument;
            // The correction is applied to the test's record only after the sending. The form gets
            // the uncorrected values, and the comparison then requires that the device made the
            // same correction on the copy it sent.
            if (c.corrected)
                c.corrected(record);
            EXPECT_EQ(arrived, BytesOf(record));
        }
    }

    RecordingProcedures procedures;

private:
    K88SProgramHandler* _previousProcedures = nullptr;
    bool _installed = false;
};

} // namespace

TEST_F(K88SLoopback, EveryCommandFormReachesItsProcedure)
{
    EXPECT_NE(dynamic_cast<K88S_Client*>(real->modelImplementation()), nullptr);
    EXPECT_EQ(dynamic_cast<K88S_Client*>(played->modelImplementation()), nullptr) << "a played K88S has no model client";
    // With a model client both calls succeed; a K88S without one answers false to the same calls.
    EXPECT_TRUE(real->ReloadSavedConfiguration());
    EXPECT_TRUE(real->ReSaveConfiguration());

    const K88SVariableConfiguration configuration = validConfiguration();
    const K88SEncoderConfiguration encoder = validEncoder();
    const K88SAnalogOutputWaveform waveform = rampWaveform(K88S_WAVEFORM_SAMPLES);
    const K88SCalibrations calibrations = validCalibrations();
    const K88SOutput output = validOutput();
    const K88SCompensation compensation = validCompensation();
    const int32_t calibrate[2] = {129, K88S_RANGE_10UA};
    const VRXMessagePriority normal = VRX_PRIORITY_NORMAL;
    const VRXCompletionFunction done = &Completions::Record;

    struct Case {
        const char* name;
        uint32_t procedure;
        std::vector<uint8_t> argument;
        std::function<bool(VRX_Return*)> synchronous;
        std::function<int16_t()> direct;     // none: the operation has no direct form
        std::function<bool()> asynchronous; // none: no asynchronous form
    };
    const Case cases[] = {
        {"SetConfiguration", K88S_SET_CONFIGURATION, BytesOf(configuration),
         [&](VRX_Return* r) { return real->SetConfiguration(configuration, r); },
         [&] { return real->SetConfiguration(configuration); },
         [&] { return real->SetConfiguration(configuration, normal, done); }},
        {"SaveConfiguration", K88S_SAVE_CONFIGURATION, {}, [&](VRX_Return* r) { return real->SaveConfiguration(r); },
         [&] { return real->SaveConfiguration(); }, [&] { return real->SaveConfiguration(normal, done); }},
        {"SetEncoderConfiguration", K88S_SET_ENCODER_CONFIGURATION, BytesOf(encoder),
         [&](VRX_Return* r) { return real->SetEncoderConfiguration(encoder, r); },
         [&] { return real->SetEncoderConfiguration(encoder); },
         [&] { return real->SetEncoderConfiguration(encoder, normal, done); }},
        {"SetOutputWaveform", K88S_SET_OUTPUT_WAVEFORM, BytesOf(waveform),
         [&](VRX_Return* r) { return real->SetOutputWaveform(waveform, r); },
         [&] { return real->SetOutputWaveform(waveform); },
         [&] { return real->SetOutputWaveform(waveform, normal, done); }},
        {"Calibrate", K88S_CALIBRATE, BytesOf(calibrate),
         [&](VRX_Return* r) { return real->Calibrate(129, K88S_RANGE_10UA, r); },
         [&] { return real->Calibrate(129, K88S_RANGE_10UA); }, nullptr},
        {"ClearCalibration", K88S_CLEAR_CALIBRATION, {}, [&](VRX_Return* r) { return real->ClearCalibration(r); },
         [&] { return real->ClearCalibration(); }, [&] { return real->ClearCalibration(normal, done); }},
        {"ZeroEncoder", K88S_ZERO_ENCODER, {}, [&](VRX_Return* r) { return real->ZeroEncoder(r); },
         [&] { return real->ZeroEncoder(); }, [&] { return real->ZeroEncoder(normal, done); }},
        {"SetCalibration", K88S_SET_CALIBRATION, BytesOf(calibrations),
         [&](VRX_Return* r) { return real->SetCalibration(calibrations, r); },
         [&] { return real->SetCalibration(calibrations); },
         [&] { return real->SetCalibration(calibrations, normal, done); }},
        {"SetOutput", K88S_SET_OUTPUT, BytesOf(output), [&](VRX_Return* r) { return real->SetOutput(output, r); },
         [&] { return real->SetOutput(output); }, [&] { return real->SetOutput(output, normal, done); }},
        {"SetCompensation", K88S_SET_COMPENSATION, BytesOf(compensation),
         [&](VRX_Return* r) { return real->SetCompensation(compensation, r); }, nullptr,
         [&] { return real->SetCompensation(compensation, normal, done); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT inside the lambda leaves only the lambda. A call that does not arrive is reported
        // under the case's name, and the loop still goes on with the next form.
        auto expectArrived = [&](size_t before) {
            ASSERT_TRUE(procedures.WaitForCount(before + 1));
            const Received received = procedures.last();
            EXPECT_EQ(received.procedure, c.procedure);
            EXPECT_EQ(received.idHash, kIdHash);
            EXPECT_EQ(received.argument, c.argument);
        };
        size_t before = procedures.count();
        VRX_Return result;
        // The preset text shows that the reply's message is written even when it is empty; a
        // result left untouched would keep it.
        result.message = "stale";
        EXPECT_TRUE(c.synchronous(&result)) << result.message;
        EXPECT_EQ(result.error, VRX_SUCCESS);
        EXPECT_EQ(result.message, "") << "the reply's empty text";
        expectArrived(before);
        if (c.direct) {
            before = procedures.count();
            EXPECT_EQ(c.direct(), VRX_SUCCESS);
            expectArrived(before);
        }
        if (c.asynchronous) {
            before = procedures.count();
            // True says only that the command was accepted. The outcome arrives through the
            // completion function, which is waited for and taken before the count is checked.
            ASSERT_TRUE(c.asynchronous());
            ASSERT_TRUE(Completions::WaitForCount(1));
            EXPECT_EQ(Completions::Take()[0].error, VRX_SUCCESS);
            expectArrived(before);
        }
    }

    // A failed check in the asynchronous form completes with its code.
    K88SOutput bad = output;
    // 16 is one above the highest digitals value. Handing it over still answers true, so a caller
    // of the asynchronous form learns of the error and its text from the completion alone.
    bad.digitals = 16;
    const size_t before = procedures.count();
    ASSERT_TRUE(real->SetOutput(bad, normal, done));
    ASSERT_TRUE(Completions::WaitForCount(1));
    const VRX_Return refused = Completions::Take()[0];
    EXPECT_EQ(refused.error, VRX_OUT_OF_RANGE);
    EXPECT_EQ(refused.message, "Invalid digitals.");
    EXPECT_EQ(procedures.count(), before);
}

TEST_F(K88SLoopback, QueuedCommandsOfTheWrongShapeSendNothing)
{
    // Most lengths miss the record size by one byte: 195 for the 196 of a configuration, 23 for
    // 24, 2055 and 2057 for 2056, 1139 for 1140, 43 for 44 and 259 for 260. Too long is as wrong
    // as too short, because the bytes are taken as a whole record.
    struct Case {
        uint8_t command;
        uint32_t length;
        VRX_Error code;
    } const cases[] = {
        {K88S::SET_CONFIGURATION, 195, VRX_LENGTH_ERROR},
        {K88S::SET_ENCODER_CONFIGURATION, 23, VRX_LENGTH_ERROR},
        {K88S::SET_OUTPUT_WAVEFORM, 2055, VRX_LENGTH_ERROR},
        {K88S::SET_OUTPUT_WAVEFORM, 2057, VRX_LENGTH_ERROR},
        {K88S::SET_CALIBRATION, 1139, VRX_LENGTH_ERROR},
        {K88S::SET_OUTPUT, 43, VRX_LENGTH_ERROR},
        {K88S::SET_COMPENSATION, 259, VRX_LENGTH_ERROR},
        {K88S::SET_COMPENSATION, 0, VRX_LENGTH_ERROR},
        // Calibrate is never queued; 7 is no command. Neither ran.
        {6, 8, VRX_NOT_SUPPORTED},
        {7, 0, VRX_NOT_SUPPORTED},
    };
    // Zeros would also fail content checks, for example with an ADC rate of 0, but with another
    // code. A length error therefore shows that the length is tested before the content. The 2100
    // bytes cover the longest case, 2057.
    std::vector<uint8_t> payload(2100, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " / " + std::to_string(c.length));
        // The message is built by hand because the typed forms take whole records and cannot
        // produce a wrong length. A length of 0 goes with a null pointer.
        VRXLoopOutMessage* message =
            real->GetLoopOutMessage(real, 0, c.command, "K88S_Shape", c.length ? payload.data() : nullptr, c.length,
                                    VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
        message->SetCallback(&Completions::Record);
        ASSERT_TRUE(real->ProcessOutMessage(message));
        ASSERT_TRUE(Completions::WaitForCount(1));
        EXPECT_EQ(Completions::Take()[0].error, c.code);
    }
    EXPECT_EQ(procedures.count(), 0u) << "nothing was sent";
}

// The refused cases name a code and a text, and the passing ones may look at what was sent.
// Settings that the acquisition mode does not use are replaced instead of checked, so a bad value
// in one of them passes, while the settings that are still in use are checked in every mode.
TEST_F(K88SLoopback, ConfigurationChecks)
{
    typedef std::function<void(K88SVariableConfiguration&)> Change;
    typedef std::function<void(const K88SVariableConfiguration&)> Sent;
    struct Case {
        const char* name;
        Change change;
        VRX_Error code; // 0: passes
        const char* text;
        Sent sent; // what the sent copy holds, for a case that passes
    };
    const int32_t off = 0;
    const Case cases[] = {
        {"ADC rate at its lowest", [](auto& c) { c.adcRate = 2000; }, VRX_SUCCESS, "", nullptr},
        {"ADC rate at its highest", [](auto& c) { c.adcRate = 1000000; }, VRX_SUCCESS, "", nullptr},
        {"ADC rate below", [](auto& c) { c.adcRate = 1999; }, VRX_OUT_OF_RANGE, "ADC rate out of range.", nullptr},
        {"ADC rate above", [](auto& c) { c.adcRate = 1000001; }, VRX_OUT_OF_RANGE, "ADC rate out of range.", nullptr},
        {"first failure wins", [](auto& c) { c.adcRate = 0; c.channelEnableMask = 0; }, VRX_OUT_OF_RANGE,
         "ADC rate out of range.", nullptr},
        {"65535 conversions", [](auto& c) { c.conversionsPerSample = 65535; }, VRX_SUCCESS, "",
         [](const auto& s) { EXPECT_EQ(s.conversionsPerSample, 65535u); }},
        {"65536 conversions", [](auto& c) { c.conversionsPerSample = 65536; }, VRX_OUT_OF_RANGE,
         "Up to 65535 conversions per sample allowed.", nullptr},
        {"0 conversions are sent as 1", [](auto& c) { c.conversionsPerSample = 0; }, VRX_SUCCESS, "",
         [](const auto& s) { EXPECT_EQ(s.conversionsPerSample, 1u); }},
        {"a channel disabled", [](auto& c) { c.channelEnableMask = 0x7FFFFFFF; }, VRX_NOT_IN_MODE,
         "Disabling channels not supported.", nullptr},
        {"range 3", [](auto& c) { c.range[15] = K88S_RANGE_10UA; }, VRX_SUCCESS, "", nullptr},
        {"range 4", [](auto& c) { c.range[15] = K88SRange(4); }, VRX_OUT_OF_RANGE, "Invalid range.", nullptr},
        {"range -1", [](auto& c) { c.range[0] = K88SRange(-1); }, VRX_OUT_OF_RANGE, "Invalid range.", nullptr},
        {"analog input mode 2", [](auto& c) { c.analogInMode = 2; }, VRX_OUT_OF_RANGE, "Invalid analog input mode.",
         nullptr},
        {"analog input mode 0", [](auto& c) { c.analogInMode = 0; }, VRX_SUCCESS, "", nullptr},
        {"analog output mode 0", [](auto& c) { c.analogOutput.mode = 0; }, VRX_SUCCESS, "", nullptr},
        {"analog output mode 2", [](auto& c) { c.analogOutput.mode = 2; }, VRX_SUCCESS, "", nullptr},
        {"analog output mode 3", [](auto& c) { c.analogOutput.mode = 3; }, VRX_OUT_OF_RANGE,
         "Invalid analog output mode.", nullptr},
        {"analog output mode -1", [](auto& c) { c.analogOutput.mode = -1; }, VRX_OUT_OF_RANGE,
         "Invalid analog output mode.", nullptr},
        {"acquisition mode 8", [](auto& c) { c.acquisition.acquisitionMode = 8; }, VRX_OUT_OF_RANGE,
         "Invalid acquisition mode.", nullptr},
        {"acquisition mode -1", [](auto& c) { c.acquisition.acquisitionMode = -1; }, VRX_OUT_OF_RANGE,
         "Invalid acquisition mode.", nullptr},
        // Per mode, the settings the mode does not use.
        {"mode 0 keeps the triggers", [](auto& c) { c.acquisition.acquisitionMode = 0; }, VRX_SUCCESS, "",
         [](const auto& s) {
             EXPECT_EQ(s.startTriggerSource, 1);
             EXPECT_EQ(s.pauseTriggerSource, 2);
             EXPECT_EQ(s.stopTriggerSource, 3);
             EXPECT_EQ(s.BNCStartGate, 1);
             EXPECT_EQ(s.burstCount, 20u);
         }},
        {"mode 1 clears triggers and skips their check",
         [](auto& c) { c.acquisition.acquisitionMode = 1; c.startTriggerSource = 9; c.opticalStartGate = 5; },
         VRX_SUCCESS, "",
         [off](const auto& s) {
             // The start source 9 and the optical gate 5 would be refused in mode 0. Here they are
             // replaced by 0 together with the other sources, and the burst count keeps its 20.
             EXPECT_EQ(s.startTriggerSource, off);
             EXPECT_EQ(s.pauseTriggerSource, off);
             EXPECT_EQ(s.stopTriggerSource, off);
             EXPECT_EQ(s.BNCStartGate, off);
             EXPECT_EQ(s.opticalStartGate, off);
             EXPECT_EQ(s.burstCount, 20u);
         }},
        {"mode 1 still checks the counts", [](auto& c) { c.acquisition.acquisitionMode = 1; c.stopCount = 65536; },
         VRX_OUT_OF_RANGE, "Invalid burst size.", nullptr},
        {"mode 2", [](auto& c) { c.acquisition.acquisitionMode = 2; }, VRX_SUCCESS, "",
         [off](const auto& s) {
             EXPECT_EQ(s.startTriggerSource, 1);
             EXPECT_EQ(s.pauseTriggerSource, off);
             EXPECT_EQ(s.stopTriggerSource, off);
         }},
        {"mode 3", [](auto& c) { c.acquisition.acquisitionMode = 3; }, VRX_SUCCESS, "",
         [off](const auto& s) {
             // Mode 3 keeps the stop source and clears the pause source; mode 5 below does the
             // reverse.
             EXPECT_EQ(s.pauseTriggerSource, off);
             EXPECT_EQ(s.stopTriggerSource, 3);
         }},
        {"mode 4 sends a burst of 1", [](auto& c) { c.acquisition.acquisitionMode = 4; c.burstCount = 70000; },
         VRX_SUCCESS, "",
         [off](const auto& s) {
             // 70000 is over the limit of 65535, yet it passes: mode 4 puts 1 in its place before
             // the counts are checked.
             EXPECT_EQ(s.pauseTriggerSource, off);
             EXPECT_EQ(s.stopTriggerSource, off);
             EXPECT_EQ(s.burstCount, 1u);
         }},
        {"mode 5", [](auto& c) { c.acquisition.acquisitionMode = 5; }, VRX_SUCCESS, "",
         [off](const auto& s) {
             EXPECT_EQ(s.pauseTriggerSource, 2);
             EXPECT_EQ(s.stopTriggerSource, off);
         }},
        {"mode 2 checks the start source", [](auto& c) { c.acquisition.acquisitionMode = 2; c.startTriggerSource = 4; },
         VRX_OUT_OF_RANGE, "Invalid trigger source.", nullptr},
        // Sweep.
        {"sweep sends one conversion per sample",
         [](auto& c) {
             // A sweep length may run from 1 to 1023 and the averaging from 1 to 65535, so this
             // case sits on both upper limits. The 50 conversions per sample are legal but are
             // sent as 1.
             c.acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP;
             c.acquisition.sweep = {1023, 65535, 7, 8};
             c.conversionsPerSample = 50;
         },
         VRX_SUCCESS, "",
         [off](const auto& s) {
             EXPECT_EQ(s.conversionsPerSample, 1u);
             EXPECT_EQ(s.pauseTriggerSource, off);
             EXPECT_EQ(s.stopTriggerSource, off);
             EXPECT_EQ(s.acquisition.sweep.sweepLength, 1023);
             EXPECT_EQ(s.acquisition.sweep.value2, 8u);
         }},
        {"sweep of 1 averaged once",
         [](auto& c) { c.acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP; c.acquisition.sweep = {1, 1, 0, 0}; },
         VRX_SUCCESS, "", nullptr},
        {"sweep length 0",
         [](auto& c) { c.acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP; c.acquisition.sweep = {0, 1, 0, 0}; },
         VRX_OUT_OF_RANGE, "Sweep length out of range.", nullptr},
        {"sweep length 1024",
         [](auto& c) { c.acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP; c.acquisition.sweep = {1024, 1, 0, 0}; },
         VRX_OUT_OF_RANGE, "Sweep length out of range.", nullptr},
        {"sweep averaging 0",
         [](auto& c) { c.acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP; c.acquisition.sweep = {0, 0, 0, 0}; },
         VRX_OUT_OF_RANGE, "Sweep averaging out of range.", nullptr},
        {"sweep averaging 65536",
         [](auto& c) {
             // Averaging is tested before length: with both at 0, the case above is answered with
             // the averaging text. Here the length 10 is fine and 65536 is one over the limit.
             c.acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP;
             c.acquisition.sweep = {10, 65536, 0, 0};
         },
         VRX_OUT_OF_RANGE, "Sweep averaging out of range.", nullptr},
        // Encoder.
        {"encoder mode clears the triggers and counts and skips their checks",
         [](auto& c) {
             c.acquisition.acquisitionMode = K88S_ACQUISITION_ENCODER;
             // The timing word holds the width in its upper 16 bits and the period in its lower
             // 16. Here both are 5, which passes because the period may equal the width. The
             // offset 65535 and the HR offset 16777215, 2^24 - 1, are the highest accepted.
             c.acquisition.encoder = {65535, (5u << 16) | 5u, 16777215, 9};
             c.startTriggerSource = 9;
             c.burstCount = 70000;
             c.stopCount = 70000;
             c.bufferedAcquisition = 0;
         },
         VRX_SUCCESS, "",
         [off](const auto& s) {
             // Encoder mode overrides more than the triggers: the buffered flag set to 0 is sent
             // as 1, and both counts of 70000 are sent as 0 instead of being refused.
             EXPECT_EQ(s.startTriggerSource, off);
             EXPECT_EQ(s.pauseTriggerSource, off);
             EXPECT_EQ(s.stopTriggerSource, off);
             EXPECT_EQ(s.BNCStartGate, off);
             EXPECT_EQ(s.opticalStartGate, off);
             EXPECT_EQ(s.bufferedAcquisition, 1);
             EXPECT_EQ(s.burstCount, 0u);
             EXPECT_EQ(s.stopCount, 0u);
             EXPECT_EQ(s.acquisition.encoder.encoderTiming, (5u << 16) | 5u);
             EXPECT_EQ(s.acquisition.encoder.value1, 9u);
         }},
        {"the page's encoder setting",
         [](auto& c) {
             c.acquisition.acquisitionMode = K88S_ACQUISITION_ENCODER;
             // 131074000 is 2000 * 65536 + 2000, so width and period are both 2000.
             c.acquisition.encoder = {0, 131074000, 0, 0};
         },
         VRX_SUCCESS, "", nullptr},
        {"encoder width 0",
         [](auto& c) { c.acquisition.acquisitionMode = K88S_ACQUISITION_ENCODER; c.acquisition.encoder = {0, 5, 0, 0}; },
         VRX_OUT_OF_RANGE, "Encoder width out of range.", nullptr},
        {"encoder period below the width",
         [](auto& c) {
             c.acquisition.acquisitionMode = K88S_ACQUISITION_ENCODER;
             // Width 5 in the upper half stands against period 4 in the lower half: the period
             // must not be shorter than the width.
             c.acquisition.encoder = {0, (5u << 16) | 4u, 0, 0};
         },
         VRX_OUT_OF_RANGE, "Encoder period out of range.", nullptr},
        {"encoder offset 65536",
         [](auto& c) {
             c.acquisition.acquisitionMode = K88S_ACQUISITION_ENCODER;
             c.acquisition.encoder = {65536, (1u << 16) | 1u, 0, 0};
         },
         VRX_OUT_OF_RANGE, "Encoder offset out of range.", nullptr},
        {"encoder offset -1",
         [](auto& c) {
             c.acquisition.acquisitionMode = K88S_ACQUISITION_ENCODER;
             c.acquisition.encoder = {-1, (1u << 16) | 1u, 0, 0};
         },
         VRX_OUT_OF_RANGE, "Encoder offset out of range.", nullptr},
        {"encoder HR offset 16777216",
         [](auto& c) {
             c.acquisition.acquisitionMode = K88S_ACQUISITION_ENCODER;
             c.acquisition.encoder = {0, (1u << 16) | 1u, 16777216, 0};
         },
         VRX_OUT_OF_RANGE, "Encoder HR offset out of range.", nullptr},
        {"encoder mode still checks the filter",
         [](auto& c) {
             c.acquisition.acquisitionMode = K88S_ACQUISITION_ENCODER;
             c.acquisition.encoder = {0, (1u << 16) | 1u, 0, 0};
             // The filter is not among the settings that encoder mode replaces, so 16, one above
             // the limit, is still refused.
             c.filter = 16;
         },
         VRX_OUT_OF_RANGE, "Invalid filter setting.", nullptr},
        // Triggers, counts, filter, calibration channel.
        {"start source 3", [](auto& c) { c.startTriggerSource = 3; }, VRX_SUCCESS, "", nullptr},
        {"start source 4", [](auto& c) { c.startTriggerSource = 4; }, VRX_OUT_OF_RANGE, "Invalid trigger source.",
         nullptr},
        {"pause source -1", [](auto& c) { c.pauseTriggerSource = -1; }, VRX_OUT_OF_RANGE, "Invalid trigger source.",
         nullptr},
        {"stop source 4", [](auto& c) { c.stopTriggerSource = 4; }, VRX_OUT_OF_RANGE, "Invalid trigger source.",
         nullptr},
        {"BNC polarity 2", [](auto& c) { c.BNCStartGate = 2; }, VRX_OUT_OF_RANGE, "Invalid trigger polarity.", nullptr},
        {"optical polarity -1", [](auto& c) { c.opticalStartGate = -1; }, VRX_OUT_OF_RANGE,
         "Invalid trigger polarity.", nullptr},
        {"counts at 65535", [](auto& c) { c.burstCount = 65535; c.stopCount = 65535; }, VRX_SUCCESS, "", nullptr},
        {"burst 65536", [](auto& c) { c.burstCount = 65536; }, VRX_OUT_OF_RANGE, "Invalid burst size.", nullptr},
        {"stop count 65536", [](auto& c) { c.stopCount = 65536; }, VRX_OUT_OF_RANGE, "Invalid burst size.", nullptr},
        {"filter 15", [](auto& c) { c.filter = 15; }, VRX_SUCCESS, "", nullptr},
        {"filter 16", [](auto& c) { c.filter = 16; }, VRX_OUT_OF_RANGE, "Invalid filter setting.", nullptr},
        {"calibration channel 31", [](auto& c) { c.calibrationCurrentChannel = 31; }, VRX_SUCCESS, "", nullptr},
        {"calibration channel 32", [](auto& c) { c.calibrationCurrentChannel = 32; }, VRX_OUT_OF_RANGE,
         "Invalid calibration current channel.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K88SVariableConfiguration configuration = validConfiguration();
        c.change(configuration);
        auto form = [&](VRX_Return* r) { return real->SetConfiguration(configuration, r); };
        if (c.code != VRX_SUCCESS) {
            Refused(form, c.code, c.text);
            continue;
        }
        const K88SVariableConfiguration sent = recordOf<K88SVariableConfiguration>(
            Passes(K88S_SET_CONFIGURATION, form));
        EXPECT_EQ(sent.value3, 0x33u) << "carried fields travel";
        EXPECT_EQ(sent.analogOutput.channelMask, 0xF0F0u);
        if (c.sent)
            c.sent(sent);
    }
    // No refusal cost the connection.
    EXPECT_TRUE(real->isConnected());
    Passes(K88S_SAVE_CONFIGURATION, [&](VRX_Return* r) { return real->SaveConfiguration(r); });
}

// Source 0 stands for no encoder and switches off the checks of both sources, so index source 7
// passes with it; the maximum is checked all the same. With source 1 or 2, the index source must
// be 0 to 2 and different from the source.
TEST_F(K88SLoopback, EncoderChecks)
{
    struct Case {
        const char* name;
        K88SEncoderConfiguration encoder; // source, index, max, invert index, invert encoder, value1
        VRX_Error code;
        const char* text;
    } const cases[] = {
        {"max 65535", {1, 2, 65535, 0, 0, 0}, VRX_SUCCESS, ""},
        {"max 65536", {1, 2, 65536, 0, 0, 0}, VRX_OUT_OF_RANGE, "Invalid max encoder value."},
        {"no encoder skips the source checks", {0, 7, 10, 0, 0, 0}, VRX_SUCCESS, ""},
        {"no encoder still checks the maximum", {0, 0, 70000, 0, 0, 0}, VRX_OUT_OF_RANGE,
         "Invalid max encoder value."},
        {"source 3", {3, 0, 10, 0, 0, 0}, VRX_OUT_OF_RANGE, "Invalid encoder source."},
        {"source -1", {-1, 0, 10, 0, 0, 0}, VRX_OUT_OF_RANGE, "Invalid encoder source."},
        {"index source equal to the source", {1, 1, 10, 0, 0, 0}, VRX_OUT_OF_RANGE, "Invalid encoder index source."},
        {"index source 3", {2, 3, 10, 0, 0, 0}, VRX_OUT_OF_RANGE, "Invalid encoder index source."},
        {"index source -1", {2, -1, 10, 0, 0, 0}, VRX_OUT_OF_RANGE, "Invalid encoder index source."},
        {"source 2, index 0", {2, 0, 10, 1, 1, 0}, VRX_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = [&](VRX_Return* r) { return real->SetEncoderConfiguration(c.encoder, r); };
        if (c.code != VRX_SUCCESS)
            Refused(form, c.code, c.text);
        else
            EXPECT_EQ(Passes(K88S_SET_ENCODER_CONFIGURATION, form).argument, BytesOf(c.encoder));
    }
}

// The check walks over the steps between neighbouring points within the count. It does not stop at
// the first bad one: each is printed with the index of its second point, and the operation is
// refused once. For 0, 1, 1, -1 the steps to points 1 and 3 are bad.
TEST_F(K88SLoopback, WaveformChecksEveryStep)
{
    // Ordered comparisons with a NaN are false, so the check has to refuse whatever is not known
    // to be small. One NaN at point 1 spoils two steps, the one into it and the one out of it,
    // giving the indices 1 and 2.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int32_t frequency;
        uint32_t count;
        std::vector<float> points; // the first points; the rest stay 0
        VRX_Error code;
        const char* text;
        std::vector<unsigned> badIndices; // the lines on the standard output
    };
    const Case cases[] = {
        {"512 points", 1000, 512, {}, VRX_SUCCESS, "", {}},
        {"513 points", 1000, 513, {}, VRX_OUT_OF_RANGE, "Waveform length must be <= 512.", {}},
        {"frequency 999", 999, 10, {}, VRX_OUT_OF_RANGE, "Waveform frequency out of range.", {}},
        {"frequency 65536", 65536, 10, {}, VRX_OUT_OF_RANGE, "Waveform frequency out of range.", {}},
        {"frequency 65535", 65535, 10, {}, VRX_SUCCESS, "", {}},
        {"no points", 1000, 0, {9.0f}, VRX_SUCCESS, "", {}},
        {"small steps", 1000, 3, {5.0f, 5.0f, 5.05f}, VRX_SUCCESS, "", {}},
        {"steps just under 0.1", 1000, 3, {0.0f, 0.0999f, 0.0f}, VRX_SUCCESS, "", {}},
        // The single-precision step 0.1f is a little above 0.1.
        {"a step of 0.1f", 1000, 2, {0.0f, 0.1f}, VRX_OUT_OF_RANGE, "Waveform corrupted.", {1}},
        {"a large third point", 1000, 3, {0.0f, 0.0f, 0.5f}, VRX_OUT_OF_RANGE, "Waveform corrupted.", {2}},
        {"a large first step", 1000, 3, {0.0f, 5.0f, 5.05f}, VRX_OUT_OF_RANGE, "Waveform corrupted.", {1}},
        {"every bad step is reported", 1000, 4, {0.0f, 1.0f, 1.0f, -1.0f}, VRX_OUT_OF_RANGE, "Waveform corrupted.",
         {1, 3}},
        {"points past the count are not tested", 1000, 2, {0.0f, 0.05f, 9.0f}, VRX_SUCCESS, "", {}},
        {"a point that is not a number", 1000, 3, {0.0f, nan, 0.0f}, VRX_OUT_OF_RANGE, "Waveform corrupted.", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K88SAnalogOutputWaveform waveform{};
        waveform.frequency = c.frequency;
        waveform.count = c.count;
        // There may be more points than the count says; those beyond it are not checked, but they
        // are sent, since the whole waveform is compared on arrival.
        std::copy(c.points.begin(), c.points.end(), waveform.samples);
        auto form = [&](VRX_Return* r) { return real->SetOutputWaveform(waveform, r); };
        // The lines go to the standard output of this process while the form runs, so the capture
        // encloses it. Neither helper leaves the test early, so the capture is ended before the
        // next case starts one.
        testing::internal::CaptureStdout();
        if (c.code != VRX_SUCCESS)
            Refused(form, c.code, c.text);
        else
            EXPECT_EQ(Passes(K88S_SET_OUTPUT_WAVEFORM, form).argument, BytesOf(waveform)) << "the whole waveform";
        const std::string printed = testing::internal::GetCapturedStdout();
        std::string expected;
        for (unsigned index : c.badIndices)
            expected += "bad waveform at index " + std::to_string(index) + "\n";
        std::string lines;
        // Picks out the text from each marker to the end of its line and drops other output. For a
        // last line without a newline, find gives npos, npos + 1 wraps to 0 and 0 - at to a very
        // large length, which substr cuts at the end of the text.
        for (size_t at = printed.find("bad waveform"); at != std::string::npos; at = printed.find("bad waveform", at + 1))
            lines += printed.substr(at, printed.find('\n', at) + 1 - at);
        EXPECT_EQ(lines, expected);
    }
}

// Gains from 0.9 to 1.1 pass, both ends included. Of the four channel ranges only the first is
// tested, and there a channel whose mask bit is clear is left out: 0x7FFFFFFF clears bit 31, so a
// gain of 5 at channel 31 passes. The high voltage and DAC gains are tested whatever their valid
// fields say.
TEST_F(K88SLoopback, CalibrationChecks)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char* gain = "Gain is out of range. You may need to clear calibration.";
    const char* hvDac = "HV DAC gain is out of range. You may need to clear calibration or check jumpers.";
    const char* hvAdc = "HV ADC gain is out of range. You may need to clear calibration or check jumpers.";
    const char* dac = "DAC gain is out of range. You may need to clear calibration.";
    const char* adc = "ADC gain is out of range. You may need to clear calibration.";
    // In single precision 0.9f lies slightly below 0.9 and 1.1f slightly above 1.1, so plain
    // limits in double precision would refuse the first case. The cases with two bad gains fix
    // which text comes first: channels before high voltage, and DAC before ADC.
    RunChecks<K88SCalibrations>(K88S_SET_CALIBRATION, validCalibrations(), VRX_GAIN_OUT_OF_RANGE, {
        {"gains at the bounds", [](auto& c) { c.ranges[0].gain[0] = 0.9f; c.ranges[0].gain[1] = 1.1f; }, nullptr},
        {"first range, gain above", [](auto& c) { c.ranges[0].gain[31] = 1.11f; }, gain},
        {"first range, gain below", [](auto& c) { c.ranges[0].gain[0] = 0.89f; }, gain},
        {"first range, gain not a number", [nan](auto& c) { c.ranges[0].gain[4] = nan; }, gain},
        {"first range, a row not valid",
         [](auto& c) { c.ranges[0].gain[31] = 5.0f; c.ranges[0].validMask = 0x7FFFFFFF; }, nullptr},
        {"second range is not tested", [](auto& c) { c.ranges[1].gain[0] = 5.0f; }, nullptr},
        {"third range is not tested", [](auto& c) { c.ranges[2].gain[7] = 0.0f; }, nullptr},
        {"fourth range is not tested", [](auto& c) { c.ranges[3].gain[31] = -1.0f; }, nullptr},
        {"offsets are not tested", [](auto& c) { c.ranges[0].offset[0] = 1000.0f; c.analogOut.offset[0] = 50.0f; },
         nullptr},
        {"HV DAC", [](auto& c) { c.highVoltageDAC.gain = 1.2f; }, hvDac},
        {"HV DAC not valid is still tested", [](auto& c) { c.highVoltageDAC = {0, 0.5f, 0.0f}; }, hvDac},
        {"HV ADC", [](auto& c) { c.highVoltageADC.gain = 0.8f; }, hvAdc},
        {"external HV ADC", [](auto& c) { c.highVoltageExtADC.gain = 1.5f; }, hvAdc},
        {"DAC", [](auto& c) { c.analogOut.gain[2] = 2.0f; }, dac},
        {"DAC mask is not consulted", [](auto& c) { c.analogOut.validMask = 0; c.analogOut.gain[0] = 0.0f; }, dac},
        {"ADC", [](auto& c) { c.analogIn.gain[3] = 0.0f; }, adc},
        {"DAC before ADC", [](auto& c) { c.analogIn.gain[0] = 0.0f; c.analogOut.gain[0] = 0.0f; }, dac},
        {"channels before HV", [](auto& c) { c.highVoltageDAC.gain = 0.0f; c.ranges[0].gain[9] = 0.0f; }, gain},
    }, [&](const K88SCalibrations& c, VRX_Return* r) { return real->SetCalibration(c, r); });
}

TEST_F(K88SLoopback, CompensationChecks)
{
    const char* offset = "Compensation offset is out of range.";
    const char* gain = "Compensation gain is out of range.";
    // A bad offset is answered with the same code as a bad gain, VRX_GAIN_OUT_OF_RANGE; only the
    // text tells them apart. The channels are checked one after the other, so the gain of channel
    // 0 is reported before the offset of channel 1, but within channel 2 the offset comes first.
    RunChecks<K88SCompensation>(K88S_SET_COMPENSATION, validCompensation(), VRX_GAIN_OUT_OF_RANGE, {
        {"offsets and gains at the bounds",
         [](auto& c) { c.offset[0] = 1e-6f; c.offset[1] = -1e-6f; c.gain[0] = 0.1f; c.gain[1] = 2.0f; }, nullptr},
        {"the mask is not consulted", [](auto& c) { c.validMask = 0; }, nullptr},
        {"offset above", [](auto& c) { c.offset[31] = 2e-6f; }, offset},
        {"offset below", [](auto& c) { c.offset[5] = -2e-6f; }, offset},
        {"gain above", [](auto& c) { c.gain[31] = 2.1f; }, gain},
        {"gain below", [](auto& c) { c.gain[0] = 0.05f; }, gain},
        {"channel by channel, offset then gain", [](auto& c) { c.gain[0] = 0.0f; c.offset[1] = 1.0f; }, gain},
        {"a channel's offset before its gain", [](auto& c) { c.gain[2] = 0.0f; c.offset[2] = 1.0f; }, offset},
    }, [&](const K88SCompensation& c, VRX_Return* r) { return real->SetCompensation(c, r); });

    // Unlike the other checked operations, a refusal leaves the result's
    // type and data as they came.
    int marker = 0;
    K88SCompensation bad = validCompensation();
    bad.gain[0] = 0.0f;
    // The result starts as a success with a type and a pointer, so that a refusal that touches
    // them can be told from one that does not. The marker only lends its address.
    VRX_Return kept(VRX_SUCCESS, VRX_TEXT, &marker);
    EXPECT_FALSE(real->SetCompensation(bad, &kept));
    EXPECT_EQ(kept.type, VRX_TEXT);
    EXPECT_EQ(kept.data, &marker);
    K88SOutput badOutput = validOutput();
    badOutput.digitals = 16;
    VRX_Return cleared(VRX_SUCCESS, VRX_TEXT, &marker);
    EXPECT_FALSE(real->SetOutput(badOutput, &cleared));
    EXPECT_EQ(cleared.type, VRX_NO_DATA_TYPE);
    EXPECT_EQ(cleared.data, nullptr);
}

TEST_F(K88SLoopback, OutputChecks)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The limits are inclusive: 7, 15 and plus or minus 10 pass. The text for a bad analog output
    // names its index and its value with up to six significant digits, so -12.3456789 becomes
    // -12.3457 and 11.0 becomes 11. The outputs are gone through in order and the first bad one is
    // reported; a NaN counts as out of range.
    RunChecks<K88SOutput>(K88S_SET_OUTPUT, validOutput(), VRX_OUT_OF_RANGE, {
        {"at the bounds",
         [](auto& o) { o.actuatorDigitals = 7; o.digitals = 15; o.analogOut[0] = -10.0f; o.analogOut[2] = 10.0f; },
         nullptr},
        {"actuator digitals 8", [](auto& o) { o.actuatorDigitals = 8; }, "Invalid actuator digitals."},
        {"digitals 16", [](auto& o) { o.digitals = 16; }, "Invalid digitals."},
        {"actuators before digitals", [](auto& o) { o.actuatorDigitals = 8; o.digitals = 16; },
         "Invalid actuator digitals."},
        {"analog output 0 above", [](auto& o) { o.analogOut[0] = 10.5f; }, "Analog output 0 value 10.5 out of range."},
        {"analog output 2 below, six digits", [](auto& o) { o.analogOut[2] = -12.3456789f; },
         "Analog output 2 value -12.3457 out of range."},
        {"analog output 1 not a number", [nan](auto& o) { o.analogOut[1] = nan; },
         "Analog output 1 value nan out of range."},
        {"the first bad output", [](auto& o) { o.analogOut[1] = 11.0f; o.analogOut[2] = 12.0f; },
         "Analog output 1 value 11 out of range."},
    }, [&](const K88SOutput& o, VRX_Return* r) { return real->SetOutput(o, r); });
}

TEST_F(K88SLoopback, AnUnknownIdIsAnsweredWith17)
{
    // The test uses the device's own client handle, and a CLIENT carries one call at a time, so
    // the lock must be held for as long as the handle is used.
    std::lock_guard<std::recursive_mutex> guard(real->ModelClientLock());
    CLIENT* handle = real->ModelConnection()->client();
    ASSERT_NE(handle, nullptr);
    // Zeroed, because XDR decoding allocates memory for a pointer that is null and writes through
    // one that is not.
    RPCResult result{};
    // 8889 belongs to no device here. The call itself still succeeds at the RPC level; the refusal
    // is in the code of the result, so both have to be looked at.
    ASSERT_EQ(k88s_zero_encoder_4(RequestHeader{kIdHash + 1, 0, 0}, &result, handle), RPC_SUCCESS);
    EXPECT_EQ(result.code, VRX_CLIENT_NOT_INITIALISED);
    XdrFree(&xdr_RPCResult, result);
    EXPECT_EQ(procedures.count(), 1u) << "the body ran and found no K88S";
}

namespace {

// The handlers copy single values out of the records instead of keeping pointers, so the results
// do not depend on how long a record lives. They hold the lock because updates can arrive while
// the test is reading the same lists.
class RecordingK88SApplication : public K88SApplication {
public:
    bool ProcessOutput(K88SOutput* output) override
    {
        std::lock_guard<std::mutex> guard(lock);
        digitals.push_back(output->digitals);
        return true;
    }
    bool ProcessData(K88SData* data) override
    {
        std::lock_guard<std::mutex> guard(lock);
        triggerCounts.push_back(data->triggerCount);
        return true;
    }
    bool ProcessVariableConfiguration(K88SVariableConfiguration* configuration) override
    {
        std::lock_guard<std::mutex> guard(lock);
        adcRates.push_back(configuration->adcRate);
        return true;
    }
    bool ProcessAuxiliaryReadbacks(K88SAuxiliaryReadbacks* readbacks) override
    {
        std::lock_guard<std::mutex> guard(lock);
        order += "aux(" + std::to_string(readbacks->value4) + ")";
        return true;
    }
    bool ProcessICReadbacks(K88SICReadbacks* readbacks) override
    {
        std::lock_guard<std::mutex> guard(lock);
        order += "ic(" + std::to_string(readbacks->boardVersion) + ")";
        return true;
    }
    bool ProcessCalibration(K88SCalibrations* calibrations) override
    {
        std::lock_guard<std::mutex> guard(lock);
        analogOutGains.push_back(calibrations->analogOut.gain[2]);
        return true;
    }
    std::mutex lock;
    std::vector<uint32_t> digitals;
    std::vector<int> triggerCounts;
    std::vector<uint32_t> adcRates;
    std::vector<float> analogOutGains;
    std::string order;
};

} // namespace

TEST_F(K88SLoopback, ThePlayedDevicesUpdatesReachTheSubscriber)
{
    RecordingK88SApplication application;
    real->setApplicationSubscriber(&application);
    ScopedDelivery delivery(played, real);
    // A fatal failure inside Subscribe ends only Subscribe; the macro carries it over to this
    // test. Sweep data is asked for too, though the device object never has any to give.
    ASSERT_NO_FATAL_FAILURE(Subscribe({VRX_K88S_OUTPUT, VRX_K88S_DATA, VRX_K88S_VARIABLE_CONFIGURATION,
                                       VRX_K88S_READBACKS, VRX_K88S_CALIBRATIONS, VRX_K88S_SWEEP_DATA}));

    // An empty sample does not go out; the settings the played device
    // started with do.
    K88SOutput output = validOutput();
    played->setOutput(output);
    played->setData(K88SData{});
    ASSERT_TRUE(played->PostUpdate(UpdateRates(-1)));
    // The records are changed only after the first post has begun to arrive, so the two posts
    // carry different values that can be told apart.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(application.lock);
        return !application.digitals.empty();
    }));

    K88SData data{};
    data.timestamp.tv_sec = 1;
    data.triggerCount = 200;
    played->setData(data);
    played->setVariableConfiguration(validConfiguration());
    K88SReadbacks readbacks{};
    readbacks.auxiliary.value4 = -4;
    readbacks.ic.boardVersion = 3;
    played->setReadbacks(readbacks);
    K88SCalibrations calibrations = validCalibrations();
    // 1.07 differs from the 1.0 of the valid calibrations and from the 0 of the first post, so
    // this value identifies the second post.
    calibrations.analogOut.gain[2] = 1.07f;
    played->setCalibrations(calibrations);
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // The calibrations are the last entry of each post.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(application.lock);
        return application.analogOutGains.size() >= 2;
    }));
    std::lock_guard<std::mutex> guard(application.lock);
    // Tier -1 leaves the changed flags alone: the output goes out twice.
    EXPECT_EQ(application.digitals, (std::vector<uint32_t>{9, 9}));
    EXPECT_EQ(application.triggerCounts, std::vector<int>{200}) << "the empty sample did not go out";
    EXPECT_EQ(application.adcRates, (std::vector<uint32_t>{0, 100000})) << "the settings held from the start, then the new ones";
    // Each post delivers one readbacks record, which is split into an auxiliary and an ion-chamber
    // part in that order; the first post carries the initial zeros.
    EXPECT_EQ(application.order, "aux(0)ic(0)aux(-4)ic(3)");
    // Before the calibrations were set, this analog output gain was 0: the unit gains a K88S
    // starts with are those of its channel ranges.
    EXPECT_EQ(application.analogOutGains, (std::vector<float>{0.0f, 1.07f}));
}
