// A four-channel electrometer board on a loop (type 14) with position
// read-out, resolution, averaging, frequency-mode and monitor settings and
// an external bias supply; a member of the Q-series family. Of the family
// commands it refuses SetDeviceMode, SetConfiguration, SetTriggerConnector
// and the forms of SetIntegrationPeriod and SetRange with a sub-sample
// byte; it has its own float-only SetIntegrationPeriod and SetRange.
#pragma once

#include "boards/QSeries/QSeriesBoard.h"

#include <cstdint>

namespace HwLink {

class Q46 : public QSeriesBoard {
public:
    static constexpr VRX_DataTypes OUTPUT_TYPE = VRX_DataTypes(183);
    static constexpr VRX_DataTypes CALIBRATION_TYPE = VRX_DataTypes(184);
    static constexpr VRX_DataTypes CONFIGURATION_TYPE = VRX_DataTypes(185);
    static constexpr VRX_DataTypes VALUE_TYPE = VRX_DataTypes(186);
    static constexpr VRX_DataTypes DATA_TYPE = VRX_DataTypes(187);
    static constexpr VRX_DataTypes COUNT_TYPE = VRX_DataTypes(188);
    static constexpr unsigned CHANNEL_COUNT = 4;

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
        CONFIGURE_MONITOR = 13,
        FETCH_EXTERNAL = 15,
        CONFIGURE_POSITION = 17,
        CONFIGURE_RESOLUTION = 18,
        CONFIGURE_FREQUENCY = 19,
        CALIBRATION_COMPENSATION_FACTORS = 20
    };

#pragma pack(push, 1)
    struct VRX_DataQ46 {
        uint32_t seconds;
        int32_t nanoseconds;
        uint32_t sampleCounter;
        uint32_t triggerCount;
        uint8_t flags; // bit 0: measuring
        uint8_t overrange; // bit k: channel k + 1
        float channel[CHANNEL_COUNT]; // charge per integration, C
        float x;
        float y;
    };
    struct VRX_OutputQ46 {
        uint8_t capacitor; // 0 or 1
        uint8_t calibrationChannel;
        float integrationPeriod; // s
        float range;             // A
        uint8_t reserved10[4];
        int32_t triggerPoints; // -1: unlimited
        uint8_t gatePolarity;
        uint8_t triggerSource;
        int16_t externalBias; // V
        uint16_t resetTime[2];  // per capacitor, microseconds
        uint16_t settleTime[2]; // per capacitor
        uint16_t setupTime;
        uint8_t reserved32[6];
        uint8_t integrationAveraging;
        uint8_t readAveraging;
        uint8_t resolutionBits;
        uint8_t monitorMode;
        uint8_t frequencyMode;
        uint16_t positionThreshold; // %
        uint8_t positionInputPolarity;
        uint8_t reserved46[20];
    };
    struct VRX_CalibrationQ46 {
        uint8_t bytes[94];
    };
    struct VRX_ConfigurationQ46 {
        int16_t externalBiasMax; // V
        uint8_t reserved2[20];
    };
    struct VRX_ValueQ46 {
        uint8_t reserved0;
        uint16_t capacitance[2]; // pF
        int16_t externalBiasMaximum; // V
        uint8_t reserved7[21];
    };
#pragma pack(pop)

    Q46(const char* name, uint8_t address, VRXHardware* parent);
    ~Q46() override;

    using QSeriesBoard::SetCalibrationCurrent;
    using QSeriesBoard::SetIntegrationPeriod;
    using QSeriesBoard::SetRange;

