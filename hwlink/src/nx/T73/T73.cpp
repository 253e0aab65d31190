/*
 * Checks settings before they go to a T73 and keeps the records the device reports. The
 * synchronous form of an operation makes the checks and forwards to the model implementation; the
 * direct form wraps it, and the queued form sends a command code and payload that
 * ProcessDeviceSpecificOutMessage later hands back to it. In the other direction, setters store a
 * record under _recordLock and then raise its changed flag, which dataTypeChanged consumes before
 * dataByType gives the record out. Samples can also pass through an optional ring, which has a
 * lock of its own.
 */
#include "nx/T73/T73.h"

#include <cstdlib>
#include <cstring>

#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"
#include "programs/T73Program.h"

namespace HwLink {

const VRX_RPC::DispatchFunction T73::kDispatch = &t73_service_program_2;

namespace {

// The variable exists so that the registration runs during static initialization.
[[maybe_unused]] const bool registered = RegisterNXModel<T73>();

const char* const kLimitPolarities = "Discriminator limit polarities do not match.";
const char* const kLimitRange = "Discriminator limit out of range.";
const char* const kAnalogRange = "Analog output limit out of range.";
const char* const kTriggerSource = "Invalid trigger source.";
const char* const kTriggerPolarity = "Invalid trigger polarity.";
const char* const kPauseStop = "Cannot use the same source for pause and stop trigger.";
const char* const kSweepPolarities = "Sweep start/end/increment polarities do not match.";
const char* const kSweepIncrement = "Sweep increment out of range.";
const char* const kSweepStart = "Sweep start is out of range.";
const char* const kSweepEnd = "Sweep end is out of range.";
const char* const kSweepIncompatible = "Sweep start and end are incompatible.";
const char* const kBurstSize = "Invalid burst size.";
const char* const kMaxEncoder = "Invalid max encoder value.";
const char* const kDacGain = "HV DAC gain is out of range.  Check jumpers.";
const char* const kAdcGain = "HV ADC gain is out of range.  Check jumpers.";
// A trigger mode the device does not have is refused without a text.
const char* const kNoText = "";

// This limit is inclusive and the encoder's below is exclusive, so 65535 is the largest value
// accepted for either.
constexpr uint32_t kMaxBurst = 65535;
constexpr uint32_t kEncoderLimit = 65536;
constexpr double kFullScale = 32767.0;
// Readback gain window of a supply without a current read-back.
constexpr float kPlainAdcLow = 0.09155461f;
constexpr float kPlainAdcHigh = 0.11190008f;

// Every range is written as the condition that must hold, so that a value
// that is not a number fails it.
const char* CheckSweep(const T73SweepSettings& sweep)
{
    const float W = sweep.sweepIncrement;
    const float S = sweep.sweepStart;
    const float E = sweep.sweepEnd;
    // A negative product means opposite signs. Zero passes, so a sweep may start at 0 in either
    // direction. A value that is not a number passes here too, since its comparison is false, and
    // is caught by the ranges below.
    if (S * E < 0 || W * E < 0)
        return kSweepPolarities;
    // The sign of the end gives the direction. An end of 0 counts as positive but cannot pass: a
    // positive increment is larger than it, and a zero or negative one fails the window.
    const float s = E < 0 ? -1.0f : 1.0f;
    // With matching signs this is the size of the increment: an end of -3 and an increment of -0.5
    // give 0.5.
    const float window = s * W;
    if (!(window >= 0.0005 && window <= 5.0))
        return kSweepIncrement;
    if (s > 0) {
        // The start must leave room for one increment below 5, and the end must lie at least one
        // increment above the start. With an increment of 0.5, a start of 1 and an end of 3 pass,
        // while a start of 2.8 and the same end are incompatible because 3.3 is needed.
        if (!(S <= 5 - W && S >= 0))
            return kSweepStart;
        if (!(E >= W && E <= 5))
            return kSweepEnd;
        if (!(E >= S + W))
            return kSweepIncompatible;
    } else {
        // The mirror of the branch above, with a negative increment: -0.5 makes -4.5 the lowest
        // start, and the end must lie at least 0.5 below the start.
        if (!(S >= -5 - W && S <= 0))
            return kSweepStart;
        if (!(E <= W && E >= -5))
            return kSweepEnd;
        if (!(E <= S + W))
            return kSweepIncompatible;
    }
    return nullptr;
}

// The set-up's checks on the copy that is sent; corrections are made in
// place. Null when it may go, else the failure's text.
const char* CheckConfiguration(T73VariableConfiguration& c)
{
    for (unsigned i = 0; i < T73_CHANNELS; ++i) {
        const float L = c.lowLimit[i];
        const float H = c.highLimit[i];
        const float A = c.analogOutput[i];
        // A limit of 0 goes with either sign, because the product is then not negative.
        if (L * H < 0)
            return kLimitPolarities;
        // The high limit is the one farther from zero in both polarities: 0.5 and 2 pass as low
        // and high, and so do -0.5 and -2. Equal limits fail, which refuses a pair of zeros.
        const bool window = H >= 0 ? (0 <= L && H <= 5 && L < H) : (L <= 0 && -5 <= H && H < L);
        if (!window)
            return kLimitRange;
        if (!(-5 <= A && A <= 5))
            return kAnalogRange;
    }
    // A negative mode is no mode either.
    if (uint32_t(c.acquisitionMode) > 6)
        return kNoText;
    // Cleared by modes 1 and 6, which zero the trigger sources and the gate themselves and so
    // leave nothing to check.
    bool triggerChecks = true;
    // A mode zeroes the trigger sources it does not use, so values left over from another mode
    // neither fail the checks below nor reach the device. In mode 3, for example, a pause source
    // of 2 is sent as 0.
    switch (c.acquisitionMode) {
    case 1: // internal
        c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = 0;
        c.BNCStartGate = 0;
        triggerChecks = false;
        break;
    case 2: // external start
        c.pauseTriggerSource = c.stopTriggerSource = 0;
        break;
    case 3: // external start-stop
        c.pauseTriggerSource = 0;
        break;
    case 4: // external start-hold
        // The count of 1 also feeds the buffer clamp below: with no start source a buffer size of
        // 100 is sent as 1, while with a start source it stays 100.
        c.burstCount = 1;
        c.pauseTriggerSource = c.stopTriggerSource = 0;
        break;
    case 5: // external windowed
        c.stopTriggerSource = 0;
        break;
    case 6: { // discriminator sweep
        c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = 0;
        // The sweep settings are checked in this mode alone; in the others they are passed on as
        // they came.
        if (const char* text = CheckSweep(c.sweepSettings))
            return text;
        c.BNCStartGate = 0;
        c.accumulationMode = 0;
        triggerChecks = false;
        break;
    }
    // Mode 0 is what arrives here, as values above 6 have been refused. Its fields are kept as
    // given and must pass the trigger checks by themselves.
    default: // custom
        break;
    }
    // Stays true unless the trigger checks run and find a start source, so the modes that skip
    // them have their buffer clamped as well.
    bool clampBuffer = true;
    if (triggerChecks) {
        if (c.startTriggerSource > 3 || c.pauseTriggerSource > 3 || c.stopTriggerSource > 3)
            return kTriggerSource;
        if (c.BNCStartGate > 1)
            return kTriggerPolarity;
        // Both sources may be 0; the conflict is between two equal sources that are in use.
        if (c.stopTriggerSource != 0 && c.stopTriggerSource == c.pauseTriggerSource)
            return kPauseStop;
        clampBuffer = c.startTriggerSource == 0;
    }
    // The buffer need not be larger than the burst: a count of 100 with a buffer of 1000 sends a
    // buffer of 100. A count of 0 leaves the buffer size alone.
    if (clampBuffer && c.burstCount != 0 && c.burstCount < c.burstBufferSize)
        c.burstBufferSize = c.burstCount;
    // Tested after the clamp, so the corrected size is what counts. A count of 100 with a buffer
    // of 70000 passes as 100 when there is no start source and is refused when there is one.
    if (c.burstBufferSize > kMaxBurst || c.burstCount > kMaxBurst)
        return kBurstSize;
    // An unknown accumulation mode is replaced by 0 and does not fail the set-up.
    if (c.accumulationMode != 0 && c.accumulationMode != 1)
        c.accumulationMode = 0;
    return nullptr;
}

// The high-voltage gains of each channel with a full scale, against that
// full scale. Null when they may go.
const char* CheckCalibrations(const T73Calibrations& calibrations, const T73HardwareConfiguration& hardware)
{
    for (unsigned i = 0; i < T73_CHANNELS; ++i) {
        const int32_t c = hardware.highVoltageMaximum[i];
        // Skipping a full scale of 0 also keeps the divisions below from dividing by zero.
        if (c == 0)
            continue;
        // Converted to double before the absolute value is taken, because the most negative
        // int32_t has no positive counterpart in its own type.
        const double magnitude = std::abs(double(c));
        const float sigma = c > 0 ? 1.0f : -1.0f;
        // The DAC gain must carry the sign of the supply; multiplying by that sign lets one
        // positive window serve both polarities.
        const float dac = sigma * calibrations.blocks[T73_CAL_HIGH_VOLTAGE_DAC].gain[i];
        // The window is 10 percent either side of 32767 divided by the full scale. A full scale of
        // 3000 accepts gains from about 9.83 to 12.01, and one of -3000 accepts -12.01 to -9.83.
        const float dacLow = float(0.9 * kFullScale / magnitude);
        const float dacHigh = float(1.1 * kFullScale / magnitude);
        if (!(dac >= dacLow && dac <= dacHigh))
            return kDacGain;
        const float adc = calibrations.blocks[T73_CAL_HIGH_VOLTAGE_ADC].gain[i];
        // On the magnitude: a negative supply reads back through the same
        // window as a positive one.
        const bool readsCurrent = hardware.highVoltageType[i] != 0;
        // The inverse ratio of the DAC window: a full scale of 3000 gives about 0.0824 to 0.1007.
        // A supply that does not read current gets the fixed window whatever its full scale.
        const float adcLow = readsCurrent ? float(magnitude * 0.9 / kFullScale) : kPlainAdcLow;
        const float adcHigh = readsCurrent ? float(magnitude * 1.1 / kFullScale) : kPlainAdcHigh;
        if (!(adc >= adcLow && adc <= adcHigh))
            return kAdcGain;
    }
    return nullptr;
}

// Lets dataByType tell an empty sample record from a filled one.
bool TimeIsZero(const TimeSpec& time)
{
    return time.tv_sec == 0 && time.tv_nsec == 0;
}

} // namespace

T73::T73(const char* address, const char* name, VRXDeviceTypes type, VRXHardware* parent, VRXSystem* system)
    : VRXDeviceNXModel<T73, AbstractT73, T73_Client>(address, name, type, parent, system)
{
    // The sample data and the variable configuration are not registered with the base. dataByType,
    // returnDataByType and dataTypeChanged below serve them, because one may come from the ring
    // and the other depends on a valid flag.
    AddUpdateRecord(VRX_T73_ENCODER_CONFIGURATION, &_encoderConfiguration, sizeof _encoderConfiguration,
                    &_encoderConfigurationChanged);
    AddUpdateRecord(VRX_T73_HARDWARE_CONFIGURATION, &_hardwareConfiguration, sizeof _hardwareConfiguration,
                    &_hardwareConfigurationChanged);
    AddUpdateRecord(VRX_T73_AUXILIARY_READBACKS, &_auxiliaryReadbacks, sizeof _auxiliaryReadbacks,
                    &_auxiliaryReadbacksChanged);
    AddUpdateRecord(VRX_T73_TEST_PULSE_CONFIGURATION, &_testPulseConfiguration, sizeof _testPulseConfiguration,
                    &_testPulseConfigurationChanged);
    AddUpdateRecord(VRX_T73_CALIBRATIONS, &_calibrations, sizeof _calibrations, &_calibrationsChanged);
}

// The base destructor runs after this class's members are gone, which would be too late for the
// stop. The thread is tested besides the running state, so that one left to join is also dealt
// with.
T73::~T73()
{
    // Stop while the records still exist: a played model's worker and the
    // service may be writing them.
    if (isRunning() || _thread1.joinable())
        Shutdown();
}

// ---- synchronous forms ----

bool T73::SetConfiguration(const T73VariableConfiguration& configuration, VRX_Return* result)
{
    // Tested before the values, so a stopped device reports that and not a range failure.
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    // The corrections are made on this copy. The caller's structure stays unchanged and may
    // therefore differ from what was sent.
    T73VariableConfiguration corrected = configuration;
    if (const char* text = CheckConfiguration(corrected))
        return FailCheck(result, VRX_OUT_OF_RANGE, text);
    return ForwardToModel(result, [&](AbstractT73* model) { return model->SetConfiguration(corrected, result); });
}

bool T73::SaveConfiguration(VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractT73* model) { return model->SaveConfiguration(result); });
}

