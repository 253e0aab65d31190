// The worker and the executor of a played device: the merged subscription
// table, the tiers of the posts under a clock the test moves, the board
// simulators it drives, and the answer to each message type.
#include "SimTestSupport.h"

#include <cstring>
#include <map>
#include <thread>

#include "boards/VRXBoard.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "hosts/VRXRPCHost.h"
#include "loops/VRXLoop9Bit.h"
#include "sim/VRXBoard_Sim.h"
#include "sim/VRXDeviceNX_Server.h"
#include "sim/VRXSimulators.h"

using namespace HwLink;
using namespace SimTest;

namespace {

// Records what the played device hands it and answers every command with
// an empty success reply.
class FakeBoardSim : public VRXBoard_Sim {
public:
    // The registry creates these objects, not the test, so the counter and the command list are
    // static and can be read without an instance. The atomic and the lock let the device's threads
    // write them while the test reads.
    explicit FakeBoardSim(VRXBoard* board) : VRXBoard_Sim(board) {}
    // The test of the board simulators relies on this value to see the board report itself
    // connected.
    unsigned status() override { return 0x01; }
    // The 3 here and the 4 below tag which entry point a command came through. A generic command
    // 214 is recorded as {3, 214}, a model command 1 as {4, 1}.
    bool ProcessCommand(VRXLoopOutMessage9Bit* command) override { return Answer(3, command); }
    bool ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* command) override { return Answer(4, command); }
    void GenerateData() override { ++generated; }
    // Never reached: ProcessCommand answers everything itself.
    void ReplyConfiguration(VRXLoopOutMessage9Bit* command) override { Answer(3, command); }
    void ReplyOutput(VRXLoopOutMessage9Bit* command) override { Answer(3, command); }
    void ReplyCalibration(VRXLoopOutMessage9Bit* command) override { Answer(3, command); }
    void ReplyValue(VRXLoopOutMessage9Bit* command) override { Answer(3, command); }
    void ReplyIO(VRXLoopOutMessage9Bit* command) override { Answer(3, command); }

    static std::atomic<int> generated;
    static std::vector<std::pair<int, int>> Commands()
    {
        std::lock_guard<std::mutex> guard(lock);
        return commands;
    }
    static void Reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        commands.clear();
        generated.store(0);
    }

private:
    bool Answer(int type, VRXLoopOutMessage9Bit* command)
    {
        {
            // The command is recorded before the reply goes out, so it is in the list by the time
            // the sender has its answer. The inner scope ends the lock first, so Reply does not
            // run while it is held.
            std::lock_guard<std::mutex> guard(lock);
            commands.emplace_back(type, command->GetCommand());
        }
        Reply(command, nullptr, 0);
        return true;
    }
    static std::mutex lock;
    static std::vector<std::pair<int, int>> commands;
};
std::atomic<int> FakeBoardSim::generated{0};
std::mutex FakeBoardSim::lock;
std::vector<std::pair<int, int>> FakeBoardSim::commands;


// One wish of a host. Loop 0 with address 0 means the device itself. A rate above 0 is a period in
// milliseconds, 0 means never and -1 on change; type 0 asks for an entry without any pairs.
struct Pair {
    int loop;
    int address;
    int type;
    int rate;
};

// A host subscribed as if by a call, with its list.
VRXRPCHost* subscribe(VRXDeviceNX* device, const std::vector<Pair>& pairs)
{
    // The two vectors run in parallel: items[i] holds the pairs of entries[i]. Pairs with the same
    // loop and address share one entry.
    std::vector<DeviceUpdateSubscription> entries;
    std::vector<std::vector<DataUpdateSubscription>> items;
    for (const Pair& pair : pairs) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const DeviceUpdateSubscription& e) {
            return e.id.loop == pair.loop && e.id.address == pair.address;
        });
        // Taken before the push_back below, which may invalidate the iterator. For a new entry it
        // equals the old size, the very place both vectors fill next.
        size_t index = size_t(it - entries.begin());
        if (it == entries.end()) {
            entries.push_back(DeviceUpdateSubscription{DeviceID{VRX_DEVICE_NONE, pair.loop, pair.address}, 0, nullptr});
            items.emplace_back();
        }
        if (pair.type != 0)
            items[index].push_back(DataUpdateSubscription{VRX_DataTypes(pair.type), UpdateRates(pair.rate)});
    }
    // The pointers are set only when all pairs are in, since growing an inner vector earlier would
    // have moved its items away from under them.
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].count = uint32_t(items[i].size());
        entries[i].items = items[i].empty() ? nullptr : items[i].data();
    }
    // The host is owned by the test: unsubscribeAll takes it off the device and deletes it.
    auto* host = new VRXRPCHost("127.0.0.9", "h", nullptr);
    host->setSubscriptionList(UpdateSubscriptionList{uint32_t(entries.size()), entries.empty() ? nullptr : entries.data()});
    device->AddSubscribedHost(host);
    return host;
}

