/*
 * Sorts updates by their type code and hands each K27 record to its own virtual handler through
 * DeliverModelRecord, which receives the application, the update and a pointer to the handler.
 * Whatever is not a K27 type goes to the base class. The handlers here are defaults for a subclass
 * to override, so an application implements just the records it wants.
 */
#include "nx/K27/K27Application.h"

#include "nx/NXModelApplication.h"

namespace HwLink {

bool K27Application::ProcessUpdates(VRX_Return* result)
{
    // Tested before the type is read, since the switch dereferences the result; the base decides
    // what a null one means.
    if (!result)
        return VRXApplication::ProcessUpdates(result);
    switch (int32_t(result->type)) {
    case VRX_K27_DATA:
        // This is the one record delivered with the extra true argument.
        return DeliverModelRecord(*this, result, &K27Application::ProcessData, true);
    case VRX_K27_VARIABLE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &K27Application::ProcessVariableConfiguration);
    case VRX_K27_OUTPUT:
        return DeliverModelRecord(*this, result, &K27Application::ProcessOutput);
    case VRX_K27_CALIBRATIONS:
        return DeliverModelRecord(*this, result, &K27Application::ProcessCalibration);
    case VRX_K27_COMPENSATIONS:
        return DeliverModelRecord(*this, result, &K27Application::ProcessCompensation);
    case VRX_K27_HARDWARE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &K27Application::ProcessHardwareConfiguration);
    case VRX_K27_AUXILIARY_READBACKS:
        return DeliverModelRecord(*this, result, &K27Application::ProcessAuxiliaryReadbacks);
    case VRX_K27_PID_SETUP:
        return DeliverModelRecord(*this, result, &K27Application::ProcessPidSetup);
    default:
        return VRXApplication::ProcessUpdates(result);
    }
}

// False from a default is what an application that overrides nothing reports for a record.
bool K27Application::ProcessData(K27Data*) { return false; }
bool K27Application::ProcessVariableConfiguration(K27VariableConfiguration*) { return false; }
bool K27Application::ProcessOutput(K27Output*) { return false; }
bool K27Application::ProcessCalibration(K27Calibrations*) { return false; }
bool K27Application::ProcessCompensation(K27Compensations*) { return false; }
bool K27Application::ProcessHardwareConfiguration(K27HardwareConfiguration*) { return false; }
bool K27Application::ProcessAuxiliaryReadbacks(K27AuxiliaryReadbacks*) { return false; }
bool K27Application::ProcessPidSetup(K27PidSetup*) { return false; }

} // namespace HwLink
