// One command/reply exchange against the fake controller: retries, time-
// outs, and what each kind of bad answer gives.
#include "LoopsTestSupport.h"

#include <chrono>

using namespace LoopsTest;

namespace {

// Adds started communication to the fixture, which leaves the controller unstarted. Send runs a
// whole exchange on the test's own thread and returns the reply, which the test then owns.
class Exchange : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        ASSERT_TRUE(controller->ResetComms());
    }
    // One exchange of a GETVALUE for the board at address 2.
    VRXLoopInMessage* Send(uint8_t command = 251, uint8_t address = 2)
    {
        // The command is always made for the board at address 2; the address argument only changes
        // where the frame is directed.
        VRXLoopOutMessage* out = loop->GetLoopOutMessage(Board(2), address, command, "test",
                                                         VRXHardware::emptyArg, 2,
                                                         VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_NORMAL);
        // A command to all boards belongs to no single one, so the loop becomes its destination.
        out->SetDestination(address == VRXBoard::ALL_BOARDS ? static_cast<VRXHardware*>(loop)
                                                              : Board(2));
        return controller->SendReceiveProcess(out);
    }
    static double Seconds(std::chrono::steady_clock::time_point since)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }
};

TEST_F(Exchange, RepliesAndWhatEachFaultGives)
{
    struct Case {
        const char* what;
        Reply reply;
        VRX_Error code;
        const char* text;
    } cases[] = {
        {"echo", Reply{}, VRX_SUCCESS, nullptr},
        {"device error", [] { Reply r; r.errorCode = 42; r.errorText = "bad range"; return r; }(), 42, "bad range"},
        {"device busy code", [] { Reply r; r.errorCode = 12; r.errorText = "busy"; return r; }(), VRX_BOARD_PENDING, "busy"},
        {"bad checksum", [] { Reply r; r.badChecksum = true; return r; }(), VRX_BAD_CHECKSUM, "BadChecksum"},
        {"length beyond the datagram", [] { Reply r; r.data = {1, 2, 3, 4}; r.declaredLength = 10; return r; }(),
         VRX_LENGTH_ERROR, "R22 Message Length Error"},
    };
    // Two retries would allow three frames per exchange, so the count of 1 at the end of each
    // round really shows that nothing was resent.
    controller->SetMaxTimeoutRetries(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.ClearReceived();
        // The handler refers to c, so each round installs its own before sending. A case with
        // neither data nor error code echoes the command's data.
        fake.SetHandler([&](const Frame& frame) {
            Reply reply = c.reply;
            if (reply.data.empty() && !reply.errorCode)
                reply.data = frame.data;
            return reply;
        });
        std::unique_ptr<VRXLoopInMessage> reply(Send());
        EXPECT_EQ(reply->GetErrorCode(), c.code);
        if (c.text)
            EXPECT_STREQ(reply->GetErrorMessage(), c.text);
        // An answer, good or bad, ends the exchange: nothing is sent again.
        EXPECT_EQ(fake.ReceivedCount(), 1u);
    }
}

TEST_F(Exchange, SilenceIsRetriedWithNewTagsThenTimesOut)
{
    fake.SetHandler([](const Frame&) { Reply r; r.send = false; return r; });
    controller->SetTimeout(30);
    controller->SetMaxTimeoutRetries(2);
    std::unique_ptr<VRXLoopInMessage> reply(Send());
    EXPECT_EQ(reply->GetErrorCode(), VRX_TIMEOUT);
    EXPECT_STREQ(reply->GetErrorMessage(), "Timeout");
    const std::vector<Frame> frames = fake.Received();
    // Two retries after the first attempt give three frames. Each has its own tag, so that a late
    // answer can be told from the answer to the current attempt.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NE(frames[0].tag, frames[1].tag);
    EXPECT_NE(frames[1].tag, frames[2].tag);
    // The frame handed on is the command's, not a stale one.
    EXPECT_EQ(static_cast<VRXLoopInMessage9Bit*>(reply.get())->GetAddress(), 2);
}

TEST_F(Exchange, LateReplyOfAnEarlierAttemptIsSkipped)
{
    uint32_t firstTag = 0;
    fake.SetHandler([&](const Frame& frame) {
        Reply reply;
        reply.data = {7, 7};
        // The fake counts a frame before it calls the handler, so 1 means the first attempt.
        if (fake.ReceivedCount() == 1) {
            firstTag = frame.tag;
            reply.send = false;
        } else {
            // The first attempt's answer turns up just before the second's.
            reply.staleBefore = {firstTag - frame.tag};
        }
        return reply;
    });
    controller->SetTimeout(1000);
    controller->SetMaxTimeoutRetries(2);
    std::unique_ptr<VRXLoopInMessage> reply(Send());
    EXPECT_EQ(reply->GetErrorCode(), VRX_SUCCESS);
    EXPECT_EQ(reply->GetData().length, 2u);
    // Two frames, not three: the stale answer neither ended the second attempt nor caused another.
    EXPECT_EQ(fake.ReceivedCount(), 2u);
}

