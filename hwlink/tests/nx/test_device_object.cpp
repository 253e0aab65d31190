// The device object on its own: unsolicited loop data, diagnostics, events,
// the data it supplies for posts, and the subscriptions a page asks for.
#include "NXTestSupport.h"

#include <cstring>

#include "hardware/VRXLoopInMessage9Bit.h"
#include "platform/NetAdapters.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// An unsolicited frame of the given data type, as a loop hands it over.
VRXLoopInMessage9Bit* unsolicited(unsigned type, const std::vector<uint8_t>& data)
{
    // Allocated anew for each frame, because the message is handed over to DoProcessInMessage and
    // the tests do not touch it again.
    VRXLoopInMessage9Bit* message =
        new VRXLoopInMessage9Bit(0, 0, true, false, false, false, data.data(), uint32_t(data.size()));
    // The constructor takes no data type, and the type decides how the device reads the bytes: 11
    // for the version record, 12 for the identity record.
    message->SetDataType(type);
    return message;
}

} // namespace

TEST(DeviceObject, AfterConstruction)
{
    TestNX device("127.0.0.1", "fresh");
    EXPECT_EQ(device.deviceIDHash(), 0u);
    // Ten zeros stand for a number that was not set, which goes with the id hash of 0 above.
    EXPECT_STREQ(device.serialNumber(), "0000000000");
    EXPECT_STREQ(device.baseboardSerialNumber(), "0000000000");
    EXPECT_EQ(device.state(), CONTROLLER_STOPPED);
    EXPECT_EQ(device.rpcTimeout(), std::chrono::milliseconds(5000));
    const IPConfiguration configuration = device.getIPConfiguration();
    EXPECT_EQ(configuration.mode, IP_STATIC_IPV4);
    EXPECT_EQ(Platform::DottedAddress(configuration.netmask), "255.255.255.0");
    EXPECT_STREQ(configuration.name, "fresh");
    EXPECT_TRUE(device.ipConfigurationChanged());
    EXPECT_EQ(device.implementationKind(), VRX_DEVICENX_IMPL_NONE);
    EXPECT_EQ(device.numberOfLoops(), 10u);
    // Loop 0 means the device itself, and so does any board address tried on it, here 5. On a real
    // loop without boards the lookup gives null.
    EXPECT_EQ(device.GetLoop(0), &device);
    EXPECT_EQ(device.GetBoard(0, 5), &device);
    EXPECT_EQ(device.GetBoard(1, 5), nullptr);
    EXPECT_EQ(device.VerifyVersion(), 2);
    VRX_Return result;
    // The base behaviour for operations a model does not offer: a refusal with VRX_NOT_SUPPORTED,
    // the same in both call forms.
    EXPECT_FALSE(device.ClearNVRAM(&result));
    EXPECT_EQ(result.error, VRX_NOT_SUPPORTED);
    EXPECT_EQ(device.SaveConfiguration(), VRX_NOT_SUPPORTED);

    TestNX unparsable("not-an-address", "bad");
    // An address that cannot be parsed does not stop the construction; the device just has the
    // address 0.
    EXPECT_EQ(unparsable.IPAddress(), 0u);
}

