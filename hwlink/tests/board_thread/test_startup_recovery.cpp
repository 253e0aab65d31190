// The board thread against the fake controller: start-up queries, the
// first-pass and periodic recovery, a failed start, and that idle board
// threads sleep.
#include "tests/support/ModelTestBoard.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace ModelTest;
using LoopsTest::Frame;

namespace {

// The commands the fake received for the board at address, in order.
std::vector<uint8_t> CommandsFor(LoopsTest::FakeLoopController& fake, uint8_t address)
{
    std::vector<uint8_t> commands;
    for (const Frame& frame : fake.Received())
        if (frame.loop == 1 && frame.address == address)
            commands.push_back(frame.command);
    return commands;
}

// Whether wanted appears in commands in this order (other commands between).
bool InOrder(const std::vector<uint8_t>& commands, const std::vector<uint8_t>& wanted)
{
    auto at = commands.begin();
    for (uint8_t command : wanted) {
        at = std::find(at, commands.end(), command);
        if (at == commands.end())
            return false;
        ++at;
    }
    return true;
}

int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

} // namespace

TEST(BoardStartUp, ASimulatedCarrierGetsTheSixQueriesInOrder)
{
    for (bool thisDevice : {true, false}) {
        SCOPED_TRACE(thisDevice ? "carrier played here" : "real controller");
        Rig rig(1, thisDevice);
        ASSERT_TRUE(rig.Start());
        const std::vector<uint8_t> queries = {VRXBoard::CONNECT, VRXBoard::GET_CONFIGURATION_SYSTEM,
                                              VRXBoard::GET_CONFIGURATION, VRXBoard::GET_VALUE,
                                              VRXBoard::GET_CALIBRATION, VRXBoard::GET_OUTPUT};
        if (thisDevice) {
            ASSERT_TRUE(BoardTest::WaitFor([&] { return InOrder(CommandsFor(rig.fake, 1), queries); }));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto commands = CommandsFor(rig.fake, 1);
            for (uint8_t query : {VRXBoard::GET_CONFIGURATION_SYSTEM, VRXBoard::GET_VALUE,
                                  VRXBoard::GET_OUTPUT})
                EXPECT_EQ(std::count(commands.begin(), commands.end(), query), 0) << int(query);
        }
    }
}

// Whatever the recovery setting, a board that is not connected gets its
// preset parameters and CONNECT on the thread's first pass.
TEST(BoardStartUp, TheFirstPassConnectsTheBoard)
{
    Rig rig(1);
    ASSERT_TRUE(rig.Start());
    const auto commands = CommandsFor(rig.fake, 1);
    EXPECT_TRUE(InOrder(commands, {ModelBoard::PRESET, VRXBoard::CONNECT}));
    // The CONNECT reply sends them once more.
    EXPECT_TRUE(BoardTest::WaitFor([&] { return rig.Board()->presets.load() >= 2; }));
}

TEST(BoardStartUp, AFailedStartLeavesNoThreadAndARetryRunsOne)
{
    Rig rig(1, true);
    ModelBoard* board = rig.Board();
    // The routing refuses every command, so the first start-up query fails.
    rig.controller->setOutsideMessagingDisabled(true);
    const int before = ThreadCount();
    EXPECT_FALSE(board->StartUp());
    EXPECT_FALSE(board->isRunning());
    EXPECT_FALSE(board->messagingActive());
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_FALSE(board->StartUp());
    EXPECT_EQ(ThreadCount(), before);

    rig.controller->setOutsideMessagingDisabled(false);
    EXPECT_TRUE(board->StartUp());
    EXPECT_TRUE(board->isRunning());
    EXPECT_EQ(ThreadCount(), before + 1);
    EXPECT_TRUE(board->StartUp()); // already started: nothing more
    EXPECT_EQ(ThreadCount(), before + 1);

    // Stopped and started again: a new thread, and the queries once more.
    EXPECT_TRUE(board->Shutdown());
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_TRUE(board->StartUp());
    EXPECT_EQ(ThreadCount(), before + 1);
    board->Shutdown();
}

