// The K14 single-channel current-measuring board (type 6): the K-series
// command set and its own extras (current and digital read-backs, trim
// offset, charge monitor, combined relay, beam detection), a periodic
// read-back of its external bias, buffered samples in a ring, and fast I/O
// messages in one of two layouts that the value record chooses.
#pragma once

#include "boards/KSeries/KSeriesBoard.h"

namespace HwLink {

class K14 : public KSeriesBoard {
public:
    static constexpr unsigned CHANNEL_COUNT = 1;
    static constexpr unsigned RANGE_COUNT = 16;
    static constexpr unsigned MAX_DATA_BUFFER = 65535;

    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(58);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(59);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(60);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(61);
    static constexpr VRX_DataTypes SAMPLE_DATA = VRX_DataTypes(62);
    static constexpr VRX_DataTypes EXTERNAL_BIAS_DATA = VRX_DataTypes(64);
    static constexpr VRX_DataTypes CURRENT_DATA = VRX_DataTypes(65);
    static constexpr VRX_DataTypes DIGITAL_DATA = VRX_DataTypes(66);

    enum Command : uint8_t {
        FETCH_CURRENT = 11,
        FETCH_DIGITAL = 12,
        CONFIGURE_TRIM_OFFSET = 14,
        CONFIGURE_CHARGE_MONITOR = 15,
        COMBINE_RELAY = 16,
        CONFIGURE_BEAM_DETECT = 17
    };

#pragma pack(push, 1)
    struct VRX_DataK14 {
        uint32_t seconds;
        uint32_t nanoseconds;
        uint32_t sampleCounter;
        uint32_t triggerCount;
        uint8_t status;
        uint8_t rangeIndex; // in force when the sample was taken
        uint8_t overrange;
        float current;
    };
    struct VRX_OutputK14 {
        float integrationPeriod; // -1 until the first output record
        uint8_t reserved4[4];
        uint8_t rangeIndex;
        uint8_t reserved9[5];
        uint32_t bufferedSamples; // sizes the ring
        uint8_t reserved18[8];
        int16_t externalBias;
        uint8_t reserved28[16];
        uint16_t word44;
    };
    struct VRX_CalibrationK14 {
        uint8_t bytes[72];
    };
    struct VRX_ConfigurationK14 {
        uint8_t bytes[2];
    };
    struct VRX_ValueK14 {
        uint8_t flags; // bit 6: fast I/O messages carry sums
        uint8_t bytes[67];
    };
    struct VRX_ExternalBiasK14 {
        float volts;
    };
    struct VRX_CurrentK14 {
        float amperes;
    };
#pragma pack(pop)
    using DataRecord = VRX_DataK14;
    using OutputRecord = VRX_OutputK14;
    using ValueRecord = VRX_ValueK14;
    using CalibrationRecord = VRX_CalibrationK14;
    using ConfigurationRecord = VRX_ConfigurationK14;
    using ExternalBiasRecord = VRX_ExternalBiasK14;

    K14(const char* name, uint8_t address, VRXHardware* parent);
    ~K14() override;

    const char* deviceDescription() const override;

    // Replies: a float (type 65), delivered only.
    bool GetCurrent(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetCurrent(VRX_Return* result);
    // Replies: one byte (type 66), delivered only.
    bool GetDigital(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetDigital(VRX_Return* result);
    bool ConfigureTrimOffset(float offset, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ConfigureTrimOffset(float offset, VRX_Return* result);
    bool ConfigureChargeMonitor(float charge, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ConfigureChargeMonitor(float charge, VRX_Return* result);
    bool SetCombineRelay(bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCombineRelay(bool on, VRX_Return* result);
    bool SetBeamDetect(float threshold, uint32_t first, uint32_t second, VRXMessagePriority priority,
                       VRXCompletionFunction callback);
    bool SetBeamDetect(float threshold, uint32_t first, uint32_t second, VRX_Return* result);

    // 0 switches the periodic external-bias read-back off; anything else on
    // with that period.
    void SetHVUpdatePeriod(unsigned milliseconds) { SetReadBackPeriod(milliseconds); }

    void GetLatestData(VRX_DataK14* data) const { CopyKept(_data, data); }
    void GetLatestOutput(VRX_OutputK14* output) const { CopyKept(_output, output); }

    // Measuring always; the connection as the board last reported it.
    unsigned status() const override;
    // SENDIO replies: a whole record, or the board's own 11-byte sample.
    void ProcessSingleIO(VRXLoopInMessage* message) override;
    void ProcessFastIO(VRXLoopInMessage* message) override;

protected:
    // The latest record is posted as it stands.
    bool HoldsSample(const uint8_t*) const override { return true; }
    bool EntersRing(const uint8_t* latest, const uint8_t* sample) const override;
    bool UpdateSampleRing(uint32_t bufferedCount) override;
    void SendReadBack() override;

private:
    bool _liveSample = false; // board thread: the sample being stored is the board's own answer

    VRXKeptRecord<VRX_OutputK14> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_CalibrationK14> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationK14> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueK14> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
    VRXKeptRecord<VRX_DataK14> _data{this, SAMPLE_DATA, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_ExternalBiasK14> _externalBias{this, EXTERNAL_BIAS_DATA, VRXBoardRecord::OTHER};
    VRXKeptRecord<VRX_CurrentK14> _current{this, CURRENT_DATA, VRXBoardRecord::DELIVERED};
    VRXKeptRecord<uint8_t> _digital{this, DIGITAL_DATA, VRXBoardRecord::DELIVERED};
};

static_assert(sizeof(K14::VRX_DataK14) == 23 && sizeof(K14::VRX_OutputK14) == 46 &&
                  sizeof(K14::VRX_CalibrationK14) == 72 && sizeof(K14::VRX_ConfigurationK14) == 2 &&
                  sizeof(K14::VRX_ValueK14) == 68 && sizeof(K14::VRX_ExternalBiasK14) == 4,
              "K14 record sizes");

} // namespace HwLink
