/*
 * Checks an XML tree class from text to tree and back: parsing and its error positions, lookup and
 * editing through node handles, and writing to strings and files. Parse problems are read from an
 * XMLResults, while a failed lookup or refused insertion shows as an empty node. Several tests
 * compare the text from render with a full expected string, which fixes order, nesting and
 * attribute layout in one step. The tests share no tree, so they can run in any order.
 */
#include "platform/XMLNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The returned text belongs to the caller and is released with free, not delete. The size starts
// at -1 so that a call that leaves it unset fails the comparison; it must equal the length without
// the terminating zero. An empty node has no text and becomes an empty string.
std::string render(const XMLNode& node, int format = 0)
{
    int size = -1;
    char* text = node.createXMLString(format, &size);
    if (!text)
        return std::string();
    std::string out(text);
    EXPECT_EQ(size, static_cast<int>(out.size()));
    std::free(text);
    return out;
}

// The process id keeps test processes running side by side apart. Within one process the name
// alone tells files apart, so each test needs its own names.
std::string tempPath(const char* name)
{
    return ::testing::TempDir() + "xmlnode_" + std::to_string(::getpid()) + "_" + name;
}

// Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of the
// statement, so the file is complete before a parser opens it.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(XMLNodeParse, ErrorsCarryCodeLineAndColumn)
{
    struct Case {
        const char* text;
        XMLError error;
        int line;
        int column;
    };
    // Lines and columns count from 1, and "\r\n" is one line break. Truncated text is reported at
    // its last character: "<system><a>" has 11, hence column 11. A wrong end tag is reported at
    // its name: in "  </b>" the b is column 5. Text without an element is reported one past its
    // end, so the 21 characters of the lone comment give column 22.
    const Case cases[] = {
        {"<system><a>", XML_ERROR_TAG_MISMATCH, 1, 11},            // truncated
        {"<system>\n  <a>\n  </b>\n</system>", XML_ERROR_TAG_MISMATCH, 3, 5},
        {"<system>\r\n<a b=c/>\r\n</system>", XML_ERROR_BAD_ATTRIBUTE, 2, 6},
        {"<a></a>junk<", XML_ERROR_UNRECOGNISED_TAG, 1, 12},
        {"<a><!-- open </a>", XML_ERROR_BAD_COMMENT, 1, 8},
        {"", XML_ERROR_NO_ELEMENTS, 1, 1},
        {"<!-- nothing else -->", XML_ERROR_NO_ELEMENTS, 1, 22},
    };
    for (const auto& c : cases) {
        XMLResults results;
        // Preset to a code that no case expects, so a parse that leaves the results untouched
        // fails the test.
        results.error = XML_ERROR_INTERNAL;
        XMLNode node = XMLNode::parseString(c.text, nullptr, &results);
        EXPECT_TRUE(node.isEmpty()) << c.text;
        EXPECT_EQ(results.error, c.error) << c.text;
        EXPECT_EQ(results.nLine, c.line) << c.text;
        EXPECT_EQ(results.nColumn, c.column) << c.text;
    }
}

TEST(XMLNodeParse, RootTagSelectsTopLevelElementOnly)
{
    // The inner element has the same name but another value, so reading "1" shows that the outer
    // one was selected.
    const char* text = "<?xml version=\"1.0\"?><!-- c --><system a=\"1\"><system a=\"2\"/></system>";
    XMLResults results;
    XMLNode root = XMLNode::parseString(text, "system", &results);
    EXPECT_EQ(results.error, XML_ERROR_NONE);
    EXPECT_STREQ(root.getAttribute("a"), "1");

    // Without a tag name the result is a nameless node above the top-level elements, so the root
    // element is one lookup further down.
    XMLNode top = XMLNode::parseString(text);
    EXPECT_FALSE(top.isEmpty());
    EXPECT_EQ(top.getName(), nullptr);
    EXPECT_STREQ(top.getChildNode("system").getAttribute("a"), "1");

    // Names compare exactly, and only the top level counts.
    XMLNode::parseString("<System/>", "system", &results);
    EXPECT_EQ(results.error, XML_ERROR_TAG_NOT_FOUND);
    EXPECT_TRUE(XMLNode::parseString("<a><system/></a>", "system", &results).isEmpty());
    EXPECT_EQ(results.error, XML_ERROR_TAG_NOT_FOUND);
    EXPECT_TRUE(XMLNode::parseString(nullptr, nullptr, &results).isEmpty());
    EXPECT_EQ(results.error, XML_ERROR_NO_ELEMENTS);
}

