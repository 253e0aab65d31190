/*
 * Wraps pugixml in light handles: an XMLNode is a raw node pointer plus a shared pointer to the
 * tree that owns the node. Parsing, createXMLTopNode and deepCopy each make a new tree, while
 * navigation returns further handles to the same one, so a tree lives as long as one of its
 * handles does. Failed lookups give an empty handle, and the methods accept one, since pugixml
 * treats a null node as having no type, children or attributes. Edits act on the shared tree and
 * are seen through all its handles. Child positions count elements only, skipping texts and
 * comments.
 */
#include "platform/XMLNode.h"

#include <pugixml.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// The handles keep raw pointers into doc, so the tree is held by shared_ptr and is not copied or
// moved once nodes have been handed out.
struct XMLNode::Tree {
    pugi::xml_document doc;
    // The text the tree was parsed from, kept to place its elements by line
    // and column; empty when positions would not match it (built trees,
    // texts the parser converted from another encoding).
    std::string source;
};

namespace {

// Comments and processing instructions are kept so that callers can see and
// strip them; whitespace around texts is dropped. DOCTYPE content is skipped
// unread: entity declarations are never applied, so neither expansion bombs
// nor external references can reach us.
const unsigned int kParseFlags =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_trim_pcdata;

// Translates the parser's status into the library's own codes, so that callers need not know
// pugixml. A status without a line of its own becomes an internal error.
XMLError fromStatus(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_ok: return XML_ERROR_NONE;
    case pugi::status_file_not_found: return XML_ERROR_FILE_NOT_FOUND;
    case pugi::status_io_error: return XML_ERROR_READ_FAILED;
    case pugi::status_out_of_memory: return XML_ERROR_OUT_OF_MEMORY;
    case pugi::status_internal_error: return XML_ERROR_INTERNAL;
    case pugi::status_unrecognized_tag: return XML_ERROR_UNRECOGNISED_TAG;
    case pugi::status_bad_pi: return XML_ERROR_BAD_PI;
    case pugi::status_bad_comment: return XML_ERROR_BAD_COMMENT;
    case pugi::status_bad_cdata: return XML_ERROR_BAD_CDATA;
    case pugi::status_bad_doctype: return XML_ERROR_BAD_DOCTYPE;
    case pugi::status_bad_pcdata: return XML_ERROR_BAD_TEXT;
    case pugi::status_bad_start_element: return XML_ERROR_BAD_START_TAG;
    case pugi::status_bad_attribute: return XML_ERROR_BAD_ATTRIBUTE;
    case pugi::status_bad_end_element: return XML_ERROR_BAD_END_TAG;
    case pugi::status_end_element_mismatch: return XML_ERROR_TAG_MISMATCH;
    case pugi::status_no_document_element: return XML_ERROR_NO_ELEMENTS;
    default: return XML_ERROR_INTERNAL;
    }
}

// The parser reports a byte offset; people want line and column (1-based).
void setPosition(const char* text, size_t length, ptrdiff_t offset, XMLResults* results)
{
    size_t end = offset < 0 ? 0 : static_cast<size_t>(offset);
    if (end > length)
        end = length;
    long line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    long column = static_cast<long>(end - lineStart) + 1;
    results->nLine = line > INT_MAX ? INT_MAX : static_cast<int>(line);
    results->nColumn = column > INT_MAX ? INT_MAX : static_cast<int>(column);
}

// What the class calls a clear: a comment or a processing instruction.
bool isClear(const pugi::xml_node& n)
{
    return n.type() == pugi::node_comment || n.type() == pugi::node_pi;
}

// The document node counts too, so children can be added beside the top element of a tree that was
// parsed without a tag.
bool canHoldChildren(const pugi::xml_node& n)
{
    return n.type() == pugi::node_element || n.type() == pugi::node_document;
}

// The element child at index pos, or null past the end (append there).
pugi::xml_node elementAt(const pugi::xml_node& parent, int pos)
{
    if (pos < 0)
        return pugi::xml_node();
    int index = 0;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        // Only elements advance the index: with a comment, A, a text and B as children, position 1
        // is B.
        if (index++ == pos)
            return c;
    }
    return pugi::xml_node();
}

