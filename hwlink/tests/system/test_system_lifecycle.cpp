/*
 * Exercises a system from first start to destruction: starting and stopping devices and the RPC
 * host, lookups, the host map and the channel collection. TestDevice and TestHost objects count
 * their starts, shutdowns and deaths, and the tests read those counters to see what the system did
 * and what it freed. Ownership is a recurring question: the creation source
 * VRX_CREATION_APPLICATION hands a host to the system, while a host without it stays with its
 * creator. Several counters and registries belong to the process, so tests compare against a value
 * taken first and restore what they replace.
 */
#include "SystemTestSupport.h"

#include "system/VRXChannel.h"
#include "system/VRXChannelData.h"
#include "platform/ProcessPriority.h"
#include "platform/TimerResolution.h"

#include <arpa/inet.h>

#include <atomic>
#include <thread>

using namespace HwLink;
using namespace SystemTest;

namespace {

uint32_t Address(const char* text)
{
    in_addr parsed{};
    inet_pton(AF_INET, text, &parsed);
    return parsed.s_addr;
}

// Opens the protected helpers.
class OpenSystem : public VRXSystem {
public:
    using VRXSystem::IsDeviceNX;
};

class SystemLifecycle : public SystemFixture {
protected:
    // A top-level object of the given type with n sub-devices below it,
    // each with one of its own.
    static TestDevice* Tree(const char* name, VRXDeviceTypes type, int n)
    {
        auto* top = new TestDevice(name, type, "loopcontroller", unsigned(n));
        // Adds two objects per step, so the tree holds 1 + 2n objects: with name lc and n = 2
        // these are lc, lc-loop0, lc-board0, lc-loop1 and lc-board1.
        for (int i = 0; i < n; ++i) {
            std::string loopName = std::string(name) + "-loop" + std::to_string(i);
            auto* loop = new TestDevice(loopName.c_str(), VRX_DEVICE_NONE, "loop", 1, top);
            top->AddSubDevice(loop, unsigned(i));
            std::string boardName = std::string(name) + "-board" + std::to_string(i);
            loop->AddSubDevice(new TestDevice(boardName.c_str(), Q91_BOARD, "board", 0, loop), 0);
        }
        return top;
    }

    // The host comes back without a creation source being set, so a test that wants the system to
    // free it must set VRX_CREATION_APPLICATION itself. Otherwise the caller has to delete it.
    static TestHost* Host(const char* ip, bool thisDevice = false)
    {
        VRXHost::Description description;
        description.ip = ip;
        description.name = std::string("host-") + ip;
        description.address = Address(ip);
        auto* host = new TestHost(description);
        if (thisDevice)
            host->setThisDevice(true);
        return host;
    }
};

} // namespace

TEST_F(SystemLifecycle, StartsAndStopsEnabledTopLevelObjects)
{
    VRXSystem system;
    TestDevice* lc = Tree("lc", R22_LOOP_CONTROLLER, 1);
    TestDevice* off = Tree("off", R22_LOOP_CONTROLLER, 0);
    TestDevice* boot = Tree("boot", R19_DEVICE, 0);
    // A disabled object is passed over by both start and stop, so its two counters stay at 0.
    off->setEnabled(false);
    system.AddLoop(lc);
    system.AddLoop(off);
    system.AddLoop(boot);

    // No NX device played by someone else: no RPC host needed.
    EXPECT_TRUE(system.StartSystem());
    EXPECT_TRUE(system.GetStarted());
    EXPECT_EQ(lc->starts, 1);
    EXPECT_EQ(boot->starts, 1);
    EXPECT_EQ(off->starts, 0);
    // Sub-devices are their parent's business.
    EXPECT_EQ(static_cast<TestDevice*>(lc->GetSubDevice(0u))->starts, 0);

    // A second start is refused while the system runs and does not reach the devices again; a
    // second stop below succeeds but is likewise not passed on.
    EXPECT_FALSE(system.StartSystem());
    EXPECT_EQ(lc->starts, 1);

    EXPECT_TRUE(system.StopSystem());
    EXPECT_FALSE(system.GetStarted());
    EXPECT_EQ(lc->shutdowns, 1);
    EXPECT_EQ(boot->shutdowns, 1);
    EXPECT_EQ(off->shutdowns, 0);
    EXPECT_TRUE(system.StopSystem());
    EXPECT_EQ(lc->shutdowns, 1);
}

