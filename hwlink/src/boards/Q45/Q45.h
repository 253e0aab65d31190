// A four-channel integrating electrometer board for an ion chamber (type 1),
// a member of the Q-series family: an external and a signal bias output with
// their limits, read-backs of both biases, the chamber pressure, temperature
// and a monitor voltage, and internal, external or factory charge-gain
// calibration. It refuses three family commands (SetConfiguration, the
// five-value SetResetTime, SetTriggerConnector) and has its own
// three-value SetResetTime.
#pragma once

#include "boards/QSeries/QSeriesBoard.h"

#include <cstdint>

namespace HwLink {

// Models the Q45 as a set of packed wire records, command codes and one record holder per kind of
// reply. A command leaves through a setter or getter, and its reply lands in the holder that the
// constructor tied to the code, or goes to the holder whose data type matches. Holders in a kept
// role can be read later through the accessors, while DELIVERED ones serve the completion of their
// command. The struct layouts, the type codes and the command table in Q45.cpp depend on each
// other and have to change together.
class Q45 : public QSeriesBoard {
public:
    // These codes identify a record wherever it travels: the holders below carry them, and
    // Q45Application picks its handler by them. They have to stay distinct, since two of the
    // records have the same size.
    static constexpr VRX_DataTypes OUTPUT_TYPE = VRX_DataTypes(81);
    static constexpr VRX_DataTypes CALIBRATION_TYPE = VRX_DataTypes(82);
    static constexpr VRX_DataTypes CONFIGURATION_TYPE = VRX_DataTypes(83);
    static constexpr VRX_DataTypes VALUE_TYPE = VRX_DataTypes(84);
    static constexpr VRX_DataTypes DATA_TYPE = VRX_DataTypes(85);
    static constexpr VRX_DataTypes COUNT_TYPE = VRX_DataTypes(86);
    static constexpr VRX_DataTypes EXTERNAL_BIAS_TYPE = VRX_DataTypes(87);
    static constexpr VRX_DataTypes SIGNAL_BIAS_TYPE = VRX_DataTypes(88);
    static constexpr VRX_DataTypes TEMPERATURE_TYPE = VRX_DataTypes(89);
    static constexpr VRX_DataTypes PRESSURE_TYPE = VRX_DataTypes(90);
    static constexpr VRX_DataTypes MONITOR_VOLTAGE_TYPE = VRX_DataTypes(91);
    static constexpr unsigned CHANNEL_COUNT = 4;