// The first element among n and the siblings after it.
pugi::xml_node elementFrom(pugi::xml_node n)
{
    // A null node passes straight through, so callers can hand in first_child() or next_sibling()
    // unchecked.
    while (n && n.type() != pugi::node_element)
        n = n.next_sibling();
    return n;
}

// Visits start and the elements below it, down to levels below start, in
// document order (pre-order) until visit returns true; returns that node,
// or null. No recursion: a deeply nested document from the network must
// not be able to exhaust the stack.
template <class Visit>
pugi::xml_node walkElements(const pugi::xml_node& start, int levels, Visit visit)
{
    pugi::xml_node n = start;
    int depth = 0;
    while (n) {
        if (visit(n))
            return n;
        // The children are looked up after the visit, so a visitor may remove comments below n. It
        // must not remove n itself, from which the walk goes on. With levels 0 only start is
        // visited.
        pugi::xml_node next = depth < levels ? elementFrom(n.first_child()) : pugi::xml_node();
        if (next) {
            ++depth;
        } else {
            // Up to the nearest ancestor below start with an element after it.
            while (n != start) {
                next = elementFrom(n.next_sibling());
                if (next)
                    break;
                n = n.parent();
                --depth;
            }
            // Back at start with nothing left below it: the subtree is done.
            if (n == start)
                break;
        }
        n = next;
    }
    return pugi::xml_node();
}

void dropClears(pugi::xml_node n)
{
    pugi::xml_node c = n.first_child();
    while (c) {
        // The next sibling is read first, because remove_child destroys c and its links.
        pugi::xml_node next = c.next_sibling();
        if (isClear(c))
            n.remove_child(c);
        c = next;
    }
}

// Collects the output, which pugixml delivers in pieces, into one string.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override
    {
        text.append(static_cast<const char*>(data), size);
    }
};

// Passes the pieces on to an open file, which it does not close. write cannot return an error, so
// a short write sets failed, which then stays set until the caller looks at it at the end.
struct FileWriter : pugi::xml_writer {
    std::FILE* file;
    bool failed = false;
    explicit FileWriter(std::FILE* f) : file(f) {}
    void write(const void* data, size_t size) override
    {
        if (std::fwrite(data, 1, size, file) != size)
            failed = true;
    }
};

// Format 0 writes without added line breaks or indentation; other values indent the output.
unsigned int printFlags(int format)
{
    return format == 0 ? pugi::format_raw : pugi::format_indent;
}

} // namespace

XMLNode::XMLNode() = default;
XMLNode::XMLNode(const XMLNode&) = default;
XMLNode::XMLNode(XMLNode&&) noexcept = default;
XMLNode& XMLNode::operator=(const XMLNode&) = default;
XMLNode& XMLNode::operator=(XMLNode&&) noexcept = default;
XMLNode::~XMLNode() = default;

// A null node drops the tree as well, so a failed lookup gives a truly empty handle that does not
// keep the document in memory.
XMLNode::XMLNode(std::shared_ptr<Tree> tree, pugi::xml_node_struct* node)
    : _tree(node ? std::move(tree) : nullptr), _node(node)
{
}

namespace {

// Shared tail of both parse entry points.
template <class MakeNode>
XMLNode finishParse(pugi::xml_document& doc, const pugi::xml_parse_result& parsed,
                    const char* text, size_t length, const char* tag, XMLResults* results,
                    MakeNode makeNode)
{
    XMLResults local;
    // Callers may pass no results; a local one then takes the values, which saves a null check at
    // each later step.
    XMLResults* r = results ? results : &local;
    *r = XMLResults();
    // A text without an element also ends here, as pugixml reports it with a status of its own.
    if (parsed.status != pugi::status_ok) {
        r->error = fromStatus(parsed.status);
        setPosition(text, length, parsed.offset, r);
        return XMLNode();
    }
    // Without a tag the caller gets the document node, which has no name but holds the top element
    // and the comments around it.
    if (!tag)
        return makeNode(doc.internal_object());
    // Only top-level elements are compared, so a tag deeper in the document is not found here.
    // findElement searches below.
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(c.name(), tag) == 0)
            return makeNode(c.internal_object());
    r->error = XML_ERROR_TAG_NOT_FOUND;
    // The error is placed at the element that stands where the wanted one was expected.
    pugi::xml_node first = doc.document_element();
    if (first && first.offset_debug() >= 0)
        setPosition(text, length, first.offset_debug(), r);
    return XMLNode();
}

} // namespace

