/*
 * Checks how a version filter is loaded from XML and then queried by board type, device version
 * and FPGA version. The table behind the static calls is shared by the whole process, so the
 * fixture destroys it before and after each test. A test writes its XML to a temporary file, loads
 * it, and asks about the pair or about either version alone. The answers are listed, not listed,
 * or no filter, the last meaning that there is nothing to check against.
 */
#include "core/VersionCompatibility.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace HwLink;

namespace {

// Board 247 has two pairs, 1.2 with 3 and 1.3 with 5, so a test can combine halves of different
// pairs. Board 9 shows that entries are kept per board type.
const char* kFilter247 =
    "<system><tlxcompatibility><version>"
    "<devicetype boardType=\"247\">"
    "<compatible><device>1.2</device><fpga>3</fpga></compatible>"
    "<compatible><device>1.3</device><fpga>5</fpga></compatible>"
    "</devicetype>"
    "<devicetype boardType=\"9\"><compatible><device>2.0</device><fpga>7</fpga></compatible>"
    "</devicetype>"
    "</version></tlxcompatibility></system>";

} // namespace

class VersionFilter : public ::testing::Test {
protected:
    void SetUp() override { VersionCompatibility::DestroyVersionTable(); }
    void TearDown() override
    {
        // The table goes first, then the files; files may be removed while a table is loaded,
        // since queries take no path.
        VersionCompatibility::DestroyVersionTable();
        for (const auto& p : paths)
            std::remove(p.c_str());
    }
    std::string write(const std::string& text)
    {
        // The process id keeps parallel runs apart, and the number of files written so far keeps
        // names within one test apart.
        std::string path = ::testing::TempDir() + "versionfilter_" + std::to_string(::getpid()) +
                           "_" + std::to_string(paths.size()) + ".xml";
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before the path is handed to the loader.
        std::ofstream(path, std::ios::binary) << text;
        paths.push_back(path);
        return path;
    }
    // Files written by the current test; its size also numbers the next file, so entries must not
    // be removed before TearDown.
    std::vector<std::string> paths;
};

TEST_F(VersionFilter, NoFilterAnswersNotChecked)
{
    EXPECT_EQ(VersionCompatibility::ValidVersion(247, "1.2", "3"), VRX_VERSION_NO_FILTER);
    EXPECT_EQ(VersionCompatibility::ValidDeviceVersion(247, "1.2"), VRX_VERSION_NO_FILTER);
    EXPECT_EQ(VersionCompatibility::ValidFPGAVersion(247, "3"), VRX_VERSION_NO_FILTER);
}

TEST_F(VersionFilter, ChecksAgainstTheLoadedPairs)
{
    ASSERT_TRUE(VersionCompatibility::LoadVersionFilter(write(kFilter247).c_str()));
    struct Case {
        int32_t key;
        const char* version;
        const char* fpga;
        VRXVersionState pair, device, fpgaOnly;
    };
    // Version 1.2 with FPGA 5 is the telling row: each is listed for board 247, but in different
    // pairs, so only the pair query refuses. "1.20" and "3 " show that texts are compared exactly,
    // not as numbers and not trimmed. Null texts are answered as not listed.
    const Case cases[] = {
        {247, "1.2", "3", VRX_VERSION_LISTED, VRX_VERSION_LISTED, VRX_VERSION_LISTED},
        {247, "1.2", "4", VRX_VERSION_NOT_LISTED, VRX_VERSION_LISTED, VRX_VERSION_NOT_LISTED},
        {247, "1.2", "5", VRX_VERSION_NOT_LISTED, VRX_VERSION_LISTED, VRX_VERSION_LISTED},
        {248, "1.2", "3", VRX_VERSION_NOT_LISTED, VRX_VERSION_NOT_LISTED, VRX_VERSION_NOT_LISTED},
        {247, "1.20", "3 ", VRX_VERSION_NOT_LISTED, VRX_VERSION_NOT_LISTED, VRX_VERSION_NOT_LISTED},
        {9, "2.0", "7", VRX_VERSION_LISTED, VRX_VERSION_LISTED, VRX_VERSION_LISTED},
        {247, nullptr, nullptr, VRX_VERSION_NOT_LISTED, VRX_VERSION_NOT_LISTED,
         VRX_VERSION_NOT_LISTED},
    };
    for (const auto& c : cases) {
        // Null is replaced in the trace because a std::string cannot be built from a null pointer.
        SCOPED_TRACE(std::to_string(c.key) + " " + (c.version ? c.version : "null") + " " +
                     (c.fpga ? c.fpga : "null"));
        EXPECT_EQ(VersionCompatibility::ValidVersion(c.key, c.version, c.fpga), c.pair);
        EXPECT_EQ(VersionCompatibility::ValidDeviceVersion(c.key, c.version), c.device);
        EXPECT_EQ(VersionCompatibility::ValidFPGAVersion(c.key, c.fpga), c.fpgaOnly);
    }
}

