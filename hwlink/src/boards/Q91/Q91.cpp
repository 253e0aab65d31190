/*
 * Turns the loop messages of a Q91 board into kept records and builds the commands sent to it,
 * leaving the shared work to QSeriesBoard. Value and output replies refresh two range factors, one
 * per capacitor, from the capacitances and the programmable gain. ProcessFastIO multiplies raw
 * counts by one of these factors and by the channel gains, so its charges depend on value, output
 * and calibration records received earlier.
 */
#include "boards/Q91/Q91.h"

#include "boards/QSeries/QSeriesCommands.h"
#include "boards/QSeries/QSeriesSample.h"
#include "boards/VRXBoardModels.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace HwLink {

namespace {

const QSeriesBoard::FamilyCommands kCommands = {
    {Q91::CALIBRATION_SOURCE, "CALIBRATIONSOURCE"},
    {Q91::CALIBRATION_GAIN, "CALIBRATIONGAIN"},
    {Q91::CALIBRATION_RCL, "CALIBRATIONRCL"},
    {Q91::CALIBRATION_SAVE, "CALIBRATIONSAVE"},
    {Q91::CONFIGURE_CAPACITOR, "CONFIGURECAPACITOR"},
    {Q91::CONFIGURE_ACCUMULATION, "CONFIGUREACCUMULATION"},
    {Q91::CONFIGURE_GATE_EXTERNAL_POLARITY, "CONFIGUREGATEEXTERNALPOLARITY"},
    {Q91::CONFIGURE_GATE_INTERNAL_PERIOD, "CONFIGUREGATEINTERNALPERIOD"},
    {Q91::CONFIGURE_GATE_INTERNAL_RANGE, "CONFIGUREGATEINTERNALRANGE"},
    {Q91::SET_CONFIGURATION, "SETCONFIGURATION"},
    {Q91::CONFIGURE_GATE_INTERNAL_RESET, "CONFIGUREGATEINTERNALRESET"},
    {Q91::TRIGGER_CONNECTOR, "TRIGGERCONNECTOR"},
};

// The live answer's 144 bytes are the 156-byte VRX_DataQ91 less its first 12: seconds, nanoseconds
// and sampleCounter.
const QSeriesBoard::Layout kLayout = {
    &kCommands,
    Q91::COUNT_TYPE,
    144, // live answer: the record from the trigger count on
    153, // shortened record: without bytes 17-19
    17,
    2,
    2,
    Q91::EXTERNAL_BIAS_TYPE,
};

// Flags of the fast I/O message.
constexpr uint16_t NO_NEW_SAMPLE = 1u << 14;
constexpr unsigned CAPACITOR_BIT = 13;
constexpr uint8_t SIO_PAYLOAD[4] = {0, 0, 0, 0};

VRXBoard* CreateQ91(const char* name, uint8_t address, VRXHardware* parent)
{
    return new Q91(name, address, parent);
}

// Runs during static initialisation, so the model gets registered as a side effect of linking this
// object file in.
const bool registered = VRXBoardModels::RegisterModel(Q91_BOARD, {&CreateQ91, nullptr});

} // namespace

Q91::Q91(const char* name, uint8_t address, VRXHardware* parent)
    : QSeriesBoard(name, Q91_BOARD, address, parent, kLayout)
{
    // The records already exist here, as members are initialised before this body. The offsets
    // follow the packed layout, with bufferedSamples at byte 18, so they move with the struct.
    SetBufferedCountOffset(offsetof(VRX_OutputQ91, bufferedSamples));
    ReplyFillsRecord(FETCH_EXTERNAL, &_externalBias);
    ReplyMirrorsIntoOutput(CONFIGURE_CAPACITOR, offsetof(VRX_OutputQ91, capacitor));
    ReplyMirrorsIntoOutput(SET_CONFIGURATION, offsetof(VRX_OutputQ91, capacitor));
}

Q91::~Q91()
{
    // Has to run here, while the records and this class's overrides still exist; after this body
    // the members are destroyed and virtual calls resolve to QSeriesBoard.
    Shutdown();
}

// --- commands -------------------------------------------------------------------

QSERIES_COMMAND_PAIR(Q91, ActuateRelay, QSERIES_ARGS(bool in), ACTUATE_RELAY, "ACTUATERELAY",
                     VRXModelPayload().Bool(in))
QSERIES_COMMAND_PAIR(Q91, SetExternalBiasMax, QSERIES_ARGS(int16_t volts),
                     CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE, "CONFIGUREHIVOLTAGEEXTERNALMAXVALUE",
                     WideSetPoint(volts))
QSERIES_COMMAND_PAIR(Q91, SetExternalBias, QSERIES_ARGS(int16_t volts),
                     CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS, "CONFIGUREHIVOLTAGEEXTERNALVOLTS",
                     WideSetPoint(volts))
QSERIES_COMMAND_PAIR(Q91, SetContinuity, QSERIES_ARGS(uint8_t mode), CONTINUITY, "CONTINUITY",
                     VRXModelPayload().Byte(mode))
QSERIES_COMMAND_PAIR(Q91, ReadExternalBias, QSERIES_NO_ARGS, FETCH_EXTERNAL, "FETCHEXTERNAL",
                     VRXModelPayload())
QSERIES_COMMAND_PAIR(Q91, SetProgrammableGain, QSERIES_ARGS(uint8_t index), SET_PROG_GAIN,
                     "SETPROGGAIN", VRXModelPayload().Byte(index))

