/*
 * Connects the Q46 to the shared Q-series code through a command table, a layout and a registered
 * factory, and defines the commands the board has beyond the family's. Commands are packed into a
 * payload and sent either queued with a callback or waiting for a result. On the way back, the
 * overrides print a trace line or a length mismatch to standard output and then hand over to
 * QSeriesBoard, which does the actual work. They change neither the data nor the base class's
 * return value.
 */
#include "boards/Q46/Q46.h"

#include "boards/QSeries/QSeriesCommands.h"
#include "boards/VRXBoardModels.h"
#include "hardware/VRXLoopInMessage.h"

#include <cstdio>

namespace HwLink {

namespace {

// Rows count by position, so the empty ones have to stay. The period and range rows are empty
// although the board has both commands: it takes them without the sub-sample byte, through its own
// SetIntegrationPeriod and SetRange.
const QSeriesBoard::FamilyCommands kCommands = {
    {Q46::CALIBRATION_CHARGE_SOURCE, "CALIBRATIONCHARGESOURCE"},
    {Q46::CALIBRATION_CHARGE_GAIN, "CALIBRATIONCHARGEGAIN"},
    {Q46::CALIBRATION_RCL, "CALIBRATIONRCL"},
    {Q46::CALIBRATION_SAVE, "CALIBRATIONSAVE"},
    {Q46::CONFIGURE_CAPACITOR, "CONFIGURECAPACITOR"},
    {0, nullptr}, // SetDeviceMode
    {Q46::CONFIGURE_GATE_EXTERNAL_POLARITY, "CONFIGUREGATEEXTERNALPOLARITY"},
    {0, nullptr}, // SetIntegrationPeriod with a sub-sample byte
    {0, nullptr}, // SetRange with a sub-sample byte
    {0, nullptr}, // SetConfiguration
    {Q46::CONFIGURE_GATE_INTERNAL_RESET, "CONFIGUREGATEINTERNALRESET"},
    {0, nullptr}, // SetTriggerConnector
};

// The 30 is the 42 bytes of VRX_DataQ46 less seconds, nanoseconds and sampleCounter. No bias type
// is given, since the external bias reply travels under the configuration's type.
const QSeriesBoard::Layout kLayout = {
    &kCommands,
    Q46::COUNT_TYPE,
    30, // a sample without its 12-byte head
    0,
    0,
    1,
    1,
    VRX_NO_DATA_TYPE,
};

VRXBoard* CreateQ46(const char* name, uint8_t address, VRXHardware* parent)
{
    return new Q46(name, address, parent);
}

const bool registered = VRXBoardModels::RegisterModel(Q46_BOARD, {&CreateQ46, nullptr});

// Builds an enable byte, four floats of the first set and four of the second. A null set is sent
// as zeros, so the length stays 1 + 8 * 4 = 33 bytes. With enabled true, first all 1.0 and second
// null, the payload is 1, four times 1.0, four times 0.0.
VRXModelPayload CompensationFactors(bool enabled, const float* first, const float* second)
{
    VRXModelPayload payload = SingleBytes({uint8_t(enabled ? 1 : 0)});
    // A pointer that isn't null must lead to CHANNEL_COUNT floats: the array sizes in the public
    // declarations are not enforced by the language.
    for (unsigned i = 0; i < Q46::CHANNEL_COUNT; ++i)
        payload.Float(first ? first[i] : 0.0f);
    // The second set follows the whole first set; the two are not interleaved by channel.
    for (unsigned i = 0; i < Q46::CHANNEL_COUNT; ++i)
        payload.Float(second ? second[i] : 0.0f);
    return payload;
}

} // namespace

Q46::Q46(const char* name, uint8_t address, VRXHardware* parent)
    : QSeriesBoard(name, Q46_BOARD, address, parent, kLayout)
{
    // Ties the reply to the DELIVERED holder and not to _configuration, which has the same struct
    // and type, so a bias query leaves the kept configuration alone.
    ReplyFillsRecord(FETCH_EXTERNAL, &_externalBias);
}

Q46::~Q46()
{
    // Has to happen while the record members and the overrides of this class still exist, which is
    // no longer so in the base destructor.
    Shutdown();
}

// --- commands -------------------------------------------------------------------

QSERIES_COMMAND_PAIR(Q46, SetCalibrationCurrent, QSERIES_ARGS(bool on), CALIBRATION_CHARGE_SOURCE,
                     "CALIBRATIONCHARGESOURCE", VRXModelPayload().Bool(on))
QSERIES_COMMAND_PAIR(Q46, SetAveraging, QSERIES_ARGS(uint8_t integration, uint8_t read),
                     CONFIGURE_AVERAGING, "CONFIGUREAVERAGING", SingleBytes({integration, read}))
QSERIES_COMMAND_PAIR(Q46, SetIntegrationPeriod, QSERIES_ARGS(float seconds),
                     CONFIGURE_GATE_INTERNAL_PERIOD, "CONFIGUREGATEINTERNALPERIOD",
                     VRXModelPayload().Float(seconds))
QSERIES_COMMAND_PAIR(Q46, SetRange, QSERIES_ARGS(float amperes), CONFIGURE_GATE_INTERNAL_RANGE,
                     "CONFIGUREGATEINTERNALRANGE", VRXModelPayload().Float(amperes))
QSERIES_COMMAND_PAIR(Q46, SetExternalBias, QSERIES_ARGS(int16_t volts),
                     CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS, "CONFIGUREHIVOLTAGEEXTERNALVOLTS",
                     VRXModelPayload().I16(volts))
QSERIES_COMMAND_PAIR(Q46, GetExternalBias, QSERIES_NO_ARGS, FETCH_EXTERNAL, "FETCHEXTERNAL",
                     VRXModelPayload())
QSERIES_COMMAND_PAIR(Q46, SetPosition, QSERIES_ARGS(int16_t threshold, uint8_t polarity),
                     CONFIGURE_POSITION, "CONFIGUREPOSITION",
                     VRXModelPayload().I16(threshold).Raw(&polarity, 1))
QSERIES_COMMAND_PAIR(Q46, SetResolution, QSERIES_ARGS(uint8_t bits), CONFIGURE_RESOLUTION,
                     "CONFIGURERESOLUTION", VRXModelPayload().Byte(bits))
QSERIES_COMMAND_PAIR(Q46, SetFrequencyMode, QSERIES_ARGS(uint8_t mode), CONFIGURE_FREQUENCY,
                     "CONFIGUREFREQUENCY", VRXModelPayload().Byte(mode))
QSERIES_COMMAND_PAIR(Q46, SetCalibrationCompensationFactors,
                     QSERIES_ARGS(bool enabled, const float first[CHANNEL_COUNT],
                                  const float second[CHANNEL_COUNT]),
                     CALIBRATION_COMPENSATION_FACTORS, "CALIBRATIONCOMPENSATIONFACTORS",
                     CompensationFactors(enabled, first, second))

bool Q46::SetExternalBiasMax(int16_t volts, VRX_Return* result)
{
    // Written out by hand because the command pair macro defines both forms, and the class
    // declares only the waiting one.
    return SendAndWait(CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE, "CONFIGUREHIVOLTAGEEXTERNALMAXVALUE",
                       VRXModelPayload().I16(volts), result);
}

// The board's two labels of the monitor command, one per form.
bool Q46::SetMonitor(uint8_t mode, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // Same code and payload as the waiting form. The pair macro takes one label for both forms,
    // which is why these two are written out.
    return SendModelCommand(CONFIGURE_MONITOR, "CONFIGUREMONITOR", VRXModelPayload().Byte(mode),
                            priority, callback);
}

bool Q46::SetMonitor(uint8_t mode, VRX_Return* result)
{
    return SendAndWait(CONFIGURE_MONITOR, "CONFIGURMONITOR", VRXModelPayload().Byte(mode), result);
}

// --- replies ----------------------------------------------------------------------

void Q46::FillLiveSample(uint8_t* record, uint32_t size, const uint8_t* answer, uint32_t length)
{
    // Printed for each live sample, which arrives without its 12-byte head; the base class then
    // fills the record.
    std::printf("No header\n");
    QSeriesBoard::FillLiveSample(record, size, answer, length);
}

// Only reports and never rejects: the callers pass the message on to the base class whatever its
// length. A value reply of 27 bytes where 28 are expected prints both numbers, and a matching one
// prints nothing.
void Q46::CheckRecordReply(VRXLoopInMessage* message, const char* what, uint32_t expected) const
{
    const uint32_t length = message->GetData().length;
    if (length != expected)
        std::printf("%s size %u does not match expected size %u\n", what, unsigned(length),
                    unsigned(expected));
}

void Q46::ProcessDeviceMessage(VRXLoopInMessage* message)
{
    std::printf("ProcessDeviceMessage\n");
    QSeriesBoard::ProcessDeviceMessage(message);
}

void Q46::ProcessBoardValue(VRXLoopInMessage* message)
{
    // Runs before the base class handles the message, so the mismatch line comes ahead of anything
    // printed there.
    CheckRecordReply(message, "ProcessBoardValue", _value.size());
    QSeriesBoard::ProcessBoardValue(message);
}

void Q46::ProcessBoardCalibration(VRXLoopInMessage* message)
{
    CheckRecordReply(message, "ProcessBoardCalibration", _calibration.size());
    QSeriesBoard::ProcessBoardCalibration(message);
}

void Q46::ProcessBoardConfiguration(VRXLoopInMessage* message)
{
    CheckRecordReply(message, "ProcessBoardconfiguration", _configuration.size());
    QSeriesBoard::ProcessBoardConfiguration(message);
}

bool Q46::ProcessData(VRX_Return* result, int count)
{
    // Trace only; the result and count go to the base class untouched, as do the arguments of the
    // type queries below.
    std::printf("Q46::ProcessData\n");
    return QSeriesBoard::ProcessData(result, count);
}

VRX_Error Q46::dataByType(DeviceData* data, unsigned* size)
{
    std::printf("dataByType\n");
    return QSeriesBoard::dataByType(data, size);
}

VRX_Error Q46::returnDataByType(DeviceData* data)
{
    std::printf("returnDataByType\n");
    return QSeriesBoard::returnDataByType(data);
}

bool Q46::dataTypeChanged(VRX_DataTypes type)
{
    std::printf("dataTypeChanged\n");
    return QSeriesBoard::dataTypeChanged(type);
}

} // namespace HwLink