TEST_F(Exchange, ALateReplyDoesNotSpoilTheNextCommand)
{
    // The first command's answer comes after its time-out, before the next.
    fake.SetHandler([&](const Frame& frame) {
        Reply reply;
        reply.data = frame.data;
        if (fake.ReceivedCount() == 1)
            reply.delayMs = 60;
        return reply;
    });
    controller->SetTimeout(30);
    std::unique_ptr<VRXLoopInMessage> late(Send());
    EXPECT_EQ(late->GetErrorCode(), VRX_TIMEOUT);
    // The answer leaves 60 ms after the command, so after the 30 ms time-out and this pause it has
    // already arrived when the next command goes out. It must be passed over there by its tag.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    controller->SetTimeout(2000);
    std::unique_ptr<VRXLoopInMessage> next(Send());
    EXPECT_EQ(next->GetErrorCode(), VRX_SUCCESS);
}

TEST_F(Exchange, AChattyPeerCannotHoldTheSendThread)
{
    // Every command gets fifty answers with wrong tags and never its own.
    fake.SetHandler([](const Frame&) {
        Reply reply;
        // The regular answer is also given a wrong tag, so none of the replies can match.
        reply.tagOffset = 1000;
        reply.staleBefore = std::vector<uint32_t>(50, 7);
        return reply;
    });
    controller->SetTimeout(200);
    controller->SetMaxTimeoutRetries(2);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<VRXLoopInMessage> reply(Send());
    EXPECT_EQ(reply->GetErrorCode(), VRX_TIMEOUT);
    // Three attempts' worth at most (0.6 s), with room for a loaded machine.
    EXPECT_LT(Seconds(start), 5.0);
    // Unlike silence, a stream of wrong tags does not lead to a resend: the exchange ends in a
    // time-out after one command, although two retries were allowed.
    EXPECT_EQ(fake.ReceivedCount(), 1u);
}

TEST_F(Exchange, NoReplyCommandsEndOnceSent)
{
    controller->SetTimeout(3000);
    controller->SetMaxTimeoutRetries(4);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<VRXLoopInMessage> reply(Send(VRXBoard::SYSTEM_COMM_ECHO, VRXBoard::ALL_BOARDS));
    EXPECT_EQ(reply->GetErrorCode(), VRX_SUCCESS);
    // The bound is one time-out. Waiting for a reply would take at least that long, and five
    // attempts would take 15 s.
    EXPECT_LT(Seconds(start), 3.0) << "it waited for a reply that never comes";
    // With no reply to wait for, Send can return before the fake has read the frame, so the count
    // needs a wait.
    EXPECT_TRUE(fake.WaitForCount(1));
    EXPECT_EQ(fake.ReceivedCount(), 1u);
}

TEST_F(Exchange, RetryCountsGiveAttempts)
{
    // Attempts are retries plus one, held at 255: both 254 and 255 retries give 255 attempts.
    for (std::pair<unsigned, unsigned> c : {std::make_pair(0u, 1u), {2u, 3u}, {254u, 255u}, {255u, 255u}}) {
        controller->SetMaxTimeoutRetries(c.first);
        EXPECT_EQ(controller->GetAttemptCount(), c.second) << c.first;
    }
    fake.SetHandler([](const Frame&) { Reply r; r.send = false; return r; });
    // A 1 ms time-out keeps 255 silent attempts short, but the fake may lag behind, hence the wait
    // before counting.
    controller->SetTimeout(1);
    controller->SetMaxTimeoutRetries(255);
    std::unique_ptr<VRXLoopInMessage> reply(Send());
    EXPECT_EQ(reply->GetErrorCode(), VRX_TIMEOUT);
    EXPECT_TRUE(fake.WaitForCount(255));
    EXPECT_EQ(fake.ReceivedCount(), 255u);
}

TEST_F(Exchange, LargeRepliesArriveWhole)
{
    // The frame has 4014 bytes with header and checksum. The values step by 7 modulo 256, so byte
    // 37 is 259 - 256 = 3, and neighbouring bytes differ; a piece lost or shifted would generally
    // show in the comparison.
    std::vector<uint8_t> big(4000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    fake.SetHandler([&](const Frame&) { Reply r; r.data = big; return r; });
    std::unique_ptr<VRXLoopInMessage> reply(Send());
    ASSERT_EQ(reply->GetErrorCode(), VRX_SUCCESS);
    const VRXLoopMessage::Message data = reply->GetData();
    EXPECT_EQ(std::vector<uint8_t>(data.data, data.data + data.length), big);
}

} // namespace
