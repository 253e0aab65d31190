// Every command of the X84, Z66, V17, V43 and J31 boards in both forms,
// against the fake loop controller: the frame each puts on the wire and the
// result each completes with.
#include "IOBoardTestSupport.h"

#include "boards/J31/J31.h"
#include "boards/V17/V17.h"
#include "boards/V43/V43.h"
#include "boards/X84/X84.h"
#include "boards/Z66/Z66.h"

using namespace IOBoardTest;

namespace {

// One row of a command table: how to send the command in its asynchronous and its synchronous
// form, what has to appear on the wire, what the fake replies and which type the result has to
// carry. Both forms must use the same arguments, because they are checked against the same
// payload.
template <class Board>
struct Pair {
    // Used only to name the row in a failure; it is not compared with the label the board gives
    // its command.
    const char* label;
    // Serves both as the key of the scripted reply and as the filter that finds the frame
    // afterwards, so a wrong value shows up as a missing frame.
    uint8_t command;
    std::vector<uint8_t> payload; // as sent
    std::function<bool(Board&, VRXMessagePriority, VRXCompletionFunction)> async;
    std::function<bool(Board&, VRX_Return*)> sync;
    std::vector<uint8_t> reply;   // as the fake answers
    // VRX_NO_DATA_TYPE where the result carries no typed data, even if the reply has bytes.
    VRX_DataTypes type;           // of the result
};

// Both forms of each command: sent once each, answered, completed with 0.
template <class Board>
void CheckPairs(const std::vector<Pair<Board>>& pairs)
{
    // One rig serves the whole table, so the rows run in order on the same board and what one
    // command changes there is still in place for the next.
    WireRig<Board> rig;
    ASSERT_TRUE(rig.Start());
    Board& board = *rig.board;
    for (const Pair<Board>& pair : pairs) {
        SCOPED_TRACE(pair.label);
        // Scripted before sending, because the reply is looked up when the frame arrives. An empty
        // reply counts too: it replaces the echo that the fake would otherwise give with no data
        // at all.
        rig.Script(pair.command, pair.reply);
        // LastFrame searches everything received so far, so older frames have to go or one of them
        // could satisfy the check.
        rig.fake.ClearReceived();
        // Drops leftover completions, since the wait below is for a count of exactly 1.
        Completions::Take();
        // True means only that the command was queued; its outcome arrives later through the
        // completion function.
        ASSERT_TRUE(pair.async(board, VRX_PRIORITY_NORMAL, &Completions::Record));
        // This has to stop the test on failure, as front() on an empty list is undefined.
        ASSERT_TRUE(BoardTest::WaitFor([] { return Completions::Count() == 1; }));
        const VRX_Return async = Completions::Take().front();
        EXPECT_EQ(async.error, VRX_SUCCESS) << async.message;
        EXPECT_EQ(async.type, pair.type);
        EXPECT_EQ(async.source, &board);
        LoopsTest::Frame frame;
        // LastFrame also requires address 3, where the rig puts its board. If nothing matches, the
        // frame is left unfilled, so the checks after it must not run.
        ASSERT_TRUE(rig.LastFrame(pair.command, &frame));
        EXPECT_EQ(frame.loop, 1);
        // The whole payload is compared, including its length and any zero that pads it.
        EXPECT_EQ(frame.data, pair.payload);

        // Without this the frame of the asynchronous form would still be there, and the check
        // below would pass even if the synchronous form sent nothing.
        rig.fake.ClearReceived();
        VRX_Return sync;
        // The reply scripted above still stands. No wait is needed here, because this form fills
        // in the result before it returns.
        EXPECT_TRUE(pair.sync(board, &sync));
        EXPECT_EQ(sync.error, VRX_SUCCESS) << sync.message;
        EXPECT_EQ(sync.type, pair.type);
        ASSERT_TRUE(rig.LastFrame(pair.command, &frame));
        EXPECT_EQ(frame.data, pair.payload);
    }
}

// A command without arguments still sends two zero bytes, so an empty payload would not match.
const std::vector<uint8_t> kNone = {0, 0};

// Counts upwards from first, so Pattern(3) is 1, 2, 3. The cast wraps after 255; the longest
// record asked for here has 192 bytes, so no value repeats within a record.
std::vector<uint8_t> Pattern(size_t size, uint8_t first = 1)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

// Puts leading bytes, such as a channel number, in front of a record. The head is taken by value,
// so the caller's list is not changed. Join({1}, FloatBytes(0.5f)) gives 1, 0, 0, 0, 0x3F on a
// little-endian machine.
std::vector<uint8_t> Join(std::vector<uint8_t> head, const std::vector<uint8_t>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The generic reads every model decodes, with records of its sizes (the
// output record without trigger points).
template <class Board>
std::vector<Pair<Board>> Reads(size_t output, size_t value, size_t calibration, size_t configuration,
                               size_t sample)
{
    // Zeros and not a pattern, which keeps this the form without trigger points that the given
    // size stands for.
    std::vector<uint8_t> outputRecord(output, 0);
    // The rows name Board::OUTPUT_DATA and the other result types, so a model has to define all
    // five to use this table. The scripted reply replaces the one the fake would build itself,
    // which is why the sizes have to be those of the model's own records.
    return {
        {"GETOUTPUT", VRXBoard::GET_OUTPUT, kNone,
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetOutput(p, f); },
         [](Board& b, VRX_Return* r) { return b.GetOutput(r); }, outputRecord, Board::OUTPUT_DATA},
        {"GETVALUE", VRXBoard::GET_VALUE, kNone,
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetValue(p, f); },
         [](Board& b, VRX_Return* r) { return b.GetValue(r); }, Pattern(value), Board::VALUE_DATA},
        {"GETCALIBRATION", VRXBoard::GET_CALIBRATION, kNone,
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetCalibrations(p, f); },
         [](Board& b, VRX_Return* r) { return b.GetCalibrations(r); }, Pattern(calibration),
         Board::CALIBRATION_DATA},
        {"GETCONFIGURATION", VRXBoard::GET_CONFIGURATION, kNone,
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetConfiguration(p, f); },
         [](Board& b, VRX_Return* r) { return b.GetConfiguration(r); }, std::vector<uint8_t>(configuration, 0),
         Board::CONFIGURATION_DATA},
        {"SENDIO", VRXBoard::SEND_IO, kNone,
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetData(p, f); },
         [](Board& b, VRX_Return* r) { return b.GetData(r); }, Pattern(sample), Board::SAMPLE_DATA},
    };
}

