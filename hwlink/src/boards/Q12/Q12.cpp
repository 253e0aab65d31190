/*
 * Implements the Q12's commands and turns its samples into timed records. Both the live answer in
 * FillLiveSample and the fast I/O message in ProcessFastIO go through ApplyHeader, which extends
 * the 12-bit counter and computes the time, so the two paths share its counter state. Timing comes
 * from the latest output record; the charge of fast samples also needs the calibration gains and
 * the range factors that ProcessBoardValue sets. ProcessInitiate restarts the check for missed
 * sub-samples.
 */
#include "boards/Q12/Q12.h"

#include "boards/QSeries/QSeriesCommands.h"
#include "boards/QSeries/QSeriesSample.h"
#include "boards/VRXBoardModels.h"
#include "hardware/VRXLoopInMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace HwLink {

namespace {

// Entries are matched to the members of FamilyCommands by position, so their order matters and
// differs from the command codes: source (2) stands before gain (1).
const QSeriesBoard::FamilyCommands kCommands = {
    {Q12::CALIBRATION_SOURCE, "CALIBRATIONSOURCE"},
    {Q12::CALIBRATION_GAIN, "CALIBRATIONGAIN"},
    {Q12::CALIBRATION_RCL, "CALIBRATIONRCL"},
    {Q12::CALIBRATION_SAVE, "CALIBRATIONSAVE"},
    {Q12::CONFIGURE_CAPACITOR, "CONFIGURECAPACITOR"},
    {Q12::CONFIGURE_ACCUMULATION, "CONFIGUREACCUMULATION"},
    {Q12::CONFIGURE_GATE_EXTERNAL_POLARITY, "CONFIGUREGATEEXTERNALPOLARITY"},
    {Q12::CONFIGURE_GATE_INTERNAL_PERIOD, "CONFIGUREGATEINTERNALPERIOD"},
    {Q12::CONFIGURE_GATE_INTERNAL_RANGE, "CONFIGUREGATEINTERNALRANGE"},
    {Q12::SET_CONFIGURATION, "SETCONFIGURATION"},
    {Q12::CONFIGURE_GATE_INTERNAL_RESET, "CONFIGUREGATEINTERNALRESET"},
    {Q12::TRIGGER_CONNECTOR, "TRIGGERCONNECTOR"},
};

const QSeriesBoard::Layout kLayout = {
    &kCommands,
    Q12::COUNT_TYPE,
    20, // live answer: the record from the extended counter on
    30, // shortened record: without its last two bytes
    30,
    1, // one record for both calibration requests
    2,
    Q12::EXTERNAL_BIAS_DATA,
};

// Header word of a sample.
constexpr uint16_t kNoSample = 1u << 14;
constexpr uint16_t kCounterMask = 0x0FFF;
constexpr uint32_t kCounterWrap = 4096;

VRXBoard* CreateQ12(const char* name, uint8_t address, VRXHardware* parent)
{
    return new Q12(name, address, parent);
}

const bool registered = VRXBoardModels::RegisterModel(Q12_BOARD, {&CreateQ12, nullptr});

// The calls follow the field order of VRX_PIDSetupQ12 and add up to its 36 bytes: 2 + 5 * 4 + 2 +
// 3 * 4.
VRXModelPayload PIDSetupPayload(int8_t b0, int8_t b1, float f0, float f1, float f2, float f3, float f4,
                                uint16_t w, float g0, float g1, float g2)
{
    const uint8_t head[2] = {uint8_t(b0), uint8_t(b1)};
    return VRXModelPayload()
        .Raw(head, sizeof head)
        .Float(f0)
        .Float(f1)
        .Float(f2)
        .Float(f3)
        .Float(f4)
        .U16(w)
        .Float(g0)
        .Float(g1)
        .Float(g2);
}

} // namespace

Q12::Q12(const char* name, uint8_t address, VRXHardware* parent)
    : QSeriesBoard(name, Q12_BOARD, address, parent, kLayout)
{
    (void)registered;
    SetBufferedCountOffset(offsetof(VRX_OutputQ12, bufferedSamples));
    SetRingFailureText("Q12: Could not allocate data buffer.");
    ReplyFillsRecord(FETCH_EXTERNAL, &_externalBias);
    ReplyFillsRecord(FETCH_DIGITAL, &_digital);
    ReplyFillsRecord(PID_SETUP_READ, &_pidSetup);
    ReplyFillsRecord(PID_READ, &_pid);
    ReplyFillsRecord(PROFILE_READ, &_profile);
}

