// Records of the T73 detector controller (program 20000005 version 2), their
// update codes and the program's argument records. Enumerated fields are
// held as int32_t (the device fixes their values); bools as int32_t 0 or 1.
#pragma once

#include <cstdint>

#include "rpc/ModelRecords.h"

namespace HwLink {

constexpr VRX_DataTypes VRX_T73_DATA = static_cast<VRX_DataTypes>(144);
constexpr VRX_DataTypes VRX_T73_VARIABLE_CONFIGURATION = static_cast<VRX_DataTypes>(145);
constexpr VRX_DataTypes VRX_T73_ENCODER_CONFIGURATION = static_cast<VRX_DataTypes>(146);
constexpr VRX_DataTypes VRX_T73_HARDWARE_CONFIGURATION = static_cast<VRX_DataTypes>(147);
constexpr VRX_DataTypes VRX_T73_AUXILIARY_READBACKS = static_cast<VRX_DataTypes>(148);
constexpr VRX_DataTypes VRX_T73_TEST_PULSE_CONFIGURATION = static_cast<VRX_DataTypes>(149);
constexpr VRX_DataTypes VRX_T73_CALIBRATIONS = static_cast<VRX_DataTypes>(150);

enum { T73_CHANNELS = 4 };

// One sample of the four channels (68 bytes on the wire: each of the four
// character fields takes a unit).
struct T73Data {
    TimeSpec timestamp;
    uint8_t triggerCount;
    uint8_t flags1;    // carried
    uint8_t overrange; // bit i: channel i over range
    uint8_t flags2;    // carried
    TimeSpec time2;    // counting interval of the sample; zero when there is none
    float lld[T73_CHANNELS]; // lower-level discriminator values, volts
    int32_t encoderCount;
    uint32_t counts[T73_CHANNELS];
};

// Discriminator sweep of trigger mode 6.
struct T73SweepSettings {
    TimeSpec integrationTime; // dwell of each step
    float sweepIncrement;     // window, volts
    float sweepStart;
    float sweepEnd;
};

struct T73VariableConfiguration {
    TimeSpec integrationTime;
    float lowLimit[T73_CHANNELS];
    float highLimit[T73_CHANNELS];
    int32_t value1;             // dead time, ns
    int32_t acquisitionMode;    // trigger mode 0 to 6
    int32_t startTriggerSource; // 0 to 3
    int32_t pauseTriggerSource;
    int32_t stopTriggerSource;
    int32_t BNCStartGate;       // 0 rising edge, 1 falling edge
    uint32_t burstBufferSize;   // 0 to 65535
    uint32_t burstCount;        // 0 to 65535
    T73SweepSettings sweepSettings;
    int32_t highVoltageEnable[T73_CHANNELS];
    float highVoltage[T73_CHANNELS];
    float analogOutput[T73_CHANNELS];
    int32_t accumulationMode;   // 0 or 1
    uint32_t value2;            // value2 to value4: carried
    uint32_t value3;
    uint32_t value4;
};

struct T73EncoderConfiguration {
    uint32_t maxEncoder; // 0: signed counting
    int32_t resetOnIndex;
    int32_t invertIndex;   // 1: inverted
    int32_t invertEncoder; // 1: inverted
    int32_t value1;        // sent back as last received
};

struct T73TestPulseConfiguration {
    int32_t enable[T73_CHANNELS];
    int32_t period;
    int32_t width;
};

struct T73HardwareConfiguration {
    int32_t highVoltageType[T73_CHANNELS]; // 1: the channel has high-voltage controls
    int32_t highVoltageMaximum[T73_CHANNELS]; // volts
};

struct T73AuxiliaryReadbacks {
    float readbacks1[T73_CHANNELS]; // high-voltage readbacks, volts
    float readbacks2[T73_CHANNELS]; // carried
    int32_t value1;                 // carried
};

// Calibration block of the four channels.
using T73Calibration = CalibrationBlock<T73_CHANNELS>;

// Blocks of T73Calibrations, in record order.
enum T73CalibrationBlock {
    T73_CAL_LOWER_LIMIT_DAC = 0,
    T73_CAL_UPPER_LIMIT_DAC = 1,
    T73_CAL_ANALOG_OUTPUT_DAC = 2,
    T73_CAL_HIGH_VOLTAGE_DAC = 3,
    T73_CAL_HIGH_VOLTAGE_ADC = 4,
    T73_CALIBRATION_BLOCKS = 5
};

struct T73Calibrations {
    T73Calibration blocks[T73_CALIBRATION_BLOCKS];
};

// Argument records of the T73 program.
using T73ConfigurationRequest = ModelRequest<T73VariableConfiguration>;
using T73EncoderRequest = ModelRequest<T73EncoderConfiguration>;
using T73TestPulseRequest = ModelRequest<T73TestPulseConfiguration>;
using T73CalibrationRequest = ModelRequest<T73Calibrations>;

static_assert(sizeof(T73Data) == 56, "T73Data payload");
static_assert(sizeof(T73SweepSettings) == 20, "T73SweepSettings payload");
static_assert(sizeof(T73VariableConfiguration) == 156, "T73VariableConfiguration payload");
static_assert(sizeof(T73EncoderConfiguration) == 20, "T73EncoderConfiguration payload");
static_assert(sizeof(T73TestPulseConfiguration) == 24, "T73TestPulseConfiguration payload");
static_assert(sizeof(T73HardwareConfiguration) == 32, "T73HardwareConfiguration payload");
static_assert(sizeof(T73AuxiliaryReadbacks) == 36, "T73AuxiliaryReadbacks payload");
static_assert(sizeof(T73Calibration) == 36, "T73Calibration payload");
static_assert(sizeof(T73Calibrations) == 180, "T73Calibrations payload");
static_assert(sizeof(T73ConfigurationRequest) == 168, "T73ConfigurationRequest payload");
static_assert(sizeof(T73CalibrationRequest) == 192, "T73CalibrationRequest payload");

XdrBool xdr_T73Data(XdrStream* xdrs, T73Data* record);
XdrBool xdr_T73SweepSettings(XdrStream* xdrs, T73SweepSettings* record);
XdrBool xdr_T73VariableConfiguration(XdrStream* xdrs, T73VariableConfiguration* record);
XdrBool xdr_T73EncoderConfiguration(XdrStream* xdrs, T73EncoderConfiguration* record);
XdrBool xdr_T73TestPulseConfiguration(XdrStream* xdrs, T73TestPulseConfiguration* record);
XdrBool xdr_T73HardwareConfiguration(XdrStream* xdrs, T73HardwareConfiguration* record);
XdrBool xdr_T73AuxiliaryReadbacks(XdrStream* xdrs, T73AuxiliaryReadbacks* record);
XdrBool xdr_T73Calibration(XdrStream* xdrs, T73Calibration* record);
XdrBool xdr_T73Calibrations(XdrStream* xdrs, T73Calibrations* record);

XdrBool xdr_T73ConfigurationRequest(XdrStream* xdrs, T73ConfigurationRequest* record);
XdrBool xdr_T73EncoderRequest(XdrStream* xdrs, T73EncoderRequest* record);
XdrBool xdr_T73TestPulseRequest(XdrStream* xdrs, T73TestPulseRequest* record);
XdrBool xdr_T73CalibrationRequest(XdrStream* xdrs, T73CalibrationRequest* record);

} // namespace HwLink
