// What the J31 page implements to hear of its board's records.
#pragma once

#include "boards/IOBoard/VRXIOBoardApplication.h"
#include "boards/J31/J31.h"

namespace HwLink {

class J31Application : public VRXIOBoardApplication<J31> {
};

} // namespace HwLink