TEST_F(VersionFilter, BareCompatibilityRootAndIncompleteEntries)
{
    const std::string longText(60, '9');
    // Here tlxcompatibility is itself the root, without a system element around it, and a comment
    // precedes the version element. Both must be accepted.
    const std::string text =
        "<tlxcompatibility><!-- filter --><version><devicetype boardType=\"5\">"
        "<compatible><device>only-device</device></compatible>"
        "<compatible><fpga>only-fpga</fpga></compatible>"
        "<compatible><device>" + longText + "</device><fpga>1</fpga></compatible>"
        "</devicetype></version></tlxcompatibility>";
    ASSERT_TRUE(VersionCompatibility::LoadVersionFilter(write(text).c_str()));
    // An entry missing either text keeps both empty.
    EXPECT_EQ(VersionCompatibility::ValidDeviceVersion(5, "only-device"), VRX_VERSION_NOT_LISTED);
    EXPECT_EQ(VersionCompatibility::ValidFPGAVersion(5, "only-fpga"), VRX_VERSION_NOT_LISTED);
    // The two incomplete entries are stored as pairs of empty texts, so asking for two empty
    // strings finds a match.
    EXPECT_EQ(VersionCompatibility::ValidVersion(5, "", ""), VRX_VERSION_LISTED);
    // Long texts are cut to 49 characters.
    EXPECT_EQ(VersionCompatibility::ValidVersion(5, longText.substr(0, 49).c_str(), "1"),
              VRX_VERSION_LISTED);
    // Only the stored text is cut, not the one asked about: 60 nines do not equal the 49 that were
    // kept.
    EXPECT_EQ(VersionCompatibility::ValidVersion(5, longText.c_str(), "1"),
              VRX_VERSION_NOT_LISTED);
}

TEST_F(VersionFilter, SecondFilterReplacesTheFirst)
{
    ASSERT_TRUE(VersionCompatibility::LoadVersionFilter(write(kFilter247).c_str()));
    ASSERT_TRUE(VersionCompatibility::LoadVersionFilter(write(
        "<system><tlxcompatibility><version><devicetype boardType=\"248\">"
        "<compatible><device>4.0</device><fpga>1</fpga></compatible>"
        "</devicetype></version></tlxcompatibility></system>").c_str()));
    // Replacement covers the whole table, not just the boards named in the new file: both 247 and
    // 9 are gone.
    EXPECT_EQ(VersionCompatibility::ValidVersion(247, "1.2", "3"), VRX_VERSION_NOT_LISTED);
    EXPECT_EQ(VersionCompatibility::ValidVersion(9, "2.0", "7"), VRX_VERSION_NOT_LISTED);
    EXPECT_EQ(VersionCompatibility::ValidVersion(248, "4.0", "1"), VRX_VERSION_LISTED);

    // An empty "version" still replaces: the filter then lists nothing.
    ASSERT_TRUE(VersionCompatibility::LoadVersionFilter(
        write("<tlxcompatibility><version/></tlxcompatibility>").c_str()));
    // With no entries the answer is the same as when nothing was loaded, not
    // VRX_VERSION_NOT_LISTED, although the load succeeded.
    EXPECT_EQ(VersionCompatibility::ValidVersion(248, "4.0", "1"), VRX_VERSION_NO_FILTER);
}

TEST_F(VersionFilter, UnusableFileKeepsThePreviousTable)
{
    ASSERT_TRUE(VersionCompatibility::LoadVersionFilter(write(kFilter247).c_str()));
    // In order: XML that is cut off, no version element, a version outside tlxcompatibility, a
    // wrong root, an empty file, and a path that does not exist.
    const std::string unusable[] = {
        write("<system><tlxcompatibility><version><devicetype boardType=\"248\">"),
        write("<system><tlxcompatibility/></system>"),
        write("<system><version/></system>"),
        write("<other><tlxcompatibility><version/></tlxcompatibility></other>"),
        write(""),
        ::testing::TempDir() + "versionfilter_does_not_exist.xml",
    };
    ::testing::internal::CaptureStderr();
    for (const auto& path : unusable)
        EXPECT_FALSE(VersionCompatibility::LoadVersionFilter(path.c_str())) << path;
    EXPECT_FALSE(VersionCompatibility::LoadVersionFilter(nullptr));
    ::testing::internal::GetCapturedStderr();
    // A failed load must leave the earlier table working, so the new file has to prove usable
    // before the old entries are dropped.
    EXPECT_EQ(VersionCompatibility::ValidVersion(247, "1.2", "3"), VRX_VERSION_LISTED);

    // Destroying the table returns the queries to the unchecked state, which also shows that the
    // answer above came from the table.
    VersionCompatibility::DestroyVersionTable();
    EXPECT_EQ(VersionCompatibility::ValidVersion(247, "1.2", "3"), VRX_VERSION_NO_FILTER);
}