bool T73::SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    if (configuration.maxEncoder >= kEncoderLimit)
        return FailCheck(result, VRX_OUT_OF_RANGE, kMaxEncoder);
    return ForwardToModel(result,
                          [&](AbstractT73* model) { return model->SetEncoderConfiguration(configuration, result); });
}

bool T73::SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRX_Return* result)
{
    return ForwardToModel(
        result, [&](AbstractT73* model) { return model->SetTestPulseConfiguration(configuration, result); });
}

bool T73::ZeroEncoder(VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractT73* model) { return model->ZeroEncoder(result); });
}

bool T73::CalibrateDiscriminators(int32_t channel, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractT73* model) { return model->CalibrateDiscriminators(channel, result); });
}

bool T73::CalibrateHV(int32_t channel, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractT73* model) { return model->CalibrateHV(channel, result); });
}

bool T73::SetCalibration(const T73Calibrations& calibrations, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    // The gains are measured against a copy of the last reported hardware configuration, so a
    // report arriving during the check cannot mix old and new full scales.
    if (const char* text = CheckCalibrations(calibrations, hardwareConfiguration()))
        return FailCheck(result, VRX_GAIN_OUT_OF_RANGE, text);
    return ForwardToModel(result, [&](AbstractT73* model) { return model->SetCalibration(calibrations, result); });
}

