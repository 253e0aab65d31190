// What a board does with each reply, fast-update record and update block:
// its status bits, cached records, the caller's completion and the
// subscriber; and what goes out for each generic command.
#include "tests/support/BoardTestSupport.h"

#include <gtest/gtest.h>

#include "system/VRXChannel.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

using namespace BoardTest;

namespace {

// A fixture that plays the loop's part around one board. A test builds a command as the board
// would, wraps it in a reply and passes that straight to DoProcessInMessage, so decoding runs in
// the test's own thread and its effects can be checked on the next line. What the board sends
// lands in the carrier, what it tells callers lands in Completions, and what it publishes lands in
// the subscriber. Completions is shared static state, so a test drains it with Take before
// counting results again.
class BoardReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops completions an earlier test may have left, which would upset the checks for
        // exactly one result.
        Completions::Take();
        board.setApplicationSubscriber(&subscriber);
    }
    // The subscriber is declared after the board and so is destroyed before it; detaching it here
    // keeps the board from holding a dangling pointer while it is torn down.
    void TearDown() override { board.setApplicationSubscriber(nullptr); }

    // An asynchronous command of the board, as the loop built it.
    VRXLoopOutMessage* Command(uint8_t command, VRXMessageType type = VRX_GENERIC_BOARD_MESSAGE)
    {
        // The message is built but not queued: the caller passes it on to ReplyTo, so the
        // carrier's count stays untouched.
        VRXLoopOutMessage* out = board.GetLoopOutMessage(&board, board.address(), command, "test",
                                                         VRXHardware::emptyArg, 2, type,
                                                         VRX_PRIORITY_NORMAL);
        out->SetCallback(&Completions::Record);
        return out;
    }
    // Runs one command and its reply and returns the single completion. The default status 0x01 is
    // the connected bit alone, so a plain answer does not look like a lost link.
    VRX_Return Answer(uint8_t command, const std::vector<uint8_t>& data, uint8_t status = 0x01,
                      VRXMessageType type = VRX_GENERIC_BOARD_MESSAGE)
    {
        board.DoProcessInMessage(ReplyTo(Command(command, type), status, data));
        std::vector<VRX_Return> results = Completions::Take();
        EXPECT_EQ(results.size(), 1u);
        // EXPECT_EQ does not leave the function, so an empty list must be caught here before
        // front() is called on it.
        return results.empty() ? VRX_Return(-1) : results.front();
    }
    // Answers a given message with an error. Status 0x05 still holds the connected bit 0x01, so
    // whatever the board does next follows from the code and not from a missing bit. A null text
    // leaves the message without one, which lets a test see the fallback text.
    VRX_Return AnswerWithError(VRXLoopOutMessage* out, int16_t code, const char* text)
    {
        VRXLoopInMessage9Bit* reply = ReplyTo(out, 0x05);
        reply->SetError(code);
        if (text)
            reply->SetErrorMessage(text);
        board.DoProcessInMessage(reply);
        std::vector<VRX_Return> results = Completions::Take();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? VRX_Return(-1) : results.front();
    }

    // The order of these members matters: the loop takes the carrier's address and the board takes
    // the loop's, and destruction in reverse order removes each user before what it points to.
    ScopedBoardModels models;
    Carrier carrier;
    VRXLoop9Bit loop{"loop_1", 1, &carrier};
    // Loop 1 and address 3 come back in the DeviceID of the update blocks and in the frame checks
    // below.
    TestBoard board{"b", X84_BOARD, 3, &loop};
    RecordingSubscriber subscriber;
};