XMLNode XMLNode::parseString(const char* text, const char* tag, XMLResults* results)
{
    std::shared_ptr<Tree> tree;
    try {
        tree = std::make_shared<Tree>();
    } catch (const std::bad_alloc&) {
        if (results) {
            *results = XMLResults();
            results->error = XML_ERROR_OUT_OF_MEMORY;
        }
        return XMLNode();
    }
    // A null text is parsed as an empty one and so ends in the "no element" error.
    const char* source = text ? text : "";
    size_t length = std::strlen(source);
    // load_buffer works on a copy of its own, so the caller's text is neither changed nor needed
    // afterwards.
    pugi::xml_parse_result parsed =
        tree->doc.load_buffer(source, length, kParseFlags, pugi::encoding_auto);
    // The offsets refer to the parser's UTF-8 buffer and fit the source only when no conversion
    // took place.
    if (parsed.status == pugi::status_ok && parsed.encoding == pugi::encoding_utf8)
        tree->source.assign(source, length);
    // The lambda binds the shared tree to the node that finishParse selects. When none is
    // selected, the tree is freed on return.
    return finishParse(tree->doc, parsed, source, length, tag, results,
                       [&](pugi::xml_node_struct* n) { return XMLNode(tree, n); });
}

XMLNode XMLNode::parseFile(const char* path, const char* tag, XMLResults* results)
{
    XMLResults local;
    XMLResults* r = results ? results : &local;
    *r = XMLResults();

    // Read the file ourselves so that a parse error can be placed by line.
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        r->error = XML_ERROR_FILE_NOT_FOUND;
        return XMLNode();
    }
    std::string text;
    char buffer[65536];
    size_t got;
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart, and it must be asked before fclose.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        r->error = XML_ERROR_READ_FAILED;
        return XMLNode();
    }

    std::shared_ptr<Tree> tree;
    try {
        tree = std::make_shared<Tree>();
    } catch (const std::bad_alloc&) {
        r->error = XML_ERROR_OUT_OF_MEMORY;
        return XMLNode();
    }
    pugi::xml_parse_result parsed =
        tree->doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_auto);
    if (parsed.status == pugi::status_ok && parsed.encoding == pugi::encoding_utf8)
        tree->source = text;
    return finishParse(tree->doc, parsed, text.data(), text.size(), tag, r,
                       [&](pugi::xml_node_struct* n) { return XMLNode(tree, n); });
}

// parseFile for callers without error handling of their own: a failure is printed to stderr, and
// the handle returned is then empty.
XMLNode XMLNode::openFileHelper(const char* path, const char* tag)
{
    XMLResults results;
    XMLNode node = parseFile(path, tag, &results);
    if (results.error != XML_ERROR_NONE) {
        // setPosition gives lines from 1 up, so a positive line means that the error has been
        // placed.
        if (results.nLine > 0)
            std::fprintf(stderr, "XML error in '%s': %s at line %d, column %d\n",
                         path ? path : "", getError(results.error), results.nLine,
                         results.nColumn);
        else
            std::fprintf(stderr, "XML error in '%s': %s\n", path ? path : "",
                         getError(results.error));
    }
    return node;
}