bool T73::ClearCalibration(VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractT73* model) { return model->ClearCalibration(result); });
}

bool T73::ClearOverflow(int32_t channel, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractT73* model) { return model->ClearOverflow(channel, result); });
}

// ---- direct forms ----

int16_t T73::SetConfiguration(const T73VariableConfiguration& configuration)
{
    // The pointer argument selects the synchronous overload, so its checks apply here too. Its
    // bool is dropped; the outcome is carried by the result that DirectForm supplies. The other
    // direct forms work the same way.
    return DirectForm([&](VRX_Return* result) { SetConfiguration(configuration, result); });
}

int16_t T73::SetEncoderConfiguration(const T73EncoderConfiguration& configuration)
{
    return DirectForm([&](VRX_Return* result) { SetEncoderConfiguration(configuration, result); });
}

int16_t T73::SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration)
{
    return DirectForm([&](VRX_Return* result) { SetTestPulseConfiguration(configuration, result); });
}

int16_t T73::ZeroEncoder()
{
    return DirectForm([&](VRX_Return* result) { ZeroEncoder(result); });
}

int16_t T73::CalibrateDiscriminators(int32_t channel)
{
    return DirectForm([&](VRX_Return* result) { CalibrateDiscriminators(channel, result); });
}

int16_t T73::CalibrateHV(int32_t channel)
{
    return DirectForm([&](VRX_Return* result) { CalibrateHV(channel, result); });
}

