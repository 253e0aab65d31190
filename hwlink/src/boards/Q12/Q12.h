// A two-channel integrating electrometer board on a loop (type 9), a member
// of the Q-series family, with a PID regulator and a profile function. It
// times each sample itself from the board's 12-bit sample counter and the
// integration timing of its output record, and its fast I/O samples carry
// raw counts that it turns into charge and differentiates within an
// integration.
#pragma once

#include "boards/QSeries/QSeriesBoard.h"

#include <cstdint>

namespace HwLink {

class Q12 : public QSeriesBoard {
public:
    static constexpr unsigned CHANNEL_COUNT = 2;
    static constexpr unsigned MAX_DATA_BUFFER = 65535;

    static constexpr VRX_DataTypes SAMPLE_DATA = VRX_DataTypes(20);
    static constexpr VRX_DataTypes COUNT_TYPE = VRX_DataTypes(21);
    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(22);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(23);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(24);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(25);
    static constexpr VRX_DataTypes DIGITAL_DATA = VRX_DataTypes(26);
    static constexpr VRX_DataTypes EXTERNAL_BIAS_DATA = VRX_DataTypes(100);
    static constexpr VRX_DataTypes PID_DATA = VRX_DataTypes(189);
    static constexpr VRX_DataTypes PID_SETUP_DATA = VRX_DataTypes(190);
    static constexpr VRX_DataTypes PROFILE_DATA = VRX_DataTypes(191);

    enum Command : uint8_t {
        CALIBRATION_GAIN = 1,
        CALIBRATION_SOURCE = 2,
        CALIBRATION_RCL = 3,
        CALIBRATION_SAVE = 4,
        CONFIGURE_ACCUMULATION = 5,
        CONFIGURE_CAPACITOR = 6,
        CONFIGURE_GATE_EXTERNAL_POLARITY = 7,
        CONFIGURE_GATE_INTERNAL_PERIOD = 8,
        CONFIGURE_GATE_INTERNAL_RANGE = 9,
        CONFIGURE_GATE_INTERNAL_RESET = 10,
        CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE = 11,
        CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS = 12,
        FETCH_EXTERNAL = 15,
        FETCH_DIGITAL = 16,
        SET_CONFIGURATION = 18,
        TRIGGER_CONNECTOR = 19,
        PID_SETUP = 20,
        PID_SETUP_READ = 21,
        PID = 22,
        PID_READ = 23,
        PROFILE = 24,
        PROFILE_READ = 25
    };

#pragma pack(push, 1)
    struct VRX_DataQ12 {
        uint32_t seconds; // whole part of the sample time
        uint32_t nanoseconds;
        uint32_t sampleCounter; // the extended counter
        uint32_t extendedCounter;
        uint8_t status;
        uint8_t headerBits; // bits 12-13 of the sample's header word
        uint8_t reserved18[2];
        float sampleTime; // s
        float charge[CHANNEL_COUNT]; // C
    };
    struct VRX_OutputQ12 {
        uint8_t capacitor; // c, 0 or 1
        uint8_t fixedTime; // every sample is timed at the period
        uint8_t reserved2;
        float integrationPeriod; // P, s
        uint8_t reserved7[4];
        uint8_t subsamples; // d, per integration
        uint8_t reserved12[5];
        uint32_t bufferedSamples; // sizes the ring
        uint8_t reserved21[10];
        uint16_t resetTime[2];  // T1 per capacitor, microseconds
        uint16_t settleTime[2]; // T2 per capacitor, microseconds
        uint16_t setupTime;     // T3, microseconds
        uint8_t reserved41[4];
    };
    struct VRX_CalibrationQ12 {
        float gain[2][CHANNEL_COUNT]; // per capacitor, channels 1 and 2
        uint8_t flags;
    };
    struct VRX_ConfigurationQ12 {
        uint8_t bytes[2];
    };
    struct VRX_ValueQ12 {
        uint8_t reserved0;
        uint16_t capacitance[2]; // pF
        uint8_t reserved5[7];
    };
    struct VRX_ExternalBiasQ12 {
        float volts;
    };
    struct VRX_PIDSetupQ12 {
        int8_t first;
        int8_t second;
        float floats[5];
        uint16_t word;
        float more[3];
    };
    struct VRX_PIDQ12 {
        uint8_t bytes[28];
        uint8_t byte;
    };
    struct VRX_ProfileQ12 {
        uint32_t word;
        uint8_t byte;
    };
    // The board's fast I/O message.
    struct FastIO {
        uint16_t header; // bit 14: no sample; bits 12-13; 12-bit counter
        int16_t raw[CHANNEL_COUNT];
        uint8_t status;
    };
#pragma pack(pop)
    using DataRecord = VRX_DataQ12;
    using OutputRecord = VRX_OutputQ12;
    using ValueRecord = VRX_ValueQ12;
    using CalibrationRecord = VRX_CalibrationQ12;
    using ConfigurationRecord = VRX_ConfigurationQ12;
    using ExternalBiasRecord = VRX_ExternalBiasQ12;