TEST(XMLNodeParse, EveryCodeHasItsOwnText)
{
    std::set<std::string> seen;
    // Walks the numeric range, so a code placed after the upper bound would not be covered. The
    // insert reports false when a text was already seen, which catches two codes sharing one
    // message.
    for (int code = XML_ERROR_NONE; code <= XML_ERROR_WRITE_FAILED; ++code) {
        const char* text = XMLNode::getError(static_cast<XMLError>(code));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(seen.insert(text).second) << code << ": " << text;
    }
    EXPECT_NE(XMLNode::getError(static_cast<XMLError>(999)), nullptr);
}

// DOCTYPE declarations are skipped: nothing is expanded and nothing outside
// the text is read.
TEST(XMLNodeParse, EntityDeclarationsAreNeverApplied)
{
    std::string laughs = "<!DOCTYPE system [<!ENTITY lol \"lol\">";
    // Each entity refers ten times to the one before, and the first to plain lol. Applied in full,
    // lol9 would stand for 10^9 copies of "lol", about 3 GB of text.
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "]><system><a v=\"&lol9;\">&lol9;</a></system>";

    const std::string external =
        "<!DOCTYPE system [<!ENTITY xxe SYSTEM \"file:///etc/hostname\">]>"
        "<system><a v=\"&xxe;\">&xxe;</a></system>";

    struct Case {
        std::string text;
        const char* reference;
    };
    const Case cases[] = {{laughs, "&lol9;"}, {external, "&xxe;"}};
    for (const auto& c : cases) {
        XMLResults results;
        XMLNode root = XMLNode::parseString(c.text.c_str(), "system", &results);
        ASSERT_EQ(results.error, XML_ERROR_NONE) << c.reference;
        XMLNode a = root.getChildNode("a");
        EXPECT_STREQ(a.getText(), c.reference);
        EXPECT_STREQ(a.getAttribute("v"), c.reference);
        // The reference stands once in the attribute and once in the text, so the output stays
        // short even with escaping. The limit catches expansion of the first case; for the
        // external entity the two exact comparisons above decide, since a file's content may be
        // short.
        EXPECT_LT(render(root).size(), 200u);
    }

    // A hostile internal subset is refused, not recursed into.
    std::string nested = "<!DOCTYPE a [";
    // The sections are opened 200000 deep and never closed; a parser that used a stack frame for
    // each level could run out of stack here.
    for (int i = 0; i < 200000; ++i)
        nested += "<![ ";
    nested += "]><a/>";
    XMLResults results;
    EXPECT_TRUE(XMLNode::parseString(nested.c_str(), nullptr, &results).isEmpty());
    EXPECT_EQ(results.error, XML_ERROR_BAD_DOCTYPE);
}

TEST(XMLNodeParse, FilesAndTheFileHelper)
{
    const std::string good = tempPath("good.xml");
    const std::string bad = tempPath("bad.xml");
    // The file begins with a UTF-8 byte order mark, which the parser has to skip before it looks
    // for the first tag.
    writeFile(good, "\xEF\xBB\xBF<system><a>x</a></system>");
    writeFile(bad, "<system>\n<a>\n");

    XMLResults results;
    EXPECT_STREQ(XMLNode::parseFile(good.c_str(), "system", &results).getChildNode("a").getText(),
                 "x");
    EXPECT_EQ(results.error, XML_ERROR_NONE);

    EXPECT_TRUE(XMLNode::parseFile(bad.c_str(), "system", &results).isEmpty());
    EXPECT_EQ(results.error, XML_ERROR_TAG_MISMATCH);
    EXPECT_EQ(results.nLine, 2);

    EXPECT_TRUE(XMLNode::parseFile(tempPath("missing.xml").c_str(), nullptr, &results).isEmpty());
    EXPECT_EQ(results.error, XML_ERROR_FILE_NOT_FOUND);
    // A directory exists but has no readable content, so it must give a different code from the
    // missing path above.
    EXPECT_TRUE(XMLNode::parseFile(::testing::TempDir().c_str(), nullptr, &results).isEmpty());
    EXPECT_EQ(results.error, XML_ERROR_READ_FAILED);
    EXPECT_TRUE(XMLNode::parseFile(nullptr, nullptr, &results).isEmpty());

    // The helper reports on the error output and carries on.
    ::testing::internal::CaptureStderr();
    // Both calls must run between the start and the end of the capture, because their messages are
    // the only sign of what went wrong.
    XMLNode fromBad = XMLNode::openFileHelper(bad.c_str(), "system");
    XMLNode wrongRoot = XMLNode::openFileHelper(good.c_str(), "other");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fromBad.isEmpty());
    EXPECT_TRUE(wrongRoot.isEmpty());
    EXPECT_NE(err.find("Start and end tags do not match at line 2, column 4"), std::string::npos) << err;
    EXPECT_NE(err.find("First tag not found"), std::string::npos) << err;
    EXPECT_FALSE(XMLNode::openFileHelper(good.c_str(), "system").isEmpty());

    std::remove(good.c_str());
    std::remove(bad.c_str());
}

