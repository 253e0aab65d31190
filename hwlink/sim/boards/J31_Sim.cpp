#include "sim/boards/J31_Sim.h"

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "sim/VRXSimulators.h"

#include <cstddef>
#include <cstring>

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<J31_Sim>(J31_BOARD);

// Output byte that holds the temperature-correction switch.
constexpr size_t kTempCorrectionByte = 4;

// What a command does to the saved flag once it is carried out.
enum class Saved { Clear, Set, Keep };

// How a probe command is laid out: the bytes after the probe number that
// it copies, and where they go in the probe's block of a record.
struct ProbeCommand {
    uint8_t code;
    bool calibration; // else configuration
    uint32_t length;  // bytes after the probe number
    size_t offset;    // in the probe's block
};

const ProbeCommand kProbeCommands[] = {
    {J31::CALIBRATE, true, sizeof(J31::VRX_J31Parameters), offsetof(J31::VRX_J31ProbeCalibration, field)},
    {J31::PROBE_CALIBRATE, true, sizeof(J31::VRX_J31ProbeParameters),
     offsetof(J31::VRX_J31ProbeCalibration, probe)},
    {J31::TEMP_CALIBRATE, true, sizeof(J31::VRX_J31TempParameters),
     offsetof(J31::VRX_J31ProbeCalibration, temperature)},
    {J31::CONFIGURATION, false, 5, offsetof(J31::VRX_J31ProbeConfiguration, word)},
    {J31::CONFIGURE_RANGE, false, 1, offsetof(J31::VRX_J31ProbeConfiguration, range)},
    {J31::CONFIGURE_MODE, false, 1, offsetof(J31::VRX_J31ProbeConfiguration, mode)},
    {J31::CONFIGURATION_PID, false, sizeof(J31::VRX_J31PIDParameters),
     offsetof(J31::VRX_J31ProbeConfiguration, pid)},
};

const ProbeCommand* ProbeCommandOf(uint8_t code)
{
    for (const ProbeCommand& command : kProbeCommands) {
        if (command.code == code)
            return &command;
    }
    return nullptr;
}

} // namespace

J31::VRX_ConfigurationJ31 J31_Sim::configuration() const
{
    std::lock_guard<std::mutex> guard(Lock());
    return _configuration;
}

J31::VRX_CalibrationJ31 J31_Sim::calibration() const
{
    std::lock_guard<std::mutex> guard(Lock());
    return _calibration;
}

J31::VRX_OutputJ31 J31_Sim::output() const
{
    std::lock_guard<std::mutex> guard(Lock());
    return _output;
}

void J31_Sim::GenerateData()
{
    J31::VRX_DataJ31 record{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (!StampSampleLocked(&record))
            return;
    }
    const uint32_t bits = RandomWord();
    for (unsigned k = 0; k < J31::ADC_COUNT; ++k)
        record.analogInputs[k] = float(k + ((bits >> k) & 1)) * 0.3f;
    DeliverSample(&record, sizeof record);
}

void J31_Sim::ReplyConfiguration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, configuration());
}

void J31_Sim::ReplyOutput(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, output());
}

void J31_Sim::ReplyCalibration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, calibration());
}

void J31_Sim::ReplyValue(VRXLoopOutMessage9Bit* out)
{
    J31::VRX_ValueJ31 value;
    {
        std::lock_guard<std::mutex> guard(Lock());
        value = _value;
    }
    ReplyRecord(out, value);
}

void J31_Sim::ReplyIO(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, J31::VRX_DataJ31{});
}

bool J31_Sim::ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* out)
{
    if (!out)
        return false;
    const uint8_t code = out->GetCommand();
    Saved saved = Saved::Clear;
    // One hold for the change and the flag, so that no sample sees one
    // without the other; the replies only queue on the board.
    std::lock_guard<std::mutex> guard(Lock());

    if (const ProbeCommand* command = ProbeCommandOf(code)) {
        const uint8_t* data = PayloadOf(out, 1 + command->length);
        if (!data)
            return true;
        const uint8_t probe = data[0];
        if (probe >= J31::PROBE_COUNT) {
            Refuse(out, VRX_GAIN_OUT_OF_RANGE);
            return true;
        }
        uint8_t* block = command->calibration
                             ? reinterpret_cast<uint8_t*>(&_calibration.probes[probe])
                             : reinterpret_cast<uint8_t*>(&_configuration.probes[probe]);
        std::memcpy(block + command->offset, data + 1, command->length);
    } else {
        switch (code) {
        case J31::CONFIGURE_PERIOD: {
            const uint8_t* data = PayloadOf(out, sizeof(float));
            if (!data)
                return true;
            std::memcpy(&_configuration.period, data, sizeof(float));
            break;
        }
        case J31::CALIBRATE_CLEAR:
        case J31::FIELD_COMMAND: {
            // Neither changes a setting; both name a probe.
            const uint8_t* data = PayloadOf(out, code == J31::FIELD_COMMAND ? 1 + sizeof(float) : 1);
            if (!data)
                return true;
            if (data[0] >= J31::PROBE_COUNT) {
                Refuse(out, VRX_GAIN_OUT_OF_RANGE);
                return true;
            }
            saved = Saved::Keep;
            break;
        }
        case J31::SAVE_SETTINGS:
        case J31::RECALL_SETTINGS:
            saved = Saved::Set;
            break;
        case J31::TEMP_CORRECTED: {
            const uint8_t* data = PayloadOf(out, 1);
            if (!data)
                return true;
            reinterpret_cast<uint8_t*>(&_output)[kTempCorrectionByte] = data[0];
            break;
        }
        case J31::OUTPUT_VOLTAGE:
            // The value is not kept, but the command still has to be whole.
            if (!PayloadOf(out, 1 + sizeof(float)))
                return true;
            break;
        default:
            return ProcessUnknownCommand(out);
        }
    }

    if (saved == Saved::Set)
        _state.fetch_or(STATE_SAVED);
    else if (saved == Saved::Clear)
        _state.fetch_and(uint8_t(~STATE_SAVED));
    Reply(out, nullptr, 0);
    return true;
}

} // namespace HwLink
