/*
 * Keeps the running bits that decide whether samples are made, and writes the common opening of
 * each sample.
 */
#include "sim/boards/VRXSampledBoard_Sim.h"

#include "boards/VRXByteOrder.h"

namespace HwLink {

void VRXSampledBoard_Sim::Start()
{
    // The counter and time base are reset before the running bits are set, so no sample of a new
    // run carries old values.
    VRXBoard_Sim::Start();
    std::lock_guard<std::mutex> guard(Lock());
    _state.fetch_or(STATE_RUNNING | STATE_ACTIVE);
}

void VRXSampledBoard_Sim::Stop()
{
    std::lock_guard<std::mutex> guard(Lock());
    _state.fetch_and(uint8_t(~(STATE_RUNNING | STATE_ACTIVE)));
}

bool VRXSampledBoard_Sim::StampSampleLocked(void* record)
{
    const uint8_t state = _state.load();
    // Checked before NextSample, so a stopped board uses up no sample numbers.
    if (!(state & STATE_RUNNING))
        return false;
    const TimeSpec elapsed = Elapsed();
    const uint32_t number = NextSample();
    uint8_t* bytes = static_cast<uint8_t*>(record);
    PutLE32(bytes, uint32_t(elapsed.tv_sec));
    PutLE32(bytes + 4, uint32_t(elapsed.tv_nsec));
    PutLE32(bytes + 8, number);
    PutLE32(bytes + 12, number);
    bytes[16] = state;
    return true;
}

} // namespace HwLink
