// The Q99 ion-chamber electrometer: an NX device with two loops, an
// interlock board, two integration capacitors and the model program
// 20000004 version 1. Besides what it shares with the Q77
// (nx/IonChamberElectrometer.h) it calibrates by channel and capacitor.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/AbstractQ99.h"
#include "client/ProgramStubs.h"
#include "client/Q99_Client.h"
#include "nx/IonChamberElectrometer.h"
#include "rpc/Q99Records.h"

namespace HwLink {

struct Q99RecordSet {
    using Data = Q99Data;
    using Configuration = Q99VariableConfiguration;
    using Output = Q99Output;
    using Calibrations = Q99Calibrations;
    using Compensation = Q99Compensation;
    using Dosimetry = Q99DosimetrySettings;
    using HardwareConfiguration = Q99HardwareConfiguration;
    static constexpr const char* kModel = "Q99";
    static constexpr VRX_DataTypes kDataType = VRX_Q99_DATA;
    static constexpr VRX_DataTypes kConfigurationType = VRX_Q99_VARIABLE_CONFIGURATION;
    static constexpr VRX_DataTypes kOutputType = VRX_Q99_OUTPUT;
    static constexpr VRX_DataTypes kCalibrationsType = VRX_Q99_CALIBRATIONS;
    static constexpr VRX_DataTypes kCompensationType = VRX_Q99_COMPENSATION;
    static constexpr VRX_DataTypes kHardwareConfigurationType = VRX_Q99_HARDWARE_CONFIGURATION;
    static constexpr uint32_t kActuatorLimit = 4;
    // The data sample's status word, counted in 32-bit words.
    static constexpr unsigned kStatusWord = 4;
};

class Q99 : public IonChamberElectrometer<Q99, AbstractQ99, Q99_Client, Q99RecordSet> {
    using Electrometer = IonChamberElectrometer<Q99, AbstractQ99, Q99_Client, Q99RecordSet>;

public:
    static constexpr VRXDeviceTypes kType = Q99_DEVICE;
    static constexpr unsigned kLoops = 2;
    static constexpr const char* kTypeText = "Q99";
    static constexpr const char* kDescription = "Q99 Electrometer";
    static constexpr const char* kStartText = "Q99 Started.";
    static constexpr uint32_t kProgram = Q99_PROGRAM;
    static constexpr uint32_t kVersion = Q99_VERSION;
    static constexpr bool kClientOnConnect = true;
    static const VRX_RPC::DispatchFunction kDispatch;
    static void (*const kInstallHandler)();

    static constexpr int32_t ANALOG_ADC_RATE = 250000;
    // The shortest integration time SetConfiguration accepts when the
    // seconds are 0, nanoseconds; there is no upper limit.
    static constexpr int32_t MIN_INT_TIME_NS = 20000;
    static constexpr int32_t MAX_INT_TIME_NS = 1103520;
    static constexpr int32_t MAX_DATA_BUFFER = 36816;

    Q99(const char* address, const char* name, VRXDeviceTypes type = Q99_DEVICE, VRXHardware* parent = nullptr,
        VRXSystem* system = nullptr);
    ~Q99() override;

    // The checks of SetConfiguration and SetCalibration: null when the
    // record passes (the configuration corrected in place), else the text.
    // The calibrations are checked as the other models check theirs: the
    // masked channel gains of both capacitor tables, the flagged HCC range
    // and integrator gains, then the high-voltage and analog gains.
    static const char* CheckConfiguration(Q99VariableConfiguration* configuration);
    static const char* CheckCalibrations(const Q99Calibrations& calibrations);

    bool Calibrate(int channel, Q99Capacitor capacitor, VRX_Return* result) override;
    int16_t Calibrate(int channel, Q99Capacitor capacitor);
    // Nothing is kept on this side: true.
    bool ReloadSavedConfiguration() override;
    bool ReSaveConfiguration() override;

    // Both readbacks, the auxiliary ones first (update 177).
    void setReadbacks(const Q99Readbacks& readbacks) { StoreRecord(_readbacks, readbacks, &_readbacksChanged); }

private:
    Q99Readbacks _readbacks{};
    std::atomic<bool> _readbacksChanged{false};
};

} // namespace HwLink