// Appends the second table to a copy of the first, so the model's own commands run before the
// generic reads and the caller's table stays as it was.
template <class Board>
std::vector<Pair<Board>> operator+(std::vector<Pair<Board>> a, const std::vector<Pair<Board>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(CommandPairs, X84)
{
    // Relays count from 0 here, so 23 is the last of the 24. GETSTATUS is answered with two bytes,
    // yet its result is expected to have no data type.
    std::vector<Pair<X84>> pairs = {
        {"SWITCHRELAY", X84::SWITCH_RELAY, {23, 1},
         [](X84& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SwitchRelay(23, 1, p, f); },
         [](X84& b, VRX_Return* r) { return b.SwitchRelay(23, 1, r); }, {}, VRX_NO_DATA_TYPE},
        {"GETSTATUS", X84::GET_STATUS, kNone,
         [](X84& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetStatus(p, f); },
         [](X84& b, VRX_Return* r) { return b.GetStatus(r); }, {1, 2}, VRX_NO_DATA_TYPE},
    };
    // The X84's records: relay word 4, the three small ones 2, sample 16.
    std::vector<Pair<X84>> reads = Reads<X84>(4, 2, 2, 2, 16);
    // The board's own rows come first, so the relay is already switched when the output record is
    // read.
    CheckPairs(pairs + reads);
}

// The same two commands with callback objects in place of a completion function. Nothing is
// scripted, so the fake answers in its default way.
TEST(CommandPairs, X84CallbackObjects)
{
    WireRig<X84> rig;
    ASSERT_TRUE(rig.Start());
    // Each command gets an object of its own, so the wait can tell that both have completed and
    // not one of them twice.
    RecordingCallback relay, status;
    EXPECT_TRUE(rig.board->SwitchRelay(2, 1, VRX_PRIORITY_NORMAL, &relay));
    EXPECT_TRUE(rig.board->GetStatus(VRX_PRIORITY_NORMAL, &status));
    // Results are recorded while this thread polls, hence the locks. Holding both at once cannot
    // deadlock, since Callback() takes only the lock of its own object.
    ASSERT_TRUE(BoardTest::WaitFor([&] {
        std::lock_guard<std::mutex> a(relay.lock), b(status.lock);
        return relay.results.size() == 1 && status.results.size() == 1;
    }));
    EXPECT_EQ(relay.results[0].error, VRX_SUCCESS);
    X84::VRX_OutputX84 output{};
    // The test sends no output read of its own; it looks at what the board holds once the switch
    // command has completed. Relay 2 counted from 0 is bit 2, so the word has to be 0x04 with no
    // other relay set.
    rig.board->GetLatestOutput(&output);
    EXPECT_EQ(output.relays, 0x04u);
}

// The Z66 has a table of its own and does not use Reads: GETVALUE completes without a data type
// here, and there are no rows for calibration or sample.
TEST(CommandPairs, Z66)
{
    // The array has three bytes with its terminator, but only the two letters are to be sent.
    const char text[] = "hi";
    // The baud rate goes out as four bytes, lowest first: 9600 is 0x2580, hence 0x80, 0x25, 0, 0.
    // Terminator, parity and flow control are one byte each, followed by a zero. Write puts the
    // length in front of the text, so "hi" becomes 2, 'h', 'i'.
    std::vector<Pair<Z66>> pairs = {
        {"ConfigureBaudRate", Z66::SET_BAUD_RATE, {0x80, 0x25, 0, 0},
         [](Z66& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetBaudRate(9600, p, f); },
         [](Z66& b, VRX_Return* r) { return b.SetBaudRate(9600, r); }, {}, VRX_NO_DATA_TYPE},
        {"ConfigureTerminator", Z66::SET_TERMINATOR, {'\n', 0},
         [](Z66& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetTerminator('\n', p, f); },
         [](Z66& b, VRX_Return* r) { return b.SetTerminator('\n', r); }, {}, VRX_NO_DATA_TYPE},
        {"Read", Z66::READ_BUFFER, kNone,
         [](Z66& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.ReadBuffer(p, f); },
         [](Z66& b, VRX_Return* r) { return b.ReadBuffer(r); }, {'o', 'k'}, Z66::BUFFER_DATA},
        {"Write", Z66::WRITE_BUFFER, {2, 'h', 'i'},
         [&](Z66& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.WriteBuffer(text, 2, p, f); },
         [&](Z66& b, VRX_Return* r) { return b.WriteBuffer(text, 2, r); }, {}, VRX_NO_DATA_TYPE},
        {"ConfigureParity", Z66::SET_PARITY, {Z66_PARITY_ODD, 0},
         [](Z66& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetParity(Z66_PARITY_ODD, p, f); },
         [](Z66& b, VRX_Return* r) { return b.SetParity(Z66_PARITY_ODD, r); }, {}, VRX_NO_DATA_TYPE},
        {"ConfigureXon", Z66::SET_FLOW_CONTROL, {Z66_FLOW_NONE, 0},
         [](Z66& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetFlowControl(Z66_FLOW_NONE, p, f); },
         [](Z66& b, VRX_Return* r) { return b.SetFlowControl(Z66_FLOW_NONE, r); }, {}, VRX_NO_DATA_TYPE},
        {"GETOUTPUT", VRXBoard::GET_OUTPUT, kNone,
         [](Z66& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetOutput(p, f); },
         [](Z66& b, VRX_Return* r) { return b.GetOutput(r); }, Pattern(8), Z66::OUTPUT_DATA},
        {"GETCONFIGURATION", VRXBoard::GET_CONFIGURATION, kNone,
         [](Z66& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetConfiguration(p, f); },
         [](Z66& b, VRX_Return* r) { return b.GetConfiguration(r); }, Pattern(8), Z66::CONFIGURATION_DATA},
        {"GETVALUE", VRXBoard::GET_VALUE, kNone,
         [](Z66& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetValue(p, f); },
         [](Z66& b, VRX_Return* r) { return b.GetValue(r); }, Pattern(3), VRX_NO_DATA_TYPE},
    };
    CheckPairs(pairs);
}

TEST(CommandPairs, V17)
{
    V17::VRX_CalibrationV17 calibration{};
    // Filled byte by byte with a value other than 0, so a calibration that was cut short, shifted
    // or left out would not match the payload.
    std::memset(&calibration, 0x11, sizeof calibration);
    // Eight different values in falling order, so a swapped pair would show in the payload.
    const V17::V17PulseCount count{{8, 7, 6, 5, 4, 3, 2, 1}};
    // Shared by the rows for period, voltage and ramp. The last two put the channel number in
    // front of it, which makes five bytes.
    const std::vector<uint8_t> half = FloatBytes(0.5f);
    // Numbers wider than a byte go out lowest byte first. In ConfigurePulseTrain the channel 1 is
    // followed by 16 as 0x10, 0 and 32 as 0x20, 0, then the eight counts: 13 bytes in all. The
    // mask command sends two four-byte words, so 3 and 1 become 3, 0, 0, 0, 1, 0, 0, 0.
    std::vector<Pair<V17>> pairs = {
        {"CALIBRATE", V17::CALIBRATE, Bytes(calibration),
         [&](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetCalibration(calibration, p, f); },
         [&](V17& b, VRX_Return* r) { return b.SetCalibration(calibration, r); }, {}, VRX_NO_DATA_TYPE},
        {"CALIBRATECLEAR", V17::CALIBRATE_CLEAR, kNone,
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.ClearCalibration(p, f); },
         [](V17& b, VRX_Return* r) { return b.ClearCalibration(r); }, {}, VRX_NO_DATA_TYPE},
        {"CONFIGUREDIGITALPOLARITY", V17::CONFIGURE_DIGITAL_POLARITY, {3, 1},
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetInputPolarity(3, 1, p, f); },
         [](V17& b, VRX_Return* r) { return b.SetInputPolarity(3, 1, r); }, {}, VRX_NO_DATA_TYPE},
        {"ConfigurePeriod", V17::CONFIGURE_PERIOD, half,
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetPeriod(0.5f, p, f); },
         [](V17& b, VRX_Return* r) { return b.SetPeriod(0.5f, r); }, {}, VRX_NO_DATA_TYPE},
        {"ConfigurePulseTrain", V17::CONFIGURE_PULSE_TRAIN, {1, 0x10, 0, 0x20, 0, 8, 7, 6, 5, 4, 3, 2, 1},
         [&](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.ConfigurePulseTrain(1, 16, 32, count, p, f); },
         [&](V17& b, VRX_Return* r) { return b.ConfigurePulseTrain(1, 16, 32, count, r); }, {}, VRX_NO_DATA_TYPE},
        {"CONFIGURERANGE", V17::CONFIGURE_RANGE, {1, 2},
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetRange(1, 2, p, f); },
         [](V17& b, VRX_Return* r) { return b.SetRange(1, 2, r); }, {}, VRX_NO_DATA_TYPE},
        {"FETCHTEMPERATURE", V17::FETCH_TEMPERATURE, kNone,
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetTemperature(p, f); },
         [](V17& b, VRX_Return* r) { return b.GetTemperature(r); }, FloatBytes(25.0f), VRX_FLOAT},
        {"OUTPUTDIGITAL", V17::OUTPUT_DIGITAL, {4, 5},
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetDigital(4, 5, p, f); },
         [](V17& b, VRX_Return* r) { return b.SetDigital(4, 5, r); }, {}, VRX_NO_DATA_TYPE},
        {"PulseTrain", V17::PULSE_TRAIN, {1, 0},
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.OutputPulseTrain(1, p, f); },
         [](V17& b, VRX_Return* r) { return b.OutputPulseTrain(1, r); }, {}, VRX_NO_DATA_TYPE},
        {"OUTPUTVOLTAGE", V17::OUTPUT_VOLTAGE, Join({1}, half),
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetAnalog(1, 0.5f, p, f); },
         [](V17& b, VRX_Return* r) { return b.SetAnalog(1, 0.5f, r); }, {}, VRX_NO_DATA_TYPE},
        {"ConfigureRamp", V17::CONFIGURE_RAMP, Join({0}, half),
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.ConfigureRamp(0, 0.5f, p, f); },
         [](V17& b, VRX_Return* r) { return b.ConfigureRamp(0, 0.5f, r); }, {}, VRX_NO_DATA_TYPE},
        {"OUTPUTDIGITALMASK", V17::OUTPUT_DIGITAL_MASK, {3, 0, 0, 0, 1, 0, 0, 0},
         [](V17& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetDigitalMask(3, 1, p, f); },
         [](V17& b, VRX_Return* r) { return b.SetDigitalMask(3, 1, r); }, {}, VRX_NO_DATA_TYPE},
    };
    // The sizes follow the parameter order of Reads: output 45, value 24, calibration 80,
    // configuration 52 and sample 28. All are plain numbers of one type, so the compiler would not
    // notice two of them swapped.
    CheckPairs(pairs + Reads<V17>(45, 24, 80, 52, 28));
}