TEST(DeviceObject, UnsolicitedVersionAndIdentityRecords)
{
    TestNX device("127.0.0.1", "loop-device");
    // Each byte holds its index plus 1, so every expected value below names the byte it was read
    // from.
    std::vector<uint8_t> version(11, 0);
    for (int i = 0; i < 11; ++i)
        version[size_t(i)] = uint8_t(i + 1);
    device.DoProcessInMessage(unsolicited(11, version));
    // Bytes 6, 5 and 10 of the record hold 7, 6 and 11, which gives 0x07060B. The RTP version
    // comes from bytes 3, 2 and 4, and the hardware version from byte 7.
    EXPECT_EQ(device.FPGAVersion().word1, 7u << 16 | 6u << 8 | 11u);
    EXPECT_EQ(device.RTPVersion().word1, 4u << 16 | 3u << 8 | 5u);
    EXPECT_EQ(device.HardwareVersion(), 8u);

    // The identity record has 67 bytes: the serial number in the first 10, and the IP
    // configuration in the 50 bytes from offset 17. The bytes between are left at 0.
    std::vector<uint8_t> identity(67, 0);
    std::memcpy(identity.data(), "0000070000", 10);
    IPConfiguration reported = Configuration("127.0.0.7", "reported-name-longer-than-26-characters");
    // Copies only the first 50 bytes of the structure. They end 26 characters into the name, so
    // the rest of the longer name is lost on the way.
    std::memcpy(identity.data() + 17, &reported, 50);
    device.DoProcessInMessage(unsolicited(12, identity));
    EXPECT_STREQ(device.serialNumber(), "0000070000");
    EXPECT_EQ(device.deviceIDHash(), 70000u);
    EXPECT_EQ(Platform::DottedAddress(device.IPAddress()), "127.0.0.7");
    EXPECT_EQ(std::string(device.getIPConfiguration().name), "reported-name-longer-than-") << "26 characters";
    const uint8_t* mac = device.MACAddress();
    // The last two MAC bytes follow from the id hash: 70000 is 0x11170, so this byte is 0x50 + 1 =
    // 0x51 and the next one is 0x70.
    EXPECT_EQ(mac[4], 0x50 + ((70000 >> 8) & 0x0F));
    EXPECT_EQ(mac[5], 70000 & 0xFF);

    // Another length is a corrupt record: nothing changes.
    device.DoProcessInMessage(unsolicited(11, std::vector<uint8_t>(10, 0xFF)));
    // That record was 10 bytes long, not 11, and its 0xFF bytes would have shown up here as 255.
    EXPECT_EQ(device.HardwareVersion(), 8u);
    device.DoProcessInMessage(unsolicited(12, std::vector<uint8_t>(66, '9')));
    // With 66 bytes in place of 67 the record is dropped whole; otherwise the serial number would
    // now be all nines.
    EXPECT_STREQ(device.serialNumber(), "0000070000");
}

TEST(DeviceObject, SerialNumbersAndTheirIdHash)
{
    // The device is created in a system so that it can be looked up by its id hash below.
    VRXSystem system;
    TestNX device("127.0.0.1", "numbered", R58_DEVICE, 10, nullptr, &system);
    struct Case {
        const char* text;
        const char* stored;
        // The stored text read as a number. "12a4" is stored as "1204" because a character that is
        // not a digit becomes 0, and a text of 13 characters is cut to its first ten before it is
        // read.
        uint32_t idHash;
    } const cases[] = {
        {"12a4", "1204", 1204},
        {"4294967295", "4294967295", 4294967295u},
        // Beyond 32 bits: refused, the id hash keeps its value.
        {"4294967296", "0000000000", 4294967295u},
        {"0012345678901", "0012345678", 12345678},
    };
    // The order of the cases matters, since one device goes through them all: the refused
    // 4294967296 must leave the hash that the case before it set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        device.setSerialNumber(c.text);
        EXPECT_STREQ(device.serialNumber(), c.stored);
        EXPECT_EQ(device.deviceIDHash(), c.idHash);
        // The lookup is made under the system's lock. The check inside does not leave the test
        // when it fails, so the lock is released either way.
        VRXSystem::GetLock();
        // The device has to be found under the new hash after each change, not just under the
        // first one.
        EXPECT_EQ(VRXSystem::GetHardware(c.idHash), &device);
        VRXSystem::ReleaseLock();
    }
}

