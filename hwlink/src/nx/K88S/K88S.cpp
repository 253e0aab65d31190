/*
 * Validates K88S commands, forwards them to the model behind the device and keeps the latest
 * records for readers. The synchronous forms do the real work: where a command has a check, it
 * runs first and the model is called only if it passes. The direct forms wrap the synchronous
 * ones, and the asynchronous forms queue a message that ProcessDeviceSpecificOutMessage later
 * turns back into a synchronous call. Incoming records pass through the setters, which share their
 * storage and changed flags with the update records registered in the constructor.
 */
#include "nx/K88S/K88S.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "hardware/VRXLoopOutMessage.h"
#include "programs/K88SProgram.h"

namespace HwLink {

const VRX_RPC::DispatchFunction K88S::kDispatch = &k88s_service_program_4;

namespace {

// The variable exists for its initializer, which registers the model during static initialization;
// nothing here reads the value.
[[maybe_unused]] const bool registered = RegisterNXModel<K88S>();

// A failed check: its code and text; none while code is 0.
struct Refusal {
    VRX_Error code = VRX_SUCCESS;
    std::string text;
    // True means the check failed, which lets callers write "if (const Refusal refusal = ...)" and
    // use the code and text inside the branch.
    explicit operator bool() const { return code != VRX_SUCCESS; }
};

Refusal refuse(VRX_Error code, std::string text)
{
    return Refusal{code, std::move(text)};
}

// Enumerated settings are taken only inside their table: a negative code
// is as far out as one above it.
bool within(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

// False for a value that is not a number, too.
bool within(float value, float low, float high)
{
    return value >= low && value <= high;
}

bool gainInRange(float gain)
{
    // Both ends are included. A gain of 0 fails, so a record that was merely zeroed does not pass
    // as a calibration.
    return within(gain, 0.9f, 1.1f);
}

constexpr uint32_t kAllChannels = 0xFFFFFFFFu;
// The largest value that fits in 16 bits, shared as the upper limit by several counts, the encoder
// settings and the waveform frequency.
constexpr uint32_t kMaxCount = 65535;

// Checks the configuration and corrects it where the acquisition mode
// fixes a setting.
Refusal checkConfiguration(K88SVariableConfiguration& c)
{
    if (c.adcRate < K88S::MIN_ADC_RATE || c.adcRate > K88S::MAX_ADC_RATE)
        return refuse(VRX_OUT_OF_RANGE, "ADC rate out of range.");
    if (c.conversionsPerSample > kMaxCount)
        return refuse(VRX_OUT_OF_RANGE, "Up to 65535 conversions per sample allowed.");
    // Zero is corrected to one conversion, not refused.
    if (c.conversionsPerSample == 0)
        c.conversionsPerSample = 1;
    // Only a mask with all 32 bits set passes; clearing a single bit is enough to be refused.
    if (c.channelEnableMask != kAllChannels)
        return refuse(VRX_NOT_IN_MODE, "Disabling channels not supported.");
    for (K88SRange range : c.range) {
        if (!within(int32_t(range), K88S_RANGE_10MA, K88S_RANGE_10UA))
            return refuse(VRX_OUT_OF_RANGE, "Invalid range.");
    }
    if (!within(c.analogInMode, 0, 1))
        return refuse(VRX_OUT_OF_RANGE, "Invalid analog input mode.");
    // A mode outside the record's union cannot even be encoded.
    if (!within(c.analogOutput.mode, 0, 2))
        return refuse(VRX_OUT_OF_RANGE, "Invalid analog output mode.");

    // Modes that have already cleared the trigger or count fields turn the matching check off, as
    // there is nothing left to verify.
    bool checkTriggers = true;
    bool checkCounts = true;
    // Each mode first zeroes the settings it does not use, so leftovers in them cannot fail the
    // checks below. In mode 3 a pauseTriggerSource of 9 is cleared and accepted, but a
    // stopTriggerSource of 9 is still refused. Mode 0 changes nothing.
    switch (c.acquisition.acquisitionMode) {
    case 0:
        break;
    case 1:
        c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = 0;
        c.BNCStartGate = c.opticalStartGate = 0;
        checkTriggers = false;
        break;
    case 2:
        c.pauseTriggerSource = c.stopTriggerSource = 0;
        break;
    case 3:
        c.pauseTriggerSource = 0;
        break;
    case 4:
        c.pauseTriggerSource = c.stopTriggerSource = 0;
        // The caller's burst count is overwritten, so in this mode even a value above 65535 is
        // accepted.
        c.burstCount = 1;
        break;
    case 5:
        c.stopTriggerSource = 0;
        break;
    case K88S_ACQUISITION_SWEEP:
        c.pauseTriggerSource = c.stopTriggerSource = 0;
        if (!within(c.acquisition.sweep.sweepAveraging, 1, int32_t(kMaxCount)))
            return refuse(VRX_OUT_OF_RANGE, "Sweep averaging out of range.");
        if (!within(c.acquisition.sweep.sweepLength, 1, 1023))
            return refuse(VRX_OUT_OF_RANGE, "Sweep length out of range.");
        // A sweep replaces the requested conversions per sample with one, but a request above
        // 65535 has already been refused by then.
        c.conversionsPerSample = 1;
        break;
    // This mode fixes the triggers, gates, buffering and counts itself, and then checks only its
    // own encoder fields here.
    case K88S_ACQUISITION_ENCODER: {
        c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = 0;
        c.BNCStartGate = c.opticalStartGate = 0;
        c.bufferedAcquisition = 1;
        c.burstCount = 0;
        c.stopCount = 0;
        const K88SEncoderAcquisition& encoder = c.acquisition.encoder;
        if (!within(encoder.encoderOffset, 0, int32_t(kMaxCount)))
            return refuse(VRX_OUT_OF_RANGE, "Encoder offset out of range.");
        // One word packs two settings, the width in the upper 16 bits and the period in the lower
        // 16. 0x00050064 is width 5 and period 100 and passes; 0x00640005 is width 100 and period
        // 5 and is refused. As the width is at least 1 by then, a period of 0 is refused too.
        const uint32_t width = encoder.encoderTiming >> 16;
        const uint32_t period = encoder.encoderTiming & 0xFFFFu;
        if (width == 0)
            return refuse(VRX_OUT_OF_RANGE, "Encoder width out of range.");
        if (period < width)
            return refuse(VRX_OUT_OF_RANGE, "Encoder period out of range.");
        // The high-resolution offset has to fit in 24 bits.
        if (encoder.encoderHROffset > 0xFFFFFFu)
            return refuse(VRX_OUT_OF_RANGE, "Encoder HR offset out of range.");
        checkTriggers = false;
        checkCounts = false;
        break;
    }
    default:
        return refuse(VRX_OUT_OF_RANGE, "Invalid acquisition mode.");
    }

    // This must come after the switch, so that it sees the corrected sources and not the ones the
    // caller sent.
    if (checkTriggers) {
        for (int32_t source : {c.startTriggerSource, c.pauseTriggerSource, c.stopTriggerSource}) {
            if (!within(source, 0, 3))
                return refuse(VRX_OUT_OF_RANGE, "Invalid trigger source.");
        }
        for (int32_t polarity : {c.BNCStartGate, c.opticalStartGate}) {
            if (!within(polarity, 0, 1))
                return refuse(VRX_OUT_OF_RANGE, "Invalid trigger polarity.");
        }
    }
    // Zero is accepted for both counts; only the upper limit is tested.
    if (checkCounts && (c.burstCount > kMaxCount || c.stopCount > kMaxCount))
        return refuse(VRX_OUT_OF_RANGE, "Invalid burst size.");
    if (c.filter > 15)
        return refuse(VRX_OUT_OF_RANGE, "Invalid filter setting.");
    // Channel numbers are zero-based, so K88S_CHANNELS itself is already out of range.
    if (c.calibrationCurrentChannel >= K88S_CHANNELS)
        return refuse(VRX_OUT_OF_RANGE, "Invalid calibration current channel.");
    return Refusal{};
}

Refusal checkEncoder(const K88SEncoderConfiguration& e)
{
    if (e.maxEncoder > kMaxCount)
        return refuse(VRX_OUT_OF_RANGE, "Invalid max encoder value.");
    // A source of 0 skips both source checks, so the index source is then not looked at. The
    // maximum above is checked either way.
    if (e.encoderSource != 0) {
        if (!within(e.encoderSource, 1, 2))
            return refuse(VRX_OUT_OF_RANGE, "Invalid encoder source.");
        // The index may not share the encoder's source. With encoder source 1, index sources 0 and
        // 2 pass and 1 is refused.
        if (!within(e.indexSource, 0, 2) || e.indexSource == e.encoderSource)
            return refuse(VRX_OUT_OF_RANGE, "Invalid encoder index source.");
    }
    return Refusal{};
}

// Every step between neighbouring points, from the first point on; each
// one too large is reported, then the command fails.
Refusal checkWaveform(const K88SAnalogOutputWaveform& w)
{
    // This bound has to be tested first, because the loop below uses count to index samples.
    if (w.count > K88S_WAVEFORM_SAMPLES)
        return refuse(VRX_OUT_OF_RANGE, "Waveform length must be <= 512.");
    if (!within(w.frequency, 1000, int32_t(kMaxCount)))
        return refuse(VRX_OUT_OF_RANGE, "Waveform frequency out of range.");
    // The failure is remembered instead of returned at once, so that one call reports all the bad
    // steps.
    bool corrupted = false;
    for (uint32_t i = 1; i < w.count; ++i) {
        const float step = w.samples[i] - w.samples[i - 1];
        // The negated test also catches a step that is not a number. The limit is a double, so a
        // step equal to 0.1f, which is slightly above 0.1, counts as too large. Points 0, 0.05 and
        // 0.25 are reported at index 2. A waveform of zero or one point has no steps and passes.
        if (!(std::fabs(step) <= 0.1)) {
            std::printf("bad waveform at index %u\n", i);
            corrupted = true;
        }
    }
    std::fflush(stdout);
    if (corrupted)
        return refuse(VRX_OUT_OF_RANGE, "Waveform corrupted.");
    return Refusal{};
}

Refusal checkCalibration(const K88SCalibrations& c)
{
    // Of the per-channel tables only the K88S_RANGE_10MA one is checked, and there only the
    // channels marked in validMask. A mask of 0x5 has the gains of channels 0 and 2 checked.
    const K88SCalibration& first = c.ranges[K88S_RANGE_10MA];
    for (unsigned i = 0; i < K88S_CHANNELS; ++i) {
        if ((first.validMask & (1u << i)) && !gainInRange(first.gain[i]))
            return refuse(VRX_GAIN_OUT_OF_RANGE, "Gain is out of range. You may need to clear calibration.");
    }
    // The gains from here on have no valid mask, so they must be in range in every record, even
    // one meant to change only channel gains.
    if (!gainInRange(c.highVoltageDAC.gain))
        return refuse(VRX_GAIN_OUT_OF_RANGE,
                      "HV DAC gain is out of range. You may need to clear calibration or check jumpers.");
    if (!gainInRange(c.highVoltageADC.gain) || !gainInRange(c.highVoltageExtADC.gain))
        return refuse(VRX_GAIN_OUT_OF_RANGE,
                      "HV ADC gain is out of range. You may need to clear calibration or check jumpers.");
    for (float gain : c.analogOut.gain) {
        if (!gainInRange(gain))
            return refuse(VRX_GAIN_OUT_OF_RANGE, "DAC gain is out of range. You may need to clear calibration.");
    }
    for (float gain : c.analogIn.gain) {
        if (!gainInRange(gain))
            return refuse(VRX_GAIN_OUT_OF_RANGE, "ADC gain is out of range. You may need to clear calibration.");
    }
    return Refusal{};
}

Refusal checkCompensation(const K88SCompensation& c)
{
    for (unsigned i = 0; i < K88S_CHANNELS; ++i) {
        // Unlike the calibration gains, offsets and gains are checked for all channels without a
        // mask. A zeroed record therefore fails on the gain of channel 0.
        if (!within(c.offset[i], -1e-6f, 1e-6f))
            return refuse(VRX_GAIN_OUT_OF_RANGE, "Compensation offset is out of range.");
        if (!within(c.gain[i], 0.1f, 2.0f))
            return refuse(VRX_GAIN_OUT_OF_RANGE, "Compensation gain is out of range.");
    }
    return Refusal{};
}

Refusal checkOutput(const K88SOutput& o)
{
    // Three bits are accepted here, values 0 to 7, and four bits for the other digitals, values 0
    // to 15.
    if (o.actuatorDigitals >= 8)
        return refuse(VRX_OUT_OF_RANGE, "Invalid actuator digitals.");
    if (o.digitals >= 16)
        return refuse(VRX_OUT_OF_RANGE, "Invalid digitals.");
    for (unsigned i = 0; i < K88S_ANALOG_OUTPUTS; ++i) {
        if (!within(o.analogOut[i], -10.0f, 10.0f)) {
            std::ostringstream text;
            // The classic locale keeps the number's format independent of the global locale.
            // Output 2 at 12.5 gives "Analog output 2 value 12.5 out of range."
            text.imbue(std::locale::classic());
            text << "Analog output " << i << " value " << o.analogOut[i] << " out of range.";
            return refuse(VRX_OUT_OF_RANGE, text.str());
        }
    }
    return Refusal{};
}

} // namespace

K88S::K88S(const char* address, const char* name, VRXDeviceTypes type, VRXHardware* parent, VRXSystem* system)
    : VRXDeviceNXModel<K88S, AbstractK88S, K88S_Client>(address, name, type, parent, system)
{
    // Channel gains start at 1 in every range, so the initial table is neutral and within the
    // limits of checkCalibration.
    for (K88SCalibration& range : _calibrations.ranges) {
        for (float& gain : range.gain)
            gain = 1.0f;
    }
    // Each registration ties a data type to a member's address, size and changed flag. The setter
    // for that member has to raise the same flag, and the members must outlive their use by the
    // base class.
    AddUpdateRecord(VRX_K88S_OUTPUT, &_output, sizeof _output, &_outputChanged);
    AddUpdateRecord(VRX_K88S_COMPENSATION, &_compensation, sizeof _compensation, &_compensationChanged);
    AddUpdateRecord(VRX_K88S_DATA, &_data, sizeof _data, &_dataChanged, true);
    AddUpdateRecord(VRX_K88S_ENCODER_CONFIGURATION, &_encoderConfiguration, sizeof _encoderConfiguration,
                    &_encoderConfigurationChanged);
    AddUpdateRecord(VRX_K88S_VARIABLE_CONFIGURATION, &_variableConfiguration, sizeof _variableConfiguration,
                    &_variableConfigurationChanged);
    AddUpdateRecord(VRX_K88S_CALIBRATIONS, &_calibrations, sizeof _calibrations, &_calibrationsChanged);
    AddUpdateRecord(VRX_K88S_HARDWARE_CONFIGURATION, &_hardwareConfiguration, sizeof _hardwareConfiguration,
                    &_hardwareConfigurationChanged);
    AddUpdateRecord(VRX_K88S_READBACKS, &_readbacks, sizeof _readbacks, &_readbacksChanged);
    AddUpdateRecord(VRX_K88S_ANALOG_OUTPUT_WAVEFORM, &_waveform, sizeof _waveform, &_waveformChanged);
}

K88S::~K88S()
{
    // Stop while the records still exist: a played model's worker and the
    // service may be writing them.
    if (isRunning() || _thread1.joinable())
        Shutdown();
}

// ---- synchronous forms ----

bool K88S::SetConfiguration(const K88SVariableConfiguration& configuration, VRX_Return* result)
{
    // The running check comes before all else, so a stopped device returns without its arguments
    // being examined.
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    // The check may correct settings, so it works on a copy. The model receives the corrected copy
    // and the caller's record stays as it was.
    K88SVariableConfiguration checked = configuration;
    if (const Refusal refusal = checkConfiguration(checked))
        return FailCheck(result, refusal.code, refusal.text.c_str());
    return ForwardToModel(result, [&](AbstractK88S* model) { return model->SetConfiguration(checked, result); });
}

bool K88S::SaveConfiguration(VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    // There is no argument to check, so the command goes to the model straight after the running
    // check.
    return ForwardToModel(result, [&](AbstractK88S* model) { return model->SaveConfiguration(result); });
}

bool K88S::SetOutput(const K88SOutput& output, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    if (const Refusal refusal = checkOutput(output))
        return FailCheck(result, refusal.code, refusal.text.c_str());
    // checkOutput changes nothing, so the caller's own record can be forwarded. The encoder,
    // waveform, calibration and compensation commands work the same way.
    return ForwardToModel(result, [&](AbstractK88S* model) { return model->SetOutput(output, result); });
}

bool K88S::SetEncoderConfiguration(const K88SEncoderConfiguration& configuration, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    if (const Refusal refusal = checkEncoder(configuration))
        return FailCheck(result, refusal.code, refusal.text.c_str());
    return ForwardToModel(result,
                          [&](AbstractK88S* model) { return model->SetEncoderConfiguration(configuration, result); });
}

bool K88S::SetOutputWaveform(const K88SAnalogOutputWaveform& waveform, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    if (const Refusal refusal = checkWaveform(waveform))
        return FailCheck(result, refusal.code, refusal.text.c_str());
    return ForwardToModel(result, [&](AbstractK88S* model) { return model->SetOutputWaveform(waveform, result); });
}

bool K88S::Calibrate(int channel, K88SRange range, VRX_Return* result)
{
    // Channel and range are forwarded as given. Calibrate, ClearCalibration and ZeroEncoder make
    // no check of their own before ForwardToModel.
    return ForwardToModel(result, [&](AbstractK88S* model) { return model->Calibrate(channel, range, result); });
}

bool K88S::ClearCalibration(VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractK88S* model) { return model->ClearCalibration(result); });
}

