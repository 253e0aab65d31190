// The device side of updates: what a post takes at each rate tier, the
// limits of one message, data put back when a host fails and hosts dropped
// after the retries; then posts travelling to a subscribed host and on to
// the subscriber, and the hosts found by address.
#include "NXTestSupport.h"

#include <arpa/inet.h>

#include <map>
#include <set>

#include "hosts/VRXRPCHost_Server.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// A host that takes the posts in this process: each one is recorded as the
// types of its blocks' entries, and answered with the scripted code.
class CapturingHost : public VRXRPCHost {
public:
    explicit CapturingHost(const char* address) : VRXRPCHost(address, "capture", nullptr)
    {
        setCreationSource(VRX_CREATION_APPLICATION);
    }
    // Stands in for the network call. Only the type of each entry is copied, so nothing in the
    // message is needed after the return. The scripted code goes into the result and decides the
    // return value too, which keeps the two in agreement.
    bool PostUpdate(HostUpdateMessage& message, unsigned long sender, VRX_Return* result) override
    {
        std::vector<std::vector<int32_t>> blocks;
        for (uint32_t b = 0; b < message.count; ++b) {
            std::vector<int32_t> types;
            for (uint32_t e = 0; e < message.blocks[b].count; ++e)
                types.push_back(message.blocks[b].updates[e].type);
            blocks.push_back(types);
        }
        posts.push_back(blocks);
        senders.push_back(sender);
        result->error = answer;
        return answer == VRX_SUCCESS;
    }
    // Indexed by post, then block, then entry: posts[1][0] is the first block of the second post.
    std::vector<std::vector<std::vector<int32_t>>> posts;
    std::vector<unsigned long> senders;
    VRX_Error answer = VRX_SUCCESS;
};

// Hardware whose data the test sets: a count of entries per type (more
// data until the last), the size of each, which types changed, and what
// came back.
class Supplier : public VRXHardware {
public:
    Supplier() : VRXHardware("supplier", Q12_BOARD, 0) {}
    VRX_Error dataByType(DeviceData* data, unsigned* size) override
    {
        auto it = available.find(data->type);
        if (it == available.end() || it->second == 0)
            return VRX_NO_DATA;
        // Each take uses up one entry, and the code tells whether another follows. With a count of
        // 2 the calls give VRX_MORE_DATA, then VRX_SUCCESS, then VRX_NO_DATA.
        --it->second;
        data->uintValue = uint32_t(data->type);
        *size = entrySize;
        return it->second ? VRX_MORE_DATA : VRX_SUCCESS;
    }
    VRX_Error returnDataByType(DeviceData* data) override
    {
        // Puts the count back by one, the reverse of dataByType, so an entry returned after a
        // failed post can be taken again by the next.
        returned.push_back(data->type);
        ++available[data->type];
        return VRX_SUCCESS;
    }
    // Asking clears the flag, as erase removes the type it reports. A flag still set after a post
    // therefore proves that the post never asked.
    bool dataTypeChanged(VRX_DataTypes type) override { return changed.erase(type) > 0; }

    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessOutMessage(VRXLoopOutMessage*) override { return false; }
    bool ProcessInMessage(VRXLoopInMessage*) override { return false; }
    bool operator==(const DeviceID& id) const override { return id.type == Q12_BOARD && id.loop == 1; }
    DeviceID deviceID() override { return DeviceID{Q12_BOARD, 1, 4}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*, const void*, uint32_t,
                                         VRXMessageType, VRXMessagePriority) override
    {
        return nullptr;
    }

    std::map<int32_t, int> available;
    unsigned entrySize = 4;
    std::set<int32_t> changed;
    std::vector<int32_t> returned;
};

// A device that also gives time-slice samples: a count of them, more data
// until the last.
class SamplingNX : public TestNX {
public:
    SamplingNX() : TestNX("127.0.0.1", "sampling") {}
    VRX_Error dataByType(DeviceData* data, unsigned* size) override
    {
        // Only the time-slice type is answered here. Device events and the rest still come from
        // TestNX, which lets one device supply both kinds to a message.
        if (data->type != VRX_RT_TIMESLICE_DATABASE)
            return TestNX::dataByType(data, size);
        if (samples == 0)
            return VRX_NO_DATA;
        // At 24 bytes each, 60 samples take 1440 bytes, so the entry limit is reached long before
        // the byte limit.
        --samples;
        *size = 24;
        return samples ? VRX_MORE_DATA : VRX_SUCCESS;
    }
    int samples = 0;
};

