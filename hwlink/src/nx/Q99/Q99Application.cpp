/*
 * Sorts update entries by type and hands each Q99 record to its virtual handler, leaving other
 * types to the base class. One readbacks record feeds two handlers, so ProcessReadbacks sits
 * between DeliverModelRecord and them.
 */
#include "nx/Q99/Q99Application.h"

#include <cstddef>

#include "nx/NXModelApplication.h"

namespace HwLink {

// Stops the build if a change to the auxiliary part or its padding moves the ion-chamber part from
// its expected place.
static_assert(offsetof(Q99Readbacks, ic) == 24, "the ion-chamber readbacks start at byte 24");

bool Q99Application::ProcessUpdates(VRX_Return* result)
{
    typedef Q99Application A;
    // A null result is treated as type 0 and falls through to the base class.
    switch (result ? int32_t(result->type) : 0) {
    case VRX_Q99_DATA:
        return DeliverModelRecord(*this, result, &A::ProcessData, true);
    case VRX_Q99_READBACKS:
        return DeliverModelRecord(*this, result, &A::ProcessReadbacks);
    case VRX_Q99_VARIABLE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &A::ProcessVariableConfiguration);
    case VRX_Q99_CALIBRATIONS:
        return DeliverModelRecord(*this, result, &A::ProcessCalibration);
    case VRX_Q99_HARDWARE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &A::ProcessHardwareConfiguration);
    case VRX_Q99_OUTPUT:
        return DeliverModelRecord(*this, result, &A::ProcessOutput);
    case VRX_Q99_COMPENSATION:
        return DeliverModelRecord(*this, result, &A::ProcessCompensation);
    default:
        return VRXApplication::ProcessUpdates(result);
    }
}

bool Q99Application::ProcessReadbacks(Q99Readbacks* readbacks)
{
    // Both pointers lead into the same lent record, so neither may be kept after the call.
    // DeliverModelRecord calls this only with a record present, which is why there is no null
    // check. The second handler runs whatever the first returns.
    ProcessAuxiliaryReadbacks(&readbacks->auxiliary);
    ProcessICReadbacks(&readbacks->ic);
    return true;
}

bool Q99Application::ProcessData(Q99Data*)
{
    return false;
}

bool Q99Application::ProcessVariableConfiguration(Q99VariableConfiguration*)
{
    return false;
}

bool Q99Application::ProcessOutput(Q99Output*)
{
    return false;
}

bool Q99Application::ProcessCalibration(Q99Calibrations*)
{
    return false;
}

bool Q99Application::ProcessHardwareConfiguration(Q99HardwareConfiguration*)
{
    return false;
}

bool Q99Application::ProcessAuxiliaryReadbacks(Q99AuxiliaryReadbacks*)
{
    return false;
}

bool Q99Application::ProcessCompensation(Q99Compensation*)
{
    return false;
}

bool Q99Application::ProcessICReadbacks(Q99ICReadbacks*)
{
    return false;
}

} // namespace HwLink
