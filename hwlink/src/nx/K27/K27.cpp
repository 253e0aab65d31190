/*
 * Implements the K27 device object: it checks commands, forwards them to the model implementation,
 * and keeps the records the device reports. An asynchronous form queues a command, which
 * ProcessDeviceSpecificOutMessage later unpacks and runs through the synchronous form; a direct
 * form calls the same synchronous form and returns its code. Value checks therefore sit in the
 * synchronous forms alone. Records are shared between threads under _recordLock, with atomic flags
 * that tell the posting code what has changed. Samples are posted from the ring when one has been
 * made, otherwise from the single current sample.
 */
#include "nx/K27/K27.h"

#include <cstring>

#include "hardware/VRXLoopOutMessage.h"
#include "nx/K27/K27Channel.h"
#include "nx/K27/K27ProgramService.h"
#include "programs/K27Program.h"

namespace HwLink {

const VRX_RPC::DispatchFunction K27::kDispatch = &k27_service_program_1;

namespace {

// Nothing reads this variable; its initialiser is there for the side effect of registering the
// model during static initialisation. Dropping it would leave K27 without this registration.
[[maybe_unused]] const bool registered = RegisterNXModel<K27>(&K27Channel::Create);

// Calibration and compensation gains are judged in single precision; a
// value that is not a number is out of every range.
bool within(float value, float low, float high)
{
    // Both comparisons are false for NaN, so the test must stay in this form: the negated one,
    // !(value < low || value > high), would let NaN through. The ends are included. Comparing in
    // float matters there: 0.9f is about 0.89999998 and would fall below a limit of 0.9 held and
    // compared in double.
    return value >= low && value <= high;
}

constexpr float kCalibrationGainLow = 0.9f;
constexpr float kCalibrationGainHigh = 1.1f;
// Used on both sides of zero, so compensation gains run from -2 to 2, while the output scale limit
// below is paired with a lower end of 0.
constexpr float kCompensationGainLimit = 2.0f;
constexpr float kOutputScaleLimit = 2.0f;
constexpr uint32_t kCountLimit = 65535;

// SetConfiguration takes the last enumerator as the highest legal mode, so a mode added after it
// must also move that test.
enum TriggerMode : int32_t {
    TRIGGER_CUSTOM = 0,
    TRIGGER_INTERNAL = 1,
    TRIGGER_EXTERNAL_START = 2,
    TRIGGER_EXTERNAL_START_STOP = 3,
    TRIGGER_EXTERNAL_START_HOLD = 4,
    TRIGGER_EXTERNAL_WINDOWED = 5
};

// A sample worth posting without a ring: a time stamp, or the device's
// valid bit (bit 30 of the status word).
bool sampleHasContent(const K27Data& sample)
{
    // Either sign is enough: a status of 0x40000000 with a zero time stamp counts, and so does a
    // stamped sample with status 0. The cleared sample left by ProcessInitiate has neither, which
    // is how dataByType knows there is nothing to post.
    return sample.timestamp.tv_sec != 0 || sample.timestamp.tv_nsec != 0 || (sample.status & (1u << 30)) != 0;
}

} // namespace

K27::K27(const char* address, const char* name, VRXDeviceTypes type, VRXHardware* parent, VRXSystem* system)
    : VRXDeviceNXModel<K27, AbstractK27, K27_Client>(address, name, type, parent, system), _slaveMode(parent != nullptr)
{
    // Unity gains stand in until a calibration is stored. Zeros would fall outside the 0.9 to 1.1
    // that SetCalibration accepts, so a copy of this record with its rows marked valid could not
    // be sent back.
    for (K27Calibration& range : _calibrations.ranges) {
        for (float& gain : range.gain)
            gain = 1.0f;
    }
    // Bits 0 to 3, one for each of the four channels.
    _compensations.validMask = 0xF;
    for (float& gain : _compensations.gain)
        gain = 1.0f;

    // These six records are served by the base class, which gets their addresses, sizes and
    // changed flags here. The sample and the variable configuration are left out on purpose,
    // because dataByType, returnDataByType and dataTypeChanged handle them by their own rules.
    AddUpdateRecord(VRX_K27_CALIBRATIONS, &_calibrations, sizeof _calibrations, &_calibrationsChanged);
    AddUpdateRecord(VRX_K27_HARDWARE_CONFIGURATION, &_hardwareConfiguration, sizeof _hardwareConfiguration,
                    &_hardwareConfigurationChanged);
    AddUpdateRecord(VRX_K27_AUXILIARY_READBACKS, &_auxiliaryReadbacks, sizeof _auxiliaryReadbacks,
                    &_auxiliaryReadbacksChanged);
    AddUpdateRecord(VRX_K27_OUTPUT, &_output, sizeof _output, &_outputChanged);
    AddUpdateRecord(VRX_K27_COMPENSATIONS, &_compensations, sizeof _compensations, &_compensationsChanged);
    AddUpdateRecord(VRX_K27_PID_SETUP, &_pidSetup, sizeof _pidSetup, &_pidSetupChanged);
}

void K27::InstallProgramHandler()
{
    // A function-local static is built on the first call and lives until the program ends, so the
    // pointer handed over stays good and a repeated call installs the same object.
    static K27ProgramService service;
    SetK27ProgramHandler(&service);
}

// Shutdown has to run here and not in a base destructor, since by then the K27 members and
// overrides would be gone. The thread is tested as well as the running state because a loop that
// has ended still leaves its thread joinable until it is joined.
K27::~K27()
{
    // Stop while the records still exist: the messaging thread and the
    // service may be using them.
    if (isRunning() || _thread1.joinable())
        Shutdown();
}

// ---- synchronous forms ----

bool K27::SetConfiguration(const K27VariableConfiguration& configuration, VRX_Return* result)
{
    // A stopped device is refused before any value is looked at, so the caller learns of that
    // first.
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    // The caller's record is const, so fields the chosen mode does not use are reset in this copy,
    // and the copy is what gets forwarded.
    K27VariableConfiguration corrected = configuration;

    // The period is either exactly one second or a multiple of 4000 ns starting at 4000. For
    // example 12000 ns passes, while 10000 ns leaves a remainder of 2000 and is refused. A
    // negative tv_nsec fails the lower bound.
    const TimeSpec period = corrected.integrationTime;
    const bool oneSecond = period.tv_sec == 1 && period.tv_nsec == 0;
    const bool belowOneSecond = period.tv_sec == 0 && period.tv_nsec >= MIN_INT_TIME_NS &&
                                period.tv_nsec <= MAX_INT_TIME_NS && period.tv_nsec % MIN_INT_TIME_NS == 0;
    if (!oneSecond && !belowOneSecond)
        return FailCheck(result, VRX_OUT_OF_RANGE, "Integration time out of range.");

    // A negative mode is no mode either.
    if (uint32_t(corrected.acquisitionMode) > TRIGGER_EXTERNAL_WINDOWED)
        return FailCheck(result, VRX_OUT_OF_RANGE, nullptr);
    // Stays true for every mode except the internal one, which clears all the trigger fields
    // itself.
    bool checkTrigger = true;
    // Each case clears the sources its mode has no use for. This comes before the checks, so a
    // leftover value in an unused field does not refuse the command: with TRIGGER_EXTERNAL_START a
    // stop source of 7 becomes 0 and passes, but a start source of 7 is refused.
    switch (corrected.acquisitionMode) {
    case TRIGGER_INTERNAL:
        corrected.startTriggerSource = 0;
        corrected.pauseTriggerSource = 0;
        corrected.stopTriggerSource = 0;
        corrected.BNCStartGate = 0;
        checkTrigger = false;
        break;
    case TRIGGER_EXTERNAL_START:
        corrected.pauseTriggerSource = 0;
        corrected.stopTriggerSource = 0;
        break;
    case TRIGGER_EXTERNAL_START_STOP:
        corrected.pauseTriggerSource = 0;
        break;
    case TRIGGER_EXTERNAL_START_HOLD:
        // The burst count is forced to 1 whatever the caller sent. Even 70000 is accepted in this
        // mode, because it is replaced before the count limit is tested.
        corrected.burstCount = 1;
        corrected.pauseTriggerSource = 0;
        corrected.stopTriggerSource = 0;
        break;
    case TRIGGER_EXTERNAL_WINDOWED:
        corrected.stopTriggerSource = 0;
        break;
    // Only TRIGGER_CUSTOM arrives here, other values having been refused above. Its three sources
    // stay as sent and are all checked below.
    default:
        break;
    }
    if (checkTrigger) {
        for (int32_t source :
             {corrected.startTriggerSource, corrected.pauseTriggerSource, corrected.stopTriggerSource}) {
            if (source > 1)
                return FailCheck(result, VRX_OUT_OF_RANGE, "Invalid trigger source.");
        }
        if (corrected.BNCStartGate > 1)
            return FailCheck(result, VRX_OUT_OF_RANGE, "Invalid trigger polarity.");
    }
    // The limit itself is allowed: 65535 passes and 65536 does not.
    if (corrected.stopCount > kCountLimit || corrected.burstCount > kCountLimit)
        return FailCheck(result, VRX_OUT_OF_RANGE, "Invalid burst or stop count.");
    if (corrected.calibrationCurrentChannel >= K27_CHANNELS)
        return FailCheck(result, VRX_OUT_OF_RANGE, "Invalid calibration current channel.");
    // A scale of 0 is legal and so is 2; one bad entry refuses the whole configuration before
    // anything is sent.
    for (float scale : corrected.outputScale) {
        if (!within(scale, 0.0f, kOutputScaleLimit))
            return FailCheck(result, VRX_OUT_OF_RANGE, "Invalid output scale.");
    }
    // Forwarding the caller's record here instead of the corrected one would undo the resets made
    // above.
    return ForwardToModel(result, [&](AbstractK27* m) { return m->SetConfiguration(corrected, result); });
}

bool K27::SaveConfiguration(VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractK27* m) { return m->SaveConfiguration(result); });
}