// Each row sends one reply and checks the completion it causes. The rows share one board, and the
// refused records come after the good ones on purpose: the cached records read after the loop must
// still be those of the good rows.
TEST_F(BoardReplies, GenericRepliesReachTheirHooks)
{
    // Eleven bytes is the accepted length. The 2 at index 3 is read back below as the major
    // firmware number, and 83 is the character code of 'S'.
    const std::vector<uint8_t> connect = {0, 11, 1, 2, 83, 4, 5, 1, 0, 0, 6};
    struct Case {
        uint8_t command;
        VRXMessageType type;
        std::vector<uint8_t> data;
        // The code the completion must carry. A refused record reports VRX_CORRUPT_MESSAGE
        // together with VRX_NO_DATA_TYPE, so the caller is not pointed at data that was never
        // decoded.
        VRX_Error error;
        VRX_DataTypes dataType;
    } cases[] = {
        {VRXBoard::GET_VALUE, VRX_GENERIC_BOARD_MESSAGE, {1, 2}, 0, kValueData},
        {VRXBoard::GET_OUTPUT, VRX_GENERIC_BOARD_MESSAGE, {1, 2, 3, 4}, 0, kOutputData},
        {VRXBoard::GET_CALIBRATION, VRX_GENERIC_BOARD_MESSAGE, std::vector<uint8_t>(8, 7), 0, kCalibrationData},
        {VRXBoard::GET_CONFIGURATION, VRX_GENERIC_BOARD_MESSAGE, {9, 9}, 0, kConfigurationData},
        {VRXBoard::GET_CONFIGURATION_SYSTEM, VRX_GENERIC_BOARD_MESSAGE, std::vector<uint8_t>(67, '1'), 0,
         VRXBoard::BOARD_SYSTEM_CONFIGURATION_DATA},
        {VRXBoard::CONNECT, VRX_GENERIC_BOARD_MESSAGE, connect, 0, VRXBoard::BOARD_CONNECT_DATA},
        {VRXBoard::SEND_IO, VRX_GENERIC_BOARD_MESSAGE, {5, 6, 7, 8}, 0, kSampleData},
        {VRXBoard::RESET, VRX_GENERIC_BOARD_MESSAGE, {}, 0, VRX_NO_DATA_TYPE},
        {VRXBoard::INITIATE, VRX_GENERIC_BOARD_MESSAGE, {}, 0, VRX_NO_DATA_TYPE},
        {VRXBoard::ABORT, VRX_GENERIC_BOARD_MESSAGE, {}, 0, VRX_NO_DATA_TYPE},
        {VRXBoard::DL_START, VRX_GENERIC_BOARD_MESSAGE, {}, 0, VRX_NO_DATA_TYPE},
        {17, VRX_BOARD_SPECIFIC_MESSAGE, {1, 2, 3}, 0, kDeviceData},
        // A record of the wrong length is never applied.
        {VRXBoard::CONNECT, VRX_GENERIC_BOARD_MESSAGE, std::vector<uint8_t>(10, 0), VRX_CORRUPT_MESSAGE,
         VRX_NO_DATA_TYPE},
        {VRXBoard::GET_CONFIGURATION_SYSTEM, VRX_GENERIC_BOARD_MESSAGE, std::vector<uint8_t>(66, '2'),
         VRX_CORRUPT_MESSAGE, VRX_NO_DATA_TYPE},
        {VRXBoard::GET_VALUE, VRX_GENERIC_BOARD_MESSAGE, {1}, VRX_CORRUPT_MESSAGE, VRX_NO_DATA_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.command) << " with " << c.data.size() << " bytes");
        // The counter runs on across the rows, so each row compares only its own increase.
        const int presets = board.presets.load();
        const VRX_Return result = Answer(c.command, c.data, 0x01, c.type);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.type, c.dataType);
        EXPECT_EQ(result.source, &board);
        // An accepted CONNECT runs the preset hook once. The CONNECT of ten bytes must leave the
        // counter alone, as must the other commands.
        EXPECT_EQ(board.presets.load() - presets,
                  c.command == VRXBoard::CONNECT && c.error == 0 ? 1 : 0);
    }
    VRXBoard::VRX_BoardConnect record;
    // The refused CONNECT held ten zeros, so a major number of 2 shows that it did not overwrite
    // the cached record.
    ASSERT_TRUE(board.GetConnectRecord(&record));
    EXPECT_EQ(record.firmwareMajor(), 2);
    // The good record was filled with '1' and the later, refused one of 66 bytes with '2'.
    EXPECT_EQ(board.GetSystemConfiguration().serialNumber[0], '1');
    // Every completion, the refused ones too, reached the subscriber.
    EXPECT_EQ(subscriber.single.size(), sizeof cases / sizeof cases[0]);
}

