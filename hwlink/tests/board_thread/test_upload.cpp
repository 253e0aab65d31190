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
    Reply Answer(LoopsTest::FakeLoopController& fake, const Frame& frame)
    {
        Reply reply = fake.Answer(frame);
        if (!IsChain(frame.command))
            return reply;
        std::lock_guard<std::mutex> guard(lock);
        const int step = int(chain.size());
        chain.push_back(frame);
        if (step == failAt)
            return fault;
        uint32_t address = 0;
        if (frame.data.size() >= 4)
            std::memcpy(&address, frame.data.data(), 4);
        if (frame.command == VRXBoardUpload::DL_FPGA_DATA && frame.data.size() == 133)
            written[address].assign(frame.data.begin() + 5, frame.data.end());
        if (frame.command == VRXBoardUpload::UL_FPGA_DATA) {
            reply.data = written[address];
            if (step == corruptAt && !reply.data.empty())
                reply.data.back() ^= 0x40;
        }
        return reply;
    }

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
    std::vector<uint8_t> Commands()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<uint8_t> commands;
        for (const Frame& frame : chain)
            commands.push_back(frame.command);
        return commands;
    }

    std::mutex lock;
    std::vector<Frame> chain;
    std::map<uint32_t, std::vector<uint8_t>> written;
    int failAt = -1;
    int corruptAt = -1;
    Reply fault;
};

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
void RecordEvent(const char* text)
{
    std::lock_guard<std::mutex> guard(EventLock());
    Events().push_back(text);
}

class Upload : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRXBoardUpload::SetResetWait(10);
        VRXBoardUpload::SetEraseWait(10);
        VRXHardware::SetEventCallback(&RecordEvent);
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
        std::unique_ptr<Rig> rig(new Rig(boards));
        Rig* r = rig.get();
        r->fake.SetHandler([r, &flash](const Frame& frame) { return flash.Answer(r->fake, frame); });
        EXPECT_TRUE(rig->Start());
        return rig;
    }

    static std::string File(VRXBoardUpload::Kind kind, unsigned blocks, int type = Q91_BOARD)
    {
        const bool fpga = kind == VRXBoardUpload::FPGA;
        return FirmwareTest::Header(type, "3.4") +
               FirmwareTest::Blocks(blocks, fpga ? 0 : 0x1000, fpga ? 128 : 64) + FirmwareTest::End();
    }

    static VRX_Error Begin(ModelBoard* board, VRXBoardUpload::Kind kind, const char* path)
    {
        return kind == VRXBoardUpload::FPGA
                   ? board->UploadFPGA(path, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record)
                   : board->UploadApplication(path, VRX_PRIORITY_NORMAL, &BoardTest::Completions::Record);
    }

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
        EXPECT_FALSE(board->UploadRunning());
        EXPECT_FALSE(board->GetCriticalLock());
        EXPECT_FALSE(board->GetConnectRecord(nullptr));
        VRX_Return result;
        EXPECT_TRUE(board->GetValue(&result));
        EXPECT_EQ(result.error, VRX_SUCCESS);
        ASSERT_TRUE(VRXBoardUpload::TryAcquireProcessLock());
        VRXBoardUpload::ReleaseProcessLock();
    }
};

} // namespace

