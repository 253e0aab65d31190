/*
 * Decides whether a board's samples carry tick counts, by looking two levels up the hardware tree,
 * and splits such a count into seconds and nanoseconds.
 */
#include "pages/boards/common/R22SampleTime.h"

#include "boards/VRXBoard.h"

namespace Tracebench {

bool R22SampleTime::IsR22Family(int deviceType)
{
    return deviceType >= R22_LOOP_CONTROLLER && deviceType <= R22_QV_LOOP_CONTROLLER;
}

bool R22SampleTime::BehindR22(const HwLink::VRXBoard* board)
{
    const HwLink::VRXHardware* loop = board ? board->parent() : nullptr;
    const HwLink::VRXHardware* controller = loop ? loop->parent() : nullptr;
    return controller && IsR22Family(controller->deviceType());
}

bool R22SampleTime::FromTicks(uint32_t ticks, uint32_t* seconds, uint32_t* nanoseconds)
{
    // 123456 ticks give 12 s and 345,600,000 ns; outputs stay unwritten for kNoSample.
    if (ticks == kNoSample)
        return false;
    *seconds = ticks / kTicksPerSecond;
    *nanoseconds = (ticks % kTicksPerSecond) * 100000u;
    return true;
}

} // namespace Tracebench
