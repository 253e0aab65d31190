// A 32-channel integrating electrometer board on a loop (type 5), a member
// of the Q-series family. Besides the family commands it switches a relay,
// a continuity test mode and a programmable gain, sets and reads back an
// external bias, and turns the raw counts of its fast I/O messages into
// charge with per-capacitor range factors and per-channel gains.
#pragma once

#include "boards/QSeries/QSeriesBoard.h"

#include <cstdint>

namespace HwLink {

class Q91 : public QSeriesBoard {
public:
    static constexpr VRX_DataTypes DATA_TYPE = VRX_DataTypes(14);
    static constexpr VRX_DataTypes COUNT_TYPE = VRX_DataTypes(15);
    static constexpr VRX_DataTypes OUTPUT_TYPE = VRX_DataTypes(16);
    static constexpr VRX_DataTypes CALIBRATION_TYPE = VRX_DataTypes(17);
    static constexpr VRX_DataTypes CONFIGURATION_TYPE = VRX_DataTypes(18);
    static constexpr VRX_DataTypes VALUE_TYPE = VRX_DataTypes(19);
    static constexpr VRX_DataTypes EXTERNAL_BIAS_TYPE = VRX_DataTypes(93);
    static constexpr unsigned CHANNEL_COUNT = 32;

    enum Command : uint8_t {
        ACTUATE_RELAY = 1,
        CALIBRATION_GAIN = 2,
        CALIBRATION_SOURCE = 3,
        CALIBRATION_RCL = 4,
        CALIBRATION_SAVE = 5,
        CONFIGURE_ACCUMULATION = 6,
        CONFIGURE_CAPACITOR = 7,
        CONFIGURE_GATE_EXTERNAL_POLARITY = 8,
        CONFIGURE_GATE_INTERNAL_PERIOD = 10,
        CONFIGURE_GATE_INTERNAL_RANGE = 11,
        CONFIGURE_GATE_INTERNAL_RESET = 12,
        CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE = 13,
        CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS = 14,
        CONTINUITY = 15,
        FETCH_EXTERNAL = 17,
        SET_PROG_GAIN = 19,
        SET_CONFIGURATION = 21,
        TRIGGER_CONNECTOR = 22
    };

#pragma pack(push, 1)
    struct VRX_DataQ91 {
        uint32_t seconds;
        uint32_t nanoseconds;
        uint32_t sampleCounter;
        uint32_t triggerCount;
        uint8_t status;
        uint8_t reserved17[3];
        uint32_t overrange;  // the fast I/O message's word at 2
        float sampleTime;    // within the integration, s (0 while no sample came)
        float charge[CHANNEL_COUNT]; // C
    };
    struct VRX_OutputQ91 {
        uint8_t capacitor; // 0 or 1
        uint8_t accumulateMode;
        uint8_t calibrationChannel;
        float integrationPeriod; // s
        float range;             // A
        uint8_t subsamples;
        uint8_t reserved12;
        uint8_t triggerConnector;
        uint8_t reserved14[4];
        uint32_t bufferedSamples; // drives the sample ring
        uint8_t gatePolarity;
        uint8_t acquisitionMode;
        int16_t externalBias; // V
        uint8_t relay;
        uint8_t continuity;
        uint16_t resetTime[2];
        uint16_t settleTime[2];
        uint16_t setupTime;
        int8_t sw1Offset;
        uint8_t sw1Width;
        uint8_t gainShift; // the programmable gain
    };
    struct VRX_CalibrationQ91 {
        float gain[CHANNEL_COUNT];
        uint32_t mask;
    };
    struct VRX_ConfigurationQ91 {
        int16_t externalBiasLimit; // V
    };
    struct VRX_ValueQ91 {
        uint8_t reserved0[2];
        uint16_t capacitance[2]; // pF
        int16_t maxExternalBias; // V
    };
    struct VRX_ExternalBiasQ91 {
        float volts;
    };
    // Set 0 belongs to capacitor 0, set 1 to capacitor 1.
    struct CalibrationSets {
        VRX_CalibrationQ91 set[2];
    };
    // The fast I/O message of the board.
    struct FastIO {
        uint16_t flags; // bit 14: no new sample; bit 13: the sample's capacitor
        uint32_t word;
        int16_t raw[CHANNEL_COUNT];
        uint8_t status;
        uint8_t spare;
    };
#pragma pack(pop)