TEST_F(SystemLifecycle, FailedStartShutsEveryEnabledObjectDown)
{
    // Devices are started before the RPC host. In the first case nx fails, so the host is not
    // tried and its count stays 0; in the second both devices start and the host fails; in the
    // third there is no host, and the presence of an NX device makes the start fail, although the
    // devices were started by then.
    struct Case {
        const char* label;
        bool deviceStarts;
        bool withHost;
        bool hostStarts;
        VRXDeviceTypes nxType;
    } cases[] = {
        {"a device fails", false, true, true, Q77_DEVICE},
        {"the RPC host fails", true, true, false, Q77_DEVICE},
        {"NX device without RPC host", true, false, true, K88S_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VRXSystem system;
        TestDevice* lc = Tree("lc", R22_LOOP_CONTROLLER, 0);
        TestDevice* nx = Tree("nx", c.nxType, 0);
        nx->startResult = c.deviceStarts;
        system.AddLoop(lc);
        system.AddLoop(nx);
        TestHost* host = nullptr;
        if (c.withHost) {
            host = Host("127.0.0.1", true);
            host->startResult = c.hostStarts;
            host->setCreationSource(VRX_CREATION_APPLICATION); // the system frees it
            system.addHost(host);
        }
        EXPECT_FALSE(system.StartSystem());
        EXPECT_FALSE(system.GetStarted());
        EXPECT_EQ(lc->starts, 1);
        EXPECT_EQ(nx->starts, 1);
        // The device that failed to start is shut down as well, so a device class must cope with a
        // shutdown after its own start returned false.
        EXPECT_EQ(lc->shutdowns, 1);
        EXPECT_EQ(nx->shutdowns, 1);
        if (host) {
            EXPECT_EQ(host->starts, c.deviceStarts ? 1 : 0);
            EXPECT_EQ(host->shutdowns, 0);
        }
        // Stopping a system that never started still stops the RPC host.
        EXPECT_TRUE(system.StopSystem());
        if (host)
            EXPECT_EQ(host->shutdowns, 1);
    }
}

TEST_F(SystemLifecycle, NXDevicePlayedHereNeedsNoRPCHost)
{
    VRXSystem system;
    TestDevice* nx = Tree("nx", Q77_DEVICE, 0);
    system.AddLoop(nx);
    // Without this mark the start would fail for lack of an RPC host, as in the third case of the
    // test above.
    system.SetThisDevice(nx);
    EXPECT_TRUE(system.StartSystem());
    system.StopSystem();
}

// Every start raises, every stop releases, once, whatever start answered.
TEST_F(SystemLifecycle, TimerResolutionAndPriorityAreBalanced)
{
    const int timers = TimerResolution::activeRequests();
    const int priorities = ProcessPriority::activeRequests();
    {
        VRXSystem system;
        TestDevice* bad = Tree("bad", R22_LOOP_CONTROLLER, 0);
        bad->startResult = false;
        system.AddLoop(bad);
        EXPECT_FALSE(system.StartSystem());
        EXPECT_FALSE(system.StartSystem());
        // Two failed starts hold one request, not two, and keep it until StopSystem. A caller must
        // therefore stop a system even if its start returned false.
        EXPECT_EQ(TimerResolution::activeRequests(), timers + 1);
        EXPECT_EQ(ProcessPriority::activeRequests(), priorities + 1);
        system.StopSystem();
        EXPECT_EQ(TimerResolution::activeRequests(), timers);
        EXPECT_EQ(ProcessPriority::activeRequests(), priorities);
        system.StopSystem();
        EXPECT_EQ(TimerResolution::activeRequests(), timers);

        bad->startResult = true;
        EXPECT_TRUE(system.StartSystem());
        EXPECT_FALSE(system.StartSystem());
        EXPECT_EQ(TimerResolution::activeRequests(), timers + 1);
        // The destructor stops a running system.
    }
    EXPECT_EQ(TimerResolution::activeRequests(), timers);
    EXPECT_EQ(ProcessPriority::activeRequests(), priorities);
}

TEST_F(SystemLifecycle, ClearSystemFreesWhatTheSystemOwns)
{
    const int before = TestDevice::destroyed();
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem((std::string(TB_SOURCE_DIR) + "/hwlink/tests/system/data/full_system.xml").c_str()));
    const size_t objects = system.GetAllHardware().size();
    // A discovered device that nobody handed over yet.
    TestDevice discovered("discovered", Q99_DEVICE, "loopcontroller");
    EXPECT_EQ(discovered.creationSource(), VRX_CREATION_LIBRARY);

    system.ClearSystem();
    EXPECT_TRUE(system.GetLoops().empty());
    EXPECT_TRUE(system.GetAllHardware().empty());
    EXPECT_EQ(TestDevice::destroyed() - before, int(objects));
    EXPECT_TRUE(TestDevice::isAlive(&discovered));
    // Hosts stay; the id map no longer points at freed devices.
    EXPECT_EQ(system.hosts().size(), 2u);
    VRXSystem::GetLock();
    EXPECT_EQ(VRXSystem::GetHardware(0x2A000001u), nullptr);
    VRXSystem::ReleaseLock();
    // ... so the same file loads again.
    EXPECT_TRUE(system.LoadSystem((std::string(TB_SOURCE_DIR) + "/hwlink/tests/system/data/full_system.xml").c_str()))
        << system.lastLoadError();
}

