// Boards on a loop of a played R58 left to its worker: the samples the
// worker has the simulators make are posted to this process's own host,
// which hands them back to the board objects, whose subscribers get the
// typed records.
#include "tests/simboards/SimBoardRig.h"

#include "boards/V43/V43.h"
#include "boards/X84/X84.h"
#include "hosts/VRXRPCHost.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace SimBoardTest;

namespace {

// Lets the device's own worker produce the samples, where the other tests call Generate. Samples
// go from the simulators through the worker to an RPC host in this same process, then to the board
// objects and their subscribers. The set-up runs in order: host, device, loop, boards in their
// slots, subscribers, StartUp, and last the update list that starts the posting.
TEST(PlayedBoards, SamplesOfTheWorkerReachTheSubscribersTyped)
{
    // The RPC host needs the port mapper, so a machine without one skips the test instead of
    // failing it.
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    VRXSystem system;
    auto* own = new VRXRPCHost("127.0.0.1", "pc", &system);
    own->setCreationSource(VRX_CREATION_APPLICATION);
    own->setThisDevice(true);
    ASSERT_TRUE(own->StartUp());
    system.addHost(own);

    IOHeard<V43> v43Heard;
    X84Heard x84Heard;
    auto* device = new R58("127.0.0.1", "played", R58_DEVICE, nullptr, &system);
    device->setSerialNumber("0000005802");
    device->setThisDevice(true);
    auto* loop = new VRXLoop9Bit("loop_2", 2, device);
    ASSERT_TRUE(device->AddSubDevice(loop, 1));
    auto* v43 = dynamic_cast<V43*>(VRXBoard::CreateBoardFromXML(
        XMLNode::parseString("<board type='V43' name='io' address='3'/>", "board"), loop));
    auto* x84 = dynamic_cast<X84*>(VRXBoard::CreateBoardFromXML(
        XMLNode::parseString("<board type='X84' name='relay' address='4'/>", "board"), loop));
    // The casts give null if the factory returned nothing or another board type; both pointers are
    // used from here on.
    ASSERT_TRUE(v43 && x84);
    loop->PlaceInSlot(v43, 3);
    loop->PlaceInSlot(x84, 4);
    v43->setApplicationSubscriber(&v43Heard);
    x84->setApplicationSubscriber(&x84Heard);
    ASSERT_TRUE(device->StartUp());

    VRX_Return result;
    EXPECT_TRUE(v43->SetInputPolarity(0, 1, &result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    // The V43 is started explicitly; the X84 must deliver its samples without an Initiate.
    EXPECT_TRUE(v43->Initiate(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);

    DataUpdateSubscription v43Items[] = {{V43::SAMPLE_DATA, UpdateRates(10)}};
    DataUpdateSubscription x84Items[] = {{X84::SAMPLE_DATA, UpdateRates(10)}};
    // Loop 2 with slots 3 and 4 must match the loop and the PlaceInSlot calls above; the 1 is the
    // length of each item array.
    DeviceUpdateSubscription entries[] = {{DeviceID{V43_BOARD, 2, 3}, 1, v43Items},
                                          {DeviceID{X84_BOARD, 2, 4}, 1, x84Items}};
    const UpdateSubscriptionList list{2, entries};
    IPConfiguration configuration{};
    configuration.mode = IP_STATIC_IPV4;
    configuration.ip = htonl(INADDR_LOOPBACK);
    configuration.netmask = htonl(0xFFFFFF00);
    configuration.portAndTimeout = own->getRPCPort();
    // The structure was zeroed, so copying at most size - 1 characters leaves a terminating zero.
    std::strncpy(configuration.name, "pc", sizeof configuration.name - 1);
    ASSERT_TRUE(device->AddHostToUpdateList(configuration, list, &result));

    // Samples arrive in the background, so the test waits for five from each board before reading
    // the last.
    EXPECT_TRUE(BoardTest::WaitFor([&] { return v43Heard.Count("data") >= 5 && x84Heard.Count("data") >= 5; }));
    const std::vector<uint8_t> sample = v43Heard.Last("data");
    ASSERT_EQ(sample.size(), sizeof(V43::VRX_DataV43));
    EXPECT_EQ(sample[16], 3) << "the running state";
    EXPECT_EQ(sample[18], 0x02) << "input 0 inverted";
    const std::vector<uint8_t> relays = x84Heard.Last("data");
    ASSERT_EQ(relays.size(), sizeof(X84::VRX_DataX84));
    EXPECT_EQ(U32At(relays, 20), 0x654321u);
    EXPECT_EQ(U32At(relays, 24), 0x9ABCDEu);

    device->RemoveHostFromUpdateList(configuration, &result);
    // Detached before the subscribers, which are locals of this test, go out of scope.
    v43->setApplicationSubscriber(nullptr);
    x84->setApplicationSubscriber(nullptr);
    device->Shutdown();
    delete device;
}

} // namespace
