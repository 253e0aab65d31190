/*
 * Turns the K-series calls into board commands and gives channels typed access to the latest
 * records. Each macro line ties a command code, a name and a payload to an asynchronous and a
 * synchronous form. The readers find a record by its role, check that it is long enough for the
 * fields they want, and copy them out under that record's lock.
 */
#include "boards/KSeries/KSeriesBoard.h"

#include "boards/VRXModelCommandPair.h"

#include <cstring>

namespace HwLink {

namespace {

// Places in the output record of both boards.
constexpr uint32_t kPeriodOffset = 0;
constexpr uint32_t kRangeOffset = 8;
constexpr uint32_t kBiasOffset = 26;
// Refers to the data record, unlike the three places above, which lie in the output record.
constexpr uint32_t kStatusOffset = 16;

// Two calls share each of these names and its command code: SetPeriod sends a float alone and
// SetAcquisitionTime a float and a count, while SetRange sends either an index byte or a float and
// a count.
constexpr const char* kPeriod = "ConfigureGateInternalPeriod";
constexpr const char* kRange = "ConfigureGateInternalRange";

VRXModelPayload FloatAndByte(float value, uint8_t byte)
{
    return VRXModelPayload().Float(value).Octet(byte);
}

} // namespace

KSeriesBoard::KSeriesBoard(const char* name, VRXDeviceTypes type, uint8_t address,
                           VRXHardware* parent, unsigned channelCount, uint32_t valueOffset)
    : VRXBoardModel(name, type, address, parent), _channelCount(channelCount), _valueOffset(valueOffset)
{
    SetDataStatusOffset(int(kStatusOffset));
}

KSeriesBoard::~KSeriesBoard()
{
    Shutdown();
}

// --- commands ---------------------------------------------------------------

VRX_MODEL_COMMAND_PAIR(KSeriesBoard, ActuateRelay, VRX_MODEL_ARGS(bool on), ACTUATE_RELAY, "ActuateRelay",
                       VRXModelPayload().Bool(on))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, Calibrate, VRX_MODEL_ARGS(bool on), CALIBRATION_INTERNAL,
                       "CalibrationInternal", VRXModelPayload().Bool(on, true))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, SetCalibrationSource, VRX_MODEL_ARGS(uint8_t source), CALIBRATION_SOURCE,
                       "CalibrationSource", VRXModelPayload().Byte(source))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, RecallCalibration, VRX_MODEL_NO_ARGS, CALIBRATION_RCL, "CalibrationRcl",
                       VRXModelPayload())
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, SaveCalibration, VRX_MODEL_NO_ARGS, CALIBRATION_SAVE, "CalibrationSave",
                       VRXModelPayload())
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, SetGatePolarity, VRX_MODEL_ARGS(bool positive),
                       CONFIGURE_GATE_EXTERNAL_POLARITY, "ConfigureGateExternalPolarity",
                       VRXModelPayload().Bool(positive, true))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, SetPeriod, VRX_MODEL_ARGS(float seconds), CONFIGURE_GATE_INTERNAL_PERIOD,
                       kPeriod, VRXModelPayload().Float(seconds))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, SetAcquisitionTime, VRX_MODEL_ARGS(float seconds, uint8_t count),
                       CONFIGURE_GATE_INTERNAL_PERIOD, kPeriod, FloatAndByte(seconds, count))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, SetRange, VRX_MODEL_ARGS(uint8_t range), CONFIGURE_GATE_INTERNAL_RANGE,
                       kRange, VRXModelPayload().Byte(range))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, SetRange, VRX_MODEL_ARGS(float range, uint8_t count),
                       CONFIGURE_GATE_INTERNAL_RANGE, kRange, FloatAndByte(range, count))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, SetBiasMax, VRX_MODEL_ARGS(int16_t volts),
                       CONFIGURE_HIVOLTAGE_EXTERNAL_MAX_VALUE, "ConfigureHiVoltageExternalMaxValue",
                       VRXModelPayload().I16(volts))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, SetBias, VRX_MODEL_ARGS(int16_t volts), CONFIGURE_HIVOLTAGE_EXTERNAL_VOLTS,
                       "ConfigureHiVoltageExternalVolts", VRXModelPayload().I16(volts))
VRX_MODEL_COMMAND_PAIR(KSeriesBoard, GetExternalBias, VRX_MODEL_NO_ARGS, FETCH_EXTERNAL, "FetchExternal",
                       VRXModelPayload())

// --- records ----------------------------------------------------------------

float KSeriesBoard::ChannelValue(unsigned channel) const
{
    // Channels count from 0 here. The end of the wanted float must lie within the record: on the
    // K88, channel 31 ends at 22 + 4 * 32 = 150, exactly the record size, and channel 32 is
    // refused by the count. A refused channel gives 0, which a caller cannot tell from a measured
    // 0.
    const VRXBoardRecord* data = RecordOf(VRXBoardRecord::DATA);
    float value = 0.0f;
    if (data && channel < _channelCount && _valueOffset + 4 * (channel + 1) <= data->size()) {
        std::lock_guard<std::recursive_mutex> guard(data->lock());
        // Copied bytewise because the values need not be aligned; on the K88 they start at offset
        // 22.
        std::memcpy(&value, data->bytes() + _valueOffset + 4 * channel, sizeof value);
    }
    return value;
}

KSeriesBoard::OutputSettings KSeriesBoard::GetOutputSettings() const
{
    OutputSettings settings{};
    // The bias is the last field read, so a record of at least 28 bytes holds all three; a shorter
    // or absent one leaves every setting 0.
    const VRXBoardRecord* output = RecordOf(VRXBoardRecord::OUTPUT);
    if (!output || output->size() < kBiasOffset + 2)
        return settings;
    // One lock spans the three copies so that period, range and bias come from the same state of
    // the record.
    std::lock_guard<std::recursive_mutex> guard(output->lock());
    const uint8_t* bytes = output->bytes();
    std::memcpy(&settings.integrationPeriod, bytes + kPeriodOffset, sizeof settings.integrationPeriod);
    settings.rangeIndex = bytes[kRangeOffset];
    std::memcpy(&settings.externalBias, bytes + kBiasOffset, sizeof settings.externalBias);
    return settings;
}

void KSeriesBoard::SetDataAvailable(bool available)
{
    SetDataAvailableFlag(available);
}

bool KSeriesBoard::GetDataAvailable()
{
    return DataAvailableFlag();
}

} // namespace HwLink
