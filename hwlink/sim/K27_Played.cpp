/*
 * Turns K27 calls into numbered commands and turns what comes back into records on the K27 device.
 * A call hands a code, a label and a payload to Command, which processes the message
 * synchronously. Replies without an error reach ApplyReply, sorted by command code, and
 * unsolicited records reach ApplyRecord, sorted by data type. Both pass the bytes through Holds
 * first, so data it rejects leaves the device's record unchanged.
 */
#include "sim/K27_Played.h"

#include "client/K27ProgramStubs.h"
#include "nx/K27/K27.h"
#include "sim/K27_Sim.h"

namespace HwLink {

namespace {

// Initialising this constant performs the registration during static initialisation; nothing reads
// its value.
[[maybe_unused]] const bool registered = RegisterPlayed<K27_Played, K27>(K27_DEVICE);

} // namespace

K27_Played::K27_Played(K27* device) : NXModelPlayed<AbstractK27>(device), _k27(device)
{
}

bool K27_Played::SetConfiguration(const K27VariableConfiguration& configuration, VRX_Return* result)
{
    return Command(K27::SET_CONFIGURATION, "K27_SetConfiguration", configuration, result);
}

bool K27_Played::SaveConfiguration(VRX_Return* result)
{
    return Command(K27::SAVE_CONFIGURATION, "K27_SaveConfiguration", nullptr, 0, result);
}

bool K27_Played::SetOutput(const K27Output& output, VRX_Return* result)
{
    return Command(K27::SET_OUTPUT, "K27_SetOutput", output, result);
}

// The simulator acknowledges this command first and then sends the calibrations as a separate
// VRX_K27_CALIBRATIONS record. ApplyRecord takes them from there, so ApplyReply has no case for
// this command.
bool K27_Played::Calibrate(int32_t channel, VRX_Return* result)
{
    return Command(K27_CALIBRATE, "K27_Calibrate", channel, result);
}

bool K27_Played::ClearCalibration(VRX_Return* result)
{
    return Command(K27::CLEAR_CALIBRATION, "K27_ClearCalibration", nullptr, 0, result);
}

bool K27_Played::SetCalibration(const K27Calibrations& calibrations, VRX_Return* result)
{
    return Command(K27::SET_CALIBRATION, "K27_SetCalibration", calibrations, result);
}

bool K27_Played::SetCompensation(const K27Compensations& compensations, VRX_Return* result)
{
    return Command(K27::SET_COMPENSATION, "K27_SetCompensation", compensations, result);
}

bool K27_Played::EnablePid(const K27PidArgs& args, VRX_Return* result)
{
    return Command(K27::ENABLE_PID, "K27_EnablePid", args, result);
}

bool K27_Played::SetPidParameters(const K27PidSetup& setup, VRX_Return* result)
{
    return Command(K27::SET_PID_PARAMETERS, "K27_SetPidParameters", setup, result);
}

// Shared by the clear and set replies and by the unsolicited calibration record, since all three
// carry a full K27Calibrations.
void K27_Played::ApplyCalibrations(const uint8_t* data, uint32_t length)
{
    K27Calibrations calibrations;
    if (Holds(data, length, &calibrations))
        _k27->setCalibrations(calibrations);
}

void K27_Played::ApplyReply(uint8_t command, const uint8_t* data, uint32_t length)
{
    switch (command) {
    case K27::SET_CONFIGURATION: {
        K27VariableConfiguration configuration;
        if (Holds(data, length, &configuration))
            _k27->setVariableConfiguration(configuration);
        break;
    }
    case K27::SET_OUTPUT: {
        K27Output output;
        if (Holds(data, length, &output))
            _k27->setOutput(output);
        break;
    }
    case K27::CLEAR_CALIBRATION:
    case K27::SET_CALIBRATION:
        ApplyCalibrations(data, length);
        break;
    case K27::SET_COMPENSATION: {
        K27Compensations compensations;
        if (Holds(data, length, &compensations))
            _k27->setCompensations(compensations);
        break;
    }
    case K27::SET_PID_PARAMETERS: {
        K27PidSetup setup;
        if (Holds(data, length, &setup))
            _k27->setPidSetup(setup);
        break;
    }
    case K27_Sim::HARDWARE_CONFIGURATION: {
        K27HardwareConfiguration hardware;
        if (Holds(data, length, &hardware))
            _k27->setHardwareConfiguration(hardware);
        break;
    }
    // Replies to the save, calibrate and PID enable commands end here and leave the device's
    // records as they are.
    default:
        break;
    }
}

void K27_Played::HoldSettings()
{
    // The value written is the one just read, so any effect comes from the setter itself.
    _k27->setVariableConfiguration(_k27->variableConfiguration());
}

void K27_Played::ApplyRecord(unsigned dataType, const uint8_t* data, uint32_t length)
{
    if (dataType == 0) {
        K27Data sample;
        if (Holds(data, length, &sample))
            _k27->PushSample(sample);
    } else if (dataType == VRX_K27_CALIBRATIONS) {
        ApplyCalibrations(data, length);
    }
}

} // namespace HwLink
