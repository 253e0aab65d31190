// Hosts subscribing to a played device in process: the texts, the own host
// of this process left as it serves, removal by identity only, a host that
// cannot be reached, and the full post after a subscription, which carries
// every setting of each played model and of the boards behind it.
#include "SimTestSupport.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "boards/V43/V43.h"
#include "boards/X84/X84.h"
#include "hosts/VRXRPCHost.h"
#include "nx/K27/K27.h"
#include "nx/K88S/K88S.h"
#include "nx/Q77/Q77.h"
#include "nx/Q99/Q99.h"
#include "nx/R47/R47.h"
#include "nx/R58/R58.h"
#include "nx/T73/T73.h"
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

// The updates of the first post a recorder got: the lines after its first
// "status" up to the next.
std::vector<std::string> FirstPost(const Recorder& recorder)
{
    std::vector<std::string> first;
    int posts = 0;
    for (const std::string& line : recorder.lines()) {
        if (line == "status" && ++posts > 1)
            break;
        if (posts == 1 && line.compare(0, 7, "update ") == 0)
            first.push_back(line);
    }
    return first;
}

bool Carries(const std::vector<std::string>& post, const std::vector<VRX_DataTypes>& types)
{
    for (VRX_DataTypes type : types) {
        if (std::find(post.begin(), post.end(), "update " + std::to_string(type)) == post.end())
            return false;
    }
    return true;
}

// Each type subscribed on change.
std::vector<DataUpdateSubscription> OnChange(const std::vector<VRX_DataTypes>& types)
{
    std::vector<DataUpdateSubscription> items;
    for (VRX_DataTypes type : types)
        items.push_back(DataUpdateSubscription{type, UPDATE_ON_CHANGE});
    return items;
}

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
    // Everything: also what is posted only on change.
    ASSERT_EQ(server->tiers(), (std::vector<int32_t>{UPDATE_ON_CHANGE, 50}));

    // Without the flag the first post after a rebuild repeats the last tier;
    // the post that carried everything counts as a 1000 ms one.
    ASSERT_TRUE(device->AddHostToUpdateList(ownConfiguration(), UpdateSubscriptionList{1, &entry}, &result));
    ASSERT_TRUE(WaitFor([&] { return server->tiers().size() == 3; }));
    EXPECT_EQ(server->tiers().back(), UPDATE_ON_CHANGE);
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

// A played device's settings reach a new subscriber in its first post,
// also those posted only when they change, which may not change for a
// long time: for every played model, and for the boards played behind an
// R58.
TEST_F(Hosts, ANewSubscriberLearnsEverySettingInItsFirstPost)
{
    const struct {
        const char* name;
        std::function<VRXDeviceNX*(VRXSystem*)> make;
        std::vector<VRX_DataTypes> types;
    } cases[] = {
        {"K88S", [](VRXSystem* s) { return new K88S("127.0.0.1", "played", K88S_DEVICE, nullptr, s); },
         {VRX_K88S_VARIABLE_CONFIGURATION, VRX_K88S_OUTPUT, VRX_K88S_CALIBRATIONS, VRX_K88S_HARDWARE_CONFIGURATION}},
        {"K27", [](VRXSystem* s) { return new K27("127.0.0.1", "played", K27_DEVICE, nullptr, s); },
         {VRX_K27_VARIABLE_CONFIGURATION, VRX_K27_OUTPUT, VRX_K27_CALIBRATIONS, VRX_K27_HARDWARE_CONFIGURATION}},
        {"Q77", [](VRXSystem* s) { return new Q77("127.0.0.1", "played", Q77_DEVICE, nullptr, s); },
         {VRX_Q77_VARIABLE_CONFIGURATION, VRX_Q77_OUTPUT, VRX_Q77_CALIBRATIONS, VRX_Q77_HARDWARE_CONFIGURATION}},
        {"Q99", [](VRXSystem* s) { return new Q99("127.0.0.1", "played", Q99_DEVICE, nullptr, s); },
         {VRX_Q99_VARIABLE_CONFIGURATION, VRX_Q99_OUTPUT, VRX_Q99_CALIBRATIONS, VRX_Q99_HARDWARE_CONFIGURATION}},
        {"T73", [](VRXSystem* s) { return new T73("127.0.0.1", "played", T73_DEVICE, nullptr, s); },
         {VRX_T73_VARIABLE_CONFIGURATION, VRX_T73_ENCODER_CONFIGURATION, VRX_T73_CALIBRATIONS,
          VRX_T73_HARDWARE_CONFIGURATION}},
        {"R47", [](VRXSystem* s) { return new R47("127.0.0.1", "played", R47_DEVICE, nullptr, s); },
         {VRX_R47_HARDWARE_CONFIGURATION}},
        {"R58", [](VRXSystem* s) { return new R58("127.0.0.1", "played", R58_DEVICE, nullptr, s); },
         {VRX_R58_HARDWARE_CONFIGURATION}},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VRXDeviceNX* device = c.make(system.get());
        devices.push_back(device);
        device->setSerialNumber(("000000045" + std::to_string(serial++)).c_str());
        device->setThisDevice(true);
        Recorder heard;
        device->setApplicationSubscriber(&heard);
        ASSERT_TRUE(device->StartUp());

        std::vector<DataUpdateSubscription> items = OnChange(c.types);
        DeviceUpdateSubscription entry{DeviceID{device->deviceType(), 0, 0}, uint32_t(items.size()), items.data()};
        VRX_Return result;
        ASSERT_TRUE(device->AddHostToUpdateList(ownConfiguration(), UpdateSubscriptionList{1, &entry}, &result))
            << result.message;
        EXPECT_TRUE(WaitFor([&] { return Carries(FirstPost(heard), c.types); }));
        EXPECT_TRUE(Carries(FirstPost(heard), c.types)) << ::testing::PrintToString(heard.lines());

        ASSERT_TRUE(device->RemoveHostFromUpdateList(ownConfiguration(), &result));
        device->setApplicationSubscriber(nullptr);
        device->Shutdown();
    }
}

