/*
 * Turns the calls on a played T73 into commands for its simulator and feeds what comes back into
 * the T73 object. An outgoing call is a single Command with a code and a name, carrying a record,
 * a channel number or no payload. On the way back, ApplyReply takes up an echoed configuration and
 * ApplyRecord a sample, both through setters of the device in _t73.
 */
#include "sim/T73_Played.h"

#include "client/T73ProgramStubs.h"
#include "nx/T73/T73.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = RegisterPlayed<T73_Played, T73>(T73_DEVICE);

} // namespace

T73_Played::T73_Played(T73* device) : NXModelPlayed<AbstractT73>(device), _t73(device)
{
}

bool T73_Played::SetConfiguration(const T73VariableConfiguration& configuration, VRX_Return* result)
{
    return Command(T73_SET_CONFIGURATION, "T73_SetConfiguration", configuration, result);
}

bool T73_Played::SaveConfiguration(VRX_Return* result)
{
    // Null with length 0: the code alone says what to do.
    return Command(T73_SAVE_CONFIGURATION, "T73_SaveConfiguration", nullptr, 0, result);
}

bool T73_Played::SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRX_Return* result)
{
    return Command(T73_SET_ENCODER_CONFIGURATION, "T73_SetEncoderConfiguration", configuration, result);
}

bool T73_Played::SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRX_Return* result)
{
    return Command(T73_SET_TEST_PULSE_CONFIGURATION, "T73_SetTestPulseConfiguration", configuration, result);
}

bool T73_Played::ZeroEncoder(VRX_Return* result)
{
    return Command(T73_ZERO_ENCODER, "T73_ZeroEncoder", nullptr, 0, result);
}

bool T73_Played::CalibrateDiscriminators(int32_t channel, VRX_Return* result)
{
    return Command(T73_CALIBRATE_DISCRIMINATORS, "T73_CalibrateDiscriminators", channel, result);
}

bool T73_Played::CalibrateHV(int32_t channel, VRX_Return* result)
{
    return Command(T73_CALIBRATE_HV, "T73_CalibrateHV", channel, result);
}

bool T73_Played::SetCalibration(const T73Calibrations& calibrations, VRX_Return* result)
{
    return Command(T73_SET_CALIBRATION, "T73_SetCalibration", calibrations, result);
}

bool T73_Played::ClearCalibration(VRX_Return* result)
{
    return Command(T73_CLEAR_CALIBRATION, "T73_ClearCalibration", nullptr, 0, result);
}

bool T73_Played::ClearOverflow(int32_t channel, VRX_Return* result)
{
    return Command(T73_CLEAR_OVERFLOW, "T73_ClearOverflow", channel, result);
}

void T73_Played::ApplyReply(uint8_t command, const uint8_t* data, uint32_t length)
{
    // Only the reply to T73_SET_CONFIGURATION changes the device, and only if Holds accepts its
    // bytes; other replies are passed over here.
    T73VariableConfiguration configuration;
    if (command == T73_SET_CONFIGURATION && Holds(data, length, &configuration))
        _t73->setVariableConfiguration(configuration);
}

void T73_Played::HoldSettings()
{
    // Hands the device its own present configuration through the setter that ApplyReply uses; no
    // command is sent.
    _t73->setVariableConfiguration(_t73->variableConfiguration());
}

void T73_Played::ApplyRecord(unsigned dataType, const uint8_t* data, uint32_t length)
{
    T73Data sample;
    // The type is tested first, so Holds sees only records of data type 0; others leave the last
    // sample in place.
    if (dataType == 0 && Holds(data, length, &sample))
        _t73->setData(sample);
}

} // namespace HwLink
