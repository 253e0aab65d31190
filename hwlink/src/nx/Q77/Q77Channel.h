// A channel of a Q77: the ion-chamber electrometers' wire grammar with the
// Q77's texts and its memory channels ("int_in_internal_3").
#pragma once

#include "nx/IonChamberChannel.h"

namespace HwLink {

class Q77Channel : public IonChamberChannel {
public:
    Q77Channel(const char* name, const char* wire);
    // The channel factory's creator.
    static VRXChannel* Create(const char* name, const char* wire);
};

} // namespace HwLink
