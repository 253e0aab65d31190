// ReadNVRAM on the device side: buffer sizing, the device lookup under the
// system lock, and what the client gets back.
#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>

#include "ProgramsTestSupport.h"
#include "system/VRXSystem.h"
#include "rpc/VRXXdr.h"
#include "programs/Q77Program.h"
#include "programs/R58Program.h"

using namespace HwLink;
using namespace ProgramsTest;

namespace {

// Reads NVRAM through the Q77 and R58 programs with a fake handler in place of the device code,
// and checks both what the handler was offered and what the client got back. A stub sends a device
// hash, the service looks it up in the system's hardware map, and the handler records the call and
// fills the buffer as a shared ReadOutcome tells it. Tests set that record's behaviour fields
// before a call and read its atomics after the reply. Handlers must be installed before the
// services start and outlive them.
const uint32_t kKnownHash = 0x51A7E001u;
const uint32_t kUnknownHash = 0x51A7E002u;

// Stands in for the device object: the bodies only pass it on.
alignas(16) char deviceStandIn[64];
// Only the address is used, to compare with what the handler received. It must not be
// dereferenced, as no real device object lives there.
VRXDeviceNX* const kDevice = reinterpret_cast<VRXDeviceNX*>(deviceStandIn);

// The atomics are written while the service handles a call and read by the test. The plain fields
// are set between calls and only read during one.
struct ReadOutcome {
    std::atomic<int> calls{0};
    std::atomic<VRXDeviceNX*> device{nullptr};
    std::atomic<uint32_t> size{0};
    std::atomic<uint32_t> bufferLength{0};
    std::atomic<int> type{0};
    // What the fake device does.
    bool succeed = true;
    uint32_t claimLength = 0; // 0: the bytes written
    bool writes = true;       // false: claims bytes it never wrote
};

// One body serves both handler interfaces, which declare the same ReadNVRAM but are separate base
// classes.
template <class Base>
class FakeDevice : public Base {
public:
    explicit FakeDevice(ReadOutcome& outcome) : _outcome(outcome) {}
    bool ReadNVRAM(VRXDeviceNX* device, uint32_t size, VRX_Return* result) override
    {
        NVRAMBuffer* buffer = static_cast<NVRAMBuffer*>(result->data);
        _outcome.device = device;
        _outcome.size = size;
        // On entry length is the room in the buffer, on return the number of bytes claimed, so it
        // has to be recorded before it is overwritten below.
        _outcome.bufferLength = buffer->length;
        _outcome.type = result->type;
        // Takes the smaller of the two, so the fake itself never writes past the buffer. A request
        // of 0 is offered 65536 bytes but writes none.
        uint32_t written = size < buffer->length ? size : buffer->length;
        if (!_outcome.writes)
            written = 0;
        for (uint32_t i = 0; i < written; ++i)
            buffer->data[i] = static_cast<char>(i * 7);
        buffer->length = _outcome.claimLength ? _outcome.claimLength : written;
        // Raised last, so a test that sees the count also sees the values stored before it.
        ++_outcome.calls;
        return _outcome.succeed;
    }

private:
    ReadOutcome& _outcome;
};

// Keeps the known hash in the hardware map for the life of a test. Both changes are made under the
// system lock because the service searches the same map.
class IdMapEntry {
public:
    IdMapEntry()
    {
        VRXSystem::GetLock();
        VRXSystem::GetAllHardwareIDs()[kKnownHash] = kDevice;
        VRXSystem::ReleaseLock();
    }
    ~IdMapEntry()
    {
        VRXSystem::GetLock();
        VRXSystem::GetAllHardwareIDs().erase(kKnownHash);
        VRXSystem::ReleaseLock();
    }
};

class ReadNVRAMTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _q77Previous = SetQ77ProgramHandler(&q77);
        _r58Previous = SetR58ProgramHandler(&r58);
        q77Service.reset(new RunningService(TestProgram(11), Q77_VERSION, &q77_service_program_3));
        r58Service.reset(new RunningService(TestProgram(12), R58_VERSION, &r58_service_program_1));
        ASSERT_TRUE(q77Service->ok());
        ASSERT_TRUE(r58Service->ok());
        q77Client = Connect(TestProgram(11), Q77_VERSION, q77Service->tcpPort());
        r58Client = Connect(TestProgram(12), R58_VERSION, r58Service->tcpPort());
        ASSERT_TRUE(q77Client);
        ASSERT_TRUE(r58Client);
    }
    void TearDown() override
    {
        // Clients go first, then the services, and only then are the old handlers restored, so no
        // call is under way when the fakes are taken out.
        q77Client.reset();
        r58Client.reset();
        q77Service.reset();
        r58Service.reset();
        SetQ77ProgramHandler(_q77Previous);
        SetR58ProgramHandler(_r58Previous);
    }

    IdMapEntry entry;
    // Must stay above the two fakes, which bind a reference to it when they are constructed.
    ReadOutcome outcome;
    FakeDevice<Q77ProgramHandler> q77{outcome};
    FakeDevice<R58ProgramHandler> r58{outcome};
    std::unique_ptr<RunningService> q77Service, r58Service;
    std::unique_ptr<VRX_RPC::TCPClient> q77Client, r58Client;

private:
    Q77ProgramHandler* _q77Previous = nullptr;
    R58ProgramHandler* _r58Previous = nullptr;
};

} // namespace