bool K27::SetOutput(const K27Output& output, VRX_Return* result)
{
    // This form adds no value checks, so ForwardToModel is the only step and the output reaches
    // the model as given.
    return ForwardToModel(result, [&](AbstractK27* m) { return m->SetOutput(output, result); });
}

bool K27::Calibrate(int32_t channel, VRX_Return* result)
{
    // Calibrate has a synchronous and a direct form only; there is no command code for it and so
    // no queued form.
    return ForwardToModel(result, [&](AbstractK27* m) { return m->Calibrate(channel, result); });
}

bool K27::ClearCalibration(VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractK27* m) { return m->ClearCalibration(result); });
}

bool K27::SetCalibration(const K27Calibrations& calibrations, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    // All the checks below finish before the record is forwarded, so a bad gain near the end never
    // leaves a calibration partly sent.
    StartChecks(result);
    auto gainOk = [](float gain) { return within(gain, kCalibrationGainLow, kCalibrationGainHigh); };
    // Every valid row of every range, not only the first range's.
    for (const K27Calibration& range : calibrations.ranges) {
        for (unsigned channel = 0; channel < K27_CHANNELS; ++channel) {
            // Rows whose mask bit is clear are not judged. With a validMask of 0x5 only channels 0
            // and 2 are tested, and a gain of 0 in channel 1 does no harm.
            if ((range.validMask & (1u << channel)) && !gainOk(range.gain[channel]))
                return FailCheck(result, VRX_GAIN_OUT_OF_RANGE,
                                 "Gain is out of range. You may need to clear calibration.");
        }
    }
    // No mask covers this gain or the three groups after it, so they must be in range even when
    // every range row is marked not valid. A zeroed record is therefore refused here.
    if (!gainOk(calibrations.highVoltageDAC.gain))
        return FailCheck(result, VRX_GAIN_OUT_OF_RANGE,
                         "HV DAC gain is out of range. You may need to clear calibration or check jumpers.");
    if (!gainOk(calibrations.highVoltageADC.gain))
        return FailCheck(result, VRX_GAIN_OUT_OF_RANGE,
                         "HV ADC gain is out of range. You may need to clear calibration or check jumpers.");
    for (float gain : calibrations.analogOutput.gain) {
        if (!gainOk(gain))
            return FailCheck(result, VRX_GAIN_OUT_OF_RANGE,
                             "DAC gain is out of range. You may need to clear calibration.");
    }
    for (float gain : calibrations.analogInput.gain) {
        if (!gainOk(gain))
            return FailCheck(result, VRX_GAIN_OUT_OF_RANGE,
                             "ADC gain is out of range. You may need to clear calibration.");
    }
    return ForwardToModel(result, [&](AbstractK27* m) { return m->SetCalibration(calibrations, result); });
}

