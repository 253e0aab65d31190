// What the two ion-chamber electrometers (Q77, Q99) share on top of the NX
// model scheme: the interlock board behind the device, the model status
// byte and the flags it drives, the data sample and the measuring
// configuration with their availability rules, the records the device
// reports as they are, and the model commands whose forms and checks are
// the same on both. A model is
//
//   class Q77 : public IonChamberElectrometer<Q77, AbstractQ77, Q77_Client, Q77RecordSet>
//
// where the record set names the model's records, update types, text code
// and actuator limit, and the model gives its own configuration and
// calibration checks (static CheckConfiguration, CheckCalibrations), its
// own commands (RunModelCommand) and what only it has.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

#include "hardware/VRXLoopOutMessage.h"
#include "interlock/VRXInterlockBoard.h"
#include "nx/VRXDeviceNXModel.h"
#include "rpc/ModelRecords.h"

namespace HwLink {

// Checks and texts the two models share.
namespace IonChamberChecks {

constexpr const char* kChannelGainText = "Gain is out of range. You may need to clear calibration.";
constexpr const char* kHCCGainText = "HCC Gain is out of range. You may need to clear calibration.";
constexpr const char* kHVDACGainText =
    "HV DAC gain is out of range. You may need to clear calibration or check jumpers.";
constexpr const char* kHVADCGainText =
    "HV ADC gain is out of range. You may need to clear calibration or check jumpers.";
constexpr const char* kDACGainText = "DAC gain is out of range. You may need to clear calibration.";
constexpr const char* kADCGainText = "ADC gain is out of range. You may need to clear calibration.";

// Written so that a value that is no number (NaN) is out of range too.
inline bool Within(float value, float low, float high)
{
    return value >= low && value <= high;
}

inline bool GainOutOfRange(float gain)
{
    return !Within(gain, 0.9f, 1.1f);
}

// Gains whose bit is set in a mask of 32-bit words (bit i: row i).
inline bool MaskedGainsOutOfRange(const uint32_t* mask, const float* gains, unsigned rows)
{
    for (unsigned i = 0; i < rows; ++i) {
        if (((mask[i / 32] >> (i % 32)) & 1u) && GainOutOfRange(gains[i]))
            return true;
    }
    return false;
}

// Single-row blocks whose valid flag is set.
inline bool FlaggedGainsOutOfRange(const SingleCalibration* blocks, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        if (blocks[i].valid && GainOutOfRange(blocks[i].gain))
            return true;
    }
    return false;
}

template <unsigned Rows>
bool BlockGainsOutOfRange(const CalibrationBlock<Rows>& block)
{
    for (float gain : block.gain) {
        if (GainOutOfRange(gain))
            return true;
    }
    return false;
}

// The calibrations that follow the channel and HCC tables, in this order:
// the high-voltage DAC, the two high-voltage ADCs, the analog outputs, the
// analog inputs. Their flags and masks are not consulted. Null: all pass.
template <class Calibrations>
const char* HighVoltageAndAnalogFailure(const Calibrations& calibrations)
{
    if (GainOutOfRange(calibrations.highVoltageDAC.gain))
        return kHVDACGainText;
    if (GainOutOfRange(calibrations.highVoltageADC.gain) || GainOutOfRange(calibrations.highVoltageExtADC.gain))
        return kHVADCGainText;
    if (BlockGainsOutOfRange(calibrations.analogOut))
        return kDACGainText;
    if (BlockGainsOutOfRange(calibrations.analogIn))
        return kADCGainText;
    return nullptr;
}

// The acquisition part of a measuring configuration, corrected in place:
// analog conversions, analog input mode, trigger mode with its sources and
// polarity, burst and stop counts, filter. Null when it passes; an empty
// text for a trigger mode above 5.
template <class Configuration>
const char* CheckAcquisition(Configuration* c)
{
    if (c->analogInConversionsPerSample > 16777215u)
        return "Up to 16777215 conversions per sample allowed for analog.";
    if (c->analogInConversionsPerSample < 2)
        c->analogInConversionsPerSample = 2;
    if (c->analogInMode != 0 && c->analogInMode != 1)
        return "Invalid analog input mode.";
    const int32_t mode = c->acquisitionMode;
    if (mode < 0 || mode > 5)
        return "";
    switch (mode) {
    case 1:
        c->startTriggerSource = c->pauseTriggerSource = c->stopTriggerSource = 0;
        c->BNCStartGate = 0;
        break;
    case 2:
        c->pauseTriggerSource = c->stopTriggerSource = 0;
        break;
    case 3:
        c->pauseTriggerSource = 0;
        break;
    case 4:
        c->burstCount = 1;
        c->pauseTriggerSource = c->stopTriggerSource = 0;
        break;
    case 5:
        c->stopTriggerSource = 0;
        break;
    default:
        break;
    }
    if (mode != 1) {
        if (c->startTriggerSource > 1 || c->pauseTriggerSource > 1 || c->stopTriggerSource > 1)
            return "Invalid trigger source.";
        if (c->BNCStartGate > 1)
            return "Invalid trigger polarity.";
    }
    if (c->burstCount > 65535u || c->stopCount > 65535u)
        return "Invalid burst or stop count.";
    if (c->filter > 15u)
        return "Invalid filter setting.";
    return nullptr;
}

} // namespace IonChamberChecks

