// Played devices posting to hosts that accept and never answer, so that
// every post waits out its time-out: a new configuration of the device
// while a post is in flight, and one host shared by several played devices
// until the last of them lets it go. Both ran freed objects before; run
// them in the sanitizer build.
#include "SimTestSupport.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "boards/V43/V43.h"
#include "boards/X84/X84.h"
#include "hosts/VRXRPCHost.h"
#include "rpc/R47Records.h"
#include "rpc/R58Records.h"

using namespace HwLink;
using namespace SimTest;

namespace {

class SilentHosts : public PlayedSystem {
};

// A played R58's system with a V43 at 3 and an X84 at 4 on loop 1; the
// loop's name makes each text a new one.
std::string boardsOnLoopOne(const std::string& loopName)
{
    return "<system><loopcontrollers><loopcontroller type='R58' name='played'><loops>"
           "<loop number='1' name='" +
           loopName +
           "'><boards><board type='V43' name='io' address='3'/><board type='X84' name='relay' address='4'/>"
           "</boards></loop></loops></loopcontroller></loopcontrollers></system>";
}

} // namespace

TEST_F(SilentHosts, ANewConfigurationWaitsForThePostInFlight)
{
    VRXDeviceNX* device = Play(R58_DEVICE, "0000000801");
    VRX_Return result;
    ASSERT_TRUE(device->ConfigureXML(boardsOnLoopOne("first").c_str(), CONFIGURE_XML_REBUILD_ANY_ADDRESS, &result))
        << result.message;
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);

    DataUpdateSubscription own[] = {{VRX_R58_HARDWARE_CONFIGURATION, UPDATE_ON_CHANGE},
                                    {VRX_R58_AUXILIARY_READBACKS, UpdateRates(10)}};
    DataUpdateSubscription io[] = {{V43::SAMPLE_DATA, UpdateRates(10)}, {V43::CONFIGURATION_DATA, UPDATE_ON_CHANGE}};
    DataUpdateSubscription relay[] = {{X84::SAMPLE_DATA, UpdateRates(10)}, {X84::OUTPUT_DATA, UPDATE_ON_CHANGE}};
    DeviceUpdateSubscription entries[] = {{DeviceID{R58_DEVICE, 0, 0}, 2, own},
                                          {DeviceID{V43_BOARD, 1, 3}, 2, io},
                                          {DeviceID{X84_BOARD, 1, 4}, 2, relay}};
    const UpdateSubscriptionList list{3, entries};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Subscribed again each round: a configuration lets go of the
        // boards' subscriptions.
        ASSERT_TRUE(device->AddHostToUpdateList(Configuration("127.0.0.1", "silent", silent.port()), list, &result))
            << result.message;
        VRXHardware* io = device->GetBoard(1, 3);
        ASSERT_NE(io, nullptr);
        const size_t before = silent.bytes();
        ASSERT_TRUE(WaitFor([&] { return silent.bytes() > before; }));
        // A post is out and waits for an answer that never comes.
        ASSERT_TRUE(device->ConfigureXML(boardsOnLoopOne("round" + std::to_string(round)).c_str(),
                                         CONFIGURE_XML_REBUILD_ANY_ADDRESS, &result))
            << result.message;
        EXPECT_EQ(result.error, VRX_SUCCESS) << result.message;
        EXPECT_NE(device->GetBoard(1, 3), nullptr) << "the boards are there again";
        EXPECT_NE(device->GetBoard(1, 4), nullptr);
    }
    device->RemoveHostFromUpdateList(Configuration("127.0.0.1", "silent", silent.port()), &result);
    device->Shutdown();
}

TEST_F(SilentHosts, AHostSharedByPlayedDevicesStaysUntilTheLastLetsItGo)
{
    SilentListener first;
    SilentListener second;
    ASSERT_TRUE(first.port() && second.port());
    std::vector<VRXDeviceNX*> played;
    for (const char* serial : {"0000000811", "0000000812", "0000000813"})
        played.push_back(Play(R47_DEVICE, serial));
    DataUpdateSubscription item{VRX_R47_HARDWARE_CONFIGURATION, UpdateRates(10)};
    DeviceUpdateSubscription entry{DeviceID{R47_DEVICE, 0, 0}, 1, &item};
    const UpdateSubscriptionList list{1, &entry};
    const IPConfiguration hosts[] = {Configuration("127.0.0.1", "first", first.port()),
                                     Configuration("127.0.0.1", "second", second.port())};
    VRX_Return result;
    for (VRXDeviceNX* device : played) {
        for (const IPConfiguration& host : hosts)
            ASSERT_TRUE(device->AddHostToUpdateList(host, list, &result)) << result.message;
    }
    // One host per address and port, shared by the three.
    ASSERT_EQ(played[0]->subscribedHosts().size(), 2u);
    EXPECT_EQ(played[1]->subscribedHosts(), played[0]->subscribedHosts());
    EXPECT_EQ(played[2]->subscribedHosts(), played[0]->subscribedHosts());

    // The first device lets both go; the others still post to them.
    for (const IPConfiguration& host : hosts)
        EXPECT_TRUE(played[0]->RemoveHostFromUpdateList(host, &result));
    EXPECT_TRUE(played[0]->subscribedHosts().empty());
    // Every post fails; after the last retries nobody posts any more.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (VRXDeviceNX* device : played) {
                if (!device->subscribedHosts().empty())
                    return false;
            }
            return true;
        },
        std::chrono::seconds(60)));
    for (VRXDeviceNX* device : played)
        EXPECT_FALSE(device->isConnected());
    // The host the system files for the address stays; the other is gone.
    VRXHost* filed = system->hostByIPAddress(Address("127.0.0.1"));
    ASSERT_NE(filed, nullptr);
    int known = 0;
    for (const IPConfiguration& host : hosts)
        known += system->hostByIDHash(VRXRPCHost::deviceIDHashFromIPConfiguration(host)) != nullptr;
    EXPECT_EQ(known, 1);
}
