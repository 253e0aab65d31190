/*
 * Implements the T73 operations by pairing each with its stub and leaving the call itself to
 * ModelCall. The model supplied at construction is what every call goes through. Arguments are
 * forwarded unchanged, and the outcome comes back in the caller's VRX_Return.
 */
#include "client/T73_Client.h"

#include "client/NXModelClientCall.h"
#include "client/T73ProgramStubs.h"

namespace HwLink {

T73_Client::T73_Client(INXModelClientOwner* model) : NXModelClient<AbstractT73>(model) {}

T73_Client::~T73_Client() = default;

bool T73_Client::SetConfiguration(const T73VariableConfiguration& configuration, VRX_Return* result)
{
    return ModelCall(model(), result, &t73_set_configuration_2, configuration);
}

// Carries no configuration of its own; SetConfiguration is the call that sends one.
bool T73_Client::SaveConfiguration(VRX_Return* result)
{
    return ModelCall(model(), result, &t73_save_configuration_2);
}

bool T73_Client::SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRX_Return* result)
{
    return ModelCall(model(), result, &t73_set_encoder_configuration_2, configuration);
}

bool T73_Client::SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRX_Return* result)
{
    return ModelCall(model(), result, &t73_set_test_pulse_configuration_2, configuration);
}

bool T73_Client::ZeroEncoder(VRX_Return* result)
{
    return ModelCall(model(), result, &t73_zero_encoder_2);
}

// The stub's parameters between header and result must match what follows the stub here, in number
// and order; this one takes just the channel.
bool T73_Client::CalibrateDiscriminators(int32_t channel, VRX_Return* result)
{
    return ModelCall(model(), result, &t73_calibrate_discriminators_2, channel);
}

bool T73_Client::CalibrateHV(int32_t channel, VRX_Return* result)
{
    return ModelCall(model(), result, &t73_calibrate_hv_2, channel);
}

// The record is passed on by reference, so it must stay unchanged until the call returns.
bool T73_Client::SetCalibration(const T73Calibrations& calibrations, VRX_Return* result)
{
    return ModelCall(model(), result, &t73_set_calibration_2, calibrations);
}

bool T73_Client::ClearCalibration(VRX_Return* result)
{
    return ModelCall(model(), result, &t73_clear_calibration_2);
}

// No channel check is made here or in the stub.
bool T73_Client::ClearOverflow(int32_t channel, VRX_Return* result)
{
    return ModelCall(model(), result, &t73_clear_overflow_2, channel);
}

} // namespace HwLink