template <class Model, class Interface, class Client, class Records>
class IonChamberElectrometer : public VRXDeviceNXModel<Model, Interface, Client> {
    using Base = VRXDeviceNXModel<Model, Interface, Client>;

public:
    using Data = typename Records::Data;
    using Configuration = typename Records::Configuration;
    using Output = typename Records::Output;
    using Calibrations = typename Records::Calibrations;
    using Compensation = typename Records::Compensation;
    using Dosimetry = typename Records::Dosimetry;
    using HardwareConfiguration = typename Records::HardwareConfiguration;

    // Model command codes (the command byte of the queued forms).
    enum Command : uint8_t {
        SET_CONFIGURATION = 2,
        SAVE_CONFIGURATION = 3,
        SET_OUTPUT = 4,
        CLEAR_CALIBRATION = 8,
        SET_CALIBRATION = 9,
        SEND_INTERLOCK_COMMAND = 10,
        SET_DOSIMETRY = 11,
        SET_BEAM_ENABLE = 12,
        SET_COMPENSATION = 13
    };

    IonChamberElectrometer(const char* address, const char* name, VRXDeviceTypes type, VRXHardware* parent,
                           VRXSystem* system)
        : Base(address, name, type, parent, system), _interlockBoard(0, this)
    {
        this->AddUpdateRecord(Records::kCalibrationsType, &_calibrations, sizeof _calibrations, &_calibrationsChanged);
        this->AddUpdateRecord(Records::kHardwareConfigurationType, &_hardwareConfiguration,
                              sizeof _hardwareConfiguration, &_hardwareConfigurationChanged);
        this->AddUpdateRecord(Records::kOutputType, &_output, sizeof _output, &_outputChanged);
        this->AddUpdateRecord(Records::kCompensationType, &_compensation, sizeof _compensation,
                              &_compensationChanged);
    }

    // The board behind the device (board number 0).
    VRXInterlockBoard* interlockBoard() { return &_interlockBoard; }

