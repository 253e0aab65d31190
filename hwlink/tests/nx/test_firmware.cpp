// Firmware images bound for a real device are checked before anything is
// sent; uploads from files read the whole file first.
#include "NXTestSupport.h"

#include <cstdio>
#include <fstream>

#include <unistd.h>

using namespace HwLink;
using namespace NXTest;

namespace {

class Firmware : public ServedDevice {};

// Writes the bytes to a new file and returns its path; the caller removes it. The path is blanked
// if the bytes could not all be written.
std::string TempFile(const std::vector<char>& bytes)
{
    // mkstemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/tb-nx-image-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) {
        // No bytes means no write, which leaves the zero-length file that the empty-file checks
        // need.
        if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            pattern[0] = '\0';
        ::close(fd);
    }
    return pattern;
}

} // namespace

TEST_F(Firmware, DamagedImagesAreRefusedBeforeSending)
{
    // Image(100) is 132 bytes, a 32-byte header and 100 of data. So 31 bytes is one short of a
    // header and counts as empty, byte 4 lies in the header and byte 40 in the data. One byte more
    // gives 133, which disagrees with the length in the header.
    struct Case {
        const char* name;
        std::function<void(std::vector<char>&)> damage;
        VRX_Error code;
        const char* text; // null: the image goes out
    } const cases[] = {
        {"whole", [](std::vector<char>&) {}, VRX_SUCCESS, nullptr},
        {"31 bytes", [](std::vector<char>& i) { i.resize(31); }, VRX_LENGTH_ERROR, "Empty firmware update received."},
        {"empty", [](std::vector<char>& i) { i.clear(); }, VRX_LENGTH_ERROR, "Empty firmware update received."},
        {"one byte more", [](std::vector<char>& i) { i.push_back(0); }, VRX_LENGTH_ERROR,
         "Invalid firmware update length."},
        {"header changed", [](std::vector<char>& i) { i[4] ^= 1; }, VRX_IMAGE_CHECKSUM,
         "Invalid firmware update header checksum."},
        {"data changed", [](std::vector<char>& i) { i[40] ^= 1; }, VRX_IMAGE_CHECKSUM,
         "Invalid firmware update data checksum."},
    };
    // The upload methods are overloaded; this pointer type selects the form that takes an image
    // and a result.
    typedef bool (TestNX::*Upload)(const FirmwareUpdate&, VRX_Return*);
    const Upload uploads[] = {&TestNX::UploadFPGAFirmware, &TestNX::UploadOSFirmware,
                              &TestNX::UploadSecondaryFPGAFirmware, &TestNX::UploadRealtimeApplication};
    for (const Case& c : cases) {
        for (Upload upload : uploads) {
            SCOPED_TRACE(c.name);
            // Built afresh for each upload, since the damage is done in place.
            std::vector<char> image = Image(100);
            c.damage(image);
            FakeDeviceSide::Reset();
            VRX_Return result;
            // An empty vector may still give a non-null data(), so the empty case passes null
            // explicitly.
            const FirmwareUpdate update{uint32_t(image.size()), image.empty() ? nullptr : image.data()};
            const bool wentThrough = (device->*upload)(update, &result);
            if (!c.text) {
                EXPECT_TRUE(wentThrough);
                EXPECT_EQ(result.error, VRX_SUCCESS);
                EXPECT_EQ(FakeDeviceSide::Calls().size(), 1u);
                continue;
            }
            EXPECT_FALSE(wentThrough);
            EXPECT_EQ(result.error, c.code);
            EXPECT_EQ(result.message, c.text);
            EXPECT_TRUE(FakeDeviceSide::Calls().empty()) << "nothing was sent";
        }
    }
}

TEST_F(Firmware, UploadsFromFilesReadTheWholeFile)
{
    const std::string good = TempFile(Image(300));
    const std::string empty = TempFile({});
    EXPECT_EQ(device->UploadOSFirmware(good.c_str()), VRX_SUCCESS);
    ASSERT_EQ(FakeDeviceSide::Calls().size(), 1u);
    // 300 bytes of data and the 32-byte header: the file arrived whole.
    EXPECT_EQ(FakeDeviceSide::Calls()[0].detail, "332 bytes");
    EXPECT_EQ(device->UploadFPGAFirmware(good.c_str()), VRX_SUCCESS);
    EXPECT_EQ(device->UploadRealtimeApplication(good.c_str()), VRX_SUCCESS);

    FakeDeviceSide::Reset();
    EXPECT_EQ(device->UploadOSFirmware(empty.c_str()), VRX_FILE_ERROR);
    EXPECT_EQ(device->UploadOSFirmware("/nonexistent/tb-image.bin"), VRX_FILE_ERROR);
    // Preset to a code that none of these uploads gives, so any write to the result would show.
    VRX_Return untouched(VRX_MORE_DATA);
    EXPECT_EQ(device->UploadSecondaryFPGAFirmware(empty.c_str(), &untouched), VRX_FILE_ERROR);
    EXPECT_EQ(untouched.error, VRX_MORE_DATA) << "an empty file leaves the result as it was";
    EXPECT_EQ(device->UploadSecondaryFPGAFirmware(good.c_str(), nullptr), VRX_SUCCESS);
    // Since the reset three uploads had an empty file and one a missing file, and none of them was
    // sent. The one call is the good image just above, which also shows that a null result is
    // accepted.
    EXPECT_EQ(FakeDeviceSide::Calls().size(), 1u);
    std::remove(good.c_str());
    std::remove(empty.c_str());
}
