// The W53 digital input/output and encoder board (type 10): eight digital
// inputs of selectable polarity and eight outputs, two encoders with an
// index input, and a temperature reading. Encoders whose channels ask for
// it get their index set-up again after every reconnection.
#pragma once

#include "boards/VRXBoardModel.h"

#include <array>
#include <mutex>

namespace HwLink {

class W53 : public VRXBoardModel {
public:
    static constexpr unsigned DIGITAL_POINTS = 8;
    static constexpr unsigned ENCODERS = 2;
    // The count the presets load into an encoder.
    static constexpr int32_t PRESET_ENCODER_VALUE = 65536;

    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(74);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(75);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(76);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(77);
    static constexpr VRX_DataTypes SAMPLE_DATA = VRX_DataTypes(78);
    static constexpr VRX_DataTypes TEMPERATURE_DATA = VRX_FLOAT;

    enum Command : uint8_t {
        CONFIGURE_POLARITY = 1,
        FETCH_TEMPERATURE = 2,
        OUTPUT_DIGITAL = 3,
        ENCODER_RESET = 4,
        CONFIGURE_ENCODER = 5,
        OUTPUT_DIGITAL_MASK = 13
    };

#pragma pack(push, 1)
    struct VRX_DataW53 {
        uint8_t head[17];      // as the board sends it
        uint8_t digitalInputs; // bit n: input n + 1
        int32_t encoders[ENCODERS];
        uint8_t tail[20];
    };
    struct VRX_OutputW53 {
        uint8_t digitalOutputs; // bit n: output n + 1
        uint8_t rest[4];
    };
    struct VRX_CalibrationW53 {
        int16_t value;
    };
    struct VRX_ConfigurationW53 {
        uint32_t words[3];
        uint8_t byte;
    };
    struct VRX_ValueW53 {
        uint32_t value;
    };
#pragma pack(pop)
    using DataRecord = VRX_DataW53;
    using OutputRecord = VRX_OutputW53;
    using ValueRecord = VRX_ValueW53;
    using CalibrationRecord = VRX_CalibrationW53;
    using ConfigurationRecord = VRX_ConfigurationW53;

    W53(const char* name, uint8_t address, VRXHardware* parent);
    ~W53() override;

    bool SetInputPolarity(uint8_t input, bool inverted, VRXMessagePriority priority,
                          VRXCompletionFunction callback);
    bool SetInputPolarity(uint8_t input, bool inverted, VRX_Return* result);
    // The reply carries the temperature as a float (type 9).
    bool GetTemperature(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetTemperature(VRX_Return* result);
    bool SetDigital(uint8_t output, bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetDigital(uint8_t output, bool on, VRX_Return* result);
    bool ResetEncoder(uint8_t encoder, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ResetEncoder(uint8_t encoder, VRX_Return* result);
    bool SetEncoderConfiguration(uint8_t encoder, bool indexEnable, bool indexInvert, int32_t value,
                                 VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetEncoderConfiguration(uint8_t encoder, bool indexEnable, bool indexInvert, int32_t value,
                                 VRX_Return* result);
    bool SetDigitalMask(uint32_t first, uint32_t second, VRXMessagePriority priority,
                        VRXCompletionFunction callback);
    bool SetDigitalMask(uint32_t first, uint32_t second, VRX_Return* result);

    void GetLatestData(VRX_DataW53* data) const { CopyKept(_data, data); }
    void GetLatestOutput(VRX_OutputW53* output) const { CopyKept(_output, output); }

    // The index set-up of encoder 0 or 1 to send after every reconnection;
    // other encoder numbers are ignored.
    void SetPresetEncoderConfiguration(unsigned encoder, bool indexEnable, bool indexInvert);
    // "ConfigureEncoder" with the preset value for each encoder that has a
    // preset: queued (priority 1, no completion), or each waited for.
    bool SendPresetParameters() override;
    bool SendPresetParameters(VRX_Return* result) override;

    // Only the data-available flag: the W53 has no buffered collection.
    void SetDataAvailable(bool available) override;
    bool GetDataAvailable() override;

private:
    struct EncoderPreset {
        bool present = false;
        bool indexEnable = false;
        bool indexInvert = false;
    };
    std::array<EncoderPreset, ENCODERS> Presets() const;

    mutable std::mutex _presetLock;
    EncoderPreset _presets[ENCODERS];

    VRXKeptRecord<VRX_DataW53> _data{this, SAMPLE_DATA, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputW53> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_CalibrationW53> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationW53> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueW53> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
    VRXKeptRecord<float> _temperature{this, TEMPERATURE_DATA, VRXBoardRecord::DELIVERED};
};

static_assert(sizeof(W53::VRX_DataW53) == 46 && sizeof(W53::VRX_OutputW53) == 5 &&
                  sizeof(W53::VRX_CalibrationW53) == 2 && sizeof(W53::VRX_ConfigurationW53) == 13 &&
                  sizeof(W53::VRX_ValueW53) == 4,
              "W53 record sizes");

} // namespace HwLink
