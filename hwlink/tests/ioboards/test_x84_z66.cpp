// The X84 relay board and the Z66 serial-interface board on the bench: what
// their commands send, how their replies fill the kept records, and the
// scan magnet's element.
#include "IOBoardTestSupport.h"

#include "boards/X84/X84.h"
#include "boards/X84/X84Application.h"
#include "boards/Z66/ScanMagnet.h"
#include "boards/Z66/Z66.h"
#include "platform/XMLNode.h"

#include <algorithm>
#include <thread>

using namespace IOBoardTest;

namespace {

uint32_t Relays(const X84& board)
{
    X84::VRX_OutputX84 output{};
    board.GetLatestOutput(&output);
    return output.relays;
}

// Kept at namespace scope because the callback is a plain function. It outlives each test, so a
// test sets it to 0 before counting.
int handlerCalls = 0;
void CountCall(VRXChannel*)
{
    ++handlerCalls;
}

} // namespace

// Each case first loads the relay word with an output reply, so no case leans on the one before
// it. State 1 sets the bit with the relay's number, states 0 and 2 clear it, and the other bits
// stay: relay 5 on turns 0x00 into 1 << 5 = 0x20, relay 0 on turns 0x20 into 0x21, and relay 23
// off turns 0xFFFFFF into 0x7FFFFF.
TEST(X84Board, SwitchingARelayMirrorsItIntoTheRelayWord)
{
    Bench<X84> bench;
    struct Case {
        unsigned char relay, state;
        uint32_t before, after;
    } cases[] = {
        {5, 1, 0x00, 0x20},      {5, 2, 0x20, 0x00}, {0, 1, 0x20, 0x21},
        {23, 1, 0x00, 0x800000}, {23, 0, 0xFFFFFF, 0x7FFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.relay) * 10 + c.state);
        X84::VRX_OutputX84 word{c.before};
        bench.AnswerOutput(Bytes(word));
        const VRX_Return result = bench.Answer(
            [&] { return bench.board.SwitchRelay(c.relay, c.state, VRX_PRIORITY_LOW, &Completions::Record); });
        EXPECT_EQ(result.error, VRX_SUCCESS);
        EXPECT_EQ(bench.last.command, X84::SWITCH_RELAY);
        EXPECT_EQ(bench.last.type, VRX_BOARD_SPECIFIC_MESSAGE);
        EXPECT_EQ(bench.last.label, "SWITCHRELAY");
        EXPECT_EQ(bench.last.data, (std::vector<uint8_t>{c.relay, c.state}));
        EXPECT_EQ(Relays(bench.board), c.after);
        EXPECT_TRUE(bench.board.dataTypeChanged(X84::OUTPUT_DATA));
    }
}

// Relays beyond the 24 of the board are refused, in every form, before
// anything is sent; the caller hears -222 once.
TEST(X84Board, RelaysBeyondTheBoardAreRefused)
{
    Bench<X84> bench;
    // 24 is the first number past the board, and 31 would still fit a 32-bit word, so the limit
    // has to be the relay count and not the word's width. 37 is 5 + 32, which a shift that wraps
    // at 32 would turn into relay 5.
    for (unsigned char relay : {24, 31, 37, 255}) {
        SCOPED_TRACE(int(relay));
        EXPECT_FALSE(bench.board.SwitchRelay(relay, 1, VRX_PRIORITY_NORMAL, &Completions::Record));
        auto results = Completions::Take();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].error, VRX_GAIN_OUT_OF_RANGE);

        VRX_Return result;
        // Nothing answers on the bench here, so the refusal has to come from the call itself, with
        // code and text in the result.
        EXPECT_FALSE(bench.board.SwitchRelay(relay, 1, &result));
        EXPECT_EQ(result.error, VRX_GAIN_OUT_OF_RANGE);
        EXPECT_FALSE(result.message.empty());

        RecordingCallback object;
        EXPECT_FALSE(bench.board.SwitchRelay(relay, 1, VRX_PRIORITY_NORMAL, &object));
        ASSERT_EQ(object.results.size(), 1u);
        EXPECT_EQ(object.results[0].error, VRX_GAIN_OUT_OF_RANGE);
        EXPECT_EQ(bench.carrier.OutCount(), 0u);
    }
    EXPECT_EQ(Relays(bench.board), 0u);
}

