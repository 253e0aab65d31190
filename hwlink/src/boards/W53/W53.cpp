/*
 * Implements the W53 board model on top of VRXBoardModel. Each command exists in a queued and a
 * waiting form, generated from one payload expression, so both send the same bytes. Encoder
 * presets are only stored when set; SendPresetParameters later takes a copy of them and sends one
 * configuration command for each encoder that has one. A lock guards the presets, so they may be
 * set on one thread while another sends them.
 */
#include "boards/W53/W53.h"

#include "boards/VRXBoardModels.h"
#include "boards/VRXModelCommandPair.h"

#include <algorithm>
#include <iterator>

namespace HwLink {

namespace {

constexpr const char* kConfigureEncoder = "ConfigureEncoder";

VRXBoard* CreateW53(const char* name, uint8_t address, VRXHardware* parent)
{
    return new W53(name, address, parent);
}

// The initializer does the work: it runs during static initialization and enters the factory for
// W53_BOARD. The constant itself carries no further meaning.
const bool registered = VRXBoardModels::RegisterModel(W53_BOARD, {&CreateW53, nullptr});

// A point number and a flag, one byte each.
VRXModelPayload PointAndFlag(uint8_t point, bool flag)
{
    return VRXModelPayload().Octet(point).Octet(flag ? 1 : 0);
}

// Seven bytes without padding: encoder 1, index enabled, not inverted, value 5 gives 01 01 00 05
// 00 00 00. ResetEncoder differs, as its encoder number goes through Byte and takes two bytes.
VRXModelPayload EncoderPayload(uint8_t encoder, bool indexEnable, bool indexInvert, int32_t value)
{
    return VRXModelPayload()
        .Octet(encoder)
        .Octet(indexEnable ? 1 : 0)
        .Octet(indexInvert ? 1 : 0)
        .I32(value);
}

} // namespace

W53::W53(const char* name, uint8_t address, VRXHardware* parent)
    : VRXBoardModel(name, W53_BOARD, address, parent)
{
    (void)registered;
    // The W53 is not served to the update posting of an NX device.
    SetRecordsPosted(false);
    // The base class is handed the address of a member of this class, which ceases to exist before
    // the base destructor runs.
    ReplyFillsRecord(FETCH_TEMPERATURE, &_temperature);
}

// Shutdown is called here rather than left to a base destructor, because the members and overrides
// of W53 still exist while this body runs.
W53::~W53()
{
    Shutdown();
}

// --- commands ---------------------------------------------------------------

VRX_MODEL_COMMAND_PAIR(W53, SetInputPolarity, VRX_MODEL_ARGS(uint8_t input, bool inverted),
                       CONFIGURE_POLARITY, "ConfigurePolarity", PointAndFlag(input, inverted))
VRX_MODEL_COMMAND_PAIR(W53, GetTemperature, VRX_MODEL_NO_ARGS, FETCH_TEMPERATURE, "FetchTemperature",
                       VRXModelPayload())
VRX_MODEL_COMMAND_PAIR(W53, SetDigital, VRX_MODEL_ARGS(uint8_t output, bool on), OUTPUT_DIGITAL,
                       "OutputDigital", PointAndFlag(output, on))
VRX_MODEL_COMMAND_PAIR(W53, ResetEncoder, VRX_MODEL_ARGS(uint8_t encoder), ENCODER_RESET,
                       "EncoderReset", VRXModelPayload().Byte(encoder))
VRX_MODEL_COMMAND_PAIR(W53, SetEncoderConfiguration,
                       VRX_MODEL_ARGS(uint8_t encoder, bool indexEnable, bool indexInvert, int32_t value),
                       CONFIGURE_ENCODER, kConfigureEncoder,
                       EncoderPayload(encoder, indexEnable, indexInvert, value))
VRX_MODEL_COMMAND_PAIR(W53, SetDigitalMask, VRX_MODEL_ARGS(uint32_t first, uint32_t second),
                       OUTPUT_DIGITAL_MASK, "OUTPUTDIGITALMASK", VRXModelPayload().U32(first).U32(second))

// --- presets ----------------------------------------------------------------

void W53::SetPresetEncoderConfiguration(unsigned encoder, bool indexEnable, bool indexInvert)
{
    // An encoder number out of range is ignored without any sign to the caller.
    if (encoder >= ENCODERS)
        return;
    std::lock_guard<std::mutex> guard(_presetLock);
    _presets[encoder].present = true;
    _presets[encoder].indexEnable = indexEnable;
    _presets[encoder].indexInvert = indexInvert;
}

// Returns a copy made under the lock, so the senders do not hold _presetLock while they queue
// commands or wait for replies. A preset changed during sending takes effect with the next call.
std::array<W53::EncoderPreset, W53::ENCODERS> W53::Presets() const
{
    std::lock_guard<std::mutex> guard(_presetLock);
    std::array<EncoderPreset, ENCODERS> presets;
    std::copy(std::begin(_presets), std::end(_presets), presets.begin());
    return presets;
}

// Queues a configuration for each encoder with a preset, without a completion function. The call
// stands left of && so that one failure does not stop the rest: if encoder 0 fails, encoder 1 is
// still tried and the answer is false. Without presets the answer is true.
bool W53::SendPresetParameters()
{
    bool queued = true;
    const std::array<EncoderPreset, ENCODERS> presets = Presets();
    for (uint8_t e = 0; e < ENCODERS; ++e)
        if (presets[e].present)
            queued = SetEncoderConfiguration(e, presets[e].indexEnable, presets[e].indexInvert,
                                             PRESET_ENCODER_VALUE, VRX_PRIORITY_NORMAL, nullptr) && queued;
    return queued;
}

// The waiting form sends the presets one after another and passes the same result to each command,
// so only the returned bool covers them all. Without presets it returns true and leaves the result
// untouched.
bool W53::SendPresetParameters(VRX_Return* result)
{
    bool done = true;
    const std::array<EncoderPreset, ENCODERS> presets = Presets();
    for (uint8_t e = 0; e < ENCODERS; ++e)
        if (presets[e].present)
            done = SetEncoderConfiguration(e, presets[e].indexEnable, presets[e].indexInvert,
                                           PRESET_ENCODER_VALUE, result) && done;
    return done;
}

// --- records ----------------------------------------------------------------

void W53::SetDataAvailable(bool available)
{
    SetDataAvailableFlag(available);
}

bool W53::GetDataAvailable()
{
    return DataAvailableFlag();
}

} // namespace HwLink
