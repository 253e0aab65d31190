/*
 * Checks who is told when a loop command ends, and with what. A reply linked to its command is
 * given a result through ProcessCallback, which passes it to the caller's VRX_Return, the
 * completion function and the board's subscriber, or to a callback object alone if one is set.
 * Other tests end commands without a reply, through CompleteUnanswered or Refuse, and must reach
 * the same receivers once. The fixture joins a board, its subscriber and a global list of
 * completions that is emptied before each test.
 */
#include "LoopTestSupport.h"

#include "hardware/VRXCallback.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace HwLink;
using namespace LoopTest;

namespace {

// The completion function is a plain function without a context argument, so its results have to
// go into a global.
std::vector<VRX_Return> g_completions;

void RecordCompletion(VRX_Return result)
{
    g_completions.push_back(result);
}

// Records both arguments of each call. The message pointers are kept as they are and may be
// followed only while the message lives.
class RecordingCallbackObject : public VRXCallback {
public:
    void Callback(VRXLoopInMessage* message, VRX_Return result) override
    {
        messages.push_back(message);
        results.push_back(result);
    }
    std::vector<VRXLoopInMessage*> messages;
    std::vector<VRX_Return> results;
};

// Has two hardware objects, so a test can put one in the result and see whether a receiver is told
// that one or the command's true sender.
struct CompletionFixture : testing::Test {
    CompletionFixture() : board(Q91_BOARD), other(Q12_BOARD)
    {
        board.setApplicationSubscriber(&subscriber);
        g_completions.clear();
    }

