// The R47: its object, record, subscriber interface and channel grammar,
// then the R47 end to end: made from system files, a real-role R47
// started against the R47 a second system plays on loopback, and its
// updates reaching a subscriber of the test's own.
#include "NXTestSupport.h"

#include <rpc/rpc.h>

#include <cstdio>
#include <stdexcept>


#include "client/R47_Client.h"
#include "client/VRXRPCClient.h"
#include "nx/R47/R47.h"
#include "nx/R47/R47Application.h"
#include "nx/R47/R47Channel.h"
#include "rpc/VRXXdr.h"
#include "system/VRXChannelFactory.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// Keeps the value of each configuration it is handed, in order of arrival, so that a test can
// compare the whole sequence and not just the last value. The list is locked because the
// end-to-end test polls it while updates may still be coming in.
class RecordingR47Application : public R47Application {
public:
    // Stores the number and not the pointer, so nothing here depends on how long the caller keeps
    // the record. In the object test below the record is just a local variable of the test.
    bool ProcessHardwareConfiguration(R47HardwareConfiguration* configuration) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _values.push_back(configuration->value);
        return true;
    }
    // Returns a copy made under the lock. A caller can compare or measure it at leisure while the
    // handler goes on appending to the original.
    std::vector<uint32_t> values() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _values;
    }

private:
    // Mutable because values() is const and still has to lock.
    mutable std::mutex _lock;
    std::vector<uint32_t> _values;
};

} // namespace