TEST(CommandPairs, V43)
{
    V43::VRX_CalibrationV43 calibration{};
    // A different filler from the V17 test, again not 0, so that lost bytes would be noticed.
    std::memset(&calibration, 0x22, sizeof calibration);
    // Negative on purpose: the sign sits in the last byte sent, so the voltage row expects 6, 0,
    // 0, 0, 0xC0.
    const std::vector<uint8_t> volts = FloatBytes(-2.0f);
    // SetDigital sends its two arguments as single bytes, 8 and 0xFF, while SetDigitalMask widens
    // each of its own to four bytes, so 0xFF and 0x0F take eight bytes together.
    std::vector<Pair<V43>> pairs = {
        {"CALIBRATE", V43::CALIBRATE, Bytes(calibration),
         [&](V43& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetCalibration(calibration, p, f); },
         [&](V43& b, VRX_Return* r) { return b.SetCalibration(calibration, r); }, {}, VRX_NO_DATA_TYPE},
        {"CALIBRATECLEAR", V43::CALIBRATE_CLEAR, kNone,
         [](V43& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.ClearCalibration(p, f); },
         [](V43& b, VRX_Return* r) { return b.ClearCalibration(r); }, {}, VRX_NO_DATA_TYPE},
        {"CONFIGUREDIGITALPOLARITY", V43::CONFIGURE_DIGITAL_POLARITY, {7, 0},
         [](V43& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetInputPolarity(7, 0, p, f); },
         [](V43& b, VRX_Return* r) { return b.SetInputPolarity(7, 0, r); }, {}, VRX_NO_DATA_TYPE},
        {"ConfigurePeriod", V43::CONFIGURE_PERIOD, FloatBytes(1.0f),
         [](V43& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetPeriod(1.0f, p, f); },
         [](V43& b, VRX_Return* r) { return b.SetPeriod(1.0f, r); }, {}, VRX_NO_DATA_TYPE},
        {"FETCHTEMPERATURE", V43::FETCH_TEMPERATURE, kNone,
         [](V43& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetTemperature(p, f); },
         [](V43& b, VRX_Return* r) { return b.GetTemperature(r); }, FloatBytes(32.0f), VRX_FLOAT},
        {"OUTPUTDIGITAL", V43::OUTPUT_DIGITAL, {8, 0xFF},
         [](V43& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetDigital(8, 0xFF, p, f); },
         [](V43& b, VRX_Return* r) { return b.SetDigital(8, 0xFF, r); }, {}, VRX_NO_DATA_TYPE},
        {"OUTPUTVOLTAGE", V43::OUTPUT_VOLTAGE, Join({6}, volts),
         [](V43& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetAnalog(6, -2.0f, p, f); },
         [](V43& b, VRX_Return* r) { return b.SetAnalog(6, -2.0f, r); }, {}, VRX_NO_DATA_TYPE},
        {"OUTPUTDIGITALMASK", V43::OUTPUT_DIGITAL_MASK, {0xFF, 0, 0, 0, 0x0F, 0, 0, 0},
         [](V43& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetDigitalMask(0xFF, 0x0F, p, f); },
         [](V43& b, VRX_Return* r) { return b.SetDigitalMask(0xFF, 0x0F, r); }, {}, VRX_NO_DATA_TYPE},
    };
    // Same order as for the V17: output 69, value 12, calibration 128, configuration 29 and sample
    // 52.
    CheckPairs(pairs + Reads<V43>(69, 12, 128, 29, 52));
}

