/*
 * Routes a hardware configuration update to its own overridable handler and passes other updates,
 * a null result included, on to the base class.
 */
#include "nx/R47/R47Application.h"

#include "nx/NXModelApplication.h"

namespace HwLink {

bool R47Application::ProcessUpdates(VRX_Return* result)
{
    if (result && result->type == VRX_R47_HARDWARE_CONFIGURATION)
        return DeliverModelRecord(*this, result, &R47Application::ProcessHardwareConfiguration);
    return VRXApplication::ProcessUpdates(result);
}

bool R47Application::ProcessHardwareConfiguration(R47HardwareConfiguration*)
{
    return false;
}

} // namespace HwLink