void unsubscribeAll(VRXDeviceNX* device)
{
    for (VRXRPCHost* host : device->subscribedHosts()) {
        // Taken off the device before it is deleted, so the device is not left listing a freed
        // host.
        device->RemoveSubscribedHost(host);
        delete host;
    }
}

// "loop/address: type=rate ..." per table entry, in table order.
std::string tableText(VRXDeviceNX* device)
{
    std::string text;
    for (const VRXDeviceNX::Subscriptions& entry : device->subscriptions()) {
        const DeviceID id = entry.hardware->deviceID();
        text += std::to_string(id.loop) + "/" + std::to_string(id.address) + ":";
        for (const DataUpdateSubscription& item : entry.items)
            text += " " + std::to_string(item.type) + "=" + std::to_string(item.rate);
        // The separator also follows the last entry, so expected texts end in "; " and an empty
        // table gives an empty text.
        text += "; ";
    }
    return text;
}

// Puts FakeBoardSim in the place of the X84 simulator for the length of each test. Since board
// simulators come from a registry shared with other tests, the previous entry is saved and put
// back.
class Worker : public PlayedSystem {
protected:
    void SetUp() override
    {
        PlayedSystem::SetUp();
        FakeBoardSim::Reset();
        _previousBoard = VRXBoardModels::GetSimulator(X84_BOARD);
        VRXSimulators::RegisterBoard<FakeBoardSim>(X84_BOARD);
    }
    void TearDown() override
    {
        // The hosts made by subscribe are removed while the devices still exist, before the base
        // class tears its system down.
        for (VRXDeviceNX* device : devices)
            unsubscribeAll(device);
        PlayedSystem::TearDown();
        VRXBoardModels::RegisterSimulator(X84_BOARD, _previousBoard);
    }

    // A played R47 with an X84 (simulated) at 3 and a Z66 (no simulator)
    // at 5 on loop 1; loop 2 is left empty.
    VRXDeviceNX* PlayWithBoards(const char* serial)
    {
        VRXDeviceNX* device = Play(R47_DEVICE, serial, false);
        auto* loop = new VRXLoop9Bit("loop_1", 1, device);
        EXPECT_TRUE(device->AddSubDevice(loop, 0));
        for (const char* text : {"<board type='X84' name='x84' address='3'/>", "<board type='Z66' name='z66' address='5'/>"}) {
            VRXHardware* board = VRXBoard::CreateBoardFromXML(XMLNode::parseString(text, "board"), loop);
            // An ASSERT cannot be used in a function that returns a value, so the null case is
            // guarded by hand.
            EXPECT_TRUE(board);
            if (board)
                EXPECT_TRUE(loop->PlaceInSlot(board, static_cast<VRXBoard*>(board)->address()));
        }
        // Started last, once the loop and both boards are in place.
        EXPECT_TRUE(device->StartUp());
        return device;
    }

    // The cast is unchecked, so this may only be called for a played device, whose implementation
    // is a server.
    VRXDeviceNX_Server* serverOf(VRXDeviceNX* device)
    {
        return static_cast<VRXDeviceNX_Server*>(device->implementation());
    }

private:
    VRXBoardModels::Simulator _previousBoard;
};

} // namespace

