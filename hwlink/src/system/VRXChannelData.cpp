#include "system/VRXChannelData.h"

#include <cstring>

namespace HwLink {

VRXChannelData::VRXChannelData() : type(VRX_CHANNEL_TYPE_NONE)
{
    std::memset(&value, 0, sizeof(value));
}

} // namespace HwLink