    // The values are sent to the board as command codes, so they are fixed by it and not by their
    // order here. The sequence has a gap at 15.
    enum Command : uint8_t {
        CALIBRATION_CHARGE_GAIN = 1,
        CALIBRATION_CHARGE_SOURCE = 2,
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
        CONFIGURE_HIVOLTAGE_SIGNAL_MAX_VALUE = 13,
        CONFIGURE_HIVOLTAGE_SIGNAL_VOLTS = 14,
        FETCH_MONITOR = 16,
        FETCH_PRESSURE = 17,
        FETCH_TEMPERATURE = 18,
        FETCH_EXTERNAL = 19,
        FETCH_SIGNAL = 20,
        FETCH_DIGITAL = 21,
        CALIBRATION_CHARGE_GAIN_EXTERNAL = 22,
        CALIBRATION_CHARGE_GAIN_FACTORY = 23
    };

#pragma pack(push, 1)
    // Packing matters from the fourth field on: integrationPeriod sits at offset 3, where natural
    // alignment would move it to 4 and shift everything after it.
    struct VRX_OutputQ45 {
        uint8_t capacitor; // c, 0 or 1
        uint8_t accumulateMode;
        uint8_t calibrationChannel;
        float integrationPeriod; // s
        float range;
        uint8_t subsamples;
        uint8_t reserved12[4];
        // At offset 16; the constructor passes this offset to the base class, so the field may
        // move but not change its name unnoticed.
        uint32_t bufferedSamples; // the trigger points; drives the sample ring
        uint8_t gatePolarity;
        uint8_t acquisitionMode;
        uint8_t reserved22[2];
        int16_t externalBias; // V
        int16_t signalBias;   // V
        // The record reports one time per capacitor, while the three-value SetResetTime sends a
        // single reset and a single settle time.
        uint16_t resetTime[2];  // per capacitor, microseconds
        uint16_t settleTime[2]; // per capacitor
        uint16_t setupTime;
    };
    struct VRX_CalibrationQ45 {
        uint8_t reserved0[34];
        // The first index is the capacitor and the second the channel, so gain[1][2] is channel C
        // on capacitor 1. The size is 34 + 2 * 4 * 4 = 66 bytes.
        float gain[2][CHANNEL_COUNT]; // per capacitor, channels A to D
    };
    // Holds the limits as configured, external first. VRX_ValueQ45 holds the hardware's limits in
    // the opposite order, so the two structs can't be copied onto each other.
    struct VRX_ConfigurationQ45 {
        int16_t externalBiasLimit; // V
        int16_t signalBiasLimit;   // V
    };
    struct VRX_ValueQ45 {
        uint8_t reserved0[2];
        uint16_t capacitance[2];  // pF
        int16_t signalBiasLimit;   // V, of the hardware
        int16_t externalBiasLimit; // V, of the hardware
    };
    // The first three fields form a 12-byte head that a live answer leaves out; such an answer
    // starts at triggerCount and brings the remaining 26 bytes. New fields therefore must not be
    // put in without adjusting the layout in Q45.cpp.
    struct VRX_DataQ45 {
        uint32_t seconds;
        uint32_t nanoseconds;
        uint32_t sampleCounter;
        uint32_t triggerCount;
        uint8_t status;
        // For example, 0x05 has bits 0 and 2 set and marks channels A and C, that is charge[0] and
        // charge[2].
        uint8_t overrange; // bit n: channel n
        float reading;
        float charge[CHANNEL_COUNT]; // channels A to D
    };
    struct VRX_ExternalBiasQ45 {
        float volts;
    };
    struct VRX_SignalBiasQ45 {
        float volts;
    };
    struct VRX_TemperatureQ45 {
        float celsius;
    };
    struct VRX_PressureQ45 {
        float pascals;
    };
    struct VRX_MonitorVoltageQ45 {
        float volts;
    };
    // Set 0 belongs to capacitor 0, set 1 to capacitor 1.
    struct CalibrationSets {
        // Both sets lie back to back, 2 * 66 = 132 bytes. This pair is what the board keeps under
        // CALIBRATION_TYPE, whereas a page's ProcessCalibration takes a single VRX_CalibrationQ45.
        VRX_CalibrationQ45 set[2];
    };
#pragma pack(pop)

    Q45(const char* name, uint8_t address, VRXHardware* parent);
    ~Q45() override;

    using QSeriesBoard::SetCalibrationCurrent;
    using QSeriesBoard::SetResetTime;