TEST_F(Worker, SubscriptionsMergeIntoOneTable)
{
    VRXDeviceNX* device = PlayWithBoards("0000000301");
    // Each expected entry also lists type 121, which no host asks for. It takes the shortest
    // positive rate of its entry: 100 and 10 give 121=10, and a further -1 turns 115 to on change
    // but leaves 121 at 10. Without a positive rate it falls back to 1000.
    const struct {
        const char* name;
        std::vector<std::vector<Pair>> hosts;
        const char* table;
        // The shortest period over the whole table: 500 for the device and 20 for the board give
        // 20. A lone pair of rate 0 gives 1000, while an entry without pairs gives 0 although its
        // 121 is listed at 1000.
        int32_t period;
    } cases[] = {
        {"nobody", {}, "", 0},
        {"the shorter period wins", {{{0, 0, 115, 100}}, {{0, 0, 115, 10}}}, "0/0: 115=10 121=10; ", 10},
        {"on change wins over every period",
         {{{0, 0, 115, 100}}, {{0, 0, 115, 10}}, {{0, 0, 115, -1}}},
         "0/0: 115=-1 121=10; ",
         10},
        {"pairs of rate 0 still post the events", {{{0, 0, 115, 0}}}, "0/0: 115=0 121=1000; ", 1000},
        {"a rate replaces never", {{{0, 0, 115, 0}}, {{0, 0, 115, 50}}}, "0/0: 115=50 121=50; ", 50},
        {"an entry without pairs", {{{0, 0, 0, 0}}}, "0/0: 121=1000; ", 0},
        {"a board and the device",
         {{{0, 0, 115, 500}, {1, 3, 40, 20}}},
         "0/0: 115=500 121=500; 1/3: 40=20 121=20; ",
         20},
        {"no such object", {{{1, 9, 40, 20}, {3, 0, 40, 20}}}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hosts of the previous case would otherwise be merged into this one.
        unsubscribeAll(device);
        for (const std::vector<Pair>& pairs : c.hosts)
            subscribe(device, pairs);
        // Called directly, so the table and the period can be read straight after.
        serverOf(device)->RebuildSubscriptions();
        EXPECT_EQ(tableText(device), c.table);
        EXPECT_EQ(serverOf(device)->postPeriod(), c.period);
    }
}

TEST_F(Worker, PostTiersFollowTheClock)
{
    // Set up before the device is played, so that the worker starts at the test's time 0.
    ManualClock clock;
    TierServer* server = PlayRecordingTiers("0000000302");
    VRXDeviceNX* device = server->device();
    subscribe(device, {{0, 0, 115, 50}});
    server->RebuildSubscriptions();

    // At 0 nothing was crossed yet: the worker's first tier, 1000.
    const int32_t expected[] = {1000, 50, 100, 50, 100, 50, 100, 50, 100, 50, 500, 50,
                                100,  50, 100, 50, 100, 50, 100, 50, 1000, 50};
    // Step i is at i * 50 ms, and its tier is the largest of 1000, 500, 100 and 50 that divides
    // that time. Step 3 at 150 ms gives 50, step 2 at 100 ms gives 100, step 10 at 500 ms gives
    // 500 and step 20 at 1000 ms gives 1000.
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        if (i > 0)
            ManualClock::AdvanceMs(50);
        ASSERT_TRUE(WaitFor([&] { return server->tiers().size() == i + 1; })) << "post at " << i * 50 << " ms";
        // Nothing more until the clock moves on.
        const uint64_t passes = server->workerPasses();
        // The worker must go through further passes at a standing clock before the count is
        // checked again; a check made at once could miss a surplus post still to come.
        ASSERT_TRUE(WaitFor([&] { return server->workerPasses() > passes + 2; }));
        ASSERT_EQ(server->tiers().size(), i + 1);
    }
    const std::vector<int32_t> tiers = server->tiers();
    EXPECT_EQ(tiers, std::vector<int32_t>(std::begin(expected), std::end(expected)));
}