TEST_F(BoardReplies, ErrorRepliesCarryTheirCodeAndText)
{
    board.setConnected(true);
    // With no text in the reply the board makes one from the code, here "ERROR: 5".
    const VRX_Return plain = AnswerWithError(Command(VRXBoard::GET_VALUE), 5, nullptr);
    EXPECT_EQ(plain.error, 5);
    EXPECT_EQ(plain.message, "ERROR: 5");
    // A text in the reply is passed on as it is, without the code in front.
    const VRX_Return texted = AnswerWithError(Command(VRXBoard::GET_VALUE), -222, "gain out of range");
    EXPECT_EQ(texted.error, -222);
    EXPECT_EQ(texted.message, "gain out of range");
    // Nothing of an error reply is decoded, its status bits neither.
    EXPECT_TRUE(board.isConnected());
    // This counter moves when SENDIO data is decoded, as the second half of the test shows, so it
    // has to start from zero here.
    EXPECT_EQ(board.singleIO.load(), 0);

    // The SENDIO message asks for its reply to be decoded whatever it says.
    VRXLoopOutMessage* sendio = board.GetDeviceIOMessage(VRX_PRIORITY_NORMAL);
    // The flag is set by GetDeviceIOMessage itself. A message from the Command helper would not do
    // for this part of the test.
    ASSERT_TRUE(sendio->GetAlwaysProcess());
    sendio->SetCallback(&Completions::Record);
    // Decoding the data does not hide the failure: the hook runs and the caller still gets code 5.
    const VRX_Return io = AnswerWithError(sendio, 5, nullptr);
    EXPECT_EQ(io.error, 5);
    EXPECT_EQ(board.singleIO.load(), 1);
    // Two failed GET_VALUE commands and one failed SENDIO make three; errors are published like
    // any other completion.
    EXPECT_EQ(subscriber.single.size(), 3u);
}

TEST_F(BoardReplies, StatusBitsComeFromDecodedReplies)
{
    // 0x03 is connected (0x01) plus busy (0x02).
    Answer(VRXBoard::GET_VALUE, {1, 2}, 0x03);
    EXPECT_TRUE(board.isConnected());
    EXPECT_TRUE(board.isBusy());
    // The reply's status replaces the old bits and is not merged into them: 0x01 lacks 0x02, so
    // busy goes off again.
    Answer(VRXBoard::GET_VALUE, {1, 2}, 0x01);
    EXPECT_FALSE(board.isBusy());
    // Unsolicited data (no command) also brings the bits.
    const uint8_t sample[4] = {1, 2, 3, 4};
    // The message comes from loop 1, address 3, with connected false and busy true. Both are the
    // opposite of the board's present state, so neither check can pass on a leftover value.
    board.DoProcessInMessage(new VRXLoopInMessage9Bit(1, 3, false, true, false, false, sample, 4));
    EXPECT_FALSE(board.isConnected());
    EXPECT_TRUE(board.isBusy());
    EXPECT_EQ(board.unsolicited.load(), 1);
    // With no command behind the data there is no caller to complete.
    EXPECT_TRUE(Completions::Take().empty());
}