TEST_F(SystemLifecycle, AddLoopTwiceRegistersOnce)
{
    VRXSystem system;
    TestDevice* lc = Tree("lc", R22_LOOP_CONTROLLER, 2);
    system.AddLoop(lc);
    system.AddLoop(lc);
    EXPECT_EQ(system.GetLoops().size(), 1u);
    // One tree of 1 + 2 * 2 = 5 objects. A second registration would double the list, and the
    // clear below could then free the same objects twice.
    EXPECT_EQ(system.GetAllHardware().size(), 5u);
    const int before = TestDevice::destroyed();
    system.ClearSystem();
    EXPECT_EQ(TestDevice::destroyed() - before, 5);
}

TEST_F(SystemLifecycle, Lookups)
{
    OpenSystem system;
    TestDevice* lc = Tree("lc", R22_LOOP_CONTROLLER, 1);
    TestDevice* nx = Tree("nx", Q77_DEVICE, 0);
    TestDevice* boot = Tree("boot", R19_DEVICE, 0);
    system.AddLoop(lc);
    system.AddLoop(nx);
    system.AddLoop(boot);
    VRXHardware* board = system.GetHardware("lc-board0");
    ASSERT_NE(board, nullptr);

    EXPECT_EQ(system.GetHardware("nx"), nx);
    EXPECT_EQ(system.GetHardware("lc-loop0"), lc->GetSubDevice(0u));
    EXPECT_EQ(system.GetHardware("NX"), nullptr);
    EXPECT_EQ(system.GetHardware(static_cast<const char*>(nullptr)), nullptr);

    EXPECT_EQ(system.GetQ91("lc-board0"), board);
    // The typed lookups check the device type as well as the name: lc-board0 exists, but as a
    // Q91_BOARD.
    EXPECT_EQ(system.GetQ12("lc-board0"), nullptr);
    EXPECT_EQ(system.GetR22("lc"), lc);
    EXPECT_EQ(system.GetR22("nx"), nullptr);

    // NX devices at the top level only, by type, never the boot loader.
    EXPECT_TRUE(system.IsDeviceNX(nx));
    EXPECT_FALSE(system.IsDeviceNX(boot));
    EXPECT_FALSE(system.IsDeviceNX(lc));
    // K27 is an NX type, but the parent passed here makes the device a sub-device. It is a local
    // and is not put into a slot of lc, so clearing the tree does not touch it.
    TestDevice child("child", K27_DEVICE, "loopcontroller", 0, lc);
    EXPECT_FALSE(system.IsDeviceNX(&child));

    system.SetThisDevice(nx);
    for (VRXHardware* hardware : system.GetAllHardware())
        EXPECT_EQ(hardware->isThisDevice(), hardware == nx) << hardware->deviceName();

    // Addresses come from the device classes; without them nothing matches.
    EXPECT_EQ(system.GetLoopController(Address("127.0.0.10")), nullptr);
    // Reads the address from the ip attribute and returns true only when one was written to the
    // output. The first ip attribute decides; a text that inet_pton cannot parse counts as no
    // address.
    auto resolve = [](const VRXHardware* hardware, uint32_t* address) {
        const auto* device = dynamic_cast<const TestDevice*>(hardware);
        if (!device)
            return false;
        for (const auto& attribute : device->attributes) {
            if (attribute.first == "ip")
                return inet_pton(AF_INET, attribute.second.c_str(), address) == 1;
        }
        return false;
    };
    VRXSystem::AddressResolver savedLc = VRXSystem::RegisterAddressResolver(VRXSystem::LOOP_CONTROLLER_KIND, resolve);
    VRXSystem::AddressResolver savedNx = VRXSystem::RegisterAddressResolver(VRXSystem::DEVICE_NX_KIND, resolve);
    VRXSystem::AddressResolver savedBoot = VRXSystem::RegisterAddressResolver(VRXSystem::BOOT_LOADER_KIND, resolve);
    lc->attributes.emplace_back("ip", "127.0.0.10");
    nx->attributes.emplace_back("ip", "127.0.0.12");
    boot->attributes.emplace_back("ip", "127.0.0.11");
    EXPECT_EQ(system.GetLoopController(Address("127.0.0.10")), lc);
    EXPECT_EQ(system.GetLoopController(Address("127.0.0.12")), nx);
    EXPECT_EQ(system.GetLoopController(Address("127.0.0.11")), nullptr);
    VRXSystem::RegisterAddressResolver(VRXSystem::LOOP_CONTROLLER_KIND, savedLc);
    VRXSystem::RegisterAddressResolver(VRXSystem::DEVICE_NX_KIND, savedNx);
    VRXSystem::RegisterAddressResolver(VRXSystem::BOOT_LOADER_KIND, savedBoot);
}