TEST(R47Object, WhatTheModelIs)
{
    // The object is never started here, so the answers below come from it alone, without a
    // connection.
    R47 r47("127.0.0.1", "r47");
    EXPECT_EQ(r47.deviceType(), R47_DEVICE);
    EXPECT_EQ(r47.numberOfLoops(), 2u);
    EXPECT_STREQ(r47.deviceDescription(), "R47 Real-Time Controller");
    // These compare function addresses: the device type has to lead to exactly the R47's own
    // creators, for the device and for its channels.
    EXPECT_EQ(VRXDeviceNX::GetModel(R47_DEVICE), &R47::Create);
    EXPECT_EQ(VRXChannelFactory::GetCreator(R47_DEVICE), &R47Channel::Create);
    // The type attribute has to appear whatever depth is asked for, from 0 up to 1000. The
    // streamed depth tells which round failed.
    for (int depth : {0, 3, 1000}) {
        XMLNode element = XMLNode::createXMLTopNode("loopcontroller");
        r47.toXML(&element, depth);
        EXPECT_STREQ(element.getAttribute("type"), "R47") << depth;
    }
    VRX_Return result;
    // The same refusal comes in two shapes: this form returns false and puts the code into the
    // result, the form without a result returns the code itself. Reloading and saving again report
    // success even though a plain save is not supported.
    EXPECT_FALSE(r47.ClearNVRAM(&result));
    EXPECT_EQ(result.error, VRX_NOT_SUPPORTED);
    EXPECT_EQ(r47.SaveConfiguration(), VRX_NOT_SUPPORTED);
    EXPECT_TRUE(r47.ReloadSavedConfiguration());
    EXPECT_TRUE(r47.ReSaveConfiguration());

    // The hardware configuration by the record contract.
    DeviceData entry{};
    // The type in the entry selects the record, so it has to be set before dataByType is called.
    // The call then fills in entry.record and the size.
    entry.type = VRX_R47_HARDWARE_CONFIGURATION;
    unsigned size = 0;
    EXPECT_FALSE(r47.dataTypeChanged(VRX_R47_HARDWARE_CONFIGURATION)) << "zero and unchanged at first";
    r47.setHardwareConfiguration(R47HardwareConfiguration{0x55});
    EXPECT_EQ(r47.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(static_cast<R47HardwareConfiguration*>(entry.record)->value, 0x55u);
    // Asking is what clears the mark: the first call reports the change made above, the second one
    // finds nothing new. The dataByType call in between did not use the mark up.
    EXPECT_TRUE(r47.dataTypeChanged(VRX_R47_HARDWARE_CONFIGURATION));
    EXPECT_FALSE(r47.dataTypeChanged(VRX_R47_HARDWARE_CONFIGURATION));
    // Handing the record back raises the mark again. The check just before showed it cleared, so
    // the true that follows can be put down to this call.
    EXPECT_EQ(r47.returnDataByType(&entry), VRX_SUCCESS);
    EXPECT_TRUE(r47.dataTypeChanged(VRX_R47_HARDWARE_CONFIGURATION)) << "offered again after a failed post";
    // The base's records still come from the base.
    entry.type = VRX_IP_CONFIGURATION;
    EXPECT_EQ(r47.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(size, 76u);
}

TEST(R47Object, TheSubscriberGetsTheRecordsItHasAHandlerFor)
{
    RecordingR47Application application;
    R47HardwareConfiguration configuration{0x1234};
    DeviceData entry{};
    entry.type = VRX_R47_HARDWARE_CONFIGURATION;
    entry.record = &configuration;
    // The update holds the address of the entry, and the entry holds the address of the record.
    // Changing entry.record afterwards therefore changes what this same update delivers.
    VRX_Return update(VRX_SUCCESS, entry.type, &entry);
    EXPECT_TRUE(application.ProcessUpdates(&update));
    // Without a record: counted, no handler.
    entry.record = nullptr;
    EXPECT_TRUE(application.ProcessUpdates(&update));
    // Two updates were counted but one value was recorded, which shows that the handler is left
    // out when the record is null.
    EXPECT_EQ(application.values(), std::vector<uint32_t>{0x1234});
    EXPECT_EQ(application.GetUpdateCount(), 2);
    // Another model's type is not the R47's.
    entry.type = VRX_DataTypes(113);
    // Built anew so that the type in the update and the type in the entry are both the foreign
    // one.
    VRX_Return other(VRX_SUCCESS, entry.type, &entry);
    EXPECT_FALSE(application.ProcessUpdates(&other));
    EXPECT_EQ(application.values().size(), 1u);
}

TEST(R47Object, ChannelWires)
{
    R47 r47("127.0.0.1", "wired");
    // A null second field marks a wire that has to be accepted; the fields after it are what it
    // must parse to. The number in a wire counts from 1 and the channel number from 0, so
    // internal_7 gives 6, and a wire without a number gives -1. Refused wires list the full
    // message, which quotes the channel's name and the wire. An empty wire already fails on its
    // type.
    ExpectWires<R47Channel>(&r47, {
        {"analog_out_internal_1", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT, 0, true},
        {"int_out_internal_7", nullptr, VRX_CHANNEL_INTEGER, VRX_CHANNEL_OUT, 6, true},
        {"digital_in_spare", nullptr, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_IN, -1, false},
        {"digital_in_internal", nullptr, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_IN, -1, false},
        {"analog_out_1", "Invalid wire assignment in R47 channel c : analog_out_1"},
        {"analog_in", "Invalid wire assignment in R47 channel c : analog_in"},
        {"float_in_internal_1", "Invalid wire type in R47 channel c : float_in_internal_1"},
        {"analog_both_internal_1", "Invalid wire direction in R47 channel c : analog_both_internal_1"},
        {"", "Invalid wire type in R47 channel c : "},
    });
    // The device's error shows through the raw value.
    R47Channel channel("c", "analog_in_internal_2");
    channel.SetVRXHardware(&r47);
    // Marked as new beforehand, so that the last check shows the mark was taken away and not
    // merely absent.
    channel.SetNewValueAvailable();
    r47.setDeviceError(true);
    // The wire is analog, so a text value here stands for the device's error and not for a
    // reading.
    EXPECT_EQ(channel.GetRawUnits().type, VRX_CHANNEL_TEXT);
    EXPECT_FALSE(channel.GetNewValueAvailable());
}

namespace {

// The channel is one of the R47's own memory channels.
class R47EndToEnd : public SystemFilePair<R47> {
protected:
    // The wire's number 1 comes back as hardware channel 0 in the test below.
    R47EndToEnd() : SystemFilePair<R47>("analog_out_internal_1") {}
};

} // namespace

TEST_F(R47EndToEnd, StartedAgainstItsProgramItsUpdatesReachTheSubscriber)
{
    ASSERT_TRUE(real->isRunning());
    ASSERT_TRUE(real->isConnected());
    // The real role has to talk through the R47's own client, so the cast checks the concrete
    // class behind the model interface.
    EXPECT_NE(dynamic_cast<R47_Client*>(real->modelImplementation()), nullptr);
    EXPECT_EQ(real->rpcTimeout(), std::chrono::milliseconds(3000));
    ASSERT_EQ(real->GetChannels().size(), 1u);
    EXPECT_EQ(real->GetChannels()[0]->GetHardwareChannelNumber(), 0);

    // The model program answers its interface version, and nothing else.
    EXPECT_EQ(ModelInterfaceVersion(*real), "0.0.1.0");
    // This code means that the call did reach the program and that the program has no such
    // procedure. A broken connection would give a different one.
    EXPECT_EQ(CallModelProcedure(*real, 2), RPC_PROCUNAVAIL);

    // The R47 has no model command: whatever is queued as one is refused.
    VRXLoopOutMessage* command = real->GetLoopOutMessage(real, 0, 10, "R47_None", nullptr, 0,
                                                         VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
    // Set before the message is queued, because it may be finished on another thread before
    // ProcessOutMessage even returns.
    command->SetCallback(&Completions::Record);
    // True means only that the message was taken into the queue. The refusal itself arrives
    // through the callback.
    ASSERT_TRUE(real->ProcessOutMessage(command));
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, VRX_NOT_SUPPORTED);

    RecordingR47Application application;
    real->setApplicationSubscriber(&application);
    ScopedDelivery delivery(played, real);
    // Subscriber, delivery and subscription are all in place before the first post, so that its
    // record has somewhere to go.
    Subscribe({VRX_R47_HARDWARE_CONFIGURATION});

    played->setHardwareConfiguration(R47HardwareConfiguration{0x4711});
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // Waits for the first value before posting again, so that the second post is made with the
    // configuration already delivered and unchanged.
    ASSERT_TRUE(WaitFor([&] { return !application.values().empty(); }));
    // Unchanged: the next post carries the status only.
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    played->setHardwareConfiguration(R47HardwareConfiguration{0x4712});
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    ASSERT_TRUE(WaitFor([&] { return application.values().size() >= 2; }));
    // Having two values is not enough, since a record sent once too often could still be on its
    // way. The pause gives it time to show up before the exact comparison, which would then fail
    // on something like 0x4711, 0x4711, 0x4712.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(application.values(), (std::vector<uint32_t>{0x4711, 0x4712}));
}