TEST_F(BoardReplies, OutputChangeAsksForTheOutput)
{
    // 0x11 is the connected bit 0x01 plus 0x10, which reports a changed output.
    Answer(VRXBoard::GET_VALUE, {1, 2}, 0x11);
    EXPECT_EQ(carrier.OutCount(), 0u) << "no auto-output callback, no request";

    board.EnableAutoOutputCallbacks(&Completions::Record);
    board.DoProcessInMessage(ReplyTo(Command(VRXBoard::GET_VALUE), 0x11, {1, 2}));
    // Removes the completion of GET_VALUE, so the two results counted further down belong to the
    // GET_OUTPUT reply alone.
    Completions::Take();
    ASSERT_EQ(carrier.OutCount(), 1u);
    // TakeOut hands the message over. The pointer owns it until release() passes it on to the
    // reply.
    std::unique_ptr<VRXLoopOutMessage> request(carrier.TakeOut());
    EXPECT_EQ(request->GetCommand(), VRXBoard::GET_OUTPUT);
    // The request does not inherit the normal priority of the command whose reply caused it.
    EXPECT_EQ(request->GetPriority(), VRX_PRIORITY_HIGH);

    // Its reply goes to the caller and to the auto-output callback.
    board.DoProcessInMessage(ReplyTo(request.release(), 0x01, {4, 3, 2, 1}));
    const std::vector<VRX_Return> results = Completions::Take();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].type, kOutputData);
    // The first byte of the reply {4, 3, 2, 1}, so the second completion carries the decoded
    // output too.
    EXPECT_EQ(static_cast<uint8_t*>(results[1].data)[0], 4);
    board.DisableAutoOutputCallbacks();
}

TEST_F(BoardReplies, WriteUnlockFollowsTheBoard)
{
    EXPECT_EQ(board.writeUnlockValue(), VRXBoard::kDefaultWriteUnlockValue);
    // Sends the current unlock value, checks the frame and answers it; a nonzero answer becomes an
    // error reply. The ASSERT macros return from the enclosing function, so this lambda has to
    // return void, and a failed one ends the lambda but not the test.
    auto unlock = [this](VRX_Error answer) {
        ASSERT_TRUE(board.SetPassword(board.writeUnlockValue(), VRX_PRIORITY_NORMAL, &Completions::Record));
        VRXLoopOutMessage* out = carrier.TakeOut();
        ASSERT_NE(out, nullptr);
        const VRXLoopMessage::Message payload = out->GetData();
        ASSERT_EQ(payload.length, 2u);
        // The value travels low byte first: 0x1234 goes out as 0x34, 0x12, and 0x34 | 0x12 << 8
        // gives 0x1234 again.
        EXPECT_EQ(payload.data[0] | payload.data[1] << 8, board.writeUnlockValue());
        EXPECT_STREQ(out->GetCommandString(), "SYSTEMPASSWORD");
        VRXLoopInMessage9Bit* reply = ReplyTo(out, answer ? 0x05 : 0x01);
        if (answer)
            reply->SetError(int16_t(answer));
        board.DoProcessInMessage(reply);
        // Leaves nothing behind for Answer, which expects exactly one completion.
        Completions::Take();
    };
    // A value set by the test shows that SetPassword sends what the caller gives it; the frame is
    // compared with this setting in the lambda.
    board.setWriteUnlockValue(0x1234);
    unlock(VRX_OUT_OF_RANGE);
    EXPECT_FALSE(board.writeUnlocked());
    unlock(VRX_SUCCESS);
    EXPECT_TRUE(board.writeUnlocked());

    // CONNECT, INITIATE and every way the board's link is seen lost put the
    // protection back.
    struct Loss {
        const char* what;
        // Runs on the same board as the other rows and must leave Completions empty, which Answer
        // and AnswerWithError do by themselves.
        std::function<void()> happen;
    } losses[] = {
        {"CONNECT", [&] { Answer(VRXBoard::CONNECT, std::vector<uint8_t>(11, 0)); }},
        {"INITIATE", [&] { Answer(VRXBoard::INITIATE, {}); }},
        {"a reply without the connected bit", [&] { Answer(VRXBoard::GET_VALUE, {1, 2}, 0x00); }},
        {"a command that timed out", [&] { AnswerWithError(Command(VRXBoard::GET_VALUE), VRX_TIMEOUT, "Timeout"); }},
        {"an update block that says not connected",
         [&] {
             DeviceMessage block{};
             block.id = DeviceID{X84_BOARD, 1, 3};
             // 0x04 lacks the connected bit 0x01, and that absence is what counts as a lost link.
             block.status.status = 0x04;
             board.ProcessRPCUpdateMessage(&block);
         }},
    };
    // The rows separate the causes. CONNECT and INITIATE are answered with 0x01, so the command
    // itself restores the protection. The timeout comes with 0x05, still connected, so there it is
    // the code VRX_TIMEOUT that does it. Only the last two rows depend on the missing bit.
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.what);
        unlock(VRX_SUCCESS);
        // Without this check a failed unlock would let the check after the loss pass for the wrong
        // reason.
        ASSERT_TRUE(board.writeUnlocked());
        loss.happen();
        EXPECT_FALSE(board.writeUnlocked());
    }
}

