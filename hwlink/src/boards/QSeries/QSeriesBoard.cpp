/*
 * Turns the shared Q-series operations into loop commands and the board's answers into records,
 * with a member's Layout deciding codes, lengths and set counts. Commands go through SendFamily,
 * which refuses an entry with code 0 before anything is sent. SENDIO replies enter at
 * ProcessSingleIO: a short form is first spread over the data record, then completed as a whole
 * one, and other replies go to the base class. Buffered samples take the same road, since each is
 * wrapped as a SENDIO reply and handed to DoProcessInMessage. Record bytes are touched under the
 * record's lock, while the range factors are atomics read without one.
 */
#include "boards/QSeries/QSeriesBoard.h"

#include "boards/QSeries/QSeriesSample.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace HwLink {

// The Layout struct is copied, but its commands member is only a pointer, so the member's command
// table has to outlive the board. _layout is also what later calls read, not the caller's
// reference.
QSeriesBoard::QSeriesBoard(const char* name, VRXDeviceTypes type, uint8_t address,
                           VRXHardware* parent, const Layout& layout)
    : ISeries(name, type, address, parent),
      _layout(layout),
      _count(this, layout.countType, VRXBoardRecord::DELIVERED)
{
    // Stored before anyone can ask for them, so RangeFactor gives a usable 10 pF value even if
    // SetRangeFactors has not run yet.
    _rangeFactors[0].store(DEFAULT_RANGE_FACTOR);
    _rangeFactors[1].store(DEFAULT_RANGE_FACTOR);
    SetSampleCounterOffset(QSeriesSample::COUNTER_OFFSET);
    SetDataStatusOffset(QSeriesSample::STATUS_OFFSET);
}

QSeriesBoard::~QSeriesBoard()
{
    // Called from the body, while _count and _rangeFactors still exist and virtual calls still
    // reach this class's overrides; both end once the body is left.
    Shutdown();
}

// --- commands -----------------------------------------------------------------

bool QSeriesBoard::SendFamily(const FamilyCommand& command, const VRXModelPayload& payload,
                              VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // A refused command queues nothing and does not run the callback, so false is the caller's
    // only notice.
    if (!command.code)
        return false;
    return SendModelCommand(command.code, command.label, payload, priority, callback);
}

bool QSeriesBoard::SendFamily(const FamilyCommand& command, const VRXModelPayload& payload,
                              VRX_Return* result)
{
    if (!command.code) {
        // The caller must not read an earlier call's answer as this one's.
        if (result) {
            // All four fields describe the refusal, with no data type, so that a reused result
            // carries nothing over from its previous command.
            result->type = VRX_NO_DATA_TYPE;
            result->source = this;
            result->message = VRXErrorMeaning(VRX_NOT_SUPPORTED);
            result->error = VRX_NOT_SUPPORTED;
        }
        return false;
    }
    // An answer with an error code still gives true here, so callers look at result->error as well
    // as the return value.
    return SendAndWait(command.code, command.label, payload, result);
}

bool QSeriesBoard::SendAndWait(uint8_t command, const char* label, const VRXModelPayload& payload,
                               VRX_Return* result)
{
    // The loop completes an unanswered command with a time-out reply.
    return SendModelCommand(command, label, payload, result) && result->error != VRX_TIMEOUT;
}

// The low word goes first: 500 is 0x01F4 followed by 0, thus F4 01 00 00 on the wire. The cast to
// uint16_t keeps the bit pattern of a negative value, and the second word supplies its sign.
VRXModelPayload QSeriesBoard::WideSetPoint(int16_t value)
{
    // Sign-extended, so a board that reads all four bytes sees the same
    // value as one that reads two.
    return VRXModelPayload().U16(uint16_t(value)).U16(value < 0 ? 0xFFFF : 0);
}

