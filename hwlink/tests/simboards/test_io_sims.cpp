// The simulators of the I/O boards (V17, V43, J31, J61) through real board
// objects.
#include "tests/simboards/SimBoardRig.h"

#include "boards/J31/J31.h"
#include "boards/J61/J61.h"
#include "boards/V17/V17.h"
#include "boards/V43/V43.h"
#include "sim/boards/J31_Sim.h"
#include "sim/boards/J61_Sim.h"
#include "sim/boards/V17_Sim.h"
#include "sim/boards/V43_Sim.h"

#include <gtest/gtest.h>

#include <functional>

using namespace SimBoardTest;

namespace {

// Drives the I/O board simulators through real board objects and checks both the records they
// answer with and the samples they stream. Commands go either through a board method wrapped in
// Sync or, for payloads to be refused, as raw bytes through Model; the records are then read back
// to see what changed. The V43 and J31 tests run tables of cases on one rig, so state carries from
// case to case and their order matters. ExpectRunningSamples holds the start, numbering and stop
// rules shared by the boards; it expects a stopped board and leaves it stopped, so a test that
// wants more samples calls Initiate again.
class V17Simulator : public CarrierTest {
};
class V43Simulator : public CarrierTest {
};
class J31Simulator : public CarrierTest {
};
class J61Simulator : public CarrierTest {
};

using V17Rig = Rig<V17, V17_Sim, IOHeard<V17>>;
using V43Rig = Rig<V43, V43_Sim, IOHeard<V43>>;
using J31Rig = Rig<J31, J31_Sim, IOHeard<J31>>;
using J61Rig = Rig<J61, J61_Sim, IOHeard<J61>>;

std::vector<uint8_t> Zeros(size_t n)
{
    return std::vector<uint8_t>(n, 0);
}

std::vector<uint8_t> OutputAndFloat(uint8_t output, float value)
{
    // Braces make a vector of one element holding the output number; parentheses would make a
    // vector of that many zero bytes. The float follows directly, without padding, for 5 bytes in
    // all.
    std::vector<uint8_t> payload{output};
    const std::vector<uint8_t> bytes = Bytes(value);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return payload;
}

// Every analog input of a sample is (i + 0) × 0.3 or (i + 1) × 0.3.
void ExpectInputsOfTheBit(const std::vector<uint8_t>& sample, size_t offset, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        // The exact comparison works because the expected value comes from the same float product.
        // A literal would not do: 3 × 0.3f and 0.9f differ in the last bit. Each input may match
        // either value on its own; nothing here ties the inputs of a sample together.
        const float value = F32At(sample, offset + 4 * i);
        EXPECT_TRUE(value == float(i) * 0.3f || value == float(i + 1) * 0.3f) << "input " << i << ": " << value;
    }
}

// Samples only between INITIATE and ABORT, numbered from 0 and wrapping
// after 255, their status byte the state byte.
template <class R>
void ExpectRunningSamples(R& rig, size_t size, uint8_t state)
{
    // Fails if the caller has already started the board, so call this helper only while it is
    // stopped.
    EXPECT_TRUE(rig.Generate(3).empty());
    EXPECT_EQ(rig.Initiate().error, VRX_SUCCESS);
    const std::vector<Sample> samples = rig.Generate(257);
    // An ASSERT in a helper returns from the helper alone: the calling test goes on, and the Abort
    // below is then skipped, leaving the board running.
    ASSERT_EQ(samples.size(), 257u);
    for (unsigned i = 0; i < samples.size(); ++i) {
        // Comes first so that a short sample ends the loop before the reads at offsets 8, 12 and
        // 16.
        ASSERT_EQ(samples[i].data.size(), size);
        ASSERT_EQ(U32At(samples[i].data, 8), i % 256) << "sample " << i;
        ASSERT_EQ(U32At(samples[i].data, 12), i % 256) << "sample " << i;
        ASSERT_EQ(samples[i].data[16], state);
    }
    // The state byte sits above the low 16 bits of the status word, so the shift brings it down to
    // compare with byte 16 of the samples.
    EXPECT_EQ(rig.sim->status() >> 16, state);
    EXPECT_EQ(rig.Abort().error, VRX_SUCCESS);
    EXPECT_TRUE(rig.Generate(3).empty());
    // Abort must clear the two low bits and keep the others: a state of 3 becomes 0, and one of
    // 0x0B would become 0x08.
    EXPECT_EQ(rig.sim->status() >> 16, unsigned(state & ~3u));
}

