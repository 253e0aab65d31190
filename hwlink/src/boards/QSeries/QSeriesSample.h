// The head that the sample records of the Q-series boards (and of the QZ5,
// written alike) share: bytes 0-7 the time (u32 seconds, u32 nanoseconds),
// 8 the sample counter, 12 the trigger count, 16 the status byte.
#pragma once

#include "core/VRXTimer.h"

#include <cstdint>

namespace HwLink {
namespace QSeriesSample {

constexpr uint32_t TIME_OFFSET = 0;
constexpr uint32_t COUNTER_OFFSET = 8;
constexpr uint32_t TRIGGER_OFFSET = 12;
constexpr uint32_t STATUS_OFFSET = 16;
// Where the board's live answer goes in the record: behind time and counter.
constexpr uint32_t LIVE_ANSWER_OFFSET = TRIGGER_OFFSET;

// Writes the time elapsed on the board's time base into bytes 0-7.
void StampTime(uint8_t* record, const VRXTimer& timeBase);

// A live answer lacks the time and the sample counter: it goes in behind
// them (at most up to the record's end), the time is stamped and the
// counter set to the answer's trigger count.
void FillFromLiveAnswer(uint8_t* record, uint32_t recordSize, const uint8_t* answer,
                        uint32_t length, const VRXTimer& timeBase);

} // namespace QSeriesSample
} // namespace HwLink