Q12::~Q12()
{
    Shutdown();
}

// --- commands ---------------------------------------------------------------

QSERIES_COMMAND_PAIR(Q12, SetExternalBiasMax, QSERIES_ARGS(int16_t volts),
                     CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE, "CONFIGUREHIVOLTAGEEXTERNALMAXVALUE",
                     WideSetPoint(volts))
QSERIES_COMMAND_PAIR(Q12, SetExternalBias, QSERIES_ARGS(int16_t volts), CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS,
                     "CONFIGUREHIVOLTAGEEXTERNALVOLTS", WideSetPoint(volts))
QSERIES_COMMAND_PAIR(Q12, ReadExternalBias, QSERIES_NO_ARGS, FETCH_EXTERNAL, "FETCHEXTERNAL",
                     VRXModelPayload())
QSERIES_COMMAND_PAIR(Q12, GetDigital, QSERIES_NO_ARGS, FETCH_DIGITAL, "FETCHDIGITAL", VRXModelPayload())
QSERIES_COMMAND_PAIR(Q12, SetPIDSetup,
                     QSERIES_ARGS(int8_t b0, int8_t b1, float f0, float f1, float f2, float f3, float f4,
                                  uint16_t w, float g0, float g1, float g2),
                     PID_SETUP, "PIDSETUP", PIDSetupPayload(b0, b1, f0, f1, f2, f3, f4, w, g0, g1, g2))
QSERIES_COMMAND_PAIR(Q12, GetPIDSetup, QSERIES_NO_ARGS, PID_SETUP_READ, "PIDSETUPREAD", VRXModelPayload())
QSERIES_COMMAND_PAIR(Q12, SetPID, QSERIES_ARGS(bool on), PID, "PID", VRXModelPayload().Bool(on))
QSERIES_COMMAND_PAIR(Q12, GetPID, QSERIES_NO_ARGS, PID_READ, "PIDREAD", VRXModelPayload())
QSERIES_COMMAND_PAIR(Q12, SetProfile, QSERIES_ARGS(bool on), PROFILE, "PROFILE", VRXModelPayload().Bool(on))
QSERIES_COMMAND_PAIR(Q12, GetProfile, QSERIES_NO_ARGS, PROFILE_READ, "PROFILEREAD", VRXModelPayload())

// --- samples ----------------------------------------------------------------

uint32_t Q12::ApplyHeader(VRX_DataQ12& record, uint16_t header, const VRX_OutputQ12& output)
{
    record.headerBits = uint8_t((header >> 12) & 3);
    const uint32_t n = header & kCounterMask;
    // A counter below the previous one is taken as one wrap: 0 after 4095 adds 4096, giving k =
    // 4096. An equal counter adds nothing, so a sample applied twice keeps its number.
    if (_previousCounter12 > n)
        _counterExtension += kCounterWrap;
    _previousCounter12 = n;
    const uint32_t k = _counterExtension + n;
    record.sampleCounter = record.extendedCounter = k;

    // Zero would divide by zero below, so it counts as one sub-sample per integration.
    const uint32_t d = output.subsamples ? output.subsamples : 1;
    const float period = output.integrationPeriod;
    // Sample 0 and fixed-time samples are timed at one period. Otherwise each completed
    // integration adds T1 + T2 + T3, the running one adds T2, and each sub-sample adds period / d.
    // With T1 = 100, T2 = 50 and T3 = 50 microseconds, a period of 0.01 s, d = 4 and k = 5, t =
    // 0.0002 + 0.00005 + 6 * 0.01 / 4 = 0.01525 s.
    float t = period;
    if (!output.fixedTime && k != 0) {
        const unsigned c = output.capacitor & 1;
        const float t1 = float(output.resetTime[c]) * 1e-6f;
        const float t2 = float(output.settleTime[c]) * 1e-6f;
        const float t3 = float(output.setupTime) * 1e-6f;
        t = (t1 + t2 + t3) * float(k / d) + t2 + float(k + 1) * period / float(d);
    }
    record.sampleTime = t;
    // A time the words cannot hold (negative, or beyond them) reads as 0.
    const bool fits = t >= 0.0f && t < 4294967296.0f;
    record.seconds = fits ? uint32_t(t) : 0;
    record.nanoseconds = fits ? uint32_t((double(t) - double(record.seconds)) * 1e9) : 0;
    // The position within the integration, 0 for its first sub-sample: k = 5 with d = 4 gives 1.
    return k % d;
}

