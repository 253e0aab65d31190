// Board firmware uploads against the fake controller playing the board's
// flash: both chains through, a fault injected at every step, the board
// refusing other commands meanwhile, one upload at a time in the process.
#include "tests/support/FirmwareFiles.h"
#include "tests/support/ModelTestBoard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using namespace ModelTest;
using FirmwareTest::TempFile;
using LoopsTest::Frame;
using LoopsTest::Reply;

namespace {

// The board's flash: keeps what DLFPGADATA wrote and reads it back, and
// answers the chain command number failAt (0 is the first) with fault.
class Flash {
public:
    // Starts from the fake's stock answer and changes it for chain commands only. Other commands
    // return before the lock and are not recorded, so start-up queries or a GetValue during an
    // upload do not shift the step numbers that failAt and corruptAt refer to.
    Reply Answer(LoopsTest::FakeLoopController& fake, const Frame& frame)
    {
        Reply reply = fake.Answer(frame);
        if (!IsChain(frame.command))
            return reply;
        std::lock_guard<std::mutex> guard(lock);
        // The index this frame gets in chain, taken before the push: the first chain command is
        // step 0.
        const int step = int(chain.size());
        chain.push_back(frame);
        // The frame is recorded already, so a fault at step 2 leaves three commands in chain.
        // Nothing is stored for a write that is answered with the fault.
        if (step == failAt)
            return fault;
        uint32_t address = 0;
        // Taken in host byte order from the first four bytes; a shorter frame leaves the address
        // at 0.
        if (frame.data.size() >= 4)
            std::memcpy(&address, frame.data.data(), 4);
        // 133 bytes are 5 in front of the data, the address among them, and a block of 128. A
        // write of another length is answered but not stored.
        if (frame.command == VRXBoardUpload::DL_FPGA_DATA && frame.data.size() == 133)
            written[address].assign(frame.data.begin() + 5, frame.data.end());
        // Looking up an address that was never written adds an empty entry, so the reply carries
        // no data and written grows by one.
        if (frame.command == VRXBoardUpload::UL_FPGA_DATA) {
            reply.data = written[address];
            // Flips one bit in the reply only; the stored block stays as it was written.
            if (step == corruptAt && !reply.data.empty())
                reply.data.back() ^= 0x40;
        }
        return reply;
    }

    // Decides which commands count as steps. A command of either chain left out here would get the
    // stock answer and be missing from Commands().
    static bool IsChain(uint8_t command)
    {
        switch (command) {
        case VRXBoardUpload::FPGA_ERASE:
        case VRXBoardUpload::UL_FPGA_DATA:
        case VRXBoardUpload::DL_FPGA_DATA:
        case VRXBoardUpload::DL_START:
        case VRXBoardUpload::DL_DATA:
        case VRXBoardUpload::DL_END:
        case VRXBoardUpload::RESET_NO_BOOT:
            return true;
        default:
            return false;
        }
    }
    // Returns a copy made under the lock, since tests call this while an upload may still be
    // adding frames.
    std::vector<uint8_t> Commands()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<uint8_t> commands;
        for (const Frame& frame : chain)
            commands.push_back(frame.command);
        return commands;
    }

    // Held by Answer and Commands around chain and written. The three settings below are set by
    // the tests before the rig starts.
    std::mutex lock;
    std::vector<Frame> chain;
    std::map<uint32_t, std::vector<uint8_t>> written;
    // Steps count from 0, so -1 matches none and the chain runs without a fault.
    int failAt = -1;
    int corruptAt = -1;
    Reply fault;
};

// The callback is a plain function with no context argument, so its events go to a static list.
// Callers hold EventLock() for as long as they use the reference.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}
std::mutex& EventLock()
{
    static std::mutex lock;
    return lock;
}
// Stores a copy of the text, so the pointer is needed only during the call.
void RecordEvent(const char* text)
{
    std::lock_guard<std::mutex> guard(EventLock());
    Events().push_back(text);
}

