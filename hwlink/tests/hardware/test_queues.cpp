/*
 * Checks the in and out queues of a hardware object without a messaging thread, so that the test
 * itself decides when a message is taken. Named makes out-messages with a recognisable command
 * string, and Names drains the queue into one string that shows the order of service. Messages can
 * be queued at any time but are handed out only between Start and Shutdown, and whoever dequeues
 * one has to delete it.
 */
#include "HardwareTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

using namespace HwLink;
using namespace HardwareTest;

namespace {

// The object has to be started, since a stopped queue returns null at once and would look empty.
std::string Names(EchoHardware& hardware)
{
    std::string order;
    while (VRXLoopOutMessage* message = hardware.DequeueOutMessage()) {
        order += message->GetCommandString();
        delete message;
    }
    return order;
}

// The priority is an int so that a test can ask for values outside the three lists.
VRXLoopOutMessage* Named(const char* name, int priority)
{
    return new VRXLoopOutMessage9Bit(nullptr, 1, 1, 1, name, nullptr, 2, VRX_GENERIC_BOARD_MESSAGE,
                                     VRXMessagePriority(priority));
}

} // namespace

// Lists 0, 1 and 2 are emptied in that order, whatever the order of arrival. In the last case 7
// and -3 both fall into list 1 behind b, so it holds b, c, d and the result is abcd. Had 7 meant
// the last list, the second case would give acb.
TEST(HardwareQueues, PrioritiesAreServedInListOrder)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> enqueued;
        const char* expected;
    } cases[] = {
        {"one per list, enqueued backwards", {{"c", 2}, {"b", 1}, {"a", 0}}, "abc"},
        {"out-of-range priority counts as 1", {{"c", 2}, {"b", 7}, {"a", 0}}, "abc"},
        {"fifo within a list", {{"b", 1}, {"c", 7}, {"d", -3}, {"a", 0}}, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EchoHardware hardware;
        hardware.Start(false);
        for (const auto& entry : c.enqueued)
            EXPECT_TRUE(hardware.EnqueueOutMessage(Named(entry.first, entry.second)));
        EXPECT_TRUE(hardware.OutMessageAvailable());
        // Peeking leaves the message in place, so Names still finds a at the front.
        EXPECT_STREQ(hardware.OutMessagePeek()->GetCommandString(), "a");
        EXPECT_EQ(Names(hardware), c.expected);
        EXPECT_FALSE(hardware.OutMessageAvailable());
        EXPECT_EQ(hardware.OutMessagePeek(), nullptr);
    }
}

TEST(HardwareQueues, StoppedQueuesHandOutNothingAndReleaseWaiters)
{
    EchoHardware hardware;
    // Enqueueing works before the start: the messages are kept but not handed out until Start is
    // called.
    hardware.EnqueueOutMessage(Named("a", 0));
    hardware.EnqueueInMessage(new VRXLoopInMessage9Bit());
    EXPECT_FALSE(hardware.OutMessageAvailable()) << "not started";
    EXPECT_EQ(hardware.DequeueOutMessage(), nullptr);
    EXPECT_EQ(hardware.DequeueInMessage(), nullptr);

    hardware.Start(false);
    EXPECT_TRUE(hardware.InMessageAvailable());
    VRXLoopInMessage* in = hardware.WaitAndDequeueInMessage();
    ASSERT_NE(in, nullptr);
    delete in;

    // Waiters blocked on empty queues wake when the object stops.
    auto outWaiter = std::async(std::launch::async, [&] { return hardware.WaitAndDequeueOutMessage(); });
    // This returns without a shutdown because a is still queued. The later out-waiter then finds
    // the queue empty and has to block.
    VRXLoopOutMessage* first = outWaiter.get();
    ASSERT_NE(first, nullptr) << "the queued message is handed out first";
    delete first;
    auto inWaiter = std::async(std::launch::async, [&] { return hardware.WaitAndDequeueInMessage(); });
    auto emptyOutWaiter =
        std::async(std::launch::async, [&] { return hardware.WaitAndDequeueOutMessage(); });
    // Gives both waiters time to block, so that Shutdown has to wake them. One that came later
    // would get null anyway, as the queues are stopped by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hardware.Shutdown();
    ASSERT_EQ(inWaiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(emptyOutWaiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(inWaiter.get(), nullptr);
    EXPECT_EQ(emptyOutWaiter.get(), nullptr);
}

TEST(HardwareQueues, ShutdownEmptiesTheInQueueAndClearFreesTheOutQueue)
{
    EchoHardware hardware;
    hardware.Start(false);
    hardware.EnqueueInMessage(new VRXLoopInMessage9Bit());
    hardware.EnqueueOutMessage(Named("a", 1));
    hardware.Shutdown();
    EXPECT_EQ(hardware.InMessagePeek(), nullptr);
    // Peeking still shows the message after the stop, although dequeuing would return null.
    // Shutdown frees only the in-messages, so the out-queue has to be cleared separately.
    ASSERT_NE(hardware.OutMessagePeek(), nullptr) << "out-messages stay queued";
    hardware.ClearOutQueue();
    EXPECT_EQ(hardware.OutMessagePeek(), nullptr);
}
