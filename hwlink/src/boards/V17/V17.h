// The V17 analog and digital I/O board (type 8): two analog inputs with
// four ranges each, two analog outputs (with the software ramp), four
// digital inputs of selectable polarity, four digital outputs and a
// pulse-train output. Fast I/O records become calibrated samples here.
#pragma once

#include "boards/IOBoard/VRXRampedIOBoard.h"

#include <atomic>

namespace HwLink {

class V17 : public VRXRampedIOBoard {
public:
    static constexpr unsigned DIGIN_COUNT = 4;
    static constexpr uint8_t DIGIN_MASK = 15;
    static constexpr uint8_t DIGOUT_MASK = 15;
    static constexpr unsigned ANALOG_OUTPUTS = 2;

    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(27);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(28);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(29);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(30);
    static constexpr VRX_DataTypes SAMPLE_DATA = VRX_DataTypes(31);

    // Version filter keys: the board, and its 'C' variant.
    static constexpr int32_t VERSION_KEY = 8;
    static constexpr int32_t VARIANT_C_VERSION_KEY = 211;

#pragma pack(push, 1)
    struct VRX_DataV17 {
        uint32_t seconds;
        uint32_t nanoseconds;
        uint32_t sampleNumber;
        uint32_t triggerCount;
        uint8_t status;
        uint8_t digitalInputs; // bits 0-3, polarity applied
        uint8_t unused;
        uint8_t overrange;     // bits 0-1: inputs 1 and 2
        float analogInputs[2];
    };
    struct VRX_OutputV17 {
        uint8_t digitalOutputs;
        float analogOutputs[2]; // volts
        float period;           // seconds; -1 until the first output record
        uint32_t triggerPoints; // 0 and all bits set: nothing buffered
        uint8_t carried[28];
    };
    struct VRX_ValueV17 {
        uint8_t reserved;
        char variant;
        float fullScale[4];  // input ranges 0 to 3
        uint8_t bipolarMask; // bit r: range r is bipolar
        float reference;     // 10 until the first value record
        uint8_t spare;
    };
    struct VRX_CalibrationV17 {
        float outputGains[2];
        float outputOffsets[2];
        float inputGains[8];   // range r, input i at 2r + i
        float inputOffsets[8];
    };
    struct VRX_ConfigurationV17 {
        uint8_t ranges[2];
        uint8_t polarityMask; // bit n: input n + 1
        uint8_t carried[49];
    };
    struct V17PulseCount {
        uint8_t bytes[8];
    };
#pragma pack(pop)
    using DataRecord = VRX_DataV17;
    using OutputRecord = VRX_OutputV17;
    using ValueRecord = VRX_ValueV17;
    using CalibrationRecord = VRX_CalibrationV17;
    using ConfigurationRecord = VRX_ConfigurationV17;

    V17(const char* name, uint8_t address, VRXHardware* parent);
    ~V17() override;

    bool SetCalibration(const VRX_CalibrationV17& calibration, VRXMessagePriority priority,
                        VRXCompletionFunction callback);
    bool SetCalibration(const VRX_CalibrationV17& calibration, VRX_Return* result);
    bool ConfigurePulseTrain(uint8_t channel, uint16_t first, uint16_t second,
                             const V17PulseCount& count, VRXMessagePriority priority,
                             VRXCompletionFunction callback);
    bool ConfigurePulseTrain(uint8_t channel, uint16_t first, uint16_t second,
                             const V17PulseCount& count, VRX_Return* result);
    bool OutputPulseTrain(uint8_t channel, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool OutputPulseTrain(uint8_t channel, VRX_Return* result);
    // The board's own ramp, apart from the software ramp.
    bool ConfigureRamp(uint8_t output, float rate, VRXMessagePriority priority,
                       VRXCompletionFunction callback);
    bool ConfigureRamp(uint8_t output, float rate, VRX_Return* result);
    using VRXIOBoard::GetTemperature;
    using VRXIOBoard::SetPeriod;
    // Input 0 or 1, range 0 to 3.
    using VRXIOBoard::SetRange;

    void GetLatestData(VRX_DataV17* data) const;
    void GetLatestOutput(VRX_OutputV17* output) const;
    // The scale factor of analog input 0 or 1 (counts to volts).
    float GetScaleFactor(unsigned input) const;

    VRXVersionState VerifyBoardVersion() override;
    void ProcessBoardValue(VRXLoopInMessage* message) override;
    void ProcessBoardConfiguration(VRXLoopInMessage* message) override;
    void ProcessFastIO(VRXLoopInMessage* message) override;

protected:
    VRXCallback* NewRampCallback(uint8_t output) override;
    bool AcknowledgeModelCommand(VRXLoopInMessage* message) override;

private:
    void UpdateCalibrationFactors(const VRX_ValueV17& value, const uint8_t ranges[2]);

    VRXKeptRecord<VRX_DataV17> _data{this, SAMPLE_DATA, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputV17> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_ValueV17> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
    VRXKeptRecord<VRX_CalibrationV17> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationV17> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
    // Board thread: written by the replies, read by the fast I/O records.
    float _scaleFactors[2] = {1.0f / 32768, 1.0f / 32768};
    std::atomic<int32_t> _versionKey{VERSION_KEY};
};

} // namespace HwLink
