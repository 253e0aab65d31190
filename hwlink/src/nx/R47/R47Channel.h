// A channel of an R47: the controllers' wire grammar with the R47's texts.
#pragma once

#include "nx/NXControllerChannel.h"

namespace HwLink {

class R47Channel : public NXControllerChannel {
public:
    R47Channel(const char* name, const char* wire);
    // The channel factory's creator.
    static VRXChannel* Create(const char* name, const char* wire);
};

} // namespace HwLink