TEST(DeviceObject, EventsGoToTheSubscriberElseIntoTheRing)
{
    TestNX device("127.0.0.1", "eventful");
    device.LogEvent(DEVICE_EVENT_ERROR, "");
    // An empty text is replaced by a visible one, and the error is remembered apart from the ring.
    EXPECT_STREQ(device.lastError(), "<blank>");
    EXPECT_TRUE(device.deviceError());
    // With the blank error before them these make 56 events for a ring of 50, so the blank one and
    // events 0 to 4 drop out and "event 5" becomes the oldest.
    for (int i = 0; i < 55; ++i)
        device.LogEvent(DEVICE_EVENT_INFORMATION, ("event " + std::to_string(i)).c_str());
    // The ring keeps the newest 50; each one leaves it once.
    std::vector<std::string> texts;
    DeviceData entry{};
    entry.type = VRX_DEVICE_EVENT;
    unsigned size = 0;
    VRX_Error code = VRX_MORE_DATA;
    // VRX_MORE_DATA comes with an event while others still wait, and VRX_SUCCESS comes with the
    // last one, so the final round still has an event to store. Any other code ends the test and
    // cannot loop for ever.
    while (code == VRX_MORE_DATA) {
        code = device.dataByType(&entry, &size);
        ASSERT_TRUE(code == VRX_MORE_DATA || code == VRX_SUCCESS);
        EXPECT_EQ(size, sizeof(DeviceEvent));
        texts.push_back(entry.deviceEvent->text);
    }
    ASSERT_EQ(texts.size(), 50u);
    EXPECT_EQ(texts.front(), "event 5");
    EXPECT_EQ(texts.back(), "event 54");
    EXPECT_EQ(device.dataByType(&entry, &size), VRX_NO_DATA);
    // A failed post puts the last one back.
    EXPECT_EQ(device.returnDataByType(&entry), VRX_SUCCESS);
    // VRX_SUCCESS and not VRX_MORE_DATA, because the returned event is the only one in the ring.
    EXPECT_EQ(device.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_STREQ(entry.deviceEvent->text, "event 54");

    RecordingSubscriber subscriber;
    device.setApplicationSubscriber(&subscriber);
    device.LogEvent(DEVICE_EVENT_ERROR, std::string(100, 'x').c_str());
    ASSERT_EQ(subscriber.events().size(), 1u);
    // The text is cut: of 100 characters the subscriber gets 79.
    EXPECT_EQ(subscriber.events()[0], std::string(79, 'x'));
    EXPECT_EQ(device.dataByType(&entry, &size), VRX_NO_DATA) << "a subscriber takes events instead of the ring";
    device.setApplicationSubscriber(nullptr);
}

TEST(DeviceObject, DataSuppliedForPosts)
{
    TestNX device("127.0.0.1", "supplier");
    struct Case {
        VRX_DataTypes type;
        VRX_Error supplied;
        // VRX_SUCCESS with a size of 0 is possible: the type is known, but there is nothing to
        // send for it.
        unsigned size;
        // Giving back an event succeeds even when none was supplied; only the unknown type 113 is
        // turned down in both directions.
        VRX_Error returned;
    } const cases[] = {
        {VRX_IP_CONFIGURATION, VRX_SUCCESS, 76, VRX_SUCCESS},
        {VRX_TWO_WORDS, VRX_SUCCESS, 0, VRX_SUCCESS},
        {VRX_REGISTER_CONTENTS, VRX_SUCCESS, 0, VRX_SUCCESS},
        {VRX_RT_MAP, VRX_SUCCESS, 8, VRX_SUCCESS},
        {VRX_DEVICE_DIAGNOSTICS, VRX_SUCCESS, 32, VRX_SUCCESS},
        {VRX_DEVICE_EVENT, VRX_NO_DATA, 0, VRX_SUCCESS},
        {VRX_DataTypes(113), VRX_NO_DATA, 0, VRX_NO_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        DeviceData entry{};
        // The type is the input that selects the data; the device fills in the rest of the entry.
        entry.type = c.type;
        unsigned size = 0;
        EXPECT_EQ(device.dataByType(&entry, &size), c.supplied);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(device.returnDataByType(&entry), c.returned);
    }
    // Changed flags are read once; events always count as changed.
    EXPECT_TRUE(device.dataTypeChanged(VRX_IP_CONFIGURATION));
    EXPECT_FALSE(device.dataTypeChanged(VRX_IP_CONFIGURATION));
    EXPECT_TRUE(device.dataTypeChanged(VRX_DEVICE_EVENT));
    EXPECT_FALSE(device.dataTypeChanged(VRX_TWO_WORDS));

    // Diagnostics: a change other than the device's own retry count is news.
    device.dataTypeChanged(VRX_DEVICE_DIAGNOSTICS);
    // The call just above used up the initial flag, so a change reported from here on comes from
    // the records processed below.
    VRX_DeviceDiagnostics diagnostics{};
    diagnostics.rpcRetries = 9;
    device.ProcessDeviceDiagnostics(diagnostics);
    EXPECT_FALSE(device.dataTypeChanged(VRX_DEVICE_DIAGNOSTICS)) << "only the retry count differs";
    // The retry count stays at 9, so the used memory is the only new difference that can count.
    diagnostics.memoryUsed = 1000;
    device.ProcessDeviceDiagnostics(diagnostics);
    EXPECT_TRUE(device.dataTypeChanged(VRX_DEVICE_DIAGNOSTICS));
    DeviceData entry{};
    entry.type = VRX_DEVICE_DIAGNOSTICS;
    unsigned size = 0;
    device.dataByType(&entry, &size);
    EXPECT_EQ(entry.diagnostics->memoryUsed, 1000u);
    // Both records carried 9, but the count belongs to the device itself and is not overwritten by
    // what arrives.
    EXPECT_EQ(entry.diagnostics->rpcRetries, 0) << "the stored retry count is kept";
}

TEST(DeviceObject, SubscriptionsMergeAndDevicesOnLoopsUseTheirController)
{
    TestNX controller("127.0.0.1", "controller");
    VRXLoop9Bit* loop = new VRXLoop9Bit("loop_2", 2, &controller);
    // Loop 2 goes to position 1, since positions count from 0.
    controller.AddSubDevice(loop, 1);
    TestNX* onLoop = new TestNX("127.0.0.1", "on-loop", Q77_DEVICE, 2, loop);
    // The device gets the loop as its parent in the constructor and its place on it here. The
    // controller is then found by way of the loop.
    loop->PlaceInSlot(onLoop, 4);
    EXPECT_EQ(onLoop->parentController(), &controller);
    EXPECT_EQ(onLoop->loopNumber(), 2);

    controller.AddSubscription(DataUpdateSubscription{VRX_DEVICE_EVENT, UpdateRates(100)});
    // A second subscription for the same type on the same hardware makes no new item: one is left,
    // here with rate 10, which is both the later and the smaller value.
    controller.AddSubscription(DataUpdateSubscription{VRX_DEVICE_EVENT, UpdateRates(10)});
    onLoop->AddSubscription(DataUpdateSubscription{VRX_DEVICE_DIAGNOSTICS, UPDATE_ON_CHANGE});
    std::vector<VRXDeviceNX::Subscriptions> list = controller.subscriptions();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].hardware, &controller);
    ASSERT_EQ(list[0].items.size(), 1u);
    EXPECT_EQ(list[0].items[0].rate, 10);
    // The entry sits in the controller's list but names the device on the loop, so the two groups
    // stay apart.
    EXPECT_EQ(list[1].hardware, onLoop);
    EXPECT_TRUE(onLoop->subscriptions().empty()) << "a device on a loop subscribes through its controller";

    // Removes the entry of the device on the loop and leaves the controller's own, which only
    // ClearSubscriptions takes away.
    controller.ClearSubDeviceSubscriptions();
    ASSERT_EQ(controller.subscriptions().size(), 1u);
    controller.ClearSubscriptions();
    EXPECT_TRUE(controller.subscriptions().empty());
}
