// Records of the Q99 ion-chamber electrometer (program 20000004 version 1),
// their update codes and the program's argument records. Enumerated fields
// are held as int32_t unless they have a named type; bools as int32_t 0 or
// 1. Records holding a double are 8-byte aligned: their fill is part of the
// payload image but never goes on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rpc/ModelRecords.h"

namespace HwLink {

constexpr VRX_DataTypes VRX_Q99_DATA = static_cast<VRX_DataTypes>(176); // opaque arm
constexpr VRX_DataTypes VRX_Q99_READBACKS = static_cast<VRX_DataTypes>(177);
constexpr VRX_DataTypes VRX_Q99_VARIABLE_CONFIGURATION = static_cast<VRX_DataTypes>(178);
constexpr VRX_DataTypes VRX_Q99_CALIBRATIONS = static_cast<VRX_DataTypes>(179);
constexpr VRX_DataTypes VRX_Q99_HARDWARE_CONFIGURATION = static_cast<VRX_DataTypes>(180);
constexpr VRX_DataTypes VRX_Q99_OUTPUT = static_cast<VRX_DataTypes>(181);
constexpr VRX_DataTypes VRX_Q99_COMPENSATION = static_cast<VRX_DataTypes>(182);

enum : uint32_t {
    Q99_CHANNELS = 64,
    Q99_CAPACITORS = 2,
    Q99_HCC_RANGES = 4,
    Q99_ANALOG_INPUTS = 4,
    Q99_ANALOG_OUTPUTS = 2
};

enum Q99Capacitor : int32_t {
    Q99_CAPACITOR_SMALL = 0,
    Q99_CAPACITOR_LARGE = 1
};

// One sample; travels as opaque bytes of this image.
struct Q99Data {
    TimeSpec timestamp;
    TimeSpec integrationTime;
    uint32_t status;       // see DataStatusTriggerCount and the others
    uint32_t overrange[2]; // bit i of the 64-bit mask: channel i over range
    float channels[Q99_CHANNELS];
    float centerA;
    float widthA;
    float amplitudeA;
    float offsetA;
    float confidenceA;
    float hccProcessed;
    float channelSum;
    float channelSumRaw;
    uint32_t value1; // carried
    float hccRaw;
    float hccDoseAccumulated;
    float analogIn[Q99_ANALOG_INPUTS];
    float analogOut[Q99_ANALOG_OUTPUTS];
    uint32_t digitals;
};

struct Q99AdvancedConfiguration {
    int32_t enableAdvancedConfiguration;
    uint32_t resetStartTimeUs[2];
    uint32_t resetEndTimeUs[2];
    uint32_t firstSampleTimeUs;
    uint32_t sampleIntervalUs;
    uint32_t cycleLengthUs;
    uint32_t values1[4]; // carried
};

// Settings of the HCC channel (104 bytes, 100 on the wire).
struct Q99HCCConfiguration {
    int32_t mode;    // 0 or 1
    int32_t range;   // 0 to 3
    int32_t combine; // bool
    Q99Capacitor capacitor;
    float beamDetectLevel;
    int32_t value1; // carried
    int32_t beamDetectD;
    double value2; // carried
    float monitorCharge;
    uint32_t filter; // 0 to 15
    uint32_t flags;
    Q99AdvancedConfiguration advancedConfiguration;
    uint32_t value3; // carried
};

struct Q99CurveFitConfiguration {
    float peak_threshold;
    float threshold;
    int32_t maxSignalChannels;
    uint32_t values1[2]; // carried
};

// 280 bytes, 272 on the wire.
struct Q99VariableConfiguration {
    TimeSpec integrationTime;
    double currentRange;
    double chargeRange;
    Q99Capacitor capacitor;
    uint32_t conversionsPerSample; // 0 is sent as 1
    Q99AdvancedConfiguration advancedConfiguration;
    int32_t acquisitionMode;    // trigger mode 0 to 5
    int32_t startTriggerSource; // 0 or 1
    int32_t pauseTriggerSource;
    int32_t stopTriggerSource;
    int32_t BNCStartGate; // 0 or 1
    int32_t bufferedAcquisition;
    uint32_t stopCount;  // at most 65535
    uint32_t burstCount; // at most 65535
    int32_t calibrationSource;
    uint32_t calibrationCurrentChannel; // 0 to 65
    Q99HCCConfiguration HCCConfiguration;
    Q99CurveFitConfiguration curveFitConfiguration;
    uint32_t filter; // 0 to 15
    uint32_t analogInConversionsPerSample; // 2 to 16777215
    int32_t analogInMode; // 0 or 1
    uint32_t flags;
    uint32_t values1[4]; // carried
};

struct Q99Output {
    HighVoltageOutput highVoltage;
    uint32_t actuatorDigitals;
    uint32_t digitals;
    float analogOut[Q99_ANALOG_OUTPUTS];
    uint32_t value1;
    uint32_t value2;
};

// Bytes 0 to 23 of update 177.
struct Q99AuxiliaryReadbacks {
    float floats1[3];
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
};

// Bytes 24 to 63 of update 177.
using Q99ICReadbacks = IonChamberReadbacks;

// The one record of update 177: both readbacks, the auxiliary ones first.
struct Q99Readbacks {
    Q99AuxiliaryReadbacks auxiliary;
    Q99ICReadbacks ic;
};

struct Q99HardwareConfiguration {
    int32_t value1;
    int32_t value2;
    double doubles1[2];
    double doubles2[2];
    double doubles3[4];
    float float1;
    float float2;
    double double1;
    double double2;
    double double3;
    uint32_t values1[8];
};

// Calibration of the 64 channels with one capacitor.
struct Q99Calibration {
    uint32_t validMask[2];
    float gain[Q99_CHANNELS];
    float offset[Q99_CHANNELS];
};

using Q99SingleCalibration = SingleCalibration;
using Q99AnalogInCalibration = CalibrationBlock<Q99_ANALOG_INPUTS>;
using Q99AnalogOutCalibration = CalibrationBlock<Q99_ANALOG_OUTPUTS>;

struct Q99Calibrations {
    Q99Calibration capacitors[Q99_CAPACITORS]; // in Q99Capacitor order
    Q99SingleCalibration hccRanges[Q99_HCC_RANGES];
    Q99SingleCalibration hccIVC[2];
    Q99SingleCalibration highVoltageDAC;
    Q99SingleCalibration highVoltageADC;
    Q99SingleCalibration highVoltageExtADC;
    Q99AnalogInCalibration analogIn;
    Q99AnalogOutCalibration analogOut;
};

struct Q99Compensation {
    uint32_t values1[2]; // carried
    float hccGain;
    float hccOffset;
    float gain[Q99_CHANNELS];
    float offset[Q99_CHANNELS];
};

using Q99DosimetrySettings = DosimetrySettings;

// Argument records of the Q99 program (SetDosimetry takes
// DosimetryRequest<Q99DosimetrySettings>). The configuration request is 296
// bytes: the 280-byte record at offset 16 (284 bytes on the wire).
using Q99ConfigurationRequest = ModelRequest<Q99VariableConfiguration>;
using Q99OutputRequest = ModelRequest<Q99Output>;
using Q99CalibrationRequest = ModelRequest<Q99Calibrations>;
using Q99CompensationRequest = ModelRequest<Q99Compensation>;

static_assert(sizeof(Q99Data) == 356, "Q99Data payload");
static_assert(sizeof(Q99AdvancedConfiguration) == 48, "Q99AdvancedConfiguration payload");
static_assert(sizeof(Q99HCCConfiguration) == 104, "Q99HCCConfiguration payload");
static_assert(sizeof(Q99CurveFitConfiguration) == 20, "Q99CurveFitConfiguration payload");
static_assert(sizeof(Q99VariableConfiguration) == 280, "Q99VariableConfiguration payload");
static_assert(sizeof(Q99Output) == 40, "Q99Output payload");
static_assert(sizeof(Q99AuxiliaryReadbacks) == 24, "Q99AuxiliaryReadbacks payload");
static_assert(sizeof(Q99ICReadbacks) == 40, "Q99ICReadbacks payload");
static_assert(sizeof(Q99Readbacks) == 64, "Q99Readbacks payload");
static_assert(sizeof(Q99HardwareConfiguration) == 136, "Q99HardwareConfiguration payload");
static_assert(sizeof(Q99Calibration) == 520, "Q99Calibration payload");
static_assert(sizeof(Q99SingleCalibration) == 12, "Q99SingleCalibration payload");
static_assert(sizeof(Q99AnalogInCalibration) == 36, "Q99AnalogInCalibration payload");
static_assert(sizeof(Q99AnalogOutCalibration) == 20, "Q99AnalogOutCalibration payload");
static_assert(sizeof(Q99Calibrations) == 1204, "Q99Calibrations payload");
static_assert(sizeof(Q99Compensation) == 528, "Q99Compensation payload");
static_assert(sizeof(Q99DosimetrySettings) == 16, "Q99DosimetrySettings payload");
static_assert(offsetof(Q99ConfigurationRequest, record) == 16, "configuration after the fill");
static_assert(sizeof(Q99ConfigurationRequest) == 296, "Q99ConfigurationRequest payload");
static_assert(sizeof(DosimetryRequest<Q99DosimetrySettings>) == 32, "Q99 dosimetry request payload");

XdrBool xdr_Q99Capacitor(XdrStream* xdrs, Q99Capacitor* value);

XdrBool xdr_Q99AdvancedConfiguration(XdrStream* xdrs, Q99AdvancedConfiguration* record);
XdrBool xdr_Q99HCCConfiguration(XdrStream* xdrs, Q99HCCConfiguration* record);
XdrBool xdr_Q99CurveFitConfiguration(XdrStream* xdrs, Q99CurveFitConfiguration* record);
XdrBool xdr_Q99VariableConfiguration(XdrStream* xdrs, Q99VariableConfiguration* record);
XdrBool xdr_Q99Output(XdrStream* xdrs, Q99Output* record);
XdrBool xdr_Q99AuxiliaryReadbacks(XdrStream* xdrs, Q99AuxiliaryReadbacks* record);
XdrBool xdr_Q99ICReadbacks(XdrStream* xdrs, Q99ICReadbacks* record);
XdrBool xdr_Q99Readbacks(XdrStream* xdrs, Q99Readbacks* record);
XdrBool xdr_Q99HardwareConfiguration(XdrStream* xdrs, Q99HardwareConfiguration* record);
XdrBool xdr_Q99Calibration(XdrStream* xdrs, Q99Calibration* record);
XdrBool xdr_Q99SingleCalibration(XdrStream* xdrs, Q99SingleCalibration* record);
XdrBool xdr_Q99AnalogInCalibration(XdrStream* xdrs, Q99AnalogInCalibration* record);
XdrBool xdr_Q99AnalogOutCalibration(XdrStream* xdrs, Q99AnalogOutCalibration* record);
XdrBool xdr_Q99Calibrations(XdrStream* xdrs, Q99Calibrations* record);
XdrBool xdr_Q99Compensation(XdrStream* xdrs, Q99Compensation* record);
XdrBool xdr_Q99DosimetrySettings(XdrStream* xdrs, Q99DosimetrySettings* record);

XdrBool xdr_Q99ConfigurationRequest(XdrStream* xdrs, Q99ConfigurationRequest* record);
XdrBool xdr_Q99OutputRequest(XdrStream* xdrs, Q99OutputRequest* record);
XdrBool xdr_Q99CalibrationRequest(XdrStream* xdrs, Q99CalibrationRequest* record);
XdrBool xdr_Q99CompensationRequest(XdrStream* xdrs, Q99CompensationRequest* record);

} // namespace HwLink