// The waits and the event callback are process-wide settings. SetUp shortens the waits to 10 and
// TearDown sets fixed values again, so a test may change them midway without restoring them
// itself.
class Upload : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRXBoardUpload::SetResetWait(10);
        VRXBoardUpload::SetEraseWait(10);
        VRXHardware::SetEventCallback(&RecordEvent);
        // Drops completions left by an earlier test, which would break the count of one in
        // Outcome.
        BoardTest::Completions::Take();
        {
            std::lock_guard<std::mutex> guard(EventLock());
            Events().clear();
        }
    }
    void TearDown() override
    {
        VRXHardware::SetEventCallback(nullptr);
        VRXBoardUpload::SetResetWait(500);
        VRXBoardUpload::SetEraseWait(100);
    }

    // A rig whose fake plays the flash of every board.
    std::unique_ptr<Rig> Start(Flash& flash, unsigned boards = 1)
    {
        // The handler keeps the raw pointer, which stays valid when the unique_ptr is handed to
        // the caller. It also keeps a reference to flash, so each test declares its Flash before
        // the rig and thus destroys it after.
        std::unique_ptr<Rig> rig(new Rig(boards));
        Rig* r = rig.get();
        r->fake.SetHandler([r, &flash](const Frame& frame) { return flash.Answer(r->fake, frame); });
        // An ASSERT cannot be used here, as it returns without a value.
        EXPECT_TRUE(rig->Start());
        return rig;
    }

    // FPGA files hold blocks of 128 bytes from address 0, application files blocks of 64 from
    // 0x1000. The version 3.4 differs from the 2.1 the fake's boards report.
    static std::string File(VRXBoardUpload::Kind kind, unsigned blocks, int type = Q91_BOARD)
    {
        const bool fpga = kind == VRXBoardUpload::FPGA;
        return FirmwareTest::Header(type, "3.4") +
               FirmwareTest::Blocks(blocks, fpga ? 0 : 0x1000, fpga ? 128 : 64) + FirmwareTest::End();
    }

    // The return value tells only whether the upload was accepted; how it ended comes through
    // Completions::Record and is fetched with Outcome.
    static VRX_Error Begin(ModelBoard* board, VRXBoardUpload::Kind kind, const char* path)
    {
        return kind == VRXBoardUpload::FPGA
                   ? board->UploadFPGA(path, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record)
                   : board->UploadApplication(path, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record);
    }

    // Take empties the list, so each call covers one upload. With no completion it returns error
    // -1, which fails the caller's check instead of reading the front of an empty vector.
    static VRX_Return Outcome()
    {
        EXPECT_TRUE(BoardTest::WaitFor([] { return BoardTest::Completions::Count() >= 1; },
                                       std::chrono::seconds(20)));
        const auto results = BoardTest::Completions::Take();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? VRX_Return(-1) : results.front();
    }

    // The board takes commands and uploads again and re-reads its versions.
    static void ExpectUsable(ModelBoard* board)
    {
        // Checked without waiting right after the completion was seen, so the board has to clear
        // its upload state before it reports the end.
        EXPECT_FALSE(board->UploadRunning());
        EXPECT_FALSE(board->GetCriticalLock());
        EXPECT_FALSE(board->GetConnectRecord(nullptr));
        VRX_Return result;
        EXPECT_TRUE(board->GetValue(&result));
        EXPECT_EQ(result.error, VRX_SUCCESS);
        // Taking the lock shows that the upload gave it back. It is released at once, or the next
        // upload in the process would be refused.
        ASSERT_TRUE(VRXBoardUpload::TryAcquireProcessLock());
        VRXBoardUpload::ReleaseProcessLock();
    }
};

} // namespace

