/*
 * Sorts update entries by type and hands each Q77 record to its virtual handler through
 * DeliverModelRecord. The handlers here do nothing, so a subscriber overrides just those it needs.
 * Their return value is dropped: DeliverModelRecord counts the update and returns true even when
 * no record came.
 */
#include "nx/Q77/Q77Application.h"

#include "nx/NXModelApplication.h"

namespace HwLink {

bool Q77Application::ProcessUpdates(VRX_Return* result)
{
    typedef Q77Application A;
    // A null result becomes type 0, which matches no Q77 record type, so it reaches the base class
    // as null.
    switch (result ? int32_t(result->type) : 0) {
    case VRX_Q77_DATA:
        // The data sample alone is read as opaque bytes; with any length other than
        // sizeof(Q77Data) the handler is skipped but the update still counts.
        return DeliverModelRecord(*this, result, &A::ProcessData, true);
    case VRX_Q77_IC_READBACKS:
        return DeliverModelRecord(*this, result, &A::ProcessICReadbacks);
    case VRX_Q77_VARIABLE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &A::ProcessVariableConfiguration);
    case VRX_Q77_CALIBRATIONS:
        return DeliverModelRecord(*this, result, &A::ProcessCalibration);
    case VRX_Q77_HARDWARE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &A::ProcessHardwareConfiguration);
    case VRX_Q77_AUXILIARY_READBACKS:
        return DeliverModelRecord(*this, result, &A::ProcessAuxiliaryReadbacks);
    case VRX_Q77_OUTPUT:
        return DeliverModelRecord(*this, result, &A::ProcessOutput);
    case VRX_Q77_COMPENSATION:
        return DeliverModelRecord(*this, result, &A::ProcessCompensation);
    default:
        return VRXApplication::ProcessUpdates(result);
    }
}

bool Q77Application::ProcessData(Q77Data*)
{
    return false;
}

bool Q77Application::ProcessVariableConfiguration(Q77VariableConfiguration*)
{
    return false;
}

bool Q77Application::ProcessOutput(Q77Output*)
{
    return false;
}

bool Q77Application::ProcessCalibration(Q77Calibrations*)
{
    return false;
}

bool Q77Application::ProcessHardwareConfiguration(Q77HardwareConfiguration*)
{
    return false;
}

bool Q77Application::ProcessAuxiliaryReadbacks(Q77AuxiliaryReadbacks*)
{
    return false;
}

bool Q77Application::ProcessCompensation(Q77Compensation*)
{
    return false;
}

bool Q77Application::ProcessICReadbacks(Q77ICReadbacks*)
{
    return false;
}

} // namespace HwLink
