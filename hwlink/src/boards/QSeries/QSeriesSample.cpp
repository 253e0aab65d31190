/*
 * Completes a live answer into a full sample record by adding the time and the counter that the
 * board did not send.
 */
#include "boards/QSeries/QSeriesSample.h"

#include "boards/VRXByteOrder.h"

#include <algorithm>
#include <cstring>

namespace HwLink {
namespace QSeriesSample {

void StampTime(uint8_t* record, const VRXTimer& timeBase)
{
    TimeSpec elapsed;
    timeBase.GetElapsedTimeSpec(&elapsed);
    PutLE32(record + TIME_OFFSET, uint32_t(elapsed.tv_sec));
    PutLE32(record + TIME_OFFSET + 4, uint32_t(elapsed.tv_nsec));
}

void FillFromLiveAnswer(uint8_t* record, uint32_t recordSize, const uint8_t* answer,
                        uint32_t length, const VRXTimer& timeBase)
{
    // Guarantees room for the trigger count copied below and keeps the subtraction from wrapping.
    if (recordSize < LIVE_ANSWER_OFFSET + 4)
        return;
    // A 20-byte record takes only 8 bytes of a 10-byte answer.
    std::memcpy(record + LIVE_ANSWER_OFFSET, answer,
                std::min(length, recordSize - LIVE_ANSWER_OFFSET));
    StampTime(record, timeBase);
    // Must follow the copy, which brings in the new trigger count.
    std::memcpy(record + COUNTER_OFFSET, record + TRIGGER_OFFSET, 4);
}

} // namespace QSeriesSample
} // namespace HwLink
