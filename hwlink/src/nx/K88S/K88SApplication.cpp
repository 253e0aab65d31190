/*
 * Routes each incoming update to the handler for its record type. ProcessUpdates picks the handler
 * by the type in the result and hands both to DeliverModelRecord; a type it does not list goes to
 * the base class. The record handlers here do nothing and return false, so a subclass overrides
 * just those it needs. The readbacks update is the exception: it passes through a private step
 * that splits it between two handlers.
 */
#include "nx/K88S/K88SApplication.h"

#include "nx/NXModelApplication.h"

namespace HwLink {

bool K88SApplication::ProcessUpdates(VRX_Return* result)
{
    // A null result has no type to switch on, so the base decides what to do with it.
    if (!result)
        return VRXApplication::ProcessUpdates(result);
    switch (int32_t(result->type)) {
    case VRX_K88S_SWEEP_DATA:
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessSweepData);
    case VRX_K88S_DATA:
        // The extra true goes with the rule that a data sample must be exactly one K88SData long;
        // the other nine calls leave that argument at its default.
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessData, true);
    case VRX_K88S_VARIABLE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessVariableConfiguration);
    case VRX_K88S_OUTPUT:
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessOutput);
    case VRX_K88S_ENCODER_CONFIGURATION:
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessEncoderConfiguration);
    case VRX_K88S_ANALOG_OUTPUT_WAVEFORM:
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessAnalogOutputWaveform);
    case VRX_K88S_CALIBRATIONS:
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessCalibration);
    case VRX_K88S_HARDWARE_CONFIGURATION:
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessHardwareConfiguration);
    case VRX_K88S_READBACKS:
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessReadbacks);
    case VRX_K88S_COMPENSATION:
        return DeliverModelRecord(*this, result, &K88SApplication::ProcessCompensation);
    default:
        return VRXApplication::ProcessUpdates(result);
    }
}

// Both parts are offered whatever the first handler returns. Their results are dropped and the
// answer is true, even when neither handler is overridden. The pointers lead into the lent record,
// so a handler must copy what it wants to keep.
bool K88SApplication::ProcessReadbacks(K88SReadbacks* readbacks)
{
    ProcessAuxiliaryReadbacks(&readbacks->auxiliary);
    ProcessICReadbacks(&readbacks->ic);
    return true;
}

bool K88SApplication::ProcessSweepData(K88SSweepData*)
{
    return false;
}

bool K88SApplication::ProcessData(K88SData*)
{
    return false;
}

bool K88SApplication::ProcessVariableConfiguration(K88SVariableConfiguration*)
{
    return false;
}

bool K88SApplication::ProcessOutput(K88SOutput*)
{
    return false;
}

bool K88SApplication::ProcessEncoderConfiguration(K88SEncoderConfiguration*)
{
    return false;
}

bool K88SApplication::ProcessAnalogOutputWaveform(K88SAnalogOutputWaveform*)
{
    return false;
}

bool K88SApplication::ProcessCalibration(K88SCalibrations*)
{
    return false;
}

bool K88SApplication::ProcessHardwareConfiguration(K88SHardwareConfiguration*)
{
    return false;
}

bool K88SApplication::ProcessAuxiliaryReadbacks(K88SAuxiliaryReadbacks*)
{
    return false;
}

bool K88SApplication::ProcessCompensation(K88SCompensation*)
{
    return false;
}

bool K88SApplication::ProcessICReadbacks(K88SICReadbacks*)
{
    return false;
}

} // namespace HwLink
