/*
 * Answers the K27 model interface by forwarding each operation to its program stub. A method
 * passes ModelCall the owner from model(), the caller's result, the stub's address and the
 * operation's own arguments; the header, RPC result record and client handle that a stub also
 * takes are left to ModelCall.
 */
#include "client/K27_Client.h"

#include "client/K27ProgramStubs.h"
#include "client/NXModelClientCall.h"

namespace HwLink {

K27_Client::K27_Client(INXModelClientOwner* model) : NXModelClient<AbstractK27>(model) {}

K27_Client::~K27_Client() = default;

bool K27_Client::SetConfiguration(const K27VariableConfiguration& configuration, VRX_Return* result)
{
    return ModelCall(model(), result, &k27_set_configuration_1, configuration);
}

bool K27_Client::SaveConfiguration(VRX_Return* result)
{
    return ModelCall(model(), result, &k27_save_configuration_1);
}

bool K27_Client::SetOutput(const K27Output& output, VRX_Return* result)
{
    return ModelCall(model(), result, &k27_set_output_1, output);
}

// The arguments after the stub must match, in order and type, those between its header and RPC
// result: here the single int32_t channel, and none for SaveConfiguration.
bool K27_Client::Calibrate(int32_t channel, VRX_Return* result)
{
    return ModelCall(model(), result, &k27_calibrate_1, channel);
}

bool K27_Client::ClearCalibration(VRX_Return* result)
{
    return ModelCall(model(), result, &k27_clear_calibration_1);
}

bool K27_Client::SetCalibration(const K27Calibrations& calibrations, VRX_Return* result)
{
    return ModelCall(model(), result, &k27_set_calibration_1, calibrations);
}

bool K27_Client::SetCompensation(const K27Compensations& compensations, VRX_Return* result)
{
    return ModelCall(model(), result, &k27_set_compensation_1, compensations);
}

bool K27_Client::EnablePid(const K27PidArgs& args, VRX_Return* result)
{
    return ModelCall(model(), result, &k27_enable_pid_1, args);
}

bool K27_Client::SetPidParameters(const K27PidSetup& setup, VRX_Return* result)
{
    return ModelCall(model(), result, &k27_set_pid_parameters_1, setup);
}

} // namespace HwLink
