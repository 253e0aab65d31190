/*
 * Registers the Q77 model with its channel creator at static initialisation, checks its
 * configuration and calibration records, and routes its commands. The forms that take a VRX_Return
 * mostly go through ForwardToModel to the model implementation. The shorter forms either wrap
 * those calls with DirectForm or queue a message, which RunModelCommand later turns back into the
 * same call.
 */
#include "nx/Q77/Q77.h"

#include "nx/Q77/Q77Channel.h"
#include "nx/Q77/Q77DeviceProgram.h"
#include "programs/Q77Program.h"

namespace HwLink {

const VRX_RPC::DispatchFunction Q77::kDispatch = &q77_service_program_3;
void (*const Q77::kInstallHandler)() = &Q77DeviceProgram::Install;

namespace {

// Initialised for the side effect of registering; nothing reads the value.
[[maybe_unused]] const bool registered = RegisterNXModel<Q77>(&Q77Channel::Create);

} // namespace

Q77::Q77(const char* address, const char* name, VRXDeviceTypes type, VRXHardware* parent, VRXSystem* system)
    : Electrometer(address, name, type, parent, system)
{
    for (float& gain : _calibrations.channels.gain)
        gain = 1.0f;
    // Registered by address with size and changed flag, so each record and its flag must be
    // members that live as long as the device.
    AddUpdateRecord(VRX_Q77_IC_READBACKS, &_icReadbacks, sizeof _icReadbacks, &_icReadbacksChanged);
    AddUpdateRecord(VRX_Q77_AUXILIARY_READBACKS, &_auxiliaryReadbacks, sizeof _auxiliaryReadbacks,
                    &_auxiliaryReadbacksChanged);
}

Q77::~Q77() = default;

const char* Q77::CheckConfiguration(Q77VariableConfiguration* c)
{
    // Whole seconds must be 0, so the nanoseconds alone carry the time: 50719 fails, while 50720
    // and 1103520 both pass.
    if (c->integrationTime.tv_sec != 0 || c->integrationTime.tv_nsec < MIN_INT_TIME_NS
        || c->integrationTime.tv_nsec > MAX_INT_TIME_NS)
        return "Integration time out of range.";
    if (c->conversionsPerSample > 255)
        return "Up to 255 conversions per sample allowed.";
    // 0 counts as one conversion. It is corrected before CheckAcquisition reads the record, and
    // the correction stays even if a later check fails.
    if (c->conversionsPerSample == 0)
        c->conversionsPerSample = 1;
    if (const char* failure = IonChamberChecks::CheckAcquisition(c))
        return failure;
    if (c->HCCConfiguration.range < 0 || c->HCCConfiguration.range > 3)
        return "Invalid HCC range.";
    if (c->HCCConfiguration.filter > 15)
        return "Invalid HCC filter setting.";
    if (c->calibrationCurrentChannel > 128)
        return "Invalid calibration current channel.";
    return nullptr;
}

const char* Q77::CheckCalibrations(const Q77Calibrations& c)
{
    using namespace IonChamberChecks;
    if (MaskedGainsOutOfRange(c.channels.validMask, c.channels.gain, Q77_CHANNELS))
        return kChannelGainText;
    if (FlaggedGainsOutOfRange(c.hccRanges, Q77_HCC_RANGES))
        return kHCCGainText;
    return HighVoltageAndAnalogFailure(c);
}

bool Q77::SetMonitorCharge(float charge, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractQ77* m) { return m->SetMonitorCharge(charge, result); });
}

bool Q77::SetMonitorCharge(float charge, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The charge travels as a float, and RunModelCommand must read it back as the same type.
    return QueueModelCommand(SET_MONITOR_CHARGE, "Q77_SetMonitorCharge", charge, priority, callback);
}

bool Q77::Calibrate(int channel, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractQ77* m) { return m->Calibrate(channel, result); });
}

int16_t Q77::Calibrate(int channel)
{
    return DirectForm([&](VRX_Return* r) { Calibrate(channel, r); });
}

bool Q77::UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    // A played device serves the image directly. Otherwise the model client gets it and may come
    // back through GenericUploadSecondaryFPGAFirmware.
    if (isThisDevice())
        return VRXDeviceNX::UploadSecondaryFPGAFirmware(image, result);
    return ForwardToModel(result, [&](AbstractQ77* m) { return m->UploadSecondaryFPGAFirmware(image, result); });
}

bool Q77::GenericUploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result)
{
    // The qualified call skips the virtual override; an unqualified one would send the image to
    // the model client again.
    return VRXDeviceNX::UploadSecondaryFPGAFirmware(image, result);
}

bool Q77::ClearNVRAM(VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractQ77* m) { return m->ClearNVRAM(result); });
}

bool Q77::ReadNVRAM(uint32_t size, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractQ77* m) { return m->ReadNVRAM(size, result); });
}

bool Q77::ReadNVRAMSample(VRX_Return* result)
{
    return ReadNVRAM(0, result);
}

bool Q77::ReadNVRAMAll(VRX_Return* result)
{
    return ReadNVRAM(NVRAM_ALL, result);
}

bool Q77::ReloadSavedConfiguration()
{
    AbstractQ77* implementation = modelImplementation();
    return implementation && implementation->ReloadSavedConfiguration();
}

bool Q77::ReSaveConfiguration()
{
    AbstractQ77* implementation = modelImplementation();
    return implementation && implementation->ReSaveConfiguration();
}

bool Q77::RunModelCommand(VRXLoopOutMessage* message, VRX_Return* result)
{
    // False means the command is not this model's own. True means only that it was recognised; the
    // outcome of the charge command is left to result.
    if (message->GetCommand() != SET_MONITOR_CHARGE)
        return false;
    RunWith<float>(message, result, [&](float charge) { SetMonitorCharge(charge, result); });
    return true;
}

} // namespace HwLink