bool K88S::ZeroEncoder(VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractK88S* model) { return model->ZeroEncoder(result); });
}

bool K88S::SetCalibration(const K88SCalibrations& calibrations, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    if (const Refusal refusal = checkCalibration(calibrations))
        return FailCheck(result, refusal.code, refusal.text.c_str());
    return ForwardToModel(result, [&](AbstractK88S* model) { return model->SetCalibration(calibrations, result); });
}

// The one checked operation that leaves the result as it came until a
// check fails or the device answers.
bool K88S::SetCompensation(const K88SCompensation& compensation, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    if (const Refusal refusal = checkCompensation(compensation))
        return FailCheck(result, refusal.code, refusal.text.c_str());
    return ForwardToModel(result, [&](AbstractK88S* model) { return model->SetCompensation(compensation, result); });
}

// ---- direct forms ----

int16_t K88S::SetConfiguration(const K88SVariableConfiguration& configuration)
{
    // Passing a VRX_Return pointer selects the synchronous overload. Its bool is dropped, so the
    // outcome reaches DirectForm only through the result. The other direct forms follow the same
    // pattern.
    return DirectForm([&](VRX_Return* result) { SetConfiguration(configuration, result); });
}

int16_t K88S::SetOutput(const K88SOutput& output)
{
    return DirectForm([&](VRX_Return* result) { SetOutput(output, result); });
}