namespace {

VRXModelPayload FloatAndByte(float value, uint8_t byte)
{
    // Raw keeps the last field at one byte, five in all; Byte would widen it to two and change the
    // payload's length.
    return VRXModelPayload().Float(value).Raw(&byte, 1);
}

VRXModelPayload ConfigurationPayload(uint8_t capacitor, uint8_t accumulate, VRXTriggerSource trigger,
                                     uint32_t bufferSize, uint8_t gatePolarity, float period,
                                     uint8_t subsamples)
{
    // The fields are packed without padding: 3 + 4 + 1 + 4 + 1 = 13 bytes. Sending a struct
    // instead could insert alignment gaps. The braces also forbid a trigger type too wide for a
    // byte, as that would be a narrowing conversion.
    const uint8_t head[3] = {capacitor, accumulate, trigger};
    return VRXModelPayload()
        .Raw(head, sizeof head)
        .U32(bufferSize)
        .Raw(&gatePolarity, 1)
        .Float(period)
        .Raw(&subsamples, 1);
}

VRXModelPayload ResetTimePayload(uint16_t reset, uint16_t settle, uint16_t setup, int8_t offset,
                                 int8_t width)
{
    // The signed bytes travel as their two's complement pattern, so an offset of -1 is sent as FF.
    // With the three words before them the payload is 8 bytes.
    const int8_t tail[2] = {offset, width};
    return VRXModelPayload().U16(reset).U16(settle).U16(setup).Raw(tail, sizeof tail);
}

} // namespace

// Each family command as a pair over the member's table.
#define QSERIES_FAMILY_PAIR(Method, Parameters, Entry, Payload)                                     \
    bool QSeriesBoard::Method(Parameters VRX_Return* result)                                        \
    {                                                                                               \
        return SendFamily(_layout.commands->Entry, Payload, result);                                \
    }                                                                                               \
    bool QSeriesBoard::Method(Parameters VRXMessagePriority priority, VRXCompletionFunction callback) \
    {                                                                                               \
        return SendFamily(_layout.commands->Entry, Payload, priority, callback);                    \
    }
#define QSERIES_ARGS(...) __VA_ARGS__,
#define QSERIES_NO_ARGS

// Each use defines both overloads, so the waiting and the queued form cannot drift apart in code
// or payload. QSERIES_ARGS ends in a comma, which joins the parameters to the result or the
// priority; a command without parameters takes the empty QSERIES_NO_ARGS instead. The payload is
// built before SendFamily looks at the code, even for a command that is then refused.
QSERIES_FAMILY_PAIR(SetCalibrationCurrent, QSERIES_ARGS(uint8_t channel), setCalibrationCurrent,
                    VRXModelPayload().Byte(channel))
QSERIES_FAMILY_PAIR(Calibrate, QSERIES_ARGS(uint8_t value), calibrate, VRXModelPayload().Byte(value))
QSERIES_FAMILY_PAIR(RecallCalibration, QSERIES_NO_ARGS, recallCalibration, VRXModelPayload())
QSERIES_FAMILY_PAIR(SaveCalibration, QSERIES_NO_ARGS, saveCalibration, VRXModelPayload())
QSERIES_FAMILY_PAIR(SetCapacitor, QSERIES_ARGS(uint8_t capacitor), setCapacitor,
                    VRXModelPayload().Byte(capacitor))
QSERIES_FAMILY_PAIR(SetDeviceMode, QSERIES_ARGS(uint8_t mode), setDeviceMode,
                    VRXModelPayload().Byte(mode))
QSERIES_FAMILY_PAIR(SetGatePolarity, QSERIES_ARGS(uint8_t polarity), setGatePolarity,
                    VRXModelPayload().Byte(polarity))
QSERIES_FAMILY_PAIR(SetIntegrationPeriod, QSERIES_ARGS(float seconds, uint8_t subsamples),
                    setIntegrationPeriod, FloatAndByte(seconds, subsamples))
QSERIES_FAMILY_PAIR(SetRange, QSERIES_ARGS(float range, uint8_t subsamples), setRange,
                    FloatAndByte(range, subsamples))
