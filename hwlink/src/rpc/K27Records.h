// Records of the K27 electrometer (program 20000008 version 1), their update
// codes and the program's argument records. Enumerated fields are held as
// int32_t (the device fixes their values); bools as int32_t 0 or 1.
#pragma once

#include <cstdint>

#include "rpc/ModelRecords.h"

namespace HwLink {

constexpr VRX_DataTypes VRX_K27_DATA = static_cast<VRX_DataTypes>(162); // opaque arm
constexpr VRX_DataTypes VRX_K27_VARIABLE_CONFIGURATION = static_cast<VRX_DataTypes>(163);
constexpr VRX_DataTypes VRX_K27_CALIBRATIONS = static_cast<VRX_DataTypes>(164);
constexpr VRX_DataTypes VRX_K27_HARDWARE_CONFIGURATION = static_cast<VRX_DataTypes>(165);
constexpr VRX_DataTypes VRX_K27_AUXILIARY_READBACKS = static_cast<VRX_DataTypes>(166);
constexpr VRX_DataTypes VRX_K27_OUTPUT = static_cast<VRX_DataTypes>(167);
constexpr VRX_DataTypes VRX_K27_COMPENSATIONS = static_cast<VRX_DataTypes>(168);
constexpr VRX_DataTypes VRX_K27_PID_SETUP = static_cast<VRX_DataTypes>(169);

enum : uint32_t {
    K27_CHANNELS = 4,
    K27_RANGES = 4,
    K27_ANALOG_INPUTS = 2,
    K27_ANALOG_OUTPUTS = 4
};

// One sample of the four channels; travels as opaque bytes of this image.
struct K27Data {
    TimeSpec timestamp;
    uint32_t status;   // bits 0 to 7 trigger count, bit 16 + i: channel i over range
    uint32_t value1;   // carried
    uint32_t duration; // integration duration, units of 4 microseconds
    float currents[K27_CHANNELS]; // amperes
    float channels[K27_CHANNELS]; // sensor values, amperes
    uint32_t values1[2];          // carried
    float analogIn[K27_ANALOG_INPUTS];   // volts
    float analogOut[K27_ANALOG_OUTPUTS]; // volts
    uint32_t value2;                     // carried
};

struct K27VariableConfiguration {
    TimeSpec integrationTime;
    int32_t range[K27_CHANNELS]; // 0 to 3
    int32_t positionCalculationMode;
    int32_t acquisitionMode;    // trigger mode 0 to 5
    int32_t startTriggerSource; // 0 internal, 1 BNC
    int32_t pauseTriggerSource;
    int32_t stopTriggerSource;
    int32_t BNCStartGate;
    int32_t bufferedAcquisition;
    uint32_t stopCount;  // at most 65535
    uint32_t burstCount; // at most 65535
    int32_t calibrationSource;
    uint32_t calibrationCurrentChannel;
    float outputScale[4];
    uint32_t values1[4]; // carried
};

struct K27Output {
    HighVoltageOutput highVoltage;
    int32_t analogOutputSource; // 0 to 3
    float analogOut[K27_ANALOG_OUTPUTS]; // volts
    int32_t frequencyMode; // 0 to 3
    uint32_t value1;
    uint32_t value2;
};

// Calibration block of the four channels in one range.
using K27Calibration = CalibrationBlock<K27_CHANNELS>;
using K27SingleCalibration = SingleCalibration;
using K27AnalogInputCalibration = CalibrationBlock<K27_ANALOG_INPUTS>;
using K27AnalogOutputCalibration = CalibrationBlock<K27_ANALOG_OUTPUTS>;

struct K27Calibrations {
    K27Calibration ranges[K27_RANGES];
    K27SingleCalibration highVoltageDAC;
    K27SingleCalibration highVoltageADC;
    K27AnalogInputCalibration analogInput;
    K27AnalogOutputCalibration analogOutput;
};

using K27Compensations = CalibrationBlock<K27_CHANNELS>;

struct K27HardwareConfiguration {
    int32_t value1;
    int32_t highVoltageMaximum; // volts
    float floats1[K27_RANGES];  // one per current range
    float float1;
    float float2;
    uint32_t values1[3];
};

struct K27AuxiliaryReadbacks {
    float float1; // high-voltage readback, volts
    float float2;
    uint32_t values1[3];
};

// PID servo settings.
struct K27PidSetup {
    float dacLowLimit;
    float dacHighLimit;
    float kProp;
    float kInt;
    float currentLowLimit;
    float reference;
    int32_t mode;    // PID input
    int32_t value1;  // second mode, sent back as last received
    uint32_t period; // servo update period, microseconds
    uint32_t value2; // sent back as last received
};

// Argument of EnablePid.
struct K27PidArgs {
    int32_t enable; // 1 starts, 0 stops the servo
    int32_t value1;
    float float1;
    float float2;
    uint32_t value2;
};

// Argument records of the K27 program.
using K27ConfigurationRequest = ModelRequest<K27VariableConfiguration>;
using K27OutputRequest = ModelRequest<K27Output>;
using K27CalibrationRequest = ModelRequest<K27Calibrations>;
using K27CompensationRequest = ModelRequest<K27Compensations>;
using K27PidArgsRequest = ModelRequest<K27PidArgs>;
using K27PidSetupRequest = ModelRequest<K27PidSetup>;

static_assert(sizeof(K27Data) == 88, "K27Data payload");
static_assert(sizeof(K27VariableConfiguration) == 100, "K27VariableConfiguration payload");
static_assert(sizeof(K27Output) == 48, "K27Output payload");
static_assert(sizeof(K27Calibration) == 36, "K27Calibration payload");
static_assert(sizeof(K27SingleCalibration) == 12, "K27SingleCalibration payload");
static_assert(sizeof(K27AnalogInputCalibration) == 20, "K27AnalogInputCalibration payload");
static_assert(sizeof(K27AnalogOutputCalibration) == 36, "K27AnalogOutputCalibration payload");
static_assert(sizeof(K27Calibrations) == 224, "K27Calibrations payload");
static_assert(sizeof(K27Compensations) == 36, "K27Compensations payload");
static_assert(sizeof(K27HardwareConfiguration) == 44, "K27HardwareConfiguration payload");
static_assert(sizeof(K27AuxiliaryReadbacks) == 20, "K27AuxiliaryReadbacks payload");
static_assert(sizeof(K27PidSetup) == 40, "K27PidSetup payload");
static_assert(sizeof(K27PidArgs) == 20, "K27PidArgs payload");

XdrBool xdr_K27VariableConfiguration(XdrStream* xdrs, K27VariableConfiguration* record);
XdrBool xdr_K27Output(XdrStream* xdrs, K27Output* record);
XdrBool xdr_K27Calibration(XdrStream* xdrs, K27Calibration* record);
XdrBool xdr_K27SingleCalibration(XdrStream* xdrs, K27SingleCalibration* record);
XdrBool xdr_K27AnalogInputCalibration(XdrStream* xdrs, K27AnalogInputCalibration* record);
XdrBool xdr_K27AnalogOutputCalibration(XdrStream* xdrs, K27AnalogOutputCalibration* record);
XdrBool xdr_K27Calibrations(XdrStream* xdrs, K27Calibrations* record);
XdrBool xdr_K27Compensations(XdrStream* xdrs, K27Compensations* record);
XdrBool xdr_K27HardwareConfiguration(XdrStream* xdrs, K27HardwareConfiguration* record);
XdrBool xdr_K27AuxiliaryReadbacks(XdrStream* xdrs, K27AuxiliaryReadbacks* record);
XdrBool xdr_K27PidSetup(XdrStream* xdrs, K27PidSetup* record);
XdrBool xdr_K27PidArgs(XdrStream* xdrs, K27PidArgs* record);

XdrBool xdr_K27ConfigurationRequest(XdrStream* xdrs, K27ConfigurationRequest* record);
XdrBool xdr_K27OutputRequest(XdrStream* xdrs, K27OutputRequest* record);
XdrBool xdr_K27CalibrationRequest(XdrStream* xdrs, K27CalibrationRequest* record);
XdrBool xdr_K27CompensationRequest(XdrStream* xdrs, K27CompensationRequest* record);
XdrBool xdr_K27PidArgsRequest(XdrStream* xdrs, K27PidArgsRequest* record);
XdrBool xdr_K27PidSetupRequest(XdrStream* xdrs, K27PidSetupRequest* record);

} // namespace HwLink