int16_t T73::SetCalibration(const T73Calibrations& calibrations)
{
    return DirectForm([&](VRX_Return* result) { SetCalibration(calibrations, result); });
}

int16_t T73::ClearCalibration()
{
    return DirectForm([&](VRX_Return* result) { ClearCalibration(result); });
}

int16_t T73::ClearOverflow(int32_t channel)
{
    return DirectForm([&](VRX_Return* result) { ClearOverflow(channel, result); });
}

// ---- asynchronous forms ----

bool T73::SetConfiguration(const T73VariableConfiguration& configuration, VRXMessagePriority priority,
                           VRXCompletionFunction callback)
{
    // CheckConfiguration is not run here but when the message is processed, so a range failure
    // shows up in the completion and not in this return value. The command code and payload type
    // must match the case that unpacks them in ProcessDeviceSpecificOutMessage.
    return QueueModelCommand(T73_SET_CONFIGURATION, "T73_SetConfiguration", configuration, priority, callback);
}

bool T73::SaveConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // Commands without a payload pass a null pointer and a size of 0.
    return QueueModelCommand(T73_SAVE_CONFIGURATION, "T73_SaveConfiguration", nullptr, 0, priority, callback);
}

bool T73::SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRXMessagePriority priority,
                                  VRXCompletionFunction callback)
{
    return QueueModelCommand(T73_SET_ENCODER_CONFIGURATION, "T73_SetEncoderConfiguration", configuration, priority,
                             callback);
}

