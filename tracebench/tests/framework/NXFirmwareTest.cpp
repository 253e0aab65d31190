// The NX page's firmware uploads against a played R58 whose device side is
// scripted: which images reach the device, in which order, what is logged
// and what ends the progress dialog, for archives and single images. The
// worker operations run on the test's thread; the page's pauses deliver
// the statuses a device would send while it writes its firmware.
#include "NXTestPage.h"
#include "PlayedR58.h"

#include "framework/NXFirmwareArchive.h"

#include "files/VRXFirmwareImage.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using FrameworkTest::LogLines;
using FrameworkTest::TestNXPage;
using NXTest::FakeDeviceSide;
using NXTest::Script;
using Tracebench::VRXDeviceNXManager;

namespace {

// Time that moves only when the page pauses; each pause lets the GUI
// thread run and then plays what the device says meanwhile.
class DeviceTiming : public Tracebench::PageTiming {
public:
    // The clock starts at 1000 and stands still between pauses, so timeouts depend on the number
    // of pauses and not on the speed of the machine.
    uint32_t NowMs() const override { return _now.load(); }
    // Does not sleep: it advances the clock, runs pending events, plays the device and only then
    // raises a stop that is due. A status played in the stopping pause therefore still reaches the
    // page. Returns false once the stop is raised, which tells the caller to give up its wait.
    bool Pause(std::chrono::milliseconds duration, Tracebench::PageStopSignal& stop) override
    {
        _now += uint32_t(duration.count());
        ++pauses;
        QCoreApplication::processEvents();
        // An empty std::function would throw when called, so a test may leave the device silent.
        if (during)
            during(pauses);
        if (pauses == stopAt)
            stop.Raise();
        return !stop.Raised();
    }
    // Receives the number of the current pause, which begins at 1 because the count is raised
    // before the call.
    std::function<void(int pause)> during;
    // Runs on from case to case unless a test sets it back to 0.
    int pauses = 0;
    // The page is told to stop during this pause (0: never).
    int stopAt = 0;

private:
    std::atomic<uint32_t> _now{1000};
};

// Builds an image of 32 bytes more than its data, filled with one character and then sealed so
// that the firmware check accepts it. Sealed(100) is 132 bytes long, and Sealed(0) is the smallest
// image at 32. A byte changed afterwards makes the image a damaged one.
QByteArray Sealed(int dataBytes, char fill = 'x')
{
    QByteArray image(32 + dataBytes, fill);
    HwLink::SealFirmwareImage(reinterpret_cast<uint8_t*>(image.data()), uint32_t(dataBytes));
    return image;
}

using Entries = std::vector<std::pair<QString, QByteArray>>;

// Returns void because the ASSERT macros require it; a failed one ends this helper but not the
// calling test. Each entry is closed before the next is opened, since the archive is written as
// one stream.
void WriteZip(const QString& path, const Entries& entries)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto& entry : entries) {
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)));
        file.write(entry.second);
        file.close();
    }
    zip.close();
}

// Holds a page on the played device, with virtual time and with message boxes turned into a list.
// The members are public because the tables of device behaviour use lambdas that reach them
// through an NXFirmware pointer, which protected access would not allow from a derived test.
class NXFirmware : public FrameworkTest::PlayedR58 {
public:
    const char* serial() const override { return "0000005874"; }
    void SetUp() override
    {
        PlayedR58::SetUp();
        // A base that skipped or failed leaves no device to build a page on, so nothing below may
        // run. TearDown is still called and copes with the members left empty.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Critical messages are collected instead of shown, as a modal box would block the test.
        // The previous function is kept for TearDown.
        previousBox = Tracebench::VRXHardwareManager::SetCriticalMessage(
            [this](QWidget*, const QString&, const QString& text) { boxes << text; });
        page = std::make_unique<TestNXPage>(nx, true);
        page->SetTiming(&timing);
        // Stopping communication and then processing the queue drops what the new page has queued,
        // so that the tests start with an empty queue.
        page->setCommsState(Tracebench::Stopped);
        page->ProcessMessageQueue();
        // Forgets the calls made while the page was set up; Uploads() then sees those of the test.
        FakeDeviceSide::Reset();
    }
    void TearDown() override
    {
        // The page goes first, while the device, the clock and the message hook it uses still
        // exist.
        page.reset();
        // Empty when SetUp returned early, in which case no hook was installed and there is none
        // to restore.
        if (previousBox)
            Tracebench::VRXHardwareManager::SetCriticalMessage(previousBox);
        PlayedR58::TearDown();
    }

    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // Returns the recorded upload operations in the order they reached the device, so comparing
    // the list checks both the choice and the sequence. Comparing rfind at position 0 with 0 is a
    // test for the prefix.
    std::vector<std::string> Uploads() const
    {
        std::vector<std::string> operations;
        for (const NXTest::Call& call : FakeDeviceSide::Calls())
            if (call.operation.rfind("Upload", 0) == 0)
                operations.push_back(call.operation);
        return operations;
    }
    // A status as the device sends it.
    void Status(bool writing)
    {
        HwLink::DeviceStatus status{};
        // Bit 8 is the writing bit that the page waits on; the remaining fields, apart from the
        // state below, are zero.
        status.status = writing ? (1u << 8) : 0;
        status.state = 4;
        page->ProcessStatus(status);
    }
    // Sets the result and text with which the scripted device side answers. The tests call it
    // after Reset().
    static void Answer(HwLink::VRX_Error code, const char* text = "")
    {
        Script script;
        script.code = code;
        script.text = text;
        FakeDeviceSide::SetScript(script);
    }