bool K27::SetCompensation(const K27Compensations& compensations, VRX_Return* result)
{
    if (!CheckRunning(result))
        return false;
    StartChecks(result);
    // Unlike the calibration rows, these gains are tested whatever validMask says. Negative gains
    // and 0 are legal.
    for (float gain : compensations.gain) {
        if (!within(gain, -kCompensationGainLimit, kCompensationGainLimit))
            return FailCheck(result, VRX_GAIN_OUT_OF_RANGE, "Compensation gain is out of range.");
    }
    return ForwardToModel(result, [&](AbstractK27* m) { return m->SetCompensation(compensations, result); });
}

bool K27::EnablePid(const K27PidArgs& args, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractK27* m) { return m->EnablePid(args, result); });
}

bool K27::SetPidParameters(const K27PidSetup& setup, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractK27* m) { return m->SetPidParameters(setup, result); });
}

bool K27::ReloadSavedConfiguration()
{
    // The pointer is read once into a local, so the one tested is also the one called.
    AbstractK27* model = modelImplementation();
    return model && model->ReloadSavedConfiguration();
}

bool K27::ReSaveConfiguration()
{
    AbstractK27* model = modelImplementation();
    return model && model->ReSaveConfiguration();
}

// ---- direct forms ----

int16_t K27::SetConfiguration(const K27VariableConfiguration& configuration)
{
    // Passing r selects the synchronous overload; without it the call would come back to this same
    // function without end. The bool is dropped because the answer is taken from the VRX_Return.
    // SaveConfiguration has no direct form here, since the header brings in the one from
    // VRXDeviceNX.
    return DirectForm([&](VRX_Return* r) { SetConfiguration(configuration, r); });
}