TEST(XMLNodeTree, EmptyNodeAnswersNothingAndIgnoresChanges)
{
    XMLNode root = XMLNode::parseString("<system><a/></system>", "system");
    // A lookup on an empty node gives another empty node, so callers can chain lookups and test
    // just the last result.
    XMLNode missing = root.getChildNode("nothere").getChildNode("deeper").getChildNode(3);
    // The root has one child, so index 1 is just past the end, and ("a", 1) asks for a second "a"
    // that does not exist.
    XMLNode empties[] = {XMLNode(), missing, root.getChildNode(1), root.getChildNode(-1),
                         root.getChildNode("a", 1), root.getChildNode(nullptr),
                         XMLNode::createXMLTopNode(""), XMLNode::createXMLTopNode(nullptr)};
    for (XMLNode& e : empties) {
        EXPECT_TRUE(e.isEmpty());
        EXPECT_EQ(e.getName(), nullptr);
        EXPECT_EQ(e.getText(), nullptr);
        EXPECT_EQ(e.getAttribute("a"), nullptr);
        EXPECT_EQ(e.nChildNode(), 0);
        EXPECT_EQ(e.nClear(), 0);
        EXPECT_TRUE(e.addChild("x").isEmpty());
        EXPECT_FALSE(e.addAttribute("a", "1"));
        EXPECT_FALSE(e.addText("t"));
        EXPECT_TRUE(e.deepCopy().isEmpty());
        EXPECT_EQ(e.createXMLString(0), nullptr);
        // The missing element is reported rather than a write error, although the path itself is
        // usable.
        EXPECT_EQ(e.writeToFile(tempPath("never.xml").c_str()), XML_ERROR_NO_ELEMENTS);
        e.deleteClear(0);
    }
    EXPECT_TRUE(root.addChild(XMLNode()).isEmpty());
    EXPECT_EQ(root.nChildNode(), 1);
}

TEST(XMLNodeTree, ChildrenByNameIndexAndAttribute)
{
    // Indexes count elements and skip the text, comment and instruction between them: b1 is 0,
    // other 1, b2 2 and b3 3. With a name, the index counts matches of that name, so ("board", 1)
    // is b2 at position 2.
    XMLNode root = XMLNode::parseString(
        "<loop><board name=\"b1\" address=\"1\"/>text<!--c--><other/>"
        "<board name=\"b2\"/><?pi x?><board name=\"b3\"><![CDATA[<raw>]]></board></loop>",
        "loop");
    EXPECT_EQ(root.nChildNode(), 4);
    EXPECT_EQ(root.nChildNode("board"), 3);
    EXPECT_EQ(root.nChildNode("none"), 0);
    EXPECT_STREQ(root.getChildNode(1).getName(), "other");
    EXPECT_STREQ(root.getChildNode("board", 2).getAttribute("name"), "b3");
    EXPECT_STREQ(root.getChildNodeWithAttribute("board", "name", "b2").getAttribute("name"), "b2");
    EXPECT_TRUE(root.getChildNodeWithAttribute("board", "name", "b9").isEmpty());
    EXPECT_TRUE(root.getChildNodeWithAttribute("board", "address", "2").isEmpty());
    EXPECT_EQ(root.positionOfChild(root.getChildNode("board", 1)), 2);
    // Position goes by identity, not content: an equal copy is not a child of this root.
    EXPECT_EQ(root.positionOfChild(root.getChildNode("board", 2).deepCopy()), -1);
    EXPECT_STREQ(root.getText(), "text");
    EXPECT_EQ(root.getText(1), nullptr);
    EXPECT_STREQ(root.getChildNode("board", 2).getText(), "<raw>");
}

TEST(XMLNodeTree, ClearsAreCommentsAndInstructionsOnly)
{
    // The three entries are numbered 0 to 2 across the text and element between them, so index 1
    // is the instruction. After its removal two remain, and index 5 must change nothing.
    XMLNode root = XMLNode::parseString("<a><!--one-->x<?p q?><b/><!--two--></a>", "a");
    EXPECT_EQ(root.nClear(), 3);
    root.deleteClear(1);
    EXPECT_EQ(render(root), "<a><!--one-->x<b/><!--two--></a>");
    root.deleteClear(5);
    // Ends only if a call without an index removes one entry every time.
    while (root.nClear() > 0)
        root.deleteClear();
    EXPECT_EQ(render(root), "<a>x<b/></a>");
}