// Lets the tests use made-up codes such as 200 or 400, which only the Supplier has to recognise.
VRX_DataTypes type(int code)
{
    return VRX_DataTypes(code);
}

// Joins the blocks of a post in order, for checks where the number of entries matters and their
// division into blocks does not.
std::vector<int32_t> flat(const std::vector<std::vector<int32_t>>& blocks)
{
    std::vector<int32_t> all;
    for (const auto& block : blocks)
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

} // namespace

TEST(Posting, EachTierTakesTheRatesUpToItAndOnChangeWhatChanged)
{
    TestNX device("127.0.0.1", "tiers");
    Supplier supplier;
    CapturingHost host("127.0.0.1");
    device.AddSubscribedHost(&host);
    // Rate, type: the type code is 200 + the position.
    const int32_t rates[] = {1, 5, 10, 50, 100, 500, 1000, UPDATE_ON_CHANGE, UPDATE_NEVER};
    // Gives types 200 to 208, in the order of the rates. Type 207 is the one sent on change, and
    // 208, with UPDATE_NEVER, appears in none of the expected lists.
    for (int i = 0; i < 9; ++i)
        device.AddSubscription(&supplier, DataUpdateSubscription{type(200 + i), UpdateRates(rates[i])});

    // Tier 5 with the flag set takes 200 (rate 1), 201 (rate 5) and the changed 207, and the flag
    // is used up. Tier 100 without the flag takes 200 to 204 and leaves 207 out.
    struct Case {
        int32_t tier;
        bool changed;
        std::vector<int32_t> sent;
        bool stillChanged;
    } const cases[] = {
        {1, false, {200}, false},
        {5, true, {200, 201, 207}, false},
        {100, false, {200, 201, 202, 203, 204}, false},
        {100, true, {200, 201, 202, 203, 204, 207}, false},
        {500, false, {200, 201, 202, 203, 204, 205}, false},
        {1000, false, {200, 201, 202, 203, 204, 205, 206}, false},
        // Everything but rate 0, and the changed flag is not read.
        {UPDATE_ON_CHANGE, true, {200, 201, 202, 203, 204, 205, 206, 207}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        // A post uses up what it takes, so each case starts with one entry per type and with no
        // flag left over from the case before.
        for (int i = 0; i < 9; ++i)
            supplier.available[200 + i] = 1;
        supplier.changed.clear();
        if (c.changed)
            supplier.changed.insert(207);
        host.posts.clear();
        EXPECT_TRUE(device.PostUpdate(UpdateRates(c.tier)));
        ASSERT_EQ(host.posts.size(), 1u);
        ASSERT_EQ(host.posts[0].size(), 1u) << "one block for the one hardware";
        EXPECT_EQ(host.posts[0][0], c.sent);
        EXPECT_EQ(supplier.changed.count(207) > 0, c.stillChanged);
    }
    EXPECT_EQ(host.senders.back(), inet_addr("127.0.0.1")) << "the device posts as its own address";
    // The device holds a pointer to the host, and the host is the first of the two to be
    // destroyed, so it has to be removed here.
    device.RemoveSubscribedHost(&host);
}

TEST(Posting, RunsAndMessagesStopAtTheirLimits)
{
    // A full ring of events, alone and behind 60 time-slice samples.
    {
        SamplingNX device;
        CapturingHost host("127.0.0.1");
        device.AddSubscribedHost(&host);
        for (int i = 0; i < 50; ++i)
            device.LogEvent(DEVICE_EVENT_INFORMATION, ("event " + std::to_string(i)).c_str());
        device.AddSubscription(DataUpdateSubscription{VRX_DEVICE_EVENT, UPDATE_ON_CHANGE});
        device.PostUpdate(UpdateRates(100));
        ASSERT_EQ(host.posts.size(), 1u);
        EXPECT_EQ(host.posts[0][0].size(), 50u) << "the whole ring in one post";

        // The first post took all 50 events, so the ring is filled again.
        for (int i = 0; i < 50; ++i)
            device.LogEvent(DEVICE_EVENT_INFORMATION, ("event " + std::to_string(i)).c_str());
        device.samples = 60;
        // The subscriptions are made anew to put the samples ahead of the events, because a
        // message is filled in the order of subscription.
        device.ClearSubscriptions();
        device.AddSubscription(DataUpdateSubscription{VRX_RT_TIMESLICE_DATABASE, UpdateRates(100)});
        device.AddSubscription(DataUpdateSubscription{VRX_DEVICE_EVENT, UPDATE_ON_CHANGE});
        // The 60 samples leave room for 33 events before the run stops at 93 entries. The other 50
        // - 33 = 17 events wait for the second call, by which time the samples are used up.
        device.PostUpdate(UpdateRates(100));
        device.PostUpdate(UpdateRates(100));
        ASSERT_EQ(host.posts.size(), 3u);
        const std::vector<int32_t> second = host.posts[1][0];
        EXPECT_EQ(std::count(second.begin(), second.end(), int32_t(VRX_RT_TIMESLICE_DATABASE)), 60);
        EXPECT_EQ(std::count(second.begin(), second.end(), int32_t(VRX_DEVICE_EVENT)), 33);
        EXPECT_EQ(host.posts[2][0], std::vector<int32_t>(17, VRX_DEVICE_EVENT)) << "the rest with the next post";
        device.RemoveSubscribedHost(&host);
    }
    // Entries and bytes across several subscriptions of one message.
    struct Case {
        // For entries, the first type fills 93 places and twelve of the fourteen others add one
        // each, 93 + 12 = 105, so the last two get nothing. For bytes, 24 entries make 24000, the
        // second type brings it to 25000, and the third no longer starts.
        const char* what;
        unsigned entrySize;
        int types;
        size_t entries;
    } const cases[] = {
        // One run stops at 93; each further type gets one entry up to 105.
        {"entries", 0, 15, 105},
        // One run stops once 23500 bytes are used (24 x 1000); the next type
        // still starts below 24500 and adds one.
        {"bytes", 1000, 3, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestNX device("127.0.0.1", "limits");
        Supplier supplier;
        supplier.entrySize = c.entrySize;
        CapturingHost host("127.0.0.1");
        device.AddSubscribedHost(&host);
        for (int t = 0; t < c.types; ++t) {
            // More entries than either limit allows, so a run ends because of the limit and not
            // for want of data.
            supplier.available[300 + t] = 200;
            device.AddSubscription(&supplier, DataUpdateSubscription{type(300 + t), UpdateRates(1)});
        }
        device.PostUpdate(UpdateRates(1));
        ASSERT_EQ(host.posts.size(), 1u);
        EXPECT_EQ(flat(host.posts[0]).size(), c.entries);
        device.RemoveSubscribedHost(&host);
    }
}

TEST(Posting, FailedPostsPutTheDataBackAndDropTheHostAfterTheRetries)
{
    TestNX device("127.0.0.1", "failing");
    Supplier supplier;
    CapturingHost host("127.0.0.1");
    device.AddSubscribedHost(&host);
    device.AddSubscription(DataUpdateSubscription{VRX_DEVICE_EVENT, UPDATE_ON_CHANGE});
    device.AddSubscription(&supplier, DataUpdateSubscription{type(400), UpdateRates(1)});
    supplier.available[400] = 1;
    for (int i = 0; i < 3; ++i)
        device.LogEvent(DEVICE_EVENT_INFORMATION, "kept");

    // Reads the count from the device's own diagnostics record, the value a user would see, while
    // host.retryCounter() below asks the host itself.
    auto retries = [&] {
        DeviceData entry{};
        entry.type = VRX_DEVICE_DIAGNOSTICS;
        unsigned size = 0;
        device.dataByType(&entry, &size);
        return entry.diagnostics->rpcRetries;
    };
    auto subscribed = [&] { return !device.subscribedHosts().empty(); };

    host.answer = VRX_RPC_FAILURE;
    device.PostUpdate(UpdateRates(1));
    // The entry taken for the failed post came back to its supplier, which makes type 400
    // available again without the test refilling it.
    EXPECT_EQ(supplier.returned, std::vector<int32_t>{400});
    EXPECT_EQ(retries(), 1);
    EXPECT_TRUE(device.dataTypeChanged(VRX_DEVICE_DIAGNOSTICS));
    // The events come again, all of them.
    host.answer = VRX_SUCCESS;
    device.PostUpdate(UpdateRates(1));
    // The events form the first block and the supplier's entry the second, because each hardware
    // has its own block. Events are sent on change, so putting them back must also mark them as
    // changed, or this post would leave them out.
    EXPECT_EQ(host.posts.back()[0], std::vector<int32_t>(3, VRX_DEVICE_EVENT));
    EXPECT_EQ(host.posts.back()[1], std::vector<int32_t>{400});

    // A success restarts the count; sixteen failures in a row drop the host.
    host.answer = VRX_RPC_FAILURE;
    // The supplier has nothing left by now, but failing posts are counted all the same. Ten are
    // too few to drop the host, and the success that follows sets the count back to 0.
    for (int i = 0; i < 10; ++i)
        device.PostUpdate(UpdateRates(1));
    host.answer = VRX_SUCCESS;
    device.PostUpdate(UpdateRates(1));
    EXPECT_EQ(host.retryCounter(), 0);
    host.answer = VRX_RPC_FAILURE;
    // After 15 failures the host is still subscribed and the count reads 15. One more drops it and
    // the count returns to 0. Had the earlier ten still counted, the host would have gone after
    // six.
    for (int i = 0; i < 15; ++i)
        device.PostUpdate(UpdateRates(1));
    EXPECT_TRUE(subscribed());
    EXPECT_EQ(retries(), 15);
    device.PostUpdate(UpdateRates(1));
    EXPECT_FALSE(subscribed());
    EXPECT_EQ(retries(), 0);
    const size_t posts = host.posts.size();
    device.PostUpdate(UpdateRates(1));
    EXPECT_EQ(host.posts.size(), posts) << "a dropped host gets no more posts";

    // Other answers than a transport failure do not count.
    CapturingHost refusing("127.0.0.1");
    refusing.answer = VRX_REFUSED;
    device.AddSubscribedHost(&refusing);
    // Twenty posts are more than the sixteen that would drop a host after transport failures.
    for (int i = 0; i < 20; ++i)
        device.PostUpdate(UpdateRates(1));
    EXPECT_TRUE(subscribed());
    device.RemoveSubscribedHost(&refusing);
}

TEST(Posting, HostsByAddress)
{
    VRXSystem system;
    VRXRPCHost* known = new VRXRPCHost("127.0.0.5", "known", &system);
    known->setCreationSource(VRX_CREATION_APPLICATION);
    system.addHost(known);
    TestNX device("127.0.0.1", "lookup", R58_DEVICE, 10, nullptr, &system);
    CapturingHost subscribed("127.0.0.9");
    device.AddSubscribedHost(&subscribed);

    // The address of a host in the system is found with both flags off. An unknown address then
    // gives null, so neither fallback happens unasked.
    EXPECT_EQ(device.GetHostByAddress(inet_addr("127.0.0.5"), false, false), known);
    EXPECT_EQ(device.GetHostByAddress(inet_addr("127.0.0.7"), false, false), nullptr);
    // With the first flag set, an unknown address falls back to some host: the subscribed one is
    // preferred, and once it is removed the one known to the system is returned.
    EXPECT_EQ(device.GetHostByAddress(inet_addr("127.0.0.7"), true, false), &subscribed);
    device.RemoveSubscribedHost(&subscribed);
    EXPECT_EQ(device.GetHostByAddress(inet_addr("127.0.0.7"), true, false), known);
    // A temporary host goes through the device's registration, which a
    // stopped device refuses: still none.
    EXPECT_EQ(device.GetHostByAddress(inet_addr("127.0.0.7"), false, true), nullptr);
}

// ---- over the wire ----

namespace {

// Records what reaches it: the types, and the texts of events, in order.
class OrderSubscriber : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override
    {
        const DeviceData* entry = static_cast<const DeviceData*>(result->data);
        // Updates arrive on another thread while the test polls count(), so the readers take the
        // same lock and hand out copies.
        std::lock_guard<std::mutex> guard(_lock);
        _types.push_back(result->type);
        // The type is checked before deviceEvent is read, as other entries carry other data. The
        // text is copied into a string and so does not depend on the record after the return.
        if (result->type == VRX_DEVICE_EVENT && entry->deviceEvent)
            _events.push_back(entry->deviceEvent->text);
        return true;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _types.size();
    }
    std::vector<int32_t> types() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _types;
    }
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _events;
    }

private:
    mutable std::mutex _lock;
    std::vector<int32_t> _types;
    std::vector<std::string> _events;
};

