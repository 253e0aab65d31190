/*
 * Checks how command arguments become bytes and how records from a board reach the right handler.
 * The payload test compares built buffers with expected bytes. The dispatch tests send results
 * into an application whose route table pairs a data type with a handler, by two ways in:
 * ProcessUpdates for host updates, which carry their own length, and ProcessSingleUpdate for
 * completions, whose size is asked of the source board. Counters in the application show whether a
 * record was handed over and whether the update was counted.
 */
#include "boards/VRXBoardApplication.h"
#include "boards/VRXModelPayload.h"
#include "hardware/VRXHardware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace HwLink;

// The expected sizes show the padding: zeros fill a buffer up to an even length, so one Byte gives
// two bytes and Raw of two plus a Byte gives four. No arguments still give two bytes. A Bool takes
// two bytes by itself, so a pair gives 1, 0, 0, 0.
TEST(ModelPayload, ArgumentsArePackedLittleEndianInOrder)
{
    struct Case {
        const char* what;
        VRXModelPayload payload;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"no arguments", VRXModelPayload(), {0, 0}},
        {"byte", VRXModelPayload().Byte(0x7F), {0x7F, 0}},
        {"signed byte", VRXModelPayload().SignedByte(-2), {0xFE, 0}},
        {"bool", VRXModelPayload().Bool(true).Bool(false), {1, 0, 0, 0}},
        {"inverted bool", VRXModelPayload().Bool(true, true), {0, 0}},
        {"u16 then u32", VRXModelPayload().U16(0x1234).U32(0xA1B2C3D4),
         {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}},
        {"float", VRXModelPayload().Float(1.0f), {0, 0, 0x80, 0x3F}},
        {"raw", VRXModelPayload().Raw("AB", 2).Byte(1), {'A', 'B', 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sizes must agree before memcmp runs, or it could read past the end of the shorter
        // buffer.
        ASSERT_EQ(c.payload.size(), c.bytes.size());
        EXPECT_EQ(std::memcmp(c.payload.data(), c.bytes.data(), c.bytes.size()), 0);
    }
}

namespace {

#pragma pack(push, 1)
// These 38 bytes are the length that both dispatch tests treat as right, so the size and their
// numbers must change together.
struct DataRecord {
    uint8_t bytes[38];
};
struct OtherRecord {
    uint8_t bytes[4];
};
#pragma pack(pop)

class TestApplication : public VRXApplication {
public:
    bool ProcessUpdates(VRX_Return* result) override
    {
        return DispatchBoardUpdates(this, routes, result);
    }
    bool ProcessSingleUpdate(const VRX_Return* result) override
    {
        return DispatchBoardSingleUpdate(this, routes, result);
    }
    // Device events have no entry in the route table; they reach the application through this
    // override.
    bool ProcessDeviceEvent(DeviceEvent*) override
    {
        ++events;
        return true;
    }
    bool ProcessData(DataRecord* record)
    {
        lastData = record;
        ++data;
        return true;
    }
    bool ProcessOther(OtherRecord*)
    {
        ++other;
        return true;
    }

    static const VRXBoardUpdateRoute routes[2];
    DataRecord* lastData = nullptr;
    int data = 0, other = 0, events = 0;
};

// BoardRoute is given just a handler and a type, so the size that updates are checked against, 38
// for type 85, comes from the handler's parameter type.
const VRXBoardUpdateRoute TestApplication::routes[2] = {
    BoardRoute<&TestApplication::ProcessData>(VRX_DataTypes(85)),
    BoardRoute<&TestApplication::ProcessOther>(VRX_DataTypes(83)),
};

// A board that keeps type 85 as a record of the given size.
class SizedSource : public VRXHardware, public IBoardRecordSizes {
public:
    explicit SizedSource(uint32_t size) : VRXHardware("sized", Q45_BOARD, 0), _size(size) {}
    uint32_t BoardRecordSize(VRX_DataTypes type) const override { return type == 85 ? _size : 0; }
    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessOutMessage(VRXLoopOutMessage*) override { return false; }
    bool ProcessInMessage(VRXLoopInMessage*) override { return false; }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return 19; }
    VRX_Error returnDataByType(DeviceData*) override { return 19; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    bool operator==(const DeviceID&) const override { return false; }
    DeviceID deviceID() override { return DeviceID{}; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*, const void*,
                                         uint32_t, VRXMessageType, VRXMessagePriority) override
    {
        return nullptr;
    }

private:
    uint32_t _size;
};

} // namespace

TEST(BoardDispatch, HostUpdatesAreHandedOverOnlyWithTheRecordSize)
{
    DataRecord record{};
    struct Case {
        const char* what;
        VRX_DataTypes type;
        uint32_t length;
        bool bytes;
        bool answer;
        int handed;
        // Counting is separate from handing over: a routed type is counted and answered with true
        // even when its length is 37 or 39 or its bytes are null. Type 86 has no route, so it
        // gives false and no count.
        int counted;
    } cases[] = {
        {"right size", VRX_DataTypes(85), 38, true, true, 1, 1},
        {"one byte short", VRX_DataTypes(85), 37, true, true, 0, 1},
        {"one byte long", VRX_DataTypes(85), 39, true, true, 0, 1},
        {"no bytes", VRX_DataTypes(85), 38, false, true, 0, 1},
        {"type of no route", VRX_DataTypes(86), 38, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new application for each case starts the counters at zero.
        TestApplication app;
        DeviceData entry{};
        entry.type = c.type;
        entry.opaque.length = c.length;
        entry.opaque.bytes = c.bytes ? reinterpret_cast<char*>(&record) : nullptr;
        VRX_Return update(VRX_SUCCESS, c.type, &entry);
        EXPECT_EQ(app.ProcessUpdates(&update), c.answer);
        EXPECT_EQ(app.data, c.handed);
        EXPECT_EQ(app.GetUpdateCount(), c.counted);
    }
    TestApplication app;
    DeviceEvent event{};
    DeviceData entry{};
    entry.type = VRX_DEVICE_EVENT;
    entry.deviceEvent = &event;
    VRX_Return update(VRX_SUCCESS, VRX_DEVICE_EVENT, &entry);
    EXPECT_TRUE(app.ProcessUpdates(&update));
    EXPECT_EQ(app.events, 1);
    EXPECT_EQ(app.GetUpdateCount(), 1);
}

TEST(BoardDispatch, CompletionsAreCheckedAgainstTheBoardsRecordSize)
{
    DataRecord record{};
    // The foreign board reports 22 bytes for type 85, which cannot be the 38-byte record the
    // handler expects.
    SizedSource right(38), foreign(22);
    struct Case {
        const char* what;
        VRX_Error error;
        VRXHardware* source;
        void* data;
        bool answer;
        int handed;
        // Unlike a host update, a completion that is not handed over answers false, though it is
        // still counted. With a null source there is no board to ask, and the record is handed
        // over.
        int counted;
    } cases[] = {
        {"own record", VRX_SUCCESS, &right, &record, true, 1, 1},
        {"no source to ask", VRX_SUCCESS, nullptr, &record, true, 1, 1},
        {"record of another model's size", VRX_SUCCESS, &foreign, &record, false, 0, 1},
        {"no data", VRX_SUCCESS, &right, nullptr, false, 0, 1},
        {"error", VRX_CORRUPT_MESSAGE, &right, nullptr, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestApplication app;
        const VRX_Return result(c.error, VRX_DataTypes(85), c.data, c.source);
        EXPECT_EQ(app.ProcessSingleUpdate(&result), c.answer);
        EXPECT_EQ(app.data, c.handed);
        EXPECT_EQ(app.GetUpdateCount(), c.counted);
    }
    TestApplication app;
    // Type 11 has no route, so even a successful result with data is answered with false and not
    // counted.
    const VRX_Return unknown(VRX_SUCCESS, VRX_DataTypes(11), &record, &right);
    EXPECT_FALSE(app.ProcessSingleUpdate(&unknown));
    EXPECT_EQ(app.GetUpdateCount(), 0);
}