// Handles share one tree: the tree lives while any handle into it exists.
TEST(XMLNodeTree, HandlesKeepTheirTreeAlive)
{
    // Declared outside the block so that the root handle is gone before this one is read.
    XMLNode deep;
    {
        XMLNode root = XMLNode::parseString("<system><a><b v=\"1\"/></a></system>", "system");
        deep = root.getChildNode("a").getChildNode("b");
    }
    EXPECT_STREQ(deep.getAttribute("v"), "1");

    XMLNode top = XMLNode::createXMLTopNode("system");
    XMLNode alias = top;
    alias.addChild("hosts").addAttribute("n", "1");
    EXPECT_STREQ(top.getChildNode("hosts").getAttribute("n"), "1");

    XMLNode copy = top.deepCopy();
    copy.getChildNode("hosts").updateAttribute("n", "2");
    EXPECT_STREQ(top.getChildNode("hosts").getAttribute("n"), "1");
    EXPECT_STREQ(copy.getChildNode("hosts").getAttribute("n"), "2");
    // Both handles to the source tree are dropped, so the copy must own its names rather than
    // point into that tree.
    top = XMLNode();
    alias = XMLNode();
    EXPECT_STREQ(copy.getName(), "system");

    XMLNode parsedTop = XMLNode::parseString("<x/><!--c-->");
    XMLNode topCopy = parsedTop.deepCopy();
    EXPECT_EQ(topCopy.getName(), nullptr);
    EXPECT_STREQ(topCopy.getChildNode(0).getName(), "x");
    EXPECT_EQ(topCopy.nClear(), 1);
}

TEST(XMLNodeTree, AddChildPositionsMovesAndCopies)
{
    // Positions apply to the list at the time of the call: hosts goes before loopcontrollers, map
    // then goes between them, and 99 lies past the end and appends.
    XMLNode root = XMLNode::createXMLTopNode("system");
    root.addChild("loopcontrollers");
    root.addChild("hosts", 0);
    root.addChild("map", 1);
    root.addChild("tail", 99);
    EXPECT_EQ(render(root), "<system><hosts/><map/><loopcontrollers/><tail/></system>");

    // A node of this tree moves.
    XMLNode tail = root.getChildNode("tail");
    EXPECT_FALSE(root.addChild(tail, 0).isEmpty());
    EXPECT_EQ(render(root), "<system><tail/><hosts/><map/><loopcontrollers/></system>");
    EXPECT_EQ(root.positionOfChild(tail), 0);
    EXPECT_FALSE(root.getChildNode("hosts").addChild(tail).isEmpty());
    EXPECT_EQ(render(root), "<system><hosts><tail/></hosts><map/><loopcontrollers/></system>");

    // Never below itself.
    XMLNode hosts = root.getChildNode("hosts");
    // At this point tail is a child of hosts, which is a child of root. Accepting any of the three
    // calls would close a cycle and cut the nodes off from the tree.
    EXPECT_TRUE(tail.addChild(hosts).isEmpty());
    EXPECT_TRUE(tail.addChild(tail).isEmpty());
    EXPECT_TRUE(hosts.getChildNode("tail").addChild(root).isEmpty());

    // A node of another tree is inserted as a copy; the original stays.
    XMLNode config = XMLNode::parseString("<doc><map><channel name=\"c\"/></map></doc>", "doc");
    XMLNode map = config.getChildNode("map");
    // The position is worked out before the insertion. The children are hosts, map and
    // loopcontrollers, so the copy takes index 2 and pushes loopcontrollers to 3.
    XMLNode inserted = root.addChild(map, root.positionOfChild(root.getChildNode("loopcontrollers")));
    EXPECT_STREQ(inserted.getChildNode("channel").getAttribute("name"), "c");
    inserted.getChildNode("channel").updateAttribute("name", "changed");
    EXPECT_STREQ(map.getChildNode("channel").getAttribute("name"), "c");
    EXPECT_EQ(config.nChildNode(), 1);
    EXPECT_EQ(root.positionOfChild(inserted), 2);

    // The nameless top node is no element and cannot be added.
    EXPECT_TRUE(root.addChild(XMLNode::parseString("<a/>")).isEmpty());
}

