/*
 * Runs the static file helpers of VRXFileSystem against small folders built for each test. The
 * failure values differ from call to call: the size query gives -1, reading into a buffer gives 0
 * and listing a folder gives the errno value, while deleting from a missing folder gives 0, the
 * same as a deletion that worked. Guard bytes and files placed outside the folder show whether
 * anything beyond the target is touched.
 */
#include "files/VRXFileSystem.h"
#include "FileTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace HwLink;
using FileTest::ScratchDir;

namespace {

bool Exists(const std::string& path)
{
    // lstat looks at a symbolic link itself, so a link counts as existing even when its target is
    // gone.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// GetFileList hands over names that the caller must free with delete[]. They are freed here and
// the vector is cleared so that it can be passed in again. Sorting is needed because directory
// order is not fixed.
std::vector<std::string> TakeList(std::vector<char*>& names)
{
    std::vector<std::string> out;
    for (char* n : names) {
        out.emplace_back(n);
        delete[] n;
    }
    names.clear();
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FileSystem, BinaryFileSize)
{
    ScratchDir dir;
    FileTest::WriteFile(dir.file("a.bin"), std::vector<uint8_t>(1234, 7));
    FileTest::WriteFile(dir.file("empty.bin"), std::string());
    EXPECT_EQ(VRXFileSystem::GetBinaryFileSize(dir.file("a.bin").c_str()), 1234);
    EXPECT_EQ(VRXFileSystem::GetBinaryFileSize(dir.file("empty.bin").c_str()), 0);
    EXPECT_EQ(VRXFileSystem::GetBinaryFileSize(dir.file("missing").c_str()), -1);
    EXPECT_EQ(VRXFileSystem::GetBinaryFileSize(dir.path().c_str()), -1);
}

TEST(FileSystem, ReadWholeFileOnlyWhenItFits)
{
    ScratchDir dir;
    std::vector<uint8_t> bytes = FileTest::RandomBytes(100, 5);
    FileTest::WriteFile(dir.file("f.bin"), bytes);
    struct Case { long length; long expected; };
    // A longer buffer still returns the file's 100 bytes; 99 is one short and gives 0 rather than
    // a partial count.
    for (const Case& c : {Case{100, 100}, Case{200, 100}, Case{99, 0}, Case{0, 0}}) {
        // Eight extra bytes of 0xEE lie behind the length passed in, so a write just past it shows
        // up as a changed byte.
        std::vector<uint8_t> buffer(size_t(c.length) + 8, 0xEE);
        EXPECT_EQ(VRXFileSystem::ReadBinaryFileIntoBuffer(dir.file("f.bin").c_str(), buffer.data(), c.length), c.expected)
            << c.length;
        for (size_t i = size_t(c.length); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " written beyond a buffer of " << c.length;
        if (c.expected == 100)
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
    }
    uint8_t one;
    EXPECT_EQ(VRXFileSystem::ReadBinaryFileIntoBuffer(dir.file("missing").c_str(), &one, 1), 0);
}

TEST(FileSystem, FileListHasEveryEntryAndCutsLongNames)
{
    ScratchDir dir;
    FileTest::WriteFile(dir.file("one"), "1");
    ::mkdir(dir.file("sub").c_str(), 0700);
    const std::string longName(255, 'n');  // the longest name the file system allows
    FileTest::WriteFile(dir.file(longName), "x");
    std::vector<char*> names;
    ASSERT_EQ(VRXFileSystem::GetFileList(dir.path().c_str(), names), 0);
    std::vector<std::string> expected = {".", "..", longName, "one", "sub"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TakeList(names), expected);

    EXPECT_EQ(VRXFileSystem::GetFileList(dir.file("missing").c_str(), names), ENOENT);
    EXPECT_TRUE(names.empty());
}

// The folder may come with or without a closing separator; only regular
// files directly inside it go, and nothing outside it is touched.
TEST(FileSystem, DeleteAllFilesExceptStaysInsideTheFolder)
{
    for (const char* suffix : {"", "/"}) {
        SCOPED_TRACE(std::string("folder text ends with '") + suffix + "'");
        ScratchDir root;
        const std::string folder = root.file("d");
        ::mkdir(folder.c_str(), 0700);
        FileTest::WriteFile(folder + "/keep.bin", "k");
        FileTest::WriteFile(folder + "/a.bin", "a");
        FileTest::WriteFile(folder + "/b.bin", "b");
        ::mkdir((folder + "/sub").c_str(), 0700);
        FileTest::WriteFile(folder + "/sub/inner.bin", "i");
        // Siblings whose paths start with the folder's own text.
        FileTest::WriteFile(root.file("da.bin"), "outside");
        FileTest::WriteFile(root.file("target.bin"), "outside");
        ASSERT_EQ(::symlink(root.file("target.bin").c_str(), (folder + "/link.bin").c_str()), 0);
        // One link leads to a file outside and one to the parent folder; both must stay, and so
        // must what they point to.
        ASSERT_EQ(::symlink(root.path().c_str(), (folder + "/up").c_str()), 0);

        // Joining "d" and "a.bin" without a separator would name the sibling "da.bin", which is
        // why that file has to survive the call without the closing slash.
        EXPECT_EQ(VRXFileSystem::DeleteAllFilesExcept((folder + suffix).c_str(), "keep.bin"), 0);

        EXPECT_TRUE(Exists(folder + "/keep.bin"));
        EXPECT_FALSE(Exists(folder + "/a.bin"));
        EXPECT_FALSE(Exists(folder + "/b.bin"));
        EXPECT_TRUE(Exists(folder + "/sub/inner.bin"));
        EXPECT_TRUE(Exists(root.file("da.bin")));
        EXPECT_TRUE(Exists(root.file("target.bin")));
        EXPECT_TRUE(Exists(folder + "/link.bin"));
        EXPECT_TRUE(Exists(folder + "/up"));
    }
    EXPECT_EQ(VRXFileSystem::DeleteAllFilesExcept("/nonexistent/folder/of/tests", "x"), 0);
}

} // namespace