    // ---- synchronous forms ----
    // The checked and corrected copy is sent (-224 on a failed check).
    bool SetConfiguration(const Configuration& configuration, VRX_Return* result) override
    {
        if (!this->CheckRunning(result))
            return false;
        this->StartChecks(result);
        Configuration corrected = configuration;
        if (const char* failure = Model::CheckConfiguration(&corrected))
            return this->FailCheck(result, VRX_OUT_OF_RANGE, failure);
        return this->ForwardToModel(result, [&](Interface* m) { return m->SetConfiguration(corrected, result); });
    }
    bool SaveConfiguration(VRX_Return* result) override
    {
        return this->ForwardToModel(result, [&](Interface* m) { return m->SaveConfiguration(result); });
    }
    // -224 for actuator digitals at the model's limit or above, digitals of
    // 16 or above, or an analog output outside -10 to 10.
    bool SetOutput(const Output& output, VRX_Return* result) override
    {
        if (!this->CheckRunning(result))
            return false;
        this->StartChecks(result);
        if (output.actuatorDigitals >= Records::kActuatorLimit)
            return this->FailCheck(result, VRX_OUT_OF_RANGE, "Invalid actuator digitals.");
        if (output.digitals >= 16)
            return this->FailCheck(result, VRX_OUT_OF_RANGE, "Invalid digitals.");
        for (unsigned i = 0; i < std::size(output.analogOut); ++i) {
            if (!IonChamberChecks::Within(output.analogOut[i], -10.0f, 10.0f)) {
                std::ostringstream text;
                text << "Analog output " << i << " value " << output.analogOut[i] << " out of range.";
                return this->FailCheck(result, VRX_OUT_OF_RANGE, text.str().c_str());
            }
        }
        return this->ForwardToModel(result, [&](Interface* m) { return m->SetOutput(output, result); });
    }
    bool ClearCalibration(VRX_Return* result) override
    {
        return this->ForwardToModel(result, [&](Interface* m) { return m->ClearCalibration(result); });
    }
    // -222 for a gain out of range (the model's checks).
    bool SetCalibration(const Calibrations& calibrations, VRX_Return* result) override
    {
        if (!this->CheckRunning(result))
            return false;
        this->StartChecks(result);
        if (const char* failure = Model::CheckCalibrations(calibrations))
            return this->FailCheck(result, VRX_GAIN_OUT_OF_RANGE, failure);
        return this->ForwardToModel(result, [&](Interface* m) { return m->SetCalibration(calibrations, result); });
    }
    // -910 for a board number above the number of loops.
    bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) override
    {
        if (!this->CheckRunning(result))
            return false;
        this->StartChecks(result);
        if (command.board > this->numberOfLoops())
            return this->FailCheck(result, VRX_INVALID_LOOP, "Invalid loop number.");
        return this->ForwardToModel(result, [&](Interface* m) { return m->SendInterlockCommand(command, result); });
    }
    bool SetDosimetry(const Dosimetry& settings, VRX_Return* result) override
    {
        return this->ForwardToModel(result, [&](Interface* m) { return m->SetDosimetry(settings, result); });
    }
    bool SetBeamEnable(bool enable, VRX_Return* result) override
    {
        return this->ForwardToModel(result, [&](Interface* m) { return m->SetBeamEnable(enable, result); });
    }
    // -222 unless the HCC offset, the HCC gain and then each channel's
    // offset and gain lie within -1e-6 to 1e-6 (offsets) and 0.1 to 2
    // (gains). The result is not cleared first.
    bool SetCompensation(const Compensation& compensation, VRX_Return* result) override
    {
        if (!this->CheckRunning(result))
            return false;
        using IonChamberChecks::Within;
        const float offsetBound = 1e-6f;
        if (!Within(compensation.hccOffset, -offsetBound, offsetBound))
            return this->FailCheck(result, VRX_GAIN_OUT_OF_RANGE, "Compensation HCC offset is out of range.");
        if (!Within(compensation.hccGain, 0.1f, 2.0f))
            return this->FailCheck(result, VRX_GAIN_OUT_OF_RANGE, "Compensation HCC gain is out of range.");
        for (unsigned i = 0; i < std::size(compensation.gain); ++i) {
            if (!Within(compensation.offset[i], -offsetBound, offsetBound))
                return this->FailCheck(result, VRX_GAIN_OUT_OF_RANGE, "Compensation offset is out of range.");
            if (!Within(compensation.gain[i], 0.1f, 2.0f))
                return this->FailCheck(result, VRX_GAIN_OUT_OF_RANGE, "Compensation gain is out of range.");
        }
        return this->ForwardToModel(result, [&](Interface* m) { return m->SetCompensation(compensation, result); });
    }

    // ---- direct forms: the code of the synchronous form ----
    int16_t SetConfiguration(const Configuration& configuration)
    {
        return this->DirectForm([&](VRX_Return* r) { SetConfiguration(configuration, r); });
    }
    using VRXDeviceNX::SaveConfiguration; // int16_t SaveConfiguration()
    int16_t SetOutput(const Output& output)
    {
        return this->DirectForm([&](VRX_Return* r) { SetOutput(output, r); });
    }
    int16_t ClearCalibration()
    {
        return this->DirectForm([&](VRX_Return* r) { ClearCalibration(r); });
    }
    int16_t SetCalibration(const Calibrations& calibrations)
    {
        return this->DirectForm([&](VRX_Return* r) { SetCalibration(calibrations, r); });
    }

    // ---- asynchronous forms: whether the command was queued ----
    bool SetConfiguration(const Configuration& configuration, VRXMessagePriority priority,
                          VRXCompletionFunction callback)
    {
        return this->QueueModelCommand(SET_CONFIGURATION, Label("SetConfiguration").c_str(), configuration, priority,
                                       callback);
    }
    bool SaveConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback)
    {
        return this->QueueModelCommand(SAVE_CONFIGURATION, Label("SaveConfiguration").c_str(), nullptr, 0, priority,
                                       callback);
    }
    bool SetOutput(const Output& output, VRXMessagePriority priority, VRXCompletionFunction callback)
    {
        return this->QueueModelCommand(SET_OUTPUT, Label("SetOutput").c_str(), output, priority, callback);
    }
    bool ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback)
    {
        return this->QueueModelCommand(CLEAR_CALIBRATION, Label("ClearCalibration").c_str(), nullptr, 0, priority,
                                       callback);
    }
    bool SetCalibration(const Calibrations& calibrations, VRXMessagePriority priority, VRXCompletionFunction callback)
    {
        return this->QueueModelCommand(SET_CALIBRATION, Label("SetCalibration").c_str(), calibrations, priority,
                                       callback);
    }
    bool SendInterlockCommand(const InterlockCommand& command, VRXMessagePriority priority,
                              VRXCompletionFunction callback)
    {
        return this->QueueModelCommand(SEND_INTERLOCK_COMMAND, Label("SendInterlockCommand").c_str(), command,
                                       priority, callback);
    }
    bool SetDosimetry(const Dosimetry& settings, VRXMessagePriority priority, VRXCompletionFunction callback)
    {
        return this->QueueModelCommand(SET_DOSIMETRY, Label("SetDosimetry").c_str(), settings, priority, callback);
    }
    // One byte on the queue: 1 or 0.
    bool SetBeamEnable(bool enable, VRXMessagePriority priority, VRXCompletionFunction callback)
    {
        const uint8_t byte = enable ? 1 : 0;
        return this->QueueModelCommand(SET_BEAM_ENABLE, Label("SetBeamEnable").c_str(), byte, priority, callback);
    }
    bool SetCompensation(const Compensation& compensation, VRXMessagePriority priority,
                         VRXCompletionFunction callback)
    {
        return this->QueueModelCommand(SET_COMPENSATION, Label("SetCompensation").c_str(), compensation, priority,
                                       callback);
    }

    // A queued model command, on the messaging thread: its payload must be
    // the record's size exactly (-904), then the synchronous form runs.
    void ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message) override
    {
        VRX_Return result;
        switch (message->GetCommand()) {
        case SET_CONFIGURATION:
            RunWith<Configuration>(message, &result, [&](const Configuration& c) { SetConfiguration(c, &result); });
            break;
        case SAVE_CONFIGURATION:
            SaveConfiguration(&result);
            break;
        case SET_OUTPUT:
            RunWith<Output>(message, &result, [&](const Output& o) { SetOutput(o, &result); });
            break;
        case CLEAR_CALIBRATION:
            ClearCalibration(&result);
            break;
        case SET_CALIBRATION:
            RunWith<Calibrations>(message, &result, [&](const Calibrations& c) { SetCalibration(c, &result); });
            break;
        case SEND_INTERLOCK_COMMAND:
            RunWith<InterlockCommand>(message, &result,
                                      [&](const InterlockCommand& c) { SendInterlockCommand(c, &result); });
            break;
        case SET_DOSIMETRY:
            RunWith<Dosimetry>(message, &result, [&](const Dosimetry& d) { SetDosimetry(d, &result); });
            break;
        case SET_BEAM_ENABLE:
            RunWith<uint8_t>(message, &result, [&](uint8_t byte) { SetBeamEnable(byte != 0, &result); });
            break;
        case SET_COMPENSATION:
            RunWith<Compensation>(message, &result, [&](const Compensation& c) { SetCompensation(c, &result); });
            break;
        default:
            if (!RunModelCommand(message, &result)) {
                Base::ProcessDeviceSpecificOutMessage(message);
                return;
            }
        }
        this->CompleteModelCommand(message, result);
    }

    // ---- status ----
    // The base's word with the model status byte in bits 16 to 23.
    unsigned status() const override { return Base::status() | (unsigned(_modelStatus.load()) << 16); }
    // The base's, then: bits 16 to 23 are kept as the model status byte;
    // acquisition runs while bit 18 is clear; buffer mode while the stored
    // configuration is valid and asks for buffered acquisition.
    bool ProcessStatus(const DeviceStatus& status) override
    {
        Base::ProcessStatus(status);
        _modelStatus.store(uint8_t((status.status >> 16) & 0xFF));
        this->setAcquisitionRunning((status.status & (1u << 18)) == 0);
        this->setBufferMode(_configurationValid.load() && _configurationBuffered.load());
        return true;
    }
    uint8_t modelStatus() const { return _modelStatus.load(); }
    // A configuration the device posts is kept as the stored one before
    // the status of the same block is taken, so that the buffer-mode flag
    // follows the device's own configuration.
    bool ProcessRPCUpdateMessage(DeviceMessage* block) override
    {
        for (uint32_t i = 0; block && block->updates && i < block->count; ++i) {
            const DeviceData& entry = block->updates[i];
            if (entry.type == Records::kConfigurationType && entry.record)
                StoreConfiguration(*static_cast<const Configuration*>(entry.record), false);
        }
        return Base::ProcessRPCUpdateMessage(block);
    }

    // ---- what the device side reports; each is posted as changed ----
    void setData(const Data& data) { this->StoreRecord(_data, data, &_dataChanged); }
    void setVariableConfiguration(const Configuration& configuration) { StoreConfiguration(configuration, true); }
    void setOutput(const Output& output) { this->StoreRecord(_output, output, &_outputChanged); }
    void setCalibrations(const Calibrations& calibrations)
    {
        this->StoreRecord(_calibrations, calibrations, &_calibrationsChanged);
    }
    void setCompensation(const Compensation& compensation)
    {
        this->StoreRecord(_compensation, compensation, &_compensationChanged);
    }
    void setHardwareConfiguration(const HardwareConfiguration& configuration)
    {
        this->StoreRecord(_hardwareConfiguration, configuration, &_hardwareConfigurationChanged);
    }
    // The stored configuration (valid or not).
    Configuration variableConfiguration() const { return this->LoadRecord(_configuration); }

    // ---- the update-record contract for the sample and the configuration ----
    VRX_Error dataByType(DeviceData* data, unsigned* size) override
    {
        if (data && size && data->type == Records::kDataType) {
            std::lock_guard<std::mutex> guard(this->_recordLock);
            if (!SampleAvailable())
                return VRX_NO_DATA;
            this->LendRecord(data, size, Records::kDataType, &_data, sizeof _data, true);
            return VRX_SUCCESS;
        }
        if (data && size && data->type == Records::kConfigurationType) {
            if (!_configurationValid.load())
                return VRX_NO_DATA;
            std::lock_guard<std::mutex> guard(this->_recordLock);
            this->LendRecord(data, size, Records::kConfigurationType, &_configuration, sizeof _configuration, false);
            return VRX_SUCCESS;
        }
        return Base::dataByType(data, size);
    }
    VRX_Error returnDataByType(DeviceData* data) override
    {
        if (data && data->type == Records::kDataType) {
            _dataChanged.store(true);
            return VRX_SUCCESS;
        }
        if (data && data->type == Records::kConfigurationType) {
            if (_configurationValid.load())
                _configurationChanged.store(true);
            return VRX_SUCCESS;
        }
        return Base::returnDataByType(data);
    }
    bool dataTypeChanged(VRX_DataTypes type) override
    {
        if (type == Records::kDataType)
            return _dataChanged.exchange(false);
        if (type == Records::kConfigurationType)
            return _configurationChanged.exchange(false) && _configurationValid.load();
        return Base::dataTypeChanged(type);
    }
    // A new acquisition starts from no sample.
    void ProcessInitiate(VRXLoopInMessage* message) override
    {
        {
            std::lock_guard<std::mutex> guard(this->_recordLock);
            _data = Data{};
            _dataChanged.store(false);
        }
        Base::ProcessInitiate(message);
    }

