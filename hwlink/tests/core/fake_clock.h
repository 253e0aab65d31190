// Test clocks: this executable defines clock_gettime, so every reading the
// library takes can be shifted or frozen here. Defaults pass readings through.
#pragma once

#include <cstdint>

namespace FakeClock {

// Added to every wall-clock reading.
void SetWallOffsetNs(int64_t offset);
// While frozen, the monotonic clock reads exactly the given value.
void FreezeMonotonicNs(int64_t value);
void Reset();

} // namespace FakeClock
