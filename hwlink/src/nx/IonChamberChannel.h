// A channel of the ion-chamber electrometers (Q77, Q99): a point the device
// XML names by a wire "<type>_<direction>_<assignment>[_<number>]". Type
// "analog" (numbered wires 1 to 132), "digital" (1 to 4) or "int" (no
// numbered wire); direction "in" or "out"; a numbered assignment n gives
// hardware channel n - 1. Where the model has memory channels, "internal"
// followed by n makes memory channel n - 1; any other word leaves the
// channel without a number. A wire that does not fit throws the model's
// text. Binding, raw value and writing are the controllers' channel's: the
// values are neither read nor written through the channel.
#pragma once

#include "nx/NXControllerChannel.h"

namespace HwLink {

class IonChamberChannel : public NXControllerChannel {
public:
    // model: the model code of the texts ("Q77").
    IonChamberChannel(const char* name, const char* wire, const char* model, bool memoryChannels);

    void ResolveDataTypeAndDirection() override;

private:
    bool _memoryChannels;
};

} // namespace HwLink
