#include "HardwareTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

using namespace HwLink;
using namespace HardwareTest;
using namespace std::chrono;

namespace {

// Generous bound for anything that should happen "at once" on a loaded machine.
constexpr auto kPrompt = seconds(10);

std::vector<VRX_Return> g_async;
void RecordAsync(VRX_Return result)
{
    g_async.push_back(result);
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Counts its own destruction, to see who frees a message.
class CountedMessage : public VRXLoopOutMessage9Bit {
public:
    explicit CountedMessage(int* deaths)
        : VRXLoopOutMessage9Bit(nullptr, 1, 0, 251, "GETVALUE", nullptr, 2,
                                VRX_GENERIC_BOARD_MESSAGE, VRX_PRIORITY_HIGH),
          _deaths(deaths)
    {
    }
    ~CountedMessage() override { ++*_deaths; }

private:
    int* _deaths;
};

struct SyncResult {
    bool returned = false;
    VRX_Error error = 0;
};

} // namespace

TEST(SynchronousCall, CompletedCallReturnsTheReply)
{
    EchoHardware hardware;
    hardware.Start(true);
    uint32_t word = 0;
    VRX_Return result(VRX_SUCCESS, VRX_NO_DATA_TYPE, &word);
    EXPECT_TRUE(hardware.ProcessSynchronousMessage(hardware.Command(0xCAFE, &result)));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(result.type, VRX_DataTypes(11));
    EXPECT_EQ(result.source, &hardware);
    EXPECT_EQ(word, 0xCAFEu);
}

TEST(SynchronousCall, ReplyCarryingThePendingCodeStillEndsTheWait)
{
    EchoHardware hardware;
    hardware.setSynchronousTimeout(60000);
    hardware.replyCode.store(VRX_PENDING);
    hardware.Start(true);
    VRX_Return result;
    auto call = std::async(std::launch::async,
                           [&] { return hardware.ProcessSynchronousMessage(hardware.Command(1, &result)); });
    ASSERT_EQ(call.wait_for(kPrompt), std::future_status::ready);
    EXPECT_TRUE(call.get());
    EXPECT_EQ(result.error, VRX_PENDING);
}

TEST(SynchronousCall, RefusedCallKeepsTheRefusalCode)
{
    EchoHardware hardware;
    hardware.Start(true);
    hardware.refuse.store(true);
    VRX_Return result;
    EXPECT_FALSE(hardware.ProcessSynchronousMessage(hardware.Command(1, &result)));
    EXPECT_EQ(result.error, VRX_BUSY);

    // A message without a result is handed over all the same: it is freed,
    // not sent and not leaked.
    int deaths = 0;
    EXPECT_FALSE(hardware.ProcessSynchronousMessage(new CountedMessage(&deaths)));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(hardware.served.load(), 0);
}

// A reply that is already written when the caller sees the object stopped
// (here: answered inline by an object whose queues do not run) stands.
TEST(SynchronousCall, ReplyThatCameBeforeTheStopStands)
{
    class InlineHardware : public EchoHardware {
    public:
        bool ProcessOutMessage(VRXLoopOutMessage* message) override
        {
            Serve(message);
            return true;
        }
    } hardware;
    uint32_t word = 0;
    VRX_Return result(VRX_SUCCESS, VRX_NO_DATA_TYPE, &word);
    EXPECT_TRUE(hardware.ProcessSynchronousMessage(hardware.Command(0xBEEF, &result)));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(word, 0xBEEFu);
}

TEST(SynchronousCall, TimesOutWithoutBurningTheProcessor)
{
    EchoHardware hardware;
    hardware.mode.store(EchoHardware::Mode::Keep);
    hardware.setSynchronousTimeout(500);
    hardware.Start(true);
    auto result = std::make_unique<VRX_Return>();
    double cpuMs = 0;
    auto call = std::async(std::launch::async, [&] {
        const double before = ThreadCpuMs();
        const bool ok = hardware.ProcessSynchronousMessage(hardware.Command(1, result.get()));
        cpuMs = ThreadCpuMs() - before;
        return ok;
    });
    ASSERT_EQ(call.wait_for(kPrompt), std::future_status::ready);
    EXPECT_FALSE(call.get());
    EXPECT_EQ(result->error, VRX_TIMEOUT);
    EXPECT_LT(cpuMs, 150.0) << "a waiting caller sleeps on its condition";

    // The late reply finds its caller gone and writes nothing.
    result->error = -1;
    VRXLoopOutMessage* late = nullptr;
    {
        std::lock_guard<std::mutex> lock(hardware.keptLock);
        ASSERT_EQ(hardware.kept.size(), 1u);
        late = hardware.kept[0];
        hardware.kept.clear();
    }
    hardware.mode.store(EchoHardware::Mode::Answer);
    hardware.Serve(late);
    EXPECT_EQ(result->error, -1);
}

TEST(SynchronousCall, DroppedMessageReleasesItsCaller)
{
    EchoHardware hardware;
    hardware.mode.store(EchoHardware::Mode::Drop);
    hardware.setSynchronousTimeout(60000);
    hardware.Start(true);
    VRX_Return result;
    auto call = std::async(std::launch::async,
                           [&] { return hardware.ProcessSynchronousMessage(hardware.Command(1, &result)); });
    ASSERT_EQ(call.wait_for(kPrompt), std::future_status::ready);
    EXPECT_FALSE(call.get());
    EXPECT_EQ(result.error, VRX_TIMEOUT);
}

TEST(SynchronousCall, ShutdownInterruptsTheWaitAndCancelsTheQueue)
{
    RecordingSubscriber subscriber;
    EchoHardware hardware;
    hardware.setApplicationSubscriber(&subscriber);
    hardware.setSynchronousTimeout(60000);
    hardware.Start(false);  // nobody serves the queue
    g_async.clear();

    // An asynchronous command and a synchronous caller wait in the queue.
    VRXLoopOutMessage* async = hardware.GetLoopOutMessage(&hardware, 1, 2, "ASYNC", nullptr, 2,
                                                          VRX_GENERIC_BOARD_MESSAGE,
                                                          VRX_PRIORITY_LOW);
    async->SetCallback(&RecordAsync);
    ASSERT_TRUE(hardware.ProcessOutMessage(async));

    auto result = std::make_unique<VRX_Return>();
    auto call = std::async(std::launch::async, [&] {
        return hardware.ProcessSynchronousMessage(hardware.Command(1, result.get()));
    });
    for (int i = 0; i < 10000 && (!hardware.OutMessageAvailable() || hardware.OutMessagePeek() == async); ++i)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_NE(hardware.OutMessagePeek(), async) << "the synchronous command is queued";

    const auto start = steady_clock::now();
    hardware.Shutdown();
    ASSERT_EQ(call.wait_for(kPrompt), std::future_status::ready);
    EXPECT_FALSE(call.get());
    EXPECT_LT(steady_clock::now() - start, kPrompt);
    EXPECT_EQ(result->error, VRX_TIMEOUT);

    ASSERT_EQ(g_async.size(), 1u);
    EXPECT_EQ(g_async[0].error, VRX_TIMEOUT);
    EXPECT_EQ(g_async[0].source, &hardware);
    EXPECT_EQ(subscriber.errors, (std::vector<VRX_Error>{VRX_TIMEOUT, VRX_TIMEOUT}));

    // The messages stay queued but belong to no caller: a restart that sends
    // them writes into no stale result and calls back nobody twice.
    result->error = -1;
    hardware.Start(true);
    for (int i = 0; i < 10000 && hardware.served.load() < 2; ++i)
        std::this_thread::sleep_for(milliseconds(1));
    hardware.Shutdown();
    EXPECT_EQ(hardware.served.load(), 2);
    EXPECT_EQ(result->error, -1);
    EXPECT_EQ(g_async.size(), 1u);
}

TEST(SynchronousCall, ConcurrentCallersEachGetTheirOwnReply)
{
    EchoHardware hardware;
    hardware.Start(true);
    std::vector<std::thread> callers;
    std::atomic<int> mismatches{0};
    for (uint32_t caller = 0; caller < 4; ++caller)
        callers.emplace_back([&, caller] {
            for (uint32_t i = 0; i < 50; ++i) {
                const uint32_t sent = caller << 16 | i;
                uint32_t word = 0;
                VRX_Return result(VRX_SUCCESS, VRX_NO_DATA_TYPE, &word);
                if (!hardware.ProcessSynchronousMessage(hardware.Command(sent, &result))
                    || result.error != VRX_SUCCESS || word != sent)
                    mismatches.fetch_add(1);
            }
        });
    for (auto& thread : callers)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// A completer that writes the caller's result itself (error last) has
// answered: the caller must see that answer at once, and freeing the
// message afterwards must not turn it into a time-out.
TEST(SynchronousCall, ResultWrittenByTheCompleterIsTheAnswer)
{
    struct Case {
        const char* name;
        EchoHardware::Mode mode;
        VRX_Error code;
    } const cases[] = {
        {"written, then freed", EchoHardware::Mode::WriteAndDrop, VRX_SUCCESS},
        {"written, message kept", EchoHardware::Mode::WriteAndKeep, VRX_SUCCESS},
        {"device code written, then freed", EchoHardware::Mode::WriteAndDrop, -230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EchoHardware hardware;
        hardware.mode.store(c.mode);
        hardware.replyCode.store(c.code);
        hardware.setSynchronousTimeout(5000);
        hardware.Start(true);
        uint32_t word = 0;
        VRX_Return result(VRX_SUCCESS, VRX_NO_DATA_TYPE, &word);
        const auto start = steady_clock::now();
        EXPECT_TRUE(hardware.ProcessSynchronousMessage(hardware.Command(0xD1D0, &result)));
        EXPECT_LT(steady_clock::now() - start, seconds(2)) << "released by the write, not the deadline";
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.type, VRX_DataTypes(11));
        EXPECT_EQ(word, 0xD1D0u);

        // Nothing that happens to the message later rewrites the answer.
        hardware.Shutdown();
        EXPECT_EQ(result.error, c.code);
    }
}

// However often the object is stopped and started again, a command it
// cancelled is completed once: its callback and the subscriber hear 4 once,
// and serving it after a restart tells nobody anything.
TEST(SynchronousCall, CancelledCommandIsCompletedOnce)
{
    RecordingSubscriber subscriber;
    EchoHardware hardware;
    hardware.setApplicationSubscriber(&subscriber);
    g_async.clear();
    hardware.Start(false);
    VRXLoopOutMessage* async = hardware.GetLoopOutMessage(&hardware, 1, 2, "ASYNC", nullptr, 2,
                                                          VRX_GENERIC_BOARD_MESSAGE,
                                                          VRX_PRIORITY_LOW);
    async->SetCallback(&RecordAsync);
    ASSERT_TRUE(hardware.ProcessOutMessage(async));

    for (int stop = 0; stop < 3; ++stop) {
        hardware.Shutdown();
        hardware.Start(false);
    }
    hardware.Shutdown();
    EXPECT_EQ(g_async.size(), 1u);
    EXPECT_EQ(subscriber.errors, (std::vector<VRX_Error>{VRX_TIMEOUT}));

    hardware.Start(true);
    for (int i = 0; i < 10000 && hardware.served.load() < 1; ++i)
        std::this_thread::sleep_for(milliseconds(1));
    hardware.Shutdown();
    EXPECT_EQ(hardware.served.load(), 1);
    EXPECT_EQ(g_async.size(), 1u);
    EXPECT_EQ(subscriber.errors, (std::vector<VRX_Error>{VRX_TIMEOUT}));
}
