/*
 * Exercises VRXFile on scratch files and on /dev/zero. Before Open(), sends and receives return -1
 * and Close() returns false. Once the file is open, reads and writes share one position in it,
 * with or without a buffer. Receive() returns the count it got, which may be less than asked, and
 * -1 when nothing is left.
 */
#include "files/VRXFile.h"
#include "FileTestSupport.h"

#include <cstring>
#include <unistd.h>

using namespace HwLink;
using FileTest::ScratchDir;

namespace {

TEST(VRXFile, NothingOpenUntilOpen)
{
    ScratchDir dir;
    FileTest::WriteFile(dir.file("f"), "abc");
    VRXFile file(dir.file("f").c_str());
    char buf[4];
    EXPECT_EQ(file.Send("x", 1), -1);
    EXPECT_EQ(file.Receive(buf, 4), -1);
    EXPECT_FALSE(file.Close());

    VRXFile missing(dir.file("missing").c_str());
    EXPECT_FALSE(missing.Open());
    // Opening must not create the file.
    EXPECT_NE(::access(dir.file("missing").c_str(), F_OK), 0);
}

// Reading and writing on one handle, unbuffered and buffered.
TEST(VRXFile, WritesThenReadsOnOneHandle)
{
    for (int bufferSize : {0, 4096}) {
        SCOPED_TRACE("buffer size " + std::to_string(bufferSize));
        ScratchDir dir;
        FileTest::WriteFile(dir.file("f"), "0123456789");
        VRXFile file(dir.file("f").c_str());
        file.SetBufferSize(bufferSize);
        file.SetTimeout(3);
        EXPECT_EQ(file.GetBufferSize(), bufferSize);
        EXPECT_EQ(file.GetTimeout(), 3);
        ASSERT_TRUE(file.Open());
        char buf[16] = {};
        EXPECT_EQ(file.Receive(buf, 4), 4);
        EXPECT_EQ(std::string(buf, 4), "0123");
        // After four bytes read, the write must land at offset 4 and the next read start at 6,
        // even though a 4096-byte buffer could already hold all ten bytes.
        EXPECT_EQ(file.Send("AB", 2), 2);
        EXPECT_EQ(file.Receive(buf, 16), 4);
        EXPECT_EQ(std::string(buf, 4), "6789");
        // At the end every attempt yields nothing.
        EXPECT_EQ(file.Receive(buf, 16), -1);
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(FileTest::ReadText(dir.file("f")), "0123AB6789");

        // Reset opens the file again from its start.
        ASSERT_TRUE(file.Reset());
        EXPECT_EQ(file.Receive(buf, 2), 2);
        EXPECT_EQ(std::string(buf, 2), "01");
    }
}

TEST(VRXFile, EndlessDeviceStream)
{
    VRXFile zero("/dev/zero");
    zero.SetTimeout(1);
    ASSERT_TRUE(zero.Open());
    char buf[64];
    // Filled with ones so that the zeros checked below must come from the read.
    std::memset(buf, 1, sizeof buf);
    EXPECT_EQ(zero.Receive(buf, 64), 64);
    EXPECT_EQ(buf[0] | buf[63], 0);
    // This has to return although the device never runs out of input.
    zero.FlushInputBuffer();
}

} // namespace
