// The R22's own commands on the wire, its reply records, the lock-unit
// commands on their own port, discovery of the boards, status callbacks,
// the messaging gate, and the controller as the system file's model.
#include "R22TestSupport.h"

#include "hardware/VRXCallback.h"
#include "system/VRXSystem.h"
#include "platform/NetAdapters.h"
#include "platform/XMLNode.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

using namespace R22Test;

namespace {

// Gives each test a controller that is already started, and lets it replace the fake's answer to
// one command code while everything else keeps its default reply.
class R22Commands : public R22Fixture {
protected:
    void SetUp() override
    {
        // The base builds the controller, its loops and its boards, so it has to run before
        // StartUp. A failed assertion here makes gtest skip the test body.
        R22Fixture::SetUp();
        ASSERT_TRUE(controller->StartUp());
    }
    // Answers the command code with data of that length, everything else
    // as the fake does by default.
    void AnswerWith(uint8_t command, Bytes data)
    {
        // The handler keeps its own copy of data because it runs for later frames, long after this
        // call has returned. A further call replaces the handler, so only the last code set is
        // answered specially.
        fake.SetHandler([this, command, data](const Frame& frame) {
            // The match is on the code alone, whatever loop the frame is for. Codes are shared:
            // 194 is ScalerAbort on loop 0 but an identity request on a board loop, so a test that
            // needs the difference sets its own handler.
            if (frame.command != command)
                return fake.Answer(frame);
            Reply reply;
            reply.data = data;
            return reply;
        });
    }
};

// Sends each command through its waiting form and compares the one frame that reaches the fake
// with the table. Replies are not judged here.
TEST_F(R22Commands, CommandsGoOutAsTheTableSays)
{
    // The payload expected from commands that carry no arguments. ScopeTrigger uses it too: its
    // argument 1 does not show up in the frame.
    const Bytes none = {0, 0};
    // Multi-byte values are expected with the low byte first: ScopeRead's 0x0201 becomes 1, 2, 0,
    // 0 and the time base -2 becomes 0xFE, 0xFF. The scaler's 1.0f is its IEEE bit pattern
    // 0x3F800000, so 0, 0, 0x80, 0x3F.
    struct Case {
        const char* name;
        std::function<bool(R22*, VRX_Return*)> send;
        uint8_t code;
        Bytes payload;
    } cases[] = {
        {"ScopeAssign", [](R22* c, VRX_Return* r) { return c->ScopeAssignWaveform(1, 2, 3, 4, 5, r); }, 208,
         {1, 2, 3, 4, 5}},
        {"ScopeUnassign", [](R22* c, VRX_Return* r) { return c->ScopeUnassignWaveform(3, r); }, 208,
         {3, 0, 0, 0, 0}},
        {"ScopeClear", [](R22* c, VRX_Return* r) { return c->ScopeClearWaveforms(r); }, 209, none},
        {"ScopeRead", [](R22* c, VRX_Return* r) { return c->ScopeRead(1, 0x0201, 0x04030201, r); }, 210,
         {1, 0, 0, 0, 1, 2, 0, 0, 1, 2, 3, 4}},
        {"ScopeTimeBase", [](R22* c, VRX_Return* r) { return c->SetScopeTimeBase(-2, r); }, 211, {0xFE, 0xFF}},
        {"ScopeTrigger", [](R22* c, VRX_Return* r) { return c->ScopeTrigger(1, r); }, 212, none},
        {"ScopeOutput", [](R22* c, VRX_Return* r) { return c->ScopeOutput(r); }, 214, none},
        {"ScopeTriggerDeviceDigital",
         [](R22* c, VRX_Return* r) { return c->ScopeTriggerDeviceDigital(9, 8, 7, 6, 5, r); }, 215,
         {9, 8, 7, 6, 5}},
        {"ScopeWaveformSize", [](R22* c, VRX_Return* r) { return c->ScopeSetWaveformSize(0x01020304, r); },
         216, {4, 3, 2, 1}},
        {"ScalerConfiguration",
         [](R22* c, VRX_Return* r) { return c->SetScalerConfiguration(1, 1.0f, 2, 3, r); }, 192,
         {1, 0, 0, 0, 0, 0, 0x80, 0x3F, 2, 3}},
        {"ScalerInitiate", [](R22* c, VRX_Return* r) { return c->ScalerInitiate(7, r); }, 193, {7, 0, 0, 0}},
        {"ScalerAbort", [](R22* c, VRX_Return* r) { return c->ScalerAbort(r); }, 194, none},
        {"SetGateConfiguration",
         [](R22* c, VRX_Return* r) { return c->SetGateConfiguration(R22::GateConfigurationSet{{1, 2, 3, 4}}, r); },
         197, {1, 2, 3, 4}},
        {"GetQVOutput", [](R22* c, VRX_Return* r) { return c->GetQVOutput(r); }, 198, none},
        {"GetProgramError", [](R22* c, VRX_Return* r) { return c->GetProgramError(r); }, 234, none},
        {"FastUpdate off", [](R22* c, VRX_Return* r) { return c->EnableFastUpdate(false, 0, 1, r); }, 235,
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the frames of the start-up and of earlier cases would be counted, and the
        // check for exactly one frame would fail.
        fake.ClearReceived();
        VRX_Return result;
        // The outcome is left unchecked on purpose of the case: the default reply need not suit
        // the command, and only the frame sent matters.
        c.send(controller.get(), &result);
        // The boards talk on their own loops through the same fake, so only loop 0 frames are
        // counted.
        const std::vector<Frame> frames = ControllerFrames(fake);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].loop, 0);
        EXPECT_EQ(frames[0].address, 0);
        EXPECT_EQ(frames[0].command, c.code);
        EXPECT_EQ(frames[0].senderType, 241);
        EXPECT_EQ(frames[0].data, c.payload);
    }