int16_t K88S::SetEncoderConfiguration(const K88SEncoderConfiguration& configuration)
{
    return DirectForm([&](VRX_Return* result) { SetEncoderConfiguration(configuration, result); });
}

int16_t K88S::SetOutputWaveform(const K88SAnalogOutputWaveform& waveform)
{
    return DirectForm([&](VRX_Return* result) { SetOutputWaveform(waveform, result); });
}

int16_t K88S::Calibrate(int channel, K88SRange range)
{
    return DirectForm([&](VRX_Return* result) { Calibrate(channel, range, result); });
}

int16_t K88S::ClearCalibration()
{
    return DirectForm([&](VRX_Return* result) { ClearCalibration(result); });
}

int16_t K88S::ZeroEncoder()
{
    return DirectForm([&](VRX_Return* result) { ZeroEncoder(result); });
}

int16_t K88S::SetCalibration(const K88SCalibrations& calibrations)
{
    return DirectForm([&](VRX_Return* result) { SetCalibration(calibrations, result); });
}

// ---- asynchronous forms ----

bool K88S::SetConfiguration(const K88SVariableConfiguration& configuration, VRXMessagePriority priority,
                            VRXCompletionFunction callback)
{
    // No configuration check runs in this method. The values are checked when the queued command
    // is processed, so a bad setting shows up in the completion and not in this return value. The
    // command code must have a matching case in ProcessDeviceSpecificOutMessage.
    return QueueModelCommand(SET_CONFIGURATION, "K88S_SetConfiguration", configuration, priority, callback);
}