TEST_F(Upload, BothChainsRunThrough)
{
    struct Case {
        VRXBoardUpload::Kind kind;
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
        ASSERT_TRUE(board->GetConnectRecord(nullptr));
        TempFile file(File(c.kind, 3));
        ASSERT_EQ(Begin(board, c.kind, file.path()), VRX_SUCCESS);
        const VRX_Return result = Outcome();
        EXPECT_EQ(result.error, VRX_SUCCESS);
        EXPECT_EQ(result.source, board);
        EXPECT_EQ(flash.Commands(), c.commands);
        if (c.kind == VRXBoardUpload::APPLICATION) {
            EXPECT_EQ(flash.chain[1].data, (std::vector<uint8_t>{4, 3})); // minor, major
            ASSERT_EQ(flash.chain[3].data.size(), 68u);
            EXPECT_EQ(flash.chain[3].data[0] | (flash.chain[3].data[1] << 8), 0x1040);
        } else {
            EXPECT_EQ(flash.written.size(), 3u);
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
                EXPECT_EQ(flash.Commands().size(), size_t(step + 1));
                ExpectUsable(board);
            }
        }
    }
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
    badChecksum[badChecksum.find('\n', badChecksum.find(":01")) - 1] ^= 1;
    struct Case {
        const char* what;
        std::string text;
        VRX_Error code;
    } cases[] = {
        {"another board's file", File(VRXBoardUpload::APPLICATION, 1, J61_BOARD), 7},
        {"record checksum", badChecksum, 5},
        {"no header", FirmwareTest::Blocks(1, 0x1000, 64), 5},
    };
    Flash flash;
    auto rig = Start(flash);
    ModelBoard* board = rig->Board();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.text);
        EXPECT_EQ(Begin(board, VRXBoardUpload::APPLICATION, file.path()), c.code);
        EXPECT_FALSE(board->GetCriticalLock());
    }
    EXPECT_EQ(board->UploadApplication("/nonexistent/board.hex", VRX_PRIORITY_NORMAL, nullptr), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(flash.Commands().empty());
    EXPECT_EQ(BoardTest::Completions::Count(), 0u);
    std::lock_guard<std::mutex> guard(EventLock());
    ASSERT_EQ(Events().size(), 4u);
    EXPECT_NE(Events()[0].find("application upload refused (7)"), std::string::npos) << Events()[0];
    EXPECT_NE(Events()[1].find("checksum"), std::string::npos) << Events()[1];
}

// While one upload runs its board refuses other commands with -311, any
// second upload in the process is refused, and other boards work.
TEST_F(Upload, OneUploadAtATimeAndOtherBoardsGoOn)
{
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
    EXPECT_EQ(Begin(other, VRXBoardUpload::APPLICATION, file.path()), VRX_BUSY);
    VRX_Return result;
    EXPECT_TRUE(other->GetValue(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_FALSE(other->GetCriticalLock());

    EXPECT_EQ(Outcome().error, VRX_SUCCESS);
    VRXBoardUpload::SetResetWait(10);
    ASSERT_EQ(Begin(other, VRXBoardUpload::APPLICATION, file.path()), VRX_SUCCESS);
    EXPECT_EQ(Outcome().error, VRX_SUCCESS);
}

TEST_F(Upload, StoppingTheBoardEndsItsUpload)
{
    VRXBoardUpload::SetResetWait(800);
    Flash flash;
    auto rig = Start(flash, 2);
    TempFile file(File(VRXBoardUpload::APPLICATION, 1));
    ASSERT_EQ(Begin(rig->Board(0), VRXBoardUpload::APPLICATION, file.path()), VRX_SUCCESS);
    ASSERT_TRUE(BoardTest::WaitFor([&] { return !flash.Commands().empty(); }));
    EXPECT_TRUE(rig->Board(0)->Shutdown());
    EXPECT_FALSE(rig->Board(0)->UploadRunning());
    EXPECT_FALSE(rig->Board(0)->GetCriticalLock());
    VRXBoardUpload::SetResetWait(10);
    ASSERT_EQ(Begin(rig->Board(1), VRXBoardUpload::APPLICATION, file.path()), VRX_SUCCESS);
    // The stopped board's caller is not told twice; the new upload ends well.
    ASSERT_TRUE(BoardTest::WaitFor([] { return BoardTest::Completions::Count() >= 1; }));
    const auto results = BoardTest::Completions::Take();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, VRX_SUCCESS);
    EXPECT_EQ(results[0].source, rig->Board(1));
}