const char* XMLNode::getError(XMLError code)
{
    switch (code) {
    case XML_ERROR_NONE: return "No error";
    case XML_ERROR_FILE_NOT_FOUND: return "File not found";
    case XML_ERROR_READ_FAILED: return "Error reading file";
    case XML_ERROR_OUT_OF_MEMORY: return "Out of memory";
    case XML_ERROR_INTERNAL: return "Internal parser error";
    case XML_ERROR_UNRECOGNISED_TAG: return "Unrecognised tag";
    case XML_ERROR_BAD_PI: return "Malformed declaration or processing instruction";
    case XML_ERROR_BAD_COMMENT: return "Malformed comment";
    case XML_ERROR_BAD_CDATA: return "Malformed CDATA section";
    case XML_ERROR_BAD_DOCTYPE: return "Malformed document type declaration";
    case XML_ERROR_BAD_TEXT: return "Malformed text";
    case XML_ERROR_BAD_START_TAG: return "Malformed start tag";
    case XML_ERROR_BAD_ATTRIBUTE: return "Malformed attribute";
    case XML_ERROR_BAD_END_TAG: return "Malformed end tag";
    case XML_ERROR_TAG_MISMATCH: return "Start and end tags do not match";
    case XML_ERROR_NO_ELEMENTS: return "No element found";
    case XML_ERROR_TAG_NOT_FOUND: return "First tag not found";
    case XML_ERROR_WRITE_FAILED: return "Error writing file";
    }
    // Reached only by a value outside the enumeration's listed codes.
    return "Unknown error";
}

// Starts a new tree whose document holds just this element. A null or empty name, or a lack of
// memory, gives an empty handle.
XMLNode XMLNode::createXMLTopNode(const char* name)
{
    if (!name || !*name)
        return XMLNode();
    std::shared_ptr<Tree> tree;
    try {
        tree = std::make_shared<Tree>();
    } catch (const std::bad_alloc&) {
        return XMLNode();
    }
    pugi::xml_node element = tree->doc.append_child(name);
    return XMLNode(tree, element.internal_object());
}

bool XMLNode::isEmpty() const
{
    return _node == nullptr;
}

const char* XMLNode::getName() const
{
    pugi::xml_node n(_node);
    // The document node has no name, so it gives null just as an empty handle does. The returned
    // text belongs to the tree and must not be freed.
    return n.type() == pugi::node_element ? n.name() : nullptr;
}

const char* XMLNode::getText(int i) const
{
    pugi::xml_node n(_node);
    if (n.type() != pugi::node_element || i < 0)
        return nullptr;
    int index = 0;
    // Each run of text between child nodes counts by itself, as does each CDATA section: in
    // "a<b/>c" text 0 is "a" and text 1 is "c".
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata)
            continue;
        if (index++ == i)
            return c.value();
    }
    return nullptr;
}

const char* XMLNode::getAttribute(const char* name) const
{
    pugi::xml_node n(_node);
    if (!name || n.type() != pugi::node_element)
        return nullptr;
    pugi::xml_attribute a = n.attribute(name);
    // Null means that the attribute is missing; one that is present but empty gives an empty text.
    return a ? a.value() : nullptr;
}

int XMLNode::nChildNode() const
{
    int count = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            ++count;
    return count;
}

int XMLNode::nChildNode(const char* name) const
{
    if (!name)
        return 0;
    int count = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(c.name(), name) == 0)
            ++count;
    return count;
}

// Uses the same count as positionOfChild and nChildNode(), so valid positions run from 0 to
// nChildNode() - 1; others give an empty handle.
XMLNode XMLNode::getChildNode(int i) const
{
    pugi::xml_node c = elementAt(pugi::xml_node(_node), i);
    return XMLNode(_tree, c.internal_object());
}

XMLNode XMLNode::getChildNode(const char* name, int i) const
{
    if (!name || i < 0)
        return XMLNode();
    // The index counts only the children of this name: with children a, b, a, the call for "a" and
    // 1 gives the third child.
    int index = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || std::strcmp(c.name(), name) != 0)
            continue;
        if (index++ == i)
            return XMLNode(_tree, c.internal_object());
    }
    return XMLNode();
}