TEST_F(Upload, BothChainsRunThrough)
{
    struct Case {
        VRXBoardUpload::Kind kind;
        // For three blocks the application chain has 1 + 1 + 3 + 1 = 6 commands and the FPGA chain
        // 1 + 3 + 3 = 7, with every block written before the first is read back.
        std::vector<uint8_t> commands;
    } cases[] = {
        {VRXBoardUpload::APPLICATION, {252, 243, 244, 244, 244, 245}},
        {VRXBoardUpload::FPGA, {232, 234, 234, 234, 233, 233, 233}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Flash flash;
        auto rig = Start(flash);
        ModelBoard* board = rig->Board();
        // There must be a record before the upload; otherwise its absence in ExpectUsable would
        // prove nothing.
        ASSERT_TRUE(board->GetConnectRecord(nullptr));
        TempFile file(File(c.kind, 3));
        ASSERT_EQ(Begin(board, c.kind, file.path()), VRX_SUCCESS);
        const VRX_Return result = Outcome();
        EXPECT_EQ(result.error, VRX_SUCCESS);
        EXPECT_EQ(result.source, board);
        EXPECT_EQ(flash.Commands(), c.commands);
        if (c.kind == VRXBoardUpload::APPLICATION) {
            EXPECT_EQ(flash.chain[1].data, (std::vector<uint8_t>{4, 3})); // minor, major
            // Four address bytes and a block of 64. Step 3 is the second data command, so its
            // address is 0x1000 + 0x40 = 0x1040.
            ASSERT_EQ(flash.chain[3].data.size(), 68u);
            EXPECT_EQ(flash.chain[3].data[0] | (flash.chain[3].data[1] << 8), 0x1040);
        } else {
            // Three entries also show that the read-back asked for no address that had not been
            // written.
            EXPECT_EQ(flash.written.size(), 3u);
            // Step 4 follows the erase and three writes, so it is the first read-back: a request
            // of 5 bytes without a block.
            EXPECT_EQ(flash.chain[4].data.size(), 5u);
        }
        ExpectUsable(board);
    }
}

// Whichever step fails (an error reply, no reply, a read-back that
// differs), the upload ends there, the caller hears it once, and the board
// is left usable.
TEST_F(Upload, AFaultAtEveryStepEndsTheUploadAndFreesTheBoard)
{
    Reply deviceError;
    deviceError.errorCode = -203;
    deviceError.errorText = "flash write failed";
    Reply silence;
    silence.send = false;
    struct Fault {
        const char* what;
        Reply reply;
        VRX_Error code;
        const char* text;
    } faults[] = {
        {"device error", deviceError, -203, "flash write failed"},
        {"no reply", silence, VRX_TIMEOUT, "Timeout"},
    };
    for (VRXBoardUpload::Kind kind : {VRXBoardUpload::APPLICATION, VRXBoardUpload::FPGA}) {
        for (const Fault& fault : faults) {
            // With two blocks both chains have five commands, 1 + 1 + 2 + 1 and 1 + 2 + 2, so
            // steps 0 to 4 cover each of them.
            for (int step = 0; step < 5; ++step) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << fault.what << " at step " << step);
                Flash flash;
                flash.failAt = step;
                flash.fault = fault.reply;
                auto rig = Start(flash);
                ModelBoard* board = rig->Board();
                TempFile file(File(kind, 2));
                ASSERT_EQ(Begin(board, kind, file.path()), VRX_SUCCESS);
                const VRX_Return result = Outcome();
                EXPECT_EQ(result.error, fault.code);
                EXPECT_EQ(result.message, fault.text);
                // The failing command is the last one recorded: it is not sent again, even after a
                // timeout, and no later step follows.
                EXPECT_EQ(flash.Commands().size(), size_t(step + 1));
                ExpectUsable(board);
            }
        }
    }
    // In a two-block FPGA chain step 0 erases, 1 and 2 write, and 3 and 4 read back.
    for (int step : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "read-back differs at step " << step);
        Flash flash;
        flash.corruptAt = step;
        auto rig = Start(flash);
        TempFile file(File(VRXBoardUpload::FPGA, 2));
        ASSERT_EQ(Begin(rig->Board(), VRXBoardUpload::FPGA, file.path()), VRX_SUCCESS);
        const VRX_Return result = Outcome();
        EXPECT_EQ(result.error, VRX_VERIFY_MISMATCH);
        EXPECT_EQ(result.message, "FPGA data verification error.");
        ExpectUsable(rig->Board());
    }
}