QSERIES_FAMILY_PAIR(SetConfiguration,
                    QSERIES_ARGS(uint8_t capacitor, uint8_t accumulate, VRXTriggerSource trigger,
                                 uint32_t bufferSize, uint8_t gatePolarity, float period,
                                 uint8_t subsamples),
                    setConfiguration,
                    ConfigurationPayload(capacitor, accumulate, trigger, bufferSize, gatePolarity,
                                         period, subsamples))
QSERIES_FAMILY_PAIR(SetResetTime,
                    QSERIES_ARGS(uint16_t reset, uint16_t settle, uint16_t setup, int8_t offset,
                                 int8_t width),
                    setResetTime, ResetTimePayload(reset, settle, setup, offset, width))
QSERIES_FAMILY_PAIR(SetTriggerConnector, QSERIES_ARGS(uint8_t connector), setTriggerConnector,
                    VRXModelPayload().Byte(connector))

#undef QSERIES_FAMILY_PAIR
#undef QSERIES_ARGS
#undef QSERIES_NO_ARGS

bool QSeriesBoard::GetCalibrations(VRX_Return* result)
{
    // The same result serves every request, so after success it describes the last set asked for.
    // With calibrationRequests 0 the loop does not run and result stays untouched, though the
    // return is true.
    for (unsigned set = 0; set < _layout.calibrationRequests; ++set) {
        if (!GetCalibration(uint8_t(set), result) || result->error != VRX_SUCCESS)
            return false;
    }
    return true;
}

bool QSeriesBoard::GetCalibrations(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    // The callback goes with each request, not with the group. If a later request is turned down,
    // those queued before it are not withdrawn and may still complete.
    for (unsigned set = 0; set < _layout.calibrationRequests; ++set) {
        if (!GetCalibration(uint8_t(set), priority, callback))
            return false;
    }
    return true;
}

// --- range factors --------------------------------------------------------------

float QSeriesBoard::RangeFactorOf(uint16_t picofarads, unsigned gainShift)
{
    // Worked in double and narrowed at the end. 10 pF with shift 0 gives 10e-12 x 10 / 32768 =
    // 3.0517578e-15, the default factor; shift 1 halves it to about 1.526e-15. The negated shift
    // makes ldexp divide by the power of two.
    return float(std::ldexp(double(picofarads) * 1e-12 * 10.0 / 32768.0, -int(gainShift)));
}

void QSeriesBoard::SetRangeFactors(uint16_t capacitor0, uint16_t capacitor1, unsigned gainShift)
{
    // Until the board reported its capacitors (a value record of zeros) the
    // 10 pF the factors start from stand in: a factor of 0 would turn every
    // sample into 0 C.
    _rangeFactors[0].store(RangeFactorOf(capacitor0 ? capacitor0 : DEFAULT_CAPACITOR_PF, gainShift));
    // The fallback is decided per capacitor: 0 and 1000 pF give the default factor for the first
    // and about 3.05e-13 for the second.
    _rangeFactors[1].store(RangeFactorOf(capacitor1 ? capacitor1 : DEFAULT_CAPACITOR_PF, gainShift));
}

float QSeriesBoard::RangeFactor(unsigned capacitor) const
{
    // The mask keeps the index inside the array: 2 reads capacitor 0 and 3 reads capacitor 1.
    return _rangeFactors[capacitor & 1].load();
}

// --- samples ----------------------------------------------------------------------

void QSeriesBoard::FillLiveSample(uint8_t* record, uint32_t size, const uint8_t* answer,
                                  uint32_t length)
{
    // FillShortForm calls this with the record's lock held, so an override can write to record
    // directly. The board's own time base supplies the time that the answer lacks.
    QSeriesSample::FillFromLiveAnswer(record, size, answer, length, _timeBase);
}

