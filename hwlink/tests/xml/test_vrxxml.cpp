/*
 * Tests the XML helpers: parsing a configuration file with error reporting, finding nodes by name,
 * removing comments, and reading boolean and numeric attributes. Parse failures come back as an
 * empty node plus a filled result and a line on stderr, whereas failed value reads throw
 * std::runtime_error. File tests write their input to the temporary directory and remove it
 * afterwards; the others parse strings directly.
 */
#include "xml/VRXXML.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace HwLink;

namespace {

// The process id in the path keeps parallel runs apart, but within one process the caller must
// pick a distinct name or the earlier file is overwritten.
std::string writeTemp(const char* name, const std::string& text)
{
    std::string path =
        ::testing::TempDir() + "vrxxml_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The library returns a heap string that the caller has to free, so it is copied first. A null
// result becomes an empty string.
std::string render(const XMLNode& node)
{
    char* text = node.createXMLString(0);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

} // namespace

TEST(VRXXMLParseFile, SystemRootIsReturned)
{
    const std::string path = writeTemp("ok.xml", "<system><hosts/></system>");
    // Starting from VRX_TIMEOUT proves that success is actually written to the result and not just
    // left over from its initial state.
    VRX_Return result(VRX_TIMEOUT);
    XMLNode root = VRXXML::parseFile(path.c_str(), &result);
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_STREQ(root.getName(), "system");
    EXPECT_FALSE(root.getChildNode("hosts").isEmpty());
    // The result pointer is optional; a null one must not stop the parse.
    EXPECT_FALSE(VRXXML::parseFile(path.c_str(), nullptr).isEmpty());
    std::remove(path.c_str());
}

TEST(VRXXMLParseFile, FailuresGiveCode5WithPosition)
{
    struct Case {
        const char* name;
        std::string text;  // empty: no file at all
        const char* message;
        const char* errorLine;
    };
    // Positions count from 1. The truncated text ends at column 16 of its third line: four spaces
    // plus the twelve characters of the unfinished tag. A mismatch points at the first letter of
    // the closing name, hence column 3 after "</". A missing file has no position and reports 0
    // and 0. The empty case holds one space because an empty text means that no file is written.
    const Case cases[] = {
        {"truncated.xml", "<system>\n  <hosts>\n    <host ip=\"1\"", "Malformed start tag",
         "Error parsing XML: Malformed start tag at line 3, column 16\n"},
        {"mismatch.xml", "<system>\n</hosts>\n", "Start and end tags do not match",
         "Error parsing XML: Start and end tags do not match at line 2, column 3\n"},
        {"otherroot.xml", "<tlxcompatibility/>", "First tag not found",
         "Error parsing XML: First tag not found at line 1, column 2\n"},
        {"empty.xml", " ", "No element found", "Error parsing XML: No element found at line 1, column 2\n"},
        {"missing.xml", "", "File not found", "Error parsing XML: File not found at line 0, column 0\n"},
    };
    for (const auto& c : cases) {
        // This default path is never written, so the missing-file case keeps it while the other
        // cases replace it.
        std::string path = ::testing::TempDir() + "vrxxml_absent_" + c.name;
        if (!c.text.empty())
            path = writeTemp(c.name, c.text);
        VRX_Return result;
        ::testing::internal::CaptureStderr();
        XMLNode root = VRXXML::parseFile(path.c_str(), &result);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(root.isEmpty()) << c.name;
        EXPECT_EQ(result.error, VRX_FILE_ERROR) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(err, c.errorLine) << c.name;
        std::remove(path.c_str());
    }
}

TEST(VRXXMLSearch, DepthFirstInDocumentOrder)
{
    // The order is visible in c: c1 lies two levels down inside the first a, while c2 is a direct
    // child of the root. A breadth-first search would return c2.
    const std::string path = writeTemp(
        "search.xml",
        "<system id=\"root\"><a id=\"a1\"><b id=\"b1\"><c id=\"c1\"/></b></a>"
        "<c id=\"c2\"/><a id=\"a2\"/><!-- <d/> --></system>");
    struct Case {
        const char* name;
        const char* id;  // null: not found
    };
    // The element d exists only inside a comment and must not be found; "A" shows that names are
    // case sensitive.
    const Case cases[] = {
        {"system", "root"}, {"a", "a1"}, {"c", "c1"}, {"b", "b1"}, {"d", nullptr}, {"A", nullptr},
    };
    for (const auto& c : cases) {
        XMLNode out;
        EXPECT_EQ(VRXXML::GetNode(path.c_str(), c.name, &out), c.id != nullptr) << c.name;
        if (c.id) {
            EXPECT_STREQ(out.getAttribute("id"), c.id) << c.name;
        }
    }

    // The search from a node starts with the node itself and stays below it.
    XMLNode root = XMLNode::parseFile(path.c_str(), "system");
    XMLNode second = root.getChildNode("a", 1);
    XMLNode out;
    EXPECT_TRUE(VRXXML::ProcessChildNodes(second, "a", &out));
    EXPECT_STREQ(out.getAttribute("id"), "a2");
    // The document has two c elements, but neither is below a2, so the search must not move on to
    // siblings or back to the parent.
    EXPECT_FALSE(VRXXML::ProcessChildNodes(second, "c", &out));
    EXPECT_TRUE(VRXXML::ProcessChildNodes(root.getChildNode("a"), "c", &out));
    EXPECT_STREQ(out.getAttribute("id"), "c1");
    EXPECT_FALSE(VRXXML::ProcessChildNodes(XMLNode(), "a", &out));

    EXPECT_FALSE(VRXXML::GetNode((::testing::TempDir() + "vrxxml_none.xml").c_str(), "a", &out));
    const std::string bad = writeTemp("bad.xml", "<system><a>");
    // The name asked for is the first tag of the text, yet the unclosed elements make the whole
    // parse fail, so nothing is found.
    EXPECT_FALSE(VRXXML::GetNode(bad.c_str(), "system", &out));
    std::remove(bad.c_str());
    std::remove(path.c_str());
}

TEST(VRXXMLSearch, DeepDocumentDoesNotExhaustTheStack)
{
    // Deep enough that a search calling itself once per level would be likely to overflow an
    // ordinary stack. Parsing and releasing the tree have to cope with the same depth.
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    text += "<target/>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    XMLNode top = XMLNode::parseString(text.c_str());
    XMLNode out;
    EXPECT_TRUE(VRXXML::ProcessChildNodes(top, "target", &out));
    EXPECT_STREQ(out.getName(), "target");
    // A name that does not occur forces the search through the whole chain and back out, not just
    // down to a hit.
    EXPECT_FALSE(VRXXML::ProcessChildNodes(top, "absent", &out));
}

// The numbers in the comments give their depth: 0, 1 and 2 are removed and 3, inside c, stays. The
// processing instruction is absent from the expected text as well.
TEST(VRXXMLComments, RemovedDownToGrandchildrenOnly)
{
    XMLNode root = XMLNode::parseString(
        "<system><!--0--><a><!--1--><b><!--2--><c><!--3--></c></b></a><?pi?></system>", "system");
    XMLNode same = VRXXML::removeComments(root);
    EXPECT_EQ(render(same), "<system><a><b><c><!--3--></c></b></a></system>");
    // The node passed in shows the same change, so the removal works on the shared tree and not on
    // a copy.
    EXPECT_EQ(render(root), render(same));
    EXPECT_TRUE(VRXXML::removeComments(XMLNode()).isEmpty());
}

TEST(VRXXMLValues, BooleanAttributeTexts)
{
    struct Case {
        const char* text;
        bool value;
    };
    // Only three exact spellings count as true. Mixed case, surrounding spaces, empty text and
    // null all give false without an error.
    const Case cases[] = {{"TRUE", true}, {"true", true}, {"1", true},   {"True", false},
                          {"yes", false}, {"0", false},   {" 1", false}, {"true ", false},
                          {"", false},    {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(VRXXML::GetBooleanXMLAttribute(c.text), c.value) << (c.text ? c.text : "null");
}

class VRXXMLValue : public ::testing::Test {
protected:
    // One grandchild for each shape of value: fraction, negative, not a number, attribute missing,
    // trailing letters, too large for an int, and leading space.
    XMLNode board = XMLNode::parseString(
        "<board><calibration>"
        "<gain value=\"2.5\"/><offset value=\"-17\"/><bad value=\"abc\"/><novalue/>"
        "<trailing value=\"12abc\"/><huge value=\"99999999999\"/><spaced value=\" 7\"/>"
        "</calibration></board>",
        "board");
};

TEST_F(VRXXMLValue, ExistsNeedsChildAndGrandchild)
{
    // A missing level at either step, or an empty starting node, gives false here and does not
    // throw as GetXMLValue does.
    EXPECT_TRUE(VRXXML::XMLValueExists(board, "calibration", "gain"));
    EXPECT_FALSE(VRXXML::XMLValueExists(board, "calibration", "none"));
    EXPECT_FALSE(VRXXML::XMLValueExists(board, "none", "gain"));
    EXPECT_FALSE(VRXXML::XMLValueExists(XMLNode(), "calibration", "gain"));
}

TEST_F(VRXXMLValue, ReadsIntegersAndFloats)
{
    struct Case {
        const char* name;
        int expected;
    };
    // Integer reading takes the leading number and stops at the first character that does not fit:
    // "12abc" gives 12 and "2.5" gives 2. A value beyond the int range, 99999999999, is clamped to
    // 2147483647.
    const Case ints[] = {{"offset", -17}, {"trailing", 12}, {"spaced", 7}, {"huge", 2147483647},
                         {"gain", 2}};
    for (const auto& c : ints) {
        int value = 0;
        VRXXML::GetXMLValue(board, "calibration", c.name, &value);
        EXPECT_EQ(value, c.expected) << c.name;
    }
    float f = 0;
    int untouched = 5;
    // When a float pointer is passed it alone receives the value, and the int keeps its 5. That is
    // why the next call may pass null for the int.
    VRXXML::GetXMLValue(board, "calibration", "gain", &untouched, &f);
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_EQ(untouched, 5);
    VRXXML::GetXMLValue(board, "calibration", "offset", nullptr, &f);
    EXPECT_FLOAT_EQ(f, -17.0f);
}

// The GUI runs in the user's locale; a decimal comma there must not cut
// "2.5" to 2.
TEST_F(VRXXMLValue, FloatsIgnoreTheProcessLocale)
{
    TestSupport::CommaLocale locale;
    const char* comma = locale.name();
    // Without such a locale the test could pass without proving anything, so it is skipped
    // instead.
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    float f = 0;
    VRXXML::GetXMLValue(board, "calibration", "gain", nullptr, &f);
    // The locale is put back before the check, so the rest of the run, including failure output,
    // uses the usual decimal point.
    locale.restore();
    EXPECT_FLOAT_EQ(f, 2.5f) << comma;
}

TEST_F(VRXXMLValue, FailuresRaiseTheirTexts)
{
    struct Case {
        const char* child;
        const char* grandchild;
        bool asFloat;
        const char* text;
    };
    // The cases go one step deeper each time: child missing, grandchild missing, attribute
    // missing, text not numeric. The message names the levels reached so far, and the last failure
    // reads the same for int and float.
    const Case cases[] = {
        {"nothere", "gain", false,
         "XML error : Could not locate 'nothere' node of 'board' node"},
        {"calibration", "nothere", true,
         "XML error : Could not locate 'nothere' node in 'calibration' node of 'board' node"},
        {"calibration", "novalue", false,
         "XML error : Could not locate 'value' attribute in 'novalue' node in 'calibration' node "
         "of 'board' node"},
        {"calibration", "bad", false,
         "XML error : Could not process 'value' attribute in 'bad' node in 'calibration' node of "
         "'board' node"},
        {"calibration", "bad", true,
         "XML error : Could not process 'value' attribute in 'bad' node in 'calibration' node of "
         "'board' node"},
    };
    for (const auto& c : cases) {
        // Recognisable starting values, so the checks after the catch can show that a failed read
        // writes to neither output.
        int i = 42;
        float f = 4.5f;
        try {
            VRXXML::GetXMLValue(board, c.child, c.grandchild, &i, c.asFloat ? &f : nullptr);
            // Reached only if the call returned normally; without it a missing exception would go
            // unnoticed, since the text check sits in the handler.
            ADD_FAILURE() << "no exception for " << c.grandchild;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(i, 42);
        EXPECT_EQ(f, 4.5f);
    }
}
