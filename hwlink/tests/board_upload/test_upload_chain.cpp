/*
 * Plays the board's side of an upload without any hardware. Prepare loads a generated file, Begin
 * gives the first Step, and each OnReply takes the board's answer to the last command and returns
 * the next Step: a command to send with its payload and wait, or the end with a code and text. The
 * application chain and the FPGA chain use different commands, and replies have to come in the
 * order of the chain under way. The last test covers the lock that admits one upload per process.
 */
#include "boards/VRXBoardUpload.h"
#include "tests/support/FirmwareFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace HwLink;
using Step = VRXBoardUpload::Step;

namespace {

// A prepared upload of the given kind whose image ends in block blocks - 1.
class Chain : public ::testing::Test {
protected:
    // The generated image starts where its kind does, at 0x1000 in steps of 64 bytes or at 0 in
    // steps of 128. The file object ends with this function, so the later steps work from what
    // upload holds.
    void Prepare(VRXBoardUpload::Kind kind, unsigned blocks)
    {
        const bool fpga = kind == VRXBoardUpload::FPGA;
        FirmwareTest::TempFile file(FirmwareTest::Header(13, "2.7") +
                                    FirmwareTest::Blocks(blocks, fpga ? 0 : 0x1000, fpga ? 128 : 64) +
                                    FirmwareTest::End());
        ASSERT_EQ(upload.Prepare(kind, file.path(), J61_BOARD), 0);
        ASSERT_EQ(upload.BlockCount(), blocks);
    }

    Step Reply(uint8_t command, VRX_Error code = 0, const char* text = nullptr,
               const uint8_t* data = nullptr, uint32_t length = 0)
    {
        return upload.OnReply(command, code, text, data, length);
    }

    // The data bytes of block i as the board would read them back.
    std::vector<uint8_t> ReadBack(unsigned i)
    {
        // Fits FPGA blocks only: it skips their 5 leading bytes and takes 128, while a whole
        // application block is just 68 bytes long.
        const uint8_t* block = upload.Block(i);
        return std::vector<uint8_t>(block + 5, block + 5 + 128);
    }

    VRXBoardUpload upload;
};

} // namespace

TEST_F(Chain, ApplicationRunsResetStartDataAndEnd)
{
    Prepare(VRXBoardUpload::APPLICATION, 3);
    Step step = upload.Begin();
    EXPECT_EQ(step.action, Step::SEND);
    EXPECT_EQ(step.command, 252);
    EXPECT_EQ(step.payload, (std::vector<uint8_t>{0, 0}));

    step = Reply(252);
    EXPECT_EQ(step.command, 243);
    // The wait goes with the command after the reset, so that 243 is not sent the moment 252 is
    // answered.
    EXPECT_EQ(step.waitMs, VRXBoardUpload::ResetWait());
    EXPECT_EQ(step.payload, (std::vector<uint8_t>{7, 2})); // minor, major

    step = Reply(243);
    for (unsigned b = 0; b < 3; ++b) {
        ASSERT_EQ(step.action, Step::SEND);
        ASSERT_EQ(step.command, 244);
        ASSERT_EQ(step.payload.size(), 68u);
        EXPECT_EQ(step.payload[0] | (step.payload[1] << 8), int(0x1000 + 64 * b));
        // The generated data starts block b with b + 1, which shows that the blocks come in order
        // and none is sent twice.
        EXPECT_EQ(step.payload[4], b + 1);
        step = Reply(244);
    }
    EXPECT_EQ(step.command, 245);
    step = Reply(245);
    EXPECT_EQ(step.action, Step::END);
    EXPECT_EQ(step.code, 0);
    EXPECT_TRUE(step.text.empty());
}

TEST_F(Chain, FpgaErasesWritesAndReadsEveryBlockBack)
{
    Prepare(VRXBoardUpload::FPGA, 3);
    Step step = upload.Begin();
    EXPECT_EQ(step.command, 232);
    step = Reply(232);
    EXPECT_EQ(step.waitMs, VRXBoardUpload::EraseWait());
    for (unsigned b = 0; b < 3; ++b) {
        ASSERT_EQ(step.command, 234);
        ASSERT_EQ(step.payload.size(), 133u);
        EXPECT_EQ(step.payload[4], 128);
        step = Reply(234);
    }
    // Reading starts only after the last block is written; the reply to the last 234 already
    // brings the first 233.
    for (unsigned b = 0; b < 3; ++b) {
        ASSERT_EQ(step.command, 233);
        ASSERT_EQ(step.payload.size(), 5u);
        // Only the low byte of the address is compared: block 2 starts at 256, so the expected
        // value wraps to 0.
        EXPECT_EQ(step.payload[0], uint8_t(128 * b));
        const auto back = ReadBack(b);
        step = Reply(233, 0, nullptr, back.data(), uint32_t(back.size()));
    }
    EXPECT_EQ(step.action, Step::END);
    EXPECT_EQ(step.code, 0);
}