    // A command of the board and the reply that answers it.
    VRXLoopInMessage9Bit* Exchange(const std::vector<uint8_t>& replyData)
    {
        // The command and its reply are both allocated here and linked; the tests delete just the
        // reply.
        auto* out = new VRXLoopOutMessage9Bit(&board, 1, 3, 251, "GETVALUE", nullptr, 2,
                                              VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
        return new VRXLoopInMessage9Bit(uint8_t(0x01), replyData.data(),
                                        uint32_t(replyData.size()), out);
    }

    StubHardware board;
    StubHardware other;
    RecordingSubscriber subscriber;
};

} // namespace

// The caller's buffer is larger than the reply, so the copy has to be bounded by the reply's 6
// bytes.
TEST_F(CompletionFixture, SynchronousReplyCopiesExactlyTheReplyLength)
{
    VRXLoopInMessage9Bit* reply = Exchange({1, 2, 3, 4, 5, 6});
    uint8_t callerBuffer[16];
    // The fill value differs from the reply's data, so a byte written past the sixth would show.
    std::memset(callerBuffer, 0xEE, sizeof callerBuffer);
    VRX_Return caller(VRX_PENDING, VRX_NO_DATA_TYPE, callerBuffer);
    // The data pointer of the caller's VRX_Return is where the reply's bytes are to go.
    reply->GetOutMessage()->SetUserReturn(&caller);

    // The source is deliberately the other object: the caller must get the sender in its place,
    // the subscriber the result unchanged.
    const VRX_Return result(VRX_SUCCESS, VRX_DataTypes(11), reply->GetData().data, &other, "fine");
    reply->ProcessCallback(result);

    EXPECT_EQ(caller.error, VRX_SUCCESS);
    EXPECT_EQ(caller.type, VRX_DataTypes(11));
    EXPECT_EQ(caller.source, &board) << "the source is the command's sender";
    EXPECT_EQ(caller.message, "fine");
    EXPECT_EQ(callerBuffer[5], 6);
    EXPECT_EQ(callerBuffer[6], 0xEE) << "nothing beyond the reply's data length";

    ASSERT_EQ(subscriber.results.size(), 1u);
    EXPECT_EQ(subscriber.results[0].source, &other) << "the subscriber sees the result as given";
    delete reply;
}

// Code, type, source and text reach the caller after an error, but its buffer stays as it was even
// though the result points to data.
TEST_F(CompletionFixture, ErrorReplyCopiesNoDataButPublishesTheRest)
{
    VRXLoopInMessage9Bit* reply = Exchange({9, 9});
    uint8_t callerBuffer[4] = {0, 0, 0, 0};
    VRX_Return caller(VRX_PENDING, VRX_NO_DATA_TYPE, callerBuffer);
    reply->GetOutMessage()->SetUserReturn(&caller);

    reply->ProcessCallback(VRX_Return(-230, VRX_DataTypes(11), reply->GetData().data, nullptr, "bad"));
    EXPECT_EQ(caller.error, -230);
    EXPECT_EQ(caller.type, VRX_DataTypes(11));
    EXPECT_EQ(caller.source, &board);
    EXPECT_EQ(caller.message, "bad");
    EXPECT_EQ(callerBuffer[0], 0);
    delete reply;
}

// The completion function gets its source corrected in the same way as a waiting caller, while the
// subscriber again sees the source as given.
TEST_F(CompletionFixture, AsynchronousCallbackGetsTheSendersSource)
{
    VRXLoopInMessage9Bit* reply = Exchange({1});
    reply->GetOutMessage()->SetCallback(&RecordCompletion);
    reply->ProcessCallback(VRX_Return(VRX_SUCCESS, VRX_NO_DATA_TYPE, nullptr, &other), 0);
    ASSERT_EQ(g_completions.size(), 1u);
    EXPECT_EQ(g_completions[0].source, &board);
    ASSERT_EQ(subscriber.results.size(), 1u);
    EXPECT_EQ(subscriber.results[0].source, &other);
    delete reply;
}

// With a completion function, a caller's return and a subscriber also in place, the callback
// object alone is told; the caller's return stays at VRX_PENDING until the object passes the
// result on.
TEST_F(CompletionFixture, CallbackObjectTakesOverTheCompletion)
{
    VRXLoopInMessage9Bit* reply = Exchange({1});
    RecordingCallbackObject object;
    VRX_Return caller(VRX_PENDING);
    reply->GetOutMessage()->SetCallback(&RecordCompletion);
    reply->GetOutMessage()->SetCallbackObject(&object);
    reply->GetOutMessage()->SetUserReturn(&caller);

    reply->ProcessCallback(VRX_Return(7));
    ASSERT_EQ(object.results.size(), 1u);
    EXPECT_EQ(object.messages[0], reply);
    EXPECT_EQ(object.results[0].error, 7);
    EXPECT_TRUE(g_completions.empty());
    EXPECT_TRUE(subscriber.results.empty());
    EXPECT_EQ(caller.error, VRX_PENDING);
    delete reply;
}

// A command that ends without a reply (its queue stopped) still goes to its
// callback object alone, and the message survives that completion.
TEST_F(CompletionFixture, UnansweredCommandWithACallbackObject)
{
    // The reply it gets is lent for the call only: what it carries is read
    // while the call lasts.
    struct CopyingCallbackObject : RecordingCallbackObject {
        // Reads the error code during the call, because the pointer that the base class stores
        // must not be followed afterwards.
        void Callback(VRXLoopInMessage* message, VRX_Return result) override
        {
            errorCodes.push_back(message->GetErrorCode());
            RecordingCallbackObject::Callback(message, result);
        }
        std::vector<VRX_Error> errorCodes;
    } object;
    // The command lies on the stack, so CompleteUnanswered must leave it undeleted.
    VRXLoopOutMessage9Bit out(&board, 1, 3, 251, "GETVALUE", nullptr, 2,
                              VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
    out.SetCallback(&RecordCompletion);
    out.SetCallbackObject(&object);

    out.CompleteUnanswered(VRX_TIMEOUT);
    ASSERT_EQ(object.results.size(), 1u);
    EXPECT_EQ(object.results[0].error, VRX_TIMEOUT);
    EXPECT_EQ(object.results[0].source, &board);
    ASSERT_EQ(object.errorCodes.size(), 1u);
    EXPECT_EQ(object.errorCodes[0], VRX_TIMEOUT);
    EXPECT_TRUE(g_completions.empty());
    EXPECT_TRUE(subscriber.results.empty());
    // The object is forgotten once told, which keeps a later completion from reaching it again.
    EXPECT_EQ(out.GetCallbackObject(), nullptr);
    EXPECT_EQ(out.GetCommand(), 251) << "the message is still whole";

    // Sent later after all, it completes nobody.
    VRXLoopInMessage9Bit late(uint8_t(0x01), nullptr, 0, &out);
    late.ProcessCallback(VRX_Return(VRX_SUCCESS));
    // Unlinks the reply from the stack command before either of them is destroyed.
    late.ClearOutMessage();
    EXPECT_EQ(object.results.size(), 1u);
    EXPECT_TRUE(g_completions.empty());
}

// A message that answers no command has no sender to look up, so ProcessCallback must cope with a
// missing command and tell not even the subscriber.
TEST_F(CompletionFixture, UnsolicitedMessageCompletesNobody)
{
    VRXLoopInMessage9Bit unsolicited(1, 3, true, false, false, false, nullptr, 0);
    unsolicited.ProcessCallback(VRX_Return(VRX_SUCCESS));
    EXPECT_TRUE(subscriber.results.empty());
}

// ProcessCorruptMessage brings its own code and no data type, while ProcessVoidReturnMessage
// passes on the error set in the reply, here -203.
TEST_F(CompletionFixture, CorruptAndVoidRepliesCompleteWithTheirCodes)
{
    VRXLoopInMessage9Bit* corrupt = Exchange({1, 2, 3});
    VRX_Return first(VRX_PENDING);
    corrupt->GetOutMessage()->SetUserReturn(&first);
    board.ProcessCorruptMessage(corrupt);
    EXPECT_EQ(first.error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(first.type, VRX_NO_DATA_TYPE);
    delete corrupt;

    VRXLoopInMessage9Bit* failed = Exchange({});
    failed->SetError(-203);
    VRX_Return second(VRX_PENDING);
    failed->GetOutMessage()->SetUserReturn(&second);
    board.ProcessVoidReturnMessage(failed);
    EXPECT_EQ(second.error, -203);
    delete failed;
}

namespace {

// Ends its command through the reply it is lent, as the boards' reply
// chains do: forgets itself, then completes the caller.
class PassingOnCallbackObject : public VRXCallback {
public:
    void Callback(VRXLoopInMessage* message, VRX_Return result) override
    {
        ++calls;
        // This has to come before ProcessCallback: while the object is still set, the completion
        // would go to it again instead of to the completion function and the subscriber.
        message->GetOutMessage()->SetCallbackObject(nullptr);
        message->ProcessCallback(result, 0);
    }
    int calls = 0;
};

} // namespace

// A command that ends unanswered (refused, or cancelled by a stop) reaches
// a callback object once, and what the object passes on reaches the
// completion function and the subscriber once; a second cancel tells
// nobody anything.
TEST_F(CompletionFixture, CallbackObjectPassesAnUnansweredEndOnOnce)
{
    // The two ways differ in ownership: Refuse frees the command, CompleteUnanswered leaves it to
    // the test.
    struct Case {
        const char* name;
        bool refuse; // refused and freed, else cancelled and kept
    } const cases[] = {{"refused", true}, {"cancelled", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture, so the results of the first must go before the second is
        // counted.
        g_completions.clear();
        subscriber.results.clear();
        PassingOnCallbackObject object;
        auto* out = new VRXLoopOutMessage9Bit(&board, 1, 3, 251, "GETVALUE", nullptr, 2,
                                              VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH);
        out->SetCallback(&RecordCompletion);
        out->SetCallbackObject(&object);
        if (c.refuse) {
            VRXLoopOutMessage::Refuse(out, VRX_BUSY, "busy");
        } else {
            out->CompleteUnanswered(VRX_BUSY);
            // The second end carries another code, so a result of VRX_TIMEOUT or a second entry
            // below would show that it got through.
            out->CompleteUnanswered(VRX_TIMEOUT);
            delete out;
        }
        EXPECT_EQ(object.calls, 1);
        ASSERT_EQ(g_completions.size(), 1u);
        EXPECT_EQ(g_completions[0].error, VRX_BUSY);
        ASSERT_EQ(subscriber.results.size(), 1u);
        EXPECT_EQ(subscriber.results[0].error, VRX_BUSY);
    }
}
