// The R22's status and fast-update datagrams: decoding of every kind with
// its edge cases, the custom hook and the passthrough, and the datagram
// pass of the send thread (three datagrams per pass, only from the
// controller's own address, a lost stream noticed and asked for again).
#include "R22TestSupport.h"

using namespace R22Test;

namespace {

// Fixture for decoding tests that run on the test's own thread: three boards are started but the
// controller is not, so a test that needs the send thread calls controller->StartUp() itself.
// Datagrams go in either directly through Decode or over a real socket from a DatagramSource.
class R22Datagrams : public R22Fixture {
protected:
    void SetUp() override
    {
        R22Fixture::SetUp();
        for (TestBoard* board : {Board(1, 2), Board(1, 5), Board(2, 3)})
            ASSERT_TRUE(board->StartUp());
        // Each decoded fast-update record ends up in the Completions list, which tests read and
        // empty with Completions::Take().
        controller->SetFastUpdateCallback(&Completions::Record);
    }
    // The datagram is taken by value because the decoder wants a pointer to writable bytes; the
    // caller's copy stays as it was and temporaries can be passed.
    VRX_Error Decode(Bytes datagram)
    {
        return controller->ProcessAsynchronousMessage(datagram.data(), unsigned(datagram.size()));
    }
    // Busy, connected, data available, device error of a board.
    std::vector<bool> Bits(TestBoard* board)
    {
        return {board->isBusy(), board->isConnected(), board->GetDataAvailable(), board->deviceError()};
    }
    // Puts every bit the decoder may set back to false. Without this between cases, a refused
    // datagram would look as if it had been applied, because the bits of the case before would
    // still be on.
    void ClearBits()
    {
        for (TestBoard* board : {Board(1, 2), Board(1, 5), Board(2, 3)}) {
            board->setBusy(false);
            board->setConnected(false);
            board->SetDataAvailable(false);
            board->setDeviceError(false);
        }
        controller->setConnected(false);
    }
    // Streams status blocks from the controller's address to the port the
    // controller asks for, until it asks for none (as a controller does).
    void PlayTheStream(DatagramSource& stream, std::function<Bytes()> next)
    {
        // The handler keeps a reference to the stream, so it must be replaced before the stream
        // goes out of scope, unless the fake controller receives no more frames by then. The
        // source of the datagrams, next, is copied.
        fake.SetHandler([this, &stream, next](const Frame& frame) {
            Reply reply = fake.Answer(frame);
            // Only a request to the controller itself (loop 0) counts, and only one of eight
            // bytes: the port and then the update rate, four bytes each, low byte first. The copy
            // into port therefore relies on a little-endian host.
            if (frame.loop == 0 && frame.command == R22::SETUP_ASYNCH_MESSAGES && frame.data.size() == 8) {
                uint32_t port = 0;
                std::memcpy(&port, frame.data.data(), 4);
                // The old stream ends before a new one starts, so a repeated request replaces the
                // stream instead of doubling it. Port 0, as in the eight zero bytes sent at
                // shutdown, leaves it stopped.
                stream.Stop();
                if (port != 0)
                    stream.Start([port] { return uint16_t(port); }, std::chrono::milliseconds(2), next);
            }
            return reply;
        });
    }