bool K88S::SaveConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // Commands without an argument queue a null payload of size 0, and their cases read no record
    // from the message.
    return QueueModelCommand(SAVE_CONFIGURATION, "K88S_SaveConfiguration", nullptr, 0, priority, callback);
}

bool K88S::SetOutput(const K88SOutput& output, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(SET_OUTPUT, "K88S_SetOutput", output, priority, callback);
}

bool K88S::SetEncoderConfiguration(const K88SEncoderConfiguration& configuration, VRXMessagePriority priority,
                                   VRXCompletionFunction callback)
{
    return QueueModelCommand(SET_ENCODER_CONFIGURATION, "K88S_SetEncoderConfiguration", configuration, priority,
                             callback);
}

bool K88S::SetOutputWaveform(const K88SAnalogOutputWaveform& waveform, VRXMessagePriority priority,
                             VRXCompletionFunction callback)
{
    return QueueModelCommand(SET_OUTPUT_WAVEFORM, "K88S_SetOutputWaveform", waveform, priority, callback);
}

bool K88S::ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(CLEAR_CALIBRATION, "K88S_ClearCalibration", nullptr, 0, priority, callback);
}

bool K88S::ZeroEncoder(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(ZERO_ENCODER, "K88S_ZeroEncoder", nullptr, 0, priority, callback);
}

