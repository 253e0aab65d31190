// Device-information XML arrives from the network: parsing any bytes, then
// walking, copying and writing the tree must never crash or run away.
#include "platform/XMLNode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    XMLResults results;
    XMLNode top = XMLNode::parseString(text.c_str(), nullptr, &results);
    if (results.error != XML_ERROR_NONE)
        return 0;
    int children = top.nChildNode();
    for (int i = 0; i < children && i < 64; ++i) {
        XMLNode child = top.getChildNode(i);
        (void)child.getName();
        (void)child.getText();
        (void)child.getAttribute("name");
    }
    XMLNode copy = top.deepCopy();
    int length = 0;
    char* out = copy.createXMLString(1, &length);
    std::free(out);
    return 0;
}