void Q91::SendReadBack()
{
    // Same command as ReadExternalBias, but at low priority and with no callback; the
    // constructor's ReplyFillsRecord binding names _externalBias as the record for the answer.
    SendModelCommand(FETCH_EXTERNAL, "FETCHEXTERNAL", VRXModelPayload(), VRX_PRIORITY_LOW, nullptr);
}

VRXLoopOutMessage* Q91::GetDeviceIOMessage(VRXMessagePriority priority)
{
    VRXLoopOutMessage* message = GetLoopOutMessage(this, address(), SEND_IO, "SENDIO", SIO_PAYLOAD,
                                                   sizeof SIO_PAYLOAD, VRX_GENERIC_BOARD_MESSAGE,
                                                   priority);
    if (message)
        message->SetAlwaysProcess(true);
    return message;
}

// --- replies ----------------------------------------------------------------------

void Q91::UpdateRangeFactors(const VRX_ValueQ91& value, unsigned gainShift)
{
    SetRangeFactors(value.capacitance[0], value.capacitance[1], gainShift);
}

void Q91::ProcessDeviceMessage(VRXLoopInMessage* message)
{
    const VRXLoopOutMessage* out = message->GetOutMessage();
    // Without an out message the command counts as 0, which the Command enum does not use, so the
    // refresh is skipped.
    const uint8_t command = out ? out->GetCommand() : 0;
    if (command == CONFIGURE_CAPACITOR || command == SET_CONFIGURATION)
        UpdateRangeFactors(_value.Get(), _output.Get().gainShift);
    QSeriesBoard::ProcessDeviceMessage(message);
}

// The factors follow the value and output records; they are set before the
// caller hears of the new record.
void Q91::ProcessBoardValue(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    // The new capacitances are paired with the stored gain; a payload of the wrong size leaves the
    // factors alone but still goes to the family handler.
    if (payload.data && payload.length == sizeof(VRX_ValueQ91)) {
        VRX_ValueQ91 value;
        std::memcpy(&value, payload.data, sizeof value);
        UpdateRangeFactors(value, _output.Get().gainShift);
    }
    QSeriesBoard::ProcessBoardValue(message);
}

VRX_Return Q91::ProcessBoardOutput(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    // The gain comes from byte 40 of the payload because the family handler has not seen this
    // message yet, so _output may hold an older gain.
    if (payload.data && payload.length == sizeof(VRX_OutputQ91))
        UpdateRangeFactors(_value.Get(), payload.data[offsetof(VRX_OutputQ91, gainShift)]);
    return QSeriesBoard::ProcessBoardOutput(message);
}

bool Q91::HoldsSample(const uint8_t* latest) const
{
    float sampleTime;
    std::memcpy(&sampleTime, latest + offsetof(VRX_DataQ91, sampleTime), sizeof sampleTime);
    return sampleTime != 0.0f;
}

float Q91::SubsampleTime(const VRX_OutputQ91& output, uint32_t counter) const
{
    const unsigned subsamples = output.subsamples;
    // Zero sub-samples leave here too, which keeps the modulo and division below from dividing by
    // zero.
    if (subsamples <= 1)
        return output.integrationPeriod;
    // Numbers run from 1 to subsamples: with 4 of them, counter 5 gives 1 and counter 8 gives 4
    // rather than 0, so the last one falls at the end of the period.
    const uint32_t k = counter % subsamples ? counter % subsamples : subsamples;
    // Whole microseconds per sub-sample, times the sub-sample's number.
    const double periodUs = std::floor(double(output.integrationPeriod) * 1e6);
    // Integer division drops the remainder: 1000 us in 3 sub-samples gives 333 each, so the third
    // is at 999 us. The test keeps a negative or NaN period out of the unsigned conversion.
    const uint64_t perSubsample = periodUs > 0 ? uint64_t(periodUs) / subsamples : 0;
    return float(double(perSubsample * k) * 1e-6);
}

void Q91::ProcessFastIO(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    if (!payload.data || payload.length != sizeof(FastIO)) {
        ProcessCorruptMessage(message);
        return;
    }
    FastIO sample;
    std::memcpy(&sample, payload.data, sizeof sample);
    // Both records are copied before the data lock is taken, so the whole conversion uses one set
    // of settings and does not read them while holding _data.
    const VRX_OutputQ91 output = _output.Get();
    const CalibrationSets calibration = _calibration.Get();
    {
        std::lock_guard<std::recursive_mutex> guard(_data.lock());
        VRX_DataQ91& record = _data.value();
        // Status is stored even without a new sample, but the return below then leaves the
        // counters, the charges and the fresh mark untouched.
        record.status = sample.status;
        if (sample.flags & NO_NEW_SAMPLE)
            return;
        record.overrange = sample.word;
        QSeriesSample::StampTime(_data.bytes(), _timeBase);
        const uint32_t counter = uint32_t(++_sampleCounter);
        record.sampleCounter = counter;
        record.triggerCount = counter;
        record.sampleTime = SubsampleTime(output, counter);
        // The sample's own flag picks the capacitor, not the output record: flags 0x2000 gives 1,
        // hence range factor 1 and calibration set 1.
        const unsigned capacitor = (sample.flags >> CAPACITOR_BIT) & 1;
        const float factor = RangeFactor(capacitor);
        for (unsigned c = 0; c < CHANNEL_COUNT; ++c)
            record.charge[c] = float(sample.raw[c]) * factor * calibration.set[capacitor].gain[c];
    }
    _data.SetFresh(true);
}

} // namespace HwLink
