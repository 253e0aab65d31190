// A named point of a V17 board: analog points 1-2, digital inputs and outputs 1-4, integer point 1.
#pragma once

#include "boards/IOBoard/VRXRampedIOChannel.h"
#include "boards/V17/V17.h"

namespace HwLink {

class V17Channel : public VRXRampedIOChannel<V17> {
public:
    V17Channel(const char* name, const char* wire);
};

} // namespace HwLink