    // Long enough that every record here is decoded before its hand-over ends.
    BoardTest::ScopedHandOverWait handOver{5000};
};

TEST_F(R22Datagrams, StatusBlocksSetTheControllerAndBoardBits)
{
    BoardTest::RecordingSubscriber subscriber;
    Board(2, 3)->setApplicationSubscriber(&subscriber);
    const Bytes full = StatusBlock(10, true).Masks(1, 8, 8, 8, 8).bytes;
    // One byte less than a full ten-loop block, with all masks still in place, so that the length
    // alone decides the refusal.
    const Bytes short95(full.begin(), full.end() - 1);
    struct Case {
        const char* name;
        uint32_t kind;
        // The 55-byte block is filled with 0xFF so that even a partly applied block would switch
        // bits on and be seen.
        Bytes block;
        VRX_Error expected;
        // Whether the block's bits must arrive. It is all or nothing: a refused datagram leaves
        // the boards and the controller untouched and tells the subscriber nothing.
        bool applied;
    } cases[] = {
        {"10 loops, exactly 96 bytes", 2, StatusBlock(10, true).Masks(1, 0x0008, 0x0008, 0x0008, 0x0008).bytes,
         VRX_SUCCESS, true},
        {"10 loops, 95 bytes", 2, short95, VRX_CORRUPT_MESSAGE, false},
        {"5 loops", 1, StatusBlock(5, true).Masks(1, 8, 8, 8, 8).bytes, VRX_SUCCESS, true},
        {"5 loops, 55 bytes", 7, Bytes(55, 0xFF), VRX_CORRUPT_MESSAGE, false},
        {"kind 0", 0, StatusBlock(10, true).Masks(1, 8, 8, 8, 8).bytes, VRX_CORRUPT_MESSAGE, false},
        {"kind 9", 9, StatusBlock(10, true).Masks(1, 8, 8, 8, 8).bytes, VRX_CORRUPT_MESSAGE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearBits();
        // The subscriber collects over all cases, so each case compares against the count from
        // before its own datagram: one more if applied, none if refused.
        const size_t statusesBefore = subscriber.statuses.size();
        EXPECT_EQ(Decode(Datagram(c.kind, c.block)), c.expected);
        const std::vector<bool> on = {true, true, true, true};
        const std::vector<bool> off = {false, false, false, false};
        // Loop 2 is slot 1; the board at address 3 reads bit 3 of each mask.
        EXPECT_EQ(Bits(Board(2, 3)), c.applied ? on : off);
        // The masks are set for slot 1 only, so the board on loop 1 must stay clear in every case.
        EXPECT_EQ(Bits(Board(1, 2)), off);
        EXPECT_EQ(controller->isConnected(), c.applied);
        EXPECT_EQ(subscriber.statuses.size(), statusesBefore + (c.applied ? 1 : 0));
        // The subscriber hears the board's status word.
        if (c.applied)
            EXPECT_EQ(subscriber.statuses.back(), Board(2, 3)->status());
    }
    // The subscriber is a local object while the board belongs to the fixture, so it is taken off
    // before it goes out of scope.
    Board(2, 3)->setApplicationSubscriber(nullptr);

    // A 10-loop block at offset 24..30 for loop 2: exactly those bytes.
    Bytes block(R22::kStatus10Size, 0);
    // 0x08 is bit 3, hence address 3. Addresses above 7 would not fit in this byte, which is why
    // the four masks lie two bytes apart.
    block[24] = 0x08; // busy
    block[26] = 0x08; // connected
    block[28] = 0x08; // data available
    block[30] = 0x08; // device error
    ClearBits();
    EXPECT_EQ(Decode(Datagram(2, block)), VRX_SUCCESS);
    EXPECT_EQ(Bits(Board(2, 3)), (std::vector<bool>{true, true, true, true}));
    // The raw block can be read back after decoding, byte for byte as it came.
    EXPECT_EQ(controller->GetStatusBlock(true), block);
}

// Two results are told apart here. The return value speaks for the datagram's structure, while a
// record that its board cannot use is reported through the callback and does not stop the records
// after it: five bytes for board 1/2 give VRX_CORRUPT_MESSAGE there, and the datagram still
// returns VRX_SUCCESS.
TEST_F(R22Datagrams, FastUpdateRecordsReachTheirBoards)
{
    const Bytes block = StatusBlock(5, true).bytes;
    struct Case {
        const char* name;
        uint32_t kind;
        // A section is a four-byte count followed by records, each with a four-byte header whose
        // last three bytes are loop, address and data length. So {0, 1, 5, 9, 1, 2, 3} announces
        // nine bytes for board 1/5 and holds three, which fails the datagram, while {0, 3, 1, 200,
        // 1, 2} names an absent board and passes.
        Bytes section;
        VRX_Error expected;
        // Records before a structural fault keep their effect: with a truncated second header the
        // first record is still heard as VRX_SUCCESS although the datagram is refused.
        std::vector<VRX_Error> heard; // the fast-update callback, in order
    } cases[] = {
        {"no records", 5, FastSection({}), VRX_SUCCESS, {}},
        // Five bytes and three of padding, then a record of four: the
        // second is read from the right place.
        {"padding after five bytes", 5,
         FastSection({FastRecord(1, 2, {1, 2, 3, 4, 5}), FastRecord(1, 5, {9, 8, 7, 6})}), VRX_SUCCESS,
         {VRX_CORRUPT_MESSAGE, VRX_SUCCESS}},
        {"no padding after eight bytes", 5,
         FastSection({FastRecord(1, 2, {1, 2, 3, 4, 5, 6, 7, 8}), FastRecord(1, 5, {9, 8, 7, 6})}),
         VRX_SUCCESS, {VRX_CORRUPT_MESSAGE, VRX_SUCCESS}},
        // A record for a board that is not there is stepped over unchecked,
        // even when it claims more than the datagram holds.
        {"absent board skipped", 5,
         FastSection({FastRecord(3, 1, {1, 2, 3, 4}), FastRecord(1, 5, {9, 8, 7, 6})}), VRX_SUCCESS,
         {VRX_SUCCESS}},
        {"absent board last, too long", 5,
         Concat({LE32(2), FastRecord(1, 5, {9, 8, 7, 6}), Bytes{0, 3, 1, 200, 1, 2}}), VRX_SUCCESS,
         {VRX_SUCCESS}},
        {"truncated record header", 5, Concat({LE32(2), FastRecord(1, 5, {9, 8, 7, 6}), Bytes{0, 1}}),
         VRX_CORRUPT_MESSAGE, {VRX_SUCCESS}},
        {"record longer than the datagram", 5, Concat({LE32(1), Bytes{0, 1, 5, 9, 1, 2, 3}}),
         VRX_CORRUPT_MESSAGE, {}},
        {"count without records", 5, LE32(1000000), VRX_CORRUPT_MESSAGE, {}},
        {"no count", 5, Bytes{}, VRX_CORRUPT_MESSAGE, {}},
        {"output records", 7, FastSection({FastRecord(2, 3, {4, 3, 2, 1})}), VRX_SUCCESS, {VRX_SUCCESS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops whatever is left in the list, so that heard holds this case's records alone.
        Completions::Take();
        EXPECT_EQ(Decode(Datagram(c.kind, block, c.section)), c.expected);
        std::vector<VRX_Error> heard;
        for (const VRX_Return& r : Completions::Take())
            heard.push_back(r.error);
        EXPECT_EQ(heard, c.heard);
    }
    // The board's own thread writes the sample, so it is read under the board's lock. Each record
    // sent to 1/5 above carries 9, 8, 7, 6, so the order of the cases does not matter to this
    // check.
    std::lock_guard<std::mutex> guard(Board(1, 5)->lock);
    EXPECT_EQ(Bytes(Board(1, 5)->sample, Board(1, 5)->sample + 4), (Bytes{9, 8, 7, 6}));
    std::lock_guard<std::mutex> guard2(Board(2, 3)->lock);
    // Kind 7 carries output records: the same record layout, but the data arrives in the board's
    // output and not in its sample.
    EXPECT_EQ(Bytes(Board(2, 3)->output, Board(2, 3)->output + 4), (Bytes{4, 3, 2, 1}));
}

// The status block at the front of a database packet is applied before the packet behind it is
// checked. A packet that is too short or has no valid board therefore returns an error and still
// updates the status, whereas a fault of the frame itself keeps everything out.
TEST_F(R22Datagrams, DatabasePacketsAndFrameFaults)
{
    const Bytes block = StatusBlock(5, true).bytes;
    struct Case {
        const char* name;
        Bytes datagram;
        VRX_Error expected;
        // Read off the controller's connected bit, which ClearBits resets before each case. The
        // limits tried are just outside the range, loop 11 and address 16, plus address 3 on loop
        // 1, where no board exists. In the "error bit" case the code comes from the first two
        // bytes, low byte first: 0x2A, 0 is 42.
        bool statusApplied;
    } cases[] = {
        {"packet for a board", Datagram(3, block, Bytes(16, 1), 1, 2), VRX_SUCCESS, true},
        {"packet of 15 bytes", Datagram(3, block, Bytes(15, 1), 1, 2), VRX_CORRUPT_MESSAGE, true},
        {"loop 11", Datagram(3, block, Bytes(16, 1), 11, 2), VRX_CORRUPT_MESSAGE, true},
        {"address 16", Datagram(3, block, Bytes(16, 1), 1, 16), VRX_CORRUPT_MESSAGE, true},
        {"no board there", Datagram(4, StatusBlock(10, true).bytes, Bytes(20, 1), 1, 3), VRX_CORRUPT_MESSAGE,
         true},
        {"too short for a frame", Bytes(13, 0), VRX_BAD_CHECKSUM, false},
        {"error bit", LoopTest::ReplyFrame(0, 0, 0x04, 0, {0x2A, 0, 'x', 0}), VRX_Error(42), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearBits();
        EXPECT_EQ(Decode(c.datagram), c.expected);
        EXPECT_EQ(controller->isConnected(), c.statusApplied);
    }
    Bytes bad = Datagram(1, block);
    // Changing the last byte by one is enough to break the match between content and checksum,
    // even where 255 wraps to 0.
    ++bad[bad.size() - 1];
    EXPECT_EQ(Decode(bad), VRX_BAD_CHECKSUM);
}

// Stands in for a second receiver behind the controller. It keeps the port and rate it is given
// and a copy of every datagram, so a test can tell what was forwarded and in which order.
class Passthrough : public ISupportAsyncMessage {
public:
    void SetAsynchronousPort(unsigned short p) override { port = p; }
    unsigned short GetAsynchronousPort() override { return port; }
    void SetAsynchronousUpdateRate(unsigned r) override { rate = r; }
    unsigned GetAsynchronousUpdateRate() override { return rate; }
    void SetAsynchronousTimeout(int) override {}
    void SetAsynchronousBufferSize(int) override {}
    VRX_Error ProcessAsynchronousMessage(unsigned char* datagram, unsigned length) override
    {
        // The bytes are copied because the buffer belongs to the caller and is only lent for the
        // call.
        seen.emplace_back(datagram, datagram + length);
        return VRX_SUCCESS;
    }
    void SetAsynchronousPassthrough(ISupportAsyncMessage*) override {}
    ISupportAsyncMessage* GetAsynchronousPassthrough() override { return nullptr; }
    unsigned short port = 0;
    unsigned rate = 0;
    std::vector<Bytes> seen;
};

// A controller whose hook claims datagrams of kind 42 and leaves the others to the base class.
class CustomR22 : public ProbeR22 {
public:
    using ProbeR22::ProbeR22;
    // Shutting down here happens while the override still exists. Once this destructor has ended,
    // a virtual call to the hook would reach the base class version instead.
    ~CustomR22() override { Shutdown(); }
    VRX_Error ProcessCustomR22AsynchronousMessages(const unsigned char* data, unsigned int length) override
    {
        // The length is checked first so that the four-byte kind is there to be read. Any result
        // the hook claims with comes back as the result of ProcessAsynchronousMessage, here -1,
        // and the normal decoding is left out.
        if (length >= 4 && data[0] == 42)
            return VRX_Error(-1);
        return ProbeR22::ProcessCustomR22AsynchronousMessages(data, length);
    }
};

TEST_F(R22Datagrams, ThePassthroughSeesEverythingFirstAndTheHookMayTakeOver)
{
    Passthrough passthrough;
    // The rate is set before the passthrough is attached and the port again afterwards, which
    // covers both ways a setting travels: handed over on attaching, and forwarded on each later
    // change.
    controller->SetAsynchronousUpdateRate(25);
    controller->SetAsynchronousPassthrough(&passthrough);
    EXPECT_EQ(passthrough.rate, 25u);
    EXPECT_EQ(passthrough.port, controller->GetAsynchronousPort());
    controller->SetAsynchronousPort(4321);
    EXPECT_EQ(passthrough.port, 4321);
    const Bytes broken(20, 1);
    const Bytes good = Datagram(1, StatusBlock(5, true).bytes);
    EXPECT_EQ(Decode(broken), VRX_BAD_CHECKSUM);
    EXPECT_EQ(Decode(good), VRX_SUCCESS);
    // The broken datagram is in the list too, so the passthrough gets the bytes before the
    // checksum is tested. Its own VRX_SUCCESS does not hide the controller's VRX_BAD_CHECKSUM.
    EXPECT_EQ(passthrough.seen, (std::vector<Bytes>{broken, good}));
    // The passthrough lives on this test's stack and the controller does not, so it is detached
    // before the test ends.
    controller->SetAsynchronousPassthrough(nullptr);

    CustomR22 custom("custom", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port()));
    Bytes taken = Datagram(42, Bytes(60, 0));
    EXPECT_EQ(custom.ProcessAsynchronousMessage(taken.data(), unsigned(taken.size())), VRX_Error(-1));
    EXPECT_FALSE(custom.isConnected());
    // The same object still decodes an ordinary kind, which shows that the hook decides datagram
    // by datagram.
    Bytes left = Datagram(1, StatusBlock(5, true).bytes);
    EXPECT_EQ(custom.ProcessAsynchronousMessage(left.data(), unsigned(left.size())), VRX_SUCCESS);
    EXPECT_TRUE(custom.isConnected());
}

// --- the pass -------------------------------------------------------------

TEST_F(R22Datagrams, APassNeedsThreeDatagramsFromTheControllerItself)
{
    // The controller is not started here, so the passes run on the test's thread, one per call,
    // and no send thread takes datagrams out of the socket in between.
    controller->SetAsynchronousUpdateRate(40);
    controller->SetAsynchronousTimeout(150);
    ASSERT_TRUE(controller->ResetComms());
    // The first pass opens the socket and asks for datagrams; none came.
    EXPECT_EQ(controller->ProcessAsynchronousMessages(), VRX_TIMEOUT);
    std::vector<Frame> setups = FramesOf(fake, R22::SETUP_ASYNCH_MESSAGES);
    ASSERT_EQ(setups.size(), 1u);
    // The port is read after the first pass, since that pass opened the socket the datagrams must
    // reach.
    const uint16_t port = controller->GetAsynchronousPort();
    EXPECT_EQ(setups[0].data, Concat({LE32(port), LE32(40)}));

    DatagramSource own("127.0.0.1");
    // A second loopback address plays the other host. This needs a system that lets a socket send
    // from it, as Linux does for the whole loopback range.
    DatagramSource stranger("127.0.0.2");
    const Bytes notConnected = Datagram(1, StatusBlock(5, false).bytes);
    // The masks after the slot are busy, connected, data available and device error. Slot 0 with
    // bit 2 in the connected mask is therefore the board at loop 1, address 2.
    const Bytes connected = Datagram(1, StatusBlock(5, true).Masks(0, 0, 1u << 2, 0, 0).bytes);

    // The datagrams are sent ahead and wait in the socket, so the pass finds all three without a
    // second thread.
    for (int i = 0; i < 3; ++i)
        own.SendOnce(port, connected);
    EXPECT_EQ(controller->ProcessAsynchronousMessages(), VRX_SUCCESS);
    EXPECT_TRUE(controller->isConnected());
    EXPECT_TRUE(Board(1, 2)->isConnected());

    // Two are one short of what a pass needs, so it runs into its 150 ms time-out although
    // datagrams did arrive.
    for (int i = 0; i < 2; ++i)
        own.SendOnce(port, notConnected);
    EXPECT_EQ(controller->ProcessAsynchronousMessages(), VRX_TIMEOUT);
    EXPECT_FALSE(controller->isConnected());

    // Another host's datagrams neither count nor change anything.
    for (int i = 0; i < 3; ++i)
        stranger.SendOnce(port, connected);
    EXPECT_EQ(controller->ProcessAsynchronousMessages(), VRX_TIMEOUT);
    EXPECT_FALSE(controller->isConnected());
    EXPECT_FALSE(Board(1, 2)->isConnected());
    // A stranger's datagram before and after the controller's three must neither fill the count
    // nor spoil the pass, and its connected bits must not show afterwards.
    stranger.SendOnce(port, connected);
    for (int i = 0; i < 3; ++i)
        own.SendOnce(port, notConnected);
    stranger.SendOnce(port, connected);
    EXPECT_EQ(controller->ProcessAsynchronousMessages(), VRX_SUCCESS);
    EXPECT_FALSE(controller->isConnected());
}

// Written on the controller's thread and read by the tests, hence atomic. Both values live as long
// as the program and carry over from one test to the next.
std::atomic<int> lastStatus{1};
std::atomic<int> statusCalls{0};
void RecordStatus(VRX_Error code)
{
    // The code is stored before the count goes up, so a test that has seen a new count also sees a
    // code at least that recent.
    lastStatus.store(code);
    ++statusCalls;
}

TEST_F(R22Datagrams, TheSendThreadFollowsTheDatagramsAndNoticesTheirLoss)
{
    controller->SetAsynchronousUpdateRate(100);
    controller->SetAsynchronousTimeout(200);
    controller->SetStatusCallback(&RecordStatus);
    ASSERT_TRUE(controller->StartUp());
    // The first request is awaited before the stream starts, because by then the controller has a
    // port to send to.
    ASSERT_TRUE(WaitFor([&] { return FramesOf(fake, R22::SETUP_ASYNCH_MESSAGES).size() == 1; }));

    DatagramSource own("127.0.0.1");
    R22* target = controller.get();
    // The port is passed as a function, not as a number, so the source can ask the controller for
    // the port in use while it runs.
    own.Start([target] { return target->GetAsynchronousPort(); }, std::chrono::milliseconds(5),
              [] { return Datagram(1, StatusBlock(5, true).Masks(0, 0, 1u << 5, 0, 0).bytes); });
    ASSERT_TRUE(WaitFor([&] { return controller->isConnected() && lastStatus.load() == VRX_SUCCESS; }));
    EXPECT_TRUE(Board(1, 5)->isConnected());
    // The fake controller now answers this command with 14 bytes of data, to show that ordinary
    // commands get through between the datagram passes.
    fake.SetHandler([this](const Frame& frame) {
        Reply reply = fake.Answer(frame);
        if (frame.command == R22::GET_QV_OUTPUT)
            reply.data = Bytes(14, 3);
        return reply;
    });
    VRX_Return result;
    ASSERT_TRUE(controller->GetQVOutput(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);

    // The stream stops: the passes time out, the boards are marked, the
    // controller asks again, and queued commands are answered with 4.
    own.Stop();
    // Emptied after the stream has stopped, so that older answers cannot be mistaken for those
    // given after the loss.
    Completions::Take();
    // At least two, not exactly two: each further pass that fails may ask again while the test is
    // waiting.
    ASSERT_TRUE(WaitFor([&] { return FramesOf(fake, R22::SETUP_ASYNCH_MESSAGES).size() >= 2; }));
    EXPECT_FALSE(controller->isConnected());
    EXPECT_TRUE(WaitFor([this] { return Board(1, 5)->deviceError(); }));
    EXPECT_TRUE(WaitFor([] { return lastStatus.load() == VRX_TIMEOUT; }));
    // The command is still accepted and returns true; the loss is reported later, through the
    // callback.
    ASSERT_TRUE(controller->ScalerAbort(VRX_PRIORITY_NORMAL, &Completions::Record));
    ASSERT_TRUE(WaitFor([] {
        // Take empties the list on every poll, so answers that do not match are dropped and only
        // the first match counts.
        for (const VRX_Return& r : Completions::Take()) {
            if (r.error == VRX_TIMEOUT && r.type == VRX_NO_DATA_TYPE && r.source != nullptr)
                return true;
        }
        return false;
    }));
    // The command was answered without being sent: the fake controller never received it.
    EXPECT_EQ(FramesOf(fake, R22::SCALER_ABORT).size(), 0u);

    // Another host's datagrams do not bring it back.
    DatagramSource stranger("127.0.0.2");
    stranger.Start([target] { return target->GetAsynchronousPort(); }, std::chrono::milliseconds(5),
                   [] { return Datagram(1, StatusBlock(5, true).bytes); });
    // Half a second covers at least two time-outs of 200 ms, so passes have begun and ended with
    // only the stranger's datagrams to read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(controller->isConnected());
    stranger.Stop();
}

// With no update rate set, the datagrams sent to the port must have no effect at all: no connected
// bit and no request for more, while commands keep working, unlike after the loss of a stream.
TEST_F(R22Datagrams, WithoutAnUpdateRateNoDatagramIsRead)
{
    controller->SetStatusCallback(&RecordStatus);
    ASSERT_TRUE(controller->StartUp());
    DatagramSource own("127.0.0.1");
    R22* target = controller.get();
    own.Start([target] { return target->GetAsynchronousPort(); }, std::chrono::milliseconds(5),
              [] { return Datagram(1, StatusBlock(5, true).bytes); }, 40);
    // The count runs on from earlier tests, so the wait measures the increase. More than 50
    // further reports show that the send thread kept going round while datagrams were being sent.
    const int before = statusCalls.load();
    ASSERT_TRUE(WaitFor([&] { return statusCalls.load() > before + 50; }));
    own.Stop();
    EXPECT_FALSE(controller->isConnected());
    EXPECT_EQ(lastStatus.load(), VRX_COMMS_LOST);
    EXPECT_EQ(FramesOf(fake, R22::SETUP_ASYNCH_MESSAGES).size(), 0u);
    VRX_Return result;
    // VRX_COMMS_LOST as a status does not block the queue here: the command goes out and is
    // answered.
    ASSERT_TRUE(controller->ScalerAbort(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
}

// A shutdown stops the datagram pass before it asks the controller to stop
// sending, so no failed pass asks for datagrams again: both stop requests
// go out and the controller stays silent.
TEST_F(R22Datagrams, AShutdownLeavesTheControllerSilent)
{
    DatagramSource stream("127.0.0.1");
    PlayTheStream(stream, [] { return Datagram(1, StatusBlock(5, true).bytes); });
    controller->SetAsynchronousUpdateRate(100);
    controller->SetAsynchronousTimeout(200);
    ASSERT_TRUE(controller->StartUp());
    // More than 20 datagrams make sure the stream is running steadily before the shutdown, so that
    // the silence afterwards means something.
    ASSERT_TRUE(WaitFor([&] { return controller->isConnected() && stream.sent() > 20; }));
    ASSERT_TRUE(controller->Shutdown());
    const size_t sent = stream.sent();
    // At one datagram every 2 ms a stream that had been started again would add roughly 150 in
    // this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(stream.sent(), sent);
    const std::vector<Frame> setups = FramesOf(fake, R22::SETUP_ASYNCH_MESSAGES);
    // One request from the start and one from the shutdown. A third would mean that a failing pass
    // had asked again.
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(setups.back().data, Bytes(8, 0));
    const std::vector<Frame> fast = FramesOf(fake, R22::FAST_UPDATE);
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_EQ(fast[0].data, Concat({LE32(0), LE32(0), LE32(1)}));
    // The handler goes first because it refers to the stream and could start it again; only then
    // is the stream stopped.
    fake.SetHandler(nullptr);
    stream.Stop();
}

// The controller's status datagrams that mark a board lost and a failed
// datagram pass put the board's write protection back, as its own replies do.
TEST_F(R22Datagrams, EveryLossOfABoardPutsItsWriteProtectionBack)
{
    // Read by the stream's thread for every datagram and switched by the test. It is declared
    // before the stream so that it outlives it.
    std::atomic<bool> present{true};
    DatagramSource stream("127.0.0.1");
    PlayTheStream(stream, [&present] {
        return Datagram(1, StatusBlock(5, true).Masks(0, 0, present.load() ? 1u << 5 : 0, 0, 0).bytes);
    });
    controller->SetAsynchronousUpdateRate(100);
    controller->SetAsynchronousTimeout(100);
    ASSERT_TRUE(controller->StartUp());
    TestBoard* board = Board(1, 5);
    // Waits for both connections first, because the second use follows a loss and the board must
    // be seen again before it can be unlocked. A failed ASSERT in here leaves only the lambda, not
    // the test.
    auto unlock = [&] {
        ASSERT_TRUE(WaitFor([&] { return controller->isConnected() && board->isConnected(); }));
        VRX_Return result;
        ASSERT_TRUE(board->SetPassword(board->writeUnlockValue(), &result));
        ASSERT_EQ(result.error, VRX_SUCCESS);
        ASSERT_TRUE(board->writeUnlocked());
    };
    {
        SCOPED_TRACE("the status datagrams say the board is not connected");
        unlock();
        // Only the board's connected bit goes away; the stream goes on and the controller stays
        // connected, so the loss comes from the mask alone.
        present = false;
        EXPECT_TRUE(WaitFor([&] { return !board->writeUnlocked(); }));
        // Brings the board back, which the next unlock() waits for.
        present = true;
    }
    {
        SCOPED_TRACE("the datagrams stop");
        unlock();
        // Removed before the stream stops, because the failing passes ask for datagrams again and
        // the handler would start the stream anew.
        fake.SetHandler(nullptr);
        stream.Stop();
        EXPECT_TRUE(WaitFor([&] { return board->deviceError(); }));
        EXPECT_FALSE(board->writeUnlocked());
    }
}

// A board whose thread does not get to its fast-update record holds the
// datagram's decoding no longer than the hand-over bound: the next board's
// record is decoded meanwhile, the late one when its board is free again.
TEST_F(R22Datagrams, ABoardThatIsHeldUpDoesNotHoldUpTheOthers)
{
    // Static, so that the callback can read it without capturing anything.
    static std::atomic<bool> held{false};
    // A short bound replaces the fixture's 5000, as this test wants the hand-over to run out.
    VRXBoard::SetFastUpdateHandOverWait(20);
    TestBoard* slow = Board(1, 2);
    TestBoard* other = Board(1, 5);
    slow->SetMessageCallback([](VRXLoopInMessage*) {
        while (held.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    held = true;
    const Bytes datagram = Datagram(5, StatusBlock(5, true).bytes,
                                    FastSection({FastRecord(1, 2, {1, 1, 1, 1}), FastRecord(1, 5, {5, 5, 5, 5})}));
    std::atomic<bool> decoded{false};
    // Decoding runs on a thread of its own, so if it were held up the wait below would fail
    // instead of the test hanging.
    std::thread sendThread([&] {
        Decode(datagram);
        decoded = true;
    });
    // The slow board is still held at this point, so decoding can only have ended by giving up on
    // it. An EXPECT is used because leaving the test here would destroy a running thread and end
    // the program.
    EXPECT_TRUE(WaitFor([&] { return decoded.load(); }));
    {
        std::lock_guard<std::mutex> guard(other->lock);
        EXPECT_EQ(Bytes(other->sample, other->sample + 4), (Bytes{5, 5, 5, 5}));
    }
    // Released before the join, so that the thread can end even if the decoding was still stuck.
    held = false;
    sendThread.join();
    std::vector<VRX_Error> heard;
    for (const VRX_Return& r : Completions::Take())
        heard.push_back(r.error);
    // The reports keep the order of the records: the held board is answered with VRX_PENDING when
    // its bound runs out, then the next board with its success.
    EXPECT_EQ(heard, (std::vector<VRX_Error>{VRX_PENDING, VRX_SUCCESS}));
    // VRX_PENDING does not mean lost: the record stays with the board and reaches its sample once
    // the thread is free.
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(slow->lock);
        return slow->sample[0] == 1;
    }));
    slow->SetMessageCallback(nullptr);
}

} // namespace
