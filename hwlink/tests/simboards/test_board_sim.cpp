// The board simulator base through real board objects: which boards get a
// simulator, the connect record and system configuration, the generic
// commands with their unlock, and the X84 simulator.
#include "tests/simboards/SimBoardRig.h"

#include "boards/X84/X84.h"
#include "sim/boards/X84_Sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <thread>

using namespace SimBoardTest;

namespace {

// Runs boards with their simulators attached and checks that a command has the same effect
// wherever it shows: in the completion handed to the caller, in the simulator's own state, and in
// the records and samples that the board decoded on its thread. A test first builds its rig and
// passes ASSERT_RIG_READY, because the board and simulator pointers may be null until then. The
// rig's command helpers settle before they return, so the checks after them read a finished state.
// Samples and the watched reply are kept in statics, so only one rig may live at a time. Tables of
// steps run on one rig and carry its state from row to row.
class BoardSimulator : public CarrierTest {
};
class X84Simulator : public CarrierTest {
};

using AnyRig = Rig<VRXBoard, VRXBoard_Sim, BoardTest::RecordingSubscriber>;
using X84Rig = Rig<X84, X84_Sim, X84Heard>;

// Payloads and records hold 16-bit values low byte first, so 6144 (0x1800) becomes {0x00, 0x18}.
std::vector<uint8_t> U16(uint16_t value)
{
    return {uint8_t(value), uint8_t(value >> 8)};
}

TEST_P(BoardSimulator, EveryModelWithASimulatorGetsOneAndConnects)
{
    const struct {
        const char* type;
        VRXDeviceTypes code;
    } cases[] = {
        {"X84", X84_BOARD}, {"V17", V17_BOARD}, {"V43", V43_BOARD},
        {"J31", J31_BOARD}, {"Q91", Q91_BOARD}, {"QZ5", QZ5_BOARD},
        {"K14", K14_BOARD}, {"J61", J61_BOARD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The rig is typed on the base classes so that its dynamic casts accept every model in the
        // table. It is built anew in each pass, and its destructor shuts down the board before the
        // next one starts.
        AnyRig rig(c.type, GetParam());
        ASSERT_RIG_READY(rig);
        const VRX_Return connected = rig.Connect();
        EXPECT_EQ(connected.error, VRX_SUCCESS);
        EXPECT_EQ(connected.type, VRXBoard::BOARD_CONNECT_DATA);
        EXPECT_TRUE(rig.board->isConnected());

        VRXBoard::VRX_BoardConnect record{};
        ASSERT_TRUE(rig.board->GetConnectRecord(&record));
        EXPECT_EQ(record.bytes[0], 0);
        // The record has one byte for the model, so only the low byte of the code is compared.
        EXPECT_EQ(record.bytes[1], uint8_t(c.code));
        char firmware[16], fpga[16];
        std::snprintf(firmware, sizeof firmware, "%d.%d%c", record.firmwareMajor(),
                      record.firmwareMinor(), record.firmwareRevision());
        std::snprintf(fpga, sizeof fpga, "%d.%d.%d", record.fpgaMajor(), record.fpgaMinor(),
                      record.fpgaThird());
        EXPECT_STREQ(firmware, "2.1S");
        EXPECT_STREQ(fpga, "5.4.6");
        EXPECT_EQ(record.hardwareVersion(), 1);

        const VRX_Return system = rig.SystemConfiguration();
        EXPECT_EQ(system.type, VRXBoard::BOARD_SYSTEM_CONFIGURATION_DATA);
        const VRXBoard::VRX_BoardSystemConfiguration configuration = rig.board->GetSystemConfiguration();
        // The length is given because the ten serial characters may fill the field without a
        // terminating zero.
        EXPECT_EQ(std::string(configuration.serialNumber, 10), "0000000000");
        const std::vector<uint8_t> settings = Bytes(configuration.settings, 5);
        EXPECT_EQ(settings, (std::vector<uint8_t>{1, 1, 60, 0, 0}));
    }
}

// The generic commands in the order a page might send them: the unlock
// comes from the board object's setting and is lost again with CONNECT and
// INITIATE.
TEST_P(BoardSimulator, GenericCommands)
{
    X84Rig rig("X84", GetParam());
    ASSERT_RIG_READY(rig);
    // The value is read from the board and not written out here, so the steps hold for whatever
    // the board is set to.
    const uint16_t unlock = rig.board->writeUnlockValue();
    const std::vector<uint8_t> zero = {0, 0};
    // The order of the rows matters, since each one starts from the lock state the row before it
    // left in unlockedAfter. The wrong value is the right one plus 1, cast back to 16 bits, so it
    // differs even where the sum wraps to 0. Refused rows also serve the read-back at the end: the
    // time-outs 61 and 20 must not replace the accepted 30.
    const struct Step {
        const char* what;
        uint8_t command;
        std::vector<uint8_t> payload;
        VRX_Error code;
        bool unlockedAfter;
    } steps[] = {
        {"time-out before the unlock", VRXBoard::SYSTEM_COMM_TIMEOUT, {30, 0}, VRX_WRITE_PROTECTED, false},
        {"safe state before the unlock", VRXBoard::SYSTEM_SAFE_STATE, {1, 0}, VRX_WRITE_PROTECTED, false},
        {"a wrong unlock value", VRXBoard::SYSTEM_PASSWORD, U16(uint16_t(unlock + 1)), VRX_OUT_OF_RANGE, false},
        {"a short unlock", VRXBoard::SYSTEM_PASSWORD, {uint8_t(unlock)}, VRX_LENGTH_ERROR, false},
        {"the unlock value", VRXBoard::SYSTEM_PASSWORD, U16(unlock), VRX_SUCCESS, true},
        {"time-out 30", VRXBoard::SYSTEM_COMM_TIMEOUT, {30, 0}, VRX_SUCCESS, true},
        {"time-out 61", VRXBoard::SYSTEM_COMM_TIMEOUT, {61, 0}, VRX_GAIN_OUT_OF_RANGE, true},
        {"time-out of 3 bytes", VRXBoard::SYSTEM_COMM_TIMEOUT, {30, 0, 0}, VRX_LENGTH_ERROR, true},
        {"safe state 2", VRXBoard::SYSTEM_SAFE_STATE, {2, 0}, VRX_GAIN_OUT_OF_RANGE, true},
        {"safe state 1", VRXBoard::SYSTEM_SAFE_STATE, {1, 0}, VRX_SUCCESS, true},
        {"a 9-byte serial", VRXBoard::SYSTEM_SERIAL_NUMBER, Bytes("123456789", 9), VRX_LENGTH_ERROR, true},
        // A played device completes an echo itself; the simulator does not know it.
        {"SYSTEMCOMMECHO", VRXBoard::SYSTEM_COMM_ECHO, {0, 0},
         rig.carrier == Carrier::StandIn ? VRX_UNKNOWN_COMMAND : VRX_SUCCESS, true},
        {"byte 241", 241, zero, VRX_UNKNOWN_COMMAND, true},
        {"byte 250", 250, zero, VRX_UNKNOWN_COMMAND, true},
        {"CONNECT", VRXBoard::CONNECT, zero, VRX_SUCCESS, false},
        {"time-out after CONNECT", VRXBoard::SYSTEM_COMM_TIMEOUT, {20, 0}, VRX_WRITE_PROTECTED, false},
        {"the unlock again", VRXBoard::SYSTEM_PASSWORD, U16(unlock), VRX_SUCCESS, true},
        {"INITIATE", VRXBoard::INITIATE, {0, 0, 0, 0}, VRX_SUCCESS, false},
        {"safe state after INITIATE", VRXBoard::SYSTEM_SAFE_STATE, {0, 0}, VRX_WRITE_PROTECTED, false},
        {"a 10-byte serial needs no unlock", VRXBoard::SYSTEM_SERIAL_NUMBER, Bytes("SIM0000042", 10),
         VRX_SUCCESS, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The count is taken anew for each step, so records from the start-up do not matter. Raw
        // settles before it returns, so a record caused by the command would already be counted.
        const size_t heardBefore = rig.heard.Total();
        const VRX_Return result = rig.Raw(step.command, step.payload);
        EXPECT_EQ(result.error, step.code);
        EXPECT_EQ(rig.sim->unlocked(), step.unlockedAfter);
        // Only this code has a fixed text to compare; the other refusals are checked by their code
        // alone.
        if (step.code == VRX_UNKNOWN_COMMAND)
            EXPECT_EQ(result.message, Device_Sim::UNKNOWN_COMMAND_TEXT);
        // Nothing reaches the subscriber's typed handlers for these.
        EXPECT_EQ(rig.heard.Total(), heardBefore);
    }
    // Reads the settings back to show that only accepted writes were kept: time-out 30 in spite of
    // 61 and 20, safe state 1 in spite of 2 and 0, and the 10-byte serial in spite of the 9-byte
    // one. They also outlast the CONNECT and INITIATE that took the unlock away.
    rig.SystemConfiguration();
    const VRXBoard::VRX_BoardSystemConfiguration configuration = rig.board->GetSystemConfiguration();
    EXPECT_EQ(configuration.communicationTimeout, 30);
    EXPECT_EQ(configuration.safeStateOnTimeout, 1);
    EXPECT_EQ(std::string(configuration.serialNumber, 10), "SIM0000042");
}

// The board's own SetPassword finds the simulator unlocked with whatever
// value the board object is set to; the factory value then no longer opens.
TEST_P(BoardSimulator, TheUnlockValueIsTheBoardObjectsSetting)
{
    X84Rig rig("X84", GetParam());
    ASSERT_RIG_READY(rig);
    const uint16_t factory = rig.board->writeUnlockValue();
    // XOR with a nonzero constant changes any value, so the chosen one can never equal the factory
    // one. The cast is needed because the operator yields an int.
    const uint16_t chosen = uint16_t(factory ^ 0x5A5A);
    // This changes only the board object and no password has been sent yet, so the refusal of the
    // factory value below shows that the simulator compares with the board's current setting.
    rig.board->setWriteUnlockValue(chosen);
    const auto password = [&](uint16_t value) {
        return rig.Sync([&](VRX_Return* r) { return rig.board->SetPassword(value, r); });
    };
    EXPECT_EQ(password(factory).error, VRX_OUT_OF_RANGE);
    EXPECT_FALSE(rig.board->writeUnlocked());
    EXPECT_EQ(password(chosen).error, VRX_SUCCESS);
    EXPECT_TRUE(rig.board->writeUnlocked());
    EXPECT_TRUE(rig.sim->unlocked());
    // A time-out is refused while locked, so its success shows that the unlock also works for a
    // guarded command and not just in the two flags.
    EXPECT_EQ(rig.Sync([&](VRX_Return* r) { return rig.board->SetTimeout(30, r); }).error, VRX_SUCCESS);
}

// The reply as the board's thread receives it, before it is decoded.
struct ReplySeen {
    uint8_t status = 0;
    VRX_Error code = VRX_SUCCESS;
    std::string text;
    unsigned dataType = 0;
    std::vector<uint8_t> data;
    // Counts the matching replies, so that a command answered twice is noticed although the other
    // fields would look the same.
    int count = 0;
    uint8_t watched = 0; // the command whose reply is kept
};
// The message callback is a plain function pointer without a context argument, so the reply is
// kept in a static. The board's thread writes it and the test reads or resets it only after Raw
// has settled, when no watched command is under way.
ReplySeen& seen()
{
    static ReplySeen reply;
    return reply;
}
// Takes the place of Tap::Record as the board's callback and must still call it first: Settle
// waits for the marker that Tap counts, and without that call it would time out.
void SeeReply(VRXLoopInMessage* message)
{
    Tap::Record(message);
    auto* reply = dynamic_cast<VRXLoopInMessage9Bit*>(message);
    ReplySeen& s = seen();
    // Unsolicited frames and markers have no out-message, so that test must come before
    // GetCommand. Comparing the command drops the replies to the configuration reads that Settle
    // sends around the watched one.
    if (!reply || !reply->GetOutMessage() || reply->GetOutMessage()->GetCommand() != s.watched)
        return;
    s.status = reply->GetStatus();
    s.code = reply->GetErrorCode();
    // A std::string must not be built from a null pointer, so a reply without a text is kept as an
    // empty one.
    s.text = reply->GetErrorMessage() ? reply->GetErrorMessage() : "";
    s.dataType = reply->GetDataType();
    const VRXLoopMessage::Message data = reply->GetData();
    s.data.assign(data.data, data.data + data.length);
    ++s.count;
}

TEST_P(BoardSimulator, TheNoSuchCommandReply)
{
    X84Rig rig("X84", GetParam());
    ASSERT_RIG_READY(rig);
    rig.board->SetMessageCallback(&SeeReply);
    // The text has 30 characters and is copied without its terminator, so bytes 30 to 32 of the 33
    // stay zero.
    std::vector<uint8_t> expected(33, 0);
    std::memcpy(expected.data(), "ERROR: Command does not exist.", 30);
    std::vector<uint8_t> commands = {241, 250, 2};
    if (rig.carrier == Carrier::StandIn)
        commands.push_back(193); // a played device completes an echo itself
    for (uint8_t command : commands) {
        SCOPED_TRACE(int(command));
        seen() = ReplySeen();
        // Set after the reset, which would otherwise clear it back to 0.
        seen().watched = command;
        // Command 2 lies below 177 and goes out as a board-specific message, while 241 goes out as
        // a generic one. The two types enter the simulator by different functions, and both must
        // give the same reply.
        const VRX_Return result =
            rig.Raw(command, {0, 0}, command < 177 ? VRX_BOARD_SPECIFIC_MESSAGE : VRX_GENERIC_BOARD_MESSAGE);
        EXPECT_EQ(result.error, VRX_UNKNOWN_COMMAND);
        EXPECT_EQ(result.message, "ERROR: Command does not exist.");
        EXPECT_EQ(seen().count, 1);
        EXPECT_EQ(seen().status, VRXLoopInMessage9Bit::STATUS_CONNECTED | VRXLoopInMessage9Bit::STATUS_ERROR);
        EXPECT_EQ(seen().code, VRX_UNKNOWN_COMMAND);
        EXPECT_EQ(seen().text, "ERROR: Command does not exist.");
        EXPECT_EQ(seen().dataType, unsigned(VRX_TEXT));
        EXPECT_EQ(seen().data, expected);
    }
}

// Relay words 0x654321 / 0x9ABCDE with relay 0 on, 0x654323 / 0x9ABCDC
// with only relay 1; ABORT does not stop the data of an X84.
TEST_P(X84Simulator, RelaysAndWords)
{
    X84Rig rig("X84", GetParam());
    ASSERT_RIG_READY(rig);
    const auto relay = [&](uint8_t number, uint8_t state) {
        return rig.Sync([&](VRX_Return* r) { return rig.board->SwitchRelay(number, state, r); });
    };
    // The relays column is a bit mask that builds up over the rows: relay 3 alone is 1 << 3 = 8,
    // and the refused commands after it must leave 8 in place. word24 is the 24-bit complement of
    // word20, as in 0x654323 and 0x9ABCDC. The refused relay numbers go through Model, which sends
    // the bytes as they are and not through SwitchRelay.
    const struct Case {
        const char* what;
        std::function<VRX_Error()> act;
        VRX_Error code;
        uint32_t relays;
        uint32_t word20, word24;
    } cases[] = {
        {"samples from the start", [] { return VRX_SUCCESS; }, VRX_SUCCESS, 0, 0x654321, 0x9ABCDE},
        {"relay 0 on", [&] { return relay(0, 1).error; }, VRX_SUCCESS, 1, 0x654321, 0x9ABCDE},
        {"relay 0 off, relay 1 on",
         [&] {
             // This result is dropped, but a failure would still show, as the mask would then be 3
             // and not 2.
             relay(0, 0);
             return relay(1, 1).error;
         },
         VRX_SUCCESS, 2, 0x654323, 0x9ABCDC},
        {"relay 1 off, relay 3 on",
         [&] {
             relay(1, 0);
             return relay(3, 1).error;
         },
         VRX_SUCCESS, 8, 0x654321, 0x9ABCDE},
        {"relay 24 is refused", [&] { return rig.Model(X84::SWITCH_RELAY, {24, 1}).error; },
         VRX_GAIN_OUT_OF_RANGE, 8, 0x654321, 0x9ABCDE},
        {"relay 255 is refused", [&] { return rig.Model(X84::SWITCH_RELAY, {255, 1}).error; },
         VRX_GAIN_OUT_OF_RANGE, 8, 0x654321, 0x9ABCDE},
        {"a 1-byte SWITCHRELAY", [&] { return rig.Model(X84::SWITCH_RELAY, {2}).error; }, VRX_LENGTH_ERROR, 8,
         0x654321, 0x9ABCDE},
        {"GETSTATUS is unknown", [&] { return rig.Model(X84::GET_STATUS, {0, 0}).error; }, VRX_UNKNOWN_COMMAND,
         8, 0x654321, 0x9ABCDE},
        {"ABORT", [&] { return rig.Abort().error; }, VRX_SUCCESS, 8, 0x654321, 0x9ABCDE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The action runs here and not when the table is built, so the rows take effect in order.
        EXPECT_EQ(c.act(), c.code);
        EXPECT_EQ(rig.sim->relays(), c.relays);
        const VRX_Return output = rig.Output();
        ASSERT_EQ(output.type, X84::OUTPUT_DATA);
        EXPECT_EQ(U32At(rig.heard.Last("output"), 0), c.relays);
        const std::vector<Sample> samples = rig.Generate(1);
        ASSERT_EQ(samples.size(), 1u);
        // U32At gives 0 when it reads past the end, so the length is checked before the words are.
        ASSERT_EQ(samples[0].data.size(), 28u);
        EXPECT_EQ(U32At(samples[0].data, 12), 0x123456u);
        EXPECT_EQ(U32At(samples[0].data, 16), 0x654321u);
        EXPECT_EQ(U32At(samples[0].data, 20), c.word20);
        EXPECT_EQ(U32At(samples[0].data, 24), c.word24);
        X84::VRX_DataX84 latest{};
        rig.board->GetLatestData(&latest);
        // The inputs start at byte 12 of the record, so inputs[2] is the word at 12 + 2 * 4 = 20.
        EXPECT_EQ(latest.inputs[2], c.word20);
    }
}

TEST_P(X84Simulator, Records)
{
    X84Rig rig("X84", GetParam());
    ASSERT_RIG_READY(rig);
    EXPECT_EQ(rig.Value().type, X84::VALUE_DATA);
    EXPECT_EQ(rig.heard.Last("value"), U16(6144));
    EXPECT_EQ(rig.Read("configuration"), U16(0));
    EXPECT_EQ(rig.Read("calibration"), U16(0));
    // A SENDIO reply of 28 zero bytes is a whole record to the board.
    EXPECT_EQ(rig.SingleSample().type, X84::SAMPLE_DATA);
    // A single sample asked for by command is all zeros here, unlike the worker's samples, which
    // carry the input words.
    EXPECT_EQ(rig.heard.Last("data"), std::vector<uint8_t>(28, 0));
}

// Sample numbers run from 0 after INITIATE to 255 and start again.
// A board whose error bit is set still gets samples that decode as data.
TEST_P(X84Simulator, SampleNumbersAndStatusBits)
{
    X84Rig rig("X84", GetParam());
    ASSERT_RIG_READY(rig);
    rig.Initiate();
    // 257 is the smallest number of samples that shows the wrap: sample 255 carries 255 and sample
    // 256 carries 0.
    std::vector<Sample> samples = rig.Generate(257);
    ASSERT_EQ(samples.size(), 257u);
    for (unsigned i = 0; i < samples.size(); ++i)
        ASSERT_EQ(U32At(samples[i].data, 8), i % 256) << "sample " << i;
    EXPECT_EQ(samples[0].status, VRXLoopInMessage9Bit::STATUS_CONNECTED);
    EXPECT_EQ(samples[0].type, VRX_SINGLE_IO_MESSAGE);

    // Starts the numbering again, so the second of the two samples below carries 1.
    rig.Initiate();
    rig.board->setBusy(true);
    rig.board->setDeviceError(true);
    // The simulator's status word: the board's byte and the flags above it.
    EXPECT_EQ(rig.sim->status(), 0x07u | (1u << 16));
    samples = rig.Generate(2);
    ASSERT_EQ(samples.size(), 2u);
    for (const Sample& sample : samples) {
        // Busy shows as the pending bit, while the device error adds neither a status bit nor an
        // error code to the sample.
        EXPECT_EQ(sample.status, VRXLoopInMessage9Bit::STATUS_CONNECTED | VRXLoopInMessage9Bit::STATUS_PENDING);
        EXPECT_EQ(sample.code, VRX_SUCCESS);
        EXPECT_EQ(sample.data.size(), 28u);
    }
    EXPECT_EQ(U32At(samples[1].data, 8), 1u);
    X84::VRX_DataX84 latest{};
    rig.board->GetLatestData(&latest);
    EXPECT_EQ(latest.sampleCounter, 1u);
    EXPECT_EQ(latest.inputs[0], 0x123456u);
}

// Commands on one thread and the worker on another: every sample holds a
// relay word and its complement taken together.
TEST_P(X84Simulator, CommandsBesideTheWorker)
{
    X84Rig rig("X84", GetParam());
    ASSERT_RIG_READY(rig);
    std::atomic<bool> stop{false};
    // The thread uses the rig and the flag by reference, so it must be joined before they go out
    // of scope. No ASSERT may stand between here and the join, since its early return would
    // destroy a running std::thread and end the program.
    std::thread worker([&] {
        while (!stop.load()) {
            rig.sim->GenerateData();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    // The modulo keeps the relay number within the accepted 0 to 23: i = 5 sends {5, 1} and i = 24
    // sends {0, 0}.
    for (int i = 0; i < 200; ++i)
        rig.Model(X84::SWITCH_RELAY, {uint8_t(i % 24), uint8_t(i & 1)});
    stop.store(true);
    worker.join();
    // Settles only after the join, when no new samples can come from the worker, so that those
    // still queued are decoded before Take collects them.
    rig.Settle();
    for (const Sample& sample : Tap::Take()) {
        ASSERT_EQ(sample.data.size(), 28u);
        // The mask is needed because ~ also sets the upper 8 bits. A sample built half before and
        // half after a relay change would pair an old word with a new complement and fail here.
        EXPECT_EQ(U32At(sample.data, 24), ~U32At(sample.data, 20) & 0xFFFFFF);
    }
}

// A TEST_P suite has no runs until it is instantiated, so a new suite in this file needs its own
// line here.
INSTANTIATE_ON_BOTH_CARRIERS(BoardSimulator);
INSTANTIATE_ON_BOTH_CARRIERS(X84Simulator);

} // namespace