bool K88S::SetCalibration(const K88SCalibrations& calibrations, VRXMessagePriority priority,
                          VRXCompletionFunction callback)
{
    return QueueModelCommand(SET_CALIBRATION, "K88S_SetCalibration", calibrations, priority, callback);
}

bool K88S::SetCompensation(const K88SCompensation& compensation, VRXMessagePriority priority,
                           VRXCompletionFunction callback)
{
    return QueueModelCommand(SET_COMPENSATION, "K88S_SetCompensation", compensation, priority, callback);
}

bool K88S::ReloadSavedConfiguration()
{
    AbstractK88S* model = modelImplementation();
    // With no model present the answer is false, and the pointer is not followed.
    return model && model->ReloadSavedConfiguration();
}

bool K88S::ReSaveConfiguration()
{
    AbstractK88S* model = modelImplementation();
    return model && model->ReSaveConfiguration();
}

// ---- status ----

unsigned K88S::status() const
{
    // Puts the model's status byte into bits 16 to 23 above the base status, the same place
    // ProcessStatus takes it from. A stored 0x04 adds 0x00040000.
    return VRXDeviceNX::status() | (unsigned(_modelStatus.load()) << 16);
}

bool K88S::ProcessStatus(const DeviceStatus& status)
{
    VRXDeviceNX::ProcessStatus(status);
    // The cast keeps bits 16 to 23 and drops those above. Bit 18 works inverted: when set,
    // acquisition is not running. A status of 0x00050000 stores 0x05 and, with bit 18 set, reports
    // acquisition as stopped.
    _modelStatus.store(uint8_t(status.status >> 16));
    setAcquisitionRunning((status.status & (1u << 18)) == 0);
    return true;
}

