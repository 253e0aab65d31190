/*
 * Turns the J31's commands into small byte payloads and keeps local copies of the board's records
 * in step with commands that succeeded. A setter packs its arguments and hands them to
 * SendModelCommand; when the reply arrives, ProcessDeviceMessage looks the command up in kMirrors
 * and copies the bytes that were sent into the calibration or configuration record. Fast I/O takes
 * a separate path, through ProcessFastIO into the data record. The payloads, the table rows and
 * the packed structs of the class describe the same bytes, so they have to change together.
 */
#include "boards/J31/J31.h"

#include "boards/VRXBoardModels.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"

#include <cstring>

namespace HwLink {

// The byte offsets used below depend on these sizes. The data record is four 32-bit words, four
// single bytes and ten floats: 16 + 4 + 40 = 60. The checks catch a changed size, but not two
// fields swapped inside a record.
static_assert(sizeof(J31::VRX_DataJ31) == 60, "the data record of the J31");
static_assert(sizeof(J31::VRX_OutputJ31) == 96, "the output record of the J31");
static_assert(sizeof(J31::VRX_ValueJ31) == 92, "the value record of the J31");
// Two probe blocks of 48 + 28 + 12 + 8 = 96 bytes; 96 is also the stride of the calibration rows
// in kMirrors.
static_assert(sizeof(J31::VRX_CalibrationJ31) == 192, "the calibration record of the J31");
// The 4-byte period, two probe blocks of 44 bytes and 4 carried bytes: 4 + 88 + 4 = 96.
static_assert(sizeof(J31::VRX_ConfigurationJ31) == 96, "the configuration record of the J31");

namespace {

// 14 bytes ahead of the values and 40 bytes of values, so the copy in ProcessFastIO ends exactly
// at the end of the record.
constexpr uint32_t kFastIOLength = 54;
// Where the ten values of a fast I/O record go in the data record.
constexpr uint32_t kValuesOffset = 20;
// Ten 4-byte floats (2 dac, 2 fieldCommand, 6 analogInputs), which fill the data record from byte
// 20 to its end at 60.
constexpr uint32_t kValuesLength = 40;

// The last two entries give the base class this model's own command numbers for the period and the
// temperature.
const VRXIOBoard::Layout kLayout = {
    0,    // trigger points
    0,    // no short output record
    0,    // no short configuration record
    48,   // older firmware's sample
    true, // samples up to the trigger points
    false,
    J31::CONFIGURE_PERIOD,
    J31::FETCH_TEMPERATURE,
};

// How an acknowledged command changes the kept records: the bytes it sent
// (after the probe number, for a probe's command) go to offset at of the
// record, in the probe's block of stride bytes from base.
struct Mirror {
    uint8_t command;
    VRXBoardRecord::Role role;
    bool perProbe;
    // Counts the probe byte too: 49 for a calibration block of 48.
    uint32_t sentLength; // the payload must have this length, else it is corrupt (0: not checked)
    // Where probe 0's block starts: 0 in the calibration record, 4 in the configuration record,
    // whose period comes first.
    uint32_t base;
    uint32_t stride;
    uint32_t at;
    uint32_t length;
};

// One row per command, since the search stops at the first match. For example, CONFIGURE_MODE for
// probe 1 lands at 4 + 44 * 1 + 6 = 54, the mode byte of probes[1]. A command without a row
// changes no record bytes in this class.
const Mirror kMirrors[] = {
    {J31::CALIBRATE, VRXBoardRecord::CALIBRATION, true, 49, 0, 96, 0, 48},
    {J31::PROBE_CALIBRATE, VRXBoardRecord::CALIBRATION, true, 29, 0, 96, 48, 28},
    {J31::TEMP_CALIBRATE, VRXBoardRecord::CALIBRATION, true, 13, 0, 96, 76, 12},
    {J31::CONFIGURE_PERIOD, VRXBoardRecord::CONFIGURATION, false, 4, 0, 0, 0, 4},
    {J31::CONFIGURE_RANGE, VRXBoardRecord::CONFIGURATION, true, 0, 4, 44, 5, 1},
    {J31::CONFIGURE_MODE, VRXBoardRecord::CONFIGURATION, true, 0, 4, 44, 6, 1},
    {J31::CONFIGURATION_PID, VRXBoardRecord::CONFIGURATION, true, 37, 4, 44, 8, 36},
};

VRXBoard* CreateJ31(const char* name, uint8_t address, VRXHardware* parent)
{
    return new J31(name, address, parent);
}

void ReadJ31Attributes(VRXBoard* board, const XMLNode& element)
{
    // The cast holds because this function is registered in the same entry as CreateJ31, so the
    // board it receives was made there.
    ReadAveragingPeriod(static_cast<J31*>(board), element);
}

// The value itself is of no interest: initializing it is what registers the model, during static
// initialization.
const bool registered = VRXBoardModels::RegisterModel(J31_BOARD, {&CreateJ31, &ReadJ31Attributes});

// The probe number comes first and the block follows byte for byte, so Parameters must be a packed
// record struct. The four block types give 49, 29, 13 and 37 bytes, the sentLength values that
// kMirrors checks on acknowledgement.
template <class Parameters>
VRXModelPayload ProbePayload(uint8_t probe, const Parameters& parameters)
{
    return VRXModelPayload().Octet(probe).Raw(&parameters, sizeof parameters);
}

} // namespace

J31::J31(const char* name, uint8_t address, VRXHardware* parent)
    : VRXIOBoard(name, J31_BOARD, address, parent, kLayout)
{
    (void)registered;
    // Set in the body because the record is a member, and members do not exist yet while
    // VRXIOBoard is being constructed.
    _configuration.value().period = -1.0f;
}

J31::~J31()
{
    // Must run here: once this destructor has finished, the kept records are destroyed and calls
    // no longer reach this class's overrides, so the base destructor would be too late.
    Shutdown();
}

// --- commands ---------------------------------------------------------------

bool J31::SetJ31Calibration(uint8_t probe, const VRX_J31Parameters& parameters,
                            VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The two overloads of a setter send the same command and payload; they differ only in how the
    // outcome is reported. A change to the payload belongs in both.
    return SendModelCommand(CALIBRATE, "CALIBRATE", ProbePayload(probe, parameters), priority, callback);
}

bool J31::SetJ31Calibration(uint8_t probe, const VRX_J31Parameters& parameters, VRX_Return* result)
{
    return SendModelCommand(CALIBRATE, "CALIBRATE", ProbePayload(probe, parameters), result);
}

bool J31::SetProbeCalibration(uint8_t probe, const VRX_J31ProbeParameters& parameters,
                              VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(PROBE_CALIBRATE, "PROBECALIBRATE", ProbePayload(probe, parameters),
                            priority, callback);
}

bool J31::SetProbeCalibration(uint8_t probe, const VRX_J31ProbeParameters& parameters,
                              VRX_Return* result)
{
    return SendModelCommand(PROBE_CALIBRATE, "PROBECALIBRATE", ProbePayload(probe, parameters), result);
}

bool J31::SetTempCalibration(uint8_t probe, const VRX_J31TempParameters& parameters,
                             VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(TEMP_CALIBRATE, "TEMPCALIBRATE", ProbePayload(probe, parameters),
                            priority, callback);
}

bool J31::SetTempCalibration(uint8_t probe, const VRX_J31TempParameters& parameters,
                             VRX_Return* result)
{
    return SendModelCommand(TEMP_CALIBRATE, "TEMPCALIBRATE", ProbePayload(probe, parameters), result);
}

bool J31::SetConfiguration(uint8_t probe, uint32_t word, uint8_t byte, VRXMessagePriority priority,
                           VRXCompletionFunction callback)
{
    // The order on the wire is probe, word, byte, the same order as the first two fields of
    // VRX_J31ProbeConfiguration after the probe number.
    return SendModelCommand(CONFIGURATION, "CONFIGURATION",
                            VRXModelPayload().Octet(probe).U32(word).Octet(byte), priority, callback);
}

bool J31::SetConfiguration(uint8_t probe, uint32_t word, uint8_t byte, VRX_Return* result)
{
    return SendModelCommand(CONFIGURATION, "CONFIGURATION",
                            VRXModelPayload().Octet(probe).U32(word).Octet(byte), result);
}

bool J31::SetMode(uint8_t probe, DEVICE_MODE mode, VRXMessagePriority priority,
                  VRXCompletionFunction callback)
{
    // Two bytes, of which the acknowledgement copies the second into the probe's mode field.
    return SendModelCommand(CONFIGURE_MODE, "CONFIGUREMODE", VRXModelPayload().Octet(probe).Octet(mode),
                            priority, callback);
}

bool J31::SetMode(uint8_t probe, DEVICE_MODE mode, VRX_Return* result)
{
    return SendModelCommand(CONFIGURE_MODE, "CONFIGUREMODE", VRXModelPayload().Octet(probe).Octet(mode),
                            result);
}

bool J31::SetPIDConfiguration(uint8_t probe, const VRX_J31PIDParameters& parameters,
                              VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(CONFIGURATION_PID, "CONFIGURATIONPID", ProbePayload(probe, parameters),
                            priority, callback);
}

bool J31::SetPIDConfiguration(uint8_t probe, const VRX_J31PIDParameters& parameters,
                              VRX_Return* result)
{
    return SendModelCommand(CONFIGURATION_PID, "CONFIGURATIONPID", ProbePayload(probe, parameters),
                            result);
}

bool J31::SetDefaults(uint8_t probe, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(CALIBRATE_CLEAR, "CALIBRATECLEAR", VRXModelPayload().Byte(probe), priority,
                            callback);
}

bool J31::SetDefaults(uint8_t probe, VRX_Return* result)
{
    return SendModelCommand(CALIBRATE_CLEAR, "CALIBRATECLEAR", VRXModelPayload().Byte(probe), result);
}

bool J31::SaveSettings(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The payload is empty: the command applies to the board and cannot be limited to one probe.
    return SendModelCommand(SAVE_SETTINGS, "SAVESETTINGS", VRXModelPayload(), priority, callback);
}

bool J31::SaveSettings(VRX_Return* result)
{
    return SendModelCommand(SAVE_SETTINGS, "SAVESETTINGS", VRXModelPayload(), result);
}

bool J31::RecallSettings(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(RECALL_SETTINGS, "RECALLSETTINGS", VRXModelPayload(), priority, callback);
}

bool J31::RecallSettings(VRX_Return* result)
{
    return SendModelCommand(RECALL_SETTINGS, "RECALLSETTINGS", VRXModelPayload(), result);
}

bool J31::SetTempCorrection(bool on, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    return SendModelCommand(TEMP_CORRECTED, "TEMPCORRECTED", VRXModelPayload().Bool(on), priority,
                            callback);
}

bool J31::SetTempCorrection(bool on, VRX_Return* result)
{
    return SendModelCommand(TEMP_CORRECTED, "TEMPCORRECTED", VRXModelPayload().Bool(on), result);
}

bool J31::SetAnalog(uint8_t output, float volts, VRXMessagePriority priority,
                    VRXCompletionFunction callback)
{
    // The output number travels ahead of the voltage. On success the output record is marked
    // fresh, but its bytes are not changed from this payload.
    return SendModelCommand(OUTPUT_VOLTAGE, "OUTPUTVOLTAGE",
                            VRXModelPayload().Octet(output).Float(volts), priority, callback);
}

bool J31::SetAnalog(uint8_t output, float volts, VRX_Return* result)
{
    return SendModelCommand(OUTPUT_VOLTAGE, "OUTPUTVOLTAGE",
                            VRXModelPayload().Octet(output).Float(volts), result);
}

bool J31::SetFieldCommand(uint8_t probe, float field, VRXMessagePriority priority,
                          VRXCompletionFunction callback)
{
    return SendModelCommand(FIELD_COMMAND, "FIELDCOMMAND", VRXModelPayload().Octet(probe).Float(field),
                            priority, callback);
}

bool J31::SetFieldCommand(uint8_t probe, float field, VRX_Return* result)
{
    return SendModelCommand(FIELD_COMMAND, "FIELDCOMMAND", VRXModelPayload().Octet(probe).Float(field),
                            result);
}

// --- records and replies --------------------------------------------------------

void J31::GetLatestData(VRX_DataJ31* data) const
{
    // A null pointer is ignored silently, and the caller is not told that nothing was copied.
    if (data)
        _data.CopyTo(data);
}

void J31::GetLatestOutput(VRX_OutputJ31* output) const
{
    if (output)
        _output.CopyTo(output);
}

void J31::ProcessDeviceMessage(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    // Without the outgoing message there are no sent bytes to copy, and after an error they must
    // not be recorded as the board's settings. The base class still gets the message.
    if (!out || message->GetErrorCode() != VRX_SUCCESS) {
        VRXBoardModel::ProcessDeviceMessage(message);
        return;
    }
    const uint8_t command = out->GetCommand();
    const VRXLoopMessage::Message sent = out->GetData();
    if (command == OUTPUT_VOLTAGE || command == FIELD_COMMAND)
        _output.SetFresh(true);
    for (const Mirror& mirror : kMirrors) {
        if (mirror.command != command)
            continue;
        // A payload of the wrong length would put foreign bytes into the record. The return keeps
        // a message reported as corrupt from also being handled by the base class below.
        if (!sent.data || (mirror.sentLength && sent.length != mirror.sentLength)) {
            ProcessCorruptMessage(message);
            return;
        }
        // A probe's payload starts with the probe number, which selects the block and is not
        // stored itself.
        const uint32_t skip = mirror.perProbe ? 1 : 0;
        const uint8_t probe = mirror.perProbe ? sent.data[0] : 0;
        // For range and mode, whose sentLength is 0, this is the only length check: they need 1 +
        // 1 = 2 bytes. Probe 2 would address calibration byte 96 * 2 = 192, just past the record.
        // If either test fails the record stays as it was and the message still goes on to the
        // base class.
        if (sent.length >= skip + mirror.length && probe < PROBE_COUNT) {
            VRXBoardRecord* record = RecordOf(mirror.role);
            const uint32_t at = mirror.base + mirror.stride * probe + mirror.at;
            // The lambda refers to local variables and to the sent message's bytes, so it must
            // have run before this block ends.
            Acknowledge(record, [&](uint8_t* bytes) {
                std::memcpy(bytes + at, sent.data + skip, mirror.length);
            });
        }
        break;
    }
    // The temperature read-back completes itself; every other command here.
    VRXBoardModel::ProcessDeviceMessage(message);
}

// The record's ten values go into the data record as they are.
void J31::ProcessFastIO(VRXLoopInMessage* message)
{
    ProcessTimedFastIO(message, kFastIOLength,
                       [this](const uint8_t* record, uint16_t count, uint8_t* data) {
                           // The mode is taken over even when count is 0.
                           _data.value().mode = record[1];
                           // With a count of 0 the previous values stay in place. Otherwise bytes
                           // 14 to 53 go to 20 to 59; the float at record byte 30, for example,
                           // becomes analogInputs[0] at byte 36.
                           if (count != 0)
                               std::memcpy(data + kValuesOffset, record + 14, kValuesLength);
                       });
}

} // namespace HwLink
