#include "boards/Z66/ScanMagnet.h"
#include "platform/NumberText.h"

#include "platform/XMLNode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace HwLink {

namespace {

// A decimal number at the start of the child's text (leading white space
// skipped, anything after it ignored); a value that is no finite number
// fails as well.
bool ReadNumber(const XMLNode& element, const char* child, double* value)
{
    const XMLNode node = element.getChildNode(child);
    if (node.isEmpty())
        return false;
    const char* text = node.getText();
    if (!text)
        return false;
    char* end = nullptr;
    const double parsed = Platform::CStrtod(text, &end);
    if (end == text || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

} // namespace

ScanMagnet::ScanMagnet(double gain, double offset) : _gain(gain), _offset(offset)
{
}

double ScanMagnet::calibratePosition(double x, double y) const
{
    return std::sqrt(y) * _gain * (_offset + x);
}

ScanMagnet* ScanMagnet::CreateFromXML(const XMLNode& element)
{
    if (element.isEmpty() || !element.getName() || std::strcmp(element.getName(), "scanmagnet") != 0
        || !element.getAttribute("name"))
        return nullptr;
    double gain = 0.0;
    double offset = 0.0;
    if (!ReadNumber(element, "gain", &gain) || !ReadNumber(element, "offset", &offset))
        return nullptr;
    return new ScanMagnet(gain, offset);
}

} // namespace HwLink