void QSeriesBoard::CompleteFilledSample(VRXLoopInMessage* message, VRXBoardRecord* data)
{
    {
        // FillShortForm has let go of the lock by now, so it is taken again to keep the bytes
        // steady while the reply is completed from them.
        std::lock_guard<std::recursive_mutex> guard(data->lock());
        // Replaces the short answer in the message, so whoever reads the reply later finds a
        // full-size record whichever form arrived.
        message->SetData(data->bytes(), data->size());
        CompleteReply(message, data->type(), data->bytes(), data->size());
    }
    // Marked before the channels are told, so a channel that checks the mark on being notified
    // finds it set. Both steps come after the guard's scope, so this method does not hold the lock
    // while listeners run.
    data->SetFresh(true);
    NotifyInputChannels();
}

bool QSeriesBoard::FillShortForm(VRXBoardRecord* data, const uint8_t* payload, uint32_t length)
{
    const uint32_t size = data->size();
    std::lock_guard<std::recursive_mutex> guard(data->lock());
    // A size of 0 switches the form off; without that test an empty payload would match a member
    // that has no live answer.
    if (_layout.liveAnswerSize && length == _layout.liveAnswerSize) {
        FillLiveSample(data->bytes(), size, payload, length);
        return true;
    }
    // Both comparisons protect unsigned subtractions: the gap must begin within the payload, and
    // the payload must be shorter than the record, or the sizes below would wrap.
    if (_layout.shortenedSize && length == _layout.shortenedSize && _layout.shortenedGapAt <= length &&
        length < size) {
        // The record's bytes in the gap keep what they held.
        const uint32_t gap = size - length;
        // With a record of 100 bytes, a payload of 90 and the gap at 40, the gap is 10 bytes:
        // payload bytes 0-39 stay in place, 40-89 go to 50-99, and record bytes 40-49 are left
        // alone.
        std::memcpy(data->bytes(), payload, _layout.shortenedGapAt);
        std::memcpy(data->bytes() + _layout.shortenedGapAt + gap, payload + _layout.shortenedGapAt,
                    length - _layout.shortenedGapAt);
        return true;
    }
    return false;
}

void QSeriesBoard::ProcessSingleIO(VRXLoopInMessage* message)
{
    VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    const VRXLoopMessage::Message payload = message->GetData();
    // FillShortForm writes to the record, so it comes last, after the null, error and full-length
    // tests. An error reply therefore cannot overwrite the latest sample.
    if (data && payload.data && message->GetErrorCode() == VRX_SUCCESS &&
        payload.length != data->size() && FillShortForm(data, payload.data, payload.length)) {
        // The message is finished here; passing it on to the base class as well would process it a
        // second time.
        CompleteFilledSample(message, data);
        return;
    }
    // Complete records, error replies and lengths of no form.
    VRXBoardModel::ProcessSingleIO(message);
}

// --- calibration sets -------------------------------------------------------------

uint32_t QSeriesBoard::CalibrationSetSize() const
{
    const VRXBoardRecord* record = RecordOf(VRXBoardRecord::CALIBRATION);
    if (!record)
        return 0;
    // A record of 80 bytes with two sets gives 40. The sets lie back to back, so this is also the
    // distance from one to the next.
    return _layout.calibrationSets > 1 ? record->size() / _layout.calibrationSets : record->size();
}

void QSeriesBoard::ProcessBoardCalibration(VRXLoopInMessage* message)
{
    VRXBoardRecord* record = RecordOf(VRXBoardRecord::CALIBRATION);
    if (!record || _layout.calibrationSets < 2) {
        VRXBoardModel::ProcessBoardCalibration(message);
        return;
    }
    // The reply's payload is not searched for a set number; the index comes from the first byte of
    // the request it answers. Without a request, or with an empty one, the reply counts as set 0.
    const VRXLoopOutMessage* out = message->GetOutMessage();
    const VRXLoopMessage::Message request = out ? out->GetData() : VRXLoopMessage::Message();
    const unsigned set = request.data && request.length ? request.data[0] : 0;
    const uint32_t size = CalibrationSetSize();
    const VRXLoopMessage::Message payload = message->GetData();
    // Tested before any address is formed from set, so neither a wrong index nor a wrong length
    // can reach the copy.
    if (set >= _layout.calibrationSets || payload.length != size || !payload.data) {
        ProcessCorruptMessage(message);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(record->lock());
        // With sets of 40 bytes, set 1 starts at byte 40. The other set keeps its contents, and
        // the reply is completed with this set's bytes alone.
        uint8_t* bytes = record->bytes() + size_t(set) * size;
        std::memcpy(bytes, payload.data, size);
        CompleteReply(message, record->type(), bytes, size);
    }
    // Freshness belongs to the record as a whole, not to a single set.
    record->SetFresh(true);
}

