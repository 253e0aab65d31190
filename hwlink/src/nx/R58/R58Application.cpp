/*
 * Sorts updates by type: hardware configurations and auxiliary readbacks go to their own virtual
 * handlers, while other types and a null result go to the base class. The pointer is tested first
 * because the type is read through it.
 */
#include "nx/R58/R58Application.h"

#include "nx/NXModelApplication.h"

namespace HwLink {

bool R58Application::ProcessUpdates(VRX_Return* result)
{
    if (result && result->type == VRX_R58_HARDWARE_CONFIGURATION)
        return DeliverModelRecord(*this, result, &R58Application::ProcessHardwareConfiguration);
    if (result && result->type == VRX_R58_AUXILIARY_READBACKS)
        return DeliverModelRecord(*this, result, &R58Application::ProcessAuxiliaryReadbacks);
    return VRXApplication::ProcessUpdates(result);
}

bool R58Application::ProcessHardwareConfiguration(R58HardwareConfiguration*)
{
    return false;
}

bool R58Application::ProcessAuxiliaryReadbacks(R58AuxiliaryReadbacks*)
{
    return false;
}

} // namespace HwLink
