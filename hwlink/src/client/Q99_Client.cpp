/*
 * Maps Q99 model operations one to one onto the version 1 stubs. Every operation goes through
 * ModelCall, which reaches the connection, lock and id hash through the model owner and reports
 * into the caller's result. No method checks its arguments or keeps a copy of them.
 */
#include "client/Q99_Client.h"

#include "client/NXModelClientCall.h"
#include "client/Q99ProgramStubs.h"

namespace HwLink {

// The base class stores the pointer without owning it and every operation uses it, so the model
// object must outlive this client.
Q99_Client::Q99_Client(INXModelClientOwner* model) : NXModelClient<AbstractQ99>(model) {}

Q99_Client::~Q99_Client() = default;

bool Q99_Client::SetConfiguration(const Q99VariableConfiguration& configuration, VRX_Return* result)
{
    return ModelCall(model(), result, &q99_set_configuration_1, configuration);
}

bool Q99_Client::SaveConfiguration(VRX_Return* result)
{
    return ModelCall(model(), result, &q99_save_configuration_1);
}

bool Q99_Client::SetOutput(const Q99Output& output, VRX_Return* result)
{
    return ModelCall(model(), result, &q99_set_output_1, output);
}

bool Q99_Client::Calibrate(int channel, Q99Capacitor capacitor, VRX_Return* result)
{
    // Channel first, capacitor second, matching the stub's order. After the casts both are
    // int32_t, so a swap would go unnoticed by the compiler.
    return ModelCall(model(), result, &q99_calibrate_1, int32_t(channel), int32_t(capacitor));
}

bool Q99_Client::ClearCalibration(VRX_Return* result)
{
    return ModelCall(model(), result, &q99_clear_calibration_1);
}

bool Q99_Client::SetCalibration(const Q99Calibrations& calibrations, VRX_Return* result)
{
    return ModelCall(model(), result, &q99_set_calibration_1, calibrations);
}

bool Q99_Client::SendInterlockCommand(const InterlockCommand& command, VRX_Return* result)
{
    return ModelCall(model(), result, &q99_send_interlock_command_1, command);
}

bool Q99_Client::SetDosimetry(const Q99DosimetrySettings& settings, VRX_Return* result)
{
    return ModelCall(model(), result, &q99_set_dosimetry_1, settings);
}

bool Q99_Client::SetBeamEnable(bool enable, VRX_Return* result)
{
    // Converts the flag to the int32_t the stub expects, 1 for true and 0 for false.
    return ModelCall(model(), result, &q99_set_beam_enable_1, int32_t(enable ? 1 : 0));
}

bool Q99_Client::SetCompensation(const Q99Compensation& compensation, VRX_Return* result)
{
    return ModelCall(model(), result, &q99_set_compensation_1, compensation);
}

} // namespace HwLink