TEST_F(SystemLifecycle, HostMap)
{
    const int alive = TestHost::alive();
    {
        VRXSystem system;
        TestHost* first = Host("127.0.0.5");
        first->setCreationSource(VRX_CREATION_APPLICATION);
        system.addHost(first);
        EXPECT_EQ(system.hosts().size(), 1u);

        // Replacing a host the system owns frees it.
        TestHost* second = Host("127.0.0.5");
        second->setCreationSource(VRX_CREATION_APPLICATION);
        system.addHost(second);
        EXPECT_EQ(system.hostByIPAddress(Address("127.0.0.5")), second);
        EXPECT_EQ(TestHost::alive(), alive + 1);

        // The caller's own host is never freed by the system.
        TestHost mine(second->description);
        // Adding mine pushes out the second host, which the system owns and frees; mine is the one
        // left alive.
        system.addHost(&mine);
        EXPECT_EQ(TestHost::alive(), alive + 1);
        // This replaces mine, so the map no longer points at it when the local ends. The creation
        // source is set after the host was added and still counts: the total at the end of the
        // test requires this host to be freed.
        system.addHost(second = Host("127.0.0.5"));
        second->setCreationSource(VRX_CREATION_APPLICATION);

        // An RPC host: under its id hash and its address.
        VRXHost::Description description = mine.description;
        description.ip = "127.0.0.6";
        description.address = Address("127.0.0.6");
        auto* rpc = new TestHost(description, 0x1234u);
        rpc->setCreationSource(VRX_CREATION_APPLICATION);
        system.addHost(rpc);
        EXPECT_EQ(system.hostByIDHash(0x1234u), rpc);
        EXPECT_EQ(system.hostByIPAddress(Address("127.0.0.6")), rpc);
        EXPECT_EQ(system.anyHost(), rpc); // 0x1234 is the smallest key

        // Removal by key drops that one entry; the entry under the address stays until the host is
        // removed by pointer.
        system.removeHost(0x1234u);
        EXPECT_EQ(system.hostByIDHash(0x1234u), nullptr);
        EXPECT_EQ(system.hostByIPAddress(Address("127.0.0.6")), rpc);
        system.removeHost(rpc);
        EXPECT_EQ(system.hostByIPAddress(Address("127.0.0.6")), nullptr);
        // Removing a host gives it back to the caller, even one that the system would have freed.
        delete rpc;

        // A host the system does not own takes itself out when it dies.
        {
            TestHost leaving(description);
            leaving.setVRXSystem(&system);
            system.addHost(&leaving);
            EXPECT_EQ(system.hostByIPAddress(Address("127.0.0.6")), &leaving);
        }
        EXPECT_EQ(system.hostByIPAddress(Address("127.0.0.6")), nullptr);
    }
    EXPECT_EQ(TestHost::alive(), alive);
}