TEST_P(V17Simulator, ConstantRepliesAndSamples)
{
    V17Rig rig("V17", GetParam());
    ASSERT_RIG_READY(rig);
    // The board method sends the command, but this simulator has no handler for it, so the refusal
    // has to travel back through the board into the result.
    const VRX_Return analog = rig.Sync([&](VRX_Return* r) { return rig.board->SetAnalog(0, 1.5f, r); });
    EXPECT_EQ(analog.error, VRX_UNKNOWN_COMMAND);
    EXPECT_EQ(analog.message, "ERROR: Command does not exist.");

    EXPECT_EQ(rig.Output().type, V17::OUTPUT_DATA);
    const std::vector<uint8_t> output = rig.heard.Last("output");
    ASSERT_EQ(output.size(), 45u);
    EXPECT_FLOAT_EQ(F32At(output, 9), 0.001f);
    EXPECT_EQ(U32At(output, 13), 0xFFFFFFFFu);
    EXPECT_EQ(rig.Read("configuration"), Zeros(52));
    EXPECT_EQ(rig.Read("calibration"), Zeros(80));
    EXPECT_EQ(rig.Read("value"), Zeros(24));
    EXPECT_EQ(rig.SingleSample().type, V17::SAMPLE_DATA);

    ExpectRunningSamples(rig, 28, 3);
    // The helper left the board aborted; without a second Initiate the Generate below would return
    // nothing.
    rig.Initiate();
    const std::vector<Sample> samples = rig.Generate(1);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].data[17], 3);
    EXPECT_FLOAT_EQ(F32At(samples[0].data, 20), 0.23f);
    EXPECT_FLOAT_EQ(F32At(samples[0].data, 24), -1.34f);
    V17::VRX_DataV17 latest{};
    // Checks the typed path as well: the float read from raw offset 24 above must also turn up as
    // the second analog input of the board's latest record.
    rig.board->GetLatestData(&latest);
    EXPECT_FLOAT_EQ(latest.analogInputs[1], -1.34f);
}

