// What the V17 page implements to hear of its board's records.
#pragma once

#include "boards/IOBoard/VRXIOBoardApplication.h"
#include "boards/V17/V17.h"

namespace HwLink {

class V17Application : public VRXIOBoardApplication<V17> {
};

} // namespace HwLink
