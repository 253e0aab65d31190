// The T73 detector controller: an NX device with one loop and the model
// program 20000005 version 2. Four channels, each with a discriminator
// window, a counter, a high-voltage supply and an analog output, plus an
// encoder, a test pulser and a discriminator sweep (trigger mode 6).
//
// Its commands check their records before anything is sent (the set-up,
// the encoder's maximum and the high-voltage calibration gains); its
// records are posted as updates 144 to 150, data samples from an optional
// sample ring. It also answers the T73's words of the ASCII command
// language.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "boards/SampleRing.h"
#include "client/AbstractT73.h"
#include "client/ProgramStubs.h"
#include "client/T73ProgramStubs.h"
#include "client/T73_Client.h"
#include "nx/VRXDeviceNXModel.h"
#include "rpc/T73Records.h"

namespace HwLink {

class T73 : public VRXDeviceNXModel<T73, AbstractT73, T73_Client> {
public:
    static constexpr VRXDeviceTypes kType = T73_DEVICE;
    static constexpr unsigned kLoops = 1;
    static constexpr const char* kTypeText = "T73";
    static constexpr const char* kDescription = "T73 Detector Controller";
    static constexpr const char* kStartText = "T73 Started.";
    static constexpr uint32_t kProgram = T73_PROGRAM;
    static constexpr uint32_t kVersion = T73_VERSION;
    // A real device's model client is made by StartUp, not on connect.
    static constexpr bool kClientOnConnect = false;
    static const VRX_RPC::DispatchFunction kDispatch;
    // Installs the device-side bodies of the T73 program (T73ProgramBodies).
    static void InstallProgramHandler();
    static constexpr void (*kInstallHandler)() = &InstallProgramHandler;

    // Room of the stored-samples reply of the ASCII fetch words.
    static constexpr unsigned FETCH_ROOM = 1020;

    T73(const char* address, const char* name, VRXDeviceTypes type = T73_DEVICE, VRXHardware* parent = nullptr,
        VRXSystem* system = nullptr);
    ~T73() override;

