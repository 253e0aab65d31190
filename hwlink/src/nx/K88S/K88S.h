// The K88S electrometer: an NX device with two loops and the model program
// 20000003 version 4 (32 channels in four current ranges per channel
// pair, an encoder input, three analog outputs that can play a waveform,
// digital outputs, a sweep acquisition mode). It has no channel class and
// no interlock board.
//
// Every model command comes in the three forms of the scheme; Calibrate has
// no asynchronous form and SetCompensation no direct one. The synchronous
// forms check their argument first and send nothing when a check fails.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/AbstractK88S.h"
#include "client/K88S_Client.h"
#include "client/ProgramStubs.h"
#include "nx/K88S/K88SServerProcedures.h"
#include "nx/VRXDeviceNXModel.h"
#include "rpc/K88SRecords.h"

namespace HwLink {

class K88S : public VRXDeviceNXModel<K88S, AbstractK88S, K88S_Client> {
public:
    static constexpr VRXDeviceTypes kType = K88S_DEVICE;
    static constexpr unsigned kLoops = 2;
    static constexpr const char* kTypeText = "K88S";
    static constexpr const char* kDescription = "K88S Electrometer";
    static constexpr const char* kStartText = "K88S Started.";
    static constexpr uint32_t kProgram = K88S_PROGRAM;
    static constexpr uint32_t kVersion = K88S_VERSION;
    static constexpr bool kClientOnConnect = true;
    static const VRX_RPC::DispatchFunction kDispatch;
    // The device-side bodies of the program, for a played K88S.
    static constexpr void (*kInstallHandler)() = &K88SServerProcedures::Install;

    static constexpr uint32_t MIN_ADC_RATE = 2000;
    static constexpr uint32_t MAX_ADC_RATE = 1000000;
    static constexpr uint32_t MAX_DATA_BUFFER = 65535;
    static constexpr uint32_t MAX_SWEEP_DATA_BUFFER = 8;

    // Model command codes (the procedure numbers).
    enum Command : uint8_t {
        SET_CONFIGURATION = 2,
        SAVE_CONFIGURATION = 3,
        SET_ENCODER_CONFIGURATION = 4,
        SET_OUTPUT_WAVEFORM = 5,
        CLEAR_CALIBRATION = 8,
        ZERO_ENCODER = 9,
        SET_CALIBRATION = 10,
        SET_OUTPUT = 11,
        SET_COMPENSATION = 12
    };

    K88S(const char* address, const char* name, VRXDeviceTypes type = K88S_DEVICE, VRXHardware* parent = nullptr,
         VRXSystem* system = nullptr);
    ~K88S() override;

    using VRXDeviceNXModelBase::SaveConfiguration;