int16_t K27::SetOutput(const K27Output& output)
{
    return DirectForm([&](VRX_Return* r) { SetOutput(output, r); });
}

int16_t K27::Calibrate(int32_t channel)
{
    return DirectForm([&](VRX_Return* r) { Calibrate(channel, r); });
}

int16_t K27::ClearCalibration()
{
    return DirectForm([&](VRX_Return* r) { ClearCalibration(r); });
}

int16_t K27::SetCalibration(const K27Calibrations& calibrations)
{
    return DirectForm([&](VRX_Return* r) { SetCalibration(calibrations, r); });
}

int16_t K27::SetCompensation(const K27Compensations& compensations)
{
    return DirectForm([&](VRX_Return* r) { SetCompensation(compensations, r); });
}

int16_t K27::EnablePid(const K27PidArgs& args)
{
    return DirectForm([&](VRX_Return* r) { EnablePid(args, r); });
}

int16_t K27::SetPidParameters(const K27PidSetup& setup)
{
    return DirectForm([&](VRX_Return* r) { SetPidParameters(setup, r); });
}

// ---- asynchronous forms ----

bool K27::SetConfiguration(const K27VariableConfiguration& configuration, VRXMessagePriority priority,
                           VRXCompletionFunction callback)
{
    // True means queued, not accepted. The values are checked when the message is processed, so an
    // integration time out of range is still queued, and its refusal appears in the result that
    // completes the command.
    return QueueModelCommand(SET_CONFIGURATION, "K27_SetConfiguration", configuration, priority, callback);
}

bool K27::SaveConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // A command without a record queues a null payload of length 0, and its case in
    // ProcessDeviceSpecificOutMessage reads none.
    return QueueModelCommand(SAVE_CONFIGURATION, "K27_SaveConfiguration", nullptr, 0, priority, callback);
}

bool K27::SetOutput(const K27Output& output, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(SET_OUTPUT, "K27_SetOutput", output, priority, callback);
}

