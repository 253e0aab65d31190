// Hosts subscribing to a played device in process: the texts, the own host
// of this process left as it serves, removal by identity only, a host that
// cannot be reached, and the full post after a subscription.
#include "SimTestSupport.h"

#include <arpa/inet.h>

#include <cstring>

#include "hosts/VRXRPCHost.h"
#include "sim/VRXDeviceNX_Server.h"

using namespace HwLink;
using namespace SimTest;

namespace {

class Hosts : public PlayedSystem {
protected:
    void SetUp() override
    {
        PlayedSystem::SetUp();
        if (IsSkipped())
            return;
        own = new VRXRPCHost("127.0.0.1", "pc", system.get());
        own->setCreationSource(VRX_CREATION_APPLICATION);
        own->setThisDevice(true);
        ASSERT_TRUE(own->StartUp());
        system->addHost(own);
        port = own->getRPCPort();
    }

    // The own host's configuration as a device would be told it.
    IPConfiguration ownConfiguration() const { return Configuration("127.0.0.1", "pc", port); }

    std::string where() const { return "127.0.0.1:" + std::to_string(ntohs(port)); }

    VRXRPCHost* own = nullptr;
    uint16_t port = 0;
};

const UpdateSubscriptionList kNothing{0, nullptr};

} // namespace