// ---- queued commands and in-messages ----

void K88S::ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message)
{
    // One result serves the whole command: either PayloadAs or the synchronous form receives it,
    // and CompleteModelCommand gets it at the end.
    VRX_Return result;
    switch (message->GetCommand()) {
    case SET_CONFIGURATION: {
        K88SVariableConfiguration record;
        // If the payload cannot be read as this record, the operation is skipped, but the command
        // is still completed below. The other record cases do the same.
        if (PayloadAs(message, &record, &result))
            SetConfiguration(record, &result);
        break;
    }
    case SAVE_CONFIGURATION:
        SaveConfiguration(&result);
        break;
    case SET_ENCODER_CONFIGURATION: {
        K88SEncoderConfiguration record;
        if (PayloadAs(message, &record, &result))
            SetEncoderConfiguration(record, &result);
        break;
    }
    case SET_OUTPUT_WAVEFORM: {
        K88SAnalogOutputWaveform record;
        if (PayloadAs(message, &record, &result))
            SetOutputWaveform(record, &result);
        break;
    }
    case CLEAR_CALIBRATION:
        ClearCalibration(&result);
        break;
    case ZERO_ENCODER:
        ZeroEncoder(&result);
        break;
    case SET_CALIBRATION: {
        K88SCalibrations record;
        if (PayloadAs(message, &record, &result))
            SetCalibration(record, &result);
        break;
    }
    case SET_OUTPUT: {
        K88SOutput record;
        if (PayloadAs(message, &record, &result))
            SetOutput(record, &result);
        break;
    }
    case SET_COMPENSATION: {
        K88SCompensation record;
        if (PayloadAs(message, &record, &result))
            SetCompensation(record, &result);
        break;
    }
    default:
        VRXDeviceNXModelBase::ProcessDeviceSpecificOutMessage(message);
        // Returning here, not breaking, keeps CompleteModelCommand from running on a message that
        // was handed to the base class.
        return;
    }
    CompleteModelCommand(message, result);
}

