// The K27 electrometer: an NX device with four channels of four current
// ranges, a high-voltage output, four analog outputs, a calibration current
// source and a PID servo loop, and the model program 20000008 version 1.
// A K27 made under a parent hardware object is in slave mode for its whole
// life: its element then carries only its address and channels.
//
// The records are the device's: on the device side (a played K27) they are
// what the device reports and posts; the set words of the ASCII commands
// start from copies of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "boards/SampleRing.h"
#include "client/AbstractK27.h"
#include "client/K27_Client.h"
#include "client/ProgramStubs.h"
#include "nx/VRXDeviceNXModel.h"
#include "rpc/K27Records.h"

namespace HwLink {

class K27 : public VRXDeviceNXModel<K27, AbstractK27, K27_Client> {
public:
    static constexpr VRXDeviceTypes kType = K27_DEVICE;
    static constexpr unsigned kLoops = 1;
    static constexpr const char* kTypeText = "K27";
    static constexpr const char* kDescription = "K27 Electrometer";
    static constexpr const char* kStartText = "K27 Started.";
    static constexpr uint32_t kProgram = K27_PROGRAM;
    static constexpr uint32_t kVersion = K27_VERSION;
    static constexpr bool kClientOnConnect = true;
    static const VRX_RPC::DispatchFunction kDispatch;
    static void InstallProgramHandler();
    static constexpr void (*kInstallHandler)() = &InstallProgramHandler;

    static constexpr uint32_t ADC_RATE = 250000;
    // Integration periods SetConfiguration accepts, nanoseconds.
    static constexpr int32_t MIN_INT_TIME_NS = 4000;
    static constexpr int32_t MAX_INT_TIME_NS = 1000000000;

    // Model command codes (the command byte of a queued model command).
    enum Command : uint8_t {
        SET_CONFIGURATION = 2,
        SAVE_CONFIGURATION = 3,
        SET_OUTPUT = 4,
        CLEAR_CALIBRATION = 8,
        SET_CALIBRATION = 9,
        SET_COMPENSATION = 10,
        ENABLE_PID = 11,
        SET_PID_PARAMETERS = 12
    };

    K27(const char* address, const char* name, VRXDeviceTypes type = K27_DEVICE, VRXHardware* parent = nullptr,
        VRXSystem* system = nullptr);
    ~K27() override;

    bool isSlaveMode() const { return _slaveMode; }

