// A named point of a J31 board: analog and digital points 1-8, integer
// point 1. Analog inputs 1-6 read the probe temperatures and fields and the
// external inputs; the other points report their kind only. Only analog
// outputs are written.
#pragma once

#include "boards/J31/J31.h"
#include "boards/VRXModelBoardChannel.h"

namespace HwLink {

class J31Channel : public VRXModelBoardChannel<J31> {
public:
    J31Channel(const char* name, const char* wire);

    void ResolveDataTypeAndDirection() override;
    VRXChannelData GetRawUnits() override;
    bool SetValue(const VRXChannelData& value) override;
};

} // namespace HwLink