bool K27::ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(CLEAR_CALIBRATION, "K27_ClearCalibration", nullptr, 0, priority, callback);
}

bool K27::SetCalibration(const K27Calibrations& calibrations, VRXMessagePriority priority,
                         VRXCompletionFunction callback)
{
    return QueueModelCommand(SET_CALIBRATION, "K27_SetCalibration", calibrations, priority, callback);
}

bool K27::SetCompensation(const K27Compensations& compensations, VRXMessagePriority priority,
                          VRXCompletionFunction callback)
{
    return QueueModelCommand(SET_COMPENSATION, "K27_SetCompensation", compensations, priority, callback);
}

bool K27::EnablePid(const K27PidArgs& args, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The command texts for the two PID commands, K27_Pid and K27_PidSetup, do not follow the
    // method names as the others do, which matters when searching for them.
    return QueueModelCommand(ENABLE_PID, "K27_Pid", args, priority, callback);
}

bool K27::SetPidParameters(const K27PidSetup& setup, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return QueueModelCommand(SET_PID_PARAMETERS, "K27_PidSetup", setup, priority, callback);
}

// ---- queued model commands ----

void K27::ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message)
{
    // One result serves the whole command. PayloadAs receives it so that it can report a payload
    // that does not fit; the operation is then skipped, but the command is still completed at the
    // end. A new command needs its code, its queueing form and a case here.
    VRX_Return result;
    switch (message->GetCommand()) {
    case SET_CONFIGURATION: {
        // The local must be of the same type that the queueing form sent under this code, because
        // PayloadAs fills it from the message.
        K27VariableConfiguration configuration;
        if (PayloadAs(message, &configuration, &result))
            SetConfiguration(configuration, &result);
        break;
    }
    case SAVE_CONFIGURATION:
        SaveConfiguration(&result);
        break;
    case SET_OUTPUT: {
        K27Output output;
        if (PayloadAs(message, &output, &result))
            SetOutput(output, &result);
        break;
    }
    case CLEAR_CALIBRATION:
        ClearCalibration(&result);
        break;
    case SET_CALIBRATION: {
        K27Calibrations calibrations;
        if (PayloadAs(message, &calibrations, &result))
            SetCalibration(calibrations, &result);
        break;
    }
    case SET_COMPENSATION: {
        K27Compensations compensations;
        if (PayloadAs(message, &compensations, &result))
            SetCompensation(compensations, &result);
        break;
    }
    case ENABLE_PID: {
        K27PidArgs args;
        if (PayloadAs(message, &args, &result))
            EnablePid(args, &result);
        break;
    }
    case SET_PID_PARAMETERS: {
        K27PidSetup setup;
        if (PayloadAs(message, &setup, &result))
            SetPidParameters(setup, &result);
        break;
    }
    default:
        // Codes not listed belong to the base class. The return matters: falling through would
        // complete the message here as well, with a result no operation has filled.
        VRXDeviceNXModelBase::ProcessDeviceSpecificOutMessage(message);
        return;
    }
    CompleteModelCommand(message, result);
}

// ---- the device object ----

unsigned K27::status() const
{
    // The reverse of the shift in ProcessStatus: a model byte of 0x05 appears as 0x00050000 in the
    // combined word.
    return VRXDeviceNXModelBase::status() | (unsigned(_modelStatus.load()) << 16);
}

bool K27::ProcessStatus(const DeviceStatus& status)
{
    VRXDeviceNXModelBase::ProcessStatus(status);
    // For a status word of 0x00040001 the byte is 0x04; bit 2 is set, so acquisition counts as
    // stopped. For 0x00000001 the byte is 0 and acquisition counts as running.
    const uint8_t model = uint8_t((status.status >> 16) & 0xFF);
    _modelStatus.store(model);
    setAcquisitionRunning((model & 0x04) == 0);
    return true;
}

void K27::ProcessInitiate(VRXLoopInMessage* message)
{
    {
        // Sample, flag and ring are cleared under one lock, so PushSample cannot slip a sample in
        // between. The inner block ends before the message is processed, because _recordLock is
        // not recursive and code run from there that asked for data() would block itself.
        std::lock_guard<std::mutex> guard(_recordLock);
        _data = K27Data{};
        _dataChanged.store(false);
        if (_ring)
            _ring->Reset();
    }
    ProcessVoidReturnMessage(message);
}

