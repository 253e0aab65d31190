/*
 * Turns the raw converter sums of a J61 board into calibrated values for two channels. Value and
 * configuration records set a conversion factor per channel, and the calibration record supplies
 * gains, offsets and temperature coefficients. Each fast I/O reply is then scaled with what is
 * kept at that moment, so acknowledged calibration and range commands must update the kept records
 * before later samples are converted. The finished sample goes into the kept data record and out
 * with the reply.
 */
#include "boards/J61/J61.h"

#include "boards/QSeries/QSeriesSample.h"
#include "boards/VRXBoardModels.h"
#include "boards/VRXModelCommandPair.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"

#include <cstring>

namespace HwLink {

namespace {

const VRXIOBoard::Layout kLayout = {
    4,     // buffered-sample count
    0,     // no short output record
    0,     // no short configuration record
    14,    // the board's own sample: the data record from byte 12 on
    false, // samples below the buffered-sample count
    true,  // a previous sample number 0 lets any sample in
    J61::CONFIGURE_PERIOD,
    J61::FETCH_TEMPERATURE,
};

constexpr unsigned kRangeShift = 4;

VRXBoard* CreateJ61(const char* name, uint8_t address, VRXHardware* parent)
{
    return new J61(name, address, parent);
}

// Registration is a side effect of initialising this constant, so no other code has to call it.
const bool registered = VRXBoardModels::RegisterModel(J61_BOARD, {&CreateJ61, nullptr});

// A range byte selects range 1 when it is not 0, so that no byte of a reply
// reads beyond the tables.
unsigned RangeOf(uint8_t range)
{
    return range ? 1 : 0;
}

} // namespace

J61::J61(const char* name, uint8_t address, VRXHardware* parent)
    : VRXIOBoard(name, J61_BOARD, address, parent, kLayout)
{
    (void)registered;
    _output.value().period = -1.0f;
}

J61::~J61()
{
    // Called here because the kept records and this class's overrides still exist while the
    // destructor body runs.
    Shutdown();
}

// --- commands ---------------------------------------------------------------

VRX_MODEL_COMMAND_PAIR(J61, SetCalibration, VRX_MODEL_ARGS(const VRX_CalibrationJ61& calibration),
                       CALIBRATE, "CALIBRATE", VRXModelPayload().Raw(&calibration, sizeof calibration))
VRX_MODEL_COMMAND_PAIR(J61, SetRange, VRX_MODEL_ARGS(uint8_t channel, uint8_t range), CONFIGURE_RANGE,
                       "CONFIGURERANGE", VRXModelPayload().Octet(channel).Octet(range))
VRX_MODEL_COMMAND_PAIR(J61, ClearCalibration, VRX_MODEL_NO_ARGS, CALIBRATE_CLEAR, "CALIBRATECLEAR",
                       VRXModelPayload())

// --- records ----------------------------------------------------------------

float J61::ConversionFactor(unsigned channel) const
{
    return channel < CHANNEL_COUNT ? _factors[channel] : 0.0f;
}

float J61::Temperature() const
{
    return _temperature.Get();
}

bool J61::GetDataAvailable()
{
    return DataAvailableFlag();
}

// A factor depends on both records, the range from one and the full scale from the other. Full
// scale 10 gives 10 * 2^-15 = 0.00030517578125, which is also the default. A full scale of 0 keeps
// the previous factor, so a channel is not scaled to nothing.
void J61::UpdateConversionFactors()
{
    const VRX_ValueJ61 value = _value.Get();
    const VRX_ConfigurationJ61 configuration = _configuration.Get();
    for (unsigned c = 0; c < CHANNEL_COUNT; ++c) {
        const float fullScale = value.fullScale[RangeOf(configuration.range[c])];
        if (fullScale != 0.0f)
            _factors[c] = fullScale * COUNT_SCALE;
    }
}

void J61::RecordArrived(VRXBoardRecord::Role role)
{
    // The two records can arrive in either order, so each one triggers the calculation.
    if (role == VRXBoardRecord::VALUE || role == VRXBoardRecord::CONFIGURATION)
        UpdateConversionFactors();
}

// --- replies ----------------------------------------------------------------

void J61::ProcessBoardCalibration(VRXLoopInMessage* message)
{
    // The short form is 32 bytes: four gains and four offsets of 4 bytes each, which lead the full
    // record.
    FillLeading(message, &_calibration, SHORT_CALIBRATION_SIZE);
}

// An acknowledged calibration or range is applied to the kept records as
// it was sent.
void J61::ProcessDeviceMessage(VRXLoopInMessage* message)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    // Without an outgoing message the command is 0, which matches neither case below and leaves
    // the reply to the base class.
    const uint8_t command = out ? out->GetCommand() : 0;
    if (message->GetErrorCode() != VRX_SUCCESS || (command != CALIBRATE && command != CONFIGURE_RANGE)) {
        VRXIOBoard::ProcessDeviceMessage(message);
        return;
    }
    const VRXLoopMessage::Message sent = out->GetData();
    if (command == CALIBRATE) {
        // Only 86 or 32 bytes pass, so the copy cannot run past the kept record. The short form
        // leaves the temperature coefficients as they were.
        if (!sent.data || (sent.length != _calibration.size() && sent.length != SHORT_CALIBRATION_SIZE)) {
            ProcessCorruptMessage(message);
            return;
        }
        Acknowledge(&_calibration, [&](uint8_t* bytes) { std::memcpy(bytes, sent.data, sent.length); });
    } else if (sent.data && sent.length >= 2 && sent.data[0] < CHANNEL_COUNT) {
        // A channel beyond the two has no place in the record.
        Acknowledge(&_configuration, [&](uint8_t* bytes) { bytes[sent.data[0]] = sent.data[1]; });
        // The factors still belong to the old range until this runs; the next sums would be scaled
        // wrongly without it.
        UpdateConversionFactors();
    }
    ProcessVoidReturnMessage(message);
}

