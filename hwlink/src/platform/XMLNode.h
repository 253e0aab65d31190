// A small XML document kit: parse files and strings into a tree, walk it,
// build new trees and write them out as text.
//
// An XMLNode is a reference-counted handle into a shared tree. Copying a
// node copies the handle, not the tree; deepCopy() makes an independent
// tree. Every handle keeps its whole tree alive, so a child taken from a
// parsed document stays valid after the document's own handle is gone.
// Elements are never deleted from a tree, so no handle can dangle.
//
// A missing child, a failed parse and a default-constructed node are all the
// empty node: every query on it answers "nothing" (null, 0, empty) and every
// change to it is ignored.
//
// Threads may read one tree at the same time; changing a tree while another
// thread reads or changes it needs the caller's own lock.
#pragma once

#include <memory>

namespace pugi {
struct xml_node_struct;
}

// Result code of a parse or write.
// Any code may reach the text lookup, also one this version does not know.
enum XMLError : int {
    XML_ERROR_NONE = 0,
    XML_ERROR_FILE_NOT_FOUND,
    XML_ERROR_READ_FAILED,
    XML_ERROR_OUT_OF_MEMORY,
    XML_ERROR_INTERNAL,
    XML_ERROR_UNRECOGNISED_TAG,
    XML_ERROR_BAD_PI,
    XML_ERROR_BAD_COMMENT,
    XML_ERROR_BAD_CDATA,
    XML_ERROR_BAD_DOCTYPE,
    XML_ERROR_BAD_TEXT,
    XML_ERROR_BAD_START_TAG,
    XML_ERROR_BAD_ATTRIBUTE,
    XML_ERROR_BAD_END_TAG,
    XML_ERROR_TAG_MISMATCH,
    XML_ERROR_NO_ELEMENTS,
    XML_ERROR_TAG_NOT_FOUND,
    XML_ERROR_WRITE_FAILED
};

// Outcome of a parse: the code and, for errors inside the text, the 1-based
// line and column where the parser stopped (0 when there is no position).
struct XMLResults {
    XMLError error = XML_ERROR_NONE;
    int nLine = 0;
    int nColumn = 0;
};

class XMLNode {
public:
    XMLNode();
    XMLNode(const XMLNode&);
    XMLNode(XMLNode&&) noexcept;
    XMLNode& operator=(const XMLNode&);
    XMLNode& operator=(XMLNode&&) noexcept;
    ~XMLNode();

    // Parse a text or a file. Without a tag the result is the nameless top
    // node whose children are the document's top-level elements; with a tag
    // it is the first top-level element of that name (exact comparison), or
    // the empty node with XML_ERROR_TAG_NOT_FOUND. Entity declarations in a
    // DOCTYPE are never applied and nothing outside the text is ever read.
    static XMLNode parseString(const char* text, const char* tag = nullptr,
                               XMLResults* results = nullptr);
    static XMLNode parseFile(const char* path, const char* tag = nullptr,
                             XMLResults* results = nullptr);
    // parseFile that reports a failure on the error output itself and
    // answers the empty node.
    static XMLNode openFileHelper(const char* path, const char* tag = nullptr);
    // The text of a result code; never null.
    static const char* getError(XMLError code);

    // A new tree holding one element; the empty node for a null or empty name.
    static XMLNode createXMLTopNode(const char* name);

    bool isEmpty() const;
    // Element name; null for the empty node and for the top node of a parse.
    const char* getName() const;
    // The i-th text (or CDATA) content of the element; null when there is none.
    const char* getText(int i = 0) const;
    // Attribute value; null when the attribute is missing.
    const char* getAttribute(const char* name) const;

    // Element children: all of them, or those with the given name.
    int nChildNode() const;
    int nChildNode(const char* name) const;
    XMLNode getChildNode(int i = 0) const;
    XMLNode getChildNode(const char* name, int i = 0) const;
    // First child element of that name whose attribute equals the value.
    XMLNode getChildNodeWithAttribute(const char* name, const char* attributeName,
                                      const char* attributeValue) const;
    // Index of the element among this node's element children, -1 if it is
    // not one of them.
    int positionOfChild(const XMLNode& child) const;
    // Line and column (1-based) of the element's '<' in the text it was
    // parsed from; false for the empty node and for elements added later.
    bool getPosition(int* line, int* column) const;
    // The element that holds this one; the empty node at the top of a tree.
    XMLNode getParentNode() const;
    // The first element of that name (exact comparison) at or below this
    // node, depth-first in document order with this node first; the empty
    // node when there is none. The walk takes no stack, whatever the depth.
    XMLNode findElement(const char* name) const;

    // Non-element content other than text: comments and processing
    // instructions. deleteClear removes the i-th of them.
    int nClear() const;
    void deleteClear(int i = 0);
    // Removes every clear of this node and, down to that many levels below
    // it, of the elements it holds.
    void deleteClears(int levels = 0);

    // Add an element child, before the element child at pos (append when pos
    // is negative or past the end). A node of another tree is inserted as a
    // copy and the argument stays as it was; a node of this tree is moved
    // (refused for this node and its ancestors). Returns the node as it now
    // sits in this tree, or the empty node when nothing was added.
    XMLNode addChild(const char* name, int pos = -1);
    XMLNode addChild(const XMLNode& node, int pos = -1);
    // Append an attribute, or set the value of an existing one.
    bool addAttribute(const char* name, const char* value);
    bool updateAttribute(const char* name, const char* value);
    // Removes the attribute; false when there was none.
    bool deleteAttribute(const char* name);
    // Append a text content.
    bool addText(const char* text);

    // An independent tree with a copy of this node and everything below it.
    XMLNode deepCopy() const;

    // The node as XML text, malloc'd (release it with free()); format 0 gives
    // one line, any other value indented lines. size, when given, receives
    // the length without the terminating zero. Null for the empty node.
    char* createXMLString(int format = 1, int* size = nullptr) const;
    // Write the node as a UTF-8 document with an XML declaration.
    XMLError writeToFile(const char* path, int format = 1) const;

private:
    struct Tree;
    XMLNode(std::shared_ptr<Tree> tree, pugi::xml_node_struct* node);

    std::shared_ptr<Tree> _tree;
    pugi::xml_node_struct* _node = nullptr;
};

namespace HwLink {
using ::XMLError;
using ::XMLNode;
using ::XMLResults;
}
