// A channel of an R58: the controllers' wire grammar with the R58's texts.
#pragma once

#include "nx/NXControllerChannel.h"

namespace HwLink {

class R58Channel : public NXControllerChannel {
public:
    R58Channel(const char* name, const char* wire);
    // The channel factory's creator.
    static VRXChannel* Create(const char* name, const char* wire);
};

} // namespace HwLink