void K27::ProcessAbort(VRXLoopInMessage* message)
{
    {
        // Only the stored samples are dropped. The current sample and its changed flag survive an
        // abort, so data() still gives the last reading.
        std::lock_guard<std::mutex> guard(_recordLock);
        if (_ring)
            _ring->Reset();
    }
    ProcessVoidReturnMessage(message);
}

void K27::toXML(XMLNode* node, int depth) const
{
    // In slave mode the caller's depth is ignored.
    VRXDeviceNXModelBase::toXML(node, _slaveMode ? 1000 : depth);
}

// ---- update records ----

VRX_Error K27::dataByType(DeviceData* data, unsigned* size)
{
    // Null arguments are left to the base class, whose answer is returned, so the code below can
    // use both pointers freely.
    if (!data || !size)
        return VRXDeviceNXModelBase::dataByType(data, size);
    if (data->type == VRX_K27_DATA) {
        std::lock_guard<std::mutex> guard(_recordLock);
        if (_ring) {
            unsigned remaining = 0;
            // The sample is lent, not copied: the caller gets a pointer into the ring and uses it
            // after the lock has been released. An empty ring gives null, which becomes
            // VRX_NO_DATA.
            const uint8_t* sample = _ring->TakeForPost(&remaining);
            if (!sample)
                return VRX_NO_DATA;
            data->opaque.length = sizeof(K27Data);
            // The const is cast away only because the field is a plain char pointer.
            data->opaque.bytes = reinterpret_cast<char*>(const_cast<uint8_t*>(sample));
            *size = sizeof(K27Data);
            // VRX_MORE_DATA tells the caller to ask again; the last waiting sample answers
            // VRX_SUCCESS.
            return remaining ? VRX_MORE_DATA : VRX_SUCCESS;
        }
        if (!sampleHasContent(_data))
            return VRX_NO_DATA;
        LendRecord(data, size, VRX_K27_DATA, &_data, sizeof _data, true);
        return VRX_SUCCESS;
    }
    if (data->type == VRX_K27_VARIABLE_CONFIGURATION) {
        // Until setVariableConfiguration has stored a valid configuration, the record holds only
        // its initial values, which must not be posted as the device's own.
        if (!_configurationValid.load())
            return VRX_NO_DATA;
        std::lock_guard<std::mutex> guard(_recordLock);
        LendRecord(data, size, VRX_K27_VARIABLE_CONFIGURATION, &_configuration, sizeof _configuration, false);
        return VRX_SUCCESS;
    }
    return VRXDeviceNXModelBase::dataByType(data, size);
}

VRX_Error K27::returnDataByType(DeviceData* data)
{
    if (data && data->type == VRX_K27_DATA) {
        // Undoes a take. With a ring the sample goes back through GiveBack; without one the
        // changed flag, cleared by dataTypeChanged, is set again so that the current sample is
        // offered once more.
        std::lock_guard<std::mutex> guard(_recordLock);
        if (_ring)
            _ring->GiveBack();
        else
            _dataChanged.store(true);
        return VRX_SUCCESS;
    }
    if (data && data->type == VRX_K27_VARIABLE_CONFIGURATION) {
        if (_configurationValid.load())
            _configurationChanged.store(true);
        return VRX_SUCCESS;
    }
    return VRXDeviceNXModelBase::returnDataByType(data);
}

bool K27::dataTypeChanged(VRX_DataTypes type)
{
    if (type == VRX_K27_DATA) {
        std::lock_guard<std::mutex> guard(_recordLock);
        // With a ring the answer is always true, and dataByType decides by returning VRX_NO_DATA
        // when it is empty. Without one, exchange reads and clears the flag in a single step, so
        // each change is reported once and a change arriving at that moment is not lost.
        return _ring ? true : _dataChanged.exchange(false);
    }
    if (type == VRX_K27_VARIABLE_CONFIGURATION) {
        // The flag is cleared even when the configuration is not valid, so an invalid one is used
        // up silently. A later valid one sets the flag again.
        const bool changed = _configurationChanged.exchange(false);
        return changed && _configurationValid.load();
    }
    return VRXDeviceNXModelBase::dataTypeChanged(type);
}

