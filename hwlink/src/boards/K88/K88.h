// The K88 32-channel current-measuring board (type 12): the K-series command
// set without the K14's extras. It keeps its latest records for readers on
// other threads but no new-data flags, no sample ring and no subscriber
// interface, and is not served to the update posting of an NX device.
#pragma once

#include "boards/KSeries/KSeriesBoard.h"

namespace HwLink {

class K88 : public KSeriesBoard {
public:
    static constexpr unsigned CHANNEL_COUNT = 32;

    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(67);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(68);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(69);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(70);
    static constexpr VRX_DataTypes SAMPLE_DATA = VRX_DataTypes(71);
    static constexpr VRX_DataTypes EXTERNAL_BIAS_DATA = VRX_DataTypes(73);

#pragma pack(push, 1)
    struct VRX_DataK88 {
        uint8_t head[16];
        uint8_t status;
        uint8_t head17[5];
        float values[CHANNEL_COUNT]; // channel 1 first
    };
    struct VRX_OutputK88 {
        float integrationPeriod;
        uint8_t reserved4[4];
        uint8_t rangeIndex;
        uint8_t reserved9[17];
        int16_t externalBias;
        uint8_t byte28;
    };
    struct VRX_CalibrationK88 {
        uint8_t bytes[384];
        uint16_t word;
        uint8_t byte;
    };
    struct VRX_ConfigurationK88 {
        uint8_t bytes[2];
    };
    struct VRX_ValueK88 {
        uint8_t bytes[68];
    };
    struct VRX_ExternalBiasK88 {
        int16_t volts;
    };
#pragma pack(pop)

    K88(const char* name, uint8_t address, VRXHardware* parent);
    ~K88() override;

    void GetLatestData(VRX_DataK88* data) const { CopyKept(_data, data); }
    void GetLatestOutput(VRX_OutputK88* output) const { CopyKept(_output, output); }

private:
    VRXKeptRecord<VRX_OutputK88> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_CalibrationK88> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationK88> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueK88> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
    VRXKeptRecord<VRX_DataK88> _data{this, SAMPLE_DATA, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_ExternalBiasK88> _externalBias{this, EXTERNAL_BIAS_DATA, VRXBoardRecord::DELIVERED};
};

static_assert(sizeof(K88::VRX_DataK88) == 150 && sizeof(K88::VRX_OutputK88) == 29 &&
                  sizeof(K88::VRX_CalibrationK88) == 387 && sizeof(K88::VRX_ConfigurationK88) == 2 &&
                  sizeof(K88::VRX_ValueK88) == 68 && sizeof(K88::VRX_ExternalBiasK88) == 2,
              "K88 record sizes");

} // namespace HwLink