    // ---- synchronous forms (AbstractK88SSync) ----
    // The checked copy is sent: conversions per sample 0 as 1, and the
    // settings the acquisition mode does not use as that mode has them.
    bool SetConfiguration(const K88SVariableConfiguration& configuration, VRX_Return* result) override;
    // Also the device slot: procedure 3 of a running device.
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetOutput(const K88SOutput& output, VRX_Return* result) override;
    bool SetEncoderConfiguration(const K88SEncoderConfiguration& configuration, VRX_Return* result) override;
    bool SetOutputWaveform(const K88SAnalogOutputWaveform& waveform, VRX_Return* result) override;
    // Channel 129 is the high voltage.
    bool Calibrate(int channel, K88SRange range, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool ZeroEncoder(VRX_Return* result) override;
    bool SetCalibration(const K88SCalibrations& calibrations, VRX_Return* result) override;
    bool SetCompensation(const K88SCompensation& compensation, VRX_Return* result) override;

    // ---- direct forms: the code of the synchronous form ----
    int16_t SetConfiguration(const K88SVariableConfiguration& configuration);
    int16_t SetOutput(const K88SOutput& output);
    int16_t SetEncoderConfiguration(const K88SEncoderConfiguration& configuration);
    int16_t SetOutputWaveform(const K88SAnalogOutputWaveform& waveform);
    int16_t Calibrate(int channel, K88SRange range);
    int16_t ClearCalibration();
    int16_t ZeroEncoder();
    int16_t SetCalibration(const K88SCalibrations& calibrations);

    // ---- asynchronous forms: whether the command was queued ----
    bool SetConfiguration(const K88SVariableConfiguration& configuration, VRXMessagePriority priority,
                          VRXCompletionFunction callback);
    bool SaveConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetOutput(const K88SOutput& output, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetEncoderConfiguration(const K88SEncoderConfiguration& configuration, VRXMessagePriority priority,
                                 VRXCompletionFunction callback);
    bool SetOutputWaveform(const K88SAnalogOutputWaveform& waveform, VRXMessagePriority priority,
                           VRXCompletionFunction callback);
    bool ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ZeroEncoder(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCalibration(const K88SCalibrations& calibrations, VRXMessagePriority priority,
                        VRXCompletionFunction callback);
    bool SetCompensation(const K88SCompensation& compensation, VRXMessagePriority priority,
                         VRXCompletionFunction callback);

    // The model client's (false without one).
    bool ReloadSavedConfiguration() override;
    bool ReSaveConfiguration() override;

    // ---- status ----
    // The base's word with the model status byte in bits 16 to 23.
    unsigned status() const override;
    // The base's; then the model status byte and the acquisition-running
    // flag (set while bit 18 is clear).
    bool ProcessStatus(const DeviceStatus& status) override;
    uint8_t modelStatus() const { return _modelStatus.load(); }

    // ---- queued commands and in-messages ----
    void ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message) override;
    // The data sample starts again from nothing.
    void ProcessInitiate(VRXLoopInMessage* message) override;

    // ---- update records ----
    // The data sample is there once its time or bit 30 of its third word is
    // set; the settings only once the device gave them. The sweep data is
    // never held here.
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    bool dataTypeChanged(VRX_DataTypes type) override;

    // What the device side reports; each is posted as changed.
    void setOutput(const K88SOutput& output);
    void setCompensation(const K88SCompensation& compensation);
    void setData(const K88SData& data);
    void setEncoderConfiguration(const K88SEncoderConfiguration& configuration);
    // Makes the settings valid.
    void setVariableConfiguration(const K88SVariableConfiguration& configuration);
    void setCalibrations(const K88SCalibrations& calibrations);
    void setHardwareConfiguration(const K88SHardwareConfiguration& configuration);
    void setReadbacks(const K88SReadbacks& readbacks);
    void setAnalogOutputWaveform(const K88SAnalogOutputWaveform& waveform);

    K88SOutput output() const { return LoadRecord(_output); }
    K88SCompensation compensation() const { return LoadRecord(_compensation); }
    K88SData data() const { return LoadRecord(_data); }
    K88SEncoderConfiguration encoderConfiguration() const { return LoadRecord(_encoderConfiguration); }
    K88SVariableConfiguration variableConfiguration() const { return LoadRecord(_variableConfiguration); }
    bool variableConfigurationValid() const { return _variableConfigurationValid.load(); }
    K88SCalibrations calibrations() const { return LoadRecord(_calibrations); }
    K88SHardwareConfiguration hardwareConfiguration() const { return LoadRecord(_hardwareConfiguration); }
    K88SReadbacks readbacks() const { return LoadRecord(_readbacks); }
    K88SAnalogOutputWaveform analogOutputWaveform() const { return LoadRecord(_waveform); }

private:
    // With the record lock held.
    bool DataSampleAvailable() const;

    std::atomic<uint8_t> _modelStatus{0};

    K88SOutput _output{};
    K88SCompensation _compensation{};
    K88SData _data{};
    K88SEncoderConfiguration _encoderConfiguration{};
    K88SVariableConfiguration _variableConfiguration{};
    K88SCalibrations _calibrations{};
    K88SHardwareConfiguration _hardwareConfiguration{};
    K88SReadbacks _readbacks{};
    K88SAnalogOutputWaveform _waveform{};
    std::atomic<bool> _variableConfigurationValid{false};

    std::atomic<bool> _outputChanged{false};
    std::atomic<bool> _compensationChanged{false};
    std::atomic<bool> _dataChanged{false};
    std::atomic<bool> _encoderConfigurationChanged{false};
    std::atomic<bool> _variableConfigurationChanged{false};
    std::atomic<bool> _calibrationsChanged{false};
    std::atomic<bool> _hardwareConfigurationChanged{false};
    std::atomic<bool> _readbacksChanged{false};
    std::atomic<bool> _waveformChanged{false};
};

} // namespace HwLink
