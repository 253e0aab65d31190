// A named point of a K14 board: "analog_in_1" reads the current, the three
// setting wires of the K-series channels read and write the board's range,
// period and bias.
#pragma once

#include "boards/K14/K14.h"
#include "boards/KSeries/KSeriesChannel.h"

namespace HwLink {

class K14Channel : public KSeriesChannel {
public:
    K14Channel(const char* name, const char* wire);
};

} // namespace HwLink
