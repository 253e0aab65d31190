// What the W53 page implements to hear of its board's records and of the
// temperature it asks for.
#pragma once

#include "boards/IOBoard/VRXIOBoardApplication.h"
#include "boards/W53/W53.h"

namespace HwLink {

class W53Application : public VRXIOBoardApplication<W53> {
};

} // namespace HwLink