TEST_F(Upload, RefusedFilesSendNothingAndAreLogged)
{
    std::string badChecksum = File(VRXBoardUpload::APPLICATION, 1);
    // Changes one bit of the last character before the newline, in the first line that contains
    // ":01", so the record no longer fits its checksum.
    badChecksum[badChecksum.find('\n', badChecksum.find(":01")) - 1] ^= 1;
    // 32 blocks, cut after the tenth record (an interrupted copy).
    const std::string whole = File(VRXBoardUpload::APPLICATION, 32);
    size_t cutAt = 0;
    for (int line = 0; line < 12; ++line)
        cutAt = whole.find('\n', cutAt) + 1;
    struct Case {
        const char* what;
        std::string text;
        VRX_Error code;
        const char* logged; // in the event line, with the file's name when it names a line
    } cases[] = {
        {"another board's file", File(VRXBoardUpload::APPLICATION, 1, J61_BOARD), 7,
         "application upload refused (7)"},
        {"record checksum", badChecksum, 5, "checksum"},
        {"no header", FirmwareTest::Blocks(1, 0x1000, 64), 5, "header"},
        {"cut short at a line", whole.substr(0, cutAt), 5, "line 12"},
        {"a record after the end record", File(VRXBoardUpload::APPLICATION, 2) + FirmwareTest::Data(0x2000, {7}),
         5, "line 6"},
    };
    Flash flash;
    auto rig = Start(flash);
    ModelBoard* board = rig->Board();
    // The cases share one board, so each refusal must leave it ready to judge the next file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.text);
        EXPECT_EQ(Begin(board, VRXBoardUpload::APPLICATION, file.path()), c.code);
        EXPECT_FALSE(board->GetCriticalLock());
        // The guard ends with each pass. RecordEvent takes the same mutex, so holding it across
        // the next Begin would block the logging.
        std::lock_guard<std::mutex> guard(EventLock());
        ASSERT_FALSE(Events().empty());
        EXPECT_NE(Events().back().find(c.logged), std::string::npos) << Events().back();
        if (std::string(c.logged).compare(0, 5, "line ") == 0)
            EXPECT_NE(Events().back().find(file.path()), std::string::npos) << Events().back();
    }
    EXPECT_EQ(board->UploadApplication("/nonexistent/board.hex", VRX_PRIORITY_NORMAL, nullptr), 5);
    // Gives a command sent by mistake time to reach the fake before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(flash.Commands().empty());
    EXPECT_EQ(BoardTest::Completions::Count(), 0u);
    std::lock_guard<std::mutex> guard(EventLock());
    // One event for each of the five cases and one for the file that does not exist.
    EXPECT_EQ(Events().size(), 6u);
}

