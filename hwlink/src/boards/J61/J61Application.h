// What the J61 page implements to hear of its board's records and of the
// temperature it asks for.
#pragma once

#include "boards/IOBoard/VRXIOBoardApplication.h"
#include "boards/J61/J61.h"

namespace HwLink {

class J61Application : public VRXIOBoardApplication<J61> {
};

} // namespace HwLink
