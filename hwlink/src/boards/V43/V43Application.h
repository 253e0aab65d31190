// What the V43 page implements to hear of its board's records.
#pragma once

#include "boards/IOBoard/VRXIOBoardApplication.h"
#include "boards/V43/V43.h"

namespace HwLink {

class V43Application : public VRXIOBoardApplication<V43> {
};

} // namespace HwLink