bool T73::SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRXMessagePriority priority,
                                    VRXCompletionFunction callback)
{
    return QueueModelCommand(T73_SET_TEST_PULSE_CONFIGURATION, "T73_SetTestPulseConfiguration", configuration,
                             priority, callback);
}

bool T73::ZeroEncoder(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(T73_ZERO_ENCODER, "T73_ZeroEncoder", nullptr, 0, priority, callback);
}

bool T73::CalibrateDiscriminators(int32_t channel, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The channel itself is the payload, an int32_t; the receiving case reads it back as the same
    // type.
    return QueueModelCommand(T73_CALIBRATE_DISCRIMINATORS, "T73_CalibrateDiscriminators", channel, priority,
                             callback);
}

bool T73::CalibrateHV(int32_t channel, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(T73_CALIBRATE_HV, "T73_CalibrateHV", channel, priority, callback);
}

bool T73::SetCalibration(const T73Calibrations& calibrations, VRXMessagePriority priority,
                         VRXCompletionFunction callback)
{
    return QueueModelCommand(T73_SET_CALIBRATION, "T73_SetCalibration", calibrations, priority, callback);
}

bool T73::ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(T73_CLEAR_CALIBRATION, "T73_ClearCalibration", nullptr, 0, priority, callback);
}

bool T73::ClearOverflow(int32_t channel, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(T73_CLEAR_OVERFLOW, "T73_ClearOverflow", channel, priority, callback);
}

// ---- queued commands ----

