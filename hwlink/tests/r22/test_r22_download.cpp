// The R22's application download: the image check before anything is
// sent, the chunks, the start wait as a deadline that leaves the receive
// thread free, and how refusals, time-outs and a shutdown end it, each
// reported once.
#include "R22TestSupport.h"

#include "files/VRXFirmwareImage.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

#include <cstdlib>
#include <fstream>

using namespace R22Test;

namespace {

// A sound image file of total bytes (header included).
Bytes Image(size_t total)
{
    // The total must not be below the header size, or the subtraction further down wraps round.
    // Multiplying by 13 gives neighbouring chunks different content: 128 bytes further on the
    // value differs by 128, so swapped neighbours would be noticed.
    Bytes image(total);
    for (size_t i = VRXFirmwareImageHeader::Size; i < total; ++i)
        image[i] = uint8_t(i * 13);
    // Sealing comes last because it covers the data, which must be final by then.
    SealFirmwareImage(image.data(), uint32_t(total - VRXFirmwareImageHeader::Size));
    return image;
}

// Fixture with a started controller and a directory of its own for image files.
class R22Download : public R22Fixture {
protected:
    void SetUp() override
    {
        R22Fixture::SetUp();
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tb-r22-download-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
        // Keeps the tests quick, as the default wait is 20 seconds. Tests that need to act during
        // the wait set a longer one.
        controller->SetDownloadStartWait(50);
        ASSERT_TRUE(controller->StartUp());
    }
    void TearDown() override
    {
        R22Fixture::TearDown();
        std::system(("rm -rf '" + _dir + "'").c_str());
    }
    std::string Write(const Bytes& bytes, const char* name = "app.bin")
    {
        const std::string path = _dir + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller can open it. Writing to the same name again replaces the old
        // content.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
    // Returns everything reported up to 100 ms after the first completion, so a download reported
    // twice shows up as two entries.
    std::vector<VRX_Return> WaitForEnd()
    {
        EXPECT_TRUE(WaitFor([] { return Completions::Count() > 0; }));
        // Nothing more may follow.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Completions::Take();
    }
    std::string _dir;
};

TEST_F(R22Download, TheImageGoesInChunksAfterTheStartWait)
{
    struct Case {
        size_t total;
        unsigned chunks;
    } cases[] = {{256, 2}, {257, 3}, {32, 1}};
    // The sizes surround the chunk length of 128: 256 fills two chunks exactly, 257 needs a third
    // with 127 bytes of filling, and 32 leaves 96 bytes to fill in a single one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        fake.ClearReceived();
        const Bytes image = Image(c.total);
        const auto started = std::chrono::steady_clock::now();
        // VRX_SUCCESS here only says that the download has begun; how it ended comes through the
        // callback.
        ASSERT_EQ(controller->UploadApplication(Write(image).c_str(), VRX_PRIORITY_NORMAL, &Completions::Record),
                  VRX_SUCCESS);
        EXPECT_TRUE(controller->IsDownloadInProgress());
        const std::vector<VRX_Return> ended = WaitForEnd();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].error, VRX_SUCCESS);
        EXPECT_EQ(ended[0].source, controller.get());
        EXPECT_FALSE(controller->IsDownloadInProgress());

        const std::vector<Frame> frames = ControllerFrames(fake);
        // One start frame and one stop frame surround the data, so 257 bytes make five frames.
        ASSERT_EQ(frames.size(), c.chunks + 2);
        EXPECT_EQ(frames.front().command, R22::DOWNLOAD_START);
        EXPECT_EQ(frames.front().data, (Bytes{0, 0}));
        EXPECT_EQ(frames.back().command, R22::DOWNLOAD_STOP);
        Bytes sent;
        for (unsigned i = 1; i <= c.chunks; ++i) {
            EXPECT_EQ(frames[i].command, R22::DOWNLOAD_DATA);
            ASSERT_EQ(frames[i].data.size(), 128u);
            sent.insert(sent.end(), frames[i].data.begin(), frames[i].data.end());
        }
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + c.total), image);
        // The last chunk is always sent at full length, with 0xFF behind the end of the image.
        EXPECT_EQ(Bytes(sent.begin() + c.total, sent.end()), Bytes(sent.size() - c.total, 0xFF));
        // The wait is a lower bound: at least the setting passed before data.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    }
    // Messaging is open again.
    VRX_Return result;
    ASSERT_TRUE(controller->ScalerAbort(&result));
    EXPECT_EQ(result.error, VRX_SUCCESS);
}