TEST_F(BoardReplies, UploadRefusesOtherCommands)
{
    // Holding the critical lock stands for an upload in progress; ordinary commands are refused
    // until it is released.
    ASSERT_TRUE(board.AcquireCriticalLock());
    board.StartUp();
    VRX_Return result;
    // The blocking form must not wait for the upload to end: it returns false at once with
    // VRX_BUSY in the result.
    EXPECT_FALSE(board.GetOutput(&result));
    EXPECT_EQ(result.error, VRX_BUSY);
    // The asynchronous form returns false and also completes the callback, so a caller who looks
    // only at the callback still learns of the refusal.
    EXPECT_FALSE(board.GetOutput(VRX_PRIORITY_NORMAL, &Completions::Record));
    const std::vector<VRX_Return> refused = Completions::Take();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].error, VRX_BUSY);
    EXPECT_EQ(carrier.OutCount(), 0u);
    // The upload's own path passes.
    board.ProcessCriticalOutMessage(Command(VRXBoard::DL_DATA));
    // The count adds up because nothing is taken from the carrier: one upload frame here, and the
    // GetOutput after the release makes two.
    EXPECT_EQ(carrier.OutCount(), 1u);
    board.ReleaseCriticalLock();
    EXPECT_TRUE(board.GetOutput(VRX_PRIORITY_NORMAL, &Completions::Record));
    EXPECT_EQ(carrier.OutCount(), 2u);
    // Stops the board thread while the loop and the carrier it may use still exist.
    board.Shutdown();
}

TEST_F(BoardReplies, RepliesForAnotherSenderAreHandedOn)
{
    Carrier relay;
    VRXLoopOutMessage* out = Command(VRXBoard::GET_VALUE);
    // A command normally names the board as its source. Here the relay is the source and the board
    // only a stop on the way, so the reply has to end up in the relay's input.
    out->SetSource(&relay);
    out->SetDestination(&board);
    board.DoProcessInMessage(ReplyTo(out, 0x01, {1, 2}));
    Completions::Take();
    EXPECT_EQ(relay.in.size(), 1u);
}

TEST_F(BoardReplies, FastUpdatesAreDecodedOnTheBoardThread)
{
    // Not running: nothing waits for a thread that is not there.
    const uint8_t record[4] = {9, 8, 7, 6};
    // VRX_PENDING tells the caller that the record has not been decoded yet.
    EXPECT_EQ(board.ProcessFastUpdateMessage(record, 4, true).error, VRX_PENDING);
    // From here a call waits for the board thread's result, so the wait has to be long enough for
    // that thread to get its turn.
    ScopedHandOverWait handOver(5000);

    ASSERT_TRUE(board.StartUp());
    // The last argument chooses the hook: true treats the record as an input sample, false as an
    // output. The same four bytes serve for both, read back as sample[0] = 9 and output[3] = 6.
    const VRX_Return input = board.ProcessFastUpdateMessage(record, 4, true);
    EXPECT_EQ(input.error, VRX_SUCCESS);
    EXPECT_EQ(input.type, kSampleData);
    EXPECT_EQ(board.sample[0], 9);
    const VRX_Return output = board.ProcessFastUpdateMessage(record, 4, false);
    EXPECT_EQ(output.type, kOutputData);
    EXPECT_EQ(board.output[3], 6);
    // A wrong length reaches the hook and is refused there.
    EXPECT_EQ(board.ProcessFastUpdateMessage(record, 3, false).error, VRX_CORRUPT_MESSAGE);

    board.Shutdown();

    // Buffered operation takes its samples from the store. Set with the
    // board thread gone, which would otherwise end the armed collection
    // at its next pass.
    board._bufferedMode.store(true);
    board._collectionArmed.store(true);
    // Differs from the first record, so a sample that was decoded by mistake would show as 1 in
    // place of 9.
    const uint8_t other[4] = {1, 1, 1, 1};
    const VRX_Return dropped = board.ProcessFastUpdateMessage(other, 4, true);
    // The thread is stopped, yet the result is not VRX_PENDING as at the start of the test: the
    // record is dropped before any hand-over. The missing data type tells the caller that there is
    // nothing to read.
    EXPECT_EQ(dropped.error, VRX_SUCCESS);
    EXPECT_EQ(dropped.type, VRX_NO_DATA_TYPE);
    EXPECT_EQ(board.sample[0], 9);
}