    Q12(const char* name, uint8_t address, VRXHardware* parent);
    ~Q12() override;

    // Asynchronous forms return whether the command was queued, synchronous
    // ones whether the board answered it (the code is in the result).
    bool SetExternalBiasMax(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetExternalBiasMax(int16_t volts, VRX_Return* result);
    bool SetExternalBias(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetExternalBias(int16_t volts, VRX_Return* result);
    // Replies: the bias as a float (type 100).
    bool ReadExternalBias(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ReadExternalBias(VRX_Return* result);
    // Replies: one byte (type 26), delivered only.
    bool GetDigital(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetDigital(VRX_Return* result);
    // The eleven values of a VRX_PIDSetupQ12, in its order.
    bool SetPIDSetup(int8_t b0, int8_t b1, float f0, float f1, float f2, float f3, float f4, uint16_t w,
                     float g0, float g1, float g2, VRXMessagePriority priority,
                     VRXCompletionFunction callback);
    bool SetPIDSetup(int8_t b0, int8_t b1, float f0, float f1, float f2, float f3, float f4, uint16_t w,
                     float g0, float g1, float g2, VRX_Return* result);
    // Replies: a VRX_PIDSetupQ12 (type 190), delivered only.
    bool GetPIDSetup(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetPIDSetup(VRX_Return* result);
    bool SetPID(bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetPID(bool on, VRX_Return* result);
    // Replies: a VRX_PIDQ12 (type 189), delivered only.
    bool GetPID(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetPID(VRX_Return* result);
    bool SetProfile(bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetProfile(bool on, VRX_Return* result);
    // Replies: a VRX_ProfileQ12 (type 191), delivered only.
    bool GetProfile(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetProfile(VRX_Return* result);

    bool GetLatestData(VRX_DataQ12* data) const { return CopyLatest(_data, data); }
    bool GetLatestOutput(VRX_OutputQ12* output) const { return CopyLatest(_output, output); }

    // The range factors follow the capacitors of every value record.
    void ProcessBoardValue(VRXLoopInMessage* message) override;
    void ProcessFastIO(VRXLoopInMessage* message) override;
    void ProcessInitiate(VRXLoopInMessage* message) override;

protected:
    // The live answer goes behind the counter; the header word then gives
    // the counter and the time.
    void FillLiveSample(uint8_t* record, uint32_t size, const uint8_t* answer, uint32_t length) override;
    // The latest record is posted as it stands.
    bool HoldsSample(const uint8_t*) const override { return true; }
    bool EntersRing(const uint8_t* latest, const uint8_t* sample) const override;
    bool UpdateSampleRing(uint32_t bufferedCount) override;

private:
    // The sample header rule: the header bits, the extended counter and the
    // sample time into the record; returns the sub-sample index.
    uint32_t ApplyHeader(VRX_DataQ12& record, uint16_t header, const VRX_OutputQ12& output);

    uint32_t _lastReported = 0;                 // board thread; INITIATE clears it
    float _lastFastCharge[CHANNEL_COUNT] = {};  // board thread; kept across INITIATE

    VRXKeptRecord<VRX_DataQ12> _data{this, SAMPLE_DATA, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputQ12> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_CalibrationQ12> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationQ12> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueQ12> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
    VRXKeptRecord<VRX_ExternalBiasQ12> _externalBias{this, EXTERNAL_BIAS_DATA, VRXBoardRecord::OTHER};
    VRXKeptRecord<uint8_t> _digital{this, DIGITAL_DATA, VRXBoardRecord::DELIVERED};
    VRXKeptRecord<VRX_PIDQ12> _pid{this, PID_DATA, VRXBoardRecord::DELIVERED};
    VRXKeptRecord<VRX_PIDSetupQ12> _pidSetup{this, PID_SETUP_DATA, VRXBoardRecord::DELIVERED};
    VRXKeptRecord<VRX_ProfileQ12> _profile{this, PROFILE_DATA, VRXBoardRecord::DELIVERED};
};

static_assert(sizeof(Q12::VRX_DataQ12) == 32 && sizeof(Q12::VRX_OutputQ12) == 45 &&
                  sizeof(Q12::VRX_CalibrationQ12) == 17 && sizeof(Q12::VRX_ConfigurationQ12) == 2 &&
                  sizeof(Q12::VRX_ValueQ12) == 12 && sizeof(Q12::VRX_ExternalBiasQ12) == 4 &&
                  sizeof(Q12::VRX_PIDSetupQ12) == 36 && sizeof(Q12::VRX_PIDQ12) == 29 &&
                  sizeof(Q12::VRX_ProfileQ12) == 5 && sizeof(Q12::FastIO) == 7,
              "Q12 record sizes");

} // namespace HwLink
