// Subscriber dispatch of the members whose calibration record holds two
// sets side by side: the board posts both sets as one entry, while the
// subscriber's calibration handler takes one set.
#pragma once

#include "boards/VRXBoardApplication.h"

#include <cstddef>

namespace HwLink {

// The host-update path: an entry of the calibration type that holds both
// sets reaches the calibration route's handler once per set, set 0 first
// (as the two GETCALIBRATION completions do), and counts once; every other
// entry goes as with DispatchBoardUpdates.
bool DispatchSeriesUpdates(VRXApplication* application, const VRXBoardUpdateRoute* routes,
                           size_t count, VRX_DataTypes calibrationType, VRX_Return* result);

template <size_t N>
bool DispatchSeriesUpdates(VRXApplication* application, const VRXBoardUpdateRoute (&routes)[N],
                           VRX_DataTypes calibrationType, VRX_Return* result)
{
    return DispatchSeriesUpdates(application, routes, N, calibrationType, result);
}

} // namespace HwLink
