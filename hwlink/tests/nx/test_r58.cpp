// The R58: its object, records, subscriber interface, channel grammar and
// queued commands, then the R58 end to end: a real-role R58 from a system
// file started against the R58 a second system plays on loopback, its
// interlock command in all three forms and through its interlock board,
// its memory reads with every outcome of the caller's buffer, and its
// updates reaching a subscriber of the test's own.
#include "NXTestSupport.h"

#include <rpc/rpc.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>


#include "client/R58_Client.h"
#include "client/VRXRPCClient.h"
#include "hardware/VRXLoopOutMessage.h"
#include "nx/R58/R58.h"
#include "nx/R58/R58Application.h"
#include "nx/R58/R58Channel.h"
#include "nx/R58/R58ProgramService.h"
#include "rpc/VRXXdr.h"
#include "system/VRXChannelFactory.h"

using namespace HwLink;
using namespace NXTest;

namespace {

// Records the two kinds of record in separate lists under one lock. The order within a kind is
// kept, the order between the kinds is not. That suits the end-to-end test, where one kind is sent
// on change and the other at a rate, so their counts differ.
class RecordingR58Application : public R58Application {
public:
    bool ProcessHardwareConfiguration(R58HardwareConfiguration* configuration) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _configurations.push_back(configuration->value);
        return true;
    }
    // Keeps the interlock status alone, as the number itself, so the record may be gone once the
    // handler has returned.
    bool ProcessAuxiliaryReadbacks(R58AuxiliaryReadbacks* readbacks) override
    {
        std::lock_guard<std::mutex> guard(_lock);
        _interlocks.push_back(readbacks->interlockStatus);
        return true;
    }
    // A copy taken under the lock, as in interlocks(), so that tests can poll it while updates
    // arrive.
    std::vector<uint32_t> configurations() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _configurations;
    }
    std::vector<uint32_t> interlocks() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _interlocks;
    }

private:
    mutable std::mutex _lock;
    std::vector<uint32_t> _configurations;
    std::vector<uint32_t> _interlocks;
};

} // namespace