void J61::ProcessFastIO(VRXLoopInMessage* message)
{
    FastIO sample;
    if (!ReplyAs(message, &sample)) {
        ProcessCorruptMessage(message);
        return;
    }
    const VRX_CalibrationJ61 calibration = _calibration.Get();
    const VRX_ConfigurationJ61 configuration = _configuration.Get();
    const bool compensated = _value.Get().mode != UNCOMPENSATED_MODE;
    std::lock_guard<std::recursive_mutex> guard(_data.lock());
    VRX_DataJ61& data = _data.value();
    // Flags 0x30 give range bits 3. These bits are only reported; the conversion below uses the
    // configured ranges.
    data.rangeBits = uint8_t((sample.flags >> kRangeShift) & 3);
    data.status = sample.status;
    // Leaves before the division by the sample count. Status and range bits are already updated,
    // but time, sample number and values stay those of the last real sample.
    if (sample.samples == 0) {
        message->ProcessCallback(VRX_Return(VRX_NO_DATA, VRX_NO_DATA_TYPE, nullptr, this), 0);
        return;
    }
    QSeriesSample::StampTime(_data.bytes(), _timeBase);
    data.sampleNumber = data.sampleCount = uint32_t(++_sampleCounter);

    float values[CHANNEL_COUNT];
    for (unsigned c = 0; c < CHANNEL_COUNT; ++c) {
        const unsigned r = RangeOf(configuration.range[c]);
        // A sum of 1000 over 4 samples has mean 250; with the default factor that is about 0.0763
        // before offset and gain.
        const float mean = float(sample.sums[c]) / float(sample.samples);
        values[c] = (mean * _factors[c] - calibration.offset[r][c]) * calibration.gain[r][c];
    }
    if (compensated) {
        if (RangeOf(configuration.range[0]) == 0)
            _temperature.CopyFrom(&values[0]);
        // Channel 1 supplies the temperature only in range 0; in range 1 the last kept temperature
        // is used. With d = 2, linear 0.01, quadratic 0 and additive 0.5, a channel 2 value of 100
        // becomes 0.98 * 100 - 1 = 97.
        const float d = _temperature.Get() - calibration.referenceTemperature;
        values[1] = (1.0f - (calibration.linear * d + calibration.quadratic * d * d)) * values[1]
                    - calibration.additive * d;
    }
    data.values[0] = values[0];
    data.values[1] = values[1];
    _data.SetFresh(true);
    CompleteReply(message, SAMPLE_DATA, _data.bytes(), _data.size());
}

} // namespace HwLink
