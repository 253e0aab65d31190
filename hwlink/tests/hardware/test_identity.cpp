/*
 * Checks what a hardware object does without message traffic: its name, type and status bits, its
 * sub-device slots, the critical lock, and the callbacks for results and events. No object is
 * started here, so the calls run on the test's own thread, apart from the race for the lock.
 * CountedHardware shows who deletes a sub-device, and RecordEvent collects event texts in
 * g_events, which the event test clears first.
 */
#include "HardwareTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace HwLink;
using namespace HardwareTest;

namespace {

// Counts its own destruction, to see who deletes a sub-device.
class CountedHardware : public EchoHardware {
public:
    // The counter belongs to the test and has to outlive the object, whose destructor increments
    // it.
    CountedHardware(const char* name, int* deaths) : EchoHardware(name), _deaths(deaths) {}
    ~CountedHardware() override { ++*_deaths; }

private:
    int* _deaths;
};

// Global because RecordEvent is a plain function with no context argument through which a list
// could be passed.
std::vector<std::string> g_events;

void RecordEvent(const char* text)
{
    g_events.emplace_back(text);
}

} // namespace

TEST(HardwareIdentity, NameTypeAndStatus)
{
    const std::string sixty(60, 'n');
    EchoHardware parent("parent", R22_LOOP_CONTROLLER);
    EchoHardware hardware(sixty.c_str(), Q77_DEVICE);
    // A name is cut to 49 characters, so the last 11 of the 60 are lost.
    EXPECT_EQ(std::string(hardware.deviceName()), sixty.substr(0, 49));
    EXPECT_STREQ(hardware.deviceTypeString(), VRXDeviceTypeString(Q77_DEVICE));
    // This type gives a single blank rather than a null pointer or an empty string.
    EXPECT_STREQ(VRXHardware::deviceTypeString(RPC_HOST), " ");
    EXPECT_EQ(VRXHardware::deviceTypeFromString(VRXDeviceTypeString(K27_DEVICE)), K27_DEVICE);
    EXPECT_EQ(VRXHardware::deviceTypeFromString("no such type"), VRX_DEVICE_NONE);
    EXPECT_STREQ(hardware.deviceDescription(), "VRX Hardware");
    EXPECT_TRUE(hardware.isEnabled());
    EXPECT_FALSE(hardware.isRunning());
    EXPECT_EQ(hardware.creationSource(), VRX_CREATION_LIBRARY);

    hardware.setConnected(true);
    hardware.setDeviceError(true);
    // The connected and error flags together make 0x05, and clearing one below has to leave the
    // other set.
    EXPECT_EQ(hardware.status(), 0x05u);
    hardware.setConnected(false);
    EXPECT_FALSE(hardware.isConnected());
    EXPECT_TRUE(hardware.deviceError());
    DeviceStatus block{};
    block.status = 0x1236;
    EXPECT_TRUE(hardware.ProcessStatus(block));
    // Only the low byte of the block's status is taken over: 0x1236 becomes 0x36.
    EXPECT_EQ(hardware.status(), 0x36u);
    EXPECT_TRUE(hardware.isBusy());
}