void K88S::ProcessInitiate(VRXLoopInMessage* message)
{
    {
        // The sample and its changed flag are reset under one lock, so a reader holding the lock
        // cannot find the old sample half cleared. The inner block releases the lock before the
        // message is processed further.
        std::lock_guard<std::mutex> guard(_recordLock);
        _data = K88SData{};
        _dataChanged.store(false);
    }
    ProcessVoidReturnMessage(message);
}

// ---- update records ----

bool K88S::DataSampleAvailable() const
{
    // Looks only at the first 12 bytes of the data record. A sample counts as present if either of
    // the first two words is nonzero or bit 30 of the third is set: 0, 0, 0x40000000 is a sample,
    // 0, 0, 1 is not. The caller must hold _recordLock, because this method does not take it.
    uint32_t words[3];
    std::memcpy(words, &_data, sizeof words);
    return words[0] != 0 || words[1] != 0 || (words[2] & (1u << 30)) != 0;
}

VRX_Error K88S::dataByType(DeviceData* data, unsigned* size)
{
    // The lock covers just this test and is released before the base class is called. A null data
    // pointer skips both tests and is left to the base class.
    if (data && data->type == VRX_K88S_DATA) {
        std::lock_guard<std::mutex> guard(_recordLock);
        if (!DataSampleAvailable())
            return VRX_NO_DATA;
    }
    // Until setVariableConfiguration has run once, the record holds no real configuration, so it
    // is reported as missing and not returned.
    if (data && data->type == VRX_K88S_VARIABLE_CONFIGURATION && !_variableConfigurationValid.load())
        return VRX_NO_DATA;
    return VRXDeviceNXModelBase::dataByType(data, size);
}

bool K88S::dataTypeChanged(VRX_DataTypes type)
{
    // Matches dataByType: a configuration that cannot be fetched yet is not announced as changed.
    if (type == VRX_K88S_VARIABLE_CONFIGURATION && !_variableConfigurationValid.load())
        return false;
    return VRXDeviceNXModelBase::dataTypeChanged(type);
}

// Like the other setters, this passes StoreRecord the flag that the constructor registered for the
// same record. Pairing a record with another one's flag would announce the wrong type.
void K88S::setOutput(const K88SOutput& output) { StoreRecord(_output, output, &_outputChanged); }
void K88S::setCompensation(const K88SCompensation& compensation)
{
    StoreRecord(_compensation, compensation, &_compensationChanged);
}
void K88S::setData(const K88SData& data) { StoreRecord(_data, data, &_dataChanged); }
void K88S::setEncoderConfiguration(const K88SEncoderConfiguration& configuration)
{
    StoreRecord(_encoderConfiguration, configuration, &_encoderConfigurationChanged);
}
void K88S::setVariableConfiguration(const K88SVariableConfiguration& configuration)
{
    // Set before the record is stored, so that once the change is flagged, neither dataTypeChanged
    // nor dataByType still holds the configuration back.
    _variableConfigurationValid.store(true);
    StoreRecord(_variableConfiguration, configuration, &_variableConfigurationChanged);
}
void K88S::setCalibrations(const K88SCalibrations& calibrations)
{
    StoreRecord(_calibrations, calibrations, &_calibrationsChanged);
}
void K88S::setHardwareConfiguration(const K88SHardwareConfiguration& configuration)
{
    StoreRecord(_hardwareConfiguration, configuration, &_hardwareConfigurationChanged);
}
void K88S::setReadbacks(const K88SReadbacks& readbacks) { StoreRecord(_readbacks, readbacks, &_readbacksChanged); }
void K88S::setAnalogOutputWaveform(const K88SAnalogOutputWaveform& waveform)
{
    StoreRecord(_waveform, waveform, &_waveformChanged);
}

} // namespace HwLink