TEST(CommandPairs, J31)
{
    // The empty braces zero the records, so the expected bytes are defined even though no field is
    // set. They also outlive CheckPairs, as the lambdas below hold them by reference.
    J31::VRX_J31Parameters field{};
    J31::VRX_J31ProbeParameters probe{};
    J31::VRX_J31TempParameters temperature{};
    J31::VRX_J31PIDParameters pid{};
    // The one J31 record with a filler other than 0, so its row also checks the content and not
    // only the length.
    std::memset(&pid, 0x44, sizeof pid);
    // The bytes 0, 0, 0x80, 0x3F on a little-endian machine, sent alone for the period and behind
    // an index for the voltage and field commands.
    const std::vector<uint8_t> one = FloatBytes(1.0f);
    // The calibration and PID rows send an index byte and then the whole record. CONFIGURATION
    // packs a byte, a four-byte number and a byte without gaps: 1, then 0x01020304 as 4, 3, 2, 1,
    // then 9. Unlike on the V17 and V43, CALIBRATECLEAR has an argument here, sent with a zero
    // after it, just as true is in TEMPCORRECTED.
    std::vector<Pair<J31>> pairs = {
        {"CALIBRATE", J31::CALIBRATE, Join({1}, Bytes(field)),
         [&](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetJ31Calibration(1, field, p, f); },
         [&](J31& b, VRX_Return* r) { return b.SetJ31Calibration(1, field, r); }, {}, VRX_NO_DATA_TYPE},
        {"PROBECALIBRATE", J31::PROBE_CALIBRATE, Join({0}, Bytes(probe)),
         [&](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetProbeCalibration(0, probe, p, f); },
         [&](J31& b, VRX_Return* r) { return b.SetProbeCalibration(0, probe, r); }, {}, VRX_NO_DATA_TYPE},
        {"TEMPCALIBRATE", J31::TEMP_CALIBRATE, Join({1}, Bytes(temperature)),
         [&](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetTempCalibration(1, temperature, p, f); },
         [&](J31& b, VRX_Return* r) { return b.SetTempCalibration(1, temperature, r); }, {}, VRX_NO_DATA_TYPE},
        {"CONFIGURATION", J31::CONFIGURATION, {1, 4, 3, 2, 1, 9},
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetConfiguration(1, 0x01020304, 9, p, f); },
         [](J31& b, VRX_Return* r) { return b.SetConfiguration(1, 0x01020304, 9, r); }, {}, VRX_NO_DATA_TYPE},
        {"ConfigurePeriod", J31::CONFIGURE_PERIOD, one,
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetPeriod(1.0f, p, f); },
         [](J31& b, VRX_Return* r) { return b.SetPeriod(1.0f, r); }, {}, VRX_NO_DATA_TYPE},
        {"CONFIGURERANGE", J31::CONFIGURE_RANGE, {0, 1},
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetRange(0, 1, p, f); },
         [](J31& b, VRX_Return* r) { return b.SetRange(0, 1, r); }, {}, VRX_NO_DATA_TYPE},
        {"CONFIGUREMODE", J31::CONFIGURE_MODE, {1, 4},
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetMode(1, 4, p, f); },
         [](J31& b, VRX_Return* r) { return b.SetMode(1, 4, r); }, {}, VRX_NO_DATA_TYPE},
        {"CONFIGURATIONPID", J31::CONFIGURATION_PID, Join({0}, Bytes(pid)),
         [&](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetPIDConfiguration(0, pid, p, f); },
         [&](J31& b, VRX_Return* r) { return b.SetPIDConfiguration(0, pid, r); }, {}, VRX_NO_DATA_TYPE},
        {"CALIBRATECLEAR", J31::CALIBRATE_CLEAR, {1, 0},
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetDefaults(1, p, f); },
         [](J31& b, VRX_Return* r) { return b.SetDefaults(1, r); }, {}, VRX_NO_DATA_TYPE},
        {"FETCHTEMPERATURE", J31::FETCH_TEMPERATURE, kNone,
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.GetTemperature(p, f); },
         [](J31& b, VRX_Return* r) { return b.GetTemperature(r); }, FloatBytes(30.0f), VRX_FLOAT},
        {"SAVESETTINGS", J31::SAVE_SETTINGS, kNone,
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SaveSettings(p, f); },
         [](J31& b, VRX_Return* r) { return b.SaveSettings(r); }, {}, VRX_NO_DATA_TYPE},
        {"RECALLSETTINGS", J31::RECALL_SETTINGS, kNone,
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.RecallSettings(p, f); },
         [](J31& b, VRX_Return* r) { return b.RecallSettings(r); }, {}, VRX_NO_DATA_TYPE},
        {"TEMPCORRECTED", J31::TEMP_CORRECTED, {1, 0},
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetTempCorrection(true, p, f); },
         [](J31& b, VRX_Return* r) { return b.SetTempCorrection(true, r); }, {}, VRX_NO_DATA_TYPE},
        {"OUTPUTVOLTAGE", J31::OUTPUT_VOLTAGE, Join({1}, one),
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetAnalog(1, 1.0f, p, f); },
         [](J31& b, VRX_Return* r) { return b.SetAnalog(1, 1.0f, r); }, {}, VRX_NO_DATA_TYPE},
        {"FIELDCOMMAND", J31::FIELD_COMMAND, Join({0}, one),
         [](J31& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetFieldCommand(0, 1.0f, p, f); },
         [](J31& b, VRX_Return* r) { return b.SetFieldCommand(0, 1.0f, r); }, {}, VRX_NO_DATA_TYPE},
    };
    // Output 96, value 92, calibration 192, configuration 96 and sample 60. Output and
    // configuration have the same size, so only the result type tells these two reads apart.
    CheckPairs(pairs + Reads<J31>(96, 92, 192, 96, 60));
}
