// A played device over loopback with the test run's port mapper: where its
// program listens, which subscriptions it takes from a caller, a host that
// stops answering its posts, and hosts of several devices started at once.
#include "SimTestSupport.h"

#include <rpc/rpc.h>
#include <rpc/pmap_clnt.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "client/ProgramStubs.h"
#include "hosts/VRXRPCHost.h"
#include "nx/R47/R47.h"
#include "programs/HostProgram3.h"
#include "rpc/VRXRPCService.h"
#include "sim/VRXDeviceNX_Server.h"

using namespace HwLink;
using namespace SimTest;

namespace {

// Host program receiver with no VRXRPCHost behind it, so a test can drive its states itself:
// listening after Configure, serving after RunAsync, gone after Shutdown.
typedef VRX_RPC::Service_T<HOST_PROGRAM, HOST_VERSION, &host_service_program_3> BareHostService;

// The local addresses (network order) of the listening TCP sockets on that
// port, as the kernel lists them.
std::vector<uint32_t> listeners(uint16_t port)
{
    std::vector<uint32_t> found;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column headings and is thrown away.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        unsigned address = 0, localPort = 0;
        // The kernel prints the network-order address as a plain hexadecimal word, so the parsed
        // value compares directly with htonl(INADDR_LOOPBACK). The port is printed in host order,
        // so callers must pass it that way. State 0A is a listening socket.
        if (std::sscanf(local.c_str(), "%X:%X", &address, &localPort) == 2 && localPort == port && state == "0A")
            found.push_back(uint32_t(address));
    }
    return found;
}

// Asks the port mapper on loopback where the device program is registered. The port comes back in
// host order, as listeners() wants it, and is 0 when there is no registration or the mapper does
// not answer.
uint16_t devicePort()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&address, DEVICE_PROGRAM, DEVICE_VERSION, IPPROTO_TCP);
}

class Loopback : public PlayedSystem {
protected:
    // The remote object goes first, while the played device it is connected to still exists. Tests
    // that never call Connect delete a null pointer, which does nothing.
    void TearDown() override
    {
        delete remote;
        PlayedSystem::TearDown();
    }
    // A real-role object of the played device, as another process holds it.
    VRXDeviceNX* Connect(const char* serial)
    {
        // Call this once per test, because TearDown deletes just the one object held in remote.
        // The checks below are EXPECT and not ASSERT because ASSERT cannot be used in a function
        // that returns a value.
        remote = new R47("127.0.0.1", "remote");
        remote->setSerialNumber(serial);
        remote->setRPCTimeout(std::chrono::seconds(3));
        EXPECT_TRUE(remote->StartUp());
        EXPECT_TRUE(remote->isConnected());
        return remote;
    }
    VRXDeviceNX* remote = nullptr;
};

} // namespace

TEST_F(Loopback, TheDeviceProgramListensOnLoopbackOnly)
{
    Play(R47_DEVICE, "0000000701");
    const uint16_t port = devicePort();
    ASSERT_NE(port, 0);
    // The whole list is compared, so a second listener on the port fails the test, and so does a
    // single one bound to every interface, whose address would read as 0.
    EXPECT_EQ(listeners(port), std::vector<uint32_t>{htonl(INADDR_LOOPBACK)});
    Connect("0000000701");
    VRX_Return result;
    EXPECT_TRUE(remote->Initiate(&result)) << "and answers there";
    EXPECT_EQ(result.error, VRX_SUCCESS);
}

TEST_F(Loopback, ASubscriptionForAnotherAddressIsRefused)
{
    VRXDeviceNX* played = Play(R47_DEVICE, "0000000702");
    Connect("0000000702");
    VRX_Return result;
    // Refused before the device side ever tries to reach it.
    remote->AddHostToUpdateList(Configuration("192.0.2.8", "elsewhere"), UpdateSubscriptionList{0, nullptr}, &result);
    // The refusal is judged by the code and text that come back over RPC.
    EXPECT_EQ(result.error, VRX_REFUSED);
    EXPECT_EQ(result.message, "Command from unknown host.");
    EXPECT_TRUE(played->subscribedHosts().empty());
}

