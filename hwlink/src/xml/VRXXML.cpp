#include "xml/VRXXML.h"

#include <pugixml.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdexcept>
#include <string>

namespace HwLink {

namespace {

void dropClears(pugi::xml_node n)
{
    pugi::xml_node c = n.first_child();
    while (c) {
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_comment || c.type() == pugi::node_pi)
            n.remove_child(c);
        c = next;
    }
}

// XML numbers always use a decimal point, whatever the process locale says
// (a GUI sets the user's locale at start-up).
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

std::string quoted(const char* name)
{
    return std::string("'") + (name ? name : "") + "'";
}

} // namespace

XMLNode VRXXML::parseFile(const char* path, VRX_Return* result)
{
    XMLResults results;
    XMLNode root = XMLNode::parseFile(path, "system", &results);
    if (results.error != XML_ERROR_NONE || root.isEmpty()) {
        if (results.error == XML_ERROR_NONE)
            results.error = XML_ERROR_TAG_NOT_FOUND;
        const char* text = XMLNode::getError(results.error);
        std::fprintf(stderr, "Error parsing XML: %s at line %d, column %d\n", text,
                     results.nLine, results.nColumn);
        if (result) {
            result->error = VRX_FILE_ERROR;
            result->message = text;
        }
        return XMLNode();
    }
    if (result)
        result->error = VRX_SUCCESS;
    return root;
}

bool VRXXML::GetNode(const char* path, const char* name, XMLNode* out)
{
    XMLResults results;
    XMLNode top = XMLNode::parseFile(path, nullptr, &results);
    if (results.error != XML_ERROR_NONE)
        return false;
    return ProcessChildNodes(top, name, out);
}

bool VRXXML::ProcessChildNodes(const XMLNode& node, const char* name, XMLNode* out)
{
    if (!name || node.isEmpty())
        return false;
    // Pre-order walk without recursion: a deeply nested document from the
    // network must not be able to exhaust the stack.
    const pugi::xml_node start(node._node);
    pugi::xml_node n = start;
    while (n) {
        if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) {
            if (out)
                *out = XMLNode(node._tree, n.internal_object());
            return true;
        }
        pugi::xml_node next = n.first_child();
        if (!next) {
            while (n != start && !n.next_sibling())
                n = n.parent();
            if (n == start)
                break;
            next = n.next_sibling();
        }
        n = next;
    }
    return false;
}

XMLNode VRXXML::removeComments(XMLNode node)
{
    pugi::xml_node n(node._node);
    if (!n)
        return node;
    dropClears(n);
    for (pugi::xml_node child = n.first_child(); child; child = child.next_sibling()) {
        dropClears(child);
        for (pugi::xml_node grandchild = child.first_child(); grandchild;
             grandchild = grandchild.next_sibling())
            dropClears(grandchild);
    }
    return node;
}

bool VRXXML::GetBooleanXMLAttribute(const char* text)
{
    if (!text)
        return false;
    return std::strcmp(text, "TRUE") == 0 || std::strcmp(text, "true") == 0 ||
           std::strcmp(text, "1") == 0;
}

bool VRXXML::XMLValueExists(const XMLNode& node, const char* child, const char* grandchild)
{
    return !node.getChildNode(child).getChildNode(grandchild).isEmpty();
}

void VRXXML::GetXMLValue(const XMLNode& node, const char* child, const char* grandchild,
                         int* intOut, float* floatOut)
{
    const std::string nodeName = quoted(node.getName());
    const std::string childName = quoted(child);
    const std::string grandchildName = quoted(grandchild);

    XMLNode c = node.getChildNode(child);
    if (c.isEmpty())
        throw std::runtime_error("XML error : Could not locate " + childName + " node of " +
                                 nodeName + " node");
    XMLNode g = c.getChildNode(grandchild);
    const std::string where =
        " in " + grandchildName + " node in " + childName + " node of " + nodeName + " node";
    if (g.isEmpty())
        throw std::runtime_error("XML error : Could not locate " + grandchildName + " node in " +
                                 childName + " node of " + nodeName + " node");
    const char* value = g.getAttribute("value");
    if (!value)
        throw std::runtime_error("XML error : Could not locate 'value' attribute" + where);

    char* end = nullptr;
    if (floatOut) {
        float f = cLocale() ? strtof_l(value, &end, cLocale()) : std::strtof(value, &end);
        if (end == value)
            throw std::runtime_error("XML error : Could not process 'value' attribute" + where);
        *floatOut = f;
        return;
    }
    errno = 0;
    long v = std::strtol(value, &end, 10);
    if (end == value)
        throw std::runtime_error("XML error : Could not process 'value' attribute" + where);
    // Out-of-range texts saturate instead of wrapping into a wrong value.
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    if (intOut)
        *intOut = static_cast<int>(v);
}

} // namespace HwLink