// The V43's records follow its model commands; numbers beyond its outputs
// and inputs, and malformed payloads, change nothing.
TEST_P(V43Simulator, ModelCommands)
{
    V43Rig rig("V43", GetParam());
    ASSERT_RIG_READY(rig);
    // These lambdas ask the simulator for the record anew at each call, so a check sees the state
    // after its own command and not a stale copy.
    const auto output = [&] { return rig.Read("output"); };
    const auto configuration = [&] { return rig.Read("configuration"); };
    const auto calibration = [&] { return rig.Read("calibration"); };
    V43::VRX_CalibrationV43 chosen{};
    for (unsigned i = 0; i < 8; ++i)
        chosen.inputOffsets[i] = 0.5f * float(i);

    // The cases share one board and run from top to bottom. A refusal is proved by the value an
    // earlier case left: output 3 must still read 2.5 after output 8 is refused. Digital output
    // numbers 0 to 7 pick a bit, so output 2 gives 0x04, while 8 writes the whole byte and 9 is
    // refused. The expected error differs by command: a short voltage or polarity payload is a
    // length error, a short period or calibration a corrupt message.
    const struct Case {
        const char* what;
        std::function<VRX_Return()> act;
        VRX_Error code;
        std::function<void()> check;
    } cases[] = {
        {"2.5 V on output 3", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetAnalog(3, 2.5f, r); }); },
         VRX_SUCCESS, [&] { EXPECT_FLOAT_EQ(F32At(output(), 13), 2.5f); }},
        {"output 8 is refused", [&] { return rig.Model(V43::OUTPUT_VOLTAGE, OutputAndFloat(8, 9.0f)); },
         VRX_GAIN_OUT_OF_RANGE, [&] {
             // One reading serves both checks. Output k is at offset 1 + 4 × k, so output 3 is at
             // 13, and an output 8 would land at 33, on top of the period. The period still being
             // 0.001 shows that the refused 9.0 was not written past the last output.
             const std::vector<uint8_t> now = output();
             EXPECT_FLOAT_EQ(F32At(now, 13), 2.5f);
             EXPECT_FLOAT_EQ(F32At(now, 33), 0.001f); // the period after the eighth output
         }},
        {"a 2-byte OUTPUTVOLTAGE", [&] { return rig.Model(V43::OUTPUT_VOLTAGE, {3, 0}); }, VRX_LENGTH_ERROR,
         [&] { EXPECT_FLOAT_EQ(F32At(output(), 13), 2.5f); }},
        {"digital output 2 on", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetDigital(2, 1, r); }); },
         VRX_SUCCESS, [&] { EXPECT_EQ(output()[0], 0x04); }},
        {"all digital outputs", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetDigital(8, 0xA5, r); }); },
         VRX_SUCCESS, [&] { EXPECT_EQ(output()[0], 0xA5); }},
        {"digital output 9 is refused", [&] { return rig.Model(V43::OUTPUT_DIGITAL, {9, 0}); },
         VRX_GAIN_OUT_OF_RANGE, [&] { EXPECT_EQ(output()[0], 0xA5); }},
        {"OUTPUTDIGITALMASK is unknown",
         [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetDigitalMask(0xFF, 0, r); }); },
         VRX_UNKNOWN_COMMAND, [&] { EXPECT_EQ(output()[0], 0xA5); }},
        {"polarity of input 1", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetInputPolarity(1, 1, r); }); },
         VRX_SUCCESS, [&] { EXPECT_EQ(configuration()[0], 0x02); }},
        {"polarity of input 8 is refused", [&] { return rig.Model(V43::CONFIGURE_DIGITAL_POLARITY, {8, 1}); },
         VRX_GAIN_OUT_OF_RANGE, [&] { EXPECT_EQ(configuration()[0], 0x02); }},
        {"a 1-byte polarity", [&] { return rig.Model(V43::CONFIGURE_DIGITAL_POLARITY, {0}); }, VRX_LENGTH_ERROR,
         [&] { EXPECT_EQ(configuration()[0], 0x02); }},
        {"the period", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetPeriod(0.25f, r); }); },
         VRX_SUCCESS, [&] { EXPECT_FLOAT_EQ(F32At(output(), 33), 0.25f); }},
        {"a 3-byte period", [&] { return rig.Model(V43::CONFIGURE_PERIOD, {0, 0, 0x80}); }, VRX_CORRUPT_MESSAGE,
         [&] { EXPECT_FLOAT_EQ(F32At(output(), 33), 0.25f); }},
        {"a calibration", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetCalibration(chosen, r); }); },
         VRX_SUCCESS, [&] { EXPECT_EQ(calibration(), Bytes(chosen)); }},
        {"a calibration of 127 bytes", [&] { return rig.Model(V43::CALIBRATE, Zeros(127)); }, VRX_CORRUPT_MESSAGE,
         [&] { EXPECT_EQ(calibration(), Bytes(chosen)); }},
        {"CALIBRATECLEAR", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->ClearCalibration(r); }); },
         VRX_SUCCESS, [&] {
             // Read once and reused, since each call of the lambda is another request to the
             // simulator.
             const std::vector<uint8_t> now = calibration();
             // A cleared calibration is not all zeros. The 32 floats form four groups of eight
             // that alternate between 1 and 0: float 5 at offset 20 is 1, float 12 at 48 is 0,
             // float 20 at 80 is 1 and float 30 at 120 is 0.
             for (unsigned i = 0; i < 32; ++i)
                 EXPECT_FLOAT_EQ(F32At(now, 4 * i), (i < 8 || (i >= 16 && i < 24)) ? 1.0f : 0.0f) << i;
         }},
        {"FETCHTEMPERATURE", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->GetTemperature(r); }); },
         VRX_SUCCESS, [&] { EXPECT_EQ(rig.heard.Last("temperature"), Bytes(32.0f)); }},
        {"code 11 is unknown", [&] { return rig.Model(11, {0, 0}); }, VRX_UNKNOWN_COMMAND, [] {}},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to any failure message below, including those raised inside
        // the check lambda.
        SCOPED_TRACE(c.what);
        // Has to run before the check, which reads what this command left behind. A wrong error
        // code doesn't stop the loop, so the later cases still run.
        EXPECT_EQ(c.act().error, c.code);
        c.check();
    }
}