    QTemporaryDir dir;
    DeviceTiming timing;
    QStringList boxes;
    Tracebench::VRXHardwareManager::CriticalMessage previousBox;
    std::unique_ptr<TestNXPage> page;
};

// The order is part of the expectation: OS, then the realtime application, then the FPGA.
const std::vector<std::string> kAllThree = {"UploadOSFirmware", "UploadRealtimeApplication", "UploadFPGAFirmware"};

} // namespace

TEST_F(NXFirmware, TheMasterUpdateChecksEveryImageBeforeTheFirstIsSent)
{
    // The byte is changed after sealing, from 'x' to 'y', so the length is still right and only a
    // check of the contents can find it.
    QByteArray damaged = Sealed(64);
    damaged[40] = 'y';
    const QString complete = "Master firmware upload complete.  Please reboot the device for changes to take effect.";
    const QString failure = "Master firmware upload FAILURE.  Please try again.  Rebooting the device is not recommended.";
    // The limits are tried from both sides: 32 bytes pass and 31 do not, and one byte above the
    // largest image is refused. The damaged image is the last of the three, so an empty upload
    // list shows that the first two were held back until all had been checked.
    const struct {
        const char* name;
        Entries entries;
        // Cases that fail within the archive use VRX_SUCCESS, so their failure cannot come from
        // the device.
        HwLink::VRX_Error code;
        std::vector<std::string> uploads;
        QString error;   // of the progress dialog; empty for none
        // An empty text means that the last log line is not compared.
        QString lastLog;
    } cases[] = {
        {"sealed images", {{"zImage_flash.bin", Sealed(100)}, {"RTP_flash.bin", Sealed(10)}, {"FPGA_flash.bin", Sealed(7)}},
         HwLink::VRX_SUCCESS, kAllThree, "", complete},
        {"names in any case",
         {{"ZIMAGE_Flash.BIN", Sealed(5)}, {"rtp_FLASH.bin", Sealed(5)}, {"Fpga_Flash.Bin", Sealed(5)}},
         HwLink::VRX_SUCCESS, kAllThree, "", complete},
        {"an image of exactly 32 bytes",
         {{"zImage_flash.bin", Sealed(5)}, {"RTP_flash.bin", Sealed(0)}, {"FPGA_flash.bin", Sealed(5)}},
         HwLink::VRX_SUCCESS, kAllThree, "", complete},
        {"a secondary FPGA image is not sent to an R58",
         {{"zImage_flash.bin", Sealed(5)}, {"RTP_flash.bin", Sealed(5)}, {"FPGA_flash.bin", Sealed(5)},
          {"FPGA2_flash.bin", Sealed(5)}},
         HwLink::VRX_SUCCESS, kAllThree, "", complete},
        {"an entry of 31 bytes",
         {{"zImage_flash.bin", Sealed(5)}, {"RTP_flash.bin", QByteArray(31, 'r')}, {"FPGA_flash.bin", Sealed(5)}},
         HwLink::VRX_SUCCESS, {}, "Error reading RTP firmware file.", "Master firmware update error: error reading file."},
        // Refused before it is read into memory.
        {"an entry above the largest image",
         {{"zImage_flash.bin", QByteArray(HwLink::VRX_MAX_FIRMWARE_IMAGE + 1, '\0')}, {"RTP_flash.bin", Sealed(5)},
          {"FPGA_flash.bin", Sealed(5)}},
         HwLink::VRX_SUCCESS, {}, "Error reading OS firmware file.", "Master firmware update error: error reading file."},
        {"a missing entry", {{"zImage_flash.bin", Sealed(5)}, {"RTP_flash.bin", Sealed(5)}}, HwLink::VRX_SUCCESS, {},
         "Error opening FPGA firmware file.", "Master firmware update error: error opening file."},
        {"a damaged last image",
         {{"zImage_flash.bin", Sealed(5)}, {"RTP_flash.bin", Sealed(5)}, {"FPGA_flash.bin", damaged}},
         HwLink::VRX_SUCCESS, {}, "The FPGA firmware image is damaged", ""},
        {"the device refuses the first image",
         {{"zImage_flash.bin", Sealed(5)}, {"RTP_flash.bin", Sealed(5)}, {"FPGA_flash.bin", Sealed(5)}},
         HwLink::VRX_NOT_IN_MODE, {"UploadOSFirmware"}, failure, failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = Path("firmware.zip");
        QFile::remove(archive);
        WriteZip(archive, c.entries);
        FakeDeviceSide::Reset();
        Answer(c.code, "busy");
        page->GetLogDisplay()->clear();
        boxes.clear();
        // Every pause brings a status with the writing bit clear, so each wait can pass at its
        // first pause.
        timing.during = [this](int) { Status(false); };
        // Made anew for each case, so the counts begin at zero.
        QSignalSpy errors(page.get(), &Tracebench::VRXHardwareManager::FirmwareUpdateError);
        QSignalSpy ended(page.get(), &Tracebench::VRXHardwareManager::FirmwareUpdateEnded);
        const bool ok = page->UploadMasterFirmware(QFile::encodeName(archive).constData());
        QCoreApplication::processEvents();
        EXPECT_EQ(ok, c.error.isEmpty());
        EXPECT_EQ(Uploads(), c.uploads);
        if (c.error.isEmpty()) {
            EXPECT_EQ(errors.count(), 0);
        } else {
            ASSERT_EQ(errors.count(), 1);
            // Compares the beginning only, because the message for a damaged image may go on with
            // details.
            EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(c.error)) << errors.at(0).at(0).toString().toStdString();
        }
        // An archive that fails before the uploads ends the dialog through
        // its error alone.
        EXPECT_EQ(ended.count(), c.uploads.empty() ? 0 : 1);
        // The expected texts have two spaces between sentences; simplified() reduces them to one,
        // the form in which the log lines are compared.
        if (!c.lastLog.isEmpty())
            EXPECT_EQ(LogLines(page.get()).last(), c.lastLog.simplified());
        EXPECT_FALSE(page->IsBusy());
    }
}