uint32_t QSeriesBoard::BoardRecordSize(VRX_DataTypes type) const
{
    // Has to agree with ProcessBoardCalibration, which completes with one set; the full record
    // size would promise twice the bytes that arrive when there are two sets.
    const VRXBoardRecord* record = RecordOf(VRXBoardRecord::CALIBRATION);
    if (record && record->type() == type)
        return CalibrationSetSize();
    return VRXBoardModel::BoardRecordSize(type);
}

// For the read-back type alone the call goes past VRXBoardModel to VRXBoard's version.
// VRX_NO_DATA_TYPE is ruled out first, so a member without a read-back does not match data that
// carries that type.
VRX_Error QSeriesBoard::returnDataByType(DeviceData* data)
{
    // The next read-back brings a fresh reading.
    if (data && _layout.readBackType != VRX_NO_DATA_TYPE && data->type == _layout.readBackType)
        return VRXBoard::returnDataByType(data);
    return VRXBoardModel::returnDataByType(data);
}

// --- buffered data ----------------------------------------------------------------

bool QSeriesBoard::ProcessData(VRX_Return* result, int count)
{
    if (!result)
        return false;
    // A negative count is reported as 0 instead of wrapping to a huge unsigned number.
    const uint32_t n = count > 0 ? uint32_t(count) : 0;
    // Data needs room for four bytes but no particular alignment, thanks to memcpy. When it is
    // null, only the code and the type are set.
    if (result->data)
        std::memcpy(result->data, &n, sizeof n);
    result->error = VRX_SUCCESS;
    result->type = _layout.countType;
    return true;
}

void QSeriesBoard::ProcessDeviceSpecificAsynchronousDataCollection()
{
    const VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    const unsigned wanted = CollectionRequestedCount();
    uint32_t handed = 0;
    // With nothing requested or no data record, handed stays 0 and the callback below still runs,
    // so the subscriber learns that the collection ended.
    if (wanted && data) {
        std::vector<uint8_t> samples(size_t(wanted) * data->size());
        // The store may hand over fewer than wanted; the loop stops at handed, so the unused tail
        // of the buffer is not replayed as samples of zeros.
        handed = Database().RemoveFromUserQueue(wanted, samples.data());
        for (uint32_t i = 0; i < handed; ++i)
            ReplaySample(samples.data() + size_t(i) * data->size(), data->size());
    }
    // Comes after the replays, so the count closes the collection. It is passed by the address of
    // a local variable, which is valid only until this method returns.
    if (VRXCompletionFunction callback = CollectionCallback())
        callback(VRX_Return(VRX_SUCCESS, _layout.countType, &handed, this));
}

void QSeriesBoard::ReplaySample(const uint8_t* sample, uint32_t size)
{
    // A stored sample has no request of its own, so one is made for the reply to refer to; it is
    // not sent from here. The sample has the record's full size, so ProcessSingleIO above leaves
    // it to the base class instead of treating it as a short form. The reply carries the low byte
    // of the board's present status, not one saved with the sample.
    VRXLoopOutMessage* out = GetLoopOutMessage(this, address(), SEND_IO, "SENDIO", emptyArg,
                                               sizeof emptyArg, VRX_GENERIC_BOARD_MESSAGE,
                                               VRX_PRIORITY_NORMAL);
    if (!out)
        return;
    // Decoded here, on the board thread, as the board's own reply: each
    // sample passes the ring and reaches the subscriber before the count.
    DoProcessInMessage(new VRXLoopInMessage9Bit(uint8_t(status() & 0xFF), sample, size, out));
}

} // namespace HwLink