TEST(R58Object, WhatTheModelIs)
{
    R58 r58("127.0.0.1", "r58");
    EXPECT_EQ(r58.deviceType(), R58_DEVICE);
    EXPECT_EQ(r58.numberOfLoops(), 10u);
    EXPECT_STREQ(r58.deviceDescription(), "R58 Real-Time Controller");
    EXPECT_EQ(VRXDeviceNX::GetModel(R58_DEVICE), &R58::Create);
    EXPECT_EQ(VRXChannelFactory::GetCreator(R58_DEVICE), &R58Channel::Create);
    // Board 0 stands for the device itself, not for one of its loops. The cast makes both sides
    // pointers to the interface part of the object, whose address can differ from that of the R58
    // as a whole.
    EXPECT_EQ(r58.interlockBoard()->loopNumber(), 0u);
    EXPECT_EQ(r58.interlockBoard()->parent(), static_cast<IInterlockBoardParent*>(&r58));
    for (int depth : {0, 3, 1000}) {
        XMLNode element = XMLNode::createXMLTopNode("loopcontroller");
        r58.toXML(&element, depth);
        EXPECT_STREQ(element.getAttribute("type"), "R58") << depth;
    }
    // Found on a loop of another device, an R58 has five loops.
    std::unique_ptr<VRXDeviceNX> onLoop(VRXDeviceNX::GetModelOnLoop(R58_DEVICE)("127.0.0.1", "R58_3", nullptr, nullptr));
    // The creator returns the base type, so the cast proves which model was made. Its loop count
    // of 5, against 10 for the one made directly above, shows that the two creators are not
    // interchangeable.
    ASSERT_NE(dynamic_cast<R58*>(onLoop.get()), nullptr);
    EXPECT_EQ(onLoop->numberOfLoops(), 5u);

    VRX_Return result;
    // Not supported is the answer for something the model does not do at all. The operations below
    // are refused instead, because the device is stopped.
    EXPECT_FALSE(r58.SaveConfiguration(&result));
    EXPECT_EQ(result.error, VRX_NOT_SUPPORTED);
    EXPECT_TRUE(r58.ReloadSavedConfiguration());
    EXPECT_TRUE(r58.ReSaveConfiguration());
    // Stopped: every model operation is refused without a call.
    const std::function<bool(VRX_Return*)> operations[] = {
        [&](VRX_Return* r) { return r58.SendInterlockCommand(InterlockCommand{1, 81}, r); },
        [&](VRX_Return* r) { return r58.ClearNVRAM(r); },
        [&](VRX_Return* r) { return r58.ReadNVRAMSample(r); },
        [&](VRX_Return* r) { return r58.ReadNVRAMAll(r); },
    };
    for (const auto& operation : operations) {
        // A fresh result for each operation, so that a code left by one cannot pass for the answer
        // of the next.
        VRX_Return refused;
        EXPECT_FALSE(operation(&refused));
        EXPECT_EQ(refused.error, VRX_REFUSED);
    }
    // The form without a result hands the code back directly, and it has to be the same one.
    EXPECT_EQ(r58.SendInterlockCommand(InterlockCommand{1, 81}), VRX_REFUSED);

    // Both records by the record contract.
    const struct {
        // Each row pairs a record type with a way to set that record and the number expected back,
        // so that one loop can put both records through the same steps.
        VRX_DataTypes type;
        std::function<void()> set;
        uint32_t value;
    } records[] = {
        {VRX_R58_HARDWARE_CONFIGURATION, [&] { r58.setHardwareConfiguration(R58HardwareConfiguration{0x55}); }, 0x55},
        {VRX_R58_AUXILIARY_READBACKS, [&] { r58.setAuxiliaryReadbacks(R58AuxiliaryReadbacks{0x81}); }, 0x81},
    };
    for (const auto& record : records) {
        SCOPED_TRACE(int(record.type));
        DeviceData entry{};
        entry.type = record.type;
        unsigned size = 0;
        EXPECT_FALSE(r58.dataTypeChanged(record.type)) << "zero and unchanged at first";
        // The record can be read before anything was set and is then zero. It is asked for again
        // after the set, so the check does not depend on whether the first pointer still shows
        // current data.
        EXPECT_EQ(r58.dataByType(&entry, &size), VRX_SUCCESS);
        // Each of these records is a single 32-bit number, which the size of 4 checked below
        // agrees with. That is why one cast serves both types.
        EXPECT_EQ(*static_cast<uint32_t*>(entry.record), 0u);
        record.set();
        EXPECT_EQ(r58.dataByType(&entry, &size), VRX_SUCCESS);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(*static_cast<uint32_t*>(entry.record), record.value);
        // The two dataByType calls before this left the mark standing. It is dataTypeChanged that
        // clears it, so the second call in a row must return false.
        EXPECT_TRUE(r58.dataTypeChanged(record.type));
        EXPECT_FALSE(r58.dataTypeChanged(record.type));
        // The mark was just seen cleared, so the true that follows comes from handing the record
        // back.
        EXPECT_EQ(r58.returnDataByType(&entry), VRX_SUCCESS);
        EXPECT_TRUE(r58.dataTypeChanged(record.type)) << "offered again after a failed post";
    }
}

