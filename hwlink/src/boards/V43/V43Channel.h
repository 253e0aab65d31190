// A named point of a V43 board: analog and digital points 1-8, integer point 1.
#pragma once

#include "boards/IOBoard/VRXRampedIOChannel.h"
#include "boards/V43/V43.h"

namespace HwLink {

class V43Channel : public VRXRampedIOChannel<V43> {
public:
    V43Channel(const char* name, const char* wire);
};

} // namespace HwLink