TEST_F(Worker, ExecutorAnswersEachMessageType)
{
    VRXDeviceNX* device = PlayWithBoards("0000000303");
    MessageLog::Attach(device);
    const struct {
        const char* name;
        VRXMessageType type;
        uint8_t command;
        uint8_t loop;
        uint8_t address;
        int32_t code;
        const char* text;
        std::vector<uint8_t> reply; // the identity reply, when one is expected
        std::pair<int, int> simulated; // what the board simulator got, {0, 0} for nothing
    } cases[] = {
        {"unknown generic command", VRX_GENERIC_DEVICE_MESSAGE, 200, 0, 0, VRX_UNKNOWN_COMMAND,
         "ERROR: Command does not exist.", {}, {0, 0}},
        {"echo is completed at once", VRX_GENERIC_BOARD_MESSAGE, 193, 1, 0xFF, VRX_SUCCESS, "", {}, {0, 0}},
        {"identify on a loop without boards", VRX_GENERIC_BOARD_MESSAGE, 194, 2, 0xFF, VRX_SUCCESS, "", {0}, {0, 0}},
        {"identify", VRX_GENERIC_BOARD_MESSAGE, 194, 1, 0xFF, VRX_SUCCESS, "", {2, 3, 0, 11, 0, 0, 5, 0, 4, 0, 0},
         {0, 0}},
        {"generic command to a board without simulator", VRX_GENERIC_BOARD_MESSAGE, 248, 1, 5, VRX_REFUSED,
         "ERROR: simulator not ready.", {}, {0, 0}},
        {"generic command to a simulated board", VRX_GENERIC_BOARD_MESSAGE, 214, 1, 3, VRX_SUCCESS, "", {}, {3, 214}},
        {"model command to a simulated board", VRX_BOARD_SPECIFIC_MESSAGE, 1, 1, 3, VRX_SUCCESS, "", {}, {4, 1}},
        {"model command to a board without simulator", VRX_BOARD_SPECIFIC_MESSAGE, 1, 1, 5, VRX_REFUSED,
         "ERROR: Device not ready.", {}, {0, 0}},
    };
    const uint8_t payload[2] = {0, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both logs are emptied so that a case is judged by its own traffic only.
        FakeBoardSim::Reset();
        MessageLog::Clear();
        VRX_Return result;
        EXPECT_EQ(Send(device, c.command, c.type, payload, sizeof payload, c.loop, c.address, &result), c.code);
        EXPECT_EQ(result.message, c.text);
        const std::vector<Processed> replies = MessageLog::TakeReplies();
        // An empty reply in the table means that none is compared, not that none may come. Only
        // command 193 demands that below.
        if (!c.reply.empty()) {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].data, c.reply);
        }
        if (c.command == 193)
            EXPECT_TRUE(replies.empty()) << "no reply message";
        std::vector<std::pair<int, int>> got = FakeBoardSim::Commands();
        // Commands other than the expected pair are dropped before counting, so other traffic to
        // the board does not disturb the check. The expected one must have arrived exactly once.
        got.erase(std::remove_if(got.begin(), got.end(), [&](const std::pair<int, int>& p) { return p != c.simulated; }),
                  got.end());
        EXPECT_EQ(got.size(), c.simulated.first ? 1u : 0u);
    }

    // A message of no known type.
    VRX_Return result;
    // Built by hand to carry VRX_SINGLE_IO_MESSAGE, the type simulators use for their records,
    // which the executor does not take as a command. The answer lands in result through
    // SetUserReturn and is read once the synchronous call is back.
    auto* odd = new VRXLoopOutMessage9Bit(device, 0, 0, 7, "odd", nullptr, 0, VRX_SINGLE_IO_MESSAGE, VRX_PRIORITY_HIGH);
    odd->SetDestination(device);
    odd->SetUserReturn(&result);
    device->ProcessSynchronousMessage(odd);
    EXPECT_EQ(result.error, VRX_UNKNOWN_COMMAND);
    EXPECT_EQ(result.message, "ERROR: Board messages not supported by simulator.");
}

TEST_F(Worker, BoardSimulatorsRunExceptWhileTheDeviceIsRebuilt)
{
    VRXDeviceNX* device = PlayWithBoards("0000000304");
    auto* board = static_cast<VRXBoard*>(device->GetBoard(1, 3));
    // The X84 at address 3 got its simulator from the registry; the Z66 at 5 has none and must
    // stay without.
    ASSERT_TRUE(board && board->simulator());
    EXPECT_FALSE(static_cast<VRXBoard*>(device->GetBoard(1, 5))->simulator());
    ASSERT_TRUE(WaitFor([] { return FakeBoardSim::generated.load() > 5; }));
    EXPECT_TRUE(board->isConnected()) << "the simulator's status word reaches the board";

    device->setControllerState(CONTROLLER_REBUILDING);
    auto* server = serverOf(device);
    const uint64_t passes = server->workerPasses();
    // A pass may be under way when the state changes and still generate data. Waiting until the
    // count has risen by two lets it finish before the frozen value is read.
    ASSERT_TRUE(WaitFor([&] { return server->workerPasses() > passes + 1; }));
    const int frozen = FakeBoardSim::generated.load();
    // Several more passes go by, so an unchanged counter shows that the worker was running and
    // left the boards alone, not that it stood still.
    ASSERT_TRUE(WaitFor([&] { return server->workerPasses() > passes + 10; }));
    EXPECT_EQ(FakeBoardSim::generated.load(), frozen);

    device->setControllerState(CONTROLLER_STARTED);
    // Growth beyond the frozen value shows that the boards are driven again after the state change
    // alone, with no new StartUp.
    EXPECT_TRUE(WaitFor([&] { return FakeBoardSim::generated.load() > frozen + 5; }));
}
