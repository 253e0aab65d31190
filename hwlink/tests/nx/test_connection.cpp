// Life cycle of the connection: start-up against nothing, a device that
// goes away and comes back, the reachability probe, the IP configuration a
// device really has, and the one device service of simulated devices.
#include "NXTestSupport.h"

#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>

#include <netinet/in.h>

#include "client/ProgramStubs.h"
#include "client/VRXRPCClient.h"
#include "platform/NetAdapters.h"

#include <thread>

using namespace HwLink;
using namespace NXTest;

namespace {

// Asks the port mapper on loopback which TCP port the device program is registered at.
// pmap_getport fills in the mapper's own port, so only family and address are set here. It returns
// 0 both when nothing is registered and when no mapper can be reached, so false alone does not
// prove that a mapper is running.
bool devicePortRegistered()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&address, DEVICE_PROGRAM, DEVICE_VERSION, IPPROTO_TCP) != 0;
}

// Atomic because the probe can run on a device's messaging thread while the test body reads the
// count.
std::atomic<int> probes{0};
// A plain variable, so it has to be set before the probe is installed, as ProbeScript does.
Platform::EchoOutcome probeAnswer = Platform::EchoOutcome::Reply;

// Stands in for the real ping: the address is ignored, the call is counted, and the answer chosen
// by the running case is returned.
Platform::EchoOutcome scriptedProbe(const char*)
{
    ++probes;
    return probeAnswer;
}

// Puts the ICMP probe back however the test ends.
struct ProbeScript {
    // The answer and the count are set before the probe is installed, so even the first call sees
    // this case's values.
    explicit ProbeScript(Platform::EchoOutcome answer)
    {
        probeAnswer = answer;
        probes = 0;
        VRXDeviceNX::SetReachabilityProbe(&scriptedProbe);
    }
    ~ProbeScript() { VRXDeviceNX::SetReachabilityProbe(nullptr); }
};

// Adds nothing to ServedDevice; it only gives these tests a suite name of their own. The members
// device and simulated come from the base.
class Connection : public ServedDevice {};

} // namespace

TEST_F(NXFixture, StartUpAgainstNoDeviceStartsButIsNotConnected)
{
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    // A precondition, not a result: with a device program already registered on this computer, the
    // checks for a missing connection would prove nothing.
    ASSERT_FALSE(devicePortRegistered()) << "another device program is served";
    TestNX device("127.0.0.1", "absent");
    device.setSerialNumber("0000000077");
    // True means that the device object is running, not that it reached anything. The next two
    // checks keep those two states apart.
    EXPECT_TRUE(device.StartUp());
    EXPECT_TRUE(device.isRunning());
    EXPECT_FALSE(device.isConnected());
    EXPECT_TRUE(device.StartUp()) << "a second start changes nothing";

    // Queued commands fail one by one with 4 while the device cannot be reached.
    EXPECT_TRUE(device.Initiate(VRX_PRIORITY_NORMAL, &Completions::Record));
    // Both queued calls return true because the command was accepted; the failure arrives later
    // through the callback, hence the wait for two completions.
    EXPECT_TRUE(device.Abort(VRX_PRIORITY_NORMAL, &Completions::Record));
    ASSERT_TRUE(Completions::WaitForCount(2));
    for (const VRX_Return& done : Completions::Take()) {
        EXPECT_EQ(done.error, VRX_TIMEOUT);
        EXPECT_TRUE(done.message.empty());
    }
    // A synchronous call needs the connection the device does not have.
    VRX_Return result;
    // Unlike the queued form, this overload reports failure at once, through its return value and
    // the result. No connection was ever made, so the code is VRX_CLIENT_NOT_INITIALISED and not
    // VRX_RPC_FAILURE.
    EXPECT_FALSE(device.Initiate(&result));
    EXPECT_EQ(result.error, VRX_CLIENT_NOT_INITIALISED);
    EXPECT_EQ(result.message, "Client not initialized.");

    EXPECT_TRUE(device.Shutdown());
    // Stopping a device that is already stopped is a success as well, so callers need not check
    // the state first.
    EXPECT_TRUE(device.Shutdown());
    EXPECT_EQ(device.state(), CONTROLLER_STOPPED);
    EXPECT_FALSE(device.isRunning());
}

