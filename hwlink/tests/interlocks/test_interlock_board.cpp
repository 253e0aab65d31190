/*
 * Checks which commands an interlock board sends through its parent device and how failures come
 * back to the caller. The board has the device build a message and then hands it over, either
 * waiting for the result or passing a completion function. RecordingDevice logs each message and
 * answers from a script, so a test sets the script first, calls the board, and then compares the
 * log. The last test follows a whole test sequence through its failure paths.
 */
#include "InterlockTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace InterlockTest;

namespace {

// Shared by the tests of this file and not reset between them, so a test that counts completions
// must clear it first.
std::vector<VRX_Return> g_completions;
void Completion(VRX_Return result)
{
    g_completions.push_back(result);
}

typedef VRXInterlockBoard Board;

// One board operation in its waiting and its asynchronous form, with the command code that both
// must send.
struct CodeCase {
    const char* operation;
    std::function<bool(Board&, VRX_Return*)> sync;
    std::function<bool(Board&, VRXMessagePriority, VRXCompletionFunction)> async;
    uint32_t code;
};

// Built on the first call and kept, so the reference stays valid for the rest of the run.
const std::vector<CodeCase>& CodeCases()
{
    static const std::vector<CodeCase> cases = {
        {"Initialize(true)", [](Board& b, VRX_Return* r) { return b.Initialize(true, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.Initialize(true, p, f); },
         146},
        {"Initialize(false)", [](Board& b, VRX_Return* r) { return b.Initialize(false, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.Initialize(false, p, f); },
         130},
        {"SetEnabled(true)", [](Board& b, VRX_Return* r) { return b.SetEnabled(true, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetEnabled(true, p, f); },
         33},
        {"SetEnabled(false)", [](Board& b, VRX_Return* r) { return b.SetEnabled(false, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetEnabled(false, p, f); },
         32},
        {"SetMode(diagnostic)",
         [](Board& b, VRX_Return* r) { return b.SetMode(Board::MODE_DIAGNOSTIC, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) {
             return b.SetMode(Board::MODE_DIAGNOSTIC, p, f);
         },
         53},
        {"SetMode(normal)", [](Board& b, VRX_Return* r) { return b.SetMode(Board::MODE_NORMAL, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) {
             return b.SetMode(Board::MODE_NORMAL, p, f);
         },
         55},
        // Any mode other than normal is diagnostic.
        {"SetMode(2)", [](Board& b, VRX_Return* r) { return b.SetMode(Board::Mode(2), r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) {
             return b.SetMode(Board::Mode(2), p, f);
         },
         53},
        {"SetInterlock(true)", [](Board& b, VRX_Return* r) { return b.SetInterlock(true, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetInterlock(true, p, f); },
         81},
        {"SetInterlock(false)", [](Board& b, VRX_Return* r) { return b.SetInterlock(false, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetInterlock(false, p, f); },
         80},
        {"SetAuxRelay(true)", [](Board& b, VRX_Return* r) { return b.SetAuxRelay(true, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetAuxRelay(true, p, f); },
         225},
        {"SetAuxRelay(false)", [](Board& b, VRX_Return* r) { return b.SetAuxRelay(false, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.SetAuxRelay(false, p, f); },
         224},
        {"TestA", [](Board& b, VRX_Return* r) { return b.TestA(r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.TestA(p, f); }, 114},
        {"TestB", [](Board& b, VRX_Return* r) { return b.TestB(r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) { return b.TestB(p, f); }, 115},
        {"SendCommand(low failure)",
         [](Board& b, VRX_Return* r) { return b.SendCommand(Board::IC_LOW_FAILURE, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) {
             return b.SendCommand(Board::IC_LOW_FAILURE, p, f);
         },
         64},
        {"SendCommand(high failure)",
         [](Board& b, VRX_Return* r) { return b.SendCommand(Board::IC_HIGH_FAILURE, r); },
         [](Board& b, VRXMessagePriority p, VRXCompletionFunction f) {
             return b.SendCommand(Board::IC_HIGH_FAILURE, p, f);
         },
         65},
    };
    return cases;
}

// The payload is two 32-bit words, the loop number and then the code. The loop number travels
// there, while the message's own loopOrBoard field stays 0.
void ExpectModelCommand(const RecordingDevice::Sent& s, RecordingDevice* device, uint32_t loop,
                        uint32_t code)
{
    EXPECT_EQ(s.source, device);
    EXPECT_EQ(s.loopOrBoard, 0);
    EXPECT_EQ(s.command, 10);
    EXPECT_EQ(s.name, "SendInterlockCommand");
    EXPECT_EQ(s.type, VRX_DEVICE_SPECIFIC_MESSAGE);
    // Stops before the words are read from a payload of the wrong size. It ends this helper only;
    // the calling test goes on.
    ASSERT_EQ(s.payload.size(), 8u);
    EXPECT_EQ(s.Word(0), loop);
    EXPECT_EQ(s.Word(1), code);
}

} // namespace

TEST(InterlockBoard, EveryOperationSendsItsCodeInBothForms)
{
    for (const CodeCase& c : CodeCases()) {
        SCOPED_TRACE(c.operation);
        // A new device for each operation keeps the log positions fixed: entry 0 is the waiting
        // call, entry 1 the asynchronous one.
        RecordingDevice device;
        Board board(3, &device);

        VRX_Return result;
        EXPECT_TRUE(c.sync(board, &result));
        ASSERT_EQ(device.sent.size(), 1u);
        ExpectModelCommand(device.sent[0], &device, 3, c.code);
        EXPECT_TRUE(device.sent[0].synchronous);
        // The waiting form takes no priority from its caller and goes out as high.
        EXPECT_EQ(device.sent[0].priority, VRX_PRIORITY_HIGH);
        // The device must get the caller's own result object, not a temporary that would have to
        // be copied back.
        EXPECT_EQ(device.sent[0].userReturn, &result);

        EXPECT_TRUE(c.async(board, VRX_PRIORITY_LOW, &Completion));
        ASSERT_EQ(device.sent.size(), 2u);
        ExpectModelCommand(device.sent[1], &device, 3, c.code);
        EXPECT_FALSE(device.sent[1].synchronous);
        // Low differs from the high of the waiting form, so this shows that the caller's choice
        // gets through.
        EXPECT_EQ(device.sent[1].priority, VRX_PRIORITY_LOW);
        EXPECT_EQ(device.sent[1].callback, &Completion);
    }
}

TEST(InterlockBoard, CopyKeepsLoopNumberAndParent)
{
    RecordingDevice device;
    Board board(7, &device);
    Board copy(board);
    EXPECT_EQ(copy.loopNumber(), 7u);
    // The copy refers to the same device; it does not get one of its own.
    EXPECT_EQ(copy.parent(), &device);
}

TEST(InterlockBoard, RefusalsAndMissingDeviceAreFailures)
{
    {
        SCOPED_TRACE("device refuses");
        RecordingDevice device;
        // One refusal for each of the two calls below. With a single entry the second call would
        // find the script empty and succeed.
        device.script = {{false, VRX_Error(-914)}, {false, VRX_Error(-914)}};
        Board board(0, &device);
        g_completions.clear();
        EXPECT_FALSE(board.TestA(VRX_PRIORITY_NORMAL, &Completion));
        // The refusal reaches the caller's completion once.
        ASSERT_EQ(g_completions.size(), 1u);
        EXPECT_EQ(g_completions[0].error, -914);
        VRX_Return result;
        EXPECT_FALSE(board.TestA(&result));
        EXPECT_EQ(result.error, -914);
    }
    {
        SCOPED_TRACE("no device");
        // Without a parent nothing can build or carry a message, so both forms must fail by
        // themselves, and the waiting one must still fill in a code.
        Board board(0, nullptr);
        EXPECT_FALSE(board.TestA(VRX_PRIORITY_NORMAL, &Completion));
        VRX_Return result;
        EXPECT_FALSE(board.TestA(&result));
        EXPECT_EQ(result.error, VRX_NO_DESTINATION);
    }
    {
        SCOPED_TRACE("device builds no message");
        RecordingDevice device;
        // The device exists but returns a null message. The caller gets a different code than for
        // a missing device, so the two cases can be told apart.
        device.buildsMessages = false;
        Board board(0, &device);
        EXPECT_FALSE(board.TestA(VRX_PRIORITY_NORMAL, &Completion));
        VRX_Return result;
        EXPECT_FALSE(board.TestA(&result));
        EXPECT_EQ(result.error, VRX_NOT_SUPPORTED);
    }
}

TEST(InterlockBoard, SynchronousCallWithoutResultStillGivesTheDeviceOne)
{
    RecordingDevice device;
    Board board(0, &device);
    // The cast selects the waiting form. The caller wants no result, so the board has to supply
    // one for the device to write to.
    EXPECT_TRUE(board.SetEnabled(true, static_cast<VRX_Return*>(nullptr)));
    ASSERT_EQ(device.sent.size(), 1u);
    // Only compared with null: the object behind the pointer may be gone once the call has
    // returned.
    EXPECT_NE(device.sent[0].userReturn, nullptr);
}

// The full sequence is interlock off (80), test A (114), test B (115), interlock off (80). If the
// first command fails, nothing has been started and the sequence ends there. After any later
// failure the remaining tests are skipped, but the last 80 is still sent.
TEST(InterlockBoard, TestSequenceEndsWithInterlockOffOnEveryPathPastTheFirstCommand)
{
    struct Case {
        const char* name;
        std::deque<std::pair<bool, VRX_Error>> script;
        std::vector<uint32_t> codes;
        bool passed;
        VRX_Error code;
    };
    // A pair of true and an error code is a command that went through but was answered with an
    // error; false means it did not go through. Either one fails the sequence.
    const std::vector<Case> cases = {
        {"all pass", {}, {80, 114, 115, 80}, true, VRX_SUCCESS},
        {"interlock off answers 7", {{true, VRX_NO_DESTINATION}}, {80}, false, VRX_NO_DESTINATION},
        {"interlock off times out", {{false, VRX_TIMEOUT}}, {80}, false, VRX_TIMEOUT},
        {"test A answers 7", {{true, VRX_SUCCESS}, {true, VRX_NO_DESTINATION}}, {80, 114, 80},
         false, VRX_NO_DESTINATION},
        {"test B does not go through",
         {{true, VRX_SUCCESS}, {true, VRX_SUCCESS}, {false, VRX_TIMEOUT}},
         {80, 114, 115, 80}, false, VRX_TIMEOUT},
        // The tests passed but the board could not be put back.
        {"restore fails",
         {{true, VRX_SUCCESS}, {true, VRX_SUCCESS}, {true, VRX_SUCCESS}, {true, VRX_RPC_FAILURE}},
         {80, 114, 115, 80}, false, VRX_RPC_FAILURE},
        // The first failure is what the caller learns.
        {"test A and restore fail",
         {{true, VRX_SUCCESS}, {true, VRX_NO_DESTINATION}, {false, VRX_TIMEOUT}}, {80, 114, 80},
         false, VRX_NO_DESTINATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDevice device;
        device.script = c.script;
        Board board(2, &device);
        VRX_Return result;
        EXPECT_EQ(board.RunTestSequence(&result), c.passed);
        // Where test A fails and the restore succeeds, the script is already empty and the last
        // reply is a success. The result must still hold test A's code, so a later reply may not
        // overwrite it.
        EXPECT_EQ(result.error, c.code);
        // Compares order and length too, so a skipped restore or an extra command shows up.
        EXPECT_EQ(device.Codes(), c.codes);
        for (const RecordingDevice::Sent& s : device.sent) {
            // Each step waits for its answer, because that answer decides which command comes
            // next.
            EXPECT_TRUE(s.synchronous);
            EXPECT_EQ(s.Word(0), 2u);
        }
    }
}