TEST_F(Loopback, AHostThatStopsAnsweringIsDroppedAfterSixteenFailedPosts)
{
    VRXDeviceNX* device = Play(R47_DEVICE, "0000000703");
    device->setApplicationSubscriber(&recorder);
    // The port goes straight into the subscription below, so the receiver needs no entry in the
    // port mapper. ServerPortTCP gives it in network order, which is why the expected text
    // converts it with ntohs.
    BareHostService receiver;
    receiver.SetPortmapRequired(false);
    ASSERT_TRUE(receiver.Configure() && receiver.RunAsync());
    const uint16_t port = receiver.ServerPortTCP();

    DataUpdateSubscription item{VRX_DataTypes(115), UpdateRates(10)};
    DeviceUpdateSubscription entry{DeviceID{R47_DEVICE, 0, 0}, 1, &item};
    VRX_Return result;
    ASSERT_TRUE(device->AddHostToUpdateList(Configuration("127.0.0.1", "listener", port),
                                            UpdateSubscriptionList{1, &entry}, &result))
        << result.message;
    ASSERT_EQ(device->subscribedHosts().size(), 1u);
    const std::string removal = "Removing host 'listener' (127.0.0.1:" + std::to_string(ntohs(port)) + ").";
    // At one post every 10 ms this is time for about twenty posts, more than the sixteen failures
    // that drop a host, so posts wrongly counted as failed would show here.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(device->subscribedHosts().size(), 1u) << "kept while the posts arrive";

    // From here on nothing listens on the port and the posts begin to fail.
    receiver.Stop();
    receiver.Shutdown();
    ASSERT_TRUE(WaitFor([&] { return device->subscribedHosts().empty(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(device->isConnected());
    EXPECT_TRUE(recorder.WaitForLine("event " + removal));
    // The cast relies on the device being a played one, whose implementation is a
    // VRXDeviceNX_Server.
    EXPECT_EQ(static_cast<VRXDeviceNX_Server*>(device->implementation())->postPeriod(), 0) << "nobody to post to";
}

// Eight played devices, each of its own, subscribe at once to a host
// service too busy to take their connections yet: the connections wait in
// its queue and every host starts.
TEST_F(Loopback, EightDevicesSubscribingAtOnceAllStartTheirHosts)
{
    BareHostService receiver;
    receiver.SetPortmapRequired(false);
    ASSERT_TRUE(receiver.Configure()) << "listening, not serving yet";
    const IPConfiguration host = Configuration("127.0.0.1", "busy", receiver.ServerPortTCP());

    std::vector<VRXDeviceNX*> played;
    for (int i = 0; i < 8; ++i) {
        auto* device = new R47("127.0.0.1", "played", R47_DEVICE, nullptr, nullptr);
        device->setSerialNumber(("000000072" + std::to_string(i)).c_str());
        device->setThisDevice(true);
        // Listed before StartUp, so the fixture has the device even when the assertion below
        // leaves the test early.
        devices.push_back(device);
        ASSERT_TRUE(device->StartUp());
        played.push_back(device);
    }
    DataUpdateSubscription item{VRX_DataTypes(115), UpdateRates(1000)};
    DeviceUpdateSubscription entry{DeviceID{R47_DEVICE, 0, 0}, 1, &item};
    const UpdateSubscriptionList list{1, &entry};
    std::vector<VRX_Return> results(played.size());
    // One int per thread and not vector<bool>, which packs its elements into shared words and
    // would make the writes from different threads a data race.
    std::vector<int> added(played.size(), 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < played.size(); ++i) {
        // The index is captured by value because the loop changes it. The rest is captured by
        // reference and outlives the threads, which are joined below. Each one spins on go until
        // all are created, so that the calls overlap.
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            added[i] = played[i]->AddHostToUpdateList(host, list, &results[i]);
        });
    }
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(added[i]) << results[i].message;
        EXPECT_EQ(played[i]->subscribedHosts().size(), 1u);
    }

    // Serving begins after all eight calls have returned, which shows that none of them depended
    // on an answer from the program.
    ASSERT_TRUE(receiver.RunAsync());
    VRX_Return result;
    for (VRXDeviceNX* device : played)
        device->RemoveHostFromUpdateList(host, &result);
    receiver.Stop();
    receiver.Shutdown();
}

// What a damaged image gets back does not depend on which side finds the
// damage: the real-role object refuses it before sending, with the code and
// text the played device answers when the image reaches it.
TEST_F(Loopback, DamagedImagesGetOneAnswerOnEitherSide)
{
    VRXDeviceNX* played = Play(R47_DEVICE, "0000000704");
    played->setApplicationSubscriber(&recorder);
    Connect("0000000704");
    // The cases mark the borders of the checks: 31 bytes still count as empty, byte 4 is covered
    // by the header checksum and byte 40 by the data checksum, while an appended byte is caught as
    // a wrong length.
    const struct {
        const char* name;
        std::function<void(std::vector<char>&)> damage;
        VRX_Error code;
        const char* text;
    } cases[] = {
        {"empty", [](std::vector<char>& i) { i.clear(); }, VRX_LENGTH_ERROR, "Empty firmware update received."},
        {"31 bytes", [](std::vector<char>& i) { i.resize(31); }, VRX_LENGTH_ERROR, "Empty firmware update received."},
        {"header changed", [](std::vector<char>& i) { i[4] ^= 1; }, VRX_IMAGE_CHECKSUM,
         "Invalid firmware update header checksum."},
        {"one byte more", [](std::vector<char>& i) { i.push_back(0); }, VRX_LENGTH_ERROR,
         "Invalid firmware update length."},
        {"data changed", [](std::vector<char>& i) { i[40] ^= 1; }, VRX_IMAGE_CHECKSUM,
         "Invalid firmware update data checksum."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> image = Image(64);
        c.damage(image);
        // The update borrows the vector's memory, so image must outlive both uploads. An empty
        // image is passed as length 0 with a null pointer.
        const FirmwareUpdate update{uint32_t(image.size()), image.empty() ? nullptr : image.data()};
        recorder.clear();
        VRX_Return sent;
        // The recorder listens to the played device, so an empty event list after this call proves
        // that the remote object refused the image by itself. The same image then goes directly to
        // the played object, which must report one event.
        EXPECT_FALSE(remote->UploadOSFirmware(update, &sent));
        EXPECT_TRUE(recorder.events().empty()) << "nothing reached the device";
        VRX_Return received;
        EXPECT_FALSE(played->UploadOSFirmware(update, &received));
        EXPECT_EQ(recorder.events(), std::vector<std::string>{c.text});
        EXPECT_EQ(sent.error, c.code);
        EXPECT_EQ(sent.message, c.text);
        EXPECT_EQ(received.error, sent.error);
        EXPECT_EQ(received.message, sent.message);
    }
}