TEST_F(Connection, DeviceThatGoesAwayIsReconnectedAndResubscribed)
{
    // The PC's own host, for the subscription.
    VRXRPCHost pc("127.0.0.1", "pc-local", nullptr);
    // AddHostToUpdateList below is given no host, so this mark is what makes the object the PC's
    // own host. It is taken back at the end of the test.
    pc.setThisDevice(true);
    device->AddSubscription(DataUpdateSubscription{VRX_DEVICE_EVENT, UPDATE_ON_CHANGE});
    device->AddSubscription(device->GetLoop(1), DataUpdateSubscription{VRX_DEVICE_DIAGNOSTICS, UpdateRates(1000)});
    device->AddSubscription(DataUpdateSubscription{VRX_DEVICE_EVENT, UpdateRates(100)});
    // Three subscriptions become two groups, which is the 2 after the address. The device's own
    // event subscription was added twice, first on change and then at 100, and merges into
    // 121:100. The diagnostics of loop 1 keep their own group with 127:1000.
    const char* expected = "127.0.0.1 2 [248/0/0 121:100] [192/1/0 127:1000]";

    VRX_Return result;
    ASSERT_TRUE(device->AddHostToUpdateList(&result)) << result.message;
    EXPECT_EQ(FakeDeviceSide::Calls().back().detail, expected);

    // The device goes away: its program is no longer served.
    ASSERT_TRUE(simulated->Shutdown());
    EXPECT_FALSE(devicePortRegistered());
    // The outage shows when a call fails. The client still exists at this point, so the code is
    // VRX_RPC_FAILURE, and only after this call is the device expected to count as not connected.
    EXPECT_FALSE(device->Initiate(&result));
    EXPECT_EQ(result.error, VRX_RPC_FAILURE);
    EXPECT_FALSE(device->isConnected());
    // A queued command is still accepted during the outage; its completion then carries
    // VRX_TIMEOUT, as for a device that was never reached.
    EXPECT_TRUE(device->Initiate(VRX_PRIORITY_NORMAL, &Completions::Record));
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, VRX_TIMEOUT);

    // It comes back: the messaging thread finds it by itself.
    FakeDeviceSide::Reset();
    ASSERT_TRUE(simulated->StartUp());
    ASSERT_TRUE(WaitFor([&] { return device->isConnected(); }));
    ASSERT_TRUE(device->AddHostToUpdateList(&result)) << result.message;
    // The records were cleared before the restart, so a size of 1 also shows that reconnecting by
    // itself left no other call on the device side.
    ASSERT_EQ(FakeDeviceSide::Calls().size(), 1u);
    EXPECT_EQ(FakeDeviceSide::Calls()[0].operation, "AddHostToUpdateList");
    // The same text as before the outage: the subscriptions live in the device object, outlast the
    // lost connection and are sent again in full.
    EXPECT_EQ(FakeDeviceSide::Calls()[0].detail, expected);
    EXPECT_EQ(device->Initiate(), VRX_SUCCESS);

    ASSERT_TRUE(device->RemoveHostFromUpdateList(&result));
    // Without an address the device side finds the host by its name.
    EXPECT_EQ(FakeDeviceSide::Calls().back().operation, "RemoveHostFromUpdateList");
    EXPECT_EQ(FakeDeviceSide::Calls().back().detail, "127.0.0.1") << "the caller's address stands in";
    pc.setThisDevice(false);
}