TEST(R58Object, TheSubscriberGetsTheRecordsItHasAHandlerFor)
{
    RecordingR58Application application;
    R58HardwareConfiguration configuration{0x1234};
    R58AuxiliaryReadbacks readbacks{0x81};
    // Zeroed as a whole, which leaves the record of the third entry null.
    DeviceData entries[3] = {};
    entries[0].type = VRX_R58_HARDWARE_CONFIGURATION;
    entries[0].record = &configuration;
    entries[1].type = VRX_R58_AUXILIARY_READBACKS;
    entries[1].record = &readbacks;
    entries[2].type = VRX_R58_AUXILIARY_READBACKS; // without a record: counted, no handler
    for (DeviceData& entry : entries) {
        VRX_Return update(VRX_SUCCESS, entry.type, &entry);
        EXPECT_TRUE(application.ProcessUpdates(&update));
    }
    EXPECT_EQ(application.configurations(), std::vector<uint32_t>{0x1234});
    EXPECT_EQ(application.interlocks(), std::vector<uint32_t>{0x81});
    // All three updates are counted, while the lists above hold one value each: the third was
    // accepted without reaching a handler.
    EXPECT_EQ(application.GetUpdateCount(), 3);
    // The R47's record type is not the R58's.
    DeviceData other{};
    other.type = VRX_DataTypes(115);
    VRX_Return update(VRX_SUCCESS, other.type, &other);
    // The missing record is not the reason for this refusal, since the third entry above had none
    // either and was accepted. The type alone decides.
    EXPECT_FALSE(application.ProcessUpdates(&update));
}

TEST(R58Object, ChannelWires)
{
    R58 r58("127.0.0.1", "wired");
    // The wire's number counts from 1 and the channel number from 0, so internal_7 gives 6. A
    // number alone is not enough: analog_in_3 lacks the word internal and is refused for its
    // assignment. A wrong first word is reported as the type and a wrong second word as the
    // direction, each with the whole wire quoted.
    ExpectWires<R58Channel>(&r58, {
        {"int_out_internal_7", nullptr, VRX_CHANNEL_INTEGER, VRX_CHANNEL_OUT, 6, true},
        {"analog_in_internal_1", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, 0, true},
        {"digital_in_spare", nullptr, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_IN, -1, false},
        {"analog_in_3", "Invalid wire assignment in R58 channel c : analog_in_3"},
        {"digital_out", "Invalid wire assignment in R58 channel c : digital_out"},
        {"volts_in_internal_1", "Invalid wire type in R58 channel c : volts_in_internal_1"},
        {"int_inout_internal_1", "Invalid wire direction in R58 channel c : int_inout_internal_1"},
    });
}

TEST(R58Object, QueuedCommandsCheckTheirPayload)
{
    R58 r58("127.0.0.1", "queued");
    struct Case {
        const char* name;
        // This number selects the command. The name passed along with the message is the same in
        // every row, including the one with the unknown command 11.
        uint8_t command;
        // The interlock command takes exactly eight bytes. Seven or none give a length error
        // although the device is stopped as well, so the length is checked before the device's
        // state. The unknown command gets a payload of the right size, so that its code cannot
        // come from the length.
        std::vector<uint8_t> payload;
        VRX_Error code;
    } const cases[] = {
        {"one byte short", R58::SEND_INTERLOCK_COMMAND, std::vector<uint8_t>(7), VRX_LENGTH_ERROR},
        {"no payload", R58::SEND_INTERLOCK_COMMAND, {}, VRX_LENGTH_ERROR},
        // The right size reaches the synchronous form, which refuses a stopped device.
        {"the right size", R58::SEND_INTERLOCK_COMMAND, std::vector<uint8_t>(8), VRX_REFUSED},
        {"a command the R58 does not have", 11, std::vector<uint8_t>(8), VRX_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded completions are shared between tests and rows, so each row starts from an
        // empty list.
        Completions::Reset();
        VRXLoopOutMessage* message =
            r58.GetLoopOutMessage(&r58, 0, c.command, "R58_SendInterlockCommand", c.payload.data(),
                                  uint32_t(c.payload.size()), VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
        message->SetCallback(&Completions::Record);
        // Called directly and not through the queue, so the completion is already recorded when it
        // returns and no wait is needed. The message still belongs to the test, which deletes it.
        r58.ProcessDeviceSpecificOutMessage(message);
        delete message;
        const std::vector<VRX_Return> done = Completions::Take();
        // Every message has to complete exactly once, also when it is refused. The assertion also
        // protects the access to the first element below.
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].error, c.code);
    }
}