TEST_F(BoardReplies, FastUpdateListsServeTheBoardsChannels)
{
    ScopedX84Channels channels;
    VRXChannel::CreateChannelFromXml(
        &board, XMLNode::parseString("<board><channels><channel name='in' wire='analog_in_1'/>"
                                     "<channel name='out' wire='analog_out_1'/></channels></board>",
                                     "board"));
    VRXChannel* in = nullptr;
    VRXChannel* out = nullptr;
    // The name 'in' selects one pointer and any other name the other, which is enough for the two
    // channels created above.
    for (VRXChannel* channel : board.GetChannels())
        (std::string(channel->GetName()) == "in" ? in : out) = channel;
    ASSERT_TRUE(in && out);
    board.NotifyInputChannels();
    // One notification counts as one new value, and only for channels on the input side.
    EXPECT_EQ(in->GetNewValueCount(true), 1);
    EXPECT_EQ(out->GetNewValueCount(true), 0);
    board.NotifyOutputChannels();
    EXPECT_EQ(out->GetNewValueCount(true), 1);
    // A freed channel leaves the lists.
    VRXChannel::ClearVRXChannelCollection();
    // Both pointers dangle now, so only the board is used. There is nothing to compare: a freed
    // channel still in a list would be touched by these calls.
    board.NotifyInputChannels();
    board.NotifyOutputChannels();
}

TEST_F(BoardReplies, UpdateBlocksReachTheSubscriberInOrder)
{
    DeviceData entries[3];
    for (int i = 0; i < 3; ++i) {
        // The types 201, 202 and 203 mark each entry's place, so a changed order would show.
        entries[i].type = VRX_DataTypes(201 + i);
        entries[i].uintValue = uint32_t(i);
    }
    DeviceMessage block{};
    block.id = DeviceID{X84_BOARD, 1, 3};
    // More than eight bits on purpose: the board keeps 0x05, the low byte, while the subscriber
    // gets the full 0x105.
    block.status.status = 0x105;
    block.count = 3;
    block.updates = entries;
    EXPECT_TRUE(board.ProcessRPCUpdateMessage(&block));
    EXPECT_EQ(board.status(), 0x05u);
    ASSERT_EQ(subscriber.updates.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(subscriber.updates[i].error, VRX_SUCCESS);
        EXPECT_EQ(subscriber.updates[i].type, VRX_DataTypes(201 + i));
        // The subscriber gets the address of the caller's own entry and not a copy, so the data
        // lasts no longer than the block's array.
        EXPECT_EQ(subscriber.updates[i].data, &entries[i]);
    }
    // One status for the whole block, however many entries it has.
    EXPECT_EQ(subscriber.statuses, std::vector<uint32_t>{0x105});
}

// An NX device that carries loops: the board's updates come from its address.
class DeliveringCarrier : public Carrier, public IUpdateDelivery {
public:
    bool ProcessRPCUpdateMessage(DeviceMessage*) override { return true; }
    bool MatchesDeviceID(const DeviceID&) const override { return false; }
    bool IsDeviceNX() const override { return true; }
    // Any nonzero value would do, since a board behind a plain carrier reports 0.
    uint32_t UpdateSourceAddress() const override { return 0x0A0B0C0D; }
};

