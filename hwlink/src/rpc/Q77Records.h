// Records of the Q77 ion-chamber electrometer (program 20000004 version 3),
// their update codes and the program's argument records. Enumerated fields
// are held as int32_t (the device fixes their values); bools as int32_t 0
// or 1. Records holding a double are 8-byte aligned: their fill is part of
// the payload image but never goes on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rpc/ModelRecords.h"

namespace HwLink {

// The Q77 codes follow on from the last K88S code, 135. Each code must stay unique across the
// models, since registration refuses a second arm for a code already taken.
constexpr VRX_DataTypes VRX_Q77_DATA = static_cast<VRX_DataTypes>(136); // opaque arm
constexpr VRX_DataTypes VRX_Q77_IC_READBACKS = static_cast<VRX_DataTypes>(137);
constexpr VRX_DataTypes VRX_Q77_VARIABLE_CONFIGURATION = static_cast<VRX_DataTypes>(138);
constexpr VRX_DataTypes VRX_Q77_CALIBRATIONS = static_cast<VRX_DataTypes>(139);
constexpr VRX_DataTypes VRX_Q77_HARDWARE_CONFIGURATION = static_cast<VRX_DataTypes>(140);
constexpr VRX_DataTypes VRX_Q77_AUXILIARY_READBACKS = static_cast<VRX_DataTypes>(141);
constexpr VRX_DataTypes VRX_Q77_OUTPUT = static_cast<VRX_DataTypes>(142);
constexpr VRX_DataTypes VRX_Q77_COMPENSATION = static_cast<VRX_DataTypes>(143);

enum : uint32_t {
    Q77_CHANNELS = 128,
    Q77_HCC_RANGES = 4,
    Q77_ANALOG_INPUTS = 2,
    Q77_ANALOG_OUTPUTS = 2
};

// One sample; travels as opaque bytes of this image.
struct Q77Data {
    // This image is the transfer format itself, so field order, sizes and offsets must stay as
    // they are: status at 8, overrange at 12, channels at 28, centerA at 540, digitals at 604.
    TimeSpec timestamp;
    // For example, 0x01040007 holds trigger count 7, HCC sample size 0x0400 = 1024, and the HCC
    // over-range bit set.
    uint32_t status;      // see DataStatusTriggerCount and the others
    uint32_t overrange[4]; // bit i of the 128-bit mask: channel i over range
    float channels[Q77_CHANNELS];
    float centerA; // fit centre in channels, 0-based
    float widthA;
    float amplitudeA;
    float offsetA;
    float confidenceA;
    float hccProcessed;
    float channelSum;
    float channelSumRaw;
    uint32_t value1;         // carried
    // As a signed 32-bit count of nanoseconds this reaches about 2.147 seconds, unlike the
    // TimeSpec that holds the configured time.
    int32_t integrationTime; // nanoseconds
    float hccRaw;
    float hccDoseRemaining;
    float analogIn[Q77_ANALOG_INPUTS];
    float analogOut[Q77_ANALOG_OUTPUTS];
    uint32_t digitals;
};

// Six 4-byte fields without fill; inside the variable configuration they are coded as part of a
// longer run of words, not through this record's own routine.
struct Q77AdvancedConfiguration {
    int32_t enableAdvancedConfiguration;
    uint32_t O;
    uint32_t M;
    uint32_t stretch;
    uint32_t F;
    uint32_t P;
};

// Settings of the HCC channel (48 bytes, 40 on the wire).
struct Q77HCCConfiguration {
    int32_t range;   // 0 to 3
    int32_t combine; // bool
    float beamDetectLevel;
    float instantCheckLevel;
    int32_t beamDetectD;
    // Its 8-byte alignment puts 4 bytes of fill before it, at offset 20, and 4 more after flags,
    // at 44.
    double value1; // carried
    float monitorCharge;
    uint32_t filter; // 0 to 15
    uint32_t flags;
};

struct Q77CurveFitConfiguration {
    float peak_threshold;
    float threshold;
    int32_t maxSignalChannels;
    uint32_t value1; // carried
};

// 176 bytes, 164 on the wire.
struct Q77VariableConfiguration {
    TimeSpec integrationTime;
    // Ends at offset 12; 4 bytes of fill follow so that currentRange starts at 16.
    uint32_t conversionsPerSample; // at most 255; 0 is sent as 1
    double currentRange;
    double chargeRange;
    // Start of a run of 16 words: these 6 and the 10 fields from acquisitionMode to
    // calibrationCurrentChannel. Only 4-byte fields may stand in it. One more would push
    // HCCConfiguration from 96 to 104, leaving fill that the run would count as a word.
    Q77AdvancedConfiguration advancedConfiguration;
    int32_t acquisitionMode;    // trigger mode 0 to 5
    int32_t startTriggerSource; // 0 or 1
    int32_t pauseTriggerSource;
    int32_t stopTriggerSource;
    int32_t BNCStartGate; // 0 or 1
    int32_t bufferedAcquisition;
    uint32_t stopCount;  // at most 65535
    uint32_t burstCount; // at most 65535
    int32_t calibrationSource;
    // The range has 129 values, one more than there are channels, so check it before using it as
    // an index into a 128-entry array.
    uint32_t calibrationCurrentChannel; // 0 to 128
    Q77HCCConfiguration HCCConfiguration;
    // Start of the last run, 8 words up to the end of the record. It must hold an even number of
    // words, or tail fill would be counted in it.
    Q77CurveFitConfiguration curveFitConfiguration;
    uint32_t analogInConversionsPerSample; // 2 to 16777215
    uint32_t filter;                       // 0 to 15
    int32_t analogInMode;                  // 0 or 1
    uint32_t flags;
};

// The nested group is four words, so the record is 16 + 8 + 8 + 8 = 40 bytes, coded as ten words.
struct Q77Output {
    HighVoltageOutput highVoltage;
    uint32_t actuatorDigitals;
    uint32_t digitals;
    float analogOut[Q77_ANALOG_OUTPUTS];
    float averageRateCheckLevel;
    float beamDetectSumLevel;
};

// The first five fields match IonChamberReadbacks, but the sixth is a float here and the record
// stops at 24 bytes instead of 40, so the two types cannot stand in for each other.
struct Q77ICReadbacks {
    float temperatureRaw;
    float pressureRaw;
    float humidityRaw;
    float referenceVoltage;
    uint32_t boardVersion; // low 2 bits: the ion-chamber model
    float current;
};

// Has the same 24-byte size as Q77ICReadbacks, so only the update code (141 here, 137 there) tells
// the two payloads apart.
struct Q77AuxiliaryReadbacks {
    float floats1[3];
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
};

struct Q77HardwareConfiguration {
    int32_t value1;
    int32_t value2;
    float float1;
    float float2;
    float float3;
};

// Calibration of the 128 channels (offsets are integers).
struct Q77Calibration {
    uint32_t validMask[4];
    float gain[Q77_CHANNELS];
    int32_t offset[Q77_CHANNELS];
};

using Q77SingleCalibration = SingleCalibration;
using Q77AnalogCalibration = CalibrationBlock<2>;

struct Q77Calibrations {
    Q77Calibration channels;
    // Each range carries its own valid flag, where the channels and the analog blocks use mask
    // bits.
    Q77SingleCalibration hccRanges[Q77_HCC_RANGES];
    Q77SingleCalibration highVoltageDAC;
    Q77SingleCalibration highVoltageADC;
    Q77SingleCalibration highVoltageExtADC;
    Q77AnalogCalibration analogIn;
    Q77AnalogCalibration analogOut;
};

// Also 1040 bytes, like Q77Calibration, but with other contents: the first 16 bytes hold no valid
// mask and the offsets are floats. A size check cannot catch one being passed for the other.
struct Q77Compensation {
    uint32_t values1[2]; // carried
    float hccGain;
    float hccOffset;
    float gain[Q77_CHANNELS];
    float offset[Q77_CHANNELS];
};

using Q77DosimetrySettings = DosimetrySettings;

// Argument records of the Q77 program (SetDosimetry takes
// DosimetryRequest<Q77DosimetrySettings>).
using Q77ConfigurationRequest = ModelRequest<Q77VariableConfiguration>;
using Q77OutputRequest = ModelRequest<Q77Output>;
using Q77CalibrationRequest = ModelRequest<Q77Calibrations>;
using Q77CompensationRequest = ModelRequest<Q77Compensation>;

// The sizes are those of the memory image, fill included, so for records holding a double they
// exceed the bytes sent.
static_assert(sizeof(Q77Data) == 608, "Q77Data payload");
static_assert(sizeof(Q77AdvancedConfiguration) == 24, "Q77AdvancedConfiguration payload");
static_assert(sizeof(Q77HCCConfiguration) == 48, "Q77HCCConfiguration payload");
static_assert(sizeof(Q77CurveFitConfiguration) == 16, "Q77CurveFitConfiguration payload");
static_assert(sizeof(Q77VariableConfiguration) == 176, "Q77VariableConfiguration payload");
static_assert(sizeof(Q77Output) == 40, "Q77Output payload");
static_assert(sizeof(Q77ICReadbacks) == 24, "Q77ICReadbacks payload");
static_assert(sizeof(Q77AuxiliaryReadbacks) == 24, "Q77AuxiliaryReadbacks payload");
static_assert(sizeof(Q77HardwareConfiguration) == 20, "Q77HardwareConfiguration payload");
static_assert(sizeof(Q77Calibration) == 1040, "Q77Calibration payload");
static_assert(sizeof(Q77SingleCalibration) == 12, "Q77SingleCalibration payload");
static_assert(sizeof(Q77AnalogCalibration) == 20, "Q77AnalogCalibration payload");
// 1040 for the channels, 4 x 12 for the HCC ranges, 3 x 12 for the high voltage and 2 x 20 for the
// analog blocks.
static_assert(sizeof(Q77Calibrations) == 1164, "Q77Calibrations payload");
static_assert(sizeof(Q77Compensation) == 1040, "Q77Compensation payload");
static_assert(sizeof(Q77DosimetrySettings) == 16, "Q77DosimetrySettings payload");
// 12 bytes of header, 4 of fill and the 176-byte configuration; the fill comes from the doubles
// inside the record.
static_assert(sizeof(Q77ConfigurationRequest) == 192, "Q77ConfigurationRequest payload");
static_assert(offsetof(Q77ConfigurationRequest, record) == 16, "configuration after the fill");
static_assert(sizeof(DosimetryRequest<Q77DosimetrySettings>) == 32, "Q77 dosimetry request payload");

// One routine serves both directions: the stream's operation decides whether the record is written
// or read.
XdrBool xdr_Q77AdvancedConfiguration(XdrStream* xdrs, Q77AdvancedConfiguration* record);
XdrBool xdr_Q77HCCConfiguration(XdrStream* xdrs, Q77HCCConfiguration* record);
XdrBool xdr_Q77CurveFitConfiguration(XdrStream* xdrs, Q77CurveFitConfiguration* record);
XdrBool xdr_Q77VariableConfiguration(XdrStream* xdrs, Q77VariableConfiguration* record);
XdrBool xdr_Q77Output(XdrStream* xdrs, Q77Output* record);
XdrBool xdr_Q77ICReadbacks(XdrStream* xdrs, Q77ICReadbacks* record);
XdrBool xdr_Q77AuxiliaryReadbacks(XdrStream* xdrs, Q77AuxiliaryReadbacks* record);
XdrBool xdr_Q77HardwareConfiguration(XdrStream* xdrs, Q77HardwareConfiguration* record);
XdrBool xdr_Q77Calibration(XdrStream* xdrs, Q77Calibration* record);
XdrBool xdr_Q77SingleCalibration(XdrStream* xdrs, Q77SingleCalibration* record);
XdrBool xdr_Q77AnalogCalibration(XdrStream* xdrs, Q77AnalogCalibration* record);
XdrBool xdr_Q77Calibrations(XdrStream* xdrs, Q77Calibrations* record);
XdrBool xdr_Q77Compensation(XdrStream* xdrs, Q77Compensation* record);
XdrBool xdr_Q77DosimetrySettings(XdrStream* xdrs, Q77DosimetrySettings* record);

// The request routines are not registered as update arms; they code procedure arguments, the
// header first and then the record.
XdrBool xdr_Q77ConfigurationRequest(XdrStream* xdrs, Q77ConfigurationRequest* record);
XdrBool xdr_Q77OutputRequest(XdrStream* xdrs, Q77OutputRequest* record);
XdrBool xdr_Q77CalibrationRequest(XdrStream* xdrs, Q77CalibrationRequest* record);
XdrBool xdr_Q77CompensationRequest(XdrStream* xdrs, Q77CompensationRequest* record);

} // namespace HwLink