    // Fast updates go to the datagram port with the rate and option as given.
    fake.ClearReceived();
    VRX_Return result;
    ASSERT_TRUE(controller->EnableFastUpdate(true, 50, 4, &result));
    // The port is asked of the controller rather than assumed. It travels widened to four bytes,
    // so a port of 4555 (0x11CB) would be sent as CB 11 00 00.
    const uint16_t port = controller->GetAsynchronousPort();
    EXPECT_EQ(ControllerFrames(fake).at(0).data,
              Concat({LE32(port), LE32(50), LE32(4)}));

    // The protected CreateDevice completes through its callback object.
    struct Object : VRXCallback {
        // Only the error code is kept, in an atomic, because the test thread polls it while the
        // callback may run on another thread.
        void Callback(VRXLoopInMessage*, VRX_Return result) override { code.store(result.error); }
        // 12 stands for "not called yet". Zero would not do, since it is the success code the test
        // waits to see.
        std::atomic<int> code{12};
    } object;
    fake.ClearReceived();
    ASSERT_TRUE(controller->CreateDevice(7, 8, 9, VRX_PRIORITY_NORMAL, &object));
    // The object lives on this stack frame and the call returns before the command completes, so
    // the test waits for the callback before it looks at the result or leaves.
    ASSERT_TRUE(WaitFor([&] { return object.code.load() != 12; }));
    EXPECT_EQ(object.code.load(), 0);
    EXPECT_EQ(ControllerFrames(fake).at(0).command, 224);
    // The three arguments go out as single bytes; the priority is not part of the payload.
    EXPECT_EQ(ControllerFrames(fake).at(0).data, (Bytes{7, 8, 9}));
}

TEST_F(R22Commands, WaveformSegmentsHoldAtMost200Values)
{
    // One value more than a segment may hold, so that the refused count of 201 below still
    // describes memory that exists.
    std::vector<float> values(201);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i) * 0.5f;
    VRX_Return result;
    ASSERT_TRUE(controller->ScopeUploadWaveformSegment(2, 10, 200, values.data(), &result));
    const Frame sent = ControllerFrames(fake).at(0);
    EXPECT_EQ(sent.command, 213);
    // A header of 5 bytes and 200 floats of 4 bytes: 5 + 800 = 805.
    ASSERT_EQ(sent.data.size(), 805u);
    // The header is the waveform number in one byte, then the start 10 and the count 200 as 16-bit
    // values, low byte first.
    EXPECT_EQ(Bytes(sent.data.begin(), sent.data.begin() + 5), (Bytes{2, 10, 0, 200, 0}));
    float last;
    // The last float starts at byte 5 + 4 * 199 = 801, which is not aligned for a float, hence the
    // copy. Its value is 199 * 0.5 = 99.5.
    std::memcpy(&last, &sent.data[5 + 4 * 199], 4);
    EXPECT_EQ(last, 99.5f);

    fake.ClearReceived();
    // One value too many, a negative count and a null pointer are each turned down by the return
    // value, before anything is sent.
    EXPECT_FALSE(controller->ScopeUploadWaveformSegment(2, 10, 201, values.data(), &result));
    EXPECT_FALSE(controller->ScopeUploadWaveformSegment(2, 10, 201, values.data(), VRX_PRIORITY_NORMAL,
                                                        &Completions::Record));
    EXPECT_FALSE(controller->ScopeUploadWaveformSegment(2, 10, -1, values.data(), &result));
    EXPECT_FALSE(controller->ScopeUploadWaveformSegment(2, 10, 3, nullptr, &result));
    // Gives a frame that was sent by mistake time to arrive; checking at once could pass too
    // early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ControllerFrames(fake).size(), 0u);
    // A segment refused for its arguments does not call the completion callback either, so a
    // caller must look at the return value.
    EXPECT_EQ(Completions::Count(), 0u);
}