void T73::ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message)
{
    // One result serves whichever command is handled; it is filled by the payload check or by the
    // operation and handed over at the end.
    VRX_Return result;
    switch (message->GetCommand()) {
    case T73_SET_CONFIGURATION: {
        T73VariableConfiguration configuration{};
        // When the payload does not fit, the operation is skipped but the message is still
        // completed with the failure.
        if (PayloadAs(message, &configuration, &result))
            SetConfiguration(configuration, &result);
        break;
    }
    case T73_SAVE_CONFIGURATION:
        SaveConfiguration(&result);
        break;
    case T73_SET_ENCODER_CONFIGURATION: {
        T73EncoderConfiguration configuration{};
        if (PayloadAs(message, &configuration, &result))
            SetEncoderConfiguration(configuration, &result);
        break;
    }
    case T73_SET_TEST_PULSE_CONFIGURATION: {
        T73TestPulseConfiguration configuration{};
        if (PayloadAs(message, &configuration, &result))
            SetTestPulseConfiguration(configuration, &result);
        break;
    }
    case T73_ZERO_ENCODER:
        ZeroEncoder(&result);
        break;
    // These three share a payload of one channel number, so it is unpacked once and the command is
    // looked at again to choose the operation.
    case T73_CALIBRATE_DISCRIMINATORS:
    case T73_CALIBRATE_HV:
    case T73_CLEAR_OVERFLOW: {
        int32_t channel = 0;
        if (!PayloadAs(message, &channel, &result))
            break;
        if (message->GetCommand() == T73_CALIBRATE_DISCRIMINATORS)
            CalibrateDiscriminators(channel, &result);
        else if (message->GetCommand() == T73_CALIBRATE_HV)
            CalibrateHV(channel, &result);
        else
            ClearOverflow(channel, &result);
        break;
    }
    case T73_SET_CALIBRATION: {
        T73Calibrations calibrations{};
        if (PayloadAs(message, &calibrations, &result))
            SetCalibration(calibrations, &result);
        break;
    }
    case T73_CLEAR_CALIBRATION:
        ClearCalibration(&result);
        break;
    default:
        // Returns without reaching CompleteModelCommand, which is meant for the commands handled
        // in this switch.
        VRXDeviceNXModelBase::ProcessDeviceSpecificOutMessage(message);
        return;
    }
    CompleteModelCommand(message, result);
}

bool T73::ReloadSavedConfiguration()
{
    // Without a model implementation there is nothing to ask, and the answer is false.
    AbstractT73* model = modelImplementation();
    return model ? model->ReloadSavedConfiguration() : false;
}

bool T73::ReSaveConfiguration()
{
    AbstractT73* model = modelImplementation();
    return model ? model->ReSaveConfiguration() : false;
}

// ---- status, initiate and abort ----

unsigned T73::status() const
{
    // The model's status byte sits in bits 16 to 23, where ProcessStatus takes it from: a model
    // byte of 0x04 adds 0x00040000 to the base's status.
    return VRXDeviceNXModelBase::status() | (unsigned(_modelStatus.load()) << 16);
}

bool T73::ProcessStatus(const DeviceStatus& status)
{
    VRXDeviceNXModelBase::ProcessStatus(status);
    const uint8_t model = uint8_t((status.status >> 16) & 0xFFu);
    _modelStatus.store(model);
    // The bit works in reverse: when set, acquisition is not running. A status of 0x00050000 gives
    // a model byte of 0x05 and so not running, while 0x00010000 gives 0x01 and running.
    setAcquisitionRunning((model & 0x04u) == 0);
    return true;
}

void T73::ProcessInitiate(VRXLoopInMessage* message)
{
    {
        // Emptying the record sets its time2 back to zero, which makes dataByType answer
        // VRX_NO_DATA until a new sample comes. The flag is lowered under the same lock so that
        // the old sample is not announced.
        std::lock_guard<std::mutex> guard(_recordLock);
        _data = T73Data{};
        _dataChanged.store(false);
    }
    if (std::shared_ptr<SampleRing> samples = ring())
        samples->Reset();
    ProcessVoidReturnMessage(message);
}

void T73::ProcessAbort(VRXLoopInMessage* message)
{
    // Unlike an initiate, an abort empties just the ring; the last sample stays in _data and
    // currentData still returns it.
    if (std::shared_ptr<SampleRing> samples = ring())
        samples->Reset();
    ProcessVoidReturnMessage(message);
}