TEST_F(BoardReplies, UpdatesComeFromTheCarriersAddress)
{
    EXPECT_EQ(board.UpdateSourceAddress(), 0u);
    EXPECT_FALSE(board.IsDeviceNX());
    DeliveringCarrier nx;
    VRXLoop9Bit nxLoop("loop_1", 1, &nx);
    TestBoard behind("b", X84_BOARD, 4, &nxLoop);
    EXPECT_EQ(behind.UpdateSourceAddress(), 0x0A0B0C0Du);
}

TEST_F(BoardReplies, VersionVerdict)
{
    // Without a loaded filter there is no verdict on the board, whatever its versions are.
    EXPECT_EQ(board.VerifyBoardVersion(), VRX_VERSION_NO_FILTER);
    Answer(VRXBoard::CONNECT, {0, 11, 1, 2, 'S', 4, 5, 1, 0, 0, 6});
    // mkstemp writes the final name into this array, so it cannot be a pointer to a literal.
    char path[] = "/tmp/tb-boardversion-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Rewrites the file and loads it. The stream is a temporary that closes at the end of its
    // statement, so the text is on disk before LoadVersionFilter reads it.
    auto load = [&](const char* firmware) {
        std::ofstream(path) << "<tlxcompatibility><version><devicetype boardType='11'><compatible>"
                               "<device>"
                            << firmware << "</device><fpga>5.4.6</fpga></compatible></devicetype>"
                                           "</version></tlxcompatibility>";
        ASSERT_TRUE(VersionCompatibility::LoadVersionFilter(path));
    };
    load("2.1S");
    EXPECT_EQ(board.VerifyBoardVersion(), VRX_VERSION_LISTED);
    // Only the letter differs from the listed 2.1S, so the letter takes part in the comparison.
    // The second load also replaces the first; otherwise 2.1S would still be listed.
    load("2.1T");
    EXPECT_EQ(board.VerifyBoardVersion(), VRX_VERSION_NOT_LISTED);
    // The table is static and would otherwise give boards in later tests a verdict.
    VersionCompatibility::DestroyVersionTable();
    std::remove(path);
}