void Q12::FillLiveSample(uint8_t* record, uint32_t size, const uint8_t* answer, uint32_t length)
{
    // ApplyHeader is given the kept record, so only that record is accepted, and two bytes are the
    // least that hold the header word.
    if (record != _data.bytes() || size != sizeof(VRX_DataQ12) || length < 2)
        return;
    // Copied before ApplyHeader runs so that raw bytes cannot overwrite the counters and times it
    // derives.
    std::memcpy(record + QSeriesSample::LIVE_ANSWER_OFFSET, answer,
                std::min<uint32_t>(length, size - QSeriesSample::LIVE_ANSWER_OFFSET));
    ApplyHeader(_data.value(), uint16_t(answer[0] | (answer[1] << 8)), _output.Get());
}

void Q12::ProcessFastIO(VRXLoopInMessage* message)
{
    FastIO sample;
    if (!ReplyAs(message, &sample)) {
        ProcessCorruptMessage(message);
        return;
    }
    const VRX_OutputQ12 output = _output.Get();
    const VRX_CalibrationQ12 calibration = _calibration.Get();
    std::lock_guard<std::recursive_mutex> guard(_data.lock());
    VRX_DataQ12& record = _data.value();
    // Taken before the status is written, so restoring it after a missed sub-sample brings the old
    // status back too.
    const VRX_DataQ12 before = record;
    record.status = sample.status;
    // Such a message updates the status and clears the fresh mark; counter, time and charge stay
    // as they were.
    if (sample.header & kNoSample) {
        _data.SetFresh(false);
        return;
    }
    const uint32_t j = ApplyHeader(record, sample.header, output);
    const unsigned c = output.capacitor & 1;
    const float factor = RangeFactor(c);
    // Readings accumulate within an integration: for j = 0, 1, 2 and charges 3, 5, 9 the record
    // gets 3, 2, 4. The undifferenced charge is kept for the next sub-sample.
    for (unsigned channel = 0; channel < CHANNEL_COUNT; ++channel) {
        const float charge = -(factor * float(sample.raw[channel]) * calibration.gain[c][channel]);
        // Within an integration each sub-sample reports what it added.
        record.charge[channel] = j > 0 ? charge - _lastFastCharge[channel] : charge;
        _lastFastCharge[channel] = charge;
    }
    const uint32_t k = record.extendedCounter;
    // The first sub-sample of an integration needs no predecessor. For a later one, k = 7 after k
    // = 5 is a gap, since 7 > 6; the 64-bit sum keeps the + 1 from wrapping.
    const bool missed = j > 0 && uint64_t(k) > uint64_t(_lastReported) + 1;
    // Updated even when the sample is dropped, as is _lastFastCharge, so that the next sub-sample
    // has its predecessor.
    _lastReported = k;
    if (missed) {
        // A difference over a missed sub-sample means nothing.
        record = before;
        return;
    }
    _data.SetFresh(true);
}

// --- records ----------------------------------------------------------------

void Q12::ProcessBoardValue(VRXLoopInMessage* message)
{
    VRX_ValueQ12 value;
    // The factors change only when the message reads as a value record; the family's handling
    // follows either way.
    if (ReplyAs(message, &value))
        SetRangeFactors(value.capacitance[0], value.capacitance[1], 0);
    QSeriesBoard::ProcessBoardValue(message);
}

bool Q12::EntersRing(const uint8_t* latest, const uint8_t* sample) const
{
    return BelowBufferedCount(latest, sample);
}

bool Q12::UpdateSampleRing(uint32_t bufferedCount)
{
    return ResizeSampleRing(_output.value().bufferedSamples, bufferedCount, MAX_DATA_BUFFER);
}

void Q12::ProcessInitiate(VRXLoopInMessage* message)
{
    // From 0, a sample with k = 1 counts as the next one rather than as following a gap.
    _lastReported = 0;
    QSeriesBoard::ProcessInitiate(message);
}

} // namespace HwLink
