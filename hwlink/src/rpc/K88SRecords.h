// Records of the K88S electrometer (program 20000003 version 4), their update
// codes and the program's argument records. Enumerated fields are held as
// int32_t unless they have a named type; bools as int32_t 0 or 1.
#pragma once

#include <cstdint>

#include "rpc/ModelRecords.h"

namespace HwLink {

constexpr VRX_DataTypes VRX_K88S_OUTPUT = static_cast<VRX_DataTypes>(117);
constexpr VRX_DataTypes VRX_K88S_COMPENSATION = static_cast<VRX_DataTypes>(118);
constexpr VRX_DataTypes VRX_K88S_DATA = static_cast<VRX_DataTypes>(128); // opaque arm
constexpr VRX_DataTypes VRX_K88S_ENCODER_CONFIGURATION = static_cast<VRX_DataTypes>(129);
constexpr VRX_DataTypes VRX_K88S_VARIABLE_CONFIGURATION = static_cast<VRX_DataTypes>(130);
constexpr VRX_DataTypes VRX_K88S_CALIBRATIONS = static_cast<VRX_DataTypes>(131);
constexpr VRX_DataTypes VRX_K88S_HARDWARE_CONFIGURATION = static_cast<VRX_DataTypes>(132);
constexpr VRX_DataTypes VRX_K88S_SWEEP_DATA = static_cast<VRX_DataTypes>(133);
constexpr VRX_DataTypes VRX_K88S_READBACKS = static_cast<VRX_DataTypes>(134);
constexpr VRX_DataTypes VRX_K88S_ANALOG_OUTPUT_WAVEFORM = static_cast<VRX_DataTypes>(135);

enum : uint32_t {
    K88S_CHANNELS = 32,
    K88S_CHANNEL_PAIRS = 16,
    K88S_RANGES = 4,
    K88S_ANALOG_INPUTS = 4,
    K88S_ANALOG_OUTPUTS = 3,
    K88S_WAVEFORM_SAMPLES = 512,
    // Points one sweep may bring: the longest sweep the K88S takes is 1023.
    K88S_MAX_SWEEP_POINTS = 1024
};

// Current range of a channel pair.
enum K88SRange : int32_t {
    K88S_RANGE_10MA = 0,
    K88S_RANGE_1MA = 1,
    K88S_RANGE_100UA = 2,
    K88S_RANGE_10UA = 3
};

// Acquisition modes with parameters of their own.
enum : int32_t {
    K88S_ACQUISITION_SWEEP = 6,
    K88S_ACQUISITION_ENCODER = 7,
    K88S_ACQUISITION_MODES = 8
};

// Analog-output modes (each carries one word).
enum : int32_t {
    K88S_ANALOG_OUTPUT_CHANNELS = 1, // the word is the mask of channels driving it
    K88S_ANALOG_OUTPUT_WAVEFORM = 2, // the word is 1 when the waveform waits for a trigger
    K88S_ANALOG_OUTPUT_MODES = 3
};

struct K88SOutput {
    HighVoltageOutput highVoltage;
    uint32_t actuatorDigitals; // bit 0 FET actuator, bit 1 actuator test, bit 2 actuator
    uint32_t digitals;         // bit i: digital output i + 1
    float analogOut[K88S_ANALOG_OUTPUTS]; // volts
    uint32_t value1; // carried
    uint32_t value2; // carried
};

// Calibration block of the 32 channels in one range; the compensation has
// the same shape.
using K88SCalibration = CalibrationBlock<K88S_CHANNELS>;
using K88SCompensation = CalibrationBlock<K88S_CHANNELS>;

// One sample of the 32 channels; travels as opaque bytes of this image.
struct K88SData {
    TimeSpec timestamp;
    uint8_t bytes1[2]; // carried
    uint8_t triggerCount;
    uint8_t bytes2[21]; // carried
    float analogOut[K88S_ANALOG_OUTPUTS]; // as measured
    uint32_t overrange; // bit i: channel i over range
    float channels[K88S_CHANNELS];
};

struct K88SEncoderConfiguration {
    int32_t encoderSource; // 0 none, 1 or 2
    int32_t indexSource;   // 0 to 2, not the encoder source
    uint32_t maxEncoder;   // below 65536
    int32_t invertIndex;   // 1: inverted
    int32_t invertEncoder; // 1: inverted
    int32_t value1;        // sent back as last received
};

// Parameters of acquisition mode 6.
struct K88SSweepAcquisition {
    int32_t sweepLength;    // 1 to 1023
    int32_t sweepAveraging; // 1 to 65535
    uint32_t value1;        // carried
    uint32_t value2;        // carried
};

// Parameters of acquisition mode 7.
struct K88SEncoderAcquisition {
    int32_t encoderOffset;    // 0 to 65535
    uint32_t encoderTiming;   // width in the upper 16 bits, period in the lower
    uint32_t encoderHROffset; // below 16777216
    uint32_t value1;          // carried
};

// Acquisition mode and its parameters: a union on the mode. Modes 0 to 5
// send no parameters, and decoding them leaves the 16 bytes as they were.
struct K88SAcquisition {
    int32_t acquisitionMode; // 0 to 7; any other value fails to code
    union {
        K88SSweepAcquisition sweep;
        K88SEncoderAcquisition encoder;
    };
};

// Analog-output mode and its one word: a union on the mode.
struct K88SAnalogOutputMode {
    int32_t mode; // 0 to 2; any other value fails to code
    union {
        uint32_t value;          // mode 0
        uint32_t channelMask;    // mode 1: bit i = channel i
        uint32_t waitForTrigger; // mode 2
    };
};

// Carried settings (the layout of the Q99 curve-fit settings).
struct K88SSettingsBlock {
    float float1;
    float float2;
    int32_t value1;
    uint32_t values1[2];
};

struct K88SVariableConfiguration {
    uint32_t adcRate;
    uint32_t conversionsPerSample;
    uint32_t channelEnableMask;
    K88SRange range[K88S_CHANNEL_PAIRS];
    K88SAcquisition acquisition;
    int32_t startTriggerSource; // 0 to 3
    int32_t pauseTriggerSource;
    int32_t stopTriggerSource;
    int32_t BNCStartGate;     // 0 rising edge, 1 falling edge
    int32_t opticalStartGate; // 0 rising edge, 1 falling edge
    int32_t bufferedAcquisition;
    uint32_t stopCount;
    uint32_t burstCount;
    int32_t calibrationSource;
    uint32_t calibrationCurrentChannel; // 0 to 31
    K88SSettingsBlock block1; // carried
    uint32_t filter;          // 0 to 15
    uint32_t value2;          // carried
    int32_t analogInMode;     // 0 or 1
    K88SAnalogOutputMode analogOutput;
    uint32_t value3;     // carried
    uint32_t values1[4]; // carried
};

using K88SSingleCalibration = SingleCalibration;
using K88SAnalogInCalibration = CalibrationBlock<K88S_ANALOG_INPUTS>;
using K88SAnalogOutCalibration = CalibrationBlock<K88S_ANALOG_OUTPUTS>;

struct K88SCalibrations {
    K88SCalibration ranges[K88S_RANGES]; // in K88SRange order
    K88SSingleCalibration highVoltageDAC;
    K88SSingleCalibration highVoltageADC;
    K88SSingleCalibration highVoltageExtADC;
    K88SAnalogInCalibration analogIn;
    K88SAnalogOutCalibration analogOut;
};

// 264 bytes on the wire: characters take a unit each, the fill before the
// doubles is not sent.
struct K88SHardwareConfiguration {
    uint8_t bytes1[6];
    char text1[10];
    char text2[10];
    char text3[2];
    FirmwareVersion versions[4];
    int32_t value1;
    int32_t highVoltageMaximum; // volts
    double doubles1[4];
    double doubles2[4];
    float float1;
    float float2;
    double double1;
    uint32_t values1[8];
};

struct K88SSweepPoint {
    float channels[K88S_CHANNELS];
};

// One sweep: a 48-byte header, then the points (held apart, allocated by
// decoding; at most K88S_MAX_SWEEP_POINTS of them).
struct K88SSweepData {
    TimeSpec timestamp;
    uint32_t sweepNumber;
    uint32_t overrange;
    float floats1[4];
    float floats2[3];
    uint32_t value1;
    uint32_t count;
    K88SSweepPoint* points;
};

// Bytes 0 to 27 of update 134.
struct K88SAuxiliaryReadbacks {
    float floats1[3];
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    int32_t value4;
};

// Bytes 28 to 67 of update 134.
using K88SICReadbacks = IonChamberReadbacks;

// The one record of update 134: both readbacks, the auxiliary ones first.
struct K88SReadbacks {
    K88SAuxiliaryReadbacks auxiliary;
    K88SICReadbacks ic;
};

struct K88SAnalogOutputWaveform {
    int32_t frequency; // 1000 to 65535
    uint32_t count;    // valid samples, at most 512
    float samples[K88S_WAVEFORM_SAMPLES];
};

// Argument records of the K88S program.
using K88SConfigurationRequest = ModelRequest<K88SVariableConfiguration>;
using K88SEncoderRequest = ModelRequest<K88SEncoderConfiguration>;
using K88SWaveformRequest = ModelRequest<K88SAnalogOutputWaveform>;
using K88SCalibrationRequest = ModelRequest<K88SCalibrations>;
using K88SOutputRequest = ModelRequest<K88SOutput>;
using K88SCompensationRequest = ModelRequest<K88SCompensation>;

static_assert(sizeof(K88SOutput) == 44, "K88SOutput payload");
static_assert(sizeof(K88SCalibration) == 260, "K88SCalibration payload");
static_assert(sizeof(K88SCompensation) == 260, "K88SCompensation payload");
static_assert(sizeof(K88SData) == 176, "K88SData payload");
static_assert(sizeof(K88SEncoderConfiguration) == 24, "K88SEncoderConfiguration payload");
static_assert(sizeof(K88SAcquisition) == 20, "K88SAcquisition payload");
static_assert(sizeof(K88SAnalogOutputMode) == 8, "K88SAnalogOutputMode payload");
static_assert(sizeof(K88SSettingsBlock) == 20, "K88SSettingsBlock payload");
static_assert(sizeof(K88SVariableConfiguration) == 196, "K88SVariableConfiguration payload");
static_assert(sizeof(K88SSingleCalibration) == 12, "K88SSingleCalibration payload");
static_assert(sizeof(K88SAnalogInCalibration) == 36, "K88SAnalogInCalibration payload");
static_assert(sizeof(K88SAnalogOutCalibration) == 28, "K88SAnalogOutCalibration payload");
static_assert(sizeof(K88SCalibrations) == 1140, "K88SCalibrations payload");
static_assert(sizeof(K88SHardwareConfiguration) == 184, "K88SHardwareConfiguration payload");
static_assert(sizeof(K88SSweepPoint) == 128, "K88SSweepPoint payload");
static_assert(sizeof(void*) != 4 || sizeof(K88SSweepData) == 56, "K88SSweepData payload");
static_assert(sizeof(K88SAuxiliaryReadbacks) == 28, "K88SAuxiliaryReadbacks payload");
static_assert(sizeof(K88SICReadbacks) == 40, "K88SICReadbacks payload");
static_assert(sizeof(K88SReadbacks) == 68, "K88SReadbacks payload");
static_assert(sizeof(K88SAnalogOutputWaveform) == 2056, "K88SAnalogOutputWaveform payload");
static_assert(sizeof(K88SWaveformRequest) == 2068, "K88SWaveformRequest payload");

XdrBool xdr_K88SRange(XdrStream* xdrs, K88SRange* value);

XdrBool xdr_K88SOutput(XdrStream* xdrs, K88SOutput* record);
XdrBool xdr_K88SCalibration(XdrStream* xdrs, K88SCalibration* record);
XdrBool xdr_K88SCompensation(XdrStream* xdrs, K88SCompensation* record);
XdrBool xdr_K88SEncoderConfiguration(XdrStream* xdrs, K88SEncoderConfiguration* record);
XdrBool xdr_K88SAcquisition(XdrStream* xdrs, K88SAcquisition* record);
XdrBool xdr_K88SAnalogOutputMode(XdrStream* xdrs, K88SAnalogOutputMode* record);
XdrBool xdr_K88SSettingsBlock(XdrStream* xdrs, K88SSettingsBlock* record);
XdrBool xdr_K88SVariableConfiguration(XdrStream* xdrs, K88SVariableConfiguration* record);
XdrBool xdr_K88SSingleCalibration(XdrStream* xdrs, K88SSingleCalibration* record);
XdrBool xdr_K88SAnalogInCalibration(XdrStream* xdrs, K88SAnalogInCalibration* record);
XdrBool xdr_K88SAnalogOutCalibration(XdrStream* xdrs, K88SAnalogOutCalibration* record);
XdrBool xdr_K88SCalibrations(XdrStream* xdrs, K88SCalibrations* record);
XdrBool xdr_K88SHardwareConfiguration(XdrStream* xdrs, K88SHardwareConfiguration* record);
XdrBool xdr_K88SSweepPoint(XdrStream* xdrs, K88SSweepPoint* record);
XdrBool xdr_K88SSweepData(XdrStream* xdrs, K88SSweepData* record);
XdrBool xdr_K88SAuxiliaryReadbacks(XdrStream* xdrs, K88SAuxiliaryReadbacks* record);
XdrBool xdr_K88SICReadbacks(XdrStream* xdrs, K88SICReadbacks* record);
XdrBool xdr_K88SReadbacks(XdrStream* xdrs, K88SReadbacks* record);
XdrBool xdr_K88SAnalogOutputWaveform(XdrStream* xdrs, K88SAnalogOutputWaveform* record);

XdrBool xdr_K88SConfigurationRequest(XdrStream* xdrs, K88SConfigurationRequest* record);
XdrBool xdr_K88SEncoderRequest(XdrStream* xdrs, K88SEncoderRequest* record);
XdrBool xdr_K88SWaveformRequest(XdrStream* xdrs, K88SWaveformRequest* record);
XdrBool xdr_K88SCalibrationRequest(XdrStream* xdrs, K88SCalibrationRequest* record);
XdrBool xdr_K88SOutputRequest(XdrStream* xdrs, K88SOutputRequest* record);
XdrBool xdr_K88SCompensationRequest(XdrStream* xdrs, K88SCompensationRequest* record);

} // namespace HwLink
