/*
 * Reads XML through XMLNode and reports trouble in two ways: the file and search functions answer
 * with a flag or an empty node, while GetXMLValue throws std::runtime_error. GetNode only parses
 * the file and leaves the search to ProcessChildNodes, which copies the node it finds to the
 * caller. The functions keep no state between calls, so they need no particular order.
 */
#include "xml/VRXXML.h"

#include "platform/NumberText.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace HwLink {

namespace {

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
        // A parse can end without an error and still give no root. The code is replaced so that
        // the text below names a failure.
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
    XMLNode found = node.findElement(name);
    if (found.isEmpty())
        return false;
    // A null out turns the search into a plain existence test; when nothing is found, out keeps
    // its old content.
    if (out)
        *out = found;
    return true;
}

XMLNode VRXXML::removeComments(XMLNode node)
{
    node.deleteClears(2);
    return node;
}

bool VRXXML::GetBooleanXMLAttribute(const char* text)
{
    if (!text)
        return false;
    // The match is exact and covers the whole text, so "True", "yes" and " 1" all count as false.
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
    // The float form wins: when floatOut is given, intOut is not written even if it is given too.
    if (floatOut) {
        if (!Platform::ParseLeadingFloat(value, floatOut))
            throw std::runtime_error("XML error : Could not process 'value' attribute" + where);
        return;
    }
    errno = 0;
    // strtol stops at the first character that is no digit, so "12abc" gives 12; only a text
    // without a leading number leaves end at value.
    long v = std::strtol(value, &end, 10);
    if (end == value)
        throw std::runtime_error("XML error : Could not process 'value' attribute" + where);
    // Out-of-range texts saturate instead of wrapping into a wrong value.
    if (v > INT_MAX)
        v = INT_MAX;
    // Where long has 64 bits, "-3000000000" becomes -2147483648 here; where it has 32, strtol has
    // already clamped it.
    if (v < INT_MIN)
        v = INT_MIN;
    if (intOut)
        *intOut = static_cast<int>(v);
}

} // namespace HwLink
