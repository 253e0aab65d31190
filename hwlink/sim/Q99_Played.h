// A played Q99's implementation object: its commands reach the Q99
// simulator; the records it answers (the configuration with the words it
// derives), its samples and its calibrations become the device's records.
#pragma once

#include "client/AbstractQ99.h"
#include "nx/Q99/Q99.h"
#include "sim/IonChamberPlayed.h"

namespace HwLink {

class Q99_Played : public IonChamberPlayed<Q99, AbstractQ99, Q99RecordSet> {
public:
    explicit Q99_Played(Q99* device);

    bool Calibrate(int channel, Q99Capacitor capacitor, VRX_Return* result) override;
};

} // namespace HwLink
