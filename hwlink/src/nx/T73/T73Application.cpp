/*
 * Routes update records to one virtual handler per record type. ProcessUpdates picks the handler
 * from the type of the result and hands both to DeliverModelRecord; a type without a case goes to
 * the base class. The handlers here do nothing and return false, so a subclass overrides just the
 * ones it needs.
 */
#include "nx/T73/T73Application.h"

#include "nx/NXModelApplication.h"

namespace HwLink {

bool T73Application::ProcessUpdates(VRX_Return* result)
{
    // A null result counts as type 0, which is none of the T73's types, so it falls to the default
    // and the base gets the null pointer.
    switch (result ? int(result->type) : 0) {
    case VRX_T73_DATA:
        return DeliverModelRecord(*this, result, &T73Application::ProcessData);
    case VRX_T73_VARIABLE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &T73Application::ProcessVariableConfiguration);
    case VRX_T73_ENCODER_CONFIGURATION:
        return DeliverModelRecord(*this, result, &T73Application::ProcessEncoderConfiguration);
    case VRX_T73_TEST_PULSE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &T73Application::ProcessTestPulseConfiguration);
    case VRX_T73_HARDWARE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &T73Application::ProcessHardwareConfiguration);
    case VRX_T73_AUXILIARY_READBACKS:
        return DeliverModelRecord(*this, result, &T73Application::ProcessAuxiliaryReadbacks);
    case VRX_T73_CALIBRATIONS:
        return DeliverModelRecord(*this, result, &T73Application::ProcessCalibration);
    default:
        return VRXApplication::ProcessUpdates(result);
    }
}

// The parameter stays unnamed because the default ignores the record; an override must copy what
// it wants to keep past the call.
bool T73Application::ProcessData(T73Data*)
{
    return false;
}

bool T73Application::ProcessVariableConfiguration(T73VariableConfiguration*)
{
    return false;
}

bool T73Application::ProcessEncoderConfiguration(T73EncoderConfiguration*)
{
    return false;
}

bool T73Application::ProcessTestPulseConfiguration(T73TestPulseConfiguration*)
{
    return false;
}

bool T73Application::ProcessHardwareConfiguration(T73HardwareConfiguration*)
{
    return false;
}

bool T73Application::ProcessAuxiliaryReadbacks(T73AuxiliaryReadbacks*)
{
    return false;
}

bool T73Application::ProcessCalibration(T73Calibrations*)
{
    return false;
}

} // namespace HwLink
