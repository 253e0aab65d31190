// The J31 field-probe board (type 16): two probes (0 and 1) with range,
// mode, field, probe and temperature calibrations, regulator parameters, a
// field command and an analog output each; six analog inputs. Settings can
// be saved in and recalled from the board.
#pragma once

#include "boards/IOBoard/VRXIOBoard.h"

namespace HwLink {

// A board model made of command setters and five kept records. Setters only send; the calibration
// and configuration copies follow once a command is acknowledged without error, so a getter or
// page may show the old setting until then. The structs mirror the board's byte layout and are
// addressed by offset in the implementation, so fields cannot be moved or resized on their own.
class J31 : public VRXIOBoard {
public:
    static constexpr unsigned ADC_COUNT = 6;
    static constexpr unsigned ADC_RANGE_COUNT = 2;
    static constexpr unsigned DAC_COUNT = 2;
    // One bit for each analog output: (1 << 2) - 1 = 3.
    static constexpr uint8_t DAC_MASK = 3;
    static constexpr unsigned PROBE_COUNT = 2;
    static constexpr unsigned PROBE_RANGE_COUNT = 2;
    static constexpr unsigned MODE_NUM_BITS = 3;
    // The lowest MODE_NUM_BITS bits: (1 << 3) - 1 = 7.
    static constexpr uint8_t MODE_MASK = 7;
    // The full range of the HFP30 probe, for the pages.
    static constexpr double HFP30_FULL_RANGE = 30000.0;

    // The five record types 170 to 174 are what the kept records at the end of the class are
    // created with. Each must stay distinct and paired with its own struct.
    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(170);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(171);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(172);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(173);
    static constexpr VRX_DataTypes SAMPLE_DATA = VRX_DataTypes(174);

    // These numbers are sent to the board and matched again when the reply arrives, so they cannot
    // be renumbered here alone.
    enum Command : uint8_t {
        CALIBRATE = 1,
        PROBE_CALIBRATE = 2,
        TEMP_CALIBRATE = 3,
        CONFIGURATION = 4,
        CONFIGURE_PERIOD = 5,
        // No setter declared in this class sends it, yet its acknowledgement is handled here and
        // stores the byte after the probe number as the probe's range.
        CONFIGURE_RANGE = 6,
        CONFIGURE_MODE = 7,
        CONFIGURATION_PID = 8,
        CALIBRATE_CLEAR = 9,
        FETCH_TEMPERATURE = 10,
        SAVE_SETTINGS = 11,
        RECALL_SETTINGS = 12,
        TEMP_CORRECTED = 13,
        OUTPUT_VOLTAGE = 14,
        FIELD_COMMAND = 15
    };

    // One byte wide, since it is a field of the packed probe configuration; a wider type would
    // shift the PID block behind it.
    typedef uint8_t DEVICE_MODE;

#pragma pack(push, 1)
    // Blocks whose fields belong to the firmware and the page.
    struct VRX_J31Parameters {
        // The length is fixed by the command: with the probe number in front the payload must be
        // 49 bytes, or its acknowledgement is treated as corrupt.
        uint8_t bytes[48];
    };
    struct VRX_J31ProbeParameters {
        uint8_t bytes[28];
    };
    struct VRX_J31TempParameters {
        uint8_t bytes[12];
    };
    struct VRX_J31PIDParameters {
        uint8_t bytes[36];
    };
    // The ten floats start at byte 20 and are filled in one copy from a fast I/O record, so dac,
    // fieldCommand and analogInputs must stay adjacent and in this order.
    struct VRX_DataJ31 {
        uint32_t seconds;
        uint32_t nanoseconds;
        uint32_t sampleNumber;
        uint32_t triggerCount;
        uint8_t status;
        uint8_t unused;
        // Byte 18; fast I/O writes it separately from the floats.
        uint8_t mode;
        uint8_t overrange;
        float dac[2];          // analog outputs A, B
        float fieldCommand[2]; // A, B
        float analogInputs[6]; // probe A temperature and field, probe B, external A and B
    };
    struct VRX_OutputJ31 {
        uint32_t triggerPoints;
        uint8_t carried[92];
    };
    struct VRX_ValueJ31 {
        uint8_t carried[92];
    };
    // The three blocks start at bytes 0, 48 and 76, and each has its own command, so one can be
    // updated while the other two keep their contents.
    struct VRX_J31ProbeCalibration {
        VRX_J31Parameters field;
        VRX_J31ProbeParameters probe;
        VRX_J31TempParameters temperature;
        // Fills the block from 88 to 96 bytes, so that probe 1 starts at byte 96.
        uint8_t unused[8];
    };
    struct VRX_CalibrationJ31 {
        VRX_J31ProbeCalibration probes[2];
    };
    // 44 bytes, with range at 5, mode at 6 and pid at 8. In the whole record these follow the
    // 4-byte period, so the pid of probe 1 starts at 4 + 44 + 8 = 56.
    struct VRX_J31ProbeConfiguration {
        uint32_t word;
        uint8_t byte;
        uint8_t range;
        DEVICE_MODE mode;
        // Keeps pid at byte 8 of the block.
        uint8_t unused;
        VRX_J31PIDParameters pid;
    };
    struct VRX_ConfigurationJ31 {
        float period; // seconds; -1 until the first configuration record
        VRX_J31ProbeConfiguration probes[2];
        uint8_t carried[4];
    };
#pragma pack(pop)
    using DataRecord = VRX_DataJ31;
    using OutputRecord = VRX_OutputJ31;
    using ValueRecord = VRX_ValueJ31;
    using CalibrationRecord = VRX_CalibrationJ31;
    using ConfigurationRecord = VRX_ConfigurationJ31;