// ---- update records ----

VRX_Error T73::dataByType(DeviceData* data, unsigned* size)
{
    if (data && size && data->type == VRX_T73_DATA) {
        // With a ring, samples are handed out one at a time and _data is not used. VRX_MORE_DATA
        // tells the caller that others are waiting behind this one.
        if (std::shared_ptr<SampleRing> samples = ring()) {
            unsigned remaining = 0;
            const uint8_t* sample = samples->TakeForPost(&remaining);
            if (!sample)
                return VRX_NO_DATA;
            // The record field is not const, hence the cast; the pointer leads to the ring's
            // sample and not to a copy made here.
            data->record = const_cast<uint8_t*>(sample);
            *size = sizeof(T73Data);
            return remaining ? VRX_MORE_DATA : VRX_SUCCESS;
        }
        std::lock_guard<std::mutex> guard(_recordLock);
        // A zero time2 marks a record that holds no sample.
        if (TimeIsZero(_data.time2))
            return VRX_NO_DATA;
        LendRecord(data, size, VRX_T73_DATA, &_data, sizeof _data, false);
        return VRX_SUCCESS;
    }
    if (data && size && data->type == VRX_T73_VARIABLE_CONFIGURATION) {
        // A configuration reported as not valid is withheld, although a copy of it is stored.
        if (!_configurationValid.load())
            return VRX_NO_DATA;
        std::lock_guard<std::mutex> guard(_recordLock);
        LendRecord(data, size, VRX_T73_VARIABLE_CONFIGURATION, &_configuration, sizeof _configuration, false);
        return VRX_SUCCESS;
    }
    return VRXDeviceNXModelBase::dataByType(data, size);
}

VRX_Error T73::returnDataByType(DeviceData* data)
{
    // Undoes a take, so that the sample can be offered again: the ring gets it back, or the flag
    // is raised for the next dataTypeChanged.
    if (data && data->type == VRX_T73_DATA) {
        if (std::shared_ptr<SampleRing> samples = ring())
            samples->GiveBack();
        else
            _dataChanged.store(true);
        return VRX_SUCCESS;
    }
    if (data && data->type == VRX_T73_VARIABLE_CONFIGURATION) {
        // An invalid configuration is not flagged again, since dataByType would have nothing to
        // give.
        if (_configurationValid.load())
            _configurationChanged.store(true);
        return VRX_SUCCESS;
    }
    return VRXDeviceNXModelBase::returnDataByType(data);
}

bool T73::dataTypeChanged(VRX_DataTypes type)
{
    if (type == VRX_T73_DATA) {
        // With a ring the answer is yes without looking; dataByType then says VRX_NO_DATA if no
        // sample is waiting.
        if (ring())
            return true;
        // Reading and lowering the flag is one atomic step. Done as two, a sample stored between
        // them would have its flag wiped and go unannounced.
        return _dataChanged.exchange(false);
    }
    if (type == VRX_T73_VARIABLE_CONFIGURATION) {
        // The flag is consumed first and validity asked after, so a report marked not valid uses
        // up its flag without being posted.
        const bool flagged = _configurationChanged.exchange(false);
        return flagged && _configurationValid.load();
    }
    return VRXDeviceNXModelBase::dataTypeChanged(type);
}

// ---- what the device reports ----

void T73::setData(const T73Data& sample)
{
    {
        // The single record is kept up to date even when a ring exists, so currentData has the
        // newest sample and dataByType can fall back on it once the ring is removed.
        std::lock_guard<std::mutex> guard(_recordLock);
        _data = sample;
    }
    if (std::shared_ptr<SampleRing> samples = ring())
        samples->Push(&sample);
    // Raised after the sample is stored, so whoever sees the flag finds the new sample.
    _dataChanged.store(true);
}