// Tries every reply record one byte below its shortest length, at both limits and one byte above
// its longest. An accepted reply must reach the caller's area and the controller's record; a
// refused one must leave the record as it was.
TEST_F(R22Commands, RepliesFillTheirRecordsOnlyAtTheirLengths)
{
    struct Case {
        const char* name;
        uint8_t code;
        // Records of fixed size have equal limits, so they see their valid length twice: 13, 14,
        // 14, 15 for GetQVOutput.
        uint32_t min, max;
        VRX_DataTypes type;
        std::function<bool(R22*, VRX_Return*)> send;
        // Reads the record back from the controller as plain bytes, so that one comparison serves
        // packed structures and byte vectors alike.
        std::function<Bytes(R22*)> stored;
    } cases[] = {
        {"GetQVOutput", 198, 14, 14, R22::QV_OUTPUT_DATA, [](R22* c, VRX_Return* r) { return c->GetQVOutput(r); },
         [](R22* c) { return BytesOf(c->GetQVOutputRecord()); }},
        {"ScopeOutput", 214, 24, 24, R22::SCOPE_OUTPUT_DATA,
         [](R22* c, VRX_Return* r) { return c->ScopeOutput(r); },
         [](R22* c) { return BytesOf(c->GetScopeOutputRecord()); }},
        {"GetProgramError", 234, 262, 262, R22::PROGRAM_ERROR_DATA,
         [](R22* c, VRX_Return* r) { return c->GetProgramError(r); },
         [](R22* c) { return BytesOf(c->GetProgramErrorRecord()); }},
        {"ScopeRead", 210, 12, 1412, R22::SCOPE_READ_DATA,
         [](R22* c, VRX_Return* r) { return c->ScopeRead(0, 0, 0, r); },
         [](R22* c) { return c->GetScopeReadRecord(); }},
        {"ScalerRead", 195, 16, 9616, R22::SCALER_DATA, [](R22* c, VRX_Return* r) { return c->ScalerRead(r); },
         [](R22* c) { return c->GetScalerRecord(); }},
    };
    for (const Case& c : cases) {
        for (uint32_t length : {c.min - 1, c.min, c.max, c.max + 1}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(length));
            const Bytes before = c.stored(controller.get());
            Bytes data(length);
            // The pattern depends on the length: the first byte is 13 in a reply of 13 bytes and
            // 14 in one of 14. A refused reply that was stored anyway would therefore differ from
            // the earlier record.
            for (uint32_t i = 0; i < length; ++i)
                data[i] = uint8_t(i * 7 + length);
            AnswerWith(c.code, data);
            // The caller owns the area that the reply is copied to. It has to hold the longest
            // reply tried, 9616 + 1 bytes.
            std::vector<uint8_t> area(10000, 0);
            VRX_Return result;
            result.data = area.data();
            // True even for a reply of the wrong length: the return value says the exchange took
            // place, and result.error says what came of it.
            ASSERT_TRUE(c.send(controller.get(), &result));
            if (length < c.min || length > c.max) {
                EXPECT_EQ(result.error, VRX_CORRUPT_MESSAGE);
                EXPECT_EQ(c.stored(controller.get()), before);
                continue;
            }
            EXPECT_EQ(result.error, VRX_SUCCESS);
            EXPECT_EQ(result.type, c.type);
            EXPECT_EQ(Bytes(area.begin(), area.begin() + length), data);
            EXPECT_EQ(c.stored(controller.get()), data);
        }
    }
}