TEST(HardwareIdentity, SubDeviceSlots)
{
    int deaths = 0;
    EchoHardware owner("owner", R22_LOOP_CONTROLLER, 3);
    auto* mine = new CountedHardware("mine", &deaths);
    auto* systems = new CountedHardware("systems", &deaths);
    systems->setCreationSource(VRX_CREATION_APPLICATION);
    auto* last = new CountedHardware("last", &deaths);

    // Three slots allow the indexes 0 to 2. A refused add leaves the object with the caller, which
    // is why mine can be added again on the next line.
    EXPECT_FALSE(owner.AddSubDevice(mine, 3)) << "index equal to the slot count";
    EXPECT_TRUE(owner.AddSubDevice(mine, 0));
    EXPECT_FALSE(owner.AddSubDevice(systems, 0)) << "slot taken";
    // The u suffix matches the index overload exactly; a plain 0 would convert equally well to a
    // null name pointer.
    EXPECT_EQ(owner.GetSubDevice(0u), mine);
    EXPECT_TRUE(owner.AddSubDevice(systems, 1));
    EXPECT_TRUE(owner.AddSubDevice(last, 2));
    EXPECT_EQ(owner.GetSubDevice("x"), nullptr);
    EXPECT_EQ(owner.GetSubDevice("last"), last);
    EXPECT_EQ(owner.GetSubDevice(7u), nullptr);

    EXPECT_TRUE(owner.RemoveSubDevice(mine));
    EXPECT_EQ(deaths, 1) << "library-created sub-devices are deleted";
    EXPECT_TRUE(owner.RemoveSubDevice(systems));
    EXPECT_EQ(deaths, 1) << "a system's object only leaves its slot";
    // Its slot was already emptied, so a second removal finds nothing and returns false.
    EXPECT_FALSE(owner.RemoveSubDevice(systems));
    EXPECT_EQ(owner.GetPresentSubDevices(), std::vector<VRXHardware*>{last});

    EchoHardware extra("extra");
    // Without an index the object gets a new slot at the end. Slots 0 and 1 are free by now, yet
    // the list grows from 3 to 4.
    EXPECT_TRUE(owner.AddSubDevice(&extra));
    // This has to come before ClearSubDevices. Objects count as library-created by default, and
    // clearing deletes those, which would be fatal for one that lives on the stack.
    extra.setCreationSource(VRX_CREATION_APPLICATION);
    extra.setParent(&owner);
    EXPECT_EQ(owner.GetSubDevices()->size(), 4u);
    owner.ClearSubDevices();
    // Clearing deletes last, the second death, while extra only loses its slot and its parent.
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(extra.parent(), nullptr);
    EXPECT_TRUE(owner.GetPresentSubDevices().empty());
    // Removal left this object alive and in the test's hands, so the test has to free it.
    delete systems;
}

TEST(HardwareIdentity, CriticalLockHasOneWinner)
{
    EchoHardware hardware;
    EXPECT_TRUE(hardware.AcquireCriticalLock());
    // The lock is not re-entrant: a second attempt fails even on the thread that holds it.
    EXPECT_FALSE(hardware.AcquireCriticalLock());
    hardware.ReleaseCriticalLock();
    EXPECT_FALSE(hardware.GetCriticalLock());

    for (int round = 0; round < 20; ++round) {
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                // The threads spin until all four have been created, so that their attempts fall
                // close together.
                while (!go.load())
                    std::this_thread::yield();
                if (hardware.AcquireCriticalLock())
                    winners.fetch_add(1);
            });
        go.store(true);
        for (auto& thread : threads)
            thread.join();
        ASSERT_EQ(winners.load(), 1);
        // The main thread releases what another thread acquired, so the lock is not bound to its
        // holder. If the release failed, the next round would have no winner.
        hardware.ReleaseCriticalLock();
    }
}

TEST(HardwareIdentity, ExecuteCallbackNamesThisObject)
{
    // Static, so that the lambda can reach it without a capture and still convert to a plain
    // function pointer.
    static VRX_Return seen;
    EchoHardware hardware;
    hardware.ExecuteCallback([](VRX_Return result) { seen = result; }, VRX_Return(19));
    EXPECT_EQ(seen.error, 19);
    EXPECT_EQ(seen.source, &hardware);
    hardware.ExecuteCallback(nullptr, VRX_Return(0));
}

TEST(HardwareEvents, CallbackReceivesDateStampedTexts)
{
    g_events.clear();
    // An event without a callback is discarded rather than stored. The later count of two also
    // shows that it is not delivered afterwards.
    VRXHardware::FlagEvent("dropped without a callback");
    EXPECT_TRUE(g_events.empty());

    VRXHardware::SetEventCallback(&RecordEvent);
    VRXHardware::FlagEvent("board 3 lost");
    const std::string longText(600, 'x');
    VRXHardware::FlagEvent(longText.c_str());
    // The callback is static state of the class, so it is removed to keep later tests from
    // recording here.
    VRXHardware::SetEventCallback(nullptr);

    ASSERT_EQ(g_events.size(), 2u);
    const std::regex stamped(R"(^\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}:\d{2}:\d{3} board 3 lost$)");
    EXPECT_TRUE(std::regex_match(g_events[0], stamped)) << g_events[0];
    // The limit includes the stamp and the terminating null. The stamp and its blank take 24
    // characters, so 475 of the 600 x's remain.
    EXPECT_EQ(g_events[1].size(), 499u) << "cut to the 500-byte buffer";
}
