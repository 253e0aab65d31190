#include "core/VRXState.h"

namespace HwLink {

VRXState::~VRXState() = default;

} // namespace HwLink