TEST_F(R22Download, NothingIsSentForAnImageThatIsNotWhole)
{
    Bytes badHeader = Image(300);
    // One flipped bit in the header, one in the data, and one byte too many at the end: each image
    // breaks a different check and is otherwise sound.
    badHeader[28] ^= 1;
    Bytes badData = Image(300);
    badData[100] ^= 1;
    Bytes badLength = Image(300);
    badLength.push_back(0);
    struct Case {
        const char* name;
        std::string path;
        VRX_Error expected;
    } cases[] = {
        {"header CRC", Write(badHeader, "h.bin"), VRX_IMAGE_CHECKSUM},
        {"data CRC", Write(badData, "d.bin"), VRX_IMAGE_CHECKSUM},
        {"length", Write(badLength, "l.bin"), VRX_LENGTH_ERROR},
        {"empty", Write({}, "e.bin"), VRX_LENGTH_ERROR},
        {"missing", _dir + "/none.bin", VRX_FILE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These refusals come straight from the return value. The callback stays silent, and
        // messaging must not be left closed behind them.
        EXPECT_EQ(controller->UploadApplication(c.path.c_str(), VRX_PRIORITY_NORMAL, &Completions::Record),
                  c.expected);
        EXPECT_FALSE(controller->IsDownloadInProgress());
        EXPECT_FALSE(controller->outsideMessagingDisabled());
    }
    // Gives a frame sent by mistake time to arrive before the counts are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ControllerFrames(fake).size(), 0u);
    EXPECT_EQ(Completions::Count(), 0u);

    // The image is sound this time, so the refusal is due to the controller not having been
    // started.
    ProbeR22 stopped("stopped", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port()));
    EXPECT_EQ(stopped.UploadApplication(Write(Image(64)).c_str(), VRX_PRIORITY_NORMAL, &Completions::Record),
              VRX_TIMEOUT);
}

TEST_F(R22Download, RefusalsAndTimeOutsEndItOnce)
{
    struct Case {
        const char* name;
        uint8_t command; // the command that fails
        bool silent;
        int16_t code;
        VRX_Error expected;
        // Counts what went out up to the failure, with nothing after it. For 256 bytes a refused
        // first chunk makes two frames, start and data, and a refused stop makes four: start, two
        // chunks, stop.
        unsigned framesSent;
    } cases[] = {
        {"start refused", R22::DOWNLOAD_START, false, -224, VRX_OUT_OF_RANGE, 1},
        {"start not answered", R22::DOWNLOAD_START, true, 0, VRX_TIMEOUT, 1},
        {"data refused", R22::DOWNLOAD_DATA, false, 16, VRX_FLASH_FAULT, 2},
        {"stop refused", R22::DOWNLOAD_STOP, false, -904, VRX_LENGTH_ERROR, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.ClearReceived();
        // The case is captured by value because the handler stays installed after this round of
        // the loop.
        fake.SetHandler([this, c](const Frame& frame) {
            Reply reply = fake.Answer(frame);
            if (frame.command == c.command && frame.loop == 0) {
                reply.send = !c.silent;
                reply.errorCode = c.code;
                reply.errorText = "no";
            }
            return reply;
        });
        ASSERT_EQ(controller->UploadApplication(Write(Image(256)).c_str(), VRX_PRIORITY_NORMAL,
                                                &Completions::Record),
                  VRX_SUCCESS);
        const std::vector<VRX_Return> ended = WaitForEnd();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].error, c.expected);
        // A text is given even for the time-out, where the controller sent none.
        EXPECT_FALSE(ended[0].message.empty());
        EXPECT_FALSE(controller->IsDownloadInProgress());
        EXPECT_FALSE(controller->outsideMessagingDisabled());
        EXPECT_EQ(ControllerFrames(fake).size(), c.framesSent);
    }
}