namespace {

// The played R58's program bodies, with what they were asked and a memory
// of the test's own behind ReadNVRAM.
class RecordingService : public R58ProgramService {
public:
    // Notes the command and then lets the model's own body carry it out, so the caller still gets
    // the genuine answer.
    bool SendInterlockCommand(InterlockRequest& request, RPCResult& result, const CallContext& context) override
    {
        {
            // The inner block ends before the model's body is called, so the lock is not held
            // while that runs.
            std::lock_guard<std::mutex> guard(lock);
            commands.push_back(request.command);
        }
        return R58ProgramService::SendInterlockCommand(request, result, context);
    }
    bool ClearNVRAM(RequestHeader& request, RPCResult& result, const CallContext& context) override
    {
        ++clears;
        return R58ProgramService::ClearNVRAM(request, result, context);
    }
    // Stands in for the device's memory once memoryBytes is set, and otherwise leaves the answer
    // to the model. The size asked for is noted in both cases but does not limit what is copied
    // here; the buffer's length does.
    bool ReadNVRAM(VRXDeviceNX* device, uint32_t size, VRX_Return* result) override
    {
        requestedSizes.push_back(size);
        if (memoryBytes == 0)
            return R58ProgramService::ReadNVRAM(device, size, result);
        NVRAMBuffer* buffer = static_cast<NVRAMBuffer*>(result->data);
        // The length has two meanings: on entry it is the room in the buffer, on return the number
        // of bytes written. With 1000 bytes of memory and room for 400 it would copy 400 and
        // report 400.
        const uint32_t n = std::min(memoryBytes, buffer->length);
        // Gives each position a predictable byte: index 0 holds 1, index 1 holds 14. The test can
        // then check a single late byte to see that the data arrived in its place.
        for (uint32_t i = 0; i < n; ++i)
            buffer->data[i] = char(i * 13 + 1);
        buffer->length = n;
        return true;
    }
    // Returns a copy, so the test can walk through it without holding the lock.
    std::vector<InterlockCommand> Commands()
    {
        std::lock_guard<std::mutex> guard(lock);
        return commands;
    }

    std::mutex lock;
    std::vector<InterlockCommand> commands;
    // Atomic because it is raised in the program's body and read by the test, without the lock.
    std::atomic<int> clears{0};
    // Gets one entry for each read that reaches the body, so its length tells how many there were
    // and its values what was asked for.
    std::vector<uint32_t> requestedSizes;
    uint32_t memoryBytes = 0; // 0: the played R58's own answer
};

class R58EndToEnd : public SystemFilePair<R58> {
protected:
    const char* serial() const override { return "0000005858"; }
    // Puts one channel into the system file of the real side. Its wire number 7 is hardware
    // channel 6 in the test below.
    std::string realChildren() const override
    {
        return "<channels><channel name='level' wire='int_out_internal_7'/></channels>";
    }
    void SetUp() override
    {
        // Has to come first: the played R58 installs its own handler when it starts and would
        // replace one set earlier.
        SystemFilePair::SetUp();
        // A skip or fatal failure in the base's set-up does not by itself leave this function.
        // Returning here keeps the handler untouched, and _installed tells TearDown so.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Installed by the played R58's start; the test's wraps the model's own.
        _previousHandler = SetR58ProgramHandler(&service);
        _installed = true;
    }
    void TearDown() override
    {
        // The base is torn down while the recording handler is still in place. The previous one is
        // put back afterwards, before the fixture and the service in it are destroyed, so that no
        // pointer to the service stays registered.
        SystemFilePair::TearDown();
        if (_installed)
            SetR58ProgramHandler(_previousHandler);
    }

    RecordingService service;

private:
    R58ProgramHandler* _previousHandler = nullptr;
    // Kept apart from _previousHandler, because a null pointer there could not tell "nothing was
    // replaced" from "there was no handler before".
    bool _installed = false;
};

bool sameCommand(const InterlockCommand& a, const InterlockCommand& b)
{
    return a.board == b.board && a.code == b.code;
}

} // namespace