    // Asynchronous forms return whether the command was queued, synchronous
    // ones whether the board answered it (the code is in the result).
    bool SetCalibrationCurrent(bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCalibrationCurrent(bool on, VRX_Return* result);
    bool SetAveraging(uint8_t integration, uint8_t read, VRXMessagePriority priority,
                      VRXCompletionFunction callback);
    bool SetAveraging(uint8_t integration, uint8_t read, VRX_Return* result);
    bool SetIntegrationPeriod(float seconds, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetIntegrationPeriod(float seconds, VRX_Return* result);
    bool SetRange(float amperes, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetRange(float amperes, VRX_Return* result);
    // Synchronous only.
    bool SetExternalBiasMax(int16_t volts, VRX_Return* result);
    bool SetExternalBias(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetExternalBias(int16_t volts, VRX_Return* result);
    bool SetMonitor(uint8_t mode, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetMonitor(uint8_t mode, VRX_Return* result);
    // The reply (22 bytes) comes as a configuration record; the kept one stays.
    bool GetExternalBias(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetExternalBias(VRX_Return* result);
    bool SetPosition(int16_t threshold, uint8_t polarity, VRXMessagePriority priority,
                     VRXCompletionFunction callback);
    bool SetPosition(int16_t threshold, uint8_t polarity, VRX_Return* result);
    bool SetResolution(uint8_t bits, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetResolution(uint8_t bits, VRX_Return* result);
    bool SetFrequencyMode(uint8_t mode, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetFrequencyMode(uint8_t mode, VRX_Return* result);
    bool SetCalibrationCompensationFactors(bool enabled, const float first[CHANNEL_COUNT],
                                           const float second[CHANNEL_COUNT],
                                           VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCalibrationCompensationFactors(bool enabled, const float first[CHANNEL_COUNT],
                                           const float second[CHANNEL_COUNT], VRX_Return* result);

    bool GetLatestData(VRX_DataQ46* data) const { return CopyLatest(_data, data); }

    void ProcessDeviceMessage(VRXLoopInMessage* message) override;
    void ProcessBoardValue(VRXLoopInMessage* message) override;
    void ProcessBoardCalibration(VRXLoopInMessage* message) override;
    void ProcessBoardConfiguration(VRXLoopInMessage* message) override;
    // No command of the system asks for fast I/O of this board.
    void ProcessFastIO(VRXLoopInMessage*) override {}
    bool ProcessData(VRX_Return* result, int count) override;
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;

    const VRXKeptRecord<VRX_DataQ46>& dataRecord() const { return _data; }
    const VRXKeptRecord<VRX_OutputQ46>& outputRecord() const { return _output; }
    const VRXKeptRecord<VRX_CalibrationQ46>& calibrationRecord() const { return _calibration; }
    const VRXKeptRecord<VRX_ConfigurationQ46>& configurationRecord() const { return _configuration; }
    const VRXKeptRecord<VRX_ValueQ46>& valueRecord() const { return _value; }

protected:
    // The latest record is posted as it stands.
    bool HoldsSample(const uint8_t*) const override { return true; }
    void FillLiveSample(uint8_t* record, uint32_t size, const uint8_t* answer,
                        uint32_t length) override;

private:
    // A record reply of the wrong length is shown with both sizes.
    void CheckRecordReply(VRXLoopInMessage* message, const char* what, uint32_t expected) const;

    VRXKeptRecord<VRX_DataQ46> _data{this, DATA_TYPE, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputQ46> _output{this, OUTPUT_TYPE, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_CalibrationQ46> _calibration{this, CALIBRATION_TYPE, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationQ46> _configuration{this, CONFIGURATION_TYPE,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueQ46> _value{this, VALUE_TYPE, VRXBoardRecord::VALUE};
    // The FETCHEXTERNAL reply: delivered under the configuration's type,
    // never kept (declared after the kept configuration, which the type names).
    VRXKeptRecord<VRX_ConfigurationQ46> _externalBias{this, CONFIGURATION_TYPE,
                                                      VRXBoardRecord::DELIVERED};
};

static_assert(sizeof(Q46::VRX_DataQ46) == 42 && sizeof(Q46::VRX_OutputQ46) == 66 &&
                  sizeof(Q46::VRX_CalibrationQ46) == 94 && sizeof(Q46::VRX_ConfigurationQ46) == 22 &&
                  sizeof(Q46::VRX_ValueQ46) == 28,
              "Q46 record sizes");

} // namespace HwLink
