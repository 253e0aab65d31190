// A channel of a Q99: the ion-chamber electrometers' wire grammar with the
// Q99's texts; a Q99 has no memory channels.
#pragma once

#include "nx/IonChamberChannel.h"

namespace HwLink {

class Q99Channel : public IonChamberChannel {
public:
    Q99Channel(const char* name, const char* wire);
    // The channel factory's creator.
    static VRXChannel* Create(const char* name, const char* wire);
};

} // namespace HwLink