protected:
    // A queued model command of the model's own (not one of the codes
    // above): run it into result and say so; false leaves it unknown.
    virtual bool RunModelCommand(VRXLoopOutMessage* message, VRX_Return* result) { return false; }

    // The payload as a record of its exact size, then run(record); -904 otherwise.
    template <class Record, class Run>
    static void RunWith(const VRXLoopOutMessage* message, VRX_Return* result, Run run)
    {
        Record record;
        if (Base::PayloadAs(message, &record, result))
            run(record);
    }

    static std::string Label(const char* operation) { return std::string(Records::kModel) + "_" + operation; }

    Calibrations _calibrations{};

private:
    // A sample is there once its time or its status bit 30 says so. With
    // the record lock held.
    bool SampleAvailable() const
    {
        uint32_t words[Records::kStatusWord + 1];
        std::memcpy(words, &_data, sizeof words);
        return words[0] != 0 || words[1] != 0 || (words[Records::kStatusWord] & (1u << 30)) != 0;
    }
    void StoreConfiguration(const Configuration& configuration, bool changed)
    {
        std::lock_guard<std::mutex> guard(this->_recordLock);
        _configuration = configuration;
        _configurationBuffered.store(configuration.bufferedAcquisition != 0);
        _configurationValid.store(true);
        if (changed)
            _configurationChanged.store(true);
    }

    VRXInterlockBoard _interlockBoard;
    std::atomic<uint8_t> _modelStatus{0};

    Data _data{};
    std::atomic<bool> _dataChanged{false};
    Configuration _configuration{};
    std::atomic<bool> _configurationValid{false};
    std::atomic<bool> _configurationBuffered{false};
    std::atomic<bool> _configurationChanged{false};
    std::atomic<bool> _calibrationsChanged{false};
    HardwareConfiguration _hardwareConfiguration{};
    std::atomic<bool> _hardwareConfigurationChanged{false};
    Output _output{};
    std::atomic<bool> _outputChanged{false};
    Compensation _compensation{};
    std::atomic<bool> _compensationChanged{false};
};

} // namespace HwLink