    // ---- synchronous forms: -914 while stopped; checks before sending ----
    bool SetConfiguration(const T73VariableConfiguration& configuration, VRX_Return* result) override;
    // Also the device's own slot; the direct form is the base's.
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRX_Return* result) override;
    bool SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRX_Return* result) override;
    bool ZeroEncoder(VRX_Return* result) override;
    bool CalibrateDiscriminators(int32_t channel, VRX_Return* result) override;
    bool CalibrateHV(int32_t channel, VRX_Return* result) override;
    // Checked against the stored hardware configuration.
    bool SetCalibration(const T73Calibrations& calibrations, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    // Channel 0 to 3, or -1 for all; passed on unchanged.
    bool ClearOverflow(int32_t channel, VRX_Return* result) override;

    // ---- direct forms: the code of the synchronous form ----
    using VRXDeviceNX::SaveConfiguration;
    int16_t SetConfiguration(const T73VariableConfiguration& configuration);
    int16_t SetEncoderConfiguration(const T73EncoderConfiguration& configuration);
    int16_t SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration);
    int16_t ZeroEncoder();
    int16_t CalibrateDiscriminators(int32_t channel);
    int16_t CalibrateHV(int32_t channel);
    int16_t SetCalibration(const T73Calibrations& calibrations);
    int16_t ClearCalibration();
    int16_t ClearOverflow(int32_t channel);

    // ---- asynchronous forms: whether the command was queued ----
    bool SetConfiguration(const T73VariableConfiguration& configuration, VRXMessagePriority priority,
                          VRXCompletionFunction callback);
    bool SaveConfiguration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRXMessagePriority priority,
                                 VRXCompletionFunction callback);
    bool SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRXMessagePriority priority,
                                   VRXCompletionFunction callback);
    bool ZeroEncoder(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool CalibrateDiscriminators(int32_t channel, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool CalibrateHV(int32_t channel, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCalibration(const T73Calibrations& calibrations, VRXMessagePriority priority,
                        VRXCompletionFunction callback);
    bool ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ClearOverflow(int32_t channel, VRXMessagePriority priority, VRXCompletionFunction callback);

    // The model client's (false for a device without one).
    bool ReloadSavedConfiguration() override;
    bool ReSaveConfiguration() override;

    // ---- the device object ----
    // The base's word with the model status byte in bits 16 to 23.
    unsigned status() const override;
    // The base's, then the model status byte from bits 16 to 23 of the
    // status word; acquisition runs while its bit 2 is clear.
    bool ProcessStatus(const DeviceStatus& status) override;
    uint8_t modelStatus() const { return _modelStatus.load(); }
    // Both empty the sample ring; Initiate also zeroes the current sample.
    void ProcessInitiate(VRXLoopInMessage* message) override;
    void ProcessAbort(VRXLoopInMessage* message) override;
    // Queued commands 2 to 11, with the synchronous form's checks; a record
    // payload of another size is refused with -904.
    void ProcessDeviceSpecificOutMessage(VRXLoopOutMessage* message) override;
    // The T73's words of the ASCII command language (FETCH, TRIG, CONF,
    // SCAN, PULS, COUNT). The set words change a copy of the stored set-up
    // and send it with the direct forms, so the command's checks apply.
    VRX_Error ProcessDeviceSpecificAsciiMessage(const AsciiWords& words, VRXAsciiReply& reply) override;

    // Samples (144) come from the sample ring while there is one, else the
    // current sample while it holds one; the set-up (145) only while valid.
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;

    // ---- what the device reports (device side); each is posted as changed ----
    // A new sample: the current one, and the newest of the ring when there is one.
    void setData(const T73Data& sample);
    // The set-up and whether it is valid; an invalid one is never posted.
    void setVariableConfiguration(const T73VariableConfiguration& configuration, bool valid = true);
    void setEncoderConfiguration(const T73EncoderConfiguration& configuration);
    void setTestPulseConfiguration(const T73TestPulseConfiguration& configuration);
    void setCalibrations(const T73Calibrations& calibrations);
    void setHardwareConfiguration(const T73HardwareConfiguration& configuration);
    void setAuxiliaryReadbacks(const T73AuxiliaryReadbacks& readbacks);
    // A ring of the given capacity (1 to SampleRing::MAX_CAPACITY) in place
    // of the present one; false when it cannot be had.
    bool CreateSampleRing(unsigned capacity = SampleRing::MAX_CAPACITY);
    void RemoveSampleRing();

    // ---- copies of the records ----
    T73Data currentData() const;
    T73VariableConfiguration variableConfiguration() const;
    bool configurationValid() const { return _configurationValid.load(); }
    T73EncoderConfiguration encoderConfiguration() const;
    T73TestPulseConfiguration testPulseConfiguration() const;
    T73Calibrations calibrations() const;
    T73HardwareConfiguration hardwareConfiguration() const;
    T73AuxiliaryReadbacks auxiliaryReadbacks() const;
    // Samples waiting in the ring (0 without one).
    unsigned storedSamples() const;

private:
    std::shared_ptr<SampleRing> ring() const;

    // The word groups of the ASCII command language.
    VRX_Error AsciiFetch(const AsciiWords& words, VRXAsciiReply& reply);
    VRX_Error AsciiFetchStored(const char* count, bool rates, VRXAsciiReply& reply);
    VRX_Error AsciiTrigger(const AsciiWords& words, VRXAsciiReply& reply);
    VRX_Error AsciiConfigure(const AsciiWords& words, VRXAsciiReply& reply);
    VRX_Error AsciiScan(const AsciiWords& words, VRXAsciiReply& reply);
    VRX_Error AsciiPulse(const AsciiWords& words, VRXAsciiReply& reply);
    VRX_Error AsciiCount(const AsciiWords& words, VRXAsciiReply& reply);

    mutable std::mutex _ringLock;
    std::shared_ptr<SampleRing> _ring;
    T73Data _data{};
    std::atomic<bool> _dataChanged{false};
    T73AuxiliaryReadbacks _auxiliaryReadbacks{};
    std::atomic<bool> _auxiliaryReadbacksChanged{false};
    T73VariableConfiguration _configuration{};
    std::atomic<bool> _configurationChanged{false};
    std::atomic<bool> _configurationValid{false};
    T73EncoderConfiguration _encoderConfiguration{};
    std::atomic<bool> _encoderConfigurationChanged{false};
    T73TestPulseConfiguration _testPulseConfiguration{};
    std::atomic<bool> _testPulseConfigurationChanged{false};
    T73Calibrations _calibrations{};
    std::atomic<bool> _calibrationsChanged{false};
    T73HardwareConfiguration _hardwareConfiguration{};
    std::atomic<bool> _hardwareConfigurationChanged{false};
    std::atomic<uint8_t> _modelStatus{0};
};

} // namespace HwLink
