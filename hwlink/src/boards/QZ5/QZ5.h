// A single-channel integrating electrometer board on a loop (type 15): charge
// on one of two integration capacitors, an external bias output with a
// limit and a periodic read-back of it, charge-gain calibration, averaging,
// resolution, frequency and logarithmic-output modes and a monitor output.
// It is written like the Q-series boards but is no member of their family.
#pragma once

#include "boards/VRXBoardModel.h"

#include <cstdint>

namespace HwLink {

class QZ5 : public VRXBoardModel {
public:
    static constexpr unsigned CAPACITOR_COUNT = 2;
    static constexpr unsigned CHANNEL_COUNT = 1;
    static constexpr unsigned MAX_DATA_BUFFER = 65535;

    static constexpr VRX_DataTypes DATA_TYPE = VRX_DataTypes(106);
    static constexpr VRX_DataTypes OUTPUT_TYPE = VRX_DataTypes(107);
    static constexpr VRX_DataTypes CALIBRATION_TYPE = VRX_DataTypes(108);
    static constexpr VRX_DataTypes CONFIGURATION_TYPE = VRX_DataTypes(109);
    static constexpr VRX_DataTypes VALUE_TYPE = VRX_DataTypes(110);
    static constexpr VRX_DataTypes EXTERNAL_BIAS_TYPE = VRX_DataTypes(111);

    enum Command : uint8_t {
        CALIBRATION_CHARGE_GAIN = 1,
        CALIBRATION_CHARGE_SOURCE = 2,
        CALIBRATION_RCL = 3,
        CALIBRATION_SAVE = 4,
        CONFIGURE_AVERAGING = 5,
        CONFIGURE_CAPACITOR = 6,
        CONFIGURE_GATE_EXTERNAL_POLARITY = 7,
        CONFIGURE_GATE_INTERNAL_PERIOD = 8,
        CONFIGURE_GATE_INTERNAL_RANGE = 9,
        CONFIGURE_GATE_INTERNAL_RESET = 10,
        CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE = 11,
        CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS = 12,
        FETCH_EXTERNAL = 15,
        CONFIGURE_RESOLUTION = 17,
        CONFIGURE_FREQUENCY = 18,
        CONFIGURE_MONITOR_GAIN = 19,
        CONFIGURE_LOG_OUTPUT_MODE = 20
    };

#pragma pack(push, 1)
    struct VRX_DataQZ5 {
        uint32_t seconds;
        uint32_t nanoseconds;
        uint32_t sampleCounter; // the trigger count of the sample
        uint32_t triggerCount;
        uint8_t status;         // bit 5: the reply carried a new sample
        uint8_t overrange;
        float value;            // coulombs
    };
    struct VRX_OutputQZ5 {
        uint8_t capacitor; // 0 or 1
        uint8_t calibrationCurrent;
        float integrationPeriod; // s
        float range;             // A
        uint8_t reserved10[4];
        uint32_t bufferedSamples; // drives the sample ring
        uint8_t gatePolarity;
        uint8_t acquisitionMode;
        int16_t externalBias; // V
        uint16_t resetTime[2];  // first reset-time value, per capacitor
        uint8_t reserved26[4];
        uint16_t settleTime[2]; // second reset-time value, per capacitor
        uint8_t reserved34[2];
        int8_t sw1Offset;
        int8_t sw1Width;
        uint8_t integrationAverages;
        uint8_t readAverages;
        uint8_t resolution;
        uint8_t reserved41;
        uint8_t frequencyMode;
        float monitorGain;
        uint8_t logOutput;
        uint8_t reserved48[7];
    };
    struct VRX_CalibrationQZ5 {
        uint8_t flags;
        float chargeGain[2]; // per capacitor
        int16_t offset[2];   // per capacitor
    };
    struct VRX_ConfigurationQZ5 {
        int16_t externalBiasLimit; // V
    };
    struct VRX_ValueQZ5 {
        uint8_t reserved0[2];
        uint16_t capacitance[2]; // pF
        int16_t maxExternalBias; // V
    };
    struct ExternalBiasQZ5 {
        float volts;
    };
#pragma pack(pop)

    QZ5(const char* name, uint8_t address, VRXHardware* parent);
    ~QZ5() override;

    const char* deviceDescription() const override;

