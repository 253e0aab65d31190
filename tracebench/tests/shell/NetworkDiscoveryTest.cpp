#include "DiscoveryDoubles.h"

#include "shell/NetworkDiscovery.h"

#include "system/VRXSystem.h"

#include <gtest/gtest.h>

#include <memory>

using namespace DiscoveryTest;
using Tracebench::NetworkDiscovery;
using Tracebench::PingResult;

namespace {

class Discovery : public ::testing::Test {
public:
    // The live-object count is taken last, so whatever the setup itself creates is already in it.
    // Anything counted later was made by the test or by the engine.
    void SetUp() override
    {
        VRXHost::Description description;
        description.name = "bench";
        description.ip = "127.0.0.1";
        description.address = Address("127.0.0.1");
        host = std::make_unique<SystemTest::TestHost>(description);
        host->setThisDevice(true);
        system = std::make_unique<VRXSystem>();
        MakeEngine(Loopback());
        aliveBefore = SystemTest::TestDevice::alive().size();
    }
    void TearDown() override
    {
        // The system goes first, while its host still exists, and takes the devices handed to it
        // along. Only then can the count be back at its starting value.
        system.reset();
        host.reset();
        // Nothing a task made outlives the system it was handed to.
        EXPECT_EQ(SystemTest::TestDevice::alive().size(), aliveBefore);
    }
    // Replaces the engine but keeps the same fakes, so scripts and logs carry over. The pinger has
    // to be set again because it belongs to the engine instance, and settings given to the
    // previous engine are gone as well.
    void MakeEngine(const Tracebench::NetworkConfinement& confinement)
    {
        engine = std::make_unique<NetworkDiscovery>(nx, loop, confinement);
        engine->setPinger(pinger);
    }
    // Objects alive that the system does not hold.
    long strays() const
    {
        // Computed in signed numbers, so that too few objects show as a negative count and not as
        // a huge one. With 2 objects at the start, 12 alive now and 10 in the system, the result
        // is 12 - 2 - 10 = 0.
        return long(SystemTest::TestDevice::alive().size()) - long(aliveBefore) - long(system->GetAllHardware().size());
    }

    std::shared_ptr<FakeNX> nx = std::make_shared<FakeNX>();
    std::shared_ptr<FakeLoop> loop = std::make_shared<FakeLoop>();
    // Its targets and answers are reached through pointers, which lets a test script an answer or
    // read the pinged addresses here after the engine has been given the pinger.
    Pinger pinger;
    std::unique_ptr<SystemTest::TestHost> host;
    std::unique_ptr<VRXSystem> system;
    std::unique_ptr<NetworkDiscovery> engine;
    size_t aliveBefore = 0;
};

} // namespace