// While one upload runs its board refuses other commands with -311, any
// second upload in the process is refused, and other boards work.
TEST_F(Upload, OneUploadAtATimeAndOtherBoardsGoOn)
{
    // Keeps the first upload in its reset wait while the checks below run; with the 10 of SetUp it
    // could be over before them.
    VRXBoardUpload::SetResetWait(1500);
    Flash flash;
    auto rig = Start(flash, 2);
    ModelBoard* uploading = rig->Board(0);
    ModelBoard* other = rig->Board(1);
    TempFile file(File(VRXBoardUpload::APPLICATION, 1));
    ASSERT_EQ(Begin(uploading, VRXBoardUpload::APPLICATION, file.path()), VRX_SUCCESS);
    ASSERT_TRUE(BoardTest::WaitFor([&] { return !flash.Commands().empty(); }));

    VRX_Return refused;
    EXPECT_FALSE(uploading->GetValue(&refused));
    EXPECT_EQ(refused.error, VRX_BUSY);
    EXPECT_EQ(Begin(uploading, VRXBoardUpload::APPLICATION, file.path()), VRX_BUSY);
    // This board is idle, as the GetValue below shows; it is refused only because the upload lock
    // covers the whole process.
    EXPECT_EQ(Begin(other, VRXBoardUpload::APPLICATION, file.path()), VRX_BUSY);
    VRX_Return result;
    EXPECT_TRUE(other->GetValue(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_FALSE(other->GetCriticalLock());

    // The refused calls passed the same completion function, so the single result Outcome expects
    // also shows that a refusal does not call it.
    EXPECT_EQ(Outcome().error, VRX_SUCCESS);
    VRXBoardUpload::SetResetWait(10);
    ASSERT_EQ(Begin(other, VRXBoardUpload::APPLICATION, file.path()), VRX_SUCCESS);
    EXPECT_EQ(Outcome().error, VRX_SUCCESS);
}

// The waits of the chain do not hold the board thread: a fast-update record
// of the board is decoded during the reset wait, before DLSTART goes.
TEST_F(Upload, TheResetWaitLeavesTheBoardThreadFree)
{
    // Far longer than the test waits: the record is decoded in the wait or
    // not at all.
    VRXBoardUpload::SetResetWait(20000);
    // A hand-over that outlasts its bound returns VRX_PENDING; this one is long enough for the
    // VRX_SUCCESS expected below.
    BoardTest::ScopedHandOverWait handOver(5000);
    Flash flash;
    auto rig = Start(flash);
    ModelBoard* board = rig->Board();
    TempFile file(File(VRXBoardUpload::APPLICATION, 1));
    ASSERT_EQ(Begin(board, VRXBoardUpload::APPLICATION, file.path()), VRX_SUCCESS);
    // The board thread took the RESETNOBOOT reply: the reset wait runs.
    ASSERT_TRUE(BoardTest::WaitFor([&] { return board->uploadReplies.load() == 1; }));
    std::atomic<bool> returned{false};
    VRX_Return result;
    // Runs on a thread of its own so that a hand-over held up by the board thread shows as a
    // failed WaitFor, not as a blocked test.
    std::thread handOverThread([&] {
        Data sample{};
        sample.counter = 77;
        result = board->ProcessFastUpdateMessage(&sample, sizeof sample, true);
        returned.store(true);
    });
    EXPECT_TRUE(BoardTest::WaitFor([&] { return returned.load(); }));
    EXPECT_EQ(board->data.Get().counter, 77u);
    // Only the reset has gone out, so the record was decoded inside the wait and not after it.
    EXPECT_EQ(flash.Commands(), (std::vector<uint8_t>{VRXBoardUpload::RESET_NO_BOOT}));
    EXPECT_TRUE(board->UploadRunning());
    // The result is read only after the join, when the other thread can no longer write it.
    handOverThread.join();
    EXPECT_EQ(result.error, VRX_SUCCESS);
}

// The application chain has no read-back; what the board tells of the new
// application is the version in its next connect record: one that is not
// the file's is reported.
TEST_F(Upload, TheNextConnectChecksTheFlashedVersion)
{
    struct Case {
        const char* version; // of the file; the fake's boards report 2.1
        bool reported;
    } cases[] = {{"3.4", true}, {"2.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Flash flash;
        auto rig = Start(flash);
        ModelBoard* board = rig->Board();
        TempFile file(FirmwareTest::Header(Q91_BOARD, c.version) + FirmwareTest::Blocks(1, 0x1000, 64) +
                      FirmwareTest::End());
        ASSERT_EQ(Begin(board, VRXBoardUpload::APPLICATION, file.path()), VRX_SUCCESS);
        EXPECT_EQ(Outcome().error, VRX_SUCCESS);
        {
            std::lock_guard<std::mutex> guard(EventLock());
            // Drops what the upload itself logged, so that only events of the connects are
            // counted.
            Events().clear();
        }
        VRX_Return result;
        ASSERT_TRUE(board->Connect(&result));
        ASSERT_TRUE(board->Connect(&result)); // reported once
        std::lock_guard<std::mutex> guard(EventLock());
        size_t mentions = 0;
        for (const std::string& event : Events())
            if (event.find("version") != std::string::npos)
                ++mentions;
        // Two connects, yet one mention at most: the file's 3.4 against the board's 2.1 is
        // reported by one of them, and a file of version 2.1 by neither.
        EXPECT_EQ(mentions, c.reported ? 1u : 0u);
        if (c.reported && !Events().empty())
            EXPECT_NE(Events().back().find("2.1"), std::string::npos) << Events().back();
    }
}

TEST_F(Upload, StoppingTheBoardEndsItsUpload)
{
    // Long enough for Shutdown to come while the upload is still waiting.
    VRXBoardUpload::SetResetWait(800);
    Flash flash;
    auto rig = Start(flash, 2);
    TempFile file(File(VRXBoardUpload::APPLICATION, 1));
    ASSERT_EQ(Begin(rig->Board(0), VRXBoardUpload::APPLICATION, file.path()), VRX_SUCCESS);
    // In the reset wait, when no command of the chain is out.
    ASSERT_TRUE(BoardTest::WaitFor([&] { return rig->Board(0)->uploadReplies.load() == 1; }));
    EXPECT_TRUE(rig->Board(0)->Shutdown());
    EXPECT_FALSE(rig->Board(0)->UploadRunning());
    EXPECT_FALSE(rig->Board(0)->GetCriticalLock());
    // Taken without waiting: the completion must have been delivered by the time Shutdown returns.
    const auto stopped = BoardTest::Completions::Take();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].error, VRX_TIMEOUT);
    EXPECT_EQ(stopped[0].source, rig->Board(0));
    VRXBoardUpload::SetResetWait(10);
    // Being accepted shows that the stopped upload gave up the process-wide lock.
    ASSERT_EQ(Begin(rig->Board(1), VRXBoardUpload::APPLICATION, file.path()), VRX_SUCCESS);
    // The stopped board's caller is not told twice; the new upload ends well.
    ASSERT_TRUE(BoardTest::WaitFor([] { return BoardTest::Completions::Count() >= 1; }));
    const auto results = BoardTest::Completions::Take();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, VRX_SUCCESS);
    // A late completion of the stopped upload would show here as a second result or as the wrong
    // source.
    EXPECT_EQ(results[0].source, rig->Board(1));
}
