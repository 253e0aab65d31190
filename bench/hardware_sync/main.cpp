// Synchronous calls through VRXHardware: the caller queues an out-message,
// the messaging thread completes it, the caller wakes. Prints calls per
// second, latency percentiles and the CPU time the callers spent, for 1, 4
// and 16 concurrent callers of one object.
#include "hardware/VRXHardware.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <time.h>
#include <vector>

using namespace HwLink;
using Clock = std::chrono::steady_clock;

namespace {

// Answers every out-message on its messaging thread with the command's data.
class EchoHardware : public VRXHardware {
public:
    EchoHardware() : VRXHardware("bench", Q91_BOARD, 0) {}
    // Shutdown runs here, while the overrides that the messaging thread calls still exist. In main
    // it has already been called once by then.
    ~EchoHardware() override { Shutdown(); }

    bool StartUp() override
    {
        // The flags are set before the thread is created, so the loop cannot start and find them
        // still false.
        _running.store(true);
        _messagingActive.store(true);
        _thread1InLoop.store(true);
        _thread1 = std::thread(&VRXHardware::RunMessagingLoop, this);
        return true;
    }
    // Runs until the queue hands back null. Each reply carries the command's own bytes, and the
    // message is not touched after ProcessCallback, since its caller may wake at that point.
    void MessagingLoop() override
    {
        while (VRXLoopOutMessage* message = WaitAndDequeueOutMessage()) {
            const VRXLoopMessage::Message data = message->GetData();
            VRXLoopInMessage9Bit reply(uint8_t(0x01), data.data, data.length, message);
            reply.ProcessCallback(VRX_Return(VRX_SUCCESS, VRX_DataTypes(11), reply.GetData().data));
        }
        _thread1InLoop.store(false);
    }
    bool ProcessOutMessage(VRXLoopOutMessage* message) override { return EnqueueOutMessage(message); }
    bool ProcessInMessage(VRXLoopInMessage* message) override { return EnqueueInMessage(message); }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    bool operator==(const DeviceID&) const override { return false; }
    DeviceID deviceID() override { return DeviceID{deviceType(), 0, 0}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loop, uint8_t command,
                                         const char* name, const void* payload, uint32_t length,
                                         VRXMessageType type, VRXMessagePriority priority) override
    {
        return new VRXLoopOutMessage9Bit(source, loop, 0, command, name, payload, length, type,
                                         priority);
    }
};

// Reads the clock of the calling thread, so it must be called on the thread being measured. Time
// spent asleep waiting for an answer does not count.
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct CallerFigures {
    std::vector<double> latenciesUs;
    double cpuSeconds = 0;
    int failures = 0;
};

// Starts the callers, releases them together, then merges their figures into one printed row. The
// time limit is checked between calls, so a call already under way may run past it.
void Run(EchoHardware& hardware, int callers, int callsPerCaller, double maxSeconds)
{
    // Full size from the start: each thread keeps a reference to its own element, which growth
    // would invalidate. No lock is needed, as the totals are read after the join.
    std::vector<CallerFigures> figures(callers);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    const auto deadline = Clock::now() + std::chrono::duration<double>(maxSeconds);

    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&, c] {
            CallerFigures& mine = figures[c];
            // Reserved ahead so that growing the vector does not add to the caller's CPU time.
            mine.latenciesUs.reserve(callsPerCaller);
            // Holds the callers until all threads exist. The CPU clock is read after this spin,
            // which therefore is not charged to the calls.
            while (!go.load())
                std::this_thread::yield();
            const double cpuStart = ThreadCpuSeconds();
            for (int i = 0; i < callsPerCaller && Clock::now() < deadline; ++i) {
                // Makes each call's word distinct, so an answer meant for another call shows up as
                // a failure. Caller 3, call 7 sends 3145735; the index must stay below 1048576.
                uint32_t word = uint32_t(c) << 20 | uint32_t(i);
                uint32_t answer = 0;
                // result points at answer, and both live on this stack frame, so they must outlast
                // the synchronous call.
                VRX_Return result(VRX_SUCCESS, VRX_NO_DATA_TYPE, &answer);
                VRXLoopOutMessage* message = hardware.GetLoopOutMessage(
                    &hardware, 1, 251, "GETVALUE", &word, 4, VRX_GENERIC_BOARD_MESSAGE,
                    VRX_PRIORITY_HIGH);
                message->SetUserReturn(&result);
                // Only the round trip is timed; building the message counts towards CPU time but
                // not latency.
                const auto t0 = Clock::now();
                const bool ok = hardware.ProcessSynchronousMessage(message);
                const auto t1 = Clock::now();
                if (!ok || result.error != VRX_SUCCESS || answer != word)
                    ++mine.failures;
                // Failed calls are recorded too, so the call count and percentiles include them.
                mine.latenciesUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
            mine.cpuSeconds = ThreadCpuSeconds() - cpuStart;
        });

    // Taken before the gate opens, so no call can begin ahead of the wall clock.
    const auto start = Clock::now();
    go.store(true);
    for (auto& thread : threads)
        thread.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> all;
    double cpu = 0;
    int failures = 0;
    for (const CallerFigures& f : figures) {
        all.insert(all.end(), f.latenciesUs.begin(), f.latenciesUs.end());
        cpu += f.cpuSeconds;
        failures += f.failures;
    }
    // Both the percentile lookup and the maximum, read from the back, rely on this order.
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) {
        if (all.empty())
            return 0.0;
        // Rounds to the nearest rank: with 500 values, p99 is 0.99 * 499 + 0.5 = 494.51, so index
        // 494.
        return all[std::min(all.size() - 1, size_t(p * double(all.size() - 1) + 0.5))];
    };
    const double calls = double(all.size());
    std::printf("%7d %9.0f %12.0f %9.1f %9.1f %9.1f %12.3f %12.2f %8d\n", callers, calls,
                calls / wall, percentile(0.50), percentile(0.99), all.empty() ? 0.0 : all.back(),
                cpu * 1e3, calls > 0 ? cpu * 1e6 / calls : 0.0, failures);
}

} // namespace

int main(int argc, char** argv)
{
    int totalCalls = 40000;
    // The floor of 100 leaves each of 16 callers at least six calls.
    if (argc > 1)
        totalCalls = std::max(100, std::atoi(argv[1]));
    const double maxSecondsPerRun = 20.0;

    EchoHardware hardware;
    hardware.setSynchronousTimeout(10000);
    hardware.StartUp();

    std::printf("synchronous round trip through VRXHardware (one object, %d calls per run, "
                "at most %.0f s per run)\n", totalCalls, maxSecondsPerRun);
    std::printf("%7s %9s %12s %9s %9s %9s %12s %12s %8s\n", "callers", "calls", "calls/s",
                "p50 us", "p99 us", "max us", "caller CPU ms", "CPU us/call", "failures");
    // A short warm-up so the first run does not pay for page faults.
    Run(hardware, 1, 500, 5.0);
    std::printf("(warm-up above)\n");
    // Integer division drops the remainder: 100 calls over 16 callers makes 96.
    for (int callers : {1, 4, 16})
        Run(hardware, callers, totalCalls / callers, maxSecondsPerRun);

    hardware.Shutdown();
    return 0;
}