class PostsOverTheWire : public PostingToThisComputer<ServedDevice> {
protected:
    // Tells the base fixture which hardware the posts are meant for.
    VRXHardware* subscribed() const override { return device; }
};

} // namespace

TEST_F(PostsOverTheWire, EveryTierReachesTheSubscriberOnceAndInOrderAndASilentHostIsDropped)
{
    OrderSubscriber subscriber;
    ScopedDelivery delivery(simulated, device);
    device->setApplicationSubscriber(&subscriber);
    const struct {
        VRX_DataTypes type;
        int32_t rate;
    } subscriptions[] = {{VRX_TWO_WORDS, 1},       {VRX_REGISTER_CONTENTS, 10},   {VRX_RT_MAP, 100},
                         {VRX_DEVICE_DIAGNOSTICS, 1000}, {VRX_IP_CONFIGURATION, UPDATE_ON_CHANGE},
                         {VRX_DEVICE_EVENT, UPDATE_ON_CHANGE}};
    for (const auto& s : subscriptions)
        device->AddSubscription(DataUpdateSubscription{s.type, UpdateRates(s.rate)});
    VRX_Return registered;
    // Called on the real-role device, but the host appears in the list of the simulated one, since
    // the registration travels over the connection. It must come before the first post, which
    // would otherwise have nobody to go to.
    ASSERT_TRUE(device->AddHostToUpdateList(&registered)) << registered.message;
    ASSERT_EQ(registered.error, VRX_SUCCESS);
    ASSERT_EQ(simulated->subscribedHosts().size(), 1u);
    for (int i = 0; i < 3; ++i)
        simulated->LogEvent(DEVICE_EVENT_INFORMATION, ("event " + std::to_string(i)).c_str());

    // The first post carries both on-change types, as the configuration and the three events are
    // still marked as changed. The posts up to tier 1000 leave them out because nothing changes
    // again. The last tier ignores the marks and takes the configuration once more, but the events
    // have already gone.
    const struct {
        int32_t tier;
        std::vector<int32_t> types;
    } posts[] = {
        {1, {VRX_TWO_WORDS, VRX_IP_CONFIGURATION, VRX_DEVICE_EVENT, VRX_DEVICE_EVENT, VRX_DEVICE_EVENT}},
        {5, {VRX_TWO_WORDS}},
        {10, {VRX_TWO_WORDS, VRX_REGISTER_CONTENTS}},
        {50, {VRX_TWO_WORDS, VRX_REGISTER_CONTENTS}},
        {100, {VRX_TWO_WORDS, VRX_REGISTER_CONTENTS, VRX_RT_MAP}},
        {500, {VRX_TWO_WORDS, VRX_REGISTER_CONTENTS, VRX_RT_MAP}},
        {1000, {VRX_TWO_WORDS, VRX_REGISTER_CONTENTS, VRX_RT_MAP, VRX_DEVICE_DIAGNOSTICS}},
        {UPDATE_ON_CHANGE,
         {VRX_TWO_WORDS, VRX_REGISTER_CONTENTS, VRX_RT_MAP, VRX_DEVICE_DIAGNOSTICS, VRX_IP_CONFIGURATION}},
    };
    std::vector<int32_t> expected;
    for (const auto& post : posts) {
        SCOPED_TRACE(post.tier);
        expected.insert(expected.end(), post.types.begin(), post.types.end());
        ASSERT_TRUE(simulated->PostUpdate(UpdateRates(post.tier)));
        // Each post is delivered before the next one goes out.
        ASSERT_TRUE(WaitFor([&] { return subscriber.count() >= expected.size(); }));
    }
    // Nothing late, nothing twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(subscriber.types(), expected);
    EXPECT_EQ(subscriber.events(), (std::vector<std::string>{"event 0", "event 1", "event 2"}));

    // The PC goes away: after the retries the device stops posting to it.
    local.reset();
    int failed = 0;
    // The bound of 40 ends the loop even if the host is never dropped, and the checks below then
    // fail instead of the test hanging.
    while (!simulated->subscribedHosts().empty() && failed < 40) {
        simulated->PostUpdate(UpdateRates(1));
        ++failed;
    }
    EXPECT_TRUE(simulated->subscribedHosts().empty());
    // An exact match: the post that brings the count to the limit is also the one that removes the
    // host.
    EXPECT_EQ(failed, VRXRPCHost::RPCHOST_MAX_RETRIES);
    EXPECT_TRUE(FakeDeviceSide::WaitForCall("RemoveHostFromUpdateList"));
}