TEST_F(Hosts, TheBoardsPlayedBehindAnR58TellTheirSettingsInTheFirstPostToo)
{
    VRXDeviceNX* device = Play(R58_DEVICE, "0000000460");
    const char* text =
        "<system><loopcontrollers><loopcontroller type='R58' name='played'><loops><loop number='1' name='front'>"
        "<boards><board type='V43' name='io' address='3'/><board type='X84' name='relay' address='4'/></boards>"
        "</loop></loops></loopcontroller></loopcontrollers></system>";
    VRX_Return result;
    ASSERT_TRUE(device->ConfigureXML(text, CONFIGURE_XML_REBUILD_ANY_ADDRESS, &result)) << result.message;
    VRXHardware* io = device->GetBoard(1, 3);
    VRXHardware* relay = device->GetBoard(1, 4);
    ASSERT_TRUE(io && relay);
    Recorder ioHeard;
    Recorder relayHeard;
    io->setApplicationSubscriber(&ioHeard);
    relay->setApplicationSubscriber(&relayHeard);

    const std::vector<VRX_DataTypes> ioTypes = {V43::CONFIGURATION_DATA, V43::OUTPUT_DATA, V43::CALIBRATION_DATA};
    const std::vector<VRX_DataTypes> relayTypes = {X84::CONFIGURATION_DATA, X84::OUTPUT_DATA, X84::CALIBRATION_DATA};
    std::vector<DataUpdateSubscription> ioItems = OnChange(ioTypes);
    std::vector<DataUpdateSubscription> relayItems = OnChange(relayTypes);
    DeviceUpdateSubscription entries[] = {{DeviceID{V43_BOARD, 1, 3}, uint32_t(ioItems.size()), ioItems.data()},
                                          {DeviceID{X84_BOARD, 1, 4}, uint32_t(relayItems.size()), relayItems.data()}};
    ASSERT_TRUE(device->AddHostToUpdateList(ownConfiguration(), UpdateSubscriptionList{2, entries}, &result))
        << result.message;
    EXPECT_TRUE(WaitFor([&] { return Carries(FirstPost(ioHeard), ioTypes) && Carries(FirstPost(relayHeard), relayTypes); }));
    EXPECT_TRUE(Carries(FirstPost(ioHeard), ioTypes)) << ::testing::PrintToString(ioHeard.lines());
    EXPECT_TRUE(Carries(FirstPost(relayHeard), relayTypes)) << ::testing::PrintToString(relayHeard.lines());

    ASSERT_TRUE(device->RemoveHostFromUpdateList(ownConfiguration(), &result));
    io->setApplicationSubscriber(nullptr);
    relay->setApplicationSubscriber(nullptr);
}
