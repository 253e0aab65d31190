// The J61 two-channel analog measurement board for field probes (type 13):
// two ranges per channel; the board reports sums of converter samples and
// the library turns them into calibrated values, channel 2 with a
// temperature compensation.
#pragma once

#include "boards/IOBoard/VRXIOBoard.h"

namespace HwLink {

class J61 : public VRXIOBoard {
public:
    static constexpr unsigned CHANNEL_COUNT = 2;
    static constexpr unsigned RANGE_COUNT = 2;
    // Full-scale factor to conversion factor: 2 to the power -15.
    static constexpr float COUNT_SCALE = 3.0517578125e-05f;
    static constexpr float DEFAULT_CONVERSION_FACTOR = 0.00030517578125f;
    // The value record's mode that switches the temperature compensation off.
    static constexpr uint8_t UNCOMPENSATED_MODE = 'A';

    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(94);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(95);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(96);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(97);
    static constexpr VRX_DataTypes SAMPLE_DATA = VRX_DataTypes(98);

    enum Command : uint8_t {
        CALIBRATE = 1,
        CONFIGURE_PERIOD = 2,
        CONFIGURE_RANGE = 3,
        FETCH_TEMPERATURE = 4,
        CALIBRATE_CLEAR = 5
    };

#pragma pack(push, 1)
    struct VRX_DataJ61 {
        uint32_t seconds;
        uint32_t nanoseconds;
        uint32_t sampleNumber;
        uint32_t sampleCount;
        uint8_t status;
        uint8_t rangeBits;
        float values[CHANNEL_COUNT];
    };
    struct VRX_OutputJ61 {
        float period;             // -1 until the first output record
        uint32_t bufferedSamples; // sizes the ring
    };
    struct VRX_ConfigurationJ61 {
        uint8_t range[CHANNEL_COUNT]; // 0 or 1
    };
    struct VRX_ValueJ61 {
        uint8_t mode;
        float fullScale[RANGE_COUNT];
    };
    struct VRX_CalibrationJ61 {
        float gain[RANGE_COUNT][CHANNEL_COUNT];
        float offset[RANGE_COUNT][CHANNEL_COUNT];
        float linear;    // temperature coefficients of channel 2
        float quadratic;
        float additive;
        float referenceTemperature;
        uint8_t carried[36];
        int16_t word;
    };
    // The board's fast I/O record.
    struct FastIO {
        uint16_t samples; // summed into each sum
        int32_t sums[CHANNEL_COUNT];
        uint8_t flags;    // bits 4 and 5: the range bits
        uint8_t status;
    };
#pragma pack(pop)
    using DataRecord = VRX_DataJ61;
    using OutputRecord = VRX_OutputJ61;
    using ValueRecord = VRX_ValueJ61;
    using CalibrationRecord = VRX_CalibrationJ61;
    using ConfigurationRecord = VRX_ConfigurationJ61;

    // The older calibration record: gains and offsets alone.
    static constexpr uint32_t SHORT_CALIBRATION_SIZE = 32;

    J61(const char* name, uint8_t address, VRXHardware* parent);
    ~J61() override;

    bool SetCalibration(const VRX_CalibrationJ61& calibration, VRXMessagePriority priority,
                        VRXCompletionFunction callback);
    bool SetCalibration(const VRX_CalibrationJ61& calibration, VRX_Return* result);
    using VRXIOBoard::SetPeriod;
    // Channel 0 or 1 and its range.
    bool SetRange(uint8_t channel, uint8_t range, VRXMessagePriority priority,
                  VRXCompletionFunction callback);
    bool SetRange(uint8_t channel, uint8_t range, VRX_Return* result);
    // The reply carries the temperature as a float (type 9).
    using VRXIOBoard::GetTemperature;
    bool ClearCalibration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ClearCalibration(VRX_Return* result);

    void GetLatestData(VRX_DataJ61* data) const { CopyKept(_data, data); }
    void GetLatestOutput(VRX_OutputJ61* output) const { CopyKept(_output, output); }
    float ConversionFactor(unsigned channel) const;
    float Temperature() const;

    bool GetDataAvailable() override;
    void ProcessDeviceMessage(VRXLoopInMessage* message) override;
    // The whole record, or the older one of gains and offsets.
    void ProcessBoardCalibration(VRXLoopInMessage* message) override;
    // The sums of the fast I/O record become calibrated values.
    void ProcessFastIO(VRXLoopInMessage* message) override;

protected:
    void RecordArrived(VRXBoardRecord::Role role) override;

private:
    // For each channel, the full-scale factor of its range unless it is 0.
    void UpdateConversionFactors();

    float _factors[CHANNEL_COUNT] = {DEFAULT_CONVERSION_FACTOR, DEFAULT_CONVERSION_FACTOR};

    VRXKeptRecord<VRX_DataJ61> _data{this, SAMPLE_DATA, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputJ61> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_CalibrationJ61> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationJ61> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueJ61> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
};

static_assert(sizeof(J61::VRX_DataJ61) == 26 && sizeof(J61::VRX_OutputJ61) == 8 &&
                  sizeof(J61::VRX_CalibrationJ61) == 86 && sizeof(J61::VRX_ConfigurationJ61) == 2 &&
                  sizeof(J61::VRX_ValueJ61) == 9 && sizeof(J61::FastIO) == 12,
              "J61 record sizes");

} // namespace HwLink
