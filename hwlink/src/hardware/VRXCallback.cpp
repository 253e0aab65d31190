/*
 * Defines the virtual destructor through which derived callback objects can be deleted.
 */
#include "hardware/VRXCallback.h"

namespace HwLink {

VRXCallback::~VRXCallback() = default;

} // namespace HwLink