TEST_F(ReadNVRAMTest, BufferIsSizedFromTheRequestAndTheDeviceIsNeverToldMore)
{
    struct Case {
        uint32_t requested;
        uint32_t buffer;  // allocated and offered to the device
        uint32_t told;    // size the device is asked for
        uint32_t replied; // bytes the client gets
    };
    // A request of 0 gets a default 65536-byte buffer though the device is asked for nothing. From
    // 131072 up the size is capped: 200000 becomes 131072 for the buffer, the device and the reply
    // alike.
    const Case cases[] = {
        {0, 65536, 0, 0},
        {1, 1, 1, 1},
        {1000, 1000, 1000, 1000},
        {131071, 131071, 131071, 131071},
        {131072, 131072, 131072, 131072},
        {200000, 131072, 131072, 131072},
        {0xFFFFFFFFu, 131072, 131072, 131072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        for (int program = 0; program < 2; ++program) {
            SCOPED_TRACE(program == 0 ? "Q77" : "R58");
            // Both programs report into the same record, so the count is cleared before each call.
            outcome.calls = 0;
            NVRAMBuffer reply{};
            const RequestHeader header = {kKnownHash, 0, 0};
            int status = program == 0 ? q77_read_nvram_3(header, c.requested, &reply, q77Client->client())
                                      : r58_read_nvram_1(header, c.requested, &reply, r58Client->client());
            ASSERT_EQ(status, RPC_SUCCESS);
            EXPECT_EQ(outcome.calls, 1);
            EXPECT_EQ(outcome.device, kDevice);
            EXPECT_EQ(outcome.type, VRX_NVRAM_BUFFER);
            EXPECT_EQ(outcome.bufferLength, c.buffer);
            EXPECT_EQ(outcome.size, c.told);
            // Fatal, because the index below relies on this length.
            ASSERT_EQ(reply.length, c.replied);
            if (c.replied > 0) {
                ASSERT_NE(reply.data, nullptr);
                // The last byte shows that the whole range arrived. For 1000 bytes it is index
                // 999: 999 * 7 = 6993, whose low byte is 81.
                EXPECT_EQ(reply.data[c.replied - 1], static_cast<char>((c.replied - 1) * 7));
            }
            XdrFree(&xdr_NVRAMBuffer, reply);
        }
    }
}

TEST_F(ReadNVRAMTest, UnknownDeviceOrFailedReadGivesAnEmptyBuffer)
{
    NVRAMBuffer reply{};
    ASSERT_EQ(q77_read_nvram_3(RequestHeader{kUnknownHash, 0, 0}, 64, &reply, q77Client->client()), RPC_SUCCESS);
    EXPECT_EQ(reply.length, 0u);
    // Zero calls show that an unknown hash is turned away before the handler is reached.
    EXPECT_EQ(outcome.calls, 0);
    XdrFree(&xdr_NVRAMBuffer, reply);

    // The fake still writes 64 bytes and sets the length to 64, so the empty reply has to come
    // from its false return value.
    outcome.succeed = false;
    ASSERT_EQ(q77_read_nvram_3(RequestHeader{kKnownHash, 0, 0}, 64, &reply, q77Client->client()), RPC_SUCCESS);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(reply.length, 0u);
    XdrFree(&xdr_NVRAMBuffer, reply);
}

TEST_F(ReadNVRAMTest, ALengthBeyondTheBufferIsNotSent)
{
    // The fake writes 100 bytes and claims 5000; the reply must be cut to the 100 that the buffer
    // holds.
    outcome.claimLength = 5000;
    NVRAMBuffer reply{};
    ASSERT_EQ(q77_read_nvram_3(RequestHeader{kKnownHash, 0, 0}, 100, &reply, q77Client->client()), RPC_SUCCESS);
    EXPECT_EQ(reply.length, 100u);
    XdrFree(&xdr_NVRAMBuffer, reply);
}

// A device that claims more than it wrote must not send what the heap
// held before (here: the previous reply's bytes).
TEST_F(ReadNVRAMTest, BytesTheDeviceDidNotWriteGoOutAsZeros)
{
    NVRAMBuffer reply{};
    // This first read fills a buffer of the same size with the nonzero pattern, so reused heap
    // memory would be recognisable in the second reply.
    ASSERT_EQ(q77_read_nvram_3(RequestHeader{kKnownHash, 0, 0}, 1000, &reply, q77Client->client()), RPC_SUCCESS);
    XdrFree(&xdr_NVRAMBuffer, reply);

    outcome.writes = false;
    outcome.claimLength = 1000;
    // The old data has been freed, so the next decode starts from an empty buffer.
    reply = NVRAMBuffer{};
    ASSERT_EQ(q77_read_nvram_3(RequestHeader{kKnownHash, 0, 0}, 1000, &reply, q77Client->client()), RPC_SUCCESS);
    ASSERT_EQ(reply.length, 1000u);
    EXPECT_EQ(std::count(reply.data, reply.data + reply.length, '\0'), 1000);
    XdrFree(&xdr_NVRAMBuffer, reply);
}

TEST_F(ReadNVRAMTest, DeviceLookupWaitsForTheSystemLock)
{
    VRXSystem::GetLock();
    // The call needs its own thread, as it is expected to block while this one holds the lock.
    // Without launch::async it could be deferred and not start until get().
    auto pending = std::async(std::launch::async, [this] {
        NVRAMBuffer reply{};
        int status = q77_read_nvram_3(RequestHeader{kKnownHash, 0, 0}, 8, &reply, q77Client->client());
        XdrFree(&xdr_NVRAMBuffer, reply);
        return status;
    });
    // Stores the answer without asserting, so the lock is released before any check can leave the
    // test.
    const bool answeredWhileLocked =
        pending.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    VRXSystem::ReleaseLock();
    EXPECT_FALSE(answeredWhileLocked);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(pending.get(), RPC_SUCCESS);
    // The delayed call must still reach the device, and exactly once.
    EXPECT_EQ(outcome.calls, 1);
}