TEST_F(Connection, ReconnectsAskTheProbeAndGoOnWhereNoPingIsAllowed)
{
    struct Case {
        Platform::EchoOutcome answer;
        bool reconnects;
    } const cases[] = {
        {Platform::EchoOutcome::NoReply, false},
        // A computer that may not ping still tries the connection.
        {Platform::EchoOutcome::SocketRefused, true},
        {Platform::EchoOutcome::SendFailed, true},
        {Platform::EchoOutcome::Reply, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        // Declared before the device, so it is destroyed after it: the scripted probe stays
        // installed for as long as the device can ask it.
        ProbeScript script(c.answer);
        TestNX fresh("127.0.0.1", "fresh");
        fresh.setSerialNumber(kSerial);
        ASSERT_TRUE(fresh.StartUp());
        // Drops only the client's idea of being connected; the simulated device is still served.
        // The queued command therefore has to reconnect first, and the probe's answer decides
        // whether that is tried.
        fresh.SetClientConnected(false);
        EXPECT_TRUE(fresh.Initiate(VRX_PRIORITY_NORMAL, &Completions::Record));
        ASSERT_TRUE(Completions::WaitForCount(1));
        const VRX_Return done = Completions::Take()[0];
        EXPECT_EQ(done.error, c.reconnects ? VRX_SUCCESS : VRX_TIMEOUT);
        EXPECT_EQ(fresh.isConnected(), c.reconnects);
        // The number of attempts is left open. What matters is that the probe was asked, also in
        // the cases that go on without a reply.
        EXPECT_GE(probes.load(), 1);
    }
}

TEST_F(Connection, IPConfigurationIsStoredOnlyWhenTheDeviceTookIt)
{
    device->setAddressProbeTimeout(600);
    // 127.0.0.2 is loopback, but the device program listens on 127.0.0.1
    // only: a device said to have moved there never answers.
    struct Case {
        const char* name;
        VRX_Error code;
        // Set up through two times: the device side takes 1500 ms while the client gives up after
        // 400 ms. The caller sees a failed call although the device side goes on with its work.
        bool replyLost;
        const char* target;
        bool stores;
    } const cases[] = {
        {"taken", VRX_SUCCESS, false, "127.0.0.2", true},
        {"refused", VRX_NOT_IN_MODE, false, "127.0.0.2", false},
        {"reply lost, nobody at the new address", VRX_SUCCESS, true, "127.0.0.2", false},
        {"reply lost, the device answers at the new address", VRX_SUCCESS, true, "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->Shutdown();
        device->AdoptIPConfiguration(Configuration("127.0.0.1", "device"));
        // The device side outlasts the call when its reply is to be lost.
        device->setRPCTimeout(std::chrono::milliseconds(c.replyLost ? 400 : 3000));
        ASSERT_TRUE(device->StartUp());
        ASSERT_TRUE(device->isConnected());

        Script script;
        script.code = c.code;
        script.delay = std::chrono::milliseconds(c.replyLost ? 1500 : 0);
        FakeDeviceSide::SetScript(script);
        IPConfiguration moved = Configuration(c.target, "renamed");
        // The netmask is the telling mark. In the last case the new address equals the old one, so
        // only the netmask shows whether the configuration was stored.
        moved.netmask = Address("255.255.0.0");
        VRX_Return result;
        device->SetIPConfiguration(moved, &result);
        // With a lost reply the caller gets VRX_RPC_FAILURE whether or not the configuration was
        // stored, so this code alone does not say which address the device now has.
        EXPECT_EQ(result.error, c.replyLost ? VRX_Error(VRX_RPC_FAILURE) : c.code);
        EXPECT_EQ(Platform::DottedAddress(device->IPAddress()), c.stores ? c.target : "127.0.0.1");
        EXPECT_EQ(device->getIPConfiguration().netmask == Address("255.255.0.0"), c.stores);
        FakeDeviceSide::SetScript(Script());
        // Lets a device side that is still working on the delayed call finish before the next case
        // stops and restarts the device. Without a delay this waits 0 ms.
        std::this_thread::sleep_for(script.delay);
    }
}

TEST_F(Connection, AddressOfADeviceMovedByOtherMeansIsAdoptedWithoutSending)
{
    FakeDeviceSide::Reset();
    IPConfiguration moved = Configuration("127.0.0.3", "elsewhere");
    device->AdoptIPConfiguration(moved);
    // The records were cleared just before the adoption, so an empty list shows that nothing was
    // sent to the device.
    EXPECT_TRUE(FakeDeviceSide::Calls().empty());
    EXPECT_EQ(Platform::DottedAddress(device->IPAddress()), "127.0.0.3");
    EXPECT_FALSE(device->isConnected()) << "the old connection is to the old address";
    // DHCP without a known address keeps the present one.
    device->AdoptIPConfiguration(Configuration("0.0.0.0", "dhcp", IP_DHCPV4));
    EXPECT_EQ(Platform::DottedAddress(device->IPAddress()), "127.0.0.3");
    EXPECT_EQ(device->getIPConfiguration().mode, IP_DHCPV4);
}

TEST_F(Connection, SimulatedDevicesShareOneServiceThatStopsWithTheLast)
{
    // Uses the fixture's system, as a second simulated device beside the one already served. Its
    // start must succeed although the device program is registered by then.
    TestNX second("127.0.0.1", "second", R58_DEVICE, 10, nullptr, system.get());
    second.setSerialNumber("0000000815");
    second.setThisDevice(true);
    ASSERT_TRUE(second.StartUp());

    // A real-role device for the second one.
    TestNX remote("127.0.0.1", "remote");
    remote.setSerialNumber("0000000815");
    ASSERT_TRUE(remote.StartUp());
    ASSERT_TRUE(remote.isConnected());

    ASSERT_TRUE(simulated->Shutdown());
    EXPECT_TRUE(devicePortRegistered()) << "the second device still holds the service";
    EXPECT_EQ(remote.Initiate(), VRX_SUCCESS);
    // The stopped device's side refuses.
    EXPECT_EQ(device->Initiate(), VRX_REFUSED);

    ASSERT_TRUE(second.Shutdown());
    EXPECT_FALSE(devicePortRegistered());
}

TEST_F(NXFixture, SimulatedDeviceWithoutItsDeviceSideFailsToStart)
{
    // Registering returns the previous factory. The registration is shared by the whole process,
    // so the saved one is put back at the end for later tests.
    VRXDeviceNX::ThisDeviceFactory saved = VRXDeviceNX::RegisterThisDeviceFactory(R58_DEVICE, nullptr);
    VRXSystem system;
    TestNX device("127.0.0.1", "played", R58_DEVICE, 10, nullptr, &system);
    RecordingSubscriber subscriber;
    device.setApplicationSubscriber(&subscriber);
    device.setThisDevice(true);
    EXPECT_FALSE(device.StartUp());
    EXPECT_FALSE(device.isRunning());
    ASSERT_EQ(subscriber.events().size(), 1u);
    EXPECT_EQ(subscriber.events()[0], "No simulated R58 device support is available.");
    // A simulated device without its device side refuses the call, whereas a real-role device
    // without a connection gives VRX_CLIENT_NOT_INITIALISED.
    EXPECT_EQ(device.Initiate(), VRX_REFUSED);
    // The subscriber was declared after the device and is destroyed first, so it is detached
    // before the scope ends.
    device.setApplicationSubscriber(nullptr);
    VRXDeviceNX::RegisterThisDeviceFactory(R58_DEVICE, saved);
}