TEST_F(R22Download, OneAtATimeAndTheQueueIsAnsweredFirst)
{
    // Longer than the 300 ms delay below, so the slow command is answered and does not time out.
    controller->SetTimeout(2000);
    fake.SetHandler([this](const Frame& frame) {
        Reply reply = fake.Answer(frame);
        if (frame.command == R22::SCALER_ABORT)
            reply.delayMs = 300;
        return reply;
    });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(controller->ScalerAbort(VRX_PRIORITY_NORMAL, &Completions::Record));
    // Keeps the download in its start wait while the checks below are made.
    controller->SetDownloadStartWait(2000);
    ASSERT_EQ(controller->UploadApplication(Write(Image(256)).c_str(), VRX_PRIORITY_NORMAL, &Completions::Record),
              VRX_SUCCESS);
    // The queued commands heard -311 at once, the one in flight its answer.
    ASSERT_TRUE(WaitFor([] { return Completions::Count() >= 3; }));
    int busy = 0;
    for (const VRX_Return& r : Completions::Take())
        busy += r.error == VRX_BUSY;
    // Of three commands one was already on its way and two were queued, so two hear VRX_BUSY.
    EXPECT_EQ(busy, 2);

    EXPECT_EQ(controller->UploadApplication(Write(Image(512), "second.bin").c_str(), VRX_PRIORITY_NORMAL,
                                            &Completions::Record),
              VRX_BUSY);
    EXPECT_EQ(controller->UpdateDeviceStatus(), VRX_BUSY);
    // The ways of refusing differ: the upload and the status update return VRX_BUSY, while a
    // command returns false and also reports VRX_REFUSED to its callback.
    EXPECT_FALSE(controller->ScalerAbort(VRX_PRIORITY_NORMAL, &Completions::Record));
    EXPECT_EQ(Completions::Take().at(0).error, VRX_REFUSED);
    EXPECT_TRUE(controller->IsDownloadInProgress());
}

TEST_F(R22Download, TheStartWaitLeavesTheReceiveThreadFreeAndAShutdownEndsIt)
{
    controller->SetDownloadStartWait(10000);
    ASSERT_EQ(controller->UploadApplication(Write(Image(256)).c_str(), VRX_PRIORITY_NORMAL, &Completions::Record),
              VRX_SUCCESS);
    ASSERT_TRUE(WaitFor([&] { return FramesOf(fake, R22::DOWNLOAD_START).size() == 1; }));
    // Leaves time for the start reply to be handled, so that the download is in its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // A reply that reaches the controller during the wait is completed at
    // once: the receive thread is not held.
    auto* out = new VRXLoopOutMessage9Bit(controller.get(), 0, 0, R22::GET_QV_OUTPUT, "GetQVOutput",
                                          VRXHardware::emptyArg, 2, VRX_DEVICE_SPECIFIC_MESSAGE,
                                          VRX_PRIORITY_NORMAL);
    out->SetCallback(&Completions::Record);
    const Bytes qv(14, 5);
    controller->ProcessInMessage(new VRXLoopInMessage9Bit(uint8_t(1), qv.data(), uint32_t(qv.size()), out));
    ASSERT_TRUE(WaitFor([] { return Completions::Count() == 1; }, std::chrono::milliseconds(3000)));
    // Taking the record also empties the list, so what is found after the shutdown belongs to the
    // download alone.
    EXPECT_EQ(Completions::Take().at(0).type, R22::QV_OUTPUT_DATA);
    EXPECT_EQ(FramesOf(fake, R22::DOWNLOAD_DATA).size(), 0u);

    const auto before = std::chrono::steady_clock::now();
    controller->Shutdown();
    // Half the start wait, so a shutdown that sat the wait out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // Read without waiting: the download's end must already be reported when Shutdown returns.
    const std::vector<VRX_Return> ended = Completions::Take();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].error, VRX_TIMEOUT);
    EXPECT_FALSE(controller->IsDownloadInProgress());
    EXPECT_EQ(FramesOf(fake, R22::DOWNLOAD_DATA).size(), 0u);
}

// Uses a fresh controller, because the fixture above changes the start wait.
TEST(R22DownloadSteps, TheDefaultStartWaitIsTwentySeconds)
{
    R22 controller("r22");
    EXPECT_EQ(controller.GetDownloadStartWait(), 20000);
    EXPECT_EQ(R22::GetLockQueryAllWindow(), 3000);
    EXPECT_EQ(R22::GetLockQueryAllPort(), 101);
    EXPECT_EQ(controller.GetLockPort(), 101);
}

} // namespace