    // Asynchronous forms return whether the command was queued, synchronous
    // ones whether the board answered it (the code is in the result).
    bool SetCalibrationCurrent(bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCalibrationCurrent(bool on, VRX_Return* result);
    // The using-declaration above keeps the family's five-value form visible beside this one, and
    // the number of arguments decides between them. Only this form has a command on the board, as
    // the other's row in the table is empty.
    bool SetResetTime(uint16_t reset, uint16_t settle, uint16_t setup, VRXMessagePriority priority,
                      VRXCompletionFunction callback);
    bool SetResetTime(uint16_t reset, uint16_t settle, uint16_t setup, VRX_Return* result);
    // Sets the configured limit in whole volts; the sign is kept, as the payload carries a signed
    // 16-bit value.
    bool SetExternalBiasMax(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetExternalBiasMax(int16_t volts, VRX_Return* result);
    bool SetExternalBias(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetExternalBias(int16_t volts, VRX_Return* result);
    bool SetSignalBiasMax(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetSignalBiasMax(int16_t volts, VRX_Return* result);
    bool SetSignalBias(int16_t volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetSignalBias(int16_t volts, VRX_Return* result);
    bool GetMonitorVoltage(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetMonitorVoltage(VRX_Return* result);
    bool GetPressure(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetPressure(VRX_Return* result);
    bool GetTemperature(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetTemperature(VRX_Return* result);
    // The reply fills _externalBias, so the reading can also be looked up afterwards through
    // externalBiasRecord().
    bool ReadExternalBias(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ReadExternalBias(VRX_Return* result);
    // Unlike the external bias, this reading has no record accessor: take it from the result or in
    // the callback.
    bool GetSignalBias(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetSignalBias(VRX_Return* result);
    bool GetDigital(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetDigital(VRX_Return* result);
    // The payload is the channel byte followed by the charge as a float. The channel is sent as
    // given, without a range check in this class.
    bool CalibrateExternal(uint8_t channel, float charge, VRXMessagePriority priority,
                           VRXCompletionFunction callback);
    bool CalibrateExternal(uint8_t channel, float charge, VRX_Return* result);
    bool CalibrateFactory(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool CalibrateFactory(VRX_Return* result);

    // 0 switches the periodic read-back of both biases, temperature and
    // pressure off; anything else on with that period.
    void SetHVUpdatePeriod(unsigned milliseconds) { SetReadBackPeriod(milliseconds); }
    // Copies into the caller's struct, so the caller's values stay put when a newer record
    // arrives.
    bool GetLatestData(VRX_DataQ45* data) const { return CopyLatest(_data, data); }
    bool GetLatestOutput(VRX_OutputQ45* output) const { return CopyLatest(_output, output); }

    // The accessors return references to members, not copies: they are valid only as long as the
    // board exists, and their content changes with later replies.
    const VRXKeptRecord<VRX_DataQ45>& dataRecord() const { return _data; }
    const VRXKeptRecord<VRX_OutputQ45>& outputRecord() const { return _output; }
    const VRXKeptRecord<CalibrationSets>& calibrationRecord() const { return _calibration; }
    const VRXKeptRecord<VRX_ConfigurationQ45>& configurationRecord() const { return _configuration; }
    const VRXKeptRecord<VRX_ValueQ45>& valueRecord() const { return _value; }
    const VRXKeptRecord<VRX_ExternalBiasQ45>& externalBiasRecord() const { return _externalBias; }

protected:
    // The latest record is posted as it stands.
    bool HoldsSample(const uint8_t*) const override { return true; }
    // Supplies the fetches for the read-back whose period SetHVUpdatePeriod sets.
    void SendReadBack() override;

private:
    // Each holder is given the board, its type code and its role. These initialisers run after the
    // QSeriesBoard constructor and before the body of the Q45 constructor, so the base constructor
    // must not touch the holders.
    VRXKeptRecord<VRX_OutputQ45> _output{this, OUTPUT_TYPE, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<CalibrationSets> _calibration{this, CALIBRATION_TYPE, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationQ45> _configuration{this, CONFIGURATION_TYPE,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueQ45> _value{this, VALUE_TYPE, VRXBoardRecord::VALUE};
    VRXKeptRecord<VRX_DataQ45> _data{this, DATA_TYPE, VRXBoardRecord::DATA};
    // Uses the role OTHER and not DELIVERED, which sets it apart from the readings below. Its type
    // is also the one named in the board's layout.
    VRXKeptRecord<VRX_ExternalBiasQ45> _externalBias{this, EXTERNAL_BIAS_TYPE, VRXBoardRecord::OTHER};
    // Readings handed to the caller only.
    VRXKeptRecord<VRX_SignalBiasQ45> _signalBias{this, SIGNAL_BIAS_TYPE, VRXBoardRecord::DELIVERED};
    VRXKeptRecord<VRX_TemperatureQ45> _temperature{this, TEMPERATURE_TYPE, VRXBoardRecord::DELIVERED};
    VRXKeptRecord<VRX_PressureQ45> _pressure{this, PRESSURE_TYPE, VRXBoardRecord::DELIVERED};
    VRXKeptRecord<VRX_MonitorVoltageQ45> _monitorVoltage{this, MONITOR_VOLTAGE_TYPE,
                                                         VRXBoardRecord::DELIVERED};
};

static_assert(sizeof(Q45::VRX_OutputQ45) == 38 && sizeof(Q45::VRX_CalibrationQ45) == 66 &&
                  sizeof(Q45::VRX_ConfigurationQ45) == 4 && sizeof(Q45::VRX_ValueQ45) == 10 &&
                  sizeof(Q45::VRX_DataQ45) == 38 && sizeof(Q45::VRX_ExternalBiasQ45) == 4 &&
                  sizeof(Q45::VRX_SignalBiasQ45) == 4 && sizeof(Q45::VRX_TemperatureQ45) == 4 &&
                  sizeof(Q45::VRX_PressureQ45) == 4,
              "Q45 record sizes");

} // namespace HwLink
