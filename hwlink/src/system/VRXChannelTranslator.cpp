#include "system/VRXChannelTranslator.h"

namespace HwLink {

VRXChannelTranslator::~VRXChannelTranslator() = default;

float VRXChannelTranslator::TranslateData(float, float)
{
    return 0.0f;
}

} // namespace HwLink