    // ---- synchronous forms (checks first where the operation has them) ----
    bool SetConfiguration(const K27VariableConfiguration& configuration, VRX_Return* result) override;
    // Also the device's slot: the model client's, -914 while stopped.
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetOutput(const K27Output& output, VRX_Return* result) override;
    bool Calibrate(int32_t channel, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool SetCalibration(const K27Calibrations& calibrations, VRX_Return* result) override;
    bool SetCompensation(const K27Compensations& compensations, VRX_Return* result) override;
    bool EnablePid(const K27PidArgs& args, VRX_Return* result) override;
    bool SetPidParameters(const K27PidSetup& setup, VRX_Return* result) override;

    // ---- direct forms: the code of the synchronous form ----
    using VRXDeviceNX::SaveConfiguration;
    int16_t SetConfiguration(const K27VariableConfiguration& configuration);
    int16_t SetOutput(const K27Output& output);
    int16_t Calibrate(int32_t channel);
    int16_t ClearCalibration();
    int16_t SetCalibration(const K27Calibrations& calibrations);
    int16_t SetCompensation(const K27Compensations& compensations);
    int16_t EnablePid(const K27PidArgs& args);
    int16_t SetPidParameters(const K27PidSetup& setup);

    // ---- asynchronous forms: whether the command was queued ----
    bool SetConfiguration(const K27VariableConfiguration& configuration, VRXMessagePriority priority,
                          VRXCompletionFunction callback);
    bool SaveConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetOutput(const K27Output& output, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCalibration(const K27Calibrations& calibrations, VRXMessagePriority priority,
                        VRXCompletionFunction callback);
    bool SetCompensation(const K27Compensations& compensations, VRXMessagePriority priority,
                         VRXCompletionFunction callback);
    bool EnablePid(const K27PidArgs& args, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetPidParameters(const K27PidSetup& setup, VRXMessagePriority priority, VRXCompletionFunction callback);

    // The model client's (a client answers true); false without one.
    bool ReloadSavedConfiguration() override;
    bool ReSaveConfiguration() override;

    // ---- the device object ----
    // The base's word with the model status byte in bits 16 to 23.
    unsigned status() const override;
    // The base's, then the model status byte; acquisition runs while bit 2
    // of that byte is clear.
    bool ProcessStatus(const DeviceStatus& status) override;
    void ProcessInitiate(VRXLoopInMessage* message) override;
    void ProcessAbort(VRXLoopInMessage* message) override;
    void ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message) override;
    // In slave mode the address and the channels only.
    void toXML(XMLNode* node, int depth) const override;
    // The K27's words of the ASCII command language.
    VRX_Error ProcessDeviceSpecificAsciiMessage(const AsciiWords& words, VRXAsciiReply& reply) override;

    // Samples (162) and the configuration (163) by their own rules; the
    // other records as registered.
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;

    // ---- the records (copies), and what the device side reports ----
    // Each setter marks its record changed.
    K27Data data() const;
    void setData(const K27Data& sample);
    K27AuxiliaryReadbacks auxiliaryReadbacks() const;
    void setAuxiliaryReadbacks(const K27AuxiliaryReadbacks& readbacks);
    K27VariableConfiguration variableConfiguration() const;
    bool configurationValid() const { return _configurationValid.load(); }
    void setVariableConfiguration(const K27VariableConfiguration& configuration, bool valid = true);
    K27Output output() const;
    void setOutput(const K27Output& output);
    K27Calibrations calibrations() const;
    void setCalibrations(const K27Calibrations& calibrations);
    K27Compensations compensations() const;
    void setCompensations(const K27Compensations& compensations);
    K27HardwareConfiguration hardwareConfiguration() const;
    void setHardwareConfiguration(const K27HardwareConfiguration& configuration);
    K27PidSetup pidSetup() const;
    void setPidSetup(const K27PidSetup& setup);
    uint8_t modelStatus() const { return _modelStatus.load(); }

    // The ring of stored samples: absent until made; capacity 1 to
    // SampleRing::MAX_CAPACITY. False when it cannot be made.
    bool CreateSampleRing(unsigned capacity = SampleRing::MAX_CAPACITY);
    // Into the ring when there is one; it also becomes the current sample.
    void PushSample(const K27Data& sample);
    // Samples waiting in the ring (0 without one).
    unsigned StoredSamples() const;
    // The oldest stored sample, taken out of the ring; false when none.
    bool TakeStoredSample(K27Data* sample);

private:
    const bool _slaveMode;
    std::unique_ptr<SampleRing> _ring;
    K27Data _data{};
    std::atomic<bool> _dataChanged{false};
    K27AuxiliaryReadbacks _auxiliaryReadbacks{};
    std::atomic<bool> _auxiliaryReadbacksChanged{false};
    K27VariableConfiguration _configuration{};
    std::atomic<bool> _configurationChanged{false};
    std::atomic<bool> _configurationValid{false};
    K27Output _output{};
    std::atomic<bool> _outputChanged{false};
    K27Calibrations _calibrations{};
    std::atomic<bool> _calibrationsChanged{false};
    K27Compensations _compensations{};
    std::atomic<bool> _compensationsChanged{false};
    K27HardwareConfiguration _hardwareConfiguration{};
    std::atomic<bool> _hardwareConfigurationChanged{false};
    K27PidSetup _pidSetup{};
    std::atomic<bool> _pidSetupChanged{false};
    std::atomic<uint8_t> _modelStatus{0};
};

} // namespace HwLink
