/*
 * Gives the simulators their shared payload checks, random draws and word-by-word record writing.
 * A command handler takes its payload through one of the two Take functions first. When that
 * returns false the error is already answered, so the handler must not reply again.
 */
#include "sim/NXModelSim.h"

#include "hardware/VRXLoopOutMessage9Bit.h"
#include "nx/VRXDeviceNX.h"
#include "sim/VRXSimRandom.h"

namespace HwLink {

NXModelSim::NXModelSim(VRXDeviceNX* device) : Device_Sim(device)
{
}

bool NXModelSim::TakePayload(VRXLoopOutMessage9Bit* command, void* target, uint32_t size)
{
    const VRXLoopMessage::Message payload = command->GetData();
    // A zero size accepts an empty payload even with a null data pointer; otherwise longer
    // payloads are refused like shorter ones.
    if (payload.length != size || (size && !payload.data)) {
        ReplyError(command, VRX_LENGTH_ERROR, LENGTH_TEXT);
        return false;
    }
    if (size)
        std::memcpy(target, payload.data, size);
    return true;
}

bool NXModelSim::TakeWords(VRXLoopOutMessage9Bit* command, int32_t* words, unsigned count)
{
    const VRXLoopMessage::Message payload = command->GetData();
    const uint32_t size = count * uint32_t(sizeof(int32_t));
    // For two words, 8 bytes or more pass and 7 do not.
    if (payload.length < size || !payload.data) {
        ReplyError(command, VRX_LENGTH_ERROR, LENGTH_TEXT);
        return false;
    }
    std::memcpy(words, payload.data, size);
    return true;
}

uint32_t NXModelSim::RandomValue()
{
    return VRXSimRandom::Next();
}

void NXModelSim::RandomValues(uint32_t* values, unsigned count)
{
    VRXSimRandom::Fill(values, count);
}

void NXModelSim::ReplyInvalidChannel(VRXLoopOutMessage9Bit* command)
{
    ReplyError(command, VRX_OUT_OF_RANGE, INVALID_CHANNEL_TEXT);
}

NXModelSim::Words& NXModelSim::Words::Unity(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        Int(1).Float(1.0f).Float(0.0f);
    return *this;
}

// Repeats one four-byte value count times; the record's size is unknown here, so the callers'
// counts must fit its layout.
NXModelSim::Words& NXModelSim::Words::Put(const void* value, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        std::memcpy(_at, value, 4);
        _at += 4;
        ++_written;
    }
    return *this;
}

} // namespace HwLink
