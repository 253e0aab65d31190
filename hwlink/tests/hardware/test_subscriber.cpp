#include "HardwareTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace HwLink;
using namespace HardwareTest;
using namespace std::chrono;

namespace {

constexpr auto kPrompt = seconds(10);

// A hang here would stall the whole run: give up loudly instead.
template <class Future>
void MustFinish(Future& future, const char* what)
{
    if (future.wait_for(kPrompt) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not finish";
        std::_Exit(1);
    }
}

// An asynchronous command of the object; its completion is a delivery to
// the object's subscriber.
void Post(EchoHardware& hardware)
{
    VRXLoopOutMessage* message = hardware.GetLoopOutMessage(&hardware, 1, 2, "POST", nullptr, 2,
                                                            VRX_GENERIC_BOARD_MESSAGE,
                                                            VRX_PRIORITY_NORMAL);
    hardware.ProcessOutMessage(message);
}

// Holds the delivery until the test lets it go.
class HeldSubscriber : public VRXApplication {
public:
    bool ProcessSingleUpdate(const VRX_Return*) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        left = true;
        return true;
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kPrompt, [this] { return entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool HasLeft()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return left;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool left = false;
};

// Knows which of its kind are alive, so that a delivery to a destroyed one
// is seen even without a sanitizer.
class MortalSubscriber : public VRXApplication {
public:
    MortalSubscriber()
    {
        std::lock_guard<std::mutex> lock(registryLock);
        living.insert(this);
    }
    ~MortalSubscriber() override
    {
        std::lock_guard<std::mutex> lock(registryLock);
        living.erase(this);
    }
    bool ProcessSingleUpdate(const VRX_Return* result) override
    {
        // Work on our own state while the delivery lasts.
        for (int i = 0; i < 200; ++i)
            received.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(registryLock);
        if (!living.count(this))
            lateDeliveries.fetch_add(1);
        return result != nullptr;
    }

    std::atomic<int> received{0};
    static std::mutex registryLock;
    static std::set<const MortalSubscriber*> living;
    static std::atomic<int> lateDeliveries;
};

std::mutex MortalSubscriber::registryLock;
std::set<const MortalSubscriber*> MortalSubscriber::living;
std::atomic<int> MortalSubscriber::lateDeliveries{0};

// Leaves from inside its own delivery, as a page does that closes on an
// update.
class LeavingSubscriber : public VRXApplication {
public:
    LeavingSubscriber(VRXHardware* hardware, VRXApplication* next) : _hardware(hardware), _next(next) {}
    bool ProcessSingleUpdate(const VRX_Return*) override
    {
        _hardware->setApplicationSubscriber(_next);
        calls.fetch_add(1);
        return true;
    }
    std::atomic<int> calls{0};

private:
    VRXHardware* _hardware;
    VRXApplication* _next;
};

} // namespace

TEST(SubscriberChange, UnsubscribingWaitsForTheDeliveryInProgress)
{
    HeldSubscriber held;
    RecordingSubscriber next;
    EchoHardware hardware;
    hardware.setApplicationSubscriber(&held);
    hardware.Start(true);
    Post(hardware);
    ASSERT_TRUE(held.WaitEntered());

    auto change = std::async(std::launch::async, [&] { return hardware.setApplicationSubscriber(&next); });
    EXPECT_EQ(change.wait_for(milliseconds(200)), std::future_status::timeout)
        << "returned while the old subscriber was still being called";
    // New deliveries already go to the new subscriber meanwhile.
    EXPECT_EQ(hardware.applicationSubscriber(), &next);
    held.Release();
    MustFinish(change, "the change of subscriber");
    EXPECT_TRUE(change.get());
    EXPECT_TRUE(held.HasLeft());
}

TEST(SubscriberChange, SubscriberMayLeaveFromInsideItsDelivery)
{
    struct Case {
        const char* name;
        bool toAnother;
    } const cases[] = {{"unsubscribes", false}, {"hands over to another", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSubscriber next;
        EchoHardware hardware;
        LeavingSubscriber leaving(&hardware, c.toAnother ? &next : nullptr);
        hardware.setApplicationSubscriber(&leaving);
        hardware.Start(true);
        Post(hardware);
        auto settled = std::async(std::launch::async, [&] {
            while (hardware.applicationSubscriber() == &leaving)
                std::this_thread::sleep_for(milliseconds(1));
        });
        MustFinish(settled, "the delivery that changes the subscriber");
        Post(hardware);
        for (int i = 0; i < 10000 && hardware.served.load() < 2; ++i)
            std::this_thread::sleep_for(milliseconds(1));
        hardware.Shutdown();
        EXPECT_EQ(leaving.calls.load(), 1);
        EXPECT_EQ(next.errors.size(), c.toAnother ? 1u : 0u);
    }
}

// Pages close while updates stream: each subscriber is destroyed as soon
// as it has unsubscribed. No delivery may reach it afterwards (AddressSanitizer
// reports the use of the freed subscriber; the registry sees it too).
TEST(SubscriberChange, SubscriberDestroyedRightAfterUnsubscribingWhilePostsStream)
{
    MortalSubscriber::lateDeliveries.store(0);
    EchoHardware hardware;
    hardware.Start(true);
    std::atomic<bool> streaming{true};
    std::thread poster([&] {
        while (streaming.load()) {
            Post(hardware);
            // Keep the queue short so the loop below stays bounded.
            while (streaming.load() && hardware.OutMessageAvailable())
                std::this_thread::yield();
        }
    });

    for (int round = 0; round < 300; ++round) {
        auto* subscriber = new MortalSubscriber;
        hardware.setApplicationSubscriber(subscriber);
        for (int i = 0; i < 2000 && subscriber->received.load() == 0; ++i)
            std::this_thread::sleep_for(microseconds(50));
        hardware.setApplicationSubscriber(nullptr);
        delete subscriber;
    }
    streaming.store(false);
    poster.join();
    hardware.Shutdown();
    EXPECT_EQ(MortalSubscriber::lateDeliveries.load(), 0);
}