TEST_P(V43Simulator, RecordsAndSamples)
{
    V43Rig rig("V43", GetParam());
    ASSERT_RIG_READY(rig);
    std::vector<uint8_t> value = Zeros(12);
    value[1] = 'A';
    const std::vector<uint8_t> ten = Bytes(10.0f);
    // The two floats take bytes 2 to 5 and 7 to 10; bytes 0, 6 and 11 stay zero, and byte 1 holds
    // the letter.
    std::copy(ten.begin(), ten.end(), value.begin() + 2);
    std::copy(ten.begin(), ten.end(), value.begin() + 7);
    EXPECT_EQ(rig.Read("value"), value);
    const std::vector<uint8_t> output = rig.Read("output");
    ASSERT_EQ(output.size(), 69u);
    EXPECT_FLOAT_EQ(F32At(output, 33), 0.001f);
    EXPECT_EQ(U32At(output, 37), 0xFFFFFFFFu);
    EXPECT_EQ(rig.SingleSample().type, V43::SAMPLE_DATA);
    EXPECT_EQ(rig.heard.Last("data"), Zeros(52));

    ExpectRunningSamples(rig, 52, 3);

    // Polarity 0x02 (input 1 inverted) makes every sample report inputs 0x01.
    rig.Sync([&](VRX_Return* r) { return rig.board->SetInputPolarity(1, 1, r); });
    // Polarity is set while the board is stopped, so all 20 samples, the first included, must
    // already show it.
    rig.Initiate();
    const std::vector<Sample> samples = rig.Generate(20);
    ASSERT_EQ(samples.size(), 20u);
    for (const Sample& sample : samples) {
        EXPECT_EQ(sample.data[18], 0x01);
        EXPECT_EQ(sample.data[19], 0);
        // Eight floats from offset 20 reach byte 51, the end of the 52-byte sample.
        ExpectInputsOfTheBit(sample.data, 20, 8);
    }
    V43::VRX_DataV43 latest{};
    rig.board->GetLatestData(&latest);
    EXPECT_EQ(latest.digitalInputs, 0x01);
    // Shows that Initiate restarts the numbering. The helper's last sample was number 0 after the
    // wrap; counting on from there would make the twentieth sample 20 and not 19.
    EXPECT_EQ(latest.sampleNumber, 19u);
}