TEST_F(BoardReplies, EachGenericCommandGoesOutAsWritten)
{
    const unsigned char serial[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const VRXMessagePriority p = VRX_PRIORITY_LOW;
    const VRXCompletionFunction cb = &Completions::Record;
    struct Case {
        std::function<bool()> send;
        // Written as a number and not as the board's constant, so a changed constant shows up as a
        // failure here.
        uint8_t command;
        const char* label;
        // Numbers go out low byte first, in two or four bytes: 1000 is 0x3E8 and becomes E8 03 00
        // 00, and 0xA1B2 becomes B2 A1. The flag of SetDatabaseBuffer takes four bytes as well.
        // Commands without an argument carry two zero bytes, but Initiate keeps its four.
        std::vector<uint8_t> payload;
    } cases[] = {
        {[&] { return board.SetDatabaseBuffer(1000, true, p, cb); }, 179, "SetDatabaseBuffer",
         {0xE8, 3, 0, 0, 1, 0, 0, 0}},
        {[&] { return board.ChecksumASCII(7, p, cb); }, 192, "SYSTEMCOMMCHECKSUM", {7, 0}},
        {[&] { return board.Echo(1, p, cb); }, 193, "SYSTEMCOMMECHO", {1, 0}},
        {[&] { return board.SetTerminalMode(2, p, cb); }, 195, "SYSTEMCOMMTERMINAL", {2, 0}},
        {[&] { return board.SetTimeout(30, p, cb); }, 196, "SYSTEMCOMMTIMEOUT", {30, 0}},
        {[&] { return board.SetFrequency(4, p, cb); }, 197, "SYSTEMFREQUENCY", {4, 0}},
        {[&] { return board.SetPassword(0xA1B2, p, cb); }, 198, "SYSTEMPASSWORD", {0xB2, 0xA1}},
        {[&] { return board.SetSafeOnTimeout(1, p, cb); }, 199, "SYSTEMSAFESTATE", {1, 0}},
        {[&] { return board.SetSerialNumber(serial, p, cb); }, 200, "SYSTEMSERIALNUMBER",
         std::vector<uint8_t>(serial, serial + 10)},
        {[&] { return board.Abort(p, cb); }, 208, "ABORT", {0, 0}},
        {[&] { return board.Initiate(0x01020304u, p, cb); }, 214, "INITIATE", {4, 3, 2, 1}},
        {[&] { return board.Initiate(p, cb); }, 214, "INITIATE", {0, 0, 0, 0}},
        {[&] { return board.SetTriggerPoints(5, p, cb); }, 217, "TRIGGERPOINTS", {5, 0, 0, 0}},
        {[&] { return board.SetTriggerSource(2, p, cb); }, 218, "TRIGGERSOURCE", {2, 0}},
        {[&] { return board.Reset(p, cb); }, 227, "RST", {0, 0}},
        {[&] { return board.GetData(p, cb); }, 240, "SENDIO", {0, 0}},
        {[&] { return board.Connect(p, cb); }, 242, "CONNECT", {0, 0}},
        {[&] { return board.GetCalibration(3, p, cb); }, 246, "GETCALIBRATION", {3, 0}},
        {[&] { return board.GetCalibrations(p, cb); }, 246, "GETCALIBRATION", {0, 0}},
        {[&] { return board.GetConfigurationSystem(p, cb); }, 247, "GETCONFIGURATIONSYSTEM", {0, 0}},
        {[&] { return board.GetConfiguration(p, cb); }, 248, "GETCONFIGURATION", {0, 0}},
        {[&] { return board.GetOutput(p, cb); }, 249, "GETOUTPUT", {0, 0}},
        {[&] { return board.GetValue(p, cb); }, 251, "GETVALUE", {0, 0}},
        {[&] { return board.GetDatabaseStatistics(p, cb); }, 177, "GetDatabaseStatistics", {0, 0}},
        {[&] { return board.GetDatabase(10, 500, p, cb); }, 178, "GetDatabase",
         {10, 0, 0, 0, 0xF4, 1, 0, 0}},
        {[&] { return board.SetDatabasePointer(9, p, cb); }, 180, "SetDatabasePointer", {9, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.send());
        // Taking the frame empties the carrier for the next row and frees the message at the end
        // of this one.
        std::unique_ptr<VRXLoopOutMessage> out(carrier.TakeOut());
        ASSERT_NE(out, nullptr);
        // An unchecked cast that relies on the fixture's loop being a VRXLoop9Bit.
        auto* frame = static_cast<VRXLoopOutMessage9Bit*>(out.get());
        EXPECT_EQ(frame->GetCommand(), c.command);
        EXPECT_EQ(frame->GetLoopNumber(), 1);
        EXPECT_EQ(frame->GetAddress(), 3);
        EXPECT_EQ(frame->GetMessageType(), VRX_GENERIC_BOARD_MESSAGE);
        EXPECT_EQ(frame->GetPriority(), p);
        EXPECT_EQ(frame->GetSource(), &board);
        EXPECT_EQ(frame->GetCallback(), cb);
        // SENDIO replies are decoded even with an error, and so is the
        // statistics reply the buffered transfer waits for.
        EXPECT_EQ(frame->GetAlwaysProcess(), c.command == 240 || c.command == 177);
        EXPECT_STREQ(frame->GetCommandString(), c.label);
        const VRXLoopMessage::Message data = frame->GetData();
        // Comparing whole vectors also checks the length, so stray bytes at the end would fail.
        EXPECT_EQ(std::vector<uint8_t>(data.data, data.data + data.length), c.payload);
    }
    // Nothing was answered, and freeing an unanswered message must not call its callback either.
    EXPECT_TRUE(Completions::Take().empty());
}

TEST_F(BoardReplies, WithoutALoopNothingIsSent)
{
    TestBoard orphan("orphan", X84_BOARD, 1, nullptr);
    EXPECT_FALSE(orphan.GetValue(VRX_PRIORITY_NORMAL, &Completions::Record));
    // The blocking form reports the reason in the result instead of waiting for a reply that
    // cannot come.
    VRX_Return result;
    EXPECT_FALSE(orphan.GetValue(&result));
    EXPECT_EQ(result.error, VRX_CLIENT_NOT_INITIALISED);
}

} // namespace