TEST_F(R22Commands, ScalerReadsSendTheCountOfAcceptedReplies)
{
    // The counter is read first and the frames are compared relative to it, so the test does not
    // depend on where counting starts.
    const uint32_t n = controller->GetScalerReadCounter();
    VRX_Return result;
    AnswerWith(195, Bytes(16, 1));
    ASSERT_TRUE(controller->ScalerRead(&result));
    ASSERT_TRUE(controller->ScalerRead(&result));
    // One byte below the shortest scaler reply of 16, so it is refused and must not advance the
    // counter.
    AnswerWith(195, Bytes(15, 1));
    ASSERT_TRUE(controller->ScalerRead(&result));
    EXPECT_EQ(result.error, VRX_CORRUPT_MESSAGE);
    ASSERT_TRUE(controller->ScalerRead(&result));
    std::vector<Frame> reads = FramesOf(fake, 195);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].data, LE32(n));
    EXPECT_EQ(reads[1].data, LE32(n + 1));
    EXPECT_EQ(reads[2].data, LE32(n + 2));
    // The third read sent n + 2 and its reply was refused, so the fourth sends n + 2 again.
    // Counting requests instead of accepted replies would give n + 3.
    EXPECT_EQ(reads[3].data, LE32(n + 2));
}

// --- lock-unit commands ---------------------------------------------------

std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}
// Guards the list behind Events(), which the event callback fills while a test may be reading it.
// Hold it around every use of Events().
std::mutex eventLock;
void RecordEvent(const char* text)
{
    std::lock_guard<std::mutex> guard(eventLock);
    Events().push_back(text);
}