// Simulated devices add hosts from their service threads while the GUI
// writes the system out; the map must hold up to both.
TEST_F(SystemLifecycle, HostMapServesSeveralThreads)
{
    const int alive = TestHost::alive();
    {
        VRXSystem system;
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; i < 3000; ++i) {
                const std::string ip = "127.0.0." + std::to_string(20 + i % 7);
                TestHost* host = Host(ip.c_str());
                host->setCreationSource(VRX_CREATION_APPLICATION);
                system.addHost(host); // frees the host it replaces
                // Every fifth host is taken out and deleted here; removal comes first so that the
                // map holds no pointer to freed memory.
                if (i % 5 == 0) {
                    system.removeHost(host);
                    delete host;
                }
            }
            done = true;
        });
        int reads = 0;
        while (!done.load() && reads < 200000) {
            XMLNode xml = system.toXML(1);
            const int written = xml.getChildNode("hosts").nChildNode("host");
            EXPECT_LE(written, 7);
            // The returned pointers are not used: the writer may free a host as soon as the call
            // is over.
            system.hostByIPAddress(Address("127.0.0.21"));
            system.anyHost();
            EXPECT_LE(system.hosts().size(), 7u);
            ++reads;
        }
        // The writer uses the system by reference, so it must finish before the system is
        // destroyed.
        writer.join();
    }
    EXPECT_EQ(TestHost::alive(), alive);
}

TEST_F(SystemLifecycle, HostOutlivingItsSystemForgetsIt)
{
    auto* system = new VRXSystem;
    TestHost* host = Host("127.0.0.8", true);
    host->setVRXSystem(system);
    system->addHost(host);
    EXPECT_EQ(VRXSystem::RPCHost(), host);
    // The host was not handed to the system, so it survives; the system must clear both the host's
    // back pointer and the RPC role.
    delete system;
    EXPECT_EQ(host->vrxSystem(), nullptr);
    EXPECT_EQ(VRXSystem::RPCHost(), nullptr);
    delete host; // must not reach the freed system
}

namespace {

// A channel with the smallest possible behaviour. Its destruction adds one to a counter owned by
// the test, which has to outlive the channel.
class TestChannel : public VRXChannel {
public:
    TestChannel(const char* name, int* deaths) : VRXChannel(name, "wire_1"), _deaths(deaths) {}
    ~TestChannel() override { ++*_deaths; }
    void ResolveDataTypeAndDirection() override {}
    bool SetValue(const VRXChannelData&) override { return false; }

private:
    int* _deaths;
};

} // namespace

TEST_F(SystemLifecycle, ChannelsAreFoundByNameAndClearedWithTheSystem)
{
    // The collection belongs to the process. Starting from none puts the two channels at index 0
    // and 1, on which the lookup of free relies.
    VRXChannel::ClearVRXChannelCollection();
    int deaths = 0;
    VRXSystem system;
    TestDevice discovered("discovered", Q99_DEVICE, "loopcontroller");
    system.AddLoop(Tree("lc", R22_LOOP_CONTROLLER, 0));
    auto* kept = new TestChannel("on-discovered", &deaths);
    // The device is not part of the system, so the clear has to detach the channel from it;
    // otherwise the device would keep a pointer to a deleted channel.
    kept->SetVRXHardware(&discovered);
    VRXChannel::AddToVRXChannelCollection(kept);
    VRXChannel::AddToVRXChannelCollection(new TestChannel("free", &deaths));

    EXPECT_EQ(system.GetChannel("free"), system.GetChannels()->at(1));
    EXPECT_EQ(system.GetChannel("on-discovered"), kept);
    EXPECT_EQ(system.GetChannel("missing"), nullptr);

    // Every channel goes, also those of objects that stay alive.
    system.ClearSystem();
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(system.GetChannels()->empty());
    EXPECT_TRUE(discovered.GetChannels().empty());
}

// A second file adds to the system; what the first brought is not listed
// again (and so not freed twice).
TEST_F(SystemLifecycle, SecondFileAddsWithoutRelisting)
{
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem(
        WriteFile("a.xml", "<system><loopcontrollers><loopcontroller name='a' type='R22'><loops>"
                           "<loop number='1'/></loops></loopcontroller></loopcontrollers></system>").c_str()));
    ASSERT_TRUE(system.LoadSystem(
        WriteFile("b.xml", "<system><loopcontrollers><loopcontroller name='b' type='R19'/>"
                           "</loopcontrollers></system>").c_str()));
    ASSERT_EQ(system.GetLoops().size(), 2u);
    // Three objects: a, the loop below it and b. The loop counts although it holds no device.
    EXPECT_EQ(system.GetAllHardware().size(), 3u);
    EXPECT_EQ(system.GetXMLConfigurationPath(), _dir + "/b.xml");
    const int before = TestDevice::destroyed();
    system.ClearSystem();
    EXPECT_EQ(TestDevice::destroyed() - before, 3);
}
