// Firmware uploads to a played device: the checks in their order with
// codes, texts and prints, the events of erase, write and verify, the
// partition files (private folder, no links followed), a second upload
// during an update, a device on a loop, and stopping mid-update.
#include "SimTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "loops/VRXLoop9Bit.h"
#include "nx/R58/R58.h"
#include "sim/VRXDeviceNX_Server.h"
#include "sim/VRXSimSettings.h"

using namespace HwLink;
using namespace SimTest;

namespace {

// Reads the file as raw bytes in one go. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The full course of a good update: one event for the header, eleven for the erase from 0 to 100
// in steps of 10, and five for the rest, 17 in all. The list does not depend on the size of the
// image.
std::vector<std::string> updateEvents()
{
    std::vector<std::string> events = {"Firmware header verified."};
    for (int percent = 0; percent <= 100; percent += 10)
        events.push_back("Erasing ... -- " + std::to_string(percent) + " % complete.");
    events.insert(events.end(), {"Flash partition erased successfully.", "Starting flash write.",
                                 "Flash write completed successfully.", "Flash partition locked successfully.",
                                 "Verification completed successfully."});
    return events;
}

// Gives each test a temporary folder of its own for the partition files and a short erase. Both
// settings are global to the process, so they have to be put back afterwards.
class Firmware : public PlayedSystem {
protected:
    void SetUp() override
    {
        PlayedSystem::SetUp();
        // A skip in the base class leaves only the base's SetUp(), so this one must check for it
        // and stop as well.
        if (IsSkipped())
            return;
        // A writable array, because mkdtemp() replaces the X characters in place.
        char pattern[] = "/tmp/sim-firmware-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
        // Only the name is set here. The folder itself is left for the update, or for a test, to
        // create.
        VRXSimSettings::SetPartitionFolder(folder + "/partitions");
        VRXSimSettings::SetEraseStep(std::chrono::milliseconds(1));
    }
    void TearDown() override
    {
        // The base goes first, while the folder and the settings are still in place for whatever
        // it has left to stop.
        PlayedSystem::TearDown();
        VRXSimSettings::SetPartitionFolder("");
        VRXSimSettings::SetEraseStep(VRXSimSettings::DEFAULT_ERASE_STEP);
        // Still empty when SetUp() was skipped or failed to make the folder, and then nothing is
        // removed.
        if (!folder.empty())
            std::system(("rm -rf " + folder).c_str());
    }

    VRXDeviceNX* Device(const char* serial)
    {
        VRXDeviceNX* device = Play(R47_DEVICE, serial);
        device->setApplicationSubscriber(&recorder);
        return device;
    }

    std::string partition(const char* name) const { return folder + "/partitions/" + name; }

    std::string folder;
};

// Takes a copy and changes one byte without renewing the checksum. XOR with a non-zero value
// always alters the byte. The offset must lie within the 32-byte header to spoil the header's
// checksum.
std::vector<char> withHeaderByte(std::vector<char> image, size_t offset)
{
    image[offset] ^= 0x5A;
    return image;
}

} // namespace

// Each faulty image passes the checks before the one it is meant to fail: size, header checksum,
// length, then data checksum. The good images come last and run through to the file.
TEST_F(Firmware, ImagesAreCheckedInOrder)
{
    VRXDeviceNX* device = Device("0000000501");
    // Image(16) is a 32-byte header and 16 bytes of data. One byte more makes 49, and 49 - 32 = 17
    // is the length named in the printed line.
    std::vector<char> extra = Image(16);
    extra.push_back(0);
    std::vector<char> badData = Image(16);
    // Byte 40 is the data byte at offset 40 - 32 = 8. Header and length stay right, so only the
    // data checksum can object.
    badData[40] ^= 1;
    const struct {
        const char* name;
        std::vector<char> image;
        bool started;
        int32_t code;
        const char* text;
        // An empty string is found in any text, so rows with "" here accept whatever was printed.
        const char* printed;
    } cases[] = {
        {"31 bytes", std::vector<char>(31, 0), false, VRX_LENGTH_ERROR, "Empty firmware update received.", ""},
        {"bad header CRC", withHeaderByte(Image(16), 4), false, VRX_IMAGE_CHECKSUM,
         "Invalid firmware update header checksum.", "FW Update: calculated header crc: "},
        {"one byte extra", extra, false, VRX_LENGTH_ERROR, "Invalid firmware update length.",
         "Got 17 bytes, headers says: 16"},
        {"bad data CRC", badData, false, VRX_IMAGE_CHECKSUM, "Invalid firmware update data checksum.",
         "FW Update: calculated data crc: "},
        {"empty image", Image(0), true, VRX_SUCCESS, "", ""},
        {"three fragments", Image(9000), true, VRX_SUCCESS, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        std::vector<char> image = c.image;
        VRX_Return result;
        testing::internal::CaptureStdout();
        // True means that the update was accepted, not that it is finished. Erase, write and
        // verify go on after the call returns.
        const bool started = device->UploadFPGAFirmware(FirmwareUpdate{uint32_t(image.size()), image.data()}, &result);
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.message, c.text);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        if (!c.started) {
            EXPECT_EQ(recorder.events(), std::vector<std::string>{c.text}) << "logged as the device's error";
            EXPECT_FALSE(device->firmwareUpdateRunning());
            continue;
        }
        // The next row may upload only after this, or it would be refused as busy. The comparison
        // of events below also needs the last event to be logged before the running flag drops.
        ASSERT_TRUE(WaitFor([&] { return !device->firmwareUpdateRunning(); }));
        EXPECT_EQ(recorder.events(), updateEvents());
        // The header is stripped: the file holds the image from byte 32 on.
        EXPECT_EQ(readFile(partition("mtd4")), std::string(image.begin() + 32, image.end()));
    }
}

