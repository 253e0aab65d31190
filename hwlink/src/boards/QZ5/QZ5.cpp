/*
 * Drives one electrometer model directly on VRXBoardModel, while borrowing the Q-series sample
 * head and command macros. The command pairs at its centre send a code with a small payload,
 * either queued or waited for through SendAndWait. Replies to SENDIO come in at ProcessSingleIO,
 * which merges a ten-byte live answer into _data and completes the message with the whole record.
 * External bias readings take another path: the constructor ties the FETCH_EXTERNAL reply to
 * _externalBias, and both ReadExternalBias and SendReadBack rely on that.
 */
#include "boards/QZ5/QZ5.h"

#include "boards/QSeries/QSeriesCommands.h"
#include "boards/QSeries/QSeriesSample.h"
#include "boards/VRXBoardModels.h"
#include "boards/VRXByteOrder.h"
#include "hardware/VRXLoopInMessage.h"

#include <cstring>

namespace HwLink {

namespace {

// Bit 5 of the live answer's status: it carries a new sample.
constexpr uint8_t NEW_SAMPLE = 0x20;
// The live answer: u32 trigger count, u8 status, u8 over-range, float value.
constexpr uint32_t LIVE_ANSWER_SIZE = 10;
// The answer is copied to record byte 12, so its byte 4 lands on byte 16, which is STATUS_OFFSET.
// The two constants have to stay in step.
constexpr uint32_t LIVE_STATUS_OFFSET = 4;

VRXBoard* CreateQZ5(const char* name, uint8_t address, VRXHardware* parent)
{
    return new QZ5(name, address, parent);
}

// The variable exists for its initialiser, which registers the factory during static
// initialisation, without any explicit call.
const bool registered = VRXBoardModels::RegisterModel(QZ5_BOARD, {&CreateQZ5, nullptr});

} // namespace

QZ5::QZ5(const char* name, uint8_t address, VRXHardware* parent)
    : VRXBoardModel(name, QZ5_BOARD, address, parent)
{
    SetSampleCounterOffset(QSeriesSample::COUNTER_OFFSET);
    SetDataStatusOffset(QSeriesSample::STATUS_OFFSET);
    // Taken with offsetof, so the offset follows the record's declaration if fields are moved.
    SetBufferedCountOffset(offsetof(VRX_OutputQZ5, bufferedSamples));
    ReplyMirrorsIntoOutput(CONFIGURE_CAPACITOR, offsetof(VRX_OutputQZ5, capacitor));
    // Tied to the command code, not to a caller, so a read requested by the user and the
    // periodic-style SendReadBack end up in the same record.
    ReplyFillsRecord(FETCH_EXTERNAL, &_externalBias);
}

QZ5::~QZ5()
{
    // Called while this is still a QZ5, so virtual calls made during it reach the overrides here
    // and not those of the base class.
    Shutdown();
}

const char* QZ5::deviceDescription() const
{
    return "QZ5 Electrometer";
}

// --- commands -------------------------------------------------------------------

bool QZ5::SendAndWait(uint8_t command, const char* label, const VRXModelPayload& payload,
                      VRX_Return* result)
{
    // The loop completes an unanswered command with a time-out reply.
    return SendModelCommand(command, label, payload, result) && result->error != VRX_TIMEOUT;
}

namespace {

VRXModelPayload ResetTime(uint16_t reset, uint16_t settle, int8_t offset, int8_t width)
{
    // Two words and two single bytes, 6 bytes in all. Raw keeps the signed values at one byte
    // each, so a width of -1 goes out as FF.
    return VRXModelPayload().U16(reset).U16(settle).Raw(&offset, 1).Raw(&width, 1);
}

} // namespace

// Each use defines the queued and the waiting form from one code, label and payload. SetAveraging
// uses SingleBytes because its two values must take two bytes; two Byte calls would produce four.
QSERIES_COMMAND_PAIR(QZ5, Calibrate, QSERIES_ARGS(uint8_t value), CALIBRATION_CHARGE_GAIN,
                 "_CalibrationChargeGain", VRXModelPayload().Byte(value))
QSERIES_COMMAND_PAIR(QZ5, SetCalibrationCurrent, QSERIES_ARGS(uint8_t on), CALIBRATION_CHARGE_SOURCE,
                 "_CalibrationChargeSource", VRXModelPayload().Byte(on))
QSERIES_COMMAND_PAIR(QZ5, RecallCalibration, QSERIES_NO_ARGS, CALIBRATION_RCL, "_CalibrationRcl", VRXModelPayload())
QSERIES_COMMAND_PAIR(QZ5, SaveCalibration, QSERIES_NO_ARGS, CALIBRATION_SAVE, "_CalibrationSave", VRXModelPayload())
QSERIES_COMMAND_PAIR(QZ5, SetAveraging, QSERIES_ARGS(uint8_t integration, uint8_t read), CONFIGURE_AVERAGING,
                 "_ConfigureAveraging", SingleBytes({integration, read}))
QSERIES_COMMAND_PAIR(QZ5, SetCapacitor, QSERIES_ARGS(uint8_t capacitor), CONFIGURE_CAPACITOR,
                 "_ConfigureCapacitor", VRXModelPayload().Byte(capacitor))
QSERIES_COMMAND_PAIR(QZ5, SetGatePolarity, QSERIES_ARGS(uint8_t polarity), CONFIGURE_GATE_EXTERNAL_POLARITY,
                 "_ConfigureGateExternalPolarity", VRXModelPayload().Byte(polarity))
QSERIES_COMMAND_PAIR(QZ5, SetIntegrationPeriod, QSERIES_ARGS(float seconds), CONFIGURE_GATE_INTERNAL_PERIOD,
                 "_ConfigureGateInternalPeriod", VRXModelPayload().Float(seconds))
QSERIES_COMMAND_PAIR(QZ5, SetRange, QSERIES_ARGS(float amperes), CONFIGURE_GATE_INTERNAL_RANGE,
                 "_ConfigureGateInternalRange", VRXModelPayload().Float(amperes))
QSERIES_COMMAND_PAIR(QZ5, SetResetTime, QSERIES_ARGS(uint16_t reset, uint16_t settle, int8_t offset, int8_t width),
                 CONFIGURE_GATE_INTERNAL_RESET, "_ConfigureGateInternalReset",
                 ResetTime(reset, settle, offset, width))
QSERIES_COMMAND_PAIR(QZ5, SetExternalBiasMax, QSERIES_ARGS(int16_t volts), CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE,
                 "_ConfigureHivoltageExternalMaxValue", VRXModelPayload().I16(volts))
QSERIES_COMMAND_PAIR(QZ5, SetExternalBias, QSERIES_ARGS(int16_t volts), CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS,
                 "_ConfigureHivoltageExternalVolts", VRXModelPayload().I16(volts))
QSERIES_COMMAND_PAIR(QZ5, ReadExternalBias, QSERIES_NO_ARGS, FETCH_EXTERNAL, "_FetchExternal", VRXModelPayload())
QSERIES_COMMAND_PAIR(QZ5, SetResolution, QSERIES_ARGS(uint8_t bits), CONFIGURE_RESOLUTION, "_ConfigureResolution",
                 VRXModelPayload().Byte(bits))
QSERIES_COMMAND_PAIR(QZ5, SetFrequencyMode, QSERIES_ARGS(uint8_t mode), CONFIGURE_FREQUENCY,
                 "_ConfigureFrequency", VRXModelPayload().Byte(mode))
QSERIES_COMMAND_PAIR(QZ5, SetMonitorGain, QSERIES_ARGS(float gain), CONFIGURE_MONITOR_GAIN,
                 "_ConfigureMonitorGain", VRXModelPayload().Float(gain))
QSERIES_COMMAND_PAIR(QZ5, SetLogOutputMode, QSERIES_ARGS(bool on), CONFIGURE_LOG_OUTPUT_MODE,
                 "_ConfigureLogOutputMode", VRXModelPayload().Bool(on))

#undef QZ5_COMMAND_PAIR
#undef QZ5_ARGS
#undef QSERIES_NO_ARGS

void QZ5::SendReadBack()
{
    // No callback is needed, as the reply fills _externalBias by itself. Low priority lets other
    // commands go ahead of it.
    SendModelCommand(FETCH_EXTERNAL, "_FetchExternal", VRXModelPayload(), VRX_PRIORITY_LOW, nullptr);
}

// --- replies ----------------------------------------------------------------------

void QZ5::ProcessSingleIO(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    // The error code is tested before the length, so a failed reply of ten bytes is not taken for
    // a sample, and the null test precedes any reading of the payload.
    if (message->GetErrorCode() != VRX_SUCCESS || !payload.data || payload.length != LIVE_ANSWER_SIZE) {
        // Complete records, error replies and lengths of no form.
        VRXBoardModel::ProcessSingleIO(message);
        return;
    }
    {
        // Held across the merge and the completion, so the reply cannot mix bytes of two samples.
        std::lock_guard<std::recursive_mutex> guard(_data.lock());
        uint8_t* record = _data.bytes();
        if (payload.data[LIVE_STATUS_OFFSET] & NEW_SAMPLE)
            QSeriesSample::FillFromLiveAnswer(record, _data.size(), payload.data, payload.length,
                                              _timeBase);
        else
            // No new sample: the earlier one stays, with the board's new status.
            record[QSeriesSample::STATUS_OFFSET] = payload.data[LIVE_STATUS_OFFSET];
        // Done for both branches, so the reply has full size either way. With status 0x20 the
        // answer fills bytes 12-21 and the time and counter are renewed; with status 0x01 only
        // byte 16 changes.
        message->SetData(record, _data.size());
        CompleteReply(message, DATA_TYPE, record, _data.size());
    }
    // Also set when only the status byte changed, so a fresh record does not by itself mean a new
    // sample; the counter tells them apart.
    _data.SetFresh(true);
}

bool QZ5::HoldsSample(const uint8_t* latest) const
{
    // A record that has received nothing but status updates still has trigger count 0 and counts
    // as empty; a count of 1 is enough to make it a sample.
    return GetLE32(latest + QSeriesSample::TRIGGER_OFFSET) != 0;
}

// Only the external bias type skips VRXBoardModel's handling and goes to VRXBoard's; null data and
// all other types take the usual way.
VRX_Error QZ5::returnDataByType(DeviceData* data)
{
    // The next read-back brings a fresh reading.
    if (data && data->type == EXTERNAL_BIAS_TYPE)
        return VRXBoard::returnDataByType(data);
    return VRXBoardModel::returnDataByType(data);
}

} // namespace HwLink