    Q91(const char* name, uint8_t address, VRXHardware* parent);
    ~Q91() override;

    // Asynchronous forms return whether the command was queued, synchronous
    // ones whether the board answered it (the code is in the result).
    bool ActuateRelay(bool in, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ActuateRelay(bool in, VRX_Return* result);
    bool SetExternalBiasMax(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetExternalBiasMax(int16_t volts, VRX_Return* result);
    bool SetExternalBias(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetExternalBias(int16_t volts, VRX_Return* result);
    bool SetContinuity(uint8_t mode, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetContinuity(uint8_t mode, VRX_Return* result);
    bool ReadExternalBias(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ReadExternalBias(VRX_Return* result);
    bool SetProgrammableGain(uint8_t index, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetProgrammableGain(uint8_t index, VRX_Return* result);

    // 0 switches the periodic external-bias read-back off; anything else on
    // with that period.
    void SetHVUpdatePeriod(unsigned milliseconds) { SetReadBackPeriod(milliseconds); }
    bool GetLatestData(VRX_DataQ91* data) const { return CopyLatest(_data, data); }
    bool GetLatestOutput(VRX_OutputQ91* output) const { return CopyLatest(_output, output); }

    // SENDIO with a 4-byte payload of zeros, always processed.
    VRXLoopOutMessage* GetDeviceIOMessage(VRXMessagePriority priority) override;
    void ProcessDeviceMessage(VRXLoopInMessage* message) override;
    void ProcessBoardValue(VRXLoopInMessage* message) override;
    VRX_Return ProcessBoardOutput(VRXLoopInMessage* message) override;
    void ProcessFastIO(VRXLoopInMessage* message) override;

    const VRXKeptRecord<VRX_DataQ91>& dataRecord() const { return _data; }
    const VRXKeptRecord<VRX_OutputQ91>& outputRecord() const { return _output; }
    const VRXKeptRecord<CalibrationSets>& calibrationRecord() const { return _calibration; }
    const VRXKeptRecord<VRX_ConfigurationQ91>& configurationRecord() const { return _configuration; }
    const VRXKeptRecord<VRX_ValueQ91>& valueRecord() const { return _value; }
    const VRXKeptRecord<VRX_ExternalBiasQ91>& externalBiasRecord() const { return _externalBias; }

protected:
    // Without a ring, only a record with a sample time is posted.
    bool HoldsSample(const uint8_t* latest) const override;
    void SendReadBack() override;

private:
    void UpdateRangeFactors(const VRX_ValueQ91& value, unsigned gainShift);
    // The time of a fast I/O sample within its integration.
    float SubsampleTime(const VRX_OutputQ91& output, uint32_t counter) const;

    VRXKeptRecord<VRX_DataQ91> _data{this, DATA_TYPE, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputQ91> _output{this, OUTPUT_TYPE, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<CalibrationSets> _calibration{this, CALIBRATION_TYPE, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationQ91> _configuration{this, CONFIGURATION_TYPE,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueQ91> _value{this, VALUE_TYPE, VRXBoardRecord::VALUE};
    VRXKeptRecord<VRX_ExternalBiasQ91> _externalBias{this, EXTERNAL_BIAS_TYPE, VRXBoardRecord::OTHER};
};

static_assert(sizeof(Q91::VRX_DataQ91) == 156 && sizeof(Q91::VRX_OutputQ91) == 41 &&
                  sizeof(Q91::VRX_CalibrationQ91) == 132 && sizeof(Q91::VRX_ConfigurationQ91) == 2 &&
                  sizeof(Q91::VRX_ValueQ91) == 8 && sizeof(Q91::VRX_ExternalBiasQ91) == 4 &&
                  sizeof(Q91::FastIO) == 72,
              "Q91 record sizes");

} // namespace HwLink
