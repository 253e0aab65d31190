/*
 * Plays an X84 board whose relay word is the only setting a command can change. SWITCH_RELAY
 * updates it under Lock(), ReplyOutput reports it, and GenerateData mixes it into two of the four
 * input words.
 */
#include "sim/boards/X84_Sim.h"

#include "boards/X84/X84.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

constexpr uint32_t kFixedWord = 0x123456;
constexpr uint32_t kRelayWord = 0x654321;

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<X84_Sim>(X84_BOARD);

} // namespace

X84_Sim::X84_Sim(VRXBoard* board) : VRXBoard_Sim(board)
{
    // Set here because the base's Start and Stop leave the state byte alone; without it
    // GenerateData would return at its running check.
    _state.store(STATE_RUNNING);
}

uint32_t X84_Sim::relays() const
{
    std::lock_guard<std::mutex> guard(Lock());
    return _relays;
}

void X84_Sim::GenerateData()
{
    X84::VRX_DataX84 record{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (!(_state.load() & STATE_RUNNING))
            return;
        const TimeSpec elapsed = Elapsed();
        record.seconds = uint32_t(elapsed.tv_sec);
        record.nanoseconds = uint32_t(elapsed.tv_nsec);
        record.sampleCounter = NextSample();
        // The two constants share no bits, so each bit of kFixedWord follows its relay while the
        // bits of kRelayWord stay set. With all relays off the word is 0x654321; relay 1 makes it
        // 0x654323, and relay 0 changes nothing.
        const uint32_t word = (_relays & kFixedWord) | kRelayWord;
        record.inputs[0] = kFixedWord;
        record.inputs[1] = kRelayWord;
        record.inputs[2] = word;
        record.inputs[3] = ~word & X84::CHANNEL_MASK;
    }
    DeliverSample(&record, sizeof record);
}

void X84_Sim::ReplyConfiguration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, X84::VRX_ConfigurationX84{});
}

void X84_Sim::ReplyOutput(VRXLoopOutMessage9Bit* out)
{
    X84::VRX_OutputX84 output{};
    output.relays = relays();
    ReplyRecord(out, output);
}

void X84_Sim::ReplyCalibration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, X84::VRX_CalibrationX84{});
}

void X84_Sim::ReplyValue(VRXLoopOutMessage9Bit* out)
{
    X84::VRX_ValueX84 value{};
    value.value = VALUE;
    ReplyRecord(out, value);
}

void X84_Sim::ReplyIO(VRXLoopOutMessage9Bit* out)
{
    ReplyZeros(out, sizeof(X84::VRX_DataX84));
}

bool X84_Sim::ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* out)
{
    // A null message takes the unknown-command path before its command is read.
    if (!out || out->GetCommand() != X84::SWITCH_RELAY)
        return ProcessUnknownCommand(out);
    const uint8_t* payload = PayloadOf(out, 2);
    if (!payload)
        return true;
    const uint8_t relay = payload[0];
    // This limit also keeps the shifts below within the 32-bit word.
    if (relay >= RELAY_COUNT) {
        Refuse(out, VRX_GAIN_OUT_OF_RANGE);
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(Lock());
        // Only a state of exactly 1 switches the relay on; 0, 2 and other values switch it off.
        if (payload[1] == 1)
            _relays |= 1u << relay;
        else
            _relays &= ~(1u << relay);
    }
    Reply(out, nullptr, 0);
    return true;
}

} // namespace HwLink
