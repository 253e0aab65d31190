// The V43 eight-channel analog and digital I/O board (type 2): eight
// analog inputs and outputs (the outputs with the software ramp), eight
// digital inputs of selectable polarity and eight digital outputs. The
// library carries its calibration without applying it.
#pragma once

#include "boards/IOBoard/VRXRampedIOBoard.h"

namespace HwLink {

class V43 : public VRXRampedIOBoard {
public:
    static constexpr uint8_t DIGOUT_MASK = 255;
    static constexpr unsigned ANALOG_OUTPUTS = 8;

    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(156);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(157);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(158);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(159);
    static constexpr VRX_DataTypes SAMPLE_DATA = VRX_DataTypes(160);

#pragma pack(push, 1)
    struct VRX_DataV43 {
        uint32_t seconds;
        uint32_t nanoseconds;
        uint32_t sampleNumber;
        uint32_t triggerCount;
        uint8_t status;
        uint8_t unused;
        uint8_t digitalInputs; // bits 0-7, polarity applied
        uint8_t overrange;
        float analogInputs[8];
    };
    struct VRX_OutputV43 {
        uint8_t digitalOutputs;
        float analogOutputs[8];
        float period;           // seconds; -1 until the first output record
        uint32_t triggerPoints;
        uint8_t carried[28];
    };
    struct VRX_ValueV43 {
        uint8_t carried[7];
        float reference; // 10 until the first value record
        uint8_t spare;
    };
    struct VRX_CalibrationV43 {
        float outputGains[8];
        float outputOffsets[8];
        float inputGains[8];
        float inputOffsets[8];
    };
    struct VRX_ConfigurationV43 {
        uint8_t polarityMask; // bit n: input n + 1
        uint8_t carried[28];
    };
#pragma pack(pop)
    using DataRecord = VRX_DataV43;
    using OutputRecord = VRX_OutputV43;
    using ValueRecord = VRX_ValueV43;
    using CalibrationRecord = VRX_CalibrationV43;
    using ConfigurationRecord = VRX_ConfigurationV43;

    V43(const char* name, uint8_t address, VRXHardware* parent);
    ~V43() override;

    bool SetCalibration(const VRX_CalibrationV43& calibration, VRXMessagePriority priority,
                        VRXCompletionFunction callback);
    bool SetCalibration(const VRX_CalibrationV43& calibration, VRX_Return* result);
    using VRXIOBoard::GetTemperature;
    using VRXIOBoard::SetPeriod;

    void GetLatestData(VRX_DataV43* data) const;
    void GetLatestOutput(VRX_OutputV43* output) const;

    void ProcessFastIO(VRXLoopInMessage* message) override;

protected:
    VRXCallback* NewRampCallback(uint8_t output) override;

private:
    VRXKeptRecord<VRX_DataV43> _data{this, SAMPLE_DATA, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputV43> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_ValueV43> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
    VRXKeptRecord<VRX_CalibrationV43> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationV43> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
};

} // namespace HwLink