// Adds to the started controller a record of the events it logs and a fixed answer on the lock
// port.
class R22Lock : public R22Commands {
protected:
    void SetUp() override
    {
        R22Commands::SetUp();
        // Installed only after the controller has started. The list is then emptied under the
        // lock, so events of an earlier test do not count in this one.
        VRXHardware::SetEventCallback(&RecordEvent);
        std::lock_guard<std::mutex> guard(eventLock);
        Events().clear();
    }
    void TearDown() override
    {
        // The callback is process-wide, so it is removed before the controller is torn down and
        // does not reach into other tests.
        VRXHardware::SetEventCallback(nullptr);
        R22Commands::TearDown();
    }
    void LockAnswers(const Bytes& record)
    {
        // Answers any command on the lock port with this record, whatever its code.
        lockFake.SetHandler([record](const Frame&) {
            Reply reply;
            reply.data = record;
            return reply;
        });
    }
    size_t EventsMentioning(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(eventLock);
        size_t n = 0;
        // Counts an event once, however often the text occurs in it.
        for (const std::string& event : Events())
            n += event.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(R22Lock, TheOwnerComesBackInNetworkOrderWithItsTexts)
{
    const uint8_t owner[4] = {0x03, 0x02, 0x01, 0x0A}; // 10.1.2.3, first octet most significant
    // LockReply cuts the 40 characters to 32, which fills the name field and leaves no room for a
    // terminator.
    LockAnswers(LockReply(7, owner, std::string(40, 'n'), "operator at bench 4"));
    VRX_Return result;
    ASSERT_TRUE(controller->R85LockQuery(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_EQ(result.type, R22::LOCK_DATA);
    // Lock commands take the lock port, never the command port.
    EXPECT_EQ(FramesOf(fake, 144).size(), 0u);
    ASSERT_EQ(lockFake.ReceivedCount(), 1u);
    EXPECT_EQ(lockFake.Received()[0].data, (Bytes{0, 0}));

    in_addr expected{};
    inet_pton(AF_INET, "10.1.2.3", &expected);
    // inet_pton yields network order, so this also fixes the byte order that GetOwnerIPAddress
    // must return.
    EXPECT_EQ(controller->GetOwnerIPAddress(), expected.s_addr);
    EXPECT_EQ(Platform::DottedAddress(controller->GetOwnerIPAddress()), "10.1.2.3");
    EXPECT_EQ(controller->GetOwnerMessage(), "operator at bench 4");
    // The controller keeps 31 of the 32 characters and ends the name with a zero, so that it can
    // be read as a C string.
    EXPECT_EQ(std::string(controller->GetLockRecord().name), std::string(31, 'n'));
    EXPECT_EQ(EventsMentioning("owner 10.1.2.3 \"operator at bench 4\" (advisory"), 1u);

    // The same owner again is no change; a reply of the wrong length keeps
    // the record.
    ASSERT_TRUE(controller->R85LockQuery(&result));
    EXPECT_EQ(EventsMentioning("owner 10.1.2.3"), 1u);
    // The owner text alone ends at byte 38 + 32 = 70 of a lock record, so 69 bytes are too few.
    LockAnswers(Bytes(69, 1));
    ASSERT_TRUE(controller->R85LockQuery(&result));
    EXPECT_EQ(result.error, VRX_CORRUPT_MESSAGE);
    EXPECT_EQ(controller->GetOwnerMessage(), "operator at bench 4");

    // A state change sends the stored lock byte; the request is logged.
    lockFake.SetHandler(nullptr);
    lockFake.ClearReceived();
    ASSERT_TRUE(controller->R85LockStateChange(2, "abc", &result));
    ASSERT_EQ(lockFake.ReceivedCount(), 1u);
    // The 7 is the lock byte from the earlier query, still held after the refused reply. The state
    // 2 and the text follow; with the text padded to 32 bytes the payload is 4 + 32 = 36.
    Bytes expectedPayload = {7, 0, 2, 0, 'a', 'b', 'c'};
    expectedPayload.resize(36, 0);
    EXPECT_EQ(lockFake.Received()[0].command, 145);
    EXPECT_EQ(lockFake.Received()[0].data, expectedPayload);
    EXPECT_EQ(EventsMentioning("asking for lock state 2, owner text \"abc\" (advisory)"), 1u);
}

TEST_F(R22Lock, StateChangesCarryAtMost32CharactersAndZeroBeforeAnyQuery)
{
    // A controller that has not queried the lock yet, so its stored lock byte is still zero.
    ProbeR22 fresh("fresh", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port()));
    fresh.SetLockPort(lockFake.port());
    ASSERT_TRUE(fresh.StartUp());
    const std::string forty(40, 'x');
    VRX_Return result;
    ASSERT_TRUE(fresh.R85LockStateChange(1, forty.c_str(), &result));
    ASSERT_TRUE(fresh.R85LockStateChange(1, nullptr, VRX_PRIORITY_NORMAL, &Completions::Record));
    // The second call returns before its frame is sent, so both frames are awaited. The first call
    // waited for its reply, which fixes their order.
    ASSERT_TRUE(lockFake.WaitForCount(2));
    const Bytes first = lockFake.Received()[0].data;
    ASSERT_EQ(first.size(), 36u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), (Bytes{0, 0, 1, 0}));
    // The 40 characters are cut to 32, and a full text carries no terminator.
    EXPECT_EQ(std::string(first.begin() + 4, first.end()), std::string(32, 'x'));
    // A null owner text is sent as 32 zero bytes.
    EXPECT_EQ(lockFake.Received()[1].data, (Bytes{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(R22Lock, ASilentLockPortTimesOutAfterOneTry)
{
    // Allows retries on purpose: the single frame counted below shows that lock commands do not
    // follow this setting.
    controller->SetMaxTimeoutRetries(3);
    lockFake.SetHandler([](const Frame&) {
        Reply reply;
        reply.send = false;
        return reply;
    });
    VRX_Return result;
    ASSERT_TRUE(controller->R85LockQuery(&result));
    EXPECT_EQ(result.error, VRX_TIMEOUT);
    EXPECT_EQ(result.message, "Timeout");
    // Leaves time for a second try to show up before the frames are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(lockFake.ReceivedCount(), 1u);
}

TEST_F(R22Lock, RepliesFromAnotherAddressAreNotTaken)
{
    // The lock port answers nothing itself; a host at another address sends
    // a well-formed reply to where the query came from.
    const uint8_t owner[4] = {9, 9, 9, 9};
    LoopsTest::FakeLoopController* peer = &lockFake;
    R22Test::DatagramSource stranger("127.0.0.2");
    lockFake.SetHandler([peer, &stranger, owner](const Frame& frame) {
        const sockaddr_in from = peer->LastSender();
        // The reply carries the query's own tag and a valid record, so only where it comes from
        // sets it apart. SendOnce converts the port to network order itself, hence ntohs here.
        stranger.SendOnce(ntohs(from.sin_port),
                          LoopTest::ReplyFrame(0, 0, 0x01, frame.tag, LockReply(1, owner, "evil", "evil")));
        Reply reply;
        reply.send = false;
        return reply;
    });
    VRX_Return result;
    ASSERT_TRUE(controller->R85LockQuery(&result));
    EXPECT_EQ(result.error, VRX_TIMEOUT);
    // Shows that the stranger did send. Without this the time-out would only prove that nobody
    // answered.
    EXPECT_EQ(stranger.sent(), 1u);
    EXPECT_EQ(controller->GetOwnerIPAddress(), 0u);
}

// --- construction, the system file ---------------------------------------

TEST(R22Construction, TypesOutsideTheFamilyAreRefused)
{
    for (VRXDeviceTypes type : {R22_LOOP_CONTROLLER, R22_H7K7_LOOP_CONTROLLER, R22_Y37_LOOP_CONTROLLER}) {
        R22 controller("ok", type);
        EXPECT_EQ(controller.deviceType(), type);
        // Ten loops for each type, even for R22_LOOP_CONTROLLER, whose status block covers only
        // five.
        EXPECT_EQ(controller.GetNumberOfLoops(), 10u);
    }
    EXPECT_THROW(R22("qv", R22_QV_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", 9)), std::invalid_argument);
    EXPECT_THROW(R22("q77", Q77_DEVICE), std::invalid_argument);
    // Without a stream there is nobody to talk to: the start says so.
    R22 streamless("none");
    EXPECT_FALSE(streamless.StartUp());
    EXPECT_EQ(streamless.IPAddress(), 0u);
}

TEST(R22SystemFile, EveryR22TypeLoadsAsAnR22WithItsSettings)
{
    BoardTest::ScopedBoardModels models;
    struct Case {
        const char* type;
        VRXDeviceTypes made;
    } cases[] = {{"R22", R22_LOOP_CONTROLLER},
                 {"R22_H7K7", R22_H7K7_LOOP_CONTROLLER},
                 {"R22_Y37", R22_Y37_LOOP_CONTROLLER},
                 {"LAB_R22", R22_LOOP_CONTROLLER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string text = std::string("<loopcontroller type='") + c.type +
                                 "' name='lc' ip='127.0.0.1' port='4001' timeout='150' bufferSize='300000' "
                                 "retry='2' updateRate='40' updatePort='4555'/>";
        std::string error;
        std::unique_ptr<VRXLoopController> made(
            VRXLoopController::CreateFromXML(XMLNode::parseString(text.c_str(), "loopcontroller"), &error));
        // Yields null both when nothing was created and when another class was, and the assertion
        // then prints the loader's error text.
        auto* r22 = dynamic_cast<R22*>(made.get());
        ASSERT_NE(r22, nullptr) << error;
        EXPECT_EQ(r22->deviceType(), c.made);
        EXPECT_EQ(r22->GetAsynchronousTimeout(), 150);
        EXPECT_EQ(r22->GetAsynchronousBufferSize(), 300000);
        EXPECT_EQ(r22->GetAsynchronousUpdateRate(), 40u);
        EXPECT_EQ(r22->GetAsynchronousPort(), 4555);
        // The file gives the number of retries; the first try is added, so 2 becomes 3 attempts.
        EXPECT_EQ(r22->GetAttemptCount(), 3u);

        XMLNode element = XMLNode::createXMLTopNode("loopcontroller");
        r22->toXML(&element, 1);
        EXPECT_STREQ(element.getAttribute("name"), "lc");
        EXPECT_STREQ(element.getAttribute("ip"), "127.0.0.1");
        EXPECT_STREQ(element.getAttribute("port"), "4001");
        // The type is written from the device type, not from the text that was read, so LAB_R22
        // comes out under the same name as R22.
        EXPECT_STREQ(element.getAttribute("type"), VRXDeviceTypeString(c.made));
    }

    // A writable array, since mkdtemp puts the chosen name in place of the X characters.
    char pattern[] = "/tmp/tb-r22-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/system.xml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // LoadSystem opens it.
    std::ofstream(path) << "<system><loopcontrollers><loopcontroller name='lc' type='R22_H7K7' "
                           "ip='127.0.0.1' port='4001'/></loopcontrollers></system>";
    VRXSystem system;
    ASSERT_TRUE(system.LoadSystem(path.c_str())) << system.lastLoadError();
    ASSERT_EQ(system.GetLoops().size(), 1u);
    EXPECT_NE(dynamic_cast<R22*>(system.GetLoops()[0]), nullptr);
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

// --- discovery ------------------------------------------------------------

TEST_F(R22Commands, DiscoverReplacesTheLoopsAndFindsTheBoards)
{
    // Loop 2 reports boards at addresses 0 and 4, and not at 3 where the fixture had placed one.
    // That tells discovered boards from left-over ones.
    fake.SetIdentity(2, {{{0, 0, X84_BOARD, 0, 0}}, {{4, 0, X84_BOARD, 0, 0}}});
    // Loop 5 answers its identity request with nothing, loop 6 with -902.
    fake.SetHandler([this](const Frame& frame) {
        Reply reply = fake.Answer(frame);
        // The loop has to be tested along with the code, as 194 means something else on loop 0.
        if (frame.loop == 5 && frame.command == 194)
            reply.send = false;
        if (frame.loop == 6 && frame.command == 194)
            reply.errorCode = VRX_DISCOVERY_ACCEPTED;
        return reply;
    });
    VRX_Return result;
    // Neither the silent loop nor the one answering -902 makes discovery fail.
    ASSERT_TRUE(controller->Discover(&result)) << result.error;
    EXPECT_EQ(result.error, VRX_SUCCESS);
    for (unsigned i = 0; i < 10; ++i) {
        auto* loop = dynamic_cast<VRXLoop9Bit*>(controller->GetSlot(i));
        ASSERT_NE(loop, nullptr) << i;
        EXPECT_EQ(loop->loopNumber(), i + 1);
        EXPECT_EQ(std::string(loop->deviceName()), "loop_" + std::to_string(i + 1));
    }
    // The boards of before are gone; the identity reply made the new ones.
    EXPECT_EQ(controller->GetBoard(1, 2), nullptr);
    EXPECT_NE(controller->GetBoard(2, 0), nullptr);
    EXPECT_NE(controller->GetBoard(2, 4), nullptr);
    EXPECT_EQ(controller->GetBoard(2, 3), nullptr);
    EXPECT_EQ(FramesOf(fake, 241).size(), 1u);
    auto toAllBoards = [this](uint8_t command) {
        size_t n = 0;
        // Address 31 reaches all boards of a loop, so these counts leave out frames meant for a
        // single board.
        for (const Frame& frame : fake.Received())
            n += frame.command == command && frame.address == 31;
        return n;
    };
    // One such frame for each of the ten loops, although the fixture had set up only two.
    EXPECT_EQ(toAllBoards(193), 10u);
    EXPECT_EQ(toAllBoards(194), 10u);

    // A refusal other than those ends it.
    fake.SetHandler([this](const Frame& frame) {
        Reply reply = fake.Answer(frame);
        if (frame.loop == 3 && frame.command == 194)
            reply.errorCode = VRX_OUT_OF_RANGE;
        return reply;
    });
    // The refusal on loop 3 comes back to the caller as it is, unlike the two answers tolerated
    // above.
    EXPECT_FALSE(controller->Discover(&result));
    EXPECT_EQ(result.error, VRX_OUT_OF_RANGE);
}

// --- status callbacks and the messaging gate -------------------------------

std::atomic<int> plainCalls{0};
// The status callbacks are plain functions without a context argument, so their results live at
// namespace scope. They are atomic because the test reads them while the controller's passes write
// them.
std::atomic<int> sourceCalls{0};
// Starts at 1, which is neither of the two codes the test expects.
std::atomic<int> lastPlainCode{1};
std::atomic<R22*> lastSource{nullptr};
void PlainStatus(VRX_Error code)
{
    ++plainCalls;
    lastPlainCode.store(code);
}
void SourceStatus(VRX_Error, R22* controller)
{
    ++sourceCalls;
    lastSource.store(controller);
}

TEST_F(R22Commands, StatusCallbacksAreCalledOncePerPass)
{
    controller->SetStatusCallback(&PlainStatus);
    // The same callback is set twice on purpose. If it were then called twice a pass, more than 20
    // passes would put the two counts about 20 apart, far beyond the 2 allowed below.
    controller->SetStatusCallback(&PlainStatus);
    controller->SetStatusCallbackWithSource(&SourceStatus);
    ASSERT_TRUE(WaitFor([] { return sourceCalls.load() > 20; }));
    const int plain = plainCalls.load();
    const int source = sourceCalls.load();
    // Counted a moment apart within the same passes.
    EXPECT_LE(std::abs(plain - source), 2);
    EXPECT_EQ(lastSource.load(), controller.get());
    // Not connected and no datagram time-out: -200.
    EXPECT_EQ(lastPlainCode.load(), VRX_COMMS_LOST);

    // GetStatus on request sets the connected bit: the passes say 0 then.
    AnswerWith(231, StatusBlock(5, true).Masks(0, 0, 1u << 2, 0, 0).bytes);
    // The block has bit 2 set in the connected mask of slot 0, which is the board at address 2 on
    // loop 1.
    EXPECT_EQ(controller->UpdateDeviceStatus(), VRX_SUCCESS);
    EXPECT_TRUE(controller->isConnected());
    EXPECT_TRUE(Board(1, 2)->isConnected());
    // The new code is only seen once the next pass calls the callback, so it is awaited.
    EXPECT_TRUE(WaitFor([] { return lastPlainCode.load() == VRX_SUCCESS; }));
}

TEST_F(R22Commands, TurningMessagingOffAnswersWhatWasQueued)
{
    // The command in flight is answered in time, the queued ones are not.
    controller->SetTimeout(2000);
    fake.SetHandler([this](const Frame& frame) {
        Reply reply = fake.Answer(frame);
        // Without the loop test, identity requests to the boards, which share this code, would be
        // delayed too.
        if (frame.command == R22::SCALER_ABORT && frame.loop == 0)
            reply.delayMs = 300;
        return reply;
    });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(controller->ScalerAbort(VRX_PRIORITY_NORMAL, &Completions::Record));
    EXPECT_TRUE(controller->EnableOutsideMessaging(false));
    ASSERT_TRUE(WaitFor([] { return Completions::Count() >= 3; }));
    std::vector<VRX_Return> heard = Completions::Take();
    int refused = 0;
    for (const VRX_Return& r : heard)
        refused += r.error == VRX_REFUSED;
    // Of the three commands one was already on its way and gets its normal answer; the other two
    // were still queued and are refused.
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_FALSE(controller->ScalerAbort(VRX_PRIORITY_NORMAL, &Completions::Record));
    // The callback has already been called when the refused call returns, so the record is read
    // without waiting. Take above emptied the list, so entry 0 belongs to this call.
    EXPECT_EQ(Completions::Take().at(0).error, VRX_REFUSED);

    EXPECT_TRUE(controller->EnableOutsideMessaging(true));
    fake.SetHandler(nullptr);
    VRX_Return result;
    ASSERT_TRUE(controller->ScalerAbort(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
}

TEST_F(R22Commands, StatusOnRequestDecodesTheBlockOfTheControllersKind)
{
    // A 5-loop block for type 241; the connect step of the polling pass.
    AnswerWith(231, StatusBlock(5, true).Masks(1, 1u << 3, 1u << 3, 0, 1u << 3).bytes);
    // Slot 1 and bit 3 stand for the board at address 3 on loop 2, which is why that board is
    // checked.
    EXPECT_EQ(controller->UpdateDeviceStatus(), VRX_SUCCESS);
    EXPECT_TRUE(Board(2, 3)->isBusy());
    EXPECT_TRUE(Board(2, 3)->deviceError());
    AnswerWith(231, StatusBlock(10, true).bytes);
    // A block for ten loops has the wrong length for this type and is refused rather than read in
    // part.
    EXPECT_EQ(controller->UpdateDeviceStatus(), VRX_CORRUPT_MESSAGE);

    ProbeR22 tenLoops("h7k7", R22_H7K7_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port()));
    ASSERT_TRUE(tenLoops.StartUp());
    // The fake still answers with the ten-loop block that the other controller has just refused;
    // this type accepts it.
    EXPECT_EQ(tenLoops.UpdateDeviceStatus(), VRX_SUCCESS);
    EXPECT_TRUE(tenLoops.isConnected());

    // A polling pass of a controller that is not connected asks for Connect.
    ProbeR22 polled("polled", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port()));
    ASSERT_TRUE(polled.StartUp());
    fake.SetHandler(nullptr);
    // Drops what the start-up sent, so that the count below covers only the pass called by hand.
    fake.ClearReceived();
    polled.ProcessIOMessages();
    EXPECT_EQ(FramesOf(fake, 241).size(), 1u);
    uint8_t version[VRXLoopController::kVersionLength];
    // The pass does not wait for the reply to Connect, so the version block is polled for until it
    // has arrived.
    EXPECT_TRUE(WaitFor([&] { return polled.GetVersionBlock(version); }));
}

} // namespace