TEST(X84Board, StatusQueriesAreAlwaysDecodedAndCompletedWithTheirCode)
{
    Bench<X84> bench;
    // The reply carries three bytes on purpose: the result still has no data, which shows that a
    // status reply completes the command without handing over its payload.
    VRX_Return ok = bench.Answer([&] { return bench.board.GetStatus(VRX_PRIORITY_NORMAL, &Completions::Record); },
                                 {1, 2, 3});
    EXPECT_EQ(bench.last.command, X84::GET_STATUS);
    EXPECT_EQ(bench.last.type, VRX_BOARD_SPECIFIC_MESSAGE);
    EXPECT_TRUE(bench.last.alwaysProcess);
    EXPECT_EQ(bench.last.data, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(ok.error, VRX_SUCCESS);
    EXPECT_EQ(ok.data, nullptr);

    // The last argument is the reply's error. An empty reply with error 5 still completes the
    // command, and the caller gets the 5 itself and a text made from it.
    const VRX_Return failed = bench.Answer(
        [&] { return bench.board.GetStatus(VRX_PRIORITY_NORMAL, &Completions::Record); }, {}, 5);
    EXPECT_EQ(failed.error, 5);
    EXPECT_EQ(failed.message, "ERROR: 5");
}

TEST(X84Board, RelayWordRepliesNeedFourBytesAndReachTheOutputChannels)
{
    Bench<X84> bench;
    BoardTest::TestChannel out("relay", "digital_out_1");
    bench.board.AddFastUpdateValueAvailableCallback(&CountCall, &out, false);
    bench.board.AddFastUpdateValueAvailableCallback(&CountCall, &out, false);
    handlerCalls = 0;

    const VRX_Return good = bench.AnswerOutput({0x21, 0, 0, 0});
    EXPECT_EQ(good.error, VRX_SUCCESS);
    EXPECT_EQ(good.type, X84::OUTPUT_DATA);
    EXPECT_EQ(Relays(bench.board), 0x21u);
    EXPECT_EQ(handlerCalls, 2);

    // Three bytes are one short of the word, and the reply is refused as a whole: the record keeps
    // 0x21 instead of taking the 0x01, and no handler is called.
    const VRX_Return bad = bench.AnswerOutput({0x01, 0, 0});
    EXPECT_EQ(bad.error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(Relays(bench.board), 0x21u);
    EXPECT_EQ(handlerCalls, 2);
    // The channel is declared after the bench and so destroyed before it. Its callbacks must come
    // off while it still exists, or the board would keep a pointer to a dead object.
    bench.board.RemoveFastUpdateValueAvailableCallbacks(&out);
}

TEST(X84Board, InputWordsBecomeTimedCountedSamples)
{
    Bench<X84> bench;
    bench.Answer([&] { return bench.board.Initiate(VRX_PRIORITY_NORMAL, &Completions::Record); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t words[4] = {1, 2, 3, 0xA0B0C0D0};
    // Sixteen bytes are the four input words alone. The counter and the time are not in the reply
    // and have to come from the board object.
    std::vector<uint8_t> payload(16);
    std::memcpy(payload.data(), words, 16);

    for (uint32_t expected = 1; expected <= 2; ++expected) {
        const VRX_Return result = bench.AnswerSample(payload);
        ASSERT_EQ(result.error, VRX_SUCCESS);
        EXPECT_EQ(result.type, X84::SAMPLE_DATA);
        X84::VRX_DataX84 data{};
        bench.board.GetLatestData(&data);
        EXPECT_EQ(data.sampleCounter, expected);
        EXPECT_EQ(std::memcmp(data.inputs, words, 16), 0);
        const double elapsed = data.seconds + data.nanoseconds * 1e-9;
        // The time is kept in whole milliseconds, so cutting off can lose up to 1 ms of the 30 ms
        // pause and the floor is 29. The wide upper bound allows for a slow machine but fails if
        // an absolute clock time is stored.
        EXPECT_GE(elapsed, 0.029);
        EXPECT_LT(elapsed, 30.0);
        EXPECT_EQ(data.nanoseconds % 1000000, 0u);
    }

    // The full 28-byte record is the other accepted length. It is kept byte for byte, its own
    // counter and time included, with nothing stamped over them.
    X84::VRX_DataX84 whole{7, 8, 99, {4, 3, 2, 1}};
    EXPECT_EQ(bench.AnswerSample(Bytes(whole)).error, VRX_SUCCESS);
    X84::VRX_DataX84 data{};
    bench.board.GetLatestData(&data);
    EXPECT_EQ(std::memcmp(&data, &whole, sizeof data), 0);
    EXPECT_EQ(bench.AnswerSample({1, 2, 3}).error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(bench.AnswerSample({}).error, VRX_CORRUPT_MESSAGE);
}

TEST(X84Board, AlwaysMeasuringAndThePostingTable)
{
    Bench<X84> bench;
    EXPECT_TRUE(bench.board.status() & (1u << 16));
    EXPECT_TRUE(bench.board.isMeasuring());

    bench.AnswerSample(std::vector<uint8_t>(16, 1));
    // Asking clears the mark, so the second call reports nothing new.
    EXPECT_TRUE(bench.board.dataTypeChanged(X84::SAMPLE_DATA));
    EXPECT_FALSE(bench.board.dataTypeChanged(X84::SAMPLE_DATA));
    DeviceData entry{};
    entry.type = X84::SAMPLE_DATA;
    // Giving the entry back marks the type as changed again. The check after it uses that mark up,
    // which is why the table below expects false for the sample data.
    EXPECT_EQ(bench.board.returnDataByType(&entry), VRX_SUCCESS);
    EXPECT_TRUE(bench.board.dataTypeChanged(X84::SAMPLE_DATA));

    bench.AnswerCalibration({9, 9});
    bench.AnswerConfiguration({8, 8});
    bench.AnswerValue({7, 7});
    struct Case {
        VRX_DataTypes type;
        bool changed;
        VRX_Error post;
        size_t length;
        VRX_Error giveBack;
    } cases[] = {
        {X84::CALIBRATION_DATA, false, VRX_SUCCESS, 2, VRX_SUCCESS},
        {X84::CONFIGURATION_DATA, false, VRX_SUCCESS, 2, VRX_SUCCESS},
        {X84::VALUE_DATA, true, VRX_SUCCESS, 2, VRX_SUCCESS},
        {X84::SAMPLE_DATA, false, VRX_SUCCESS, 28, VRX_SUCCESS},
        {VRX_DataTypes(38), false, VRX_NOT_SUPPORTED, 0, VRX_NOT_SUPPORTED},
    };
    // The change mark is read before the record is posted and given back, since giving it back can
    // set the mark. The 16-byte sample posts 28 bytes because the whole kept record goes out, with
    // counter and time. Type 38 is unknown here and both calls refuse it.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(bench.board.dataTypeChanged(c.type), c.changed);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(bench.Post(c.type, &bytes), c.post);
        EXPECT_EQ(bytes.size(), c.length);
        DeviceData given{};
        given.type = c.type;
        EXPECT_EQ(bench.board.returnDataByType(&given), c.giveBack);
    }
    // Calibration and configuration are never reported as changed.
    EXPECT_FALSE(bench.board.dataTypeChanged(X84::CALIBRATION_DATA));
    // The loop's own check used up the value's mark, so this true comes from the entry given back
    // after it.
    EXPECT_TRUE(bench.board.dataTypeChanged(X84::VALUE_DATA));
}

namespace {

class X84Page : public X84Application {
public:
    bool ProcessData(X84::VRX_DataX84*) override { return ++calls, true; }
    bool ProcessBoardOutput(X84::VRX_OutputX84*) override { return ++calls, true; }
    bool ProcessCalibration(X84::VRX_CalibrationX84*) override { return ++calls, true; }
    int calls = 0;
};

} // namespace

// ProcessUpdates picks the handler by type and calls it when the length fits the record. Its
// answer tells whether the type is known, not whether a handler ran: an output record of 3 bytes
// gives true with no call, while type 38 gives false.
TEST(X84Board, ThePageHearsEachRecordOfItsLength)
{
    X84Page page;
    X84::VRX_OutputX84 relays{0x21};
    struct Case {
        VRX_DataTypes type;
        uint32_t length;
        bool answer;
        int calls;
    } cases[] = {
        {X84::OUTPUT_DATA, 4, true, 1},      {X84::OUTPUT_DATA, 3, true, 0},
        {X84::CALIBRATION_DATA, 2, true, 1}, {X84::SAMPLE_DATA, 27, true, 0},
        {VRX_DataTypes(38), 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        page.calls = 0;
        DeviceData entry{};
        entry.type = c.type;
        entry.opaque.length = c.length;
        // Each case points at the same four-byte word, even the one that claims 27 bytes, so a
        // wrong length has to be turned away before the bytes are read.
        entry.opaque.bytes = reinterpret_cast<char*>(&relays);
        VRX_Return update(VRX_SUCCESS, c.type, &entry);
        EXPECT_EQ(page.ProcessUpdates(&update), c.answer);
        EXPECT_EQ(page.calls, c.calls);
    }
    // Command results: by type, an error only counted.
    Bench<X84> bench;
    bench.board.setApplicationSubscriber(&page);
    page.calls = 0;
    bench.AnswerOutput({1, 0, 0, 0});
    EXPECT_EQ(page.calls, 1);
    const int counted = page.GetUpdateCount();
    bench.Answer([&] { return bench.board.GetOutput(VRX_PRIORITY_NORMAL, &Completions::Record); }, {}, 9);
    EXPECT_EQ(page.calls, 1);
    EXPECT_EQ(page.GetUpdateCount(), counted + 1);
    bench.board.setApplicationSubscriber(nullptr);
}

// --- Z66 ----------------------------------------------------------------------

TEST(Z66Board, CommandsSendTheirBytes)
{
    Bench<Z66> bench;
    const char text[] = "AB";
    // Numbers go out low byte first: 115200 is 0x1C200 and is sent as 00 C2 01 00. The terminator,
    // the parity and the flow control are widened to two bytes. A write puts its length in front
    // of the text, so two characters make {2, 'A', 'B'} and an empty write is the single byte 0.
    struct Case {
        const char* label;
        std::function<bool()> command;
        uint8_t code;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"ConfigureBaudRate", [&] { return bench.board.SetBaudRate(115200, VRX_PRIORITY_NORMAL, &Completions::Record); },
         Z66::SET_BAUD_RATE, {0x00, 0xC2, 0x01, 0x00}},
        {"ConfigureTerminator", [&] { return bench.board.SetTerminator('\r', VRX_PRIORITY_NORMAL, &Completions::Record); },
         Z66::SET_TERMINATOR, {'\r', 0}},
        {"Write", [&] { return bench.board.WriteBuffer(text, 2, VRX_PRIORITY_NORMAL, &Completions::Record); },
         Z66::WRITE_BUFFER, {2, 'A', 'B'}},
        {"Write", [&] { return bench.board.WriteBuffer(text, 0, VRX_PRIORITY_NORMAL, &Completions::Record); },
         Z66::WRITE_BUFFER, {0}},
        {"ConfigureParity", [&] { return bench.board.SetParity(Z66_PARITY_EVEN, VRX_PRIORITY_NORMAL, &Completions::Record); },
         Z66::SET_PARITY, {Z66_PARITY_EVEN, 0}},
        {"ConfigureXon", [&] { return bench.board.SetFlowControl(Z66_FLOW_XON_XOFF, VRX_PRIORITY_NORMAL, &Completions::Record); },
         Z66::SET_FLOW_CONTROL, {Z66_FLOW_XON_XOFF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const VRX_Return result = bench.Answer(c.command);
        EXPECT_EQ(result.error, VRX_SUCCESS);
        EXPECT_EQ(result.data, nullptr);
        EXPECT_EQ(bench.last.label, c.label);
        EXPECT_EQ(bench.last.command, c.code);
        EXPECT_EQ(bench.last.type, VRX_BOARD_SPECIFIC_MESSAGE);
        EXPECT_EQ(bench.last.data, c.payload);
    }
    // No bytes behind a non-zero length: refused, nothing sent.
    VRX_Return refused;
    EXPECT_FALSE(bench.board.WriteBuffer(nullptr, 3, &refused));
    EXPECT_EQ(refused.error, VRX_GAIN_OUT_OF_RANGE);
    EXPECT_EQ(bench.carrier.OutCount(), 0u);
}

TEST(Z66Board, ReadsReportTheirLengthAndBytesUpToWhatTheLengthByteHolds)
{
    Bench<Z66> bench;
    // The record keeps its length in one byte, so 255 is the most it can report. 256 would wrap to
    // 0 and 300 to 44, and both are refused instead of cut. A read of 0 bytes is a success and
    // still delivers a record, with length 0.
    struct Case {
        size_t length;
        VRX_Error code;
    } cases[] = {{5, VRX_SUCCESS}, {0, VRX_SUCCESS}, {255, VRX_SUCCESS}, {256, VRX_CORRUPT_MESSAGE},
                 {300, VRX_CORRUPT_MESSAGE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> bytes(c.length);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t('a' + i % 26);
        const VRX_Return result =
            bench.Answer([&] { return bench.board.ReadBuffer(VRX_PRIORITY_NORMAL, &Completions::Record); }, bytes);
        EXPECT_EQ(bench.last.label, "Read");
        EXPECT_EQ(result.error, c.code);
        if (c.code != VRX_SUCCESS) {
            EXPECT_EQ(result.data, nullptr);
            continue;
        }
        EXPECT_EQ(result.type, Z66::BUFFER_DATA);
        const auto* record = static_cast<const Z66::VRX_BufferZ66*>(result.data);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->length, c.length);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + c.length, record->buffer));
    }
}

// Configuration and output replies must be two words, eight bytes; six bytes or one are refused.
// Value and calibration replies complete with success but with no type and no data, so their bytes
// are not handed on.
TEST(Z66Board, KeepsOnlyItsTwoWordRecords)
{
    Bench<Z66> bench;
    const std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    const VRX_Return configuration = bench.AnswerConfiguration(eight);
    EXPECT_EQ(configuration.type, Z66::CONFIGURATION_DATA);
    EXPECT_EQ(std::memcmp(configuration.data, eight.data(), 8), 0);
    EXPECT_EQ(bench.AnswerConfiguration({1, 2, 3, 4, 5, 6}).error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(bench.AnswerOutput(eight).type, Z66::OUTPUT_DATA);
    EXPECT_EQ(bench.AnswerOutput({1}).error, VRX_CORRUPT_MESSAGE);

    for (auto command : {std::function<bool()>([&] { return bench.board.GetValue(VRX_PRIORITY_NORMAL, &Completions::Record); }),
                         std::function<bool()>([&] { return bench.board.GetCalibration(0, VRX_PRIORITY_NORMAL, &Completions::Record); })}) {
        const VRX_Return result = bench.Answer(command, {1, 2, 3});
        EXPECT_EQ(result.error, VRX_SUCCESS);
        EXPECT_EQ(result.type, VRX_NO_DATA_TYPE);
        EXPECT_EQ(result.data, nullptr);
    }
    // No single I/O message: no sample is ever asked for.
    VRX_Return result;
    EXPECT_FALSE(bench.board.GetData(&result));
    EXPECT_FALSE(bench.board.GetData(VRX_PRIORITY_NORMAL, &Completions::Record));
    EXPECT_EQ(bench.carrier.OutCount(), 0u);
}

// The name must be present but may be empty. A number may have blanks before it and text after it,
// so '  -1.5e1 volts' reads as -15. A word, nan, or an empty or missing element makes no magnet,
// as neither gain nor offset has a default.
TEST(ScanMagnetElement, GainAndOffsetOrNothing)
{
    struct Case {
        const char* xml;
        bool made;
        double gain, offset;
    } cases[] = {
        {"<scanmagnet name='x'><gain>2.0</gain><offset>0.5</offset></scanmagnet>", true, 2.0, 0.5},
        {"<scanmagnet name=''><gain>  -1.5e1 volts</gain><offset>3</offset></scanmagnet>", true, -15.0, 3.0},
        {"<scanmagnet><gain>2.0</gain><offset>0.5</offset></scanmagnet>", false, 0, 0},
        {"<scanmagnet name='x'><gain>two</gain><offset>0.5</offset></scanmagnet>", false, 0, 0},
        {"<scanmagnet name='x'><gain>nan</gain><offset>0.5</offset></scanmagnet>", false, 0, 0},
        {"<scanmagnet name='x'><gain>2</gain></scanmagnet>", false, 0, 0},
        {"<scanmagnet name='x'><gain/><offset>1</offset></scanmagnet>", false, 0, 0},
        {"<magnet name='x'><gain>2</gain><offset>1</offset></magnet>", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const XMLNode node = XMLNode::parseString(c.xml);
        std::unique_ptr<ScanMagnet> magnet(ScanMagnet::CreateFromXML(node.getChildNode(0)));
        ASSERT_EQ(magnet != nullptr, c.made);
        if (!magnet)
            continue;
        EXPECT_DOUBLE_EQ(magnet->gain(), c.gain);
        EXPECT_DOUBLE_EQ(magnet->offset(), c.offset);
    }
    EXPECT_EQ(ScanMagnet::CreateFromXML(XMLNode()), nullptr);
    EXPECT_DOUBLE_EQ(ScanMagnet(2.0, 0.5).calibratePosition(1.5, 4.0), 8.0);
}