// Returns the first direct child for which both the name and the exact attribute value match.
// Children without the attribute are passed over.
XMLNode XMLNode::getChildNodeWithAttribute(const char* name, const char* attributeName,
                                           const char* attributeValue) const
{
    if (!name || !attributeName || !attributeValue)
        return XMLNode();
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || std::strcmp(c.name(), name) != 0)
            continue;
        pugi::xml_attribute a = c.attribute(attributeName);
        if (a && std::strcmp(a.value(), attributeValue) == 0)
            return XMLNode(_tree, c.internal_object());
    }
    return XMLNode();
}

int XMLNode::positionOfChild(const XMLNode& child) const
{
    // Nodes of another tree cannot be children here, so a deep copy of a child gives -1 although
    // its content is equal.
    if (isEmpty() || child._tree != _tree)
        return -1;
    int index = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (c.internal_object() == child._node)
            return index;
        ++index;
    }
    return -1;
}

bool XMLNode::getPosition(int* line, int* column) const
{
    if (isEmpty() || _tree->source.empty())
        return false;
    pugi::xml_node node(_node);
    // The offset is that of the name; the element starts at its '<'.
    const ptrdiff_t offset = node.type() == pugi::node_element ? node.offset_debug() : -1;
    // The '<' stands one byte before the name, so a usable offset is at least 1. Elements added
    // after parsing have no offset in the source and fail here.
    if (offset < 1 || static_cast<size_t>(offset) > _tree->source.size())
        return false;
    XMLResults where;
    setPosition(_tree->source.data(), _tree->source.size(), offset - 1, &where);
    if (line)
        *line = where.nLine;
    if (column)
        *column = where.nColumn;
    return true;
}

XMLNode XMLNode::getParentNode() const
{
    // The document node is not handed out as a parent, so climbing ends with an empty handle after
    // the top element.
    pugi::xml_node parent = pugi::xml_node(_node).parent();
    if (!parent || parent.type() != pugi::node_element)
        return XMLNode();
    return XMLNode(_tree, parent.internal_object());
}

XMLNode XMLNode::findElement(const char* name) const
{
    if (!name)
        return XMLNode();
    // The search starts with this node itself, so an element of the wanted name returns itself
    // before anything below it. Otherwise the first match in document order wins.
    pugi::xml_node found = walkElements(pugi::xml_node(_node), INT_MAX, [name](const pugi::xml_node& n) {
        return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
    });
    return XMLNode(_tree, found.internal_object());
}

int XMLNode::nClear() const
{
    int count = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling())
        if (isClear(c))
            ++count;
    return count;
}

void XMLNode::deleteClear(int i)
{
    if (i < 0)
        return;
    pugi::xml_node n(_node);
    int index = 0;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (!isClear(c))
            continue;
        // The index counts as nClear does. A removal shifts the later ones down, so removing them
        // one by one means deleting index 0 repeatedly.
        if (index++ == i) {
            n.remove_child(c);
            return;
        }
    }
}

void XMLNode::deleteClears(int levels)
{
    // The visitor never returns true, so the walk covers the whole range: levels 0 cleans only
    // this node's own children, 1 also those of its child elements.
    walkElements(pugi::xml_node(_node), levels, [](const pugi::xml_node& n) {
        dropClears(n);
        return false;
    });
}

XMLNode XMLNode::addChild(const char* name, int pos)
{
    pugi::xml_node n(_node);
    if (!name || !*name || !canHoldChildren(n))
        return XMLNode();
    // A negative position or one past the last element finds nothing, and the child is appended
    // after all other content, texts and comments included.
    pugi::xml_node before = elementAt(n, pos);
    pugi::xml_node added = before ? n.insert_child_before(name, before) : n.append_child(name);
    return XMLNode(_tree, added.internal_object());
}

XMLNode XMLNode::addChild(const XMLNode& node, int pos)
{
    pugi::xml_node n(_node);
    pugi::xml_node other(node._node);
    // Only elements can be added; a document handle is refused, as is a target that cannot hold
    // children.
    if (!canHoldChildren(n) || other.type() != pugi::node_element)
        return XMLNode();
    pugi::xml_node before = elementAt(n, pos);
    pugi::xml_node added;
    // Within one tree the node is moved and existing handles to it stay valid; from another tree
    // it is copied and the original stays as it was. The position counts the children before the
    // move: with A, B, C, moving A to 2 puts it before C and gives B, A, C.
    if (node._tree == _tree) {
        // The node already stands at that position, and it cannot be inserted before itself.
        if (before == other)
            return node;
        // The parser refuses to move a node below itself.
        added = before ? n.insert_move_before(other, before) : n.append_move(other);
    } else {
        added = before ? n.insert_copy_before(other, before) : n.append_copy(other);
    }
    return XMLNode(_tree, added.internal_object());
}