TEST_F(R58EndToEnd, TheInterlockCommandInEveryFormReachesThePlayedR58)
{
    ASSERT_TRUE(real->isConnected());
    EXPECT_NE(dynamic_cast<R58_Client*>(real->modelImplementation()), nullptr);
    // The played side answers calls and makes none, so it must not have the client that the real
    // side has.
    EXPECT_EQ(dynamic_cast<R58_Client*>(played->modelImplementation()), nullptr);
    ASSERT_EQ(real->GetChannels().size(), 1u);
    EXPECT_EQ(real->GetChannels()[0]->GetHardwareChannelNumber(), 6);

    // The model program's interface version, and a procedure it does not have.
    {
        // The calls below use the RPC handle directly, past the device's own methods. The lock
        // keeps other calls of the device off the same handle meanwhile.
        std::lock_guard<std::recursive_mutex> guard(real->ModelClientLock());
        CLIENT* handle = real->ModelConnection()->client();
        ASSERT_NE(handle, nullptr);
        // Zeroed before decoding, since XDR takes a null pointer as the sign to allocate memory.
        // Whatever was allocated is given back by clnt_freeres, after the text has been compared.
        RPCResult version{};
        const timeval wait{5, 0};
        ASSERT_EQ(clnt_call(handle, 1, reinterpret_cast<xdrproc_t>(&xdr_void), nullptr,
                            reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<caddr_t>(&version), wait),
                  RPC_SUCCESS);
        EXPECT_STREQ(version.text, "0.0.1.1");
        clnt_freeres(handle, reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<caddr_t>(&version));
        RPCResult none{};
        EXPECT_EQ(clnt_call(handle, 11, reinterpret_cast<xdrproc_t>(&xdr_void), nullptr,
                            reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<caddr_t>(&none), wait),
                  RPC_PROCUNAVAIL);
    }

    // Synchronous, direct and queued; loop 10 is the last the R58 has.
    VRX_Return result;
    // Board 10 is the upper end of the range, as the R58 has ten loops.
    EXPECT_TRUE(real->SendInterlockCommand(InterlockCommand{10, VRXInterlockBoard::IC_INTERLOCK_ON}, &result));
    EXPECT_EQ(result.error, VRX_SUCCESS) << result.message;
    EXPECT_EQ(real->SendInterlockCommand(InterlockCommand{3, VRXInterlockBoard::IC_ENABLE}), VRX_SUCCESS);
    // True says that the command was queued; how it went is known only from the callback.
    ASSERT_TRUE(real->SendInterlockCommand(InterlockCommand{2, VRXInterlockBoard::IC_DISABLE}, VRX_PRIORITY_NORMAL,
                                           &Completions::Record));
    // Waiting here before the next command is sent also fixes the order of arrival, which the
    // comparison further down relies on.
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, VRX_SUCCESS);
    // The interlock board is board 0 of the same command.
    EXPECT_TRUE(real->interlockBoard()->SetAuxRelay(true, &result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    // The board's queued form follows the same path and ends up as one more command for board 0.
    ASSERT_TRUE(real->interlockBoard()->SetInterlock(false, VRX_PRIORITY_NORMAL, &Completions::Record));
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, VRX_SUCCESS);

    // Loop 11 is refused before anything is sent, in every form.
    EXPECT_FALSE(real->SendInterlockCommand(InterlockCommand{11, VRXInterlockBoard::IC_ENABLE}, &result));
    EXPECT_EQ(result.error, VRX_INVALID_LOOP);
    EXPECT_EQ(result.message, "Invalid loop number.");
    // Queuing succeeds even for a loop that does not exist. The refusal comes through the
    // callback, with the same code as in the synchronous form.
    ASSERT_TRUE(real->SendInterlockCommand(InterlockCommand{11, VRXInterlockBoard::IC_ENABLE}, VRX_PRIORITY_NORMAL,
                                           &Completions::Record));
    ASSERT_TRUE(Completions::WaitForCount(1));
    EXPECT_EQ(Completions::Take()[0].error, VRX_INVALID_LOOP);

    // Seven commands were given and five are listed, in the order they were sent. The two for loop
    // 11 must be missing, and the two from the interlock board appear with board 0.
    const std::vector<InterlockCommand> expected = {
        {10, VRXInterlockBoard::IC_INTERLOCK_ON}, {3, VRXInterlockBoard::IC_ENABLE},
        {2, VRXInterlockBoard::IC_DISABLE},       {0, VRXInterlockBoard::IC_AUX_RELAY_ON},
        {0, VRXInterlockBoard::IC_INTERLOCK_OFF},
    };
    const std::vector<InterlockCommand> arrived = service.Commands();
    // Stops the test on a different count, before the loop indexes both lists together.
    ASSERT_EQ(arrived.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(sameCommand(arrived[i], expected[i])) << i << ": " << arrived[i].board << " " << arrived[i].code;

    EXPECT_TRUE(real->ClearNVRAM(&result));
    EXPECT_EQ(service.clears.load(), 1);
}

TEST_F(R58EndToEnd, MemoryReadsFillOnlyABufferTheyFit)
{
    // Larger than the largest memory read, 131072 bytes, so that there is always a byte behind the
    // data to look at. The filler shows which bytes were written.
    std::vector<char> bytes(200000, '#');
    struct Case {
        const char* name;
        bool all;
        uint32_t deviceBytes;
        // False passes no NVRAMBuffer at all, while a false pointer passes one whose data is null.
        // The two are told apart by their messages.
        bool record;
        bool pointer;
        uint32_t capacity;
        VRX_Error code;
        const char* message;
        // Used only to choose between two expectations below: 0 expects the device to be asked for
        // 0 bytes, anything else for 131072.
        uint32_t requested;
    } const cases[] = {
        {"a sample that fits", false, 1000, true, true, 2000, VRX_SUCCESS, "", 0},
        {"exactly the capacity", false, 1000, true, true, 1000, VRX_SUCCESS, "", 0},
        {"a sample too large", false, 1000, true, true, 999, VRX_NOT_SERVICEABLE, "Insufficient buffer provided.", 0},
        {"the whole memory into 100 000 bytes", true, 131072, true, true, 100000, VRX_NOT_SERVICEABLE,
         "Insufficient buffer provided.", 4294967295u},
        {"the whole memory", true, 131072, true, true, 200000, VRX_SUCCESS, "", 4294967295u},
        {"no buffer record", false, 1000, false, true, 0, VRX_NOT_SERVICEABLE, "No buffer provided.", 0},
        {"a record without bytes", false, 1000, true, false, 2000, VRX_NOT_SERVICEABLE,
         "Insufficient buffer provided.", 0},
        {"the played R58 answers nothing", false, 0, true, true, 2000, VRX_NO_DATA, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.memoryBytes = c.deviceBytes;
        service.requestedSizes.clear();
        // Filled again for each row, because a successful read leaves its bytes behind and would
        // spoil the check that nothing was copied.
        std::fill(bytes.begin(), bytes.end(), '#');
        NVRAMBuffer buffer{c.capacity, c.pointer ? bytes.data() : nullptr};
        // The result works in both directions: it carries the caller's buffer into the read and
        // brings the outcome back.
        VRX_Return result(VRX_SUCCESS, VRX_NVRAM_BUFFER, c.record ? &buffer : nullptr);
        const bool read = c.all ? real->ReadNVRAMAll(&result) : real->ReadNVRAMSample(&result);
        EXPECT_EQ(read, c.code == VRX_SUCCESS);
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.message, c.message);
        // The device is asked exactly once in every row, also when the caller brought no buffer. A
        // missing or small buffer therefore does not stop the request from being sent.
        ASSERT_EQ(service.requestedSizes.size(), 1u);
        EXPECT_EQ(service.requestedSizes[0], c.requested == 0 ? 0u : 131072u) << "the size the device was asked";
        if (c.code == VRX_SUCCESS) {
            EXPECT_EQ(result.type, VRX_NVRAM_BUFFER);
            EXPECT_EQ(result.data, &buffer);
            // The length now says how much was read and no longer how much room there is: 2000
            // becomes 1000 in the first row.
            EXPECT_EQ(buffer.length, c.deviceBytes);
            // The last byte has to match the pattern made by the service. For 1000 bytes that is
            // index 999: 999 * 13 + 1 = 12988, of which the low byte, 188, remains.
            EXPECT_EQ(bytes[c.deviceBytes - 1], char((c.deviceBytes - 1) * 13 + 1));
            // The byte right behind the data must still be the filler, so nothing was written past
            // the end.
            EXPECT_EQ(bytes[c.deviceBytes], '#');
        } else {
            EXPECT_EQ(result.type, VRX_NO_DATA_TYPE);
            // The pattern starts with 1 at index 0, so a filler byte there shows that no part was
            // copied. With room for 999 of 1000 bytes the caller gets none of them, and the length
            // still gives the capacity.
            EXPECT_EQ(bytes[0], '#') << "nothing copied";
            EXPECT_EQ(buffer.length, c.capacity);
        }
    }

    // The program's body reads only the R58s this process plays: a request
    // naming a real-role device's id is not passed on to that device.
    R58ProgramService bodies;
    NVRAMBuffer relayed{2000, bytes.data()};
    // The buffer offered here is a usable one, so the refusal cannot be blamed on it.
    VRX_Return relay(VRX_SUCCESS, VRX_NVRAM_BUFFER, &relayed);
    service.requestedSizes.clear();
    EXPECT_FALSE(bodies.ReadNVRAM(real, 0, &relay));
    // The played R58 saw no request, which shows that the body did not go through the real device
    // to get an answer.
    EXPECT_TRUE(service.requestedSizes.empty());

    // The model connection gone: 18 with the read's own prefix, and the
    // device is no longer taken as connected.
    device.StopSystem();
    NVRAMBuffer buffer{2000, bytes.data()};
    VRX_Return result(VRX_SUCCESS, VRX_NVRAM_BUFFER, &buffer);
    EXPECT_FALSE(real->ReadNVRAMSample(&result));
    EXPECT_EQ(result.error, VRX_RPC_FAILURE);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(result.message.rfind("HwLink::R58_Client::ReadNVRAM", 0), 0u) << result.message;
    EXPECT_FALSE(real->isConnected());
}

TEST_F(R58EndToEnd, UpdatesReachTheSubscriber)
{
    RecordingR58Application application;
    real->setApplicationSubscriber(&application);
    ScopedDelivery delivery(played, real);
    // The two subscriptions differ on purpose: the configuration is sent when it changes, the
    // readbacks at their rate whether they changed or not.
    real->AddSubscription(DataUpdateSubscription{VRX_R58_HARDWARE_CONFIGURATION, UPDATE_ON_CHANGE});
    real->AddSubscription(DataUpdateSubscription{VRX_R58_AUXILIARY_READBACKS, UpdateRates(100)});
    VRX_Return registered;
    // Without the registration no update would come and the waits below would only time out, so
    // the test stops here with the message.
    ASSERT_TRUE(real->AddHostToUpdateList(&registered)) << registered.message;
    ASSERT_EQ(registered.error, VRX_SUCCESS);

    played->setHardwareConfiguration(R58HardwareConfiguration{0x4711});
    played->setAuxiliaryReadbacks(R58AuxiliaryReadbacks{0x81});
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // Both lists have to be checked, because the two records reach the subscriber through separate
    // handler calls.
    ASSERT_TRUE(WaitFor([&] { return !application.configurations().empty() && !application.interlocks().empty(); }));
    // The readbacks at their rate, the configuration only when it changed.
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // The second readback is the sign that the second post has arrived. The configuration cannot
    // serve for that, as it is not expected again.
    ASSERT_TRUE(WaitFor([&] { return application.interlocks().size() >= 2; }));
    // Leaves time for a configuration sent once too often to arrive before the exact comparisons.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(application.configurations(), std::vector<uint32_t>{0x4711});
    // The same value twice: the readbacks were set once and still came with both posts.
    EXPECT_EQ(application.interlocks(), (std::vector<uint32_t>{0x81, 0x81}));
}