void T73::setVariableConfiguration(const T73VariableConfiguration& configuration, bool valid)
{
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        _configuration = configuration;
    }
    // Validity is stored before the flag. The other way round, dataTypeChanged could consume the
    // flag while the old false still stood, and a newly valid configuration would not be posted.
    _configurationValid.store(valid);
    _configurationChanged.store(true);
}

void T73::setEncoderConfiguration(const T73EncoderConfiguration& configuration)
{
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        _encoderConfiguration = configuration;
    }
    // Raised after the record is stored and the lock released, as in the setters below. These are
    // the flags given to the base in the constructor.
    _encoderConfigurationChanged.store(true);
}

void T73::setTestPulseConfiguration(const T73TestPulseConfiguration& configuration)
{
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        _testPulseConfiguration = configuration;
    }
    _testPulseConfigurationChanged.store(true);
}

void T73::setCalibrations(const T73Calibrations& calibrations)
{
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        _calibrations = calibrations;
    }
    _calibrationsChanged.store(true);
}

void T73::setHardwareConfiguration(const T73HardwareConfiguration& configuration)
{
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        // SetCalibration takes its full scales from this record, so a new report changes which
        // gains are accepted from then on.
        _hardwareConfiguration = configuration;
    }
    _hardwareConfigurationChanged.store(true);
}

void T73::setAuxiliaryReadbacks(const T73AuxiliaryReadbacks& readbacks)
{
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        _auxiliaryReadbacks = readbacks;
    }
    _auxiliaryReadbacksChanged.store(true);
}

bool T73::CreateSampleRing(unsigned capacity)
{
    // Made before the lock is taken and put in place only on success, so a failure leaves the
    // earlier ring in use. Samples waiting in a ring that is replaced are not carried over.
    std::shared_ptr<SampleRing> samples(SampleRing::Create(sizeof(T73Data), capacity));
    if (!samples)
        return false;
    std::lock_guard<std::mutex> guard(_ringLock);
    _ring = std::move(samples);
    return true;
}

void T73::RemoveSampleRing()
{
    std::lock_guard<std::mutex> guard(_ringLock);
    // Drops this device's share of the ring; a function already holding a pointer from ring() can
    // finish with it. Afterwards samples are served from _data.
    _ring.reset();
}

std::shared_ptr<SampleRing> T73::ring() const
{
    // The pointer is copied under the lock, and the copy keeps the ring alive while the caller
    // uses it. Callers fetch it once and test that copy, because a second call could return a
    // different ring or none. No function here takes this lock together with _recordLock, so the
    // two need no order.
    std::lock_guard<std::mutex> guard(_ringLock);
    return _ring;
}

// ---- copies ----

T73Data T73::currentData() const
{
    // The return value is built before the guard is released, so the copy cannot contain half of a
    // newer record. The getters below rely on the same order.
    std::lock_guard<std::mutex> guard(_recordLock);
    return _data;
}

T73VariableConfiguration T73::variableConfiguration() const
{
    // Returned even if the configuration was marked not valid; dataByType is the one that
    // withholds it.
    std::lock_guard<std::mutex> guard(_recordLock);
    return _configuration;
}

T73EncoderConfiguration T73::encoderConfiguration() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _encoderConfiguration;
}

T73TestPulseConfiguration T73::testPulseConfiguration() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _testPulseConfiguration;
}

T73Calibrations T73::calibrations() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _calibrations;
}

T73HardwareConfiguration T73::hardwareConfiguration() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _hardwareConfiguration;
}

T73AuxiliaryReadbacks T73::auxiliaryReadbacks() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _auxiliaryReadbacks;
}

unsigned T73::storedSamples() const
{
    std::shared_ptr<SampleRing> samples = ring();
    // Counts samples waiting in the ring. Without one the answer is 0, even if _data holds a
    // sample.
    return samples ? samples->Pending() : 0;
}

} // namespace HwLink