// The saved flag (state bit 3) in the status word and in every sample:
// set by SAVESETTINGS and RECALLSETTINGS, cleared by every change of a
// setting, left alone by FIELDCOMMAND, CALIBRATECLEAR and refusals.
TEST_P(J31Simulator, SettingsAndTheSavedFlag)
{
    J31Rig rig("J31", GetParam());
    ASSERT_RIG_READY(rig);
    // Needed before the table: the loop takes one sample after each case to read the flag from it,
    // and a stopped board gives none.
    rig.Initiate();
    const auto saved = [&] { return (rig.sim->status() >> 16) & J31_Sim::STATE_SAVED; };
    const auto configuration = [&] { return rig.Read("configuration"); };
    const auto calibration = [&] { return rig.Read("calibration"); };
    J31::VRX_J31Parameters field{};
    // The bytes run 1, 2, 3 and so on, so a block stored at a shifted offset or in another order
    // would not compare equal.
    for (unsigned i = 0; i < sizeof field.bytes; ++i)
        field.bytes[i] = uint8_t(i + 1);
    J31::VRX_J31PIDParameters pid{};
    // Marks the two ends of the parameter block: byte 0 must land at offset 12 of the
    // configuration and byte 35 at 12 + 35 = 47.
    pid.bytes[0] = 0x11;
    pid.bytes[35] = 0x22;

    // Order matters here too. SAVESETTINGS sets the flag, CONFIGUREMODE clears it and
    // RECALLSETTINGS sets it again; the commands and refusals that must leave it alone follow
    // while it is set. The first change after them, OUTPUTVOLTAGE, clears it.
    const struct Case {
        const char* what;
        std::function<VRX_Return()> act;
        VRX_Error code;
        bool savedAfter;
        std::function<void()> check;
    } cases[] = {
        {"SAVESETTINGS", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SaveSettings(r); }); },
         VRX_SUCCESS, true, [] {}},
        {"CONFIGUREMODE for probe 0", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetMode(0, 5, r); }); },
         VRX_SUCCESS, false, [&] { EXPECT_EQ(configuration()[10], 5); }},
        {"RECALLSETTINGS", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->RecallSettings(r); }); },
         VRX_SUCCESS, true, [] {}},
        {"FIELDCOMMAND", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetFieldCommand(1, 3.0f, r); }); },
         VRX_SUCCESS, true, [] {}},
        {"CALIBRATECLEAR", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetDefaults(0, r); }); },
         VRX_SUCCESS, true, [] {}},
        {"FETCHTEMPERATURE is unknown",
         [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->GetTemperature(r); }); }, VRX_UNKNOWN_COMMAND,
         true, [] {}},
        {"CONFIGUREMODE for probe 2 is refused", [&] { return rig.Model(J31::CONFIGURE_MODE, {2, 7}); },
         VRX_GAIN_OUT_OF_RANGE, true, [&] {
             // The 4-byte period is followed by one block of 44 bytes per probe, starting at 4 and
             // 48. The mode is 6 bytes into the block, at 10 and 54, so neither probe may have
             // taken the refused 7. Probe 0 still shows 5 because RECALLSETTINGS leaves the
             // configuration as it was.
             const std::vector<uint8_t> now = configuration();
             EXPECT_EQ(now[10], 5);
             EXPECT_EQ(now[54], 0);
         }},
        {"a 48-byte CALIBRATE", [&] { return rig.Model(J31::CALIBRATE, Zeros(48)); }, VRX_LENGTH_ERROR, true,
         [&] { EXPECT_EQ(calibration(), Zeros(192)); }},
        {"OUTPUTVOLTAGE", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetAnalog(0, 1.0f, r); }); },
         VRX_SUCCESS, false, [] {}},
        {"CALIBRATE for probe 1",
         [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetJ31Calibration(1, field, r); }); },
         VRX_SUCCESS, false, [&] {
             // Each probe has 96 of the 192 bytes. The 48 bytes sent for probe 1 start at 96, and
             // everything else, probe 0 included, must still be zero.
             std::vector<uint8_t> expected = Zeros(192);
             std::copy(field.bytes, field.bytes + 48, expected.begin() + 96);
             EXPECT_EQ(calibration(), expected);
         }},
        {"CONFIGURATION for probe 1",
         [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetConfiguration(1, 0x01020304, 9, r); }); },
         VRX_SUCCESS, false, [&] {
             // Probe 1's block starts at 48: the 32-bit value fills 48 to 51 and the 9 follows at
             // 52.
             const std::vector<uint8_t> now = configuration();
             EXPECT_EQ(U32At(now, 48), 0x01020304u);
             EXPECT_EQ(now[52], 9);
         }},
        {"CONFIGURATIONPID for probe 0",
         [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetPIDConfiguration(0, pid, r); }); },
         VRX_SUCCESS, false, [&] {
             const std::vector<uint8_t> now = configuration();
             EXPECT_EQ(now[12], 0x11);
             EXPECT_EQ(now[47], 0x22);
         }},
        {"the period", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetPeriod(0.5f, r); }); },
         VRX_SUCCESS, false, [&] { EXPECT_FLOAT_EQ(F32At(configuration(), 0), 0.5f); }},
        {"TEMPCORRECTED", [&] { return rig.Sync([&](VRX_Return* r) { return rig.board->SetTempCorrection(true, r); }); },
         VRX_SUCCESS, false, [&] { EXPECT_EQ(rig.Read("output")[4], 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.act().error, c.code);
        // Taken from the status word before the check runs; the sample below must then carry the
        // same flag in byte 16, so the two places cannot drift apart.
        EXPECT_EQ(saved() != 0, c.savedAfter);
        c.check();
        const std::vector<Sample> samples = rig.Generate(1);
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ((samples[0].data[16] & J31_Sim::STATE_SAVED) != 0, c.savedAfter);
    }
}

