// A channel of a K27: a point the device XML names, on the K27's own wire
// grammar "<type>_<direction>_<assignment>[_<number>]". Type "analog"
// (numbered wires 1 to 10), "digital" (1 to 4) or "int" (none); direction
// "in" or "out"; the assignment a wire number, "internal" and a memory
// channel number, or "upid" (the servo, memory channel 0). Values are
// neither read nor written through the channel.
#pragma once

#include "nx/NXControllerChannel.h"

namespace HwLink {

class K27Channel : public NXControllerChannel {
public:
    K27Channel(const char* name, const char* wire);
    // The channel factory's creator.
    static VRXChannel* Create(const char* name, const char* wire);

    void ResolveDataTypeAndDirection() override;
};

} // namespace HwLink