    J31(const char* name, uint8_t address, VRXHardware* parent);
    ~J31() override;

    // The probe number, 0 or 1, selects the block that the acknowledgement updates. This holds for
    // the other setters that send a parameter block too.
    bool SetJ31Calibration(uint8_t probe, const VRX_J31Parameters& parameters,
                           VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetJ31Calibration(uint8_t probe, const VRX_J31Parameters& parameters, VRX_Return* result);
    bool SetProbeCalibration(uint8_t probe, const VRX_J31ProbeParameters& parameters,
                             VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetProbeCalibration(uint8_t probe, const VRX_J31ProbeParameters& parameters,
                             VRX_Return* result);
    bool SetTempCalibration(uint8_t probe, const VRX_J31TempParameters& parameters,
                            VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetTempCalibration(uint8_t probe, const VRX_J31TempParameters& parameters,
                            VRX_Return* result);
    // Word and byte are sent together in one command, so a caller changing one has to supply the
    // other as well.
    bool SetConfiguration(uint8_t probe, uint32_t word, uint8_t byte, VRXMessagePriority priority,
                          VRXCompletionFunction callback);
    bool SetConfiguration(uint8_t probe, uint32_t word, uint8_t byte, VRX_Return* result);
    bool SetMode(uint8_t probe, DEVICE_MODE mode, VRXMessagePriority priority,
                 VRXCompletionFunction callback);
    bool SetMode(uint8_t probe, DEVICE_MODE mode, VRX_Return* result);
    bool SetPIDConfiguration(uint8_t probe, const VRX_J31PIDParameters& parameters,
                             VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetPIDConfiguration(uint8_t probe, const VRX_J31PIDParameters& parameters,
                             VRX_Return* result);
    bool SetDefaults(uint8_t probe, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetDefaults(uint8_t probe, VRX_Return* result);
    bool SaveSettings(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SaveSettings(VRX_Return* result);
    bool RecallSettings(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool RecallSettings(VRX_Return* result);
    bool SetTempCorrection(bool on, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetTempCorrection(bool on, VRX_Return* result);
    // Sent directly as a command; this class has no software ramp in between.
    bool SetAnalog(uint8_t output, float volts, VRXMessagePriority priority,
                   VRXCompletionFunction callback);
    bool SetAnalog(uint8_t output, float volts, VRX_Return* result);
    bool SetFieldCommand(uint8_t probe, float field, VRXMessagePriority priority,
                         VRXCompletionFunction callback);
    bool SetFieldCommand(uint8_t probe, float field, VRX_Return* result);
    using VRXIOBoard::GetTemperature;
    using VRXIOBoard::SetPeriod;
    // Probe 0 or 1.
    using VRXIOBoard::SetRange;

    // Copies the whole record into the caller's struct; a null pointer is ignored.
    void GetLatestData(VRX_DataJ31* data) const;
    void GetLatestOutput(VRX_OutputJ31* output) const;

    // Updates the kept records first and then passes the message to the base class, which
    // completes it; a corrupt payload ends here instead.
    void ProcessDeviceMessage(VRXLoopInMessage* message) override;
    // Takes the mode and the ten values of a 54-byte record; the values are skipped when the count
    // is 0.
    void ProcessFastIO(VRXLoopInMessage* message) override;

private:
    // The kept records are given this board as they are initialized, which works because the
    // VRXIOBoard part is already constructed by then.
    VRXKeptRecord<VRX_DataJ31> _data{this, SAMPLE_DATA, VRXBoardRecord::DATA};
    VRXKeptRecord<VRX_OutputJ31> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_ValueJ31> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
    // The role is what ties a record to the rows of the acknowledgement table, which name a role
    // and not a member.
    VRXKeptRecord<VRX_CalibrationJ31> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    // Starts with a period of -1, set by the constructor; an acknowledged CONFIGURE_PERIOD also
    // replaces it.
    VRXKeptRecord<VRX_ConfigurationJ31> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
};

} // namespace HwLink