TEST_P(J31Simulator, RecordsAndSamples)
{
    J31Rig rig("J31", GetParam());
    ASSERT_RIG_READY(rig);
    EXPECT_EQ(rig.Read("output"), Zeros(96));
    EXPECT_EQ(rig.Read("value"), Zeros(92));
    EXPECT_EQ(rig.SingleSample().type, J31::SAMPLE_DATA);
    EXPECT_EQ(rig.heard.Last("data"), Zeros(60));

    ExpectRunningSamples(rig, 60, 3);
    rig.Initiate();
    const std::vector<Sample> samples = rig.Generate(20);
    ASSERT_EQ(samples.size(), 20u);
    for (const Sample& sample : samples) {
        // The end iterator is exclusive: bytes 17 to 35 are compared, 19 in all, and the six
        // floats start at 36.
        EXPECT_EQ(std::vector<uint8_t>(sample.data.begin() + 17, sample.data.begin() + 36), Zeros(19));
        ExpectInputsOfTheBit(sample.data, 36, 6);
    }
    // Probe B's external input: 1.5 or 1.8.
    J31::VRX_DataJ31 latest{};
    rig.board->GetLatestData(&latest);
    EXPECT_TRUE(latest.analogInputs[5] == 5 * 0.3f || latest.analogInputs[5] == 6 * 0.3f);
}

TEST_P(J61Simulator, ConstantRepliesAndSamples)
{
    J61Rig rig("J61", GetParam());
    ASSERT_RIG_READY(rig);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(rig.Read("output"), (std::vector<uint8_t>{0x6F, 0x12, 0x83, 0x3A, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(rig.Read("configuration"), Zeros(2));
    EXPECT_EQ(rig.Read("calibration"), Zeros(86));
    EXPECT_EQ(rig.Read("value"), Zeros(9));
    EXPECT_EQ(rig.SingleSample().type, J61::SAMPLE_DATA);
    // The board class defines these codes, yet its simulator must answer them like any unknown
    // command. The casts give the list one element type.
    for (uint8_t code : {uint8_t(J61::CALIBRATE), uint8_t(J61::CONFIGURE_RANGE), uint8_t(J61::FETCH_TEMPERATURE)}) {
        const VRX_Return result = rig.Model(code, {0, 0});
        EXPECT_EQ(result.error, VRX_UNKNOWN_COMMAND) << int(code);
        EXPECT_EQ(result.message, "ERROR: Command does not exist.");
    }

    ExpectRunningSamples(rig, 26, 3);
    rig.Initiate();
    const std::vector<Sample> samples = rig.Generate(1);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].data[17], 0);
    EXPECT_FLOAT_EQ(F32At(samples[0].data, 18), 0.23f);
    EXPECT_FLOAT_EQ(F32At(samples[0].data, 22), -1.34f);
}

INSTANTIATE_ON_BOTH_CARRIERS(V17Simulator);
INSTANTIATE_ON_BOTH_CARRIERS(V43Simulator);
INSTANTIATE_ON_BOTH_CARRIERS(J31Simulator);
INSTANTIATE_ON_BOTH_CARRIERS(J61Simulator);

} // namespace