bool XMLNode::addAttribute(const char* name, const char* value)
{
    // A second attribute of the same name would make the written text
    // ill-formed, so an existing one takes the new value instead.
    return updateAttribute(name, value);
}

bool XMLNode::updateAttribute(const char* name, const char* value)
{
    pugi::xml_node n(_node);
    if (!name || !*name || n.type() != pugi::node_element)
        return false;
    pugi::xml_attribute a = n.attribute(name);
    if (!a)
        a = n.append_attribute(name);
    // A null value is stored as an empty text, so the attribute exists afterwards either way.
    return a && a.set_value(value ? value : "");
}

bool XMLNode::deleteAttribute(const char* name)
{
    pugi::xml_node n(_node);
    if (!name || !*name || n.type() != pugi::node_element)
        return false;
    return n.remove_attribute(name);
}

bool XMLNode::addText(const char* text)
{
    pugi::xml_node n(_node);
    if (n.type() != pugi::node_element)
        return false;
    // The text becomes a new last child and is not merged with an earlier one, so getText finds it
    // under the next free index.
    pugi::xml_node t = n.append_child(pugi::node_pcdata);
    return t && t.set_value(text ? text : "");
}

// Copies the node and all below it into a tree of its own, so later edits on either side do not
// reach the other. The copy keeps no source text, so getPosition fails on it.
XMLNode XMLNode::deepCopy() const
{
    pugi::xml_node n(_node);
    if (!n)
        return XMLNode();
    std::shared_ptr<Tree> tree;
    try {
        tree = std::make_shared<Tree>();
    } catch (const std::bad_alloc&) {
        return XMLNode();
    }
    // A document cannot be appended as a child, so its children are copied one by one, in order.
    if (n.type() == pugi::node_document) {
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            tree->doc.append_copy(c);
        return XMLNode(tree, tree->doc.internal_object());
    }
    pugi::xml_node copy = tree->doc.append_copy(n);
    return XMLNode(tree, copy.internal_object());
}

char* XMLNode::createXMLString(int format, int* size) const
{
    // Set first, so that size is 0 on both failure returns.
    if (size)
        *size = 0;
    pugi::xml_node n(_node);
    if (!n)
        return nullptr;
    StringWriter writer;
    n.print(writer, "\t", printFlags(format));
    // The memory comes from malloc and passes to the caller, who releases it with free. The extra
    // byte holds the terminating zero, which size does not count.
    char* text = static_cast<char*>(std::malloc(writer.text.size() + 1));
    if (!text)
        return nullptr;
    std::memcpy(text, writer.text.c_str(), writer.text.size() + 1);
    if (size)
        *size = writer.text.size() > INT_MAX ? INT_MAX : static_cast<int>(writer.text.size());
    return text;
}

XMLError XMLNode::writeToFile(const char* path, int format) const
{
    pugi::xml_node n(_node);
    // Checked before the file is opened, because "wb" would empty an existing file even with
    // nothing to write.
    if (!n)
        return XML_ERROR_NO_ELEMENTS;
    std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file)
        return XML_ERROR_WRITE_FAILED;
    FileWriter writer(file);
    const char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // print on a node writes no declaration, and the parse flags do not keep the one from a parsed
    // text, so it is written here and appears once. The - 1 leaves out the array's terminating
    // zero.
    writer.write(declaration, sizeof declaration - 1);
    n.print(writer, "\t", printFlags(format));
    // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed
    // write too.
    bool closed = std::fclose(file) == 0;
    return writer.failed || !closed ? XML_ERROR_WRITE_FAILED : XML_ERROR_NONE;
}
