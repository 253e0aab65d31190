/*
 * Checks who owns channels and how long they live: the one collection shared by the process, the
 * hardware a channel is bound to, and the fast-update lists of a board. Most tests bind channels
 * to hardware on the stack, then clear, move, reconfigure or destroy something and look at what is
 * left in the collection and in the board's lists. Others follow the new-value count, the health
 * and the error state from the hardware to the channel. The last test reads the collection while a
 * second thread creates and destroys devices.
 */
#include "ChannelTestSupport.h"

#include <atomic>
#include <memory>
#include <thread>

using namespace ChannelTest;

namespace {

class ChannelCollectionTest : public ChannelFixture {
protected:
    // Binds first and adds second, and returns the channel so calls can be chained. From then on
    // the collection frees the channel, so pass one made with new, not one on the stack.
    static VRXChannel* Bound(VRXChannel* channel, VRXHardware* hardware)
    {
        channel->SetVRXHardware(hardware);
        VRXChannel::AddToVRXChannelCollection(channel);
        return channel;
    }
};

TEST_F(ChannelCollectionTest, ClearingOneHardwareKeepsTheOrderOfTheOthers)
{
    BareHardware a("a", R58_DEVICE);
    BareHardware b("b", R58_DEVICE);
    Bound(new DeviceChannel("a1", "analog_in_1"), &a);
    Bound(new DeviceChannel("b1", "analog_in_1"), &b);
    Bound(new DeviceChannel("a2", "analog_in_2"), &a);
    Bound(new DeviceChannel("b2", "analog_in_2"), &b);
    // A null channel is ignored; the size below stays 4.
    VRXChannel::AddToVRXChannelCollection(nullptr);
    ASSERT_EQ(Collection().size(), 4u);
    EXPECT_EQ(Names(a.GetChannels()), (std::vector<std::string>{"a1", "a2"}));

    // Removal by hardware takes a1 and a2 out from between the others, and b1 and b2 must close up
    // without changing places.
    VRXChannel::ClearVRXChannelCollection(&a);
    EXPECT_EQ(Names(Collection()), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_TRUE(a.GetChannels().empty());

    VRXChannel::ClearVRXChannelCollection();
    EXPECT_TRUE(Collection().empty());
}

TEST_F(ChannelCollectionTest, DestroyedHardwareTakesItsChannelsAlong)
{
    BareHardware stays("stays", R58_DEVICE);
    Bound(new DeviceChannel("kept", "analog_in_1"), &stays);
    {
        // The hardware dies at the end of this block while its channel is still in the collection.
        // If the channel stayed, it would hold a pointer to freed hardware.
        auto goes = std::make_unique<BareHardware>("goes", R58_DEVICE);
        Bound(new DeviceChannel("gone", "analog_in_1"), goes.get());
    }
    EXPECT_EQ(Names(Collection()), (std::vector<std::string>{"kept"}));
}

TEST_F(ChannelCollectionTest, BoardChannelRegistersForFastUpdatesByDirection)
{
    ListBoard board;
    VRXChannel* in = Bound(new BoardChannel("in", "analog_in_1"), &board);
    VRXChannel* out = Bound(new BoardChannel("out", "digital_out_1"), &board);
    ASSERT_EQ(board.inputs.size(), 1u);
    ASSERT_EQ(board.outputs.size(), 1u);
    EXPECT_EQ(board.inputs[0].second, in);
    EXPECT_EQ(board.outputs[0].second, out);

    // Two updates give a count of 2. Passing true reads the count and resets it, so the next read
    // is 0; the flag for a new value has its own clearing call.
    board.FastUpdate();
    board.FastUpdate();
    EXPECT_TRUE(in->GetNewValueAvailable());
    EXPECT_EQ(in->GetNewValueCount(true), 2);
    EXPECT_EQ(in->GetNewValueCount(false), 0);
    in->ClearNewValueAvailable();
    EXPECT_FALSE(in->GetNewValueAvailable());

    // A board that reports an error always has something new to show.
    board.setDeviceError(true);
    EXPECT_TRUE(in->GetNewValueAvailable());
}

TEST_F(ChannelCollectionTest, FreedBoardChannelLeavesTheBoardsLists)
{
    ListBoard board;
    Bound(new BoardChannel("in", "analog_in_1"), &board);
    Bound(new BoardChannel("out", "analog_out_2"), &board);
    ASSERT_EQ(board.inputs.size() + board.outputs.size(), 2u);

    // Reconfiguring drops the old channels; the next fast update must not
    // reach them.
    ASSERT_TRUE(VRXChannel::CreateChannelFromXml(
        &board, XMLNode::parseString("<d><channels count=\"1\" name=\"n\" wire=\"analog_in_3\"/></d>",
                                     "d")));
    ASSERT_EQ(board.inputs.size(), 1u);
    EXPECT_TRUE(board.outputs.empty());
    // The address is compared as well as the size, since one entry could also be a stale pointer
    // to the freed channel.
    EXPECT_EQ(board.inputs[0].second, board.GetChannels()[0]);
    board.FastUpdate();
    // The new channel starts counting at 0, so one update gives 1.
    EXPECT_EQ(board.GetChannels()[0]->GetNewValueCount(false), 1);

    VRXChannel::ClearVRXChannelCollection();
    EXPECT_TRUE(board.inputs.empty());
}

TEST_F(ChannelCollectionTest, BoardChannelMovedToAnotherBoardLeavesTheFirst)
{
    ListBoard first("first");
    ListBoard second("second");
    VRXChannel* channel = Bound(new BoardChannel("c", "analog_in_1"), &first);
    // Rebinding has to sign off from the old board before it signs on with the new one. Otherwise
    // the first board would go on calling a channel that is no longer its own.
    channel->SetVRXHardware(&second);
    EXPECT_TRUE(first.inputs.empty());
    EXPECT_EQ(second.inputs.size(), 1u);
}

TEST_F(ChannelCollectionTest, DestroyedBoardIsNotCalledByItsChannels)
{
    // The counter is shared by all boards in the process, so it starts from a known value here.
    ListBoard::callsAfterDestruction() = 0;
    {
        ListBoard board;
        Bound(new BoardChannel("c", "analog_in_1"), &board);
    }
    EXPECT_TRUE(Collection().empty());
    EXPECT_EQ(ListBoard::callsAfterDestruction(), 0);
}

TEST_F(ChannelCollectionTest, HealthAndErrorStateFollowTheHardware)
{
    // Lives on the stack and therefore stays out of the collection, which would try to free it.
    // Without hardware the channel is unhealthy, reports no error and leaves the data as it was.
    DeviceChannel unbound("u", "analog_in_1");
    VRXChannel::VRXChannelData data = Analog(1.0f);
    EXPECT_FALSE(unbound.GetDeviceHealth());
    EXPECT_FALSE(unbound.CheckDeviceErrorState(&data));
    EXPECT_EQ(data.type, VRX_CHANNEL_ANALOG);

    BareHardware device("nx", R58_DEVICE);
    // Declared after the device, so it is destroyed first, while the hardware it points to still
    // exists.
    DeviceChannel channel("c", "analog_in_1");
    channel.SetVRXHardware(&device);
    EXPECT_FALSE(channel.GetDeviceHealth());
    device.setConnected(true);
    EXPECT_TRUE(channel.GetDeviceHealth());
    EXPECT_FALSE(channel.CheckDeviceErrorState(&data));

    // An error replaces the data that was passed in: the analog 1.0 becomes a text value.
    device.setDeviceError(true);
    EXPECT_TRUE(channel.CheckDeviceErrorState(&data));
    EXPECT_EQ(data.type, VRX_CHANNEL_TEXT);
    EXPECT_STREQ(data.value.text, "<ERROR>");
    // A device channel (not a board channel) ignores the error for new values.
    EXPECT_FALSE(channel.GetNewValueAvailable());
}

} // namespace

TEST_F(ChannelCollectionTest, SnapshotsAndLookupsRunWhileAnotherThreadMakesAndDropsDevices)
{
    BareHardware stays("stays", R58_DEVICE);
    Bound(new DeviceChannel("kept", "analog_in_4"), &stays)->setMemoryChannel(true);
    std::atomic<bool> done{false};
    // Discovery's side: devices come and go with their channels.
    std::thread churn([&] {
        // Each round makes p1 to p8, and the destructor of passing takes them away again at the
        // end of the round, so the collection grows and shrinks 300 times.
        for (int round = 0; round < 300; ++round) {
            BareHardware passing("passing", R58_DEVICE);
            VRXChannel::CreateChannelFromXml(
                &passing, Parse("<device><channels count=\"8\" name=\"p\" wire=\"analog_in_1\"/></device>"));
        }
        done.store(true);
    });
    int snapshots = 0;
    // The second condition guarantees one full pass even if the other thread has finished before
    // this loop begins.
    while (!done.load() || snapshots == 0) {
        // The snapshot holds facts and not channel pointers, so nothing here follows a channel
        // that the other thread may just have freed.
        for (const VRXChannel::Facts& fact : VRXChannel::SnapshotVRXChannelCollection()) {
            if (fact.name == "kept") {
                EXPECT_EQ(fact.type, VRX_CHANNEL_ANALOG);
                EXPECT_TRUE(fact.memory);
                EXPECT_EQ(fact.hardwareChannel, 4);
                EXPECT_EQ(fact.hardware, &stays);
            } else {
                EXPECT_EQ(fact.name.compare(0, 1, "p"), 0) << fact.name;
            }
        }
        EXPECT_NE(VRXChannel::FindInVRXChannelCollection("kept"), nullptr);
        ++snapshots;
    }
    // Collection() is read without protection, so the other thread must have ended before the
    // checks below.
    churn.join();
    EXPECT_EQ(Names(Collection()), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(VRXChannel::FindInVRXChannelCollection("p1"), nullptr);
}