    // Asynchronous forms return whether the command was queued, synchronous
    // ones whether the board answered it (the code is in the result).
    bool Calibrate(uint8_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool Calibrate(uint8_t value, VRX_Return* result);
    bool SetCalibrationCurrent(uint8_t on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCalibrationCurrent(uint8_t on, VRX_Return* result);
    bool RecallCalibration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool RecallCalibration(VRX_Return* result);
    bool SaveCalibration(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SaveCalibration(VRX_Return* result);
    bool SetAveraging(uint8_t integration, uint8_t read, VRXMessagePriority priority,
                      VRXCompletionFunction callback);
    bool SetAveraging(uint8_t integration, uint8_t read, VRX_Return* result);
    bool SetCapacitor(uint8_t capacitor, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCapacitor(uint8_t capacitor, VRX_Return* result);
    bool SetGatePolarity(uint8_t polarity, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetGatePolarity(uint8_t polarity, VRX_Return* result);
    bool SetIntegrationPeriod(float seconds, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetIntegrationPeriod(float seconds, VRX_Return* result);
    bool SetRange(float amperes, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetRange(float amperes, VRX_Return* result);
    bool SetResetTime(uint16_t reset, uint16_t settle, int8_t offset, int8_t width,
                      VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetResetTime(uint16_t reset, uint16_t settle, int8_t offset, int8_t width, VRX_Return* result);
    bool SetExternalBiasMax(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetExternalBiasMax(int16_t volts, VRX_Return* result);
    bool SetExternalBias(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetExternalBias(int16_t volts, VRX_Return* result);
    bool ReadExternalBias(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ReadExternalBias(VRX_Return* result);
    bool SetResolution(uint8_t bits, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetResolution(uint8_t bits, VRX_Return* result);
    bool SetFrequencyMode(uint8_t mode, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetFrequencyMode(uint8_t mode, VRX_Return* result);
    bool SetMonitorGain(float gain, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetMonitorGain(float gain, VRX_Return* result);
    bool SetLogOutputMode(bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetLogOutputMode(bool on, VRX_Return* result);

    // 0 switches the periodic external-bias read-back off; anything else on
    // with that period.
    void SetHVUpdatePeriod(unsigned milliseconds) { SetReadBackPeriod(milliseconds); }

    // SENDIO replies: the board's 10-byte live answer or a 22-byte record.
    void ProcessSingleIO(VRXLoopInMessage* message) override;
    VRX_Error returnDataByType(DeviceData* data) override;

    // The kept records (copies through Get()).
    const VRXKeptRecord<VRX_DataQZ5>& dataRecord() const { return _data; }
    const VRXKeptRecord<VRX_OutputQZ5>& outputRecord() const { return _output; }
    const VRXKeptRecord<VRX_CalibrationQZ5>& calibrationRecord() const { return _calibration; }
    const VRXKeptRecord<VRX_ConfigurationQZ5>& configurationRecord() const { return _configuration; }
    const VRXKeptRecord<VRX_ValueQZ5>& valueRecord() const { return _value; }
    const VRXKeptRecord<ExternalBiasQZ5>& externalBiasRecord() const { return _externalBias; }

protected:
    // Without a ring, only a record with a trigger count is posted.
    bool HoldsSample(const uint8_t* latest) const override;
    void SendReadBack() override;

private:
    // A model command sent and waited for: true only when the board
    // answered (with whatever code); a time-out is no answer.
    bool SendAndWait(uint8_t command, const char* label, const VRXModelPayload& payload,
                     VRX_Return* result);

    VRXKeptRecord<VRX_DataQZ5> _data{this, DATA_TYPE, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputQZ5> _output{this, OUTPUT_TYPE, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_CalibrationQZ5> _calibration{this, CALIBRATION_TYPE, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationQZ5> _configuration{this, CONFIGURATION_TYPE,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueQZ5> _value{this, VALUE_TYPE, VRXBoardRecord::VALUE};
    VRXKeptRecord<ExternalBiasQZ5> _externalBias{this, EXTERNAL_BIAS_TYPE, VRXBoardRecord::OTHER};
};

static_assert(sizeof(QZ5::VRX_DataQZ5) == 22 && sizeof(QZ5::VRX_OutputQZ5) == 55 &&
                  sizeof(QZ5::VRX_CalibrationQZ5) == 13 && sizeof(QZ5::VRX_ConfigurationQZ5) == 2 &&
                  sizeof(QZ5::VRX_ValueQZ5) == 8 && sizeof(QZ5::ExternalBiasQZ5) == 4,
              "QZ5 record sizes");

} // namespace HwLink