TEST_F(Discovery, RunHandsOverWhatAnswersOnceEach)
{
    // Each reply is a status and a document. The nonzero status 5 discards a well-formed document,
    // and the truncated and the empty document add nothing. In the long reply q99-e survives
    // because it precedes the unknown X99, while the element after it is lost.
    nx->replies = {
        {0, FakeNX::Document({FakeNX::Element("Q77", "q77-a", "127.0.0.2", 1)})},
        // The same device answering on a second network.
        {0, FakeNX::Document({FakeNX::Element("Q77", "q77-a", "127.0.0.2", 1)})},
        // Another device at the same address (simulated devices share one).
        {0, FakeNX::Document({FakeNX::Element("R58", "r58-b", "127.0.0.2", 2)})},
        {0, FakeNX::Document({FakeNX::Element("K27", "k27-c", "127.0.0.3", 1)})},
        // Its address and its id were both seen, but never together.
        {0, FakeNX::Document({FakeNX::Element("T73", "t73-d", "127.0.0.3", 2)})},
        // Controllers and boot loaders are found otherwise; an element
        // without a type is left out; a type that cannot be made ends the reply.
        {0, FakeNX::Document({FakeNX::Element("R22", "r22", "127.0.0.4", 5), FakeNX::Element("R19", "r19", "127.0.0.4", 6),
                              "<loopcontroller name='typeless' ip='127.0.0.5' id='7'/>",
                              FakeNX::Element("Q99", "q99-e", "127.0.0.5", 8), FakeNX::Element("X99", "x", "127.0.0.6", 9),
                              FakeNX::Element("Q77", "after-unknown", "127.0.0.6", 10)})},
        {5, FakeNX::Document({FakeNX::Element("Q77", "refused", "127.0.0.7", 11)})},
        {0, "<system><loopcontrollers>"},
        {0, "<system/>"},
        // Outside the networks broadcast to.
        {0, FakeNX::Document({FakeNX::Element("Q77", "far-away", "10.0.0.5", 12)})},
    };
    // Each reply is an address and a name. An empty name and one marked UNINITIALIZED become
    // R22@address, the repeated east-hall counts once, and unprintable bytes turn into question
    // marks. The explicit length 9 covers bad, one control byte, name and another control byte.
    // The 32 letters are cut to 31, leaving room for the terminator.
    loop->replies = {
        {"127.0.0.10", ""},
        {"127.0.0.11", "UNINITIALIZED R22"},
        {"127.0.0.12", "east-hall"},
        {"127.0.0.12", "east-hall"},
        // At an address announced as an Ethernet device.
        {"127.0.0.2", "hosted"},
        {"127.0.0.13", "deaf"},
        {"10.1.2.3", "outside"},
        {"127.0.0.14", std::string("bad\x01name\x7f", 9)},
        {"127.0.0.15", std::string(32, 'L')},
    };
    // Entries are address:port, so this controller answers the broadcast but not its own query on
    // port 100. It is asked once and then dropped, which is why deaf is not among the expected
    // names.
    loop->silent = {"127.0.0.13:100"};

    RecordingRun run(system.get());
    EXPECT_TRUE(engine->FindLoopControllers(run));
    EXPECT_EQ(run.clears, 1);
    // A completed run ends at step 6. The failure cases in the next test stop at 0, 1 or 3, so the
    // number tells how far a run came.
    EXPECT_EQ(run.progress, 6);
    EXPECT_TRUE(run.errors.isEmpty());
    // The order matters: devices come first in the order of their replies, then the controllers in
    // theirs. The index loops below rely on this split of five devices followed by five
    // controllers.
    const std::vector<std::string> expected = {
        "q77-a", "r58-b", "k27-c", "t73-d", "q99-e", "R22@127.0.0.10", "R22@127.0.0.11", "east-hall", "bad?name?",
        std::string(31, 'L')};
    EXPECT_EQ(run.names(), expected);
    for (size_t i = 0; i < run.found.size(); ++i) {
        EXPECT_EQ(run.sourceAtFound[i], VRX_CREATION_APPLICATION);
        EXPECT_EQ(run.systemAtFound[i], system.get());
    }
    // Devices are marked as served over the network and given the whole document.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FALSE(run.found[i]->isThisDevice());
    // Has to be an ASSERT, because front() on an empty vector is undefined and the test must stop
    // before it.
    ASSERT_FALSE(nx->informed.empty());
    EXPECT_EQ(nx->informed.front().second, "system");
    // Controllers are kept on the command port, each after its own lock query.
    for (size_t i = 5; i < run.found.size(); ++i) {
        // The static_cast is valid because entries from index 5 on are controllers, as the
        // expected names lay down.
        auto* controller = static_cast<Controller*>(run.found[i]);
        EXPECT_EQ(controller->port, NetworkDiscovery::kControllerPort);
        EXPECT_EQ(controller->starts, 1);
        EXPECT_GE(controller->shutdowns, 1);
    }
    EXPECT_EQ(std::count(loop->queried.begin(), loop->queried.end(), "127.0.0.13:100"), 1);
    // Nothing was made for the reply from outside.
    for (const FakeLoop::Made& made : loop->made)
        EXPECT_NE(made.address, "10.1.2.3");
    // The text fields of each record end at bytes 37 and 69.
    for (const std::string& record : loop->records) {
        // The terminators are checked at fixed offsets because the record is raw bytes: an
        // overlong name such as the 32 letters above must not run over the end of its field.
        EXPECT_EQ(record[37], '\0');
        EXPECT_EQ(record[69], '\0');
    }
    // Nothing was pinged: 192.168.100.102 lies outside the networks.
    EXPECT_TRUE(pinger.targets->empty());
    // Both lists belong to the class and not to one engine, so entries left in them would still be
    // there for the next run, even one by a new engine.
    EXPECT_TRUE(NetworkDiscovery::foundDevices.empty());
    EXPECT_TRUE(NetworkDiscovery::foundLoopControllers.empty());
    EXPECT_EQ(strays(), 0);
}