TEST(XMLNodeWrite, AttributeIsNeverDuplicated)
{
    // A repeated name replaces the value and keeps its first place, an update creates a missing
    // attribute, and a null value is stored as empty. A null or empty name is refused.
    XMLNode node = XMLNode::createXMLTopNode("loopcontroller");
    EXPECT_TRUE(node.addAttribute("name", "first"));
    EXPECT_TRUE(node.addAttribute("name", "second"));
    EXPECT_TRUE(node.updateAttribute("type", "Q77"));
    EXPECT_TRUE(node.addAttribute("empty", nullptr));
    EXPECT_FALSE(node.addAttribute("", "x"));
    EXPECT_FALSE(node.addAttribute(nullptr, "x"));
    EXPECT_EQ(render(node), "<loopcontroller name=\"second\" type=\"Q77\" empty=\"\"/>");
}

// Whatever a device or user puts into names and values must come back
// unchanged and must not change the structure of the written text.
TEST(XMLNodeWrite, EscapedTextRoundTrips)
{
    // These cover markup characters, both quote kinds, text that already looks escaped, whitespace
    // that XML attribute rules would turn into spaces, control characters and UTF-8 bytes.
    // "x&amp;y" must return with all its seven characters, so the ampersand itself has to be
    // escaped.
    const std::string values[] = {
        "plain", "a<b>c", "x&amp;y", "\"quoted\" 'single'", "</a><injected/>",
        "]]> end", "tab\tnew\nline", "ctrl\x01\x1f", "caf\xC3\xA9",
    };
    for (const std::string& v : values) {
        XMLNode top = XMLNode::createXMLTopNode("a");
        top.addAttribute("v", v.c_str());
        top.addChild("t").addText(v.c_str());
        // Format 1 adds indentation, which must not leak into the value that is read back.
        for (int format : {0, 1}) {
            const std::string text = render(top, format);
            XMLResults results;
            XMLNode back = XMLNode::parseString(text.c_str(), "a", &results);
            ASSERT_EQ(results.error, XML_ERROR_NONE) << text;
            EXPECT_EQ(back.nChildNode(), 1) << text;
            EXPECT_STREQ(back.getAttribute("v"), v.c_str()) << text;
            EXPECT_STREQ(back.getChildNode("t").getText(), v.c_str()) << text;
        }
    }
}

TEST(XMLNodeWrite, FormatsAndFiles)
{
    XMLNode root = XMLNode::createXMLTopNode("system");
    // Adding a child returns the new node, so the chain goes down a level at each step and the
    // attribute lands on host.
    root.addChild("hosts").addChild("host").addAttribute("ip", "127.0.0.1");
    EXPECT_EQ(render(root, 0), "<system><hosts><host ip=\"127.0.0.1\"/></hosts></system>");
    EXPECT_EQ(render(root, 1),
              "<system>\n\t<hosts>\n\t\t<host ip=\"127.0.0.1\" />\n\t</hosts>\n</system>\n");
    EXPECT_EQ(render(root.getChildNode("hosts"), 0), "<hosts><host ip=\"127.0.0.1\"/></hosts>");

    const std::string path = tempPath("written.xml");
    ASSERT_EQ(root.writeToFile(path.c_str()), XML_ERROR_NONE);
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    // A search backwards from position 0 can match only at the start, so this tests the prefix and
    // leaves the layout after the root tag open.
    EXPECT_EQ(content.str().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<system>", 0), 0u);
    XMLResults results;
    XMLNode back = XMLNode::parseFile(path.c_str(), "system", &results);
    EXPECT_EQ(results.error, XML_ERROR_NONE);
    EXPECT_STREQ(back.getChildNode("hosts").getChildNode("host").getAttribute("ip"), "127.0.0.1");
    std::remove(path.c_str());

    EXPECT_EQ(root.writeToFile((::testing::TempDir() + "no/such/dir/x.xml").c_str()),
              XML_ERROR_WRITE_FAILED);
    EXPECT_EQ(root.writeToFile(nullptr), XML_ERROR_WRITE_FAILED);
}

// Walking, copying, writing and freeing a very deep tree must not recurse.
TEST(XMLNodeTree, DeepNestingIsHandled)
{
    // The text has 100000 x 7 + 7 = 700007 characters. Both trees are freed when their handles go
    // out of scope at the end of the test, which covers the freeing.
    const int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    text += "<leaf/>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    XMLResults results;
    XMLNode top = XMLNode::parseString(text.c_str(), "n", &results);
    ASSERT_EQ(results.error, XML_ERROR_NONE);
    XMLNode copy = top.deepCopy();
    EXPECT_EQ(render(copy), text);
}
