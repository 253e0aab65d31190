// A named point of a K88 board: "analog_in_1" to "analog_in_32" read the
// channels' values, the three setting wires of the K-series channels read
// and write the board's range, period and bias.
#pragma once

#include "boards/K88/K88.h"
#include "boards/KSeries/KSeriesChannel.h"

namespace HwLink {

class K88Channel : public KSeriesChannel {
public:
    K88Channel(const char* name, const char* wire);
};

} // namespace HwLink
