// Helpers with which the library reads its XML files: the system file,
// node searches, typed values, boolean attributes and comment removal.
#pragma once

#include "core/VRXTypes.h"
#include "platform/XMLNode.h"

namespace HwLink {

class VRXXML {
public:
    // Parses a file whose root must be "system". On failure the reason goes
    // to the error output, the result (when given) gets code 5 with the
    // parser's text, and the empty node is returned.
    static XMLNode parseFile(const char* path, VRX_Return* result);

    // First element named name, depth-first in document order, the start
    // node itself first. GetNode searches a whole file of any root.
    static bool GetNode(const char* path, const char* name, XMLNode* out);
    static bool ProcessChildNodes(const XMLNode& node, const char* name, XMLNode* out);

    // Deletes comments and processing instructions of the node, its children
    // and its grandchildren; returns the node.
    static XMLNode removeComments(XMLNode node);

    // True for exactly "TRUE", "true" or "1".
    static bool GetBooleanXMLAttribute(const char* text);

    static bool XMLValueExists(const XMLNode& node, const char* child, const char* grandchild);

    // Reads the "value" attribute of node/child/grandchild: as a float into
    // floatOut when that is given, else as a decimal integer into intOut.
    // Throws std::runtime_error whose what() names what is missing.
    static void GetXMLValue(const XMLNode& node, const char* child, const char* grandchild,
                            int* intOut, float* floatOut = nullptr);
};

} // namespace HwLink