// What was handed over before a failure stays with the run. In the last case the device phase is
// complete when the lock broadcast fails, so q77-a is still found and progress has reached 3,
// whereas the earlier failures leave nothing.
TEST_F(Discovery, RunEndsOnEachFailureWithItsLine)
{
    struct Case {
        const char* label;
        // Takes the run as well as the fixture, since the first case breaks the run's own clearing
        // and not a fake.
        std::function<void(Discovery*, RecordingRun*)> arrange;
        const char* line;
        int progress;
        std::vector<std::string> found;
    } cases[] = {
        {"system not cleared", [](Discovery*, RecordingRun* run) { run->clearWorks = false; },
         "Discover error: the system was not cleared.", 0, {}},
        {"no host", [](Discovery* t, RecordingRun*) { t->host->setThisDevice(false), VRXSystem::SetRPCHost(nullptr); },
         "Discover error: no host set.", 1, {}},
        {"announce broadcast fails", [](Discovery* t, RecordingRun*) { t->nx->announceAllWorks = false; },
         "Discover error: AnnounceAll failed.", 1, {}},
        {"lock broadcast fails", [](Discovery* t, RecordingRun*) { t->loop->lockQueryAllWorks = false; },
         "Discover error: R85LockQueryAll failed.", 3, {"q77-a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one fixture, so everything an earlier case may have switched off is
        // restored here: the host, both broadcasts and the scripted replies.
        system->ClearSystem();
        host->setThisDevice(true);
        nx->announceAllWorks = true;
        loop->lockQueryAllWorks = true;
        nx->replies = {{0, FakeNX::Document({FakeNX::Element("Q77", "q77-a", "127.0.0.2", 1)})}};
        loop->replies = {{"127.0.0.10", "lc"}};
        RecordingRun run(system.get());
        // Must come after the defaults above, which would otherwise undo the failure, and after
        // the run exists, because a case may alter it.
        c.arrange(this, &run);
        DebugLines debug;
        EXPECT_FALSE(engine->FindLoopControllers(run));
        EXPECT_TRUE(debug.contains(QLatin1String(c.line)));
        EXPECT_EQ(run.progress, c.progress);
        EXPECT_EQ(run.names(), c.found);
        // What was made and not handed over is gone.
        EXPECT_EQ(strays(), 0);
    }
}

// The two entry points refuse differently: a full run returns false before it clears the system,
// while adding by address also puts a message into the run's errors.
TEST_F(Discovery, NothingHappensWhereDiscoveryIsNotOffered)
{
    auto noNX = std::make_shared<FakeNX>();
    auto noLoop = std::make_shared<FakeLoop>();
    noNX->offered = false;
    noLoop->offered = false;
    NetworkDiscovery none(noNX, noLoop, Loopback());
    none.setPinger(pinger);
    EXPECT_FALSE(none.available());
    RecordingRun run(system.get());
    EXPECT_FALSE(none.FindLoopControllers(run));
    // The system the user has stays as it is.
    EXPECT_EQ(run.clears, 0);
    // The address lies within the loopback confinement, so the refusal comes from discovery not
    // being offered and not from the address.
    EXPECT_FALSE(none.ProbeIPAddress(run, QHostAddress(QStringLiteral("127.0.0.9"))));
    EXPECT_EQ(run.errors, QStringList{QStringLiteral("Adding a device is not available in this build.")});
    EXPECT_TRUE(pinger.targets->empty());
}

// The boot loader is looked for at one fixed address. The ping is sent only if the confinement
// admits that address and no device announced itself there, and an object is made only if the ping
// is answered. Being unable to ping counts as not found here, unlike when a user adds an address.
// None of these outcomes fails the run.
TEST_F(Discovery, BootLoaderIsPingedOnlyWhereItMayBe)
{
    struct Case {
        const char* label;
        bool confined;
        PingResult answer;
        bool announcedThere;
        bool pinged;
        bool found;
    } cases[] = {
        {"answers", false, PingResult::Answered, false, true, true},
        {"silent", false, PingResult::NoAnswer, false, true, false},
        {"cannot ping from here", false, PingResult::CannotPing, false, true, false},
        {"a device has that address", false, PingResult::Answered, true, false, false},
        {"outside the networks", true, PingResult::Answered, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        system->ClearSystem();
        MakeEngine(c.confined ? Loopback() : Tracebench::NetworkConfinement());
        pinger.targets->clear();
        (*pinger.answers)["192.168.100.102"] = c.answer;
        nx->replies.clear();
        if (c.announcedThere)
            nx->replies = {{0, FakeNX::Document({FakeNX::Element("R58", "r58", "192.168.100.102", 1)})}};
        // Without controller replies, the boot loader is the only thing the loop could be asked to
        // make, so any entry in made stands for it.
        loop->replies.clear();
        loop->made.clear();
        RecordingRun run(system.get());
        EXPECT_TRUE(engine->FindLoopControllers(run));
        EXPECT_EQ(run.progress, 6);
        EXPECT_EQ(!pinger.targets->empty(), c.pinged);
        if (c.pinged)
            EXPECT_EQ(*pinger.targets, std::vector<std::string>{"192.168.100.102"});
        const bool found = !loop->made.empty();
        EXPECT_EQ(found, c.found);
        if (c.found) {
            EXPECT_EQ(loop->made.front().address, "192.168.100.102");
            EXPECT_EQ(loop->made.front().port, NetworkDiscovery::kBootLoaderPort);
            EXPECT_EQ(run.names().back(), "R19 Recovery");
        }
    }
}

// The limit applies to devices and controllers separately: with 5 of each answering and a limit of
// 3, the run hands over 3 + 3 = 6 objects. Each kind logs its overflow once, although two answers
// of each kind are over the limit.
TEST_F(Discovery, ObjectsPerRunAreCapped)
{
    NetworkDiscovery::Settings settings;
    settings.maxObjectsPerRun = 3;
    engine->setSettings(settings);
    // Every answer has an address of its own, and the two kinds use different ranges, so no answer
    // drops out as a duplicate or as a controller at a device's address. Only the limit can reduce
    // the count.
    for (unsigned i = 0; i < 5; ++i) {
        const std::string address = "127.0.1." + std::to_string(i + 1);
        nx->replies.push_back({0, FakeNX::Document({FakeNX::Element("Q77", "q77", address.c_str(), i)})});
        loop->replies.push_back({"127.0.2." + std::to_string(i + 1), "lc"});
    }
    DebugLines debug;
    RecordingRun run(system.get());
    EXPECT_TRUE(engine->FindLoopControllers(run));
    EXPECT_EQ(run.found.size(), 6u);
    EXPECT_EQ(debug.count(QStringLiteral("more than 3 devices answered")), 1);
    EXPECT_EQ(debug.count(QStringLiteral("more than 3 controllers answered")), 1);
    // Only the kept ones were ever made.
    EXPECT_EQ(loop->made.size(), 3u);
}

// The cases follow the probe from stage to stage: address check, confinement, ping, controller
// probe on the lock port, and then the announce query for Ethernet devices. A failure in the first
// three ends the task with its own message. A ping that cannot be sent does not, since it says
// nothing about the address.
TEST_F(Discovery, AddingByAddress)
{
    const std::string q77 = FakeNX::Document({FakeNX::Element("Q77", "q77-lab", "127.0.0.30", 4)});
    const std::string two = FakeNX::Document(
        {FakeNX::Element("Q77", "q77-one", "127.0.0.30", 4), FakeNX::Element("Q99", "q99-two", "127.0.0.30", 5)});
    struct Case {
        const char* label;
        QHostAddress address;
        std::function<void(Discovery*)> arrange;
        bool added;
        QString error;
        std::vector<std::string> found;
        bool pinged;
    } cases[] = {
        {"any-address", QHostAddress(QStringLiteral("0.0.0.0")), nullptr, false, "Invalid IP address.", {}, false},
        {"broadcast address", QHostAddress(QStringLiteral("255.255.255.255")), nullptr, false, "Invalid IP address.", {},
         false},
        {"no address", QHostAddress(), nullptr, false, "Invalid IP address.", {}, false},
        {"outside the networks", QHostAddress(QStringLiteral("10.0.0.5")), nullptr, false,
         "10.0.0.5 lies outside the networks discovery is confined to (127.0.0.1/8).", {}, false},
        {"no answer to the ping", QHostAddress(QStringLiteral("127.0.0.9")),
         [](Discovery* t) { (*t->pinger.answers)["127.0.0.9"] = PingResult::NoAnswer; }, false,
         "No device present at 127.0.0.9", {}, true},
        {"a controller, named by its lock record", QHostAddress(QStringLiteral("127.0.0.20")),
         [](Discovery* t) { t->loop->lockNames["127.0.0.20"] = "lab-r22"; }, true, "", {"lab-r22"}, true},
        {"cannot ping: probed all the same", QHostAddress(QStringLiteral("127.0.0.20")),
         [](Discovery* t) {
             (*t->pinger.answers)["127.0.0.20"] = PingResult::CannotPing;
             t->loop->lockNames["127.0.0.20"] = "lab-r22";
         },
         true, "", {"lab-r22"}, true},
        {"a controller the handler does not keep", QHostAddress(QStringLiteral("127.0.0.21")),
         [](Discovery* t) { t->loop->silent = {"127.0.0.21:100"}; }, false, "No VRX device present at 127.0.0.21", {},
         true},
        {"a device of the guessed model", QHostAddress(QStringLiteral("127.0.0.30")),
         [q77](Discovery* t) {
             // Silence on port 101 makes the controller probe fail, which is what sends the engine
             // on to the announce query. Refusing to start on that port, as in the next case, has
             // the same effect.
             t->loop->silent = {"127.0.0.30:101"};
             t->nx->probeAnswer = {VRX_SUCCESS, q77, ""};
         },
         true, "", {"q77-lab"}, true},
        {"a device of another model", QHostAddress(QStringLiteral("127.0.0.30")),
         [q77](Discovery* t) {
             t->loop->refuseStart = {"127.0.0.30:101"};
             // The status is an error, yet the answer carries a usable document, and the device
             // listed in it is added. The document decides before the status does.
             t->nx->probeAnswer = {7, q77, "Device type mismatch."};
         },
         true, "", {"q77-lab"}, true},
        {"an answer listing two devices", QHostAddress(QStringLiteral("127.0.0.30")),
         [two](Discovery* t) {
             t->loop->silent = {"127.0.0.30:101"};
             t->nx->probeAnswer = {VRX_SUCCESS, two, ""};
         },
         true, "", {"q77-one", "q99-two"}, true},
        {"an answer listing nothing that can be made", QHostAddress(QStringLiteral("127.0.0.30")),
         [](Discovery* t) {
             t->loop->silent = {"127.0.0.30:101"};
             t->nx->probeAnswer = {VRX_SUCCESS, FakeNX::Document({FakeNX::Element("X99", "x", "127.0.0.30", 1)}), ""};
         },
         false, "No VRX device present at 127.0.0.30", {}, true},
        {"announce fails with a message", QHostAddress(QStringLiteral("127.0.0.30")),
         [](Discovery* t) {
             t->loop->silent = {"127.0.0.30:101"};
             // With no document to use, the message text is passed on to the user. The timeout
             // case below has neither document nor message and falls back to the general wording.
             t->nx->probeAnswer = {18, "", "RPC: Program not registered"};
         },
         false, "Error getting device information from 127.0.0.30: RPC: Program not registered", {}, true},
        {"nothing answers", QHostAddress(QStringLiteral("127.0.0.30")),
         [](Discovery* t) {
             t->loop->silent = {"127.0.0.30:101"};
             t->nx->probeAnswer = {VRX_TIMEOUT, "", ""};
         },
         false, "No VRX device present at 127.0.0.30", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the devices the previous case added, so that the stray count and the found names
        // refer to this case alone.
        system->ClearSystem();
        pinger.answers->clear();
        pinger.targets->clear();
        loop->silent.clear();
        loop->refuseStart.clear();
        loop->lockNames.clear();
        loop->made.clear();
        nx->probes.clear();
        nx->probeAnswer = FakeNX::ProbeAnswer();
        if (c.arrange)
            c.arrange(this);
        RecordingRun run(system.get());
        EXPECT_EQ(engine->ProbeIPAddress(run, c.address), c.added);
        EXPECT_EQ(run.errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(run.names(), c.found);
        EXPECT_EQ(!pinger.targets->empty(), c.pinged);
        // Progress may stop early on a failure but must not exceed 11. An added device has to
        // bring it to at least 8.
        EXPECT_LE(run.progress, 11);
        if (c.added)
            EXPECT_GE(run.progress, 8);
        // Addresses outside the loopback range must be turned away before the ping, so not even
        // one packet would leave for them.
        for (const std::string& target : *pinger.targets)
            EXPECT_EQ(target.rfind("127.", 0), 0u) << target;
        // Leaves out the case where the ping went unanswered: the engine stops there and makes no
        // controller probe to look at.
        if (c.pinged && !c.error.startsWith(QLatin1String("No device present"))) {
            // The controller probe goes to the lock port first.
            ASSERT_FALSE(loop->made.empty());
            EXPECT_EQ(loop->made.front().name, "R22@" + c.address.toString().toStdString());
            EXPECT_EQ(loop->made.front().port, NetworkDiscovery::kLockPort);
        }
        // Probes never reach the system and never outlive the task.
        EXPECT_EQ(strays(), 0);
    }
    // The probes are cleared on each pass, so this sees those of the last case only. That case has
    // to be one that reaches the announce query, which matters when cases are appended.
    EXPECT_EQ(nx->probes, std::vector<std::string>{"R58@127.0.0.30 127.0.0.30"});
}

// A null result means the discovery did not take place or failed; a non-null one can still come
// with a debug line. Trouble with switching fast updates off or on is logged and tolerated, but a
// failed controller discovery returns null and leaves them off.
TEST_F(Discovery, SubDevicesBehindEachKind)
{
    struct Case {
        const char* label;
        std::function<VRXHardware*(Discovery*)> make;
        bool found;
        std::vector<std::string> fastUpdates;
        // Null where no particular debug line is expected; the check is then skipped.
        const char* line;
    } cases[] = {
        {"device", [](Discovery*) -> VRXHardware* { return new NXDevice("nx", Q77_DEVICE, Address("127.0.0.2"), 1); },
         true, {}, nullptr},
        {"device that does not answer the ping",
         [](Discovery* t) -> VRXHardware* {
             (*t->pinger.answers)["127.0.0.2"] = PingResult::NoAnswer;
             return new NXDevice("nx", Q77_DEVICE, Address("127.0.0.2"), 1);
         },
         false, {}, nullptr},
        {"device that cannot be pinged from here",
         [](Discovery* t) -> VRXHardware* {
             (*t->pinger.answers)["127.0.0.2"] = PingResult::CannotPing;
             return new NXDevice("nx", Q77_DEVICE, Address("127.0.0.2"), 1);
         },
         true, {}, "cannot be pinged from here"},
        {"device whose announce fails",
         [](Discovery* t) -> VRXHardware* {
             t->nx->answers[Address("127.0.0.2")] = {VRX_TIMEOUT, "", ""};
             return new NXDevice("nx", Q77_DEVICE, Address("127.0.0.2"), 1);
         },
         false, {}, nullptr},
        {"device outside the networks",
         [](Discovery*) -> VRXHardware* { return new NXDevice("nx", Q77_DEVICE, Address("10.0.0.2"), 1); }, false, {},
         "lies outside the networks"},
        {"controller", [](Discovery*) -> VRXHardware* { return new Controller("lc", Address("127.0.0.10"), 100); },
         true, {"off 0 4", "on 5 4"}, nullptr},
        {"controller whose fast updates do not switch off",
         [](Discovery* t) -> VRXHardware* {
             t->loop->disableError = -200;
             return new Controller("lc", Address("127.0.0.10"), 100);
         },
         true, {"off 0 4", "on 5 4"}, "Error disabling async messages: -200"},
        {"controller whose fast updates do not switch on",
         [](Discovery* t) -> VRXHardware* {
             t->loop->enableError = -200;
             return new Controller("lc", Address("127.0.0.10"), 100);
         },
         true, {"off 0 4", "on 5 4"}, "Error enabling async messages: -200"},
        {"controller whose discovery fails",
         [](Discovery* t) -> VRXHardware* {
             t->loop->discoverError = VRX_TIMEOUT;
             return new Controller("lc", Address("127.0.0.10"), 100);
         },
         false, {"off 0 4"}, "R22 discover failed"},
        {"boot loader", [](Discovery*) -> VRXHardware* { return new ShellTest::Device("R19 Recovery", R19_DEVICE, 1); },
         false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pinger.answers->clear();
        nx->answers.clear();
        nx->answers[Address("127.0.0.2")] = {VRX_SUCCESS, "<system/>", ""};
        loop->fastUpdates.clear();
        loop->disableError = loop->enableError = loop->discoverError = VRX_SUCCESS;
        // Called after the resets, because the lambdas also set the ping answers and error codes
        // of their case.
        VRXHardware* hardware = c.make(this);
        // What an earlier discovery left goes first.
        GiveLoopWithBoard(hardware);
        DebugLines debug;
        std::vector<VRXHardware*>* result = engine->DiscoverSubDevices(hardware);
        EXPECT_EQ(result != nullptr, c.found);
        if (result) {
            // The result is the hardware's own list and not a copy, so it must not be freed here
            // and ends with the hardware.
            EXPECT_EQ(result, hardware->GetSubDevices());
            // The hardware already had a board before the call. A count of one shows that the new
            // discovery replaced it and did not add to it.
            ASSERT_EQ(hardware->GetPresentSubDevices().size(), 1u);
            EXPECT_TRUE(hardware->isRunning());
        }
        EXPECT_EQ(loop->fastUpdates, c.fastUpdates);
        if (c.line)
            EXPECT_TRUE(debug.contains(QLatin1String(c.line)));
        if (auto* controller = dynamic_cast<Controller*>(hardware)) {
            // Checked for the failing controller too, so these settings must be made before the
            // discovery whose outcome decides the result.
            EXPECT_EQ(controller->asyncBuffer, 32768);
            EXPECT_EQ(controller->asyncPort, 50000);
            EXPECT_EQ(controller->asyncTimeout, 500);
            // The rate is set to 0 first and to 5 once the discovery has worked, matching the off
            // 0 and on 5 entries in the log.
            EXPECT_EQ(controller->rates.front(), 0u);
            if (c.found)
                EXPECT_EQ(controller->rates.back(), 5u);
        }
        // The device has to announce itself before its boards are discovered. Failed cases are
        // left out because they stop before completing this sequence.
        if (auto* device = dynamic_cast<NXDevice*>(hardware); device && c.found)
            EXPECT_EQ(device->calls, (std::vector<std::string>{"announce own", "discover"}));
        // The hardware was never handed to the system, so the test owns it and must delete it on
        // each pass.
        delete hardware;
    }
}

// With giveBoards off the fake discovery supplies no boards, so a board present afterwards can
// only be the one placed beforehand. It survives if the device is played by this program and is
// removed otherwise, and the call succeeds either way.
TEST_F(Discovery, SubDevicesOfADevicePlayedHereKeepItsDeclaredBoards)
{
    nx->giveBoards = false;
    nx->answers[Address("127.0.0.2")] = {VRX_SUCCESS, "<system/>", ""};
    for (bool playedHere : {false, true}) {
        SCOPED_TRACE(playedHere);
        auto* device = new NXDevice("nx", Q77_DEVICE, Address("127.0.0.2"), 1);
        device->setThisDeviceFlag(playedHere);
        GiveLoopWithBoard(device);
        std::vector<VRXHardware*>* result = engine->DiscoverSubDevices(device);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(device->GetPresentSubDevices().size(), playedHere ? 1u : 0u);
        delete device;
    }
}
