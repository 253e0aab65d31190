/*
 * Runs a K14 board on top of the K-series base, which handles the replies not treated here.
 * Samples arrive as SENDIO answers or as fast I/O messages, and both end in the kept data record.
 * The value record's flags select how a fast message is decoded, so that record must match the
 * board's setting. A member flag marks the board's own short sample while it is being stored,
 * which keeps it out of the sample ring.
 */
#include "boards/K14/K14.h"

#include "boards/QSeries/QSeriesSample.h"
#include "boards/VRXBoardModels.h"
#include "boards/VRXByteOrder.h"
#include "boards/VRXModelCommandPair.h"
#include "hardware/VRXLoopInMessage.h"

#include <cstddef>
#include <cstring>

namespace HwLink {

namespace {

// The board's own SENDIO answer: the data record from the trigger count on.
constexpr uint32_t kLiveSampleSize = 11;
// Bit 6 of the value record's first byte: fast I/O messages carry a sum.
constexpr uint8_t kSumLayout = 0x40;
// A 2-byte word, a 4-byte sum and a status byte.
constexpr uint32_t kSumMessageSize = 7;
// The float starts at byte 6 and the status is byte 10; bytes 2 to 5 are not used.
constexpr uint32_t kValueMessageSize = 11;

VRXBoard* CreateK14(const char* name, uint8_t address, VRXHardware* parent)
{
    return new K14(name, address, parent);
}

const bool registered = VRXBoardModels::RegisterModel(K14_BOARD, {&CreateK14, nullptr});

} // namespace

K14::K14(const char* name, uint8_t address, VRXHardware* parent)
    : KSeriesBoard(name, K14_BOARD, address, parent, CHANNEL_COUNT, offsetof(VRX_DataK14, current))
{
    (void)registered;
    // The base class handles samples and output records as raw bytes, so it is told where this
    // board's fields lie.
    SetSampleCounterOffset(offsetof(VRX_DataK14, sampleCounter));
    SetBufferedCountOffset(offsetof(VRX_OutputK14, bufferedSamples));
    ReplyFillsRecord(FETCH_CURRENT, &_current);
    ReplyFillsRecord(FETCH_DIGITAL, &_digital);
    ReplyFillsRecord(FETCH_EXTERNAL, &_externalBias);
    _output.value().integrationPeriod = -1.0f;
}

K14::~K14()
{
    Shutdown();
}

const char* K14::deviceDescription() const
{
    return "K14 Electrometer";
}

// --- commands ---------------------------------------------------------------

VRX_MODEL_COMMAND_PAIR(K14, GetCurrent, VRX_MODEL_NO_ARGS, FETCH_CURRENT, "FetchCurrent", VRXModelPayload())
VRX_MODEL_COMMAND_PAIR(K14, GetDigital, VRX_MODEL_NO_ARGS, FETCH_DIGITAL, "FetchDigital", VRXModelPayload())
VRX_MODEL_COMMAND_PAIR(K14, ConfigureTrimOffset, VRX_MODEL_ARGS(float offset), CONFIGURE_TRIM_OFFSET,
                       "CONFIGURETRIMOFFSET", VRXModelPayload().Float(offset))
VRX_MODEL_COMMAND_PAIR(K14, ConfigureChargeMonitor, VRX_MODEL_ARGS(float charge), CONFIGURE_CHARGE_MONITOR,
                       "CONFIGURECHARGEMONITOR", VRXModelPayload().Float(charge))
VRX_MODEL_COMMAND_PAIR(K14, SetCombineRelay, VRX_MODEL_ARGS(bool on), COMBINE_RELAY, "COMBINERELAY",
                       VRXModelPayload().Bool(on))
VRX_MODEL_COMMAND_PAIR(K14, SetBeamDetect, VRX_MODEL_ARGS(float threshold, uint32_t first, uint32_t second),
                       CONFIGURE_BEAM_DETECT, "CONFIGUREBEAMDETECT",
                       VRXModelPayload().Float(threshold).U32(first).U32(second))

void K14::SendReadBack()
{
    // No callback is needed: the constructor ties the FETCH_EXTERNAL reply to the kept
    // external-bias record.
    GetExternalBias(VRX_PRIORITY_LOW, nullptr);
}

// --- records ----------------------------------------------------------------

unsigned K14::status() const
{
    // The digital-offset bit is added whatever the base reports; the other bits pass through
    // unchanged.
    return KSeriesBoard::status() | (1u << STATUS_DEVICE_DIGITAL_OFFSET);
}

bool K14::EntersRing(const uint8_t* latest, const uint8_t* sample) const
{
    // The flag is tested first, so a live sample stays out whatever its counters say. Other
    // samples are judged by the base class's buffered-count test.
    return !_liveSample && BelowBufferedCount(latest, sample);
}

bool K14::UpdateSampleRing(uint32_t bufferedCount)
{
    return ResizeSampleRing(_output.value().bufferedSamples, bufferedCount, MAX_DATA_BUFFER);
}

// --- replies ----------------------------------------------------------------

// A connect record comes only as the reply to CONNECT: an 11-byte reply to
// SENDIO, or sent unasked, is the board's sample.
void K14::ProcessSingleIO(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    if (message->GetErrorCode() != VRX_SUCCESS || !payload.data || payload.length != kLiveSampleSize) {
        KSeriesBoard::ProcessSingleIO(message);
        return;
    }
    // Starts from the latest record because the answer covers only bytes 12 to 22, trigger count
    // to current, and cannot supply the 12 bytes before them.
    VRX_DataK14 sample = _data.Get();
    QSeriesSample::FillFromLiveAnswer(reinterpret_cast<uint8_t*>(&sample), sizeof sample, payload.data,
                                      payload.length, _timeBase);
    // Raised only around StoreSample. Left set, it would make EntersRing refuse the buffered
    // samples that follow.
    _liveSample = true;
    StoreSample(message, &sample);
    _liveSample = false;
}

void K14::ProcessFastIO(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    const bool sums = _value.Get().flags & kSumLayout;
    // The exact length is checked before any byte is read, so the fixed offsets below stay inside
    // the payload.
    if (!payload.data || payload.length != (sums ? kSumMessageSize : kValueMessageSize)) {
        ProcessCorruptMessage(message);
        return;
    }
    const uint8_t* bytes = payload.data;
    const uint16_t word = uint16_t(bytes[0] | (bytes[1] << 8));
    uint8_t status = 0;
    uint8_t overrange = 0;
    float value = 0.0f;
    if (sums) {
        status = bytes[6];
        // Only a message with its top status bit carries a sample.
        if (!(status & 0x80))
            return;
        overrange = (word >> 14) & 1;
        // The low 14 bits count the summed samples and bit 14 is the overrange mark. Word 0x4004
        // means overrange with 4 samples, so a sum of 100 gives 25. A count of 0 skips the
        // division and stores the value 0.
        const unsigned n = word & 0x3FFF;
        if (n)
            value = float(int32_t(GetLE32(bytes + 2))) / float(n);
    } else {
        // In this layout a set top bit drops the message, and the kept record stays as it was.
        if (word & 0x8000)
            return;
        status = bytes[10];
        std::memcpy(&value, bytes + 6, sizeof value);
    }
    // Fast messages carry no range, so the sample takes the one in the latest output record.
    const uint8_t range = _output.Get().rangeIndex;
    {
        std::lock_guard<std::recursive_mutex> guard(_data.lock());
        VRX_DataK14& data = _data.value();
        QSeriesSample::StampTime(_data.bytes(), _timeBase);
        // Both counters take the same new number from the library's own count, as the message
        // brings none that is used.
        data.sampleCounter = data.triggerCount = uint32_t(++_sampleCounter);
        data.rangeIndex = range;
        // Bit 0 is set on each stored sample: status 0x80 is kept as 0x81.
        data.status = uint8_t(status | 1);
        data.overrange = overrange;
        data.current = value;
    }
    _data.SetFresh(true);
}

} // namespace HwLink
