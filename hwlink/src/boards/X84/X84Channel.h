// A named point of an X84 board: relays and inputs numbered 1 to 24. The
// channel reports its kind only and writes nothing: which bit of the
// board's words it stands for is not defined.
#pragma once

#include "boards/VRXModelBoardChannel.h"
#include "boards/X84/X84.h"

namespace HwLink {

class X84Channel : public VRXModelBoardChannel<X84> {
public:
    X84Channel(const char* name, const char* wire);

    void ResolveDataTypeAndDirection() override;
    // Unless the board reports an error, a datum of the channel's data type;
    // the new-value flag is cleared in every case.
    VRXChannelData GetRawUnits() override;
    // SetValue sends nothing, so it answers false.
};

} // namespace HwLink
