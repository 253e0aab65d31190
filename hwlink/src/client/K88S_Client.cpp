/*
 * Forwards K88S model operations to the device as remote calls. Each setter or command hands its
 * own stub and arguments to ModelCall, which wraps the model owner in an endpoint supplying the
 * lock, the connection and the id hash, and the answer comes back through result. No settings are
 * cached on this side, so the two saved-configuration methods at the end have nothing to send.
 */
#include "client/K88S_Client.h"

#include "client/K88SProgramStubs.h"
#include "client/NXModelClientCall.h"

namespace HwLink {

K88S_Client::K88S_Client(INXModelClientOwner* model) : NXModelClient<AbstractK88S>(model) {}

K88S_Client::~K88S_Client() = default;

bool K88S_Client::SetConfiguration(const K88SVariableConfiguration& configuration, VRX_Return* result)
{
    return ModelCall(model(), result, &k88s_set_configuration_4, configuration);
}

bool K88S_Client::SaveConfiguration(VRX_Return* result)
{
    return ModelCall(model(), result, &k88s_save_configuration_4);
}

bool K88S_Client::SetOutput(const K88SOutput& output, VRX_Return* result)
{
    return ModelCall(model(), result, &k88s_set_output_4, output);
}

bool K88S_Client::SetEncoderConfiguration(const K88SEncoderConfiguration& configuration, VRX_Return* result)
{
    return ModelCall(model(), result, &k88s_set_encoder_configuration_4, configuration);
}

bool K88S_Client::SetOutputWaveform(const K88SAnalogOutputWaveform& waveform, VRX_Return* result)
{
    return ModelCall(model(), result, &k88s_set_output_waveform_4, waveform);
}

bool K88S_Client::Calibrate(int channel, K88SRange range, VRX_Return* result)
{
    // The enum goes out as its plain int32_t value after the channel. Both arguments then have the
    // same type, so the compiler would not notice them being swapped. Neither is range-checked
    // here.
    return ModelCall(model(), result, &k88s_calibrate_4, int32_t(channel), int32_t(range));
}

bool K88S_Client::ClearCalibration(VRX_Return* result)
{
    return ModelCall(model(), result, &k88s_clear_calibration_4);
}

bool K88S_Client::ZeroEncoder(VRX_Return* result)
{
    return ModelCall(model(), result, &k88s_zero_encoder_4);
}

bool K88S_Client::SetCalibration(const K88SCalibrations& calibrations, VRX_Return* result)
{
    return ModelCall(model(), result, &k88s_set_calibration_4, calibrations);
}

bool K88S_Client::SetCompensation(const K88SCompensation& compensation, VRX_Return* result)
{
    return ModelCall(model(), result, &k88s_set_compensation_4, compensation);
}

bool K88S_Client::ReloadSavedConfiguration()
{
    // Returns without using the model's lock or connection, so true here says nothing about
    // whether the device is reachable.
    return true;
}

bool K88S_Client::ReSaveConfiguration()
{
    return true;
}

} // namespace HwLink
