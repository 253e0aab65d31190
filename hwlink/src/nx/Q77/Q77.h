// The Q77 ion-chamber electrometer: an NX device with two loops, an
// interlock board and the model program 20000004 version 3. Besides what
// it shares with the Q99 (nx/IonChamberElectrometer.h) it sets the monitor
// charge, calibrates by channel, reads and clears its non-volatile memory
// through its own program and takes the secondary FPGA image through the
// generic one.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/AbstractQ77.h"
#include "client/ProgramStubs.h"
#include "client/Q77_Client.h"
#include "nx/IonChamberElectrometer.h"
#include "rpc/Q77Records.h"

namespace HwLink {

struct Q77RecordSet {
    using Data = Q77Data;
    using Configuration = Q77VariableConfiguration;
    using Output = Q77Output;
    using Calibrations = Q77Calibrations;
    using Compensation = Q77Compensation;
    using Dosimetry = Q77DosimetrySettings;
    using HardwareConfiguration = Q77HardwareConfiguration;
    static constexpr const char* kModel = "Q77";
    static constexpr VRX_DataTypes kDataType = VRX_Q77_DATA;
    static constexpr VRX_DataTypes kConfigurationType = VRX_Q77_VARIABLE_CONFIGURATION;
    static constexpr VRX_DataTypes kOutputType = VRX_Q77_OUTPUT;
    static constexpr VRX_DataTypes kCalibrationsType = VRX_Q77_CALIBRATIONS;
    static constexpr VRX_DataTypes kCompensationType = VRX_Q77_COMPENSATION;
    static constexpr VRX_DataTypes kHardwareConfigurationType = VRX_Q77_HARDWARE_CONFIGURATION;
    static constexpr uint32_t kActuatorLimit = 0x41000;
    // The data sample's status word, counted in 32-bit words.
    static constexpr unsigned kStatusWord = 2;
};

class Q77 : public IonChamberElectrometer<Q77, AbstractQ77, Q77_Client, Q77RecordSet>, public IQ77GenericUpload {
    using Electrometer = IonChamberElectrometer<Q77, AbstractQ77, Q77_Client, Q77RecordSet>;

public:
    static constexpr VRXDeviceTypes kType = Q77_DEVICE;
    static constexpr unsigned kLoops = 2;
    static constexpr const char* kTypeText = "Q77";
    static constexpr const char* kDescription = "Q77 Electrometer";
    static constexpr const char* kStartText = "Q77 Started.";
    static constexpr uint32_t kProgram = Q77_PROGRAM;
    static constexpr uint32_t kVersion = Q77_VERSION;
    static constexpr bool kClientOnConnect = true;
    static const VRX_RPC::DispatchFunction kDispatch;
    static void (*const kInstallHandler)();

    static constexpr int32_t ANALOG_ADC_RATE = 250000;
    // The integration time SetConfiguration accepts, nanoseconds.
    static constexpr int32_t MIN_INT_TIME_NS = 50720;
    static constexpr int32_t MAX_INT_TIME_NS = 1103520;
    static constexpr int32_t MAX_DATA_BUFFER = 14000;

    // The Q77's own model command.
    static constexpr uint8_t SET_MONITOR_CHARGE = 5;
    // ReadNVRAM's size for everything.
    static constexpr uint32_t NVRAM_ALL = 0xFFFFFFFFu;

    Q77(const char* address, const char* name, VRXDeviceTypes type = Q77_DEVICE, VRXHardware* parent = nullptr,
        VRXSystem* system = nullptr);
    ~Q77() override;

    // The checks of SetConfiguration and SetCalibration: null when the
    // record passes (the configuration corrected in place), else the text.
    static const char* CheckConfiguration(Q77VariableConfiguration* configuration);
    static const char* CheckCalibrations(const Q77Calibrations& calibrations);

    // No checks: any charge is sent as it is.
    bool SetMonitorCharge(float charge, VRX_Return* result) override;
    bool SetMonitorCharge(float charge, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Calibrate(int channel, VRX_Return* result) override;
    int16_t Calibrate(int channel);
    // A running real device hands the image to its model client, which
    // gives it back to the generic program; a played one serves it as
    // every played device does.
    bool UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    using VRXDeviceNX::UploadSecondaryFPGAFirmware;
    // The non-volatile memory through the Q77 program: -914 while stopped.
    bool ClearNVRAM(VRX_Return* result) override;
    bool ReadNVRAM(uint32_t size, VRX_Return* result) override;
    // ReadNVRAM with size 0 and with NVRAM_ALL.
    bool ReadNVRAMSample(VRX_Return* result) override;
    bool ReadNVRAMAll(VRX_Return* result) override;
    // The model client's (false without one).
    bool ReloadSavedConfiguration() override;
    bool ReSaveConfiguration() override;

    bool GenericUploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;

    void setICReadbacks(const Q77ICReadbacks& readbacks) { StoreRecord(_icReadbacks, readbacks, &_icReadbacksChanged); }
    void setAuxiliaryReadbacks(const Q77AuxiliaryReadbacks& readbacks)
    {
        StoreRecord(_auxiliaryReadbacks, readbacks, &_auxiliaryReadbacksChanged);
    }

protected:
    bool RunModelCommand(VRXLoopOutMessage* message, VRX_Return* result) override;

private:
    Q77ICReadbacks _icReadbacks{};
    std::atomic<bool> _icReadbacksChanged{false};
    Q77AuxiliaryReadbacks _auxiliaryReadbacks{};
    std::atomic<bool> _auxiliaryReadbacksChanged{false};
};

} // namespace HwLink