TEST_F(Hosts, TheOwnHostIsSubscribedAsItServes)
{
    VRXDeviceNX* device = Play(R47_DEVICE, "0000000401");
    device->setApplicationSubscriber(&recorder);
    const std::vector<IPConfiguration> before = own->ipConfigurations();
    DataUpdateSubscription item{VRX_DataTypes(115), UpdateRates(100)};
    DeviceUpdateSubscription entry{DeviceID{R47_DEVICE, 0, 0}, 1, &item};
    const UpdateSubscriptionList list{1, &entry};

    VRX_Return result;
    ASSERT_TRUE(device->AddHostToUpdateList(ownConfiguration(), list, &result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_TRUE(device->isConnected());
    ASSERT_EQ(device->subscribedHosts(), std::vector<VRXRPCHost*>{own});
    EXPECT_TRUE(own->isRunning());
    EXPECT_TRUE(own->hostService()) << "still serving the host program";
    EXPECT_EQ(own->ipConfigurations().size(), before.size());
    EXPECT_EQ(std::memcmp(own->ipConfigurations().data(), before.data(), sizeof(IPConfiguration)), 0);
    // Posted to this process's host, which hands the device its own post.
    EXPECT_TRUE(recorder.WaitForLine("update 115"));

    ASSERT_TRUE(device->AddHostToUpdateList(ownConfiguration(), list, &result));
    EXPECT_TRUE(own->isRunning());

    // Removal never goes by the name: the identity decides.
    IPConfiguration namesake = ownConfiguration();
    namesake.portAndTimeout = htons(1);
    EXPECT_FALSE(device->RemoveHostFromUpdateList(namesake, &result));
    EXPECT_EQ(result.error, VRX_NO_DESTINATION);
    EXPECT_TRUE(device->isConnected());

    ASSERT_TRUE(device->RemoveHostFromUpdateList(ownConfiguration(), &result));
    EXPECT_TRUE(device->subscribedHosts().empty());
    EXPECT_FALSE(device->isConnected());
    EXPECT_EQ(system->hostByIDHash(own->deviceIDHash()), own) << "the system's host stays";
    EXPECT_TRUE(own->isRunning());

    const std::vector<std::string> expected = {
        "Adding host 'pc' (" + where() + ")...",
        "Added host 'pc' (" + where() + ").",
        "Adding host 'pc' (" + where() + ")...",
        "Updated subscriptions for host 'pc' (" + where() + ").",
        "Removing host 'pc' (" + where() + ").",
    };
    std::vector<std::string> events;
    for (const std::string& text : recorder.events()) {
        if (text.find("host") != std::string::npos)
            events.push_back(text);
    }
    EXPECT_EQ(events, expected);
}

TEST_F(Hosts, AHostThatCannotBeReachedIsNotKept)
{
    VRXDeviceNX* device = Play(R47_DEVICE, "0000000402");
    device->setApplicationSubscriber(&recorder);
    // A port of this computer on which nothing listens.
    const IPConfiguration ghost = Configuration("127.0.0.1", "ghost", htons(9));
    VRX_Return result;
    EXPECT_FALSE(device->AddHostToUpdateList(ghost, kNothing, &result));
    EXPECT_EQ(result.error, VRX_REFUSED);
    EXPECT_EQ(result.message, "Error connecting to host 'ghost' (127.0.0.1). Check firewall settings.");
    EXPECT_TRUE(device->subscribedHosts().empty());
    EXPECT_FALSE(device->isConnected());
    EXPECT_EQ(system->hostByIDHash(VRXRPCHost::deviceIDHashFromIPConfiguration(ghost)), nullptr);
    const std::vector<std::string> events = recorder.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "Adding new host 'ghost' (127.0.0.1:9)...");
    EXPECT_EQ(events.back(), result.message);
}

TEST_F(Hosts, TheFirstPostAfterASubscriptionCarriesEverything)
{
    ManualClock clock;
    TierServer* server = PlayRecordingTiers("0000000403");
    VRXDeviceNX* device = server->device();

    DataUpdateSubscription item{VRX_DataTypes(115), UpdateRates(50)};
    DeviceUpdateSubscription entry{DeviceID{R47_DEVICE, 0, 0}, 1, &item};
    VRX_Return result;
    ASSERT_TRUE(device->AddHostToUpdateList(ownConfiguration(), UpdateSubscriptionList{1, &entry}, &result));
    ASSERT_TRUE(WaitFor([&] { return server->tiers().size() == 1; }));
    ManualClock::AdvanceMs(50);
    ASSERT_TRUE(WaitFor([&] { return server->tiers().size() == 2; }));
    ASSERT_EQ(server->tiers(), (std::vector<int32_t>{1000, 50}));

    // Without the flag the first post after a rebuild repeats the last tier.
    ASSERT_TRUE(device->AddHostToUpdateList(ownConfiguration(), UpdateSubscriptionList{1, &entry}, &result));
    ASSERT_TRUE(WaitFor([&] { return server->tiers().size() == 3; }));
    EXPECT_EQ(server->tiers().back(), 1000);
    server->RebuildSubscriptions();
    ASSERT_TRUE(WaitFor([&] { return server->tiers().size() == 4; }));
    EXPECT_EQ(server->tiers().back(), 1000) << "the tier of the previous post";
    ManualClock::AdvanceMs(50);
    ASSERT_TRUE(WaitFor([&] { return server->tiers().size() == 5; }));
    EXPECT_EQ(server->tiers().back(), 50);
    server->RebuildSubscriptions();
    ASSERT_TRUE(WaitFor([&] { return server->tiers().size() == 6; }));
    EXPECT_EQ(server->tiers().back(), 50);
}

// The computer's own host is filed in the system before it serves (as a
// program builds it from its addresses); once the system has started it,
// its id carries the port it serves on, and a played device finds it by
// that id instead of making a host of its own that cannot be reached.
TEST_F(PlayedSystem, TheOwnHostFiledBeforeItServesIsTheSubscriber)
{
    auto* own = new VRXRPCHost("127.0.0.1", "pc", system.get());
    own->setCreationSource(VRX_CREATION_APPLICATION);
    own->setThisDevice(true);
    system->addHost(own);
    VRXDeviceNX* device = Play(R47_DEVICE, "0000000403");
    ASSERT_TRUE(system->StartSystem());
    ASSERT_NE(own->getRPCPort(), 0);
    EXPECT_EQ(system->hostByIDHash(own->deviceIDHash()), own);

    VRX_Return result;
    ASSERT_TRUE(device->AddHostToUpdateList(&result)) << result.message;
    EXPECT_EQ(device->subscribedHosts(), std::vector<VRXRPCHost*>{own});
    EXPECT_TRUE(system->StopSystem());
}
