// Played devices posting to hosts that accept and never answer, so that
// every post waits out its time-out: a new configuration of the device
// while a post is in flight. It ran freed boards before; run it in the
// sanitizer build.
#include "SimTestSupport.h"

#include <arpa/inet.h>

#include <string>

#include "boards/V43/V43.h"
#include "boards/X84/X84.h"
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
