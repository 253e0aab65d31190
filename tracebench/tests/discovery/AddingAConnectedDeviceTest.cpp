// Adding by address a device this computer already gets updates from: the
// probe that asks the address who is there leaves the device's place among
// the ids alone, so the device's posts still reach it. The device is
// played in this process and posts to this process's own host.
#include "DiscoveryDoubles.h"
#include "PortMapperChecks.h"

#include "shell/DiscoveryBackends.h"
#include "shell/NetworkDiscovery.h"

#include "core/VRXApplication.h"
#include "hosts/VRXRPCHost.h"
#include "nx/R58/R58.h"
#include "rpc/R58Records.h"
#include "system/VRXSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace DiscoveryTest;
using Tracebench::NetworkDiscovery;

namespace {

class CountingApplication : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return*) override
    {
        ++updates;
        return true;
    }
    std::atomic<int> updates{0};
};

} // namespace

TEST(AddingByAddress, AConnectedDeviceKeepsGettingItsPosts)
{
    if (!ShellTest::PortmapperAvailable())
        GTEST_SKIP() << "the played device registers with the port mapper: none answers on 127.0.0.1";
    VRXSystem system;
    auto* own = new VRXRPCHost("127.0.0.1", "pc", &system);
    own->setCreationSource(VRX_CREATION_APPLICATION);
    own->setThisDevice(true);
    ASSERT_TRUE(own->StartUp());
    system.addHost(own);

    CountingApplication heard;
    // The system holds it, and so its answer to the probe lists it.
    auto* played = new R58("127.0.0.1", "connected", R58_DEVICE, nullptr, &system);
    system.AddLoop(played);
    played->setSerialNumber("0000006111");
    played->setThisDevice(true);
    played->setApplicationSubscriber(&heard);
    ASSERT_TRUE(played->StartUp());
    DataUpdateSubscription item{VRX_R58_AUXILIARY_READBACKS, UpdateRates(10)};
    DeviceUpdateSubscription entry{DeviceID{R58_DEVICE, 0, 0}, 1, &item};
    IPConfiguration configuration{};
    configuration.mode = IP_STATIC_IPV4;
    configuration.ip = Address("127.0.0.1");
    configuration.netmask = Address("255.255.255.0");
    configuration.portAndTimeout = own->getRPCPort();
    std::strncpy(configuration.name, "pc", sizeof configuration.name - 1);
    VRX_Return result;
    ASSERT_TRUE(played->AddHostToUpdateList(configuration, UpdateSubscriptionList{1, &entry}, &result))
        << result.message;
    ASSERT_TRUE(ShellTest::WaitFor([&] { return heard.updates.load() >= 3; }));
    ASSERT_EQ(VRXSystem::GetHardware(played->deviceIDHash()), played);

    // No loop controller answers there; the device does.
    auto loop = std::make_shared<FakeLoop>();
    loop->silent.insert("127.0.0.1:101");
    NetworkDiscovery engine(Tracebench::DefaultNXDiscoveryBackend(), loop, Loopback());
    Pinger pinger;
    engine.setPinger(pinger);
    RecordingRun run(&system);
    EXPECT_TRUE(engine.ProbeIPAddress(run, QHostAddress(QStringLiteral("127.0.0.1"))))
        << run.errors.join('\n').toStdString();
    EXPECT_EQ(run.names(), std::vector<std::string>{"connected"});

    EXPECT_EQ(VRXSystem::GetHardware(played->deviceIDHash()), played) << "still the connected object";
    const int before = heard.updates.load();
    EXPECT_TRUE(ShellTest::WaitFor([&] { return heard.updates.load() >= before + 3; })) << "its posts still arrive";

    played->RemoveHostFromUpdateList(configuration, &result);
    played->setApplicationSubscriber(nullptr);
}
