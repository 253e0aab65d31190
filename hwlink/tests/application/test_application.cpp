// Dispatch and counting of the base update subscriber.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/VRXApplication.h"

using namespace HwLink;

namespace {

// Records which handlers ran; leaves ProcessTimesliceDatabase to the base.
class Recorder : public VRXApplication {
public:
    // Handler names in the order of the calls, so a second dispatch of the same update shows up as
    // an extra entry.
    std::vector<std::string> calls;
    const void* lastRecord = nullptr;

    bool ProcessDeviceEvent(DeviceEvent* e) override { return note("event", e); }
    bool ProcessDatabase(RTDatabase* d) override { return note("database", d); }
    bool ProcessMap(RTMap* m) override { return note("map", m); }
    bool ProcessDeviceDiagnostics(VRX_DeviceDiagnostics* d) override { return note("diagnostics", d); }

private:
    // Does not touch the update count, so any count the tests see comes from the dispatcher and
    // not from the handlers.
    bool note(const char* name, const void* record)
    {
        calls.push_back(name);
        lastRecord = record;
        return false; // the dispatcher must not pass this on
    }
};

// The result carries the address of the entry, so the caller keeps the entry alive for as long as
// it uses the update.
VRX_Return updateOf(DeviceData& entry)
{
    return VRX_Return(VRX_SUCCESS, entry.type, &entry);
}

} // namespace

// Dispatch goes by the type code alone. The handler must get the very pointer stored in the entry,
// and the update counts once.
TEST(VRXApplication, GenericTypesReachTheirHandlers)
{
    DeviceEvent event{};
    RTMap map{};
    RTDatabase database{};
    VRX_DeviceDiagnostics diagnostics{};
    struct Case {
        int code;
        void* record;
        const char* handler;
    };
    const Case cases[] = {
        {121, &event, "event"},
        {124, &map, "map"},
        {125, &database, "database"},
        {126, &database, "database"}, // time-slice falls back to the row handler
        {127, &diagnostics, "diagnostics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A new recorder for each case keeps the call list at one name and the count at 1.
        Recorder app;
        DeviceData entry{};
        entry.type = static_cast<VRX_DataTypes>(c.code);
        entry.record = c.record;
        VRX_Return update = updateOf(entry);
        EXPECT_TRUE(app.ProcessUpdates(&update));
        ASSERT_EQ(app.calls, std::vector<std::string>{c.handler});
        EXPECT_EQ(app.lastRecord, c.record);
        EXPECT_EQ(app.GetUpdateCount(), 1);
    }
}

TEST(VRXApplication, NullPayloadCountsWithoutCallingAHandler)
{
    // The entry is value-initialized and its record is never set, so it stays null for each of the
    // five handled codes.
    for (int code : {121, 124, 125, 126, 127}) {
        SCOPED_TRACE(code);
        Recorder app;
        DeviceData entry{};
        entry.type = static_cast<VRX_DataTypes>(code);
        VRX_Return update = updateOf(entry);
        EXPECT_TRUE(app.ProcessUpdates(&update));
        EXPECT_TRUE(app.calls.empty());
        EXPECT_EQ(app.GetUpdateCount(), 1);

        // A result that carries no entry at all is treated the same way.
        VRX_Return bare(VRX_SUCCESS, entry.type, nullptr);
        EXPECT_TRUE(app.ProcessUpdates(&bare));
        // The same recorder took both updates, so the entry without a record and the missing entry
        // add up to 2.
        EXPECT_EQ(app.GetUpdateCount(), 2);
    }
}

// A refused update returns false, reaches no handler and is not counted, even though its record is
// valid. The codes 120 and 122 sit directly beside the handled 121.
TEST(VRXApplication, OtherTypesAreLeftToModelInterfaces)
{
    Recorder app;
    RTMap map{};
    for (int code : {0, 5, 112, 119, 120, 122, 130, 200}) {
        SCOPED_TRACE(code);
        DeviceData entry{};
        entry.type = static_cast<VRX_DataTypes>(code);
        entry.record = &map;
        VRX_Return update = updateOf(entry);
        EXPECT_FALSE(app.ProcessUpdates(&update));
    }
    // A null update is refused in the same way; the two checks after it cover the whole loop as
    // well, since one recorder served all codes.
    EXPECT_FALSE(app.ProcessUpdates(nullptr));
    EXPECT_TRUE(app.calls.empty());
    EXPECT_EQ(app.GetUpdateCount(), 0);
}

TEST(VRXApplication, BaseHandlers)
{
    VRXApplication app;
    VRX_Return ok(VRX_SUCCESS);
    VRX_Return timedOut(VRX_TIMEOUT);
    EXPECT_TRUE(app.ProcessSingleUpdate(&ok));
    EXPECT_FALSE(app.ProcessSingleUpdate(&timedOut));
    // The count rises whatever the verdict: the success and the timeout each add one, and the
    // status below makes it 3.
    EXPECT_EQ(app.GetUpdateCount(), 2);

    EXPECT_FALSE(app.ProcessStatus(DeviceStatus{}));
    EXPECT_EQ(app.GetUpdateCount(), 3);

    // The base accepts event types 0 and 1 and refuses others, here 2 and -1.
    for (int type : {0, 1, 2, -1}) {
        SCOPED_TRACE(type);
        DeviceEvent event{};
        event.type = static_cast<DeviceEventType>(type);
        EXPECT_EQ(app.ProcessDeviceEvent(&event), type == 0 || type == 1);
    }
    EXPECT_EQ(app.GetUpdateCount(), 3);

    RTDatabase database{};
    RTMap map{};
    VRX_DeviceDiagnostics diagnostics{};
    EXPECT_FALSE(app.ProcessDatabase(&database));
    EXPECT_FALSE(app.ProcessTimesliceDatabase(&database));
    EXPECT_FALSE(app.ProcessMap(&map));
    EXPECT_FALSE(app.ProcessDeviceDiagnostics(&diagnostics));
    // The record handlers leave the count at 3 because counting is not their task.
    EXPECT_EQ(app.GetUpdateCount(), 3);
}

TEST(VRXApplication, CountIsCopiedAndCleared)
{
    VRXApplication app;
    app.updateProcessed();
    app.updateProcessed();
    VRXApplication copy(app);
    EXPECT_EQ(copy.GetUpdateCount(), 2);
    app.ClearUpdateCount();
    EXPECT_EQ(app.GetUpdateCount(), 0);
    // The copy took the value 2 and shares nothing with its source, so clearing the source does
    // not reach it.
    EXPECT_EQ(copy.GetUpdateCount(), 2);
}
