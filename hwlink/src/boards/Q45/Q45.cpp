/*
 * Connects the Q45 to the shared Q-series code: a command table and a layout describe the board to
 * QSeriesBoard, and a factory entered in VRXBoardModels creates it by model number. The
 * constructor ties fetch commands to the records their replies fill, so a getter only has to send
 * its command with an empty payload. Setters pack their arguments in the order the payload needs
 * and otherwise differ in code and label. SendReadBack sends a group of fetches without a callback
 * and relies on the same ties for the answers.
 */
#include "boards/Q45/Q45.h"

#include "boards/QSeries/QSeriesCommands.h"
#include "boards/VRXBoardModels.h"

#include <cstddef>

namespace HwLink {

namespace {

// Rows count by position, so none may be dropped or moved: a family command that this board
// refuses keeps its place as {0, nullptr}. Code 0 is free for that because the Command values
// start at 1.
const QSeriesBoard::FamilyCommands kCommands = {
    {Q45::CALIBRATION_CHARGE_SOURCE, "CALIBRATIONCHARGESOURCE"},
    {Q45::CALIBRATION_CHARGE_GAIN, "CALIBRATIONCHARGEGAIN"},
    {Q45::CALIBRATION_RCL, "CALIBRATIONRCL"},
    {Q45::CALIBRATION_SAVE, "CALIBRATIONSAVE"},
    {Q45::CONFIGURE_CAPACITOR, "CONFIGURECAPACITOR"},
    {Q45::CONFIGURE_ACCUMULATION, "CONFIGUREACCUMULATION"},
    {Q45::CONFIGURE_GATE_EXTERNAL_POLARITY, "CONFIGUREGATEEXTERNALPOLARITY"},
    {Q45::CONFIGURE_GATE_INTERNAL_PERIOD, "CONFIGUREGATEINTERNALPERIOD"},
    {Q45::CONFIGURE_GATE_INTERNAL_RANGE, "CONFIGUREGATEINTERNALRANGE"},
    {0, nullptr}, // SetConfiguration
    {0, nullptr}, // the five-value SetResetTime
    {0, nullptr}, // SetTriggerConnector
};

// The live answer lacks the 12-byte head of VRX_DataQ45 (seconds, nanoseconds, sampleCounter),
// hence 38 - 12 = 26. A change to that struct has to be carried over to this number by hand.
const QSeriesBoard::Layout kLayout = {
    &kCommands,
    Q45::COUNT_TYPE,
    26, // live answer: the record from the trigger count on
    36, // shortened record: without its last two bytes
    36,
    2,
    2,
    Q45::EXTERNAL_BIAS_TYPE,
};

VRXBoard* CreateQ45(const char* name, uint8_t address, VRXHardware* parent)
{
    return new Q45(name, address, parent);
}

// The registration is a side effect of initialising this constant, so it needs no call from
// elsewhere in the program.
const bool registered = VRXBoardModels::RegisterModel(Q45_BOARD, {&CreateQ45, nullptr});

} // namespace

Q45::Q45(const char* name, uint8_t address, VRXHardware* parent)
    : QSeriesBoard(name, Q45_BOARD, address, parent, kLayout)
{
    // The offset is 16 in the packed record. Taking it with offsetof keeps it right when fields
    // before bufferedSamples change.
    SetBufferedCountOffset(offsetof(VRX_OutputQ45, bufferedSamples));
    // The records are members with default initialisers, so they already exist when this body
    // hands out their addresses. A fetch command added later needs its own line here if its reply
    // is to fill a record.
    ReplyFillsRecord(FETCH_EXTERNAL, &_externalBias);
    ReplyFillsRecord(FETCH_SIGNAL, &_signalBias);
    ReplyFillsRecord(FETCH_TEMPERATURE, &_temperature);
    ReplyFillsRecord(FETCH_PRESSURE, &_pressure);
    ReplyFillsRecord(FETCH_MONITOR, &_monitorVoltage);
}

Q45::~Q45()
{
    // Called here and not left to the base class: after this body the records are destroyed, and
    // virtual calls no longer reach the Q45 overrides.
    Shutdown();
}

// --- commands -------------------------------------------------------------------

namespace {

VRXModelPayload ThreeValues(uint16_t reset, uint16_t settle, uint16_t setup)
{
    // The order is part of the command: 100, 20, 5 goes out as reset 100, settle 20, setup 5.
    return VRXModelPayload().U16(reset).U16(settle).U16(setup);
}

VRXModelPayload ChannelAndCharge(uint8_t channel, float charge)
{
    return SingleBytes({channel}).Float(charge);
}

} // namespace

QSERIES_COMMAND_PAIR(Q45, SetCalibrationCurrent, QSERIES_ARGS(bool on), CALIBRATION_CHARGE_SOURCE,
                     "CALIBRATIONCHARGESOURCE", VRXModelPayload().Bool(on))
QSERIES_COMMAND_PAIR(Q45, SetResetTime, QSERIES_ARGS(uint16_t reset, uint16_t settle, uint16_t setup),
                     CONFIGURE_GATE_INTERNAL_RESET, "CONFIGUREGATEINTERNALRESET",
                     ThreeValues(reset, settle, setup))
QSERIES_COMMAND_PAIR(Q45, SetExternalBiasMax, QSERIES_ARGS(int16_t volts),
                     CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE, "CONFIGUREHIVOLTAGEEXTERNALMAXVALUE",
                     VRXModelPayload().I16(volts))
QSERIES_COMMAND_PAIR(Q45, SetExternalBias, QSERIES_ARGS(int16_t volts),
                     CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS, "CONFIGUREHIVOLTAGEEXTERNALVOLTS",
                     VRXModelPayload().I16(volts))
QSERIES_COMMAND_PAIR(Q45, SetSignalBiasMax, QSERIES_ARGS(int16_t volts),
                     CONFIGURE_HIVOLTAGE_SIGNAL_MAX_VALUE, "CONFIGUREHIVOLTAGESIGNALMAXVALUE",
                     VRXModelPayload().I16(volts))
QSERIES_COMMAND_PAIR(Q45, SetSignalBias, QSERIES_ARGS(int16_t volts), CONFIGURE_HIVOLTAGE_SIGNAL_VOLTS,
                     "CONFIGUREHIVOLTAGESIGNALVOLTS", VRXModelPayload().I16(volts))
QSERIES_COMMAND_PAIR(Q45, GetMonitorVoltage, QSERIES_NO_ARGS, FETCH_MONITOR, "FETCHMONITOR",
                     VRXModelPayload())
QSERIES_COMMAND_PAIR(Q45, GetPressure, QSERIES_NO_ARGS, FETCH_PRESSURE, "FETCHPRESSURE",
                     VRXModelPayload())
QSERIES_COMMAND_PAIR(Q45, GetTemperature, QSERIES_NO_ARGS, FETCH_TEMPERATURE, "FETCHTEMPERATURE",
                     VRXModelPayload())
QSERIES_COMMAND_PAIR(Q45, ReadExternalBias, QSERIES_NO_ARGS, FETCH_EXTERNAL, "FETCHEXTERNAL",
                     VRXModelPayload())
QSERIES_COMMAND_PAIR(Q45, GetSignalBias, QSERIES_NO_ARGS, FETCH_SIGNAL, "FETCHSIGNAL",
                     VRXModelPayload())
QSERIES_COMMAND_PAIR(Q45, GetDigital, QSERIES_NO_ARGS, FETCH_DIGITAL, "FETCHDIGITAL",
                     VRXModelPayload())
QSERIES_COMMAND_PAIR(Q45, CalibrateExternal, QSERIES_ARGS(uint8_t channel, float charge),
                     CALIBRATION_CHARGE_GAIN_EXTERNAL, "CALIBRATIONCHARGEGAINEXTERNAL",
                     ChannelAndCharge(channel, charge))
QSERIES_COMMAND_PAIR(Q45, CalibrateFactory, QSERIES_NO_ARGS, CALIBRATION_CHARGE_GAIN_FACTORY,
                     "CALIBRATIONCHARGEGAINFACTORY", VRXModelPayload())

void Q45::SendReadBack()
{
    // With no callback, the answers arrive only through the records tied in the constructor. The
    // monitor voltage is not in this group and has to be asked for with GetMonitorVoltage.
    SendModelCommand(FETCH_EXTERNAL, "FETCHEXTERNAL", VRXModelPayload(), VRX_PRIORITY_LOW, nullptr);
    SendModelCommand(FETCH_TEMPERATURE, "FETCHTEMPERATURE", VRXModelPayload(), VRX_PRIORITY_LOW,
                     nullptr);
    SendModelCommand(FETCH_PRESSURE, "FETCHPRESSURE", VRXModelPayload(), VRX_PRIORITY_LOW, nullptr);
    SendModelCommand(FETCH_SIGNAL, "FETCHSIGNAL", VRXModelPayload(), VRX_PRIORITY_LOW, nullptr);
}

} // namespace HwLink
