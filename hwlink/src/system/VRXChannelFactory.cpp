#include "system/VRXChannelFactory.h"

#include <map>

namespace HwLink {

namespace {

// Filled by the model code during static initialisation, hence a function
// local static.
std::map<VRXDeviceTypes, VRXChannelFactory::Creator>& creators()
{
    static std::map<VRXDeviceTypes, VRXChannelFactory::Creator> table;
    return table;
}

} // namespace

bool VRXChannelFactory::HasChannels(VRXDeviceTypes type)
{
    switch (type) {
    case V43_BOARD:
    case K14_BOARD:
    case V17_BOARD:
    case W53_BOARD:
    case X84_BOARD:
    case K88_BOARD:
    case J61_BOARD:
    case J31_BOARD:
    case Q77_DEVICE:
    case R58_DEVICE:
    case R47_DEVICE:
    case K27_DEVICE:
    case Q99_DEVICE:
        return true;
    default:
        return false;
    }
}

bool VRXChannelFactory::Register(VRXDeviceTypes type, Creator creator, Creator* previous)
{
    if (!HasChannels(type))
        return false;
    auto it = creators().find(type);
    if (previous)
        *previous = it == creators().end() ? nullptr : it->second;
    if (creator)
        creators()[type] = creator;
    else if (it != creators().end())
        creators().erase(it);
    return true;
}

VRXChannelFactory::Creator VRXChannelFactory::GetCreator(VRXDeviceTypes type)
{
    auto it = creators().find(type);
    return it == creators().end() ? nullptr : it->second;
}

VRXChannel* VRXChannelFactory::Create(VRXDeviceTypes type, const char* name, const char* wire)
{
    if (!HasChannels(type))
        return nullptr;
    Creator creator = GetCreator(type);
    return creator ? creator(name, wire) : nullptr;
}

} // namespace HwLink
