/*
 * Adds the V43 model to the ramped board base: static registration hands VRXBoardModels a creator
 * and an attribute reader, two layout tables tell the base how this model's records are arranged,
 * and the rest is typed access to the kept records. A fast I/O record comes in through
 * ProcessFastIO, which fills the data record that GetLatestData copies out.
 */
#include "boards/V43/V43.h"

#include "boards/VRXBoardModels.h"
#include "hardware/VRXLoopInMessage.h"

#include <cstring>

namespace HwLink {

static_assert(sizeof(V43::VRX_DataV43) == 52, "the data record of the V43");
static_assert(sizeof(V43::VRX_OutputV43) == 69, "the output record of the V43");
static_assert(sizeof(V43::VRX_ValueV43) == 12, "the value record of the V43");
static_assert(sizeof(V43::VRX_CalibrationV43) == 128, "the calibration record of the V43");
static_assert(sizeof(V43::VRX_ConfigurationV43) == 29, "the configuration record of the V43");

namespace {

// 14 bytes ahead of the sums plus eight 4-byte floats: 14 + 8 * 4 = 46.
constexpr uint32_t kFastIOLength = 46;

const VRXIOBoard::Layout kLayout = {
    37,    // trigger points
    0,     // no short output record
    0,     // no short configuration record
    40,    // older firmware's sample
    false, // samples below the trigger points
    true,  // a previous sample number 0 lets any sample in
    VRXRampedIOBoard::CONFIGURE_PERIOD,
    VRXRampedIOBoard::FETCH_TEMPERATURE,
};

const VRXRampedIOBoard::OutputLayout kOutputs = {
    V43::ANALOG_OUTPUTS,
    8,  // digital outputs
    33, // period
    0,  // polarity mask
};

VRXBoard* CreateV43(const char* name, uint8_t address, VRXHardware* parent)
{
    return new V43(name, address, parent);
}

void ReadV43Attributes(VRXBoard* board, const XMLNode& element)
{
    // The cast is unchecked; it holds because this reader is registered together with CreateV43.
    auto* v43 = static_cast<V43*>(board);
    ReadRampRate(v43, element, "ramp_rate", 0, V43::ANALOG_OUTPUTS);
    ReadAveragingPeriod(v43, element);
}

const bool registered = VRXBoardModels::RegisterModel(V43_BOARD, {&CreateV43, &ReadV43Attributes});

} // namespace

V43::V43(const char* name, uint8_t address, VRXHardware* parent)
    : VRXRampedIOBoard(name, V43_BOARD, address, parent, kLayout, kOutputs)
{
    (void)registered;
    _output.value().period = -1.0f;
    _value.value().reference = 10.0f;
}

V43::~V43()
{
    // Stops the board while the V43 part still exists: its records and overrides are gone by the
    // time the base destructor runs.
    Shutdown();
}

bool V43::SetCalibration(const VRX_CalibrationV43& calibration, VRXMessagePriority priority,
                         VRXCompletionFunction callback)
{
    return SendCalibration(&calibration, sizeof calibration, priority, callback);
}

bool V43::SetCalibration(const VRX_CalibrationV43& calibration, VRX_Return* result)
{
    return SendCalibration(&calibration, sizeof calibration, result);
}

void V43::GetLatestData(VRX_DataV43* data) const
{
    if (data)
        _data.CopyTo(data);
}

void V43::GetLatestOutput(VRX_OutputV43* output) const
{
    if (output)
        _output.CopyTo(output);
}

VRXCallback* V43::NewRampCallback(uint8_t output)
{
    return new RampCallback<V43>(this, output);
}

// The eight inputs arrive as sums; a set polarity bit reports its input
// inverted.
void V43::ProcessFastIO(VRXLoopInMessage* message)
{
    ProcessTimedFastIO(message, kFastIOLength, [this](const uint8_t* record, uint16_t count, uint8_t*) {
        VRX_DataV43& data = _data.value();
        // Updated even when count is 0. Mask 0x01 with raw inputs 0x03 gives 0x02.
        data.digitalInputs = uint8_t(_configuration.value().polarityMask ^ record[1]);
        // Without samples there is no mean: this avoids dividing by 0 and leaves the last analog
        // values in place.
        if (count == 0)
            return;
        for (unsigned input = 0; input < 8; ++input) {
            float sum;
            // Copied bytewise, since offset 14 does not promise float alignment.
            std::memcpy(&sum, record + 14 + 4 * input, sizeof sum);
            data.analogInputs[input] = sum / float(count);
        }
    });
}

} // namespace HwLink
