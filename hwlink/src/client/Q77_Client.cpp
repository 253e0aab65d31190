/*
 * Carries out Q77 model operations for a real device. Most of them pass their own stub to
 * ModelCall, which works over the owner's lock and connection and reports through result. Two
 * paths differ: the NVRAM read goes through ModelReadNVRAM because its reply is bytes for the
 * caller's buffer, and the secondary FPGA image goes to the upload interface looked up on the
 * model object at construction.
 */
#include "client/Q77_Client.h"

#include "client/NXModelClientCall.h"
#include "client/Q77ProgramStubs.h"

namespace HwLink {

// The cross-cast gives null when the model object does not implement IQ77GenericUpload. It runs
// once, here, so the owner must be constructed far enough for its dynamic type to include that
// interface. Neither pointer is owned.
Q77_Client::Q77_Client(INXModelClientOwner* model)
    : NXModelClient<AbstractQ77>(model), _uploads(dynamic_cast<IQ77GenericUpload*>(model))
{
}

Q77_Client::~Q77_Client() = default;

bool Q77_Client::SetConfiguration(const Q77VariableConfiguration& configuration, VRX_Return* result)
{
    return ModelCall(model(), result, &q77_set_configuration_3, configuration);
}

bool Q77_Client::SaveConfiguration(VRX_Return* result)
{
    return ModelCall(model(), result, &q77_save_configuration_3);
}

bool Q77_Client::SetOutput(const Q77Output& output, VRX_Return* result)
{
    return ModelCall(model(), result, &q77_set_output_3, output);
}

bool Q77_Client::SetMonitorCharge(float charge, VRX_Return* result)
{
    return ModelCall(model(), result, &q77_set_monitor_charge_3, charge);
}

bool Q77_Client::Calibrate(int channel, VRX_Return* result)
{
    return ModelCall(model(), result, &q77_calibrate_3, int32_t(channel));
}

bool Q77_Client::ClearCalibration(VRX_Return* result)
{
    return ModelCall(model(), result, &q77_clear_calibration_3);
}

bool Q77_Client::SetCalibration(const Q77Calibrations& calibrations, VRX_Return* result)
{
    return ModelCall(model(), result, &q77_set_calibration_3, calibrations);
}

bool Q77_Client::UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    // Without the upload interface the request is refused locally and only the error code is
    // written.
    if (!_uploads) {
        result->error = VRX_NOT_SUPPORTED;
        return false;
    }
    return _uploads->GenericUploadSecondaryFPGAFirmware(image, result);
}

bool Q77_Client::SendInterlockCommand(const InterlockCommand& command, VRX_Return* result)
{
    return ModelCall(model(), result, &q77_send_interlock_command_3, command);
}

bool Q77_Client::SetDosimetry(const Q77DosimetrySettings& settings, VRX_Return* result)
{
    return ModelCall(model(), result, &q77_set_dosimetry_3, settings);
}

bool Q77_Client::SetBeamEnable(bool enable, VRX_Return* result)
{
    // The stub takes an int32_t, so the flag is sent as exactly 1 or 0.
    return ModelCall(model(), result, &q77_set_beam_enable_3, int32_t(enable ? 1 : 0));
}

bool Q77_Client::SetCompensation(const Q77Compensation& compensation, VRX_Return* result)
{
    return ModelCall(model(), result, &q77_set_compensation_3, compensation);
}

bool Q77_Client::ClearNVRAM(VRX_Return* result)
{
    return ModelCall(model(), result, &q77_clear_nvram_3);
}

bool Q77_Client::ReadNVRAM(uint32_t size, VRX_Return* result)
{
    // size is what the device is asked for, while the room check uses the reply's length against
    // the caller's record. With size 4096 and a 1024-byte buffer, a 512-byte reply is copied and
    // the record's length becomes 512, whereas a 2048-byte reply is refused.
    return ModelReadNVRAM(model(), "HwLink::Q77_Client::ReadNVRAM", result, &q77_read_nvram_3, size);
}

bool Q77_Client::ReloadSavedConfiguration()
{
    return true;
}

bool Q77_Client::ReSaveConfiguration()
{
    return true;
}

} // namespace HwLink