// Counts pauses to show when each wait ends. With the bit clear from the start, three images take
// one pause each, 3 in all. If it clears on the third status, the OS wait takes 3 and the other
// two take 1 each, which makes 5.
TEST_F(NXFirmware, AWaitPassesOnlyOnAFreshStatusWithTheWritingBitClear)
{
    const QString archive = Path("firmware.zip");
    WriteZip(archive, {{"zImage_flash.bin", Sealed(5)}, {"RTP_flash.bin", Sealed(5)}, {"FPGA_flash.bin", Sealed(5)}});
    // The lambda of the last case captures this event by reference, so it is declared outside the
    // table and outlives it.
    HwLink::DeviceEvent event{};
    event.type = HwLink::DEVICE_EVENT_ERROR;
    std::strcpy(event.text, "flash failed");
    const struct {
        const char* name;
        // Plays the device during one pause, given the fixture and the pause number. The error
        // case sends a clear status first and the event after it, and the step must fail even
        // though the status alone would have let it pass.
        std::function<void(NXFirmware*, int)> device;
        std::vector<std::string> uploads;
        int pauses;
        QString failedStep;
    } cases[] = {
        {"bit 8 never set", [](NXFirmware* t, int) { t->Status(false); }, kAllThree, 3, ""},
        {"bit 8 clears on the third status", [](NXFirmware* t, int pause) { t->Status(pause < 3); }, kAllThree, 5, ""},
        // The OS wait stops at its 48th step of two seconds.
        {"bit 8 held", [](NXFirmware* t, int) { t->Status(true); }, {"UploadOSFirmware"}, 48,
         "OS firmware upload error."},
        {"no status arrives", [](NXFirmware*, int) {}, {"UploadOSFirmware"}, 48, "OS firmware upload error."},
        {"an error event", [&event](NXFirmware* t, int) {
             t->Status(false);
             t->page->ProcessDeviceEvent(&event);
         }, {"UploadOSFirmware"}, 1, "OS firmware upload error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceSide::Reset();
        page->GetLogDisplay()->clear();
        // The clock is shared by the cases, and both the expected count and the condition pause <
        // 3 rely on counting from 1 again.
        timing.pauses = 0;
        timing.during = [this, &c](int pause) {
            // The page is busy while it waits, and says why.
            EXPECT_TRUE(page->IsBusy());
            c.device(this, pause);
        };
        const bool ok = page->UploadMasterFirmware(QFile::encodeName(archive).constData());
        QCoreApplication::processEvents();
        EXPECT_EQ(ok, c.failedStep.isEmpty());
        EXPECT_EQ(Uploads(), c.uploads);
        EXPECT_EQ(timing.pauses, c.pauses);
        if (!c.failedStep.isEmpty())
            EXPECT_TRUE(LogLines(page.get()).contains(c.failedStep));
        // Checked for successful updates alone: the condition is false whenever a failed step is
        // expected.
        EXPECT_FALSE(page->firmwareUpdateInProgress() && c.failedStep.isEmpty());
        // Ends the case with the writing bit clear, so that a case which held it does not pass
        // that state on to the next.
        Status(false);
    }
}

// Runs each single upload through the same steps. An empty or damaged file ends with an error
// number before anything is sent, while a refusal by the device comes after the upload call and
// carries the device's text, here "busy".
TEST_F(NXFirmware, SingleImagesAreCheckedReadAndLoggedUnderTheirNames)
{
    QByteArray damaged = Sealed(16);
    damaged[33] = '!';
    const struct {
        const char* name;
        // A pointer to member lets one loop drive the four upload methods, which share this
        // signature.
        bool (VRXDeviceNXManager::*upload)(const char*);
        QByteArray file;
        HwLink::VRX_Error code;
        std::vector<std::string> uploads;
        QString lastLog;
    } cases[] = {
        {"OS", &VRXDeviceNXManager::UploadOSFirmware, Sealed(40), HwLink::VRX_SUCCESS, {"UploadOSFirmware"},
         "OS firmware upload complete.  Please reboot the device for changes to take effect."},
        {"RTP", &VRXDeviceNXManager::UploadRealtimeApplication, Sealed(4), HwLink::VRX_SUCCESS,
         {"UploadRealtimeApplication"}, "RTP firmware upload complete.  Please reboot the device for changes to take effect."},
        {"empty FPGA file", &VRXDeviceNXManager::UploadFPGAFirmware, QByteArray(), HwLink::VRX_SUCCESS, {},
         "FPGA firmware upload error: 5"},
        {"damaged FPGA file", &VRXDeviceNXManager::UploadFPGAFirmware, damaged, HwLink::VRX_SUCCESS, {},
         "FPGA firmware upload error: -906"},
        {"refused secondary FPGA", &VRXDeviceNXManager::UploadSecondaryFPGAFirmware, Sealed(8), HwLink::VRX_NOT_IN_MODE,
         {"UploadSecondaryFPGAFirmware"}, "FPGA2 firmware upload error -913: busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("image.bin");
        QFile file(path);
        // The cases reuse one path, and the empty file depends on truncation: without it the image
        // of the previous case would still be there.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        // Closing flushes the data to disk before the page opens the file by its name.
        file.close();
        FakeDeviceSide::Reset();
        Answer(c.code, "busy");
        page->GetLogDisplay()->clear();
        timing.during = [this](int) { Status(false); };
        QSignalSpy ended(page.get(), &Tracebench::VRXHardwareManager::FirmwareUpdateEnded);
        const bool ok = (page.get()->*c.upload)(QFile::encodeName(path).constData());
        QCoreApplication::processEvents();
        // Success is derived from the expected log line, since the texts of the failing cases do
        // not contain "complete".
        EXPECT_EQ(ok, c.lastLog.contains("complete"));
        EXPECT_EQ(Uploads(), c.uploads);
        // A single image ends the dialog once whether it succeeds, fails its check or is refused,
        // unlike an archive that fails before its uploads.
        EXPECT_EQ(ended.count(), 1);
        EXPECT_EQ(LogLines(page.get()).last(), c.lastLog.simplified());
    }
}

// The first question is a warning, asked before a file is chosen; the second names the images and
// follows once the archive has been read. A case's number of questions thus tells how far it got.
TEST_F(NXFirmware, TheUserConfirmsEveryUploadWithItsImagesNamed)
{
    const QString archive = Path("all.zip");
    WriteZip(archive, {{"zImage_flash.bin", Sealed(100)}, {"RTP_flash.bin", Sealed(10)}, {"FPGA_flash.bin", Sealed(7)}});
    const QString corrupt = Path("corrupt.zip");
    QFile junk(corrupt);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Starts with the signature of a zip entry, but no archive follows, so opening it has to fail
    // on the contents.
    junk.write("PK\x03\x04 not really a zip");
    junk.close();

    QStringList asked;
    QList<bool> answers;
    QString chosen;
    VRXDeviceNXManager::Dialogs dialogs;
    dialogs.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return chosen; };
    // Joins both texts so that a test can search them together. When the prepared answers run out
    // it says No, and an unexpected question then shows up in the count.
    dialogs.ask = [&](QWidget*, VRXDeviceNXManager::Question, const QString& text, const QString& informative,
                      const QString&) {
        asked << text + "|" + informative;
        return answers.isEmpty() ? false : answers.takeFirst();
    };
    // The functions refer to local variables of this test, so the previous ones are put back at
    // its end.
    const VRXDeviceNXManager::Dialogs previous = VRXDeviceNXManager::SetDialogs(dialogs);

    const struct {
        const char* name;
        QString file;
        QList<bool> answers;
        int questions;
        bool queued;
    } cases[] = {
        {"No to the warning", archive, {false}, 1, false},
        {"cancelled file dialog", "", {true}, 1, false},
        {"a corrupt archive is refused before it is confirmed", corrupt, {true}, 1, false},
        {"No to the images", archive, {true, false}, 2, false},
        {"Yes to both", archive, {true, true}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        boxes.clear();
        answers = c.answers;
        chosen = c.file;
        page->UploadMasterFirmwareFile();
        EXPECT_EQ(asked.size(), c.questions);
        // A confirmed upload is queued and not run at once, so the queue shows whether the user's
        // answers led to one.
        EXPECT_EQ(page->QueueEmpty(), !c.queued);
        if (c.questions == 2) {
            // Device, file, and each image's length and data CRC.
            EXPECT_TRUE(asked.last().contains(page->DeviceName()));
            EXPECT_TRUE(asked.last().contains("all.zip"));
            // The lengths are those of the whole images: 32 + 100 = 132 for OS, and 32 + 7 = 39
            // for the FPGA.
            EXPECT_TRUE(asked.last().contains("OS: 132 bytes, data CRC"));
            EXPECT_TRUE(asked.last().contains("FPGA: 39 bytes"));
        }
        if (c.file == corrupt)
            EXPECT_EQ(boxes, QStringList({"Error opening OS firmware file."}));
        // What was queued goes, unsent.
        page->setCommsState(Tracebench::Stopped);
        page->ProcessMessageQueue();
    }
    // Covers all cases together: confirming an upload must not send it by itself.
    EXPECT_TRUE(Uploads().empty());
    VRXDeviceNXManager::SetDialogs(previous);
}

// The writing bit stays set, so without the stop the OS wait would go on to its 48th pause. Ending
// after 1 pause shows that the stop is noticed at once, and the single upload shows that the
// remaining two images were not started.
TEST_F(NXFirmware, APageToldToStopEndsItsWaitAndStartsNoFurtherImage)
{
    const QString archive = Path("firmware.zip");
    WriteZip(archive, {{"zImage_flash.bin", Sealed(5)}, {"RTP_flash.bin", Sealed(5)}, {"FPGA_flash.bin", Sealed(5)}});
    // The device is still writing when the page is told to stop.
    timing.during = [this](int) { Status(true); };
    timing.stopAt = 1;
    EXPECT_FALSE(page->UploadMasterFirmware(QFile::encodeName(archive).constData()));
    QCoreApplication::processEvents();
    EXPECT_EQ(Uploads(), std::vector<std::string>({"UploadOSFirmware"}));
    EXPECT_EQ(timing.pauses, 1);
    EXPECT_TRUE(LogLines(page.get()).contains("OS firmware upload error."));
    // A stopped update must also release the page, or it would stay marked as busy.
    EXPECT_FALSE(page->IsBusy());
}