TEST(BoardRecovery, ALostBoardGetsConnectThenInitiate)
{
    Rig rig(1);
    ASSERT_TRUE(rig.Start());
    ModelBoard* board = rig.Board();
    board->SetAutoRecover(true, 300);
    // The first pass sent CONNECT, so the first expiry sends INITIATE: let
    // that pass before the link is lost.
    ASSERT_TRUE(BoardTest::WaitFor([&] {
        const auto commands = CommandsFor(rig.fake, 1);
        return std::count(commands.begin(), commands.end(), VRXBoard::INITIATE) == 1;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.fake.ClearReceived();
    // As the controller's status datagram would say it.
    board->setConnected(false);

    ASSERT_TRUE(BoardTest::WaitFor([&] {
        const auto commands = CommandsFor(rig.fake, 1);
        return InOrder(commands, {ModelBoard::PRESET, VRXBoard::CONNECT, ModelBoard::PRESET,
                                  VRXBoard::INITIATE});
    }));
    for (const Frame& frame : rig.fake.Received()) {
        if (frame.command == VRXBoard::INITIATE) {
            EXPECT_EQ(frame.data, (std::vector<uint8_t>{0, 0, 0, 0}));
            break;
        }
    }
    EXPECT_TRUE(board->isConnected());
    // Connected again: later expiries send nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto commands = CommandsFor(rig.fake, 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), VRXBoard::CONNECT), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), VRXBoard::INITIATE), 1);
}

// An idle board thread sleeps until something is due, also with the
// recovery or a read-back on: sixteen such boards cost next to nothing.
TEST(BoardThread, IdleBoardsUseNoProcessor)
{
    struct Case {
        const char* what;
        bool recovery;
        unsigned readBack;
        bool buffered;
    } cases[] = {
        {"nothing to do", false, 0, false},
        {"recovery on", true, 0, false},
        {"read-back on", false, 400, false},
        {"buffered mode, nothing armed", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardTest::Carrier carrier;
        VRXLoop9Bit loop("loop_1", 1, &carrier);
        std::vector<std::unique_ptr<ModelBoard>> boards;
        for (uint8_t address = 0; address < 16; ++address) {
            boards.emplace_back(new ModelBoard("idle", address, &loop));
            ModelBoard* board = boards.back().get();
            // Connected already, so the recovery has nothing to send.
            board->setConnected(true);
            board->SetAutoRecover(c.recovery, 400);
            board->SetHVUpdatePeriod(c.readBack);
            board->SetBufferedMode(c.buffered);
            ASSERT_TRUE(board->StartUp());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double start = ProcessCpuMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double used = ProcessCpuMs() - start;
        // Polling every millisecond costs some 100 ms a second here.
        EXPECT_LT(used, 40.0);
        for (auto& board : boards)
            board->Shutdown();
    }
}

// A started board on a loop of its own; the hand-over bound each test sets
// is put back after it.
class FastUpdateHandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        board.setConnected(true);
        ASSERT_TRUE(board.StartUp());
    }
    void TearDown() override
    {
        board.SetMessageCallback(nullptr);
        board.Shutdown();
    }

    BoardTest::ScopedHandOverWait bound{VRXBoard::GetFastUpdateHandOverWait()};
    BoardTest::Carrier carrier;
    VRXLoop9Bit loop{"loop_1", 1, &carrier};
    ModelBoard board{"fast", 3, &loop};
};

// The controller's thread that hands a fast-update record over waits for
// the board thread on a condition, not in a loop of zero-length sleeps (a
// hand-over bound long enough to see it wait).
TEST_F(FastUpdateHandOver, AFastUpdateWaitsWithoutSpinning)
{
    static std::atomic<int> holdMs{0};
    VRXBoard::SetFastUpdateHandOverWait(2000);
    // Every in-message first holds the board thread a while.
    board.SetMessageCallback([](VRXLoopInMessage*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs.load()));
    });
    holdMs = 400;
    Data sample{};
    sample.counter = 5;
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    const VRX_Return result = board.ProcessFastUpdateMessage(&sample, sizeof sample, true);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    const double cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(result.type, kData);
    EXPECT_EQ(board.data.Get().counter, 5u);
    EXPECT_LT(cpuMs, 40.0);
    board.Shutdown();
    // No board thread: nothing to wait for.
    const auto start = std::chrono::steady_clock::now();
    board.ProcessFastUpdateMessage(&sample, sizeof sample, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A board thread that does not get to a fast-update record holds the
// controller's thread no longer than the hand-over bound; the record is
// decoded when the board thread is free again.
TEST_F(FastUpdateHandOver, AFastUpdateHandOverIsBounded)
{
    static std::atomic<bool> held{false};
    VRXBoard::SetFastUpdateHandOverWait(20);
    board.SetMessageCallback([](VRXLoopInMessage*) {
        while (held.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    held = true;
    Data sample{};
    sample.counter = 9;
    std::atomic<bool> returned{false};
    VRX_Return result;
    std::thread controller([&] {
        result = board.ProcessFastUpdateMessage(&sample, sizeof sample, true);
        returned = true;
    });
    // Returns while the board thread is still held: pending, not decoded yet.
    EXPECT_TRUE(BoardTest::WaitFor([&] { return returned.load(); }, std::chrono::seconds(5)));
    held = false;
    controller.join();
    EXPECT_EQ(result.error, VRX_PENDING);
    EXPECT_TRUE(BoardTest::WaitFor([&] { return board.data.Get().counter == 9u; }));
}

// A board cannot be taken down by its own thread, which would go on in the
// freed object: deleting it from a completion function stops the process
// with a message that names the board and says why, not a bare terminate.
TEST(BoardThreadDeathTest, DeletingABoardOnItsOwnThreadIsRefusedClearly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Rig rig(1);
            if (rig.Start()) {
                rig.Board()->GetValue(VRX_PRIORITY_NORMAL, [](VRX_Return result) {
                    delete static_cast<VRXBoard*>(result.source);
                });
                std::this_thread::sleep_for(std::chrono::seconds(5));
            }
        },
        "m1.*deleted on its own thread");
}