// ---- records ----

K27Data K27::data() const { return LoadRecord(_data); }
// The sample does not enter the ring. While a ring exists, posts are taken from it, so a sample
// set here shows in data() but is not posted; PushSample does both.
void K27::setData(const K27Data& sample) { StoreRecord(_data, sample, &_dataChanged); }

K27AuxiliaryReadbacks K27::auxiliaryReadbacks() const { return LoadRecord(_auxiliaryReadbacks); }

void K27::setAuxiliaryReadbacks(const K27AuxiliaryReadbacks& readbacks)
{
    // The flag must be the one registered with this record in the constructor, or the base class
    // would not see the change.
    StoreRecord(_auxiliaryReadbacks, readbacks, &_auxiliaryReadbacksChanged);
}

K27VariableConfiguration K27::variableConfiguration() const { return LoadRecord(_configuration); }

void K27::setVariableConfiguration(const K27VariableConfiguration& configuration, bool valid)
{
    // The lock is taken directly instead of through StoreRecord because the validity belongs with
    // the record. Passing false stops the record being posted, though variableConfiguration still
    // returns it.
    std::lock_guard<std::mutex> guard(_recordLock);
    _configuration = configuration;
    _configurationValid.store(valid);
    // Set last on purpose. If it came before the validity, dataTypeChanged could clear it, still
    // read the old false, and the first valid configuration would go unreported.
    _configurationChanged.store(true);
}

K27Output K27::output() const { return LoadRecord(_output); }
void K27::setOutput(const K27Output& output) { StoreRecord(_output, output, &_outputChanged); }

K27Calibrations K27::calibrations() const { return LoadRecord(_calibrations); }

void K27::setCalibrations(const K27Calibrations& calibrations)
{
    StoreRecord(_calibrations, calibrations, &_calibrationsChanged);
}

K27Compensations K27::compensations() const { return LoadRecord(_compensations); }

void K27::setCompensations(const K27Compensations& compensations)
{
    StoreRecord(_compensations, compensations, &_compensationsChanged);
}

K27HardwareConfiguration K27::hardwareConfiguration() const
{
    return LoadRecord(_hardwareConfiguration);
}

void K27::setHardwareConfiguration(const K27HardwareConfiguration& configuration)
{
    StoreRecord(_hardwareConfiguration, configuration, &_hardwareConfigurationChanged);
}

K27PidSetup K27::pidSetup() const { return LoadRecord(_pidSetup); }
void K27::setPidSetup(const K27PidSetup& setup) { StoreRecord(_pidSetup, setup, &_pidSetupChanged); }

bool K27::CreateSampleRing(unsigned capacity)
{
    // The new ring is built before the lock is taken, so its allocation holds up no other thread,
    // and a failure leaves any existing ring in place.
    std::unique_ptr<SampleRing> ring = SampleRing::Create(sizeof(K27Data), capacity);
    if (!ring)
        return false;
    std::lock_guard<std::mutex> guard(_recordLock);
    // An earlier ring is destroyed here together with its samples. A pointer that dataByType lent
    // from it dies too, so call this only while none is in use.
    _ring = std::move(ring);
    return true;
}

void K27::PushSample(const K27Data& sample)
{
    // One lock covers both stores, so a reader never finds a sample in the ring that is newer than
    // the current one.
    std::lock_guard<std::mutex> guard(_recordLock);
    _data = sample;
    _dataChanged.store(true);
    if (_ring)
        _ring->Push(&sample);
}

unsigned K27::StoredSamples() const
{
    std::lock_guard<std::mutex> guard(_recordLock);
    return _ring ? _ring->Pending() : 0;
}

bool K27::TakeStoredSample(K27Data* sample)
{
    std::lock_guard<std::mutex> guard(_recordLock);
    // Without a ring the target is left untouched. The ring is the same one dataByType posts from,
    // so a sample taken here is not posted as well.
    return _ring && _ring->Take(sample);
}

} // namespace HwLink