// Sends an image through each of the four uploads in turn to one device and checks which file it
// lands in and who may read it.
TEST_F(Firmware, EachUploadWritesItsPartitionPrivately)
{
    VRXDeviceNX* device = Device("0000000502");
    const struct {
        const char* name;
        // A pointer to member, so that one loop can drive all four uploads, which share this
        // signature.
        bool (VRXDeviceNX::*upload)(const FirmwareUpdate&, VRX_Return*);
        const char* file;
    } cases[] = {
        {"FPGA", &VRXDeviceNX::UploadFPGAFirmware, "mtd4"},
        {"OS", &VRXDeviceNX::UploadOSFirmware, "mtd6"},
        {"secondary FPGA", &VRXDeviceNX::UploadSecondaryFPGAFirmware, "mtd8"},
        {"real-time application", &VRXDeviceNX::UploadRealtimeApplication, "mtd10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> image = Image(100);
        VRX_Return result;
        ASSERT_TRUE((device->*c.upload)(FirmwareUpdate{uint32_t(image.size()), image.data()}, &result));
        ASSERT_TRUE(WaitFor([&] { return !device->firmwareUpdateRunning(); }));
        EXPECT_EQ(readFile(partition(c.file)), std::string(image.begin() + 32, image.end()));
        struct stat info {};
        ASSERT_EQ(::stat(partition(c.file).c_str(), &info), 0);
        // The mask drops the file type and keeps the permission bits: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // SetUp() only named this folder, so the mode seen here is the one the update gave it.
        ASSERT_EQ(::stat((folder + "/partitions").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

// Plants a link where the partition file belongs and checks that the update ends with an error
// event and leaves the link's target as it was.
TEST_F(Firmware, ALinkAtAPartitionIsNotFollowed)
{
    VRXDeviceNX* device = Device("0000000503");
    // Made by hand so that the link can be there before the upload. It has to be private, since a
    // folder open to others is refused as a whole.
    ASSERT_EQ(::mkdir((folder + "/partitions").c_str(), 0700), 0);
    const std::string victim = folder + "/victim";
    { std::ofstream(victim) << "keep me"; }
    ASSERT_EQ(::symlink(victim.c_str(), partition("mtd4").c_str()), 0);

    std::vector<char> image = Image(64);
    VRX_Return result;
    // The upload is still accepted, because the partition is opened only later. The failure shows
    // up as the last event and not in the result.
    ASSERT_TRUE(device->UploadFPGAFirmware(FirmwareUpdate{uint32_t(image.size()), image.data()}, &result));
    ASSERT_TRUE(WaitFor([&] { return !device->firmwareUpdateRunning(); }));
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_EQ(recorder.events().back(), "Unable to open flash partition for writing.");
}

// A folder that does not exist yet is made and a private one is taken as it is. One that others
// can read is refused, and so is a link.
TEST_F(Firmware, OnlyAPrivateFolderTakesPartitions)
{
    const std::string linked = folder + "/linked";
    const std::string open = folder + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/private").c_str(), 0700), 0);
    // The link leads to a folder that is itself acceptable, so the refusal can only be about the
    // link.
    ASSERT_EQ(::symlink((folder + "/private").c_str(), linked.c_str()), 0);
    const struct {
        std::string folder;
        bool usable;
    } cases[] = {{folder + "/made", true}, {folder + "/private", true}, {open, false}, {linked, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        VRXSimSettings::SetPartitionFolder(c.folder);
        std::string why;
        // A refused folder gives an empty path and fills in the reason. A usable one gives its own
        // path and leaves the reason empty.
        EXPECT_EQ(VRXSimSettings::PreparedPartitionFolder(&why), c.usable ? c.folder : "");
        EXPECT_EQ(why.empty(), c.usable) << why;
    }
    // None set: a folder of this process, never the device's own paths.
    VRXSimSettings::SetPartitionFolder("");
    const std::string own = VRXSimSettings::PreparedPartitionFolder();
    EXPECT_FALSE(own.empty());
    EXPECT_NE(VRXDeviceNX_Server::PartitionPath(VRXDeviceNX_Server::FIRMWARE_FPGA), "/tmp/mtd4");
    struct stat info {};
    // lstat() looks at the entry itself, so a link in its place would not pass for a private
    // folder.
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ::rmdir(own.c_str());
}

// Keeps a first update busy in its erase while a second one is tried, then lets the first run to
// its end.
TEST_F(Firmware, ASecondUploadDuringAnUpdateIsRefused)
{
    // Replaces the 1 ms of SetUp(). With some ten steps the erase takes about 400 ms, which leaves
    // time for the checks in between.
    VRXSimSettings::SetEraseStep(std::chrono::milliseconds(40));
    VRXDeviceNX* device = Device("0000000504");
    std::vector<char> image = Image(10);
    VRX_Return result;
    ASSERT_TRUE(device->UploadOSFirmware(FirmwareUpdate{uint32_t(image.size()), image.data()}, &result));
    EXPECT_TRUE(device->firmwareUpdateRunning());
    EXPECT_TRUE(device->status() & 0x100) << "reported in the status word";
    // The image is good and meant for another partition, so the limit is one update per device and
    // not one per partition.
    EXPECT_FALSE(device->UploadFPGAFirmware(FirmwareUpdate{uint32_t(image.size()), image.data()}, &result));
    EXPECT_EQ(result.error, VRX_BUSY);
    EXPECT_EQ(result.message, "Firmware update already in progress.");
    ASSERT_TRUE(WaitFor([&] { return !device->firmwareUpdateRunning(); }));
    // Back to 0 once the update has ended, so that no kind stays marked as under way.
    EXPECT_EQ(static_cast<VRXDeviceNX_Server*>(device->implementation())->firmwareKind(), 0);
}

// Builds the same tree of parent, loop and child as the board command test. The image is a good
// one, so the refusal comes from the child's place on the loop alone.
TEST_F(Firmware, ADeviceOnALoopTakesNoImage)
{
    VRXDeviceNX* parent = Play(R58_DEVICE, "0000000505", false);
    auto* loop = new VRXLoop9Bit("loop_1", 1, parent);
    ASSERT_TRUE(parent->AddSubDevice(loop, 0));
    VRXDeviceNX* child = R58::CreateOnLoop("127.0.0.1", "child", loop, system.get());
    ASSERT_TRUE(loop->PlaceInSlot(child, 2));
    child->setSerialNumber("0000000506");
    child->setThisDevice(true);
    ASSERT_TRUE(parent->StartUp());
    std::vector<char> image = Image(10);
    VRX_Return result;
    EXPECT_FALSE(child->UploadFPGAFirmware(FirmwareUpdate{uint32_t(image.size()), image.data()}, &result));
    EXPECT_EQ(result.error, VRX_NOT_IN_MODE);
    EXPECT_EQ(result.message, "Command not yet supported for subdevice. Use the ethernet connection.");
    EXPECT_FALSE(child->firmwareUpdateRunning());
}

// Stops a device in the middle of its erase, once by Shutdown() and once by deleting it, and
// measures how long that takes.
TEST_F(Firmware, StoppingMidUpdateEndsTheUpdate)
{
    // Around ten steps of 500 ms make an erase of about 5 s, clearly longer than the 2 s allowed
    // below. A stop that waited for the erase to finish would therefore fail.
    VRXSimSettings::SetEraseStep(std::chrono::milliseconds(500));
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "shut down");
        // The device of the first round is only shut down and still exists in the second, so each
        // round needs its own serial.
        VRXDeviceNX* device = Play(R47_DEVICE, destroy ? "0000000507" : "0000000508");
        std::vector<char> image = Image(5000);
        VRX_Return result;
        ASSERT_TRUE(device->UploadFPGAFirmware(FirmwareUpdate{uint32_t(image.size()), image.data()}, &result));
        // Gives the update time to get into its first erase step, so that the stop meets a wait in
        // progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto before = std::chrono::steady_clock::now();
        if (destroy) {
            // Taken off the fixture's list before the delete, so that the list does not keep a
            // pointer to a device that is gone.
            devices.erase(std::find(devices.begin(), devices.end(), device));
            // No Shutdown() comes first: the destructor has to end the running update by itself.
            delete device;
        } else {
            device->Shutdown();
            EXPECT_FALSE(device->firmwareUpdateRunning());
        }
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "the erase is not waited out";
    }
}