// Whatever step fails, the upload ends there with the reply's code and its
// text, or "ERROR: <code>" when the board sent none.
TEST_F(Chain, AnErrorReplyEndsTheUploadAtEveryStep)
{
    // With two blocks each chain repeats its data command, so a failure is tried on the first
    // block as well as on the last.
    const struct {
        VRXBoardUpload::Kind kind;
        std::vector<uint8_t> commands;
    } chains[] = {
        {VRXBoardUpload::APPLICATION, {252, 243, 244, 244, 245}},
        {VRXBoardUpload::FPGA, {232, 234, 234, 233, 233}},
    };
    for (const auto& chain : chains) {
        for (size_t failing = 0; failing < chain.commands.size(); ++failing) {
            for (const char* text : {static_cast<const char*>(nullptr), "Flash write failed"}) {
                SCOPED_TRACE(testing::Message() << "kind " << chain.kind << " step " << failing
                                                << (text ? " with text" : ""));
                VRXBoardUpload fresh;
                // Puts a new object in place of the one that the previous run left at its end.
                std::swap(upload, fresh);
                Prepare(chain.kind, 2);
                upload.Begin();
                Step step;
                for (size_t i = 0; i < failing; ++i) {
                    // A reply to 233 is compared with the block, so the steps before the failing
                    // one need the right data to get past it.
                    const auto back = chain.commands[i] == 233 ? ReadBack(upload.BlockIndex())
                                                               : std::vector<uint8_t>();
                    step = Reply(chain.commands[i], 0, nullptr, back.data(), uint32_t(back.size()));
                    ASSERT_EQ(step.action, Step::SEND);
                }
                // Carries no data even for 233. The result must still be the reply's own code and
                // not the verification error 14, so the code counts before the data.
                step = Reply(chain.commands[failing], -203, text);
                EXPECT_EQ(step.action, Step::END);
                EXPECT_EQ(step.code, -203);
                EXPECT_EQ(step.text, text ? text : "ERROR: -203");
            }
        }
    }
}

TEST_F(Chain, ReadBackMustGiveTheWholeBlockBack)
{
    struct Case {
        const char* what;
        int change; // byte to change, -1 none
        uint32_t length;
    } cases[] = {
        {"last byte differs", 127, 128},
        {"first byte differs", 0, 128},
        {"reply cut short", -1, 100},
        {"nothing read back", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VRXBoardUpload fresh;
        std::swap(upload, fresh);
        Prepare(VRXBoardUpload::FPGA, 1);
        upload.Begin();
        Reply(232);
        ASSERT_EQ(Reply(234).command, 233);
        auto back = ReadBack(0);
        if (c.change >= 0)
            back[size_t(c.change)] ^= 0x01;
        // For the cases cut short the buffer still holds all the right bytes; the length alone has
        // to make the check fail.
        const Step step = Reply(233, 0, nullptr, back.data(), c.length);
        EXPECT_EQ(step.action, Step::END);
        EXPECT_EQ(step.code, 14);
        EXPECT_EQ(step.text, "FPGA data verification error.");
    }
}

TEST_F(Chain, AnImageWithoutBlocksEndsWithItsFirstReply)
{
    // With nothing to write the chain stops after the reset reply, successfully, and sends neither
    // 243 nor 245.
    Prepare(VRXBoardUpload::APPLICATION, 0);
    EXPECT_EQ(upload.Begin().command, 252);
    Step step = Reply(252);
    EXPECT_EQ(step.action, Step::END);
    EXPECT_EQ(step.code, 0);
    upload.Clear();
    // Outside an upload a reply of the chain is completed as it came.
    step = Reply(245, 5);
    EXPECT_EQ(step.action, Step::COMPLETE);
    EXPECT_EQ(step.code, 5);
}

TEST_F(Chain, AReplyOfTheOtherChainEndsTheUpload)
{
    Prepare(VRXBoardUpload::APPLICATION, 2);
    upload.Begin();
    // 234 belongs to the FPGA chain. The reply itself reports success, so the -230 comes from the
    // upload.
    const Step step = Reply(234);
    EXPECT_EQ(step.action, Step::END);
    EXPECT_EQ(step.code, -230);
}

TEST(BoardUploadLock, OneUploadAtATimeInTheProcess)
{
    ASSERT_TRUE(VRXBoardUpload::TryAcquireProcessLock());
    // The lock does not count its holder: a second try fails even from the same thread. Each
    // successful try is paired with one release, so later tests find it free.
    EXPECT_FALSE(VRXBoardUpload::TryAcquireProcessLock());
    VRXBoardUpload::ReleaseProcessLock();
    EXPECT_TRUE(VRXBoardUpload::TryAcquireProcessLock());
    VRXBoardUpload::ReleaseProcessLock();
}
