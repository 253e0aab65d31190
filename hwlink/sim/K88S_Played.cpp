/*
 * Sends K88S calls to the simulator as commands and copies the answers into the K88S device.
 * Replies update the device's records through ApplyReply; samples and calibrations arrive through
 * ApplyRecord. Sweeps take another path: DeliverSweep passes them straight to the device's
 * subscriber, as a view into a buffer that the message owns. Data that Holds rejects is dropped
 * without touching the device.
 */
#include "sim/K88S_Played.h"

#include "client/K88SProgramStubs.h"
#include "nx/K88S/K88S.h"
#include "nx/K88S/K88SApplication.h"
#include "sim/K88S_Sim.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = RegisterPlayed<K88S_Played, K88S>(K88S_DEVICE);

// The command's payload is this struct's 8 bytes, so the order and the fixed widths of the two
// words are part of the message format.
struct CalibrateArguments {
    int32_t channel;
    int32_t range;
};

} // namespace

K88S_Played::K88S_Played(K88S* device) : NXModelPlayed<AbstractK88S>(device), _k88s(device)
{
}

bool K88S_Played::SetConfiguration(const K88SVariableConfiguration& configuration, VRX_Return* result)
{
    return Command(K88S::SET_CONFIGURATION, "K88S_SetConfiguration", configuration, result);
}

bool K88S_Played::SaveConfiguration(VRX_Return* result)
{
    return Command(K88S::SAVE_CONFIGURATION, "K88S_SaveConfiguration", nullptr, 0, result);
}

bool K88S_Played::SetOutput(const K88SOutput& output, VRX_Return* result)
{
    return Command(K88S::SET_OUTPUT, "K88S_SetOutput", output, result);
}

// ApplyReply has no case for this command, so its reply updates no record on the device. The same
// goes for the waveform, encoder zeroing and save commands.
bool K88S_Played::SetEncoderConfiguration(const K88SEncoderConfiguration& configuration, VRX_Return* result)
{
    return Command(K88S::SET_ENCODER_CONFIGURATION, "K88S_SetEncoderConfiguration", configuration, result);
}

bool K88S_Played::SetOutputWaveform(const K88SAnalogOutputWaveform& waveform, VRX_Return* result)
{
    return Command(K88S::SET_OUTPUT_WAVEFORM, "K88S_SetOutputWaveform", waveform, result);
}

// Success here doesn't mean that new calibrations have arrived. The simulator acknowledges at once
// and sends them after its calibration delay, as a record that ApplyRecord handles.
bool K88S_Played::Calibrate(int channel, K88SRange range, VRX_Return* result)
{
    const CalibrateArguments arguments{int32_t(channel), int32_t(range)};
    return Command(K88S_CALIBRATE, "K88S_Calibrate", arguments, result);
}

bool K88S_Played::ClearCalibration(VRX_Return* result)
{
    return Command(K88S::CLEAR_CALIBRATION, "K88S_ClearCalibration", nullptr, 0, result);
}

bool K88S_Played::ZeroEncoder(VRX_Return* result)
{
    return Command(K88S::ZERO_ENCODER, "K88S_ZeroEncoder", nullptr, 0, result);
}

bool K88S_Played::SetCalibration(const K88SCalibrations& calibrations, VRX_Return* result)
{
    return Command(K88S::SET_CALIBRATION, "K88S_SetCalibration", calibrations, result);
}

bool K88S_Played::SetCompensation(const K88SCompensation& compensation, VRX_Return* result)
{
    return Command(K88S::SET_COMPENSATION, "K88S_SetCompensation", compensation, result);
}

// Serves both the replies that carry calibrations and the delayed record that follows Calibrate,
// so both update the device in the same way.
void K88S_Played::ApplyCalibrations(const uint8_t* data, uint32_t length)
{
    K88SCalibrations calibrations;
    if (Holds(data, length, &calibrations))
        _k88s->setCalibrations(calibrations);
}

void K88S_Played::ApplyReply(uint8_t command, const uint8_t* data, uint32_t length)
{
    switch (command) {
    case K88S::SET_CONFIGURATION: {
        K88SVariableConfiguration configuration;
        if (Holds(data, length, &configuration))
            _k88s->setVariableConfiguration(configuration);
        break;
    }
    case K88S::CLEAR_CALIBRATION:
    case K88S::SET_CALIBRATION:
        ApplyCalibrations(data, length);
        break;
    case K88S::SET_OUTPUT: {
        K88SOutput output;
        if (Holds(data, length, &output))
            _k88s->setOutput(output);
        break;
    }
    case K88S::SET_COMPENSATION: {
        K88SCompensation compensation;
        if (Holds(data, length, &compensation))
            _k88s->setCompensation(compensation);
        break;
    }
    case K88S_Sim::HARDWARE_CONFIGURATION: {
        K88SHardwareConfiguration hardware;
        if (Holds(data, length, &hardware))
            _k88s->setHardwareConfiguration(hardware);
        break;
    }
    default:
        break;
    }
}

void K88S_Played::ApplyRecord(unsigned dataType, const uint8_t* data, uint32_t length)
{
    switch (dataType) {
    case 0: {
        K88SData sample;
        if (Holds(data, length, &sample))
            _k88s->setData(sample);
        break;
    }
    case VRX_K88S_CALIBRATIONS:
        ApplyCalibrations(data, length);
        break;
    // The one record type that isn't stored in the device.
    case VRX_K88S_SWEEP_DATA:
        DeliverSweep(data, length);
        break;
    default:
        break;
    }
}

void K88S_Played::HoldSettings()
{
    // Writes back the configuration just read, so the value stays the same and any effect is the
    // setter's own.
    _k88s->setVariableConfiguration(_k88s->variableConfiguration());
}

// The message carries a pointer and a count rather than the points themselves. A missing buffer,
// or a count above the 1023 points the buffer has room for, ends the delivery before anything is
// read through the pointer.
void K88S_Played::DeliverSweep(const uint8_t* data, uint32_t length)
{
    K88S_Sim::SweepMessage message;
    if (!Holds(data, length, &message) || !message.buffer || message.count > K88S_Sim::MAX_SWEEP_POINTS)
        return;
    // Held for the delivery, so an unsubscribing page waits for it to end.
    const VRXHardware::SubscriberDelivery delivery(_k88s);
    // The cast gives null both when there is no subscriber and when the subscriber is not a
    // K88SApplication; either way the sweep is dropped.
    auto* subscriber = dynamic_cast<K88SApplication*>(delivery.get());
    if (!subscriber)
        return;
    // The device holds no sweep: the subscriber reads it from the
    // message's buffer while the message lives.
    K88SSweepData sweep{};
    std::memcpy(static_cast<void*>(&sweep), message.buffer, K88S_Sim::SWEEP_HEADER_SIZE);
    // Set after the header copy, so that nothing in the copied bytes can replace the checked count
    // or the pointer.
    sweep.count = message.count;
    // The points start right after the 48-byte header and are not copied. The pointer is
    // non-const, but the buffer still belongs to the message.
    sweep.points = reinterpret_cast<K88SSweepPoint*>(const_cast<uint8_t*>(message.buffer) + K88S_Sim::SWEEP_HEADER_SIZE);
    // The sweep is a local whose points lie in the message's buffer, so a subscriber must copy
    // whatever it wants to keep after this call.
    subscriber->ProcessSweepData(&sweep);
}

} // namespace HwLink
